/*
 * Counts whole seconds since the last start, cut down to full ones (4.999 s counts as 4), and
 * fires inside the first poll that reaches the limit.
 */
#include "core/timer.h"

namespace tev {
namespace dm {

Timer::Timer(Callback callback, void *userData, NowFunction now)
    : start_(now()), callback_(callback), userData_(userData), now_(now) {}

void Timer::start(int32_t seconds) {
  seconds_ = seconds;
  start_ = now_();
  armed_ = true;
}

bool Timer::poll() {
  if (!armed_) return true;
  const int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - start_).count();
  const int64_t elapsed = nanos / 1000000000;
  if (static_cast<int64_t>(seconds_) > elapsed) return true;
  bool result = callback_ != nullptr ? callback_(userData_) : true;
  // Disarming after the callback also cancels a start() made inside it.
  armed_ = false;
  return result;
}

void Timer::stop() { armed_ = false; }

void Timer::resume() { armed_ = true; }

}  // namespace dm
}  // namespace tev
