#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/clock.h"

namespace kiru {
namespace {

TEST(EventTest, ResetModes) {
  struct Case {
    const char* name;
    bool manual;
    bool initiallySet;
    bool setFirst;
    uint32_t first, second;  // results of two Wait(0) in a row
  };
  const Case cases[] = {
      {"auto, set once", false, false, true, kWaitObject0, kWaitTimeout},
      {"auto, created set", false, true, false, kWaitObject0, kWaitTimeout},
      {"auto, never set", false, false, false, kWaitTimeout, kWaitTimeout},
      {"manual, set once", true, false, true, kWaitObject0, kWaitObject0},
      {"manual, created set", true, true, false, kWaitObject0, kWaitObject0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event e(c.manual, c.initiallySet);
    if (c.setFirst) e.Set();
    EXPECT_EQ(e.Wait(0), c.first);
    EXPECT_EQ(e.Wait(0), c.second);
    e.Reset();
    EXPECT_EQ(e.Wait(0), kWaitTimeout);
    EXPECT_FALSE(e.IsSet());
  }
  EXPECT_EQ(kWaitTimeout, 0x102u);
  EXPECT_EQ(kInfinite, 0xFFFFFFFFu);
}

// An auto-reset event lets one waiter through per Set; a manual one all.
TEST(EventTest, WaitersReleasedPerSet) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    Event e(manual, false);
    std::atomic<int> woken{0};
    std::thread a([&] {
      e.Wait(kInfinite);
      ++woken;
    });
    std::thread b([&] {
      e.Wait(kInfinite);
      ++woken;
    });
    e.Set();
    while (woken.load() < 1) std::this_thread::yield();
    if (!manual) {
      EXPECT_EQ(woken.load(), 1);
      e.Set();
    }
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(e.IsSet(), manual);
  }
}

// The waiter that a Set releases may destroy the event as soon as its wait
// returns, before the Set itself has returned.
TEST(EventTest, TheWaiterMayDestroyTheEventThatReleasedIt) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    for (int i = 0; i < 500; ++i) {
      auto* e = new Event(manual, false);
      std::thread setter([e] { e->Set(); });
      EXPECT_EQ(e->Wait(kInfinite), kWaitObject0);
      delete e;
      setter.join();
    }
  }
}

TEST(EventTest, TimeoutOnVirtualClock) {
  VirtualClock clock(1000);
  ScopedClockOverride use(&clock);
  Event e(false, false);
  auto waiter = std::async(std::launch::async, [&] { return e.Wait(100); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(99);
  EXPECT_NE(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
  clock.Advance(1);
  EXPECT_EQ(waiter.get(), kWaitTimeout);

  // Set while the wait runs: the event wins, and is consumed.
  auto second = std::async(std::launch::async, [&] { return e.Wait(100); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  e.Set();
  EXPECT_EQ(second.get(), kWaitObject0);
  EXPECT_FALSE(e.IsSet());
}

TEST(EventTest, ShortRealTimeout) {
  Event e(true, false);
  EXPECT_EQ(e.Wait(20), kWaitTimeout);
  e.Set();
  EXPECT_EQ(e.Wait(20), kWaitObject0);
}

TEST(ClockTest, OverrideAndWrappingSleep) {
  VirtualClock clock(0xFFFFFF00u);
  Clock* previous = ClockOverride(&clock);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(timeGetTime(), 0xFFFFFF00u);
  // A sleep whose wake-up time lies beyond the wrap of the 32-bit clock.
  auto sleeper = std::async(std::launch::async, [] { SleepMs(0x200); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(0x100);  // the clock wraps to 0
  EXPECT_EQ(timeGetTime(), 0u);
  EXPECT_NE(sleeper.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
  clock.Advance(0x100);
  sleeper.get();
  EXPECT_EQ(clock.Waiters(), 0);
  EXPECT_EQ(ClockOverride(nullptr), &clock);
  EXPECT_FALSE(ClockCurrent().IsVirtual());
  EXPECT_TRUE(ClockReached(5, 0xFFFFFFF0u));
  EXPECT_FALSE(ClockReached(0xFFFFFFF0u, 5));
}

TEST(RecursiveLockTest, ReentrantAndExclusiveAcrossThreads) {
  RecursiveLock lock;
  auto otherCanTake = [&] {
    return std::async(std::launch::async,
                      [&] {
                        if (!lock.try_lock()) return false;
                        lock.unlock();
                        return true;
                      })
        .get();
  };
  lock.lock();
  {
    std::lock_guard<RecursiveLock> again(lock);  // the holder takes it again
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    EXPECT_FALSE(otherCanTake());
  }
  EXPECT_FALSE(otherCanTake());  // still held once
  lock.unlock();
  EXPECT_TRUE(otherCanTake());
}

}  // namespace
}  // namespace kiru
