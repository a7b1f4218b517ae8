// One-shot time-out in whole seconds on the steady clock. It does nothing
// by itself: the owner polls it, and the callback runs inside the poll.
#ifndef CORE_TIMER_H
#define CORE_TIMER_H

#include <chrono>
#include <cstdint>

namespace tev {
namespace dm {

class Timer {
 public:
  using Callback = bool (*)(void *userData);
  using Clock = std::chrono::steady_clock;

  using NowFunction = Clock::time_point (*)();

  // The clock reading can be replaced (tests drive time by hand).
  Timer(Callback callback, void *userData, NowFunction now = &Clock::now);

  void start(int32_t seconds);
  // Returns true while nothing fired; on expiry calls the callback, disarms
  // and returns the callback's result.
  bool poll();
  void stop();
  // Arms again without resetting the start time.
  void resume();

  bool isArmed() const { return armed_; }

 private:
  bool armed_ = false;
  int32_t seconds_ = 0;
  Clock::time_point start_;
  Callback callback_;
  void *userData_;
  NowFunction now_;
};

}  // namespace dm
}  // namespace tev

#endif
