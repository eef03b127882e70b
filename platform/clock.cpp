/*
 * Serves the process-wide millisecond time and sleeps, and runs the bookkeeping behind a clock
 * that moves only on request. The free functions follow one atomic override pointer and use the
 * steady system clock while it is null. The virtual clock lists its waiters under a mutex: a move
 * of time or epoch wakes them, and their reports wake the observers blocked in WaitForWaiters and
 * WaitForSettled.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kiru {
namespace {

class RealClock : public Clock {
 public:
  uint32_t Now() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; compare times with
    // ClockReached, not with <.
    return static_cast<uint32_t>(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

RealClock& RealClockInstance() {
  static RealClock clock;
  return clock;
}

std::atomic<Clock*> g_override{nullptr};

}  // namespace

Clock& ClockCurrent() {
  Clock* clock = g_override.load(std::memory_order_acquire);
  return clock ? *clock : RealClockInstance();
}

// The exchange hands back the old pointer in one step, so a scope can restore it. Ownership stays
// with the caller.
Clock* ClockOverride(Clock* clock) { return g_override.exchange(clock, std::memory_order_acq_rel); }

uint32_t timeGetTime() { return ClockCurrent().Now(); }

void SleepMs(uint32_t ms) { ClockCurrent().Sleep(ms); }

void VirtualClock::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  ClockWaiter waiter;
  // The sum may wrap: at 0xFFFFFFF0 a sleep of 32 ms gets deadline 16, and ClockReached still sees
  // a difference of -32.
  waiter.deadline = Now() + ms;
  waiters_.push_back(&waiter);
  ++begun_;
  // The time is this wait's only condition: each look at a time before the
  // deadline counts as a look in that epoch.
  for (;;) {
    waiter.lookedAt = epoch_.load(std::memory_order_acquire);
    if (ClockReached(Now(), waiter.deadline)) break;
    changed_.notify_all();
    // Advance and Touch need the mutex held here since the time check, so no move can slip in
    // before the wait releases it.
    moved_.wait(lock);
  }
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  changed_.notify_all();
}

void VirtualClock::Advance(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_.fetch_add(ms, std::memory_order_acq_rel);
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  for (ClockWaiter* w : waiters_) {
    if (w->wake != nullptr) w->wake->notify_all();
  }
  moved_.notify_all();
  changed_.notify_all();
}

void VirtualClock::Touch() {
  std::lock_guard<std::mutex> lock(mutex_);
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  // Waiters are woken though the time stands still, because each must report the new epoch before
  // SettledLocked can hold.
  for (ClockWaiter* w : waiters_) {
    if (w->wake != nullptr) w->wake->notify_all();
  }
  moved_.notify_all();
  changed_.notify_all();
}

int VirtualClock::Waiters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(waiters_.size());
}

uint64_t VirtualClock::WaitsBegun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return begun_;
}

bool VirtualClock::WaitForWaiters(int count, uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return static_cast<int>(waiters_.size()) >= count; });
}

bool VirtualClock::SettledLocked() const {
  const uint64_t epoch = epoch_.load(std::memory_order_acquire);
  for (const ClockWaiter* w : waiters_) {
    // A waiter that has not reported yet holds 0, while epochs start at 1, so it counts as
    // unsettled.
    if (w->lookedAt != epoch) return false;
  }
  return true;
}

bool VirtualClock::WaitForSettled(int count, uint32_t& untilDeadline, uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool settled = changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                         [&] { return static_cast<int>(waiters_.size()) >= count && SettledLocked(); });
  if (!settled) return false;
  const uint32_t now = Now();
  untilDeadline = UINT32_MAX;
  // Unsigned subtraction survives the wrap. At time 100, deadlines 150 and 130 give 30; with no
  // waiters the result stays UINT32_MAX.
  for (const ClockWaiter* w : waiters_) untilDeadline = std::min(untilDeadline, w->deadline - now);
  return true;
}

void VirtualClock::WaitBegin(ClockWaiter& waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiters_.push_back(&waiter);
  ++begun_;
  changed_.notify_all();
}

void VirtualClock::WaitLooked(ClockWaiter& waiter, uint64_t epoch) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiter.lookedAt = epoch;
  changed_.notify_all();
}

void VirtualClock::WaitEnd(ClockWaiter& waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The search is by address, so this must be the object given to WaitBegin, still listed.
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  changed_.notify_all();
}

}  // namespace kiru
