/*
 * Checks when the timer fires, stops and resumes by moving a fake clock by hand, so each firing
 * depends on exact times. The tests of the fixture share that clock and count the callback's runs
 * in a Calls object. The last test uses the real steady clock.
 */
#include "core/timer.h"

#include <gtest/gtest.h>

namespace tev {
namespace dm {
namespace {

// A hand-driven clock so the tests need no sleeping.
Timer::Clock::time_point g_now{};
Timer::Clock::time_point fakeNow() { return g_now; }
void advance(double seconds) {
  g_now += std::chrono::duration_cast<Timer::Clock::duration>(
      std::chrono::duration<double>(seconds));
}

struct Calls {
  int count = 0;
  bool result = false;
};

bool onExpiry(void *data) {
  auto *calls = static_cast<Calls *>(data);
  ++calls->count;
  return calls->result;
}

class TimerTest : public ::testing::Test {
 protected:
  // The timer member is built before this runs, so its first start time can come from the previous
  // test's clock. It is not armed until start() reads the clock again.
  void SetUp() override { g_now = Timer::Clock::time_point{}; }
  Calls calls;
  Timer timer{&onExpiry, &calls, &fakeNow};
};

TEST_F(TimerTest, NeverStartedPollsTrueWithoutCallback) {
  advance(100);
  EXPECT_TRUE(timer.poll());
  EXPECT_EQ(calls.count, 0);
}

TEST_F(TimerTest, ZeroSecondsFiresAtNextPoll) {
  calls.result = false;
  timer.start(0);
  EXPECT_FALSE(timer.poll());
  EXPECT_EQ(calls.count, 1);
  EXPECT_FALSE(timer.isArmed());
}

TEST_F(TimerTest, FiresOnceAtWholeSeconds) {
  calls.result = true;
  timer.start(5);
  // 4.999 s is cut to 4, which is below 5. The next 0.001 s brings it to 5.
  advance(4.999);
  EXPECT_TRUE(timer.poll());
  EXPECT_EQ(calls.count, 0);
  advance(0.001);
  calls.result = false;
  EXPECT_FALSE(timer.poll());  // the callback's result
  EXPECT_EQ(calls.count, 1);
  advance(10);
  EXPECT_TRUE(timer.poll());
  EXPECT_EQ(calls.count, 1);
}

TEST_F(TimerTest, ResumeCountsTheStoppedTime) {
  timer.start(5);
  advance(3);
  timer.stop();
  advance(4);
  EXPECT_TRUE(timer.poll());  // stopped: nothing fires
  EXPECT_EQ(calls.count, 0);
  // 3 s before the stop and 4 s during it make 7, past the limit of 5.
  timer.resume();
  timer.poll();
  EXPECT_EQ(calls.count, 1);
}

TEST_F(TimerTest, NegativeSecondsFireAtFirstPoll) {
  // The limit -3 is already below the elapsed 0.
  timer.start(-3);
  timer.poll();
  EXPECT_EQ(calls.count, 1);
}

TEST_F(TimerTest, StartInsideCallbackDoesNotSurviveThePoll) {
  struct Ctx {
    Timer *timer = nullptr;
    int count = 0;
  } ctx;
  Timer restarting(
      [](void *d) {
        auto *c = static_cast<Ctx *>(d);
        ++c->count;
        c->timer->start(1);
        return true;
      },
      &ctx, &fakeNow);
  ctx.timer = &restarting;
  restarting.start(0);
  EXPECT_TRUE(restarting.poll());
  EXPECT_EQ(ctx.count, 1);
  EXPECT_FALSE(restarting.isArmed());
  // 5 s would be enough for the 1 s set inside the callback, so a count still at 1 shows that
  // start was dropped.
  advance(5);
  restarting.poll();
  EXPECT_EQ(ctx.count, 1);
}

TEST(TimerRealClock, ZeroSecondsFiresWithSteadyClock) {
  Calls calls;
  calls.result = true;
  Timer timer(&onExpiry, &calls);
  timer.start(0);
  EXPECT_TRUE(timer.poll());
  EXPECT_EQ(calls.count, 1);
}

}  // namespace
}  // namespace dm
}  // namespace tev
