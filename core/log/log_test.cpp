/*
 * Checks the logging module from outside: a test chooses the fields, sends a message while
 * standard output is captured, and compares the whole text. Callback tests also look at the
 * records that recordCallback has stored in two globals. The settings belong to the process, so
 * the fixture resets them before and after each test.
 */
#include "core/log/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_messages;
std::vector<LogRecord> g_records;

void recordCallback(const LogRecord *rec) {
  g_records.push_back(*rec);
  // The stored record's message pointer is dead once the callback returns, so the text is copied
  // here and tests read g_messages instead.
  g_messages.emplace_back(rec->message);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // log_init alone would leave a callback from an earlier test in place.
    log_clearCallback();
    log_init();
    g_messages.clear();
    g_records.clear();
  }
  void TearDown() override {
    log_clearCallback();
    log_init();
  }
  static std::string capture(int level, const char *file, int line, const char *msg) {
    testing::internal::CaptureStdout();
    // Passed through "%s", so a percent sign in msg is not taken as a format.
    log_message(level, file, line, "%s", msg);
    return testing::internal::GetCapturedStdout();
  }
};

struct FieldCase {
  bool level, time, file, line, message;
  const char *pattern;  // ECMAScript, whole output
};

TEST_F(LogTest, LineForEachFieldCombination) {
  const std::string d = R"(\d\d-\d\d-\d\dT\d\d:\d\d:\d\d,\d\d\d)";
  const std::vector<FieldCase> cases = {
      {true, true, false, false, true, "WRN, TIME: hello\n"},
      {true, false, false, false, true, "WRN: hello\n"},
      {false, false, false, false, true, "hello\n"},
      {true, false, true, true, true, "WRN, src\\.cpp, 42: hello\n"},
      {false, false, true, false, false, "src\\.cpp\n"},
      {false, false, false, true, false, "42\n"},
      {true, true, true, true, true, "WRN, TIME, src\\.cpp, 42: hello\n"},
      {false, true, false, false, false, "TIME\n"},
  };
  for (const auto &c : cases) {
    log_setFields(c.level, c.time, c.file, c.line, c.message);
    // TIME stands for the default time format. In the replacement text only $ is special, so the
    // backslashes of d arrive unchanged.
    std::string pattern = std::regex_replace(std::string(c.pattern), std::regex("TIME"), d);
    std::string out = capture(LOG_WRN, "src.cpp", 42, "hello");
    EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << "got '" << out << "' for " << pattern;
  }
}

TEST_F(LogTest, AllFieldsOffPrintsNothingAndSkipsCallback) {
  log_setFields(false, false, false, false, false);
  log_setCallback(recordCallback);
  // With both the echo and a callback on, an empty line must still reach neither.
  log_setEcho(true);
  EXPECT_EQ(capture(LOG_ERR, "f", 1, "x"), "");
  EXPECT_TRUE(g_records.empty());
}

TEST_F(LogTest, CutsTheLineAt254Characters) {
  struct Case {
    bool level, time;
    size_t msgLen;
    size_t expectLen;
  };
  // "ERR: " takes 5 characters, so a message of 10 gives 15, 249 gives exactly 254, and 300 is cut
  // to 254. Without the prefix the whole 254 go to the message.
  const Case cases[] = {
      {true, false, 300, 254},  // "ERR: " + 249 characters
      {true, false, 249, 254},  // exactly fills
      {true, false, 10, 15},
      {false, false, 300, 254},
      {true, true, 300, 254},
  };
  for (const auto &c : cases) {
    log_setFields(c.level, c.time, false, false, true);
    std::string msg(c.msgLen, 'x');
    std::string out = capture(LOG_ERR, "f", 1, msg.c_str());
    // Calling back() on an empty string is undefined, so the test stops here if nothing was
    // printed.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    // The line ending comes on top of the limit, hence the minus 1.
    EXPECT_EQ(out.size() - 1, c.expectLen) << "message length " << c.msgLen;
    if (c.level) {
      // Searching backwards from position 0 can only match at the start of the line.
      EXPECT_EQ(out.rfind("ERR", 0), 0u);
    }
  }
}

TEST_F(LogTest, UnknownLevelAlwaysEmittedAsThreeDigits) {
  // Switches off all five known levels. Level 7 has no switch and still gets through, padded to
  // "007", while LOG_ERR is dropped.
  for (int l = 0; l < 5; ++l) log_setLevelEnabled(l, false);
  log_setFields(true, false, false, false, true);
  EXPECT_EQ(capture(7, "f", 1, "m"), "007: m\n");
  EXPECT_EQ(capture(LOG_ERR, "f", 1, "m"), "");
}

TEST_F(LogTest, LevelSwitches) {
  log_setFields(true, false, false, false, true);
  EXPECT_EQ(log_setLevelEnabled(LOG_DBG, false), 0);
  EXPECT_EQ(capture(LOG_DBG, "f", 1, "m"), "");
  // The switches are independent and not a threshold: turning debug off leaves trace on.
  EXPECT_EQ(capture(LOG_TRC, "f", 1, "m"), "TRC: m\n");
  EXPECT_EQ(log_setLevelEnabled(5, true), 2);
  EXPECT_EQ(log_setLevelEnabled(-1, true), 2);
}

TEST_F(LogTest, CallbackAndEchoRouting) {
  log_setFields(false, false, true, true, true);
  // A null callback is refused; log_clearCallback is the way to remove one.
  EXPECT_EQ(log_setCallback(nullptr), 2);
  EXPECT_EQ(log_setCallback(recordCallback), 0);

  log_setEcho(false);
  EXPECT_EQ(capture(LOG_INF, "a.cpp", 9, "quiet"), "");
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_messages[0], "quiet");
  EXPECT_STREQ(g_records[0].file, "a.cpp");
  EXPECT_EQ(g_records[0].line, 9);
  // Level switch off: the record keeps the default level 0.
  EXPECT_EQ(g_records[0].level, 0);

  log_setEcho(true);
  EXPECT_EQ(capture(LOG_INF, "a.cpp", 9, "loud"), "a.cpp, 9: loud\n");
  EXPECT_EQ(g_records.size(), 2u);

  log_clearCallback();
  log_setEcho(false);
  // Without a callback the line is printed even though the echo is off, so it is not lost.
  EXPECT_EQ(capture(LOG_INF, "a.cpp", 9, "alone"), "a.cpp, 9: alone\n");
  EXPECT_EQ(g_records.size(), 2u);
}

TEST_F(LogTest, RecordTimeFieldsFollowTheFormat) {
  log_setFields(true, true, false, false, true);
  log_setCallback(recordCallback);
  log_setEcho(false);
  // Format 2 prints only the date, so the hour and milliseconds below must keep their initial 0
  // whatever the time of day.
  log_setTimeFormat(2);
  log_message(LOG_INF, "f", 1, "m");
  ASSERT_EQ(g_records.size(), 1u);
  // Years count from 1900, so above 100 means later than 2000.
  EXPECT_GT(g_records[0].year, 100);
  EXPECT_GE(g_records[0].day, 1);
  EXPECT_EQ(g_records[0].hour, 0);
  EXPECT_EQ(g_records[0].milliseconds, 0);
  EXPECT_EQ(g_records[0].level, LOG_INF);
}

TEST_F(LogTest, TimeFormats) {
  log_setFields(false, true, false, false, false);
  // Format 9 is out of range and falls back to format 0. Format 2 keeps the "T" after the date
  // although no time follows.
  const std::pair<int, const char *> cases[] = {
      {0, R"(\d\d-\d\d-\d\dT\d\d:\d\d:\d\d,\d\d\d\n)"},
      {9, R"(\d\d-\d\d-\d\dT\d\d:\d\d:\d\d,\d\d\d\n)"},
      {1, R"(\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\n)"},
      {2, R"(\d\d-\d\d-\d\dT\n)"},
      {3, R"(\d\d:\d\d:\d\d,\d\d\d\n)"},
      {4, R"(\d\d:\d\d:\d\d\n)"},
      {5, R"(\d{10}\n)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(log_setTimeFormat(c.first), 0);
    std::string out = capture(LOG_INF, "f", 1, "m");
    EXPECT_TRUE(std::regex_match(out, std::regex(c.second))) << c.first << ": " << out;
  }
}

TEST_F(LogTest, LineEndings) {
  log_setFields(false, false, false, false, true);
  EXPECT_EQ(log_setLineEnding("\r\n"), 0);
  EXPECT_EQ(capture(LOG_INF, "f", 1, "m"), "m\r\n");
  EXPECT_EQ(log_setLineEnding("\n\n"), 1);
  EXPECT_EQ(log_setLineEnding(nullptr), 1);
  // The two refused endings have left "\r\n" in force.
  EXPECT_EQ(capture(LOG_INF, "f", 1, "m"), "m\r\n");
  EXPECT_EQ(log_setLineEnding("\r"), 0);
  EXPECT_EQ(capture(LOG_INF, "f", 1, "m"), "m\r");
  log_init();
  // log_init has switched all fields back on, so they must be narrowed again before the
  // comparison.
  log_setFields(false, false, false, false, true);
  EXPECT_EQ(capture(LOG_INF, "f", 1, "m"), "m\n");
}

TEST_F(LogTest, InitKeepsTheCallback) {
  log_setCallback(recordCallback);
  log_setEcho(false);
  log_init();
  // Needed a second time because log_init turns the echo on again.
  log_setEcho(false);
  log_message(LOG_INF, "f", 1, "kept");
  EXPECT_EQ(g_messages.size(), 1u);
}

}  // namespace
