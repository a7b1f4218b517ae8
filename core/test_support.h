// Helpers shared by the core tests: a temporary folder and a log capture.
#ifndef CORE_TEST_SUPPORT_H
#define CORE_TEST_SUPPORT_H

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.h"

namespace tev {
namespace dm {
namespace testing_support {

// The text of the exception of type E that f throws, or "" when it throws
// nothing.
template <typename E, typename F>
std::string thrownText(F &&f) {
  try {
    f();
  } catch (const E &e) {
    return e.what();
  }
  return "";
}

// Waits (five seconds unless told otherwise) until the condition holds; its
// last answer.
template <typename F>
bool eventually(F &&condition, int seconds = 5) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vox_core_test_XXXXXX";
    const char *made = mkdtemp(tmpl);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
  }
  const std::string &path() const { return path_; }
  void write(const std::string &name, const std::string &content) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    out << content;
  }

 private:
  std::string path_;
};

// Collects every log message while alive (echo off).
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    errorLines().clear();
    log_init();
    install();
  }
  // Takes the callback back (after something else installed its own) with
  // every level on.
  static void install() {
    for (int level = LOG_ERR; level <= LOG_TRC; ++level) log_setLevelEnabled(level, true);
    log_setFields(true, false, false, false, true);
    log_setEcho(false);
    log_setCallback(&LogCapture::record);
  }
  ~LogCapture() {
    log_clearCallback();
    log_init();
  }
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
  }
  bool contains(const std::string &text) {
    for (const std::string &l : messages())
      if (l == text) return true;
    return false;
  }
  // A record of exactly this text was logged at "ERR".
  bool containsError(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex());
    for (const std::string &l : errorLines())
      if (l == text) return true;
    return false;
  }
  int count(const std::string &text) {
    int n = 0;
    for (const std::string &l : messages())
      if (l == text) ++n;
    return n;
  }

 private:
  static void record(const LogRecord *r) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().push_back(r->message);
    if (r->level == LOG_ERR) errorLines().push_back(r->message);
  }
  static std::vector<std::string> &lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::vector<std::string> &errorLines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
};

}  // namespace testing_support
}  // namespace dm
}  // namespace tev

#endif
