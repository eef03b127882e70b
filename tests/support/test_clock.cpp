/*
 * Drives a virtual clock for tests, with a pump thread when it is to run by itself. The pump waits
 * until the clock is settled, moves the time to the nearest of the next deadline, the next
 * scheduled action and the cap, then runs the actions due and makes the waits look again. The
 * schedule, the watch and the stop flag are shared between threads under one mutex.
 */
#include "support/test_clock.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "shell/application.h"
#include "shell/game_wait.h"
#include "support/eventually.h"

namespace kiru::test {

namespace {

// How long the pump waits for the clock to settle before it looks at its
// stop flag again (real time).
constexpr uint32_t kPumpPollMs = 5;

}  // namespace

// The thread starts in the body, once the members it uses are constructed.
TestClock::TestClock(Mode mode, uint32_t start) : VirtualClock(start), start_(start), installed_(this) {
  if (mode == kRunning) pump_ = std::thread([this] { Pump(); });
}

TestClock::~TestClock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // Joined after the lock is released, because the pump takes it to see stop_. By hand there is no
  // thread to join.
  if (pump_.joinable()) pump_.join();
}

void TestClock::At(uint32_t elapsed, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  actions_.emplace(elapsed, std::move(action));
}

void TestClock::WhileWaiting(std::function<void(uint32_t now)> watch) {
  std::lock_guard<std::mutex> lock(mutex_);
  watch_ = std::move(watch);
}

bool TestClock::Settle(int count) {
  uint32_t untilDeadline = 0;
  return WaitForSettled(count, untilDeadline,
                        static_cast<uint32_t>(std::chrono::milliseconds(kEventuallyLimit).count()));
}

void TestClock::Pump() {
  bool capped = false;
  for (;;) {
    uint32_t untilDeadline = 0;
    const bool settled = WaitForSettled(1, untilDeadline, kPumpPollMs);
    std::vector<std::function<void()>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (!settled) continue;
      // The watch runs with mutex_ held, so it must not call At or WhileWaiting.
      if (watch_) watch_(Now());
      const uint32_t elapsed = Elapsed();
      // With a deadline 250 ms away and an action 100 ms away the step is 100; an overdue action
      // makes it 0.
      uint32_t step = untilDeadline;
      if (!actions_.empty())
        step = std::min(step, actions_.begin()->first > elapsed ? actions_.begin()->first - elapsed : 0);
      if (!capped && elapsed < kCap) step = std::min(step, kCap - elapsed);
      if (step > 0) Advance(step);
      while (!actions_.empty() && actions_.begin()->first <= Elapsed()) {
        due.push_back(std::move(actions_.begin()->second));
        actions_.erase(actions_.begin());
      }
    }
    // Actions run without the pump's lock, so they may schedule more.
    for (const auto& action : due) action();
    bool changed = !due.empty();
    if (!capped && Elapsed() >= kCap) {
      // Set once, so quit is requested a single time and later steps are no longer cut at kCap.
      capped = true;
      changed = true;
      ApplicationGet().QuitRequested = true;
      GameWaitsWake();
    }
    if (changed) Touch();
  }
}

}  // namespace kiru::test
