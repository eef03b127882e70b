// What the virtual clock knows of its waiters (their deadlines and whether
// each has looked since the time last moved), and the tests' running clock
// built on it, which moves the time only when every wait has looked.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <vector>

#include "platform/sync.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

TEST(VirtualClockTest, SettlesOnceEveryWaiterHasLookedSinceTheTimeMoved) {
  VirtualClock clock(1000);
  ScopedClockOverride use(&clock);
  Event never(true, false);
  auto sleeper = std::async(std::launch::async, [] { SleepMs(30); });
  auto waiter = std::async(std::launch::async, [&] { return never.Wait(100); });
  uint32_t untilDeadline = 0;
  ASSERT_TRUE(clock.WaitForSettled(2, untilDeadline, 10000));
  EXPECT_EQ(untilDeadline, 30u);
  EXPECT_EQ(clock.WaitsBegun(), 2u);

  // The sleeper is due: it goes, and the timed wait looks again.
  clock.Advance(30);
  sleeper.get();
  ASSERT_TRUE(clock.WaitForSettled(1, untilDeadline, 10000));
  EXPECT_EQ(untilDeadline, 70u);
  EXPECT_EQ(clock.Waiters(), 1);

  // A touch makes the wait look again without moving the time.
  const uint64_t epoch = clock.Epoch();
  clock.Touch();
  EXPECT_GT(clock.Epoch(), epoch);
  ASSERT_TRUE(clock.WaitForSettled(1, untilDeadline, 10000));
  EXPECT_EQ(untilDeadline, 70u);

  clock.Advance(70);
  EXPECT_EQ(waiter.get(), kWaitTimeout);
  EXPECT_EQ(clock.Waiters(), 0);
  EXPECT_FALSE(clock.WaitForSettled(1, untilDeadline, 10));
}

TEST(TestClockTest, RunningTheTimeGoesStraightToEachDeadline) {
  test::TestClock clock(test::TestClock::kRunning);
  std::vector<uint32_t> seen;
  clock.WhileWaiting([&](uint32_t now) { seen.push_back(now - 1000); });
  SleepMs(250);
  EXPECT_EQ(clock.Elapsed(), 250u);
  Event never(false, false);
  EXPECT_EQ(never.Wait(40), kWaitTimeout);
  EXPECT_EQ(clock.Elapsed(), 290u);
  // Each wait was seen blocked once, at its start.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 250}));
}

TEST(TestClockTest, ActionsRunAtTheirMomentWhileTheWaitsAreBlocked) {
  // Made before the clock, so its pump thread, which sets them, has ended
  // before they go.
  Event answer(false, false);
  std::atomic<int> waitersAtAction{-1};
  test::TestClock clock(test::TestClock::kRunning);
  clock.At(120, [&] {
    waitersAtAction = clock.Waiters();
    answer.Set();
  });
  // The event ends the wait at the action's moment, long before its limit.
  EXPECT_EQ(answer.Wait(100000), kWaitObject0);
  EXPECT_EQ(clock.Elapsed(), 120u);
  EXPECT_EQ(waitersAtAction.load(), 1);
}

TEST(TestClockTest, ByHandTheTimeMovesOnlyThroughAdvance) {
  test::TestClock clock(test::TestClock::kByHand, 0xFFFFFF00u);
  EXPECT_EQ(timeGetTime(), 0xFFFFFF00u);
  auto sleeper = std::async(std::launch::async, [] { SleepMs(0x200); });
  ASSERT_TRUE(clock.Settle());
  clock.Advance(0x1FF);  // across the wrap of the clock
  ASSERT_TRUE(clock.Settle());
  EXPECT_EQ(clock.Waiters(), 1);
  clock.Advance(1);
  sleeper.get();
  EXPECT_EQ(clock.Elapsed(), 0x200u);
}

}  // namespace
}  // namespace kiru
