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

namespace kiru {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin; wraps around at 2^32.
  virtual uint32_t Now() = 0;
  // Blocks the calling thread for the given number of milliseconds.
  virtual void Sleep(uint32_t ms) = 0;
  // True when time moves only on request (timed waits then poll Now()).
  virtual bool IsVirtual() const { return false; }
  // Called by timed waits on entry (+1) and exit (-1) so a test can see
  // how many threads are waiting for time to pass.
  virtual void WaitersAdjust(int /*delta*/) {}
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

// A clock whose time moves only through Advance(). Sleep() blocks until the
// virtual time has passed the wake-up time; Advance() wakes such sleepers,
// and timed event waits see the new time within a millisecond.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}

  uint32_t Now() override { return now_.load(std::memory_order_acquire); }
  void Sleep(uint32_t ms) override;
  bool IsVirtual() const override { return true; }
  void WaitersAdjust(int delta) override;

  void Advance(uint32_t ms);
  // Number of threads inside Sleep() or a timed wait right now.
  int Waiters() const { return waiters_.load(std::memory_order_acquire); }
  // Blocks (for at most realTimeoutMs of real time) until at least `count`
  // threads wait on this clock; returns whether they did.
  bool WaitForWaiters(int count, uint32_t realTimeoutMs = 10000);

 private:
  std::atomic<uint32_t> now_;
  std::atomic<int> waiters_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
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
