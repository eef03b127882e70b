// The engine's millisecond clock.
//
// Every piece of time-dependent logic asks the current Clock: the real one
// reads the monotonic system clock, and tests install a VirtualClock whose
// time only moves when the test advances it. Timed waits of platform/sync.h
// and the message loop's timers follow the installed clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kiru {

class VirtualClock;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin; wraps around at 2^32.
  virtual uint32_t Now() = 0;
  // Blocks the calling thread for the given number of milliseconds.
  virtual void Sleep(uint32_t ms) = 0;
  // The clock as a VirtualClock when its time moves only on request (timed
  // waits then poll Now() and tell the clock that they wait); else null.
  virtual VirtualClock* AsVirtual() { return nullptr; }
  bool IsVirtual() { return AsVirtual() != nullptr; }
};

// The clock in use: the override when one is installed, else the real clock.
Clock& ClockCurrent();

// Installs a clock for the whole process (nullptr restores the real clock).
// Returns the previous override (or nullptr).
Clock* ClockOverride(Clock* clock);

// The wrapping millisecond clock of the current Clock.
uint32_t timeGetTime();

// Sleeps on the current Clock.
void SleepMs(uint32_t ms);

// Whether `now` has reached `deadline`, both on the wrapping clock
// (valid while the two are less than 2^31 ms apart).
inline bool ClockReached(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }

// One timed wait on a VirtualClock, as the clock sees it: it ends at
// `deadline` unless what it waits for comes first. The timed waits of
// platform/sync.h and VirtualClock::Sleep make them.
struct ClockWaiter {
  uint32_t deadline = 0;
  // Notified when the time moves, so the wait looks again at once (may be
  // null: the wait then looks on its own every millisecond of real time).
  std::condition_variable* wake = nullptr;
  // The clock's epoch (see VirtualClock::Epoch) at the waiter's last look.
  uint64_t lookedAt = 0;
};

// A clock whose time moves only through Advance(). Sleep() blocks until the
// virtual time has passed the wake-up time; Advance() wakes such sleepers,
// and timed event waits see the new time at once.
//
// The clock also knows what its waiters are doing: every move of the time
// (and every Touch) begins a new epoch, and each waiter reports the epoch at
// which it last looked at its condition and found that it must wait on. The
// clock is settled when every waiter has looked in the current epoch: then
// nothing that happened so far can still end a wait, and a test may move the
// time on without racing the waiters (WaitForSettled).
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}

  uint32_t Now() override { return now_.load(std::memory_order_acquire); }
  void Sleep(uint32_t ms) override;
  VirtualClock* AsVirtual() override { return this; }

  void Advance(uint32_t ms);
  // Begins a new epoch without moving the time: something a waiter may be
  // waiting for has changed, so the clock is settled again only once every
  // waiter has looked again.
  void Touch();

  // Number of threads inside Sleep() or a timed wait right now.
  int Waiters() const;
  // Timed waits and sleeps begun on this clock so far.
  uint64_t WaitsBegun() const;
  // Blocks (for at most realTimeoutMs of real time) until at least `count`
  // threads wait on this clock; returns whether they did.
  bool WaitForWaiters(int count, uint32_t realTimeoutMs = 10000);
  // Blocks (for at most realTimeoutMs of real time) until at least `count`
  // threads wait and the clock is settled; then gives the milliseconds from
  // now to the earliest deadline of the waiters and returns true.
  bool WaitForSettled(int count, uint32_t& untilDeadline, uint32_t realTimeoutMs);

  // The timed waits: a waiter is known to the clock from WaitBegin to
  // WaitEnd. Before each look at its condition it reads Epoch(); when it
  // must wait on, it reports that epoch through WaitLooked.
  void WaitBegin(ClockWaiter& waiter);
  uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }
  void WaitLooked(ClockWaiter& waiter, uint64_t epoch);
  void WaitEnd(ClockWaiter& waiter);

 private:
  bool SettledLocked() const;

  std::atomic<uint32_t> now_;
  std::atomic<uint64_t> epoch_{1};
  uint64_t begun_ = 0;
  std::vector<ClockWaiter*> waiters_;
  mutable std::mutex mutex_;
  std::condition_variable moved_;    // sleepers: the time or the epoch moved
  std::condition_variable changed_;  // observers: a waiter came, looked or went
};

// Installs a clock for the lifetime of the scope (tests).
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock* clock) : previous_(ClockOverride(clock)) {}
  ~ScopedClockOverride() { ClockOverride(previous_); }
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* previous_;
};

}  // namespace kiru
