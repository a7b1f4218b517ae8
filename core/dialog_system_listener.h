// Outward event interface of the dialog system. Every operation has an
// empty default, so an application overrides only what it needs.
#ifndef CORE_DIALOG_SYSTEM_LISTENER_H
#define CORE_DIALOG_SYSTEM_LISTENER_H

#include <atomic>
#include <ostream>
#include <string>

#include "core/status.h"
#include "recognition/result.h"

namespace tev {
namespace dm {

// Log levels as the logging module numbers them.
enum class LogLevel : int { Error = 0, Warning = 1, Info = 2, Debug = 3, Trace = 4 };

// Writes "error", "warning", "info", "debug" or "trace"; nothing for any
// other value.
std::ostream &operator<<(std::ostream &os, LogLevel level);

class DialogSystemListener {
 public:
  virtual ~DialogSystemListener() = default;

  // A complete recognition result.
  virtual void onResult(const Result &result) { (void)result; }
  // The dialogue input opened (true) or closed (false).
  virtual void onListening(bool listening) { (void)listening; }
  // A prompt, file or synthesised text started (true) or ended (false).
  virtual void onPlaying(bool playing) { (void)playing; }
  // The dialog system is ready (once per pass).
  virtual void onReady(const SystemStatus &status) { (void)status; }
  // A bad audio condition: 0 bad SNR, 1 overload, 2 quiet, 3 signal lost,
  // 4 bad mic, 5 jump start.
  virtual void onAbnormalCondition(int code) { (void)code; }
  // A critical error before the dialog system ends.
  virtual void onError(const std::string &text) { (void)text; }
  // One log record (called on whatever thread logs).
  virtual void onLog(int level, const std::string &text) {
    (void)level;
    (void)text;
    logDefault_.store(true, std::memory_order_relaxed);
  }

  // True once the default onLog has been reached: the log callback then
  // stops copying records for this listener.
  bool keepsDefaultOnLog() const { return logDefault_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> logDefault_{false};
};

}  // namespace dm
}  // namespace tev

#endif
