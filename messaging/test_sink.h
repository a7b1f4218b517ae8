// A message sink for the messaging tests that keeps every text it is sent.
#ifndef MESSAGING_TEST_SINK_H
#define MESSAGING_TEST_SINK_H

#include <mutex>
#include <string>
#include <vector>

#include "messaging/json_ds.h"

namespace tev {
namespace dm {
namespace testing_support {

class RecordingSink : public JsonDsListener {
 public:
  void send(const std::string &message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(message);
  }
  // The texts sent since the last call.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(texts_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace testing_support
}  // namespace dm
}  // namespace tev

#endif
