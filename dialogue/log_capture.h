/*
 * Test helper: collects the log records written while it lives, so that a
 * test can look for a line by level and text.
 */
#ifndef DIALOGUE_LOG_CAPTURE_H
#define DIALOGUE_LOG_CAPTURE_H

#include <string>
#include <utility>
#include <vector>

#include "core/log/log.h"

namespace tev {
namespace dm {
namespace testing {

class LogCapture {
 public:
  LogCapture() {
    records().clear();
    log_setLevelEnabled(LOG_DBG, true);
    log_setCallback(&LogCapture::collect);
    log_setEcho(false);
  }
  ~LogCapture() { log_clearCallback(); }

  bool contains(int level, const std::string &text) const {
    for (const auto &r : records()) {
      if (r.first == level && r.second == text) return true;
    }
    return false;
  }
  size_t count(const std::string &text) const {
    size_t n = 0;
    for (const auto &r : records()) {
      if (r.second == text) ++n;
    }
    return n;
  }
  void clear() { records().clear(); }
  const std::vector<std::pair<int, std::string>> &all() const { return records(); }

 private:
  static std::vector<std::pair<int, std::string>> &records() {
    static std::vector<std::pair<int, std::string>> list;
    return list;
  }
  static void collect(const LogRecord *record) { records().emplace_back(record->level, record->message); }
};

}  // namespace testing
}  // namespace dm
}  // namespace tev

#endif
