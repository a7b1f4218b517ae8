/*
 * Logging module shared by every speech program. A record is one line made
 * of optional parts (level, time, file, line, message), printed to standard
 * output, handed to a callback, or both.
 */
#ifndef CORE_LOG_LOG_H
#define CORE_LOG_LOG_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LOG_ERR = 0, LOG_WRN = 1, LOG_INF = 2, LOG_DBG = 3, LOG_TRC = 4 };

typedef struct LogRecord {
  int32_t level;
  const char *file;
  int32_t line;
  uint16_t milliseconds;
  uint8_t second;
  uint8_t minute;
  uint8_t hour;
  uint8_t day;
  uint8_t month; /* 0 to 11 */
  uint16_t year; /* years since 1900 */
  const char *message;
} LogRecord;

typedef void (*LogCallback)(const LogRecord *record);

void log_init(void);
int log_setLineEnding(const char *ending);
int log_setLevelEnabled(int level, bool on);
int log_setFields(bool level, bool time, bool file, bool line, bool message);
int log_setTimeFormat(int format);
int log_setCallback(LogCallback callback);
int log_setEcho(bool on);
int log_clearCallback(void);
void log_message(int level, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif

#define LOG_ERROR(...) log_message(LOG_ERR, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_WARNING(...) log_message(LOG_WRN, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_INFO(...) log_message(LOG_INF, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_DEBUG(...) log_message(LOG_DBG, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_TRACE(...) log_message(LOG_TRC, __FILE__, __LINE__, __VA_ARGS__)

#endif
