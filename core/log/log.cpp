/*
 * Builds one log line from the parts that are switched on, always in the order level, time, file,
 * line, message, and fills a LogRecord with the same values on the way. The finished line goes to
 * standard output when no callback is set or the echo is on, and the record then goes to the
 * callback. All settings live in one g_state for the whole process, which the log_set functions
 * change and log_message reads.
 */
#include "core/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

constexpr int kLevelCount = 5;
constexpr size_t kLineBuffer = 256;
// Leaves room for the terminating zero, which lands at index 254 at the latest. The line ending is
// not counted.
constexpr size_t kMaxLine = 254;
const char *const kLevelNames[kLevelCount] = {"ERR", "WRN", "INF", "DBG", "TRC"};

struct LogState {
  // Holds the longest accepted ending, "\r\n", and its terminating zero.
  char lineEnding[3];
  bool levels[kLevelCount];
  bool showLevel, showTime, showFile, showLine, showMessage;
  bool echo;
  int timeFormat;
  LogCallback callback;
};

// The values follow the field order of LogState. log_init repeats the same list, so a new field or
// default has to be changed in both places.
LogState g_state = {"\n", {true, true, true, true, true}, true, true, true, true, true, true, 0, nullptr};

// Appends printf output at len without ever passing kMaxLine characters.
void vappendf(char *buf, size_t &len, const char *fmt, va_list ap) {
  if (len >= kMaxLine) return;
  int n = vsnprintf(buf + len, kMaxLine + 1 - len, fmt, ap);
  // vsnprintf returns the length the full text would have had, so the count is cut to the room
  // left: at len 5 a text of 300 adds 249 and len becomes 254. A negative result, an error, adds
  // nothing.
  if (n > 0) len += (static_cast<size_t>(n) > kMaxLine - len) ? kMaxLine - len : static_cast<size_t>(n);
}

void appendf(char *buf, size_t &len, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void appendf(char *buf, size_t &len, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vappendf(buf, len, fmt, ap);
  va_end(ap);
}

void appendTime(char *buf, size_t &len, LogRecord &rec, int format) {
  // Processor time used by the program, not the time of day, padded to ten digits. The record's
  // time fields stay 0.
  if (format == 5) {
    appendf(buf, len, "%010.0f", static_cast<double>(clock()));
    return;
  }
  if (format < 0 || format > 5) format = 0;
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  long ms = static_cast<long>(tv.tv_usec / 1000);

  // Format 0 gives date, time and milliseconds, 1 date and time, 2 the date, 3 time and
  // milliseconds, 4 the time. Only the record fields of printed parts are filled.
  const bool date = format == 0 || format == 1 || format == 2;
  const bool clockTime = format != 2;
  const bool millis = format == 0 || format == 3;
  char part[64];
  if (date) {
    strftime(part, sizeof part, "%y-%m-%dT", &tmv);
    appendf(buf, len, "%s", part);
    rec.day = static_cast<uint8_t>(tmv.tm_mday);
    rec.month = static_cast<uint8_t>(tmv.tm_mon);
    rec.year = static_cast<uint16_t>(tmv.tm_year);
  }
  if (clockTime) {
    strftime(part, sizeof part, "%X", &tmv);
    appendf(buf, len, "%s", part);
    rec.hour = static_cast<uint8_t>(tmv.tm_hour);
    rec.minute = static_cast<uint8_t>(tmv.tm_min);
    rec.second = static_cast<uint8_t>(tmv.tm_sec);
  }
  if (millis) {
    appendf(buf, len, ",%03li", ms);
    rec.milliseconds = static_cast<uint16_t>(ms);
  }
}

}  // namespace

extern "C" {

void log_init(void) {
  // The callback survives a reset; log_clearCallback removes it.
  LogCallback keep = g_state.callback;
  g_state = LogState{"\n", {true, true, true, true, true}, true, true, true, true, true, true, 0, keep};
}

int log_setLineEnding(const char *ending) {
  if (ending == nullptr) return 1;
  // Only these three endings are let through, which is what makes the strcpy below fit. A refused
  // ending leaves the old one in place.
  if (strcmp(ending, "\n") != 0 && strcmp(ending, "\r") != 0 && strcmp(ending, "\r\n") != 0) return 1;
  strcpy(g_state.lineEnding, ending);
  return 0;
}

int log_setLevelEnabled(int level, bool on) {
  if (level < 0 || level >= kLevelCount) return 2;
  g_state.levels[level] = on;
  return 0;
}

int log_setFields(bool level, bool time, bool file, bool line, bool message) {
  g_state.showLevel = level;
  g_state.showTime = time;
  g_state.showFile = file;
  g_state.showLine = line;
  g_state.showMessage = message;
  return 0;
}

int log_setTimeFormat(int format) {
  g_state.timeFormat = format;
  return 0;
}

int log_setCallback(LogCallback callback) {
  if (callback == nullptr) return 2;
  g_state.callback = callback;
  return 0;
}

int log_setEcho(bool on) {
  g_state.echo = on;
  return 0;
}

int log_clearCallback(void) {
  g_state.callback = nullptr;
  return 0;
}

void log_message(int level, const char *file, int line, const char *format, ...) {
  // A level outside 0 to 4 has no switch and is always logged.
  if (level >= 0 && level < kLevelCount && !g_state.levels[level]) return;

  // Parts that are switched off stay 0 in the record, and the two strings become empty instead of
  // null, so a callback can read them without a check.
  LogRecord rec{};
  rec.file = "";
  rec.message = "";
  char buf[kLineBuffer];
  buf[0] = '\0';
  size_t len = 0;
  bool any = false;
  auto separate = [&]() {
    if (any) appendf(buf, len, ", ");
    any = true;
  };

  if (g_state.showLevel) {
    separate();
    if (level >= 0 && level < kLevelCount) {
      appendf(buf, len, "%s", kLevelNames[level]);
    } else {
      appendf(buf, len, "%03i", level);
    }
    rec.level = level;
  }
  if (g_state.showTime) {
    separate();
    appendTime(buf, len, rec, g_state.timeFormat);
  }
  if (g_state.showFile) {
    separate();
    appendf(buf, len, "%s", file ? file : "");
    rec.file = file ? file : "";
  }
  if (g_state.showLine) {
    separate();
    appendf(buf, len, "%u", static_cast<unsigned>(line));
    rec.line = line;
  }
  if (g_state.showMessage && format != nullptr) {
    if (any) appendf(buf, len, ": ");
    // Taken after the ": ", so the record's message excludes the prefix.
    size_t messageStart = len;
    va_list ap;
    va_start(ap, format);
    vappendf(buf, len, format, ap);
    va_end(ap);
    // Points into the local buffer: a callback that keeps the text must copy it.
    rec.message = buf + messageStart;
  }
  buf[len] = '\0';
  // With nothing to show, neither the output nor the callback gets anything.
  if (len == 0) return;

  LogCallback cb = g_state.callback;
  if (cb == nullptr || g_state.echo) {
    char out[kLineBuffer + 3];
    size_t endLen = strlen(g_state.lineEnding);
    memcpy(out, buf, len);
    // Added after the cut to 254 characters, so even a shortened line keeps its ending.
    memcpy(out + len, g_state.lineEnding, endLen);
    // One locked stdio call per line, so that concurrent lines never mix.
    fwrite(out, 1, len + endLen, stdout);
    fflush(stdout);
  }
  if (cb != nullptr) cb(&rec);
}

}  // extern "C"
