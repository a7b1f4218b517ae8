// A log capture for the messaging tests that keeps each record's level:
// every record reads "<level> <message>", the level as "DBG", "ERR" or its
// number.
#ifndef MESSAGING_TEST_LEVEL_LOG_H
#define MESSAGING_TEST_LEVEL_LOG_H

#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace testing_support {

class LevelLog {
 public:
  // The plain capture sets the levels and fields up and restores the log
  // afterwards; this one only takes its records over.
  LevelLog() {
    take();
    log_setCallback(&LevelLog::record);
  }
  // The records since the last call.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> out;
    out.swap(lines());
    return out;
  }
  // The records since the last call, from the first one equal to "first"
  // on (none when there is no such record).
  std::vector<std::string> takeFrom(const std::string &first) {
    std::vector<std::string> all = take();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == first) return std::vector<std::string>(all.begin() + static_cast<long>(i), all.end());
    }
    return {};
  }

 private:
  static void record(const LogRecord *r) {
    const std::string level = r->level == LOG_DBG ? "DBG" : r->level == LOG_ERR ? "ERR" : std::to_string(r->level);
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back(level + " " + r->message);
  }
  static std::vector<std::string> &lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  LogCapture base_;
};

}  // namespace testing_support
}  // namespace dm
}  // namespace tev

#endif
