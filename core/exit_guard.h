// What makes an exit signal end the process in bounded time.
//
// SIGINT and SIGTERM only set a flag that the dialog system's main loop acts
// on between requests. A request in hand (a dynamic slot of thousands of
// entries) or a device that blocks while it is opened (a capture pipe that
// nobody writes) keeps the main loop from getting there. The watchdog ends
// the process when the flag has not ended the run within its grace time;
// before it does, it takes the lock that every change of the dynamic-slot
// cache holds, so the cache files are whole when the process goes.
#ifndef CORE_EXIT_GUARD_H
#define CORE_EXIT_GUARD_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tev {
namespace dm {

// Called by the exit signal handler: async-signal-safe.
void noteExitSignal() noexcept;
bool exitSignalled() noexcept;

// Held across every change of files that must not be left half-written.
std::recursive_mutex &wholeFilesMutex();

class ExitWatchdog {
 public:
  // Ends the process with exit code 0 when an exit signal is still not
  // acted on `grace` after it came; until destruction.
  explicit ExitWatchdog(std::chrono::milliseconds grace);
  ~ExitWatchdog();
  ExitWatchdog(const ExitWatchdog &) = delete;
  ExitWatchdog &operator=(const ExitWatchdog &) = delete;

 private:
  void watch();

  std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace dm
}  // namespace tev

#endif
