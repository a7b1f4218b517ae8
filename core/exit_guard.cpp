#include "core/exit_guard.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "core/log/log.h"

namespace tev {
namespace dm {

namespace {

std::atomic<bool> g_exitSignalled{false};

}  // namespace

void noteExitSignal() noexcept { g_exitSignalled.store(true); }

bool exitSignalled() noexcept { return g_exitSignalled.load(); }

std::recursive_mutex &wholeFilesMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

ExitWatchdog::ExitWatchdog(std::chrono::milliseconds grace)
    : grace_(grace), thread_(&ExitWatchdog::watch, this) {}

ExitWatchdog::~ExitWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ExitWatchdog::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The flag is set in a signal handler, which cannot signal the condition.
  while (!stop_ && !exitSignalled()) cv_.wait_for(lock, std::chrono::milliseconds(50));
  if (stop_) return;
  if (cv_.wait_for(lock, grace_, [this] { return stop_; })) return;
  // Held until the end: no cache change is in progress, and none starts.
  wholeFilesMutex().lock();
  LOG_WARNING("Exit signal not acted on within %d ms: ending the process",
              static_cast<int>(grace_.count()));
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace dm
}  // namespace tev
