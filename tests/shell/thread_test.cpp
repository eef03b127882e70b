#include "shell/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/clock.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

// Released at the end of each test, so "endless" routines finally return.
Event g_release(true, false);
std::atomic<int> g_runs{0};
std::atomic<uint32_t> g_idSeen{0};

uint32_t IgnoresStopFlag(ThreadObject*) {
  ++g_runs;
  g_release.Wait(kInfinite);
  return 0;
}

uint32_t PollsStopFlag(ThreadObject* self) {
  ++g_runs;
  g_idSeen = CurrentThreadId();
  while (!self->StopRequested()) std::this_thread::yield();
  return 42;
}

class ThreadObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_release.Reset();
    g_runs = 0;
  }
  void TearDown() override { g_release.Set(); }
};

TEST_F(ThreadObjectTest, NeverStartedStopsAtOnce) {
  test::TestClock clock(test::TestClock::kByHand, 0);  // any wait would block on this clock
  ThreadObject t;
  EXPECT_TRUE(t.ThreadStopWait(1000));
  t.ThreadStopAndClose();
  Event ev(false, false);
  t.ThreadStopWithEvent(ev);
  EXPECT_FALSE(t.HasThread());
  EXPECT_EQ(clock.Waiters(), 0);
  EXPECT_FALSE(t.ThreadStartStored());  // no routine stored
}

TEST_F(ThreadObjectTest, StoredRoutineStartsAndRestarts) {
  ThreadObject t(PollsStopFlag);
  ASSERT_TRUE(t.ThreadStartStored());
  EXPECT_TRUE(t.HasThread());
  EXPECT_NE(t.ThreadId(), 0u);  // known as soon as the start returns
  EXPECT_TRUE(t.ThreadStopWait(5000));
  EXPECT_TRUE(t.HasThread());  // a stop-wait leaves the thread attached
  EXPECT_EQ(t.ExitCode(), 42u);
  EXPECT_EQ(t.ThreadId(), g_idSeen.load());
  EXPECT_NE(t.ThreadId(), CurrentThreadId());
  EXPECT_TRUE(t.StopRequested());

  // A second start clears the stop flag set by the stop.
  ASSERT_TRUE(t.ThreadStart(PollsStopFlag));
  EXPECT_FALSE(t.StopRequested());
  t.ThreadStopAndClose();
  EXPECT_FALSE(t.HasThread());
  EXPECT_EQ(g_runs.load(), 2);
}

// A routine that never looks at the stop flag holds each stop for exactly the
// wait limit; two stops wait twice and close once; the thread is left alone.
TEST_F(ThreadObjectTest, RoutineThatNeverEnds) {
  test::TestClock clock(test::TestClock::kByHand, 0);
  auto t = std::make_unique<ThreadObject>();
  ASSERT_TRUE(t->ThreadStart(IgnoresStopFlag));

  auto stopWait = std::async(std::launch::async, [&] { return t->ThreadStopWait(kThreadStopWaitMs); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(kThreadStopWaitMs - 1);
  EXPECT_NE(stopWait.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
  clock.Advance(1);
  EXPECT_FALSE(stopWait.get());
  EXPECT_TRUE(t->HasThread());

  auto close = std::async(std::launch::async, [&] { t->ThreadStopAndClose(); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(kThreadStopWaitMs - 1);
  EXPECT_NE(close.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
  clock.Advance(1);
  close.get();
  EXPECT_FALSE(t->HasThread());

  // The destructor finds nothing left to wait for, and nothing aborts.
  t.reset();
  EXPECT_EQ(clock.Waiters(), 0);
  g_release.Set();
}

// The kinds that sleep on an event are woken by their stop.
TEST_F(ThreadObjectTest, StopWithEventWakesSleeper) {
  struct Sleeper : ThreadObject {
    Event wake{false, false};
    ~Sleeper() override { ThreadStopWithEvent(wake); }
    static uint32_t Routine(ThreadObject* self) {
      auto* s = static_cast<Sleeper*>(self);
      while (!s->StopRequested()) s->wake.Wait(kInfinite);
      return 7;
    }
  };
  Sleeper s;
  ASSERT_TRUE(s.ThreadStart(Sleeper::Routine));
  s.ThreadStopWithEvent(s.wake);
  EXPECT_FALSE(s.HasThread());
  EXPECT_EQ(s.ExitCode(), 7u);
}

}  // namespace
}  // namespace kiru
