// Pace: the token bucket that paces the pipes of FileAlsaDevice.
//
// Credit grows at the set rate and is spent by what is moved; it is capped
// at `burst` bytes, so that after a pause (a reader that stopped reading)
// no more than one burst goes at once. The owner sleeps until readyAt() the
// amount it wants to move, takes available() and reports used(): a late
// wake-up keeps its credit (up to the burst), so the long-run pace is exact
// whatever the amount moved at a time, as long as the burst exceeds that
// amount by more than the usual lateness.
// Time is passed in, so that tests can drive it.
#ifndef TESTS_SUPPORT_PACE_H
#define TESTS_SUPPORT_PACE_H

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace vox {
namespace test {

class Pace {
 public:
  using Clock = std::chrono::steady_clock;

  // A rate of 0 is unpaced: the whole burst is always available.
  Pace(unsigned bytesPerSecond, std::size_t burst, Clock::time_point start)
      : rate_(bytesPerSecond), burst_(static_cast<double>(burst)), last_(start) {}

  // Whole bytes of credit at `now` (an even number: samples are moved whole).
  std::size_t available(Clock::time_point now) {
    if (rate_ == 0) return static_cast<std::size_t>(burst_);
    if (now > last_) {
      credit_ = std::min(credit_ + std::chrono::duration<double>(now - last_).count() * rate_, burst_);
      last_ = now;
    }
    return static_cast<std::size_t>(credit_) & ~static_cast<std::size_t>(1);
  }

  void used(std::size_t bytes) {
    if (rate_ != 0) credit_ -= static_cast<double>(bytes);
  }

  // When `bytes` of credit will be there (at most a burst's worth counts).
  Clock::time_point readyAt(std::size_t bytes) const {
    const double wanted = std::min(static_cast<double>(bytes), burst_);
    if (rate_ == 0 || credit_ >= wanted) return last_;
    return last_ + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>((wanted - credit_) / rate_)) +
           Clock::duration(1);
  }

 private:
  unsigned rate_;
  double burst_;
  Clock::time_point last_;
  double credit_ = 0.0;
};

}  // namespace test
}  // namespace vox

#endif
