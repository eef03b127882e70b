// Events and locks shared by the engine's threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace kiru {

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Waits on `cv` (with `lock` held) until `pred()` is true or `ms`
// milliseconds of the current Clock have passed; kInfinite waits forever.
// Returns the last value of pred(). On a virtual clock the wait looks again
// whenever the clock moves (and every millisecond of real time), so Advance()
// ends it promptly.
template <class Pred>
bool ClockWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms, Pred pred) {
  if (pred()) return true;
  if (ms == 0) return false;
  if (ms == kInfinite) {
    cv.wait(lock, pred);
    return true;
  }
  Clock& clock = ClockCurrent();
  const uint32_t deadline = clock.Now() + ms;
  VirtualClock* virtualClock = clock.AsVirtual();
  if (virtualClock == nullptr) {
    // The real clock: sleep on the condition for the time that is left.
    for (;;) {
      if (pred()) return true;
      const uint32_t now = clock.Now();
      if (ClockReached(now, deadline)) return false;
      cv.wait_for(lock, std::chrono::milliseconds(deadline - now));
    }
  }
  // A virtual clock: the wait tells the clock that it waits and when it has
  // looked, and looks again whenever the clock moves (or every millisecond).
  ClockWaiter waiter;
  waiter.deadline = deadline;
  waiter.wake = &cv;
  virtualClock->WaitBegin(waiter);
  bool done = false;
  for (;;) {
    const uint64_t epoch = virtualClock->Epoch();
    if (pred()) {
      done = true;
      break;
    }
    if (ClockReached(virtualClock->Now(), deadline)) break;
    virtualClock->WaitLooked(waiter, epoch);
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  virtualClock->WaitEnd(waiter);
  return done;
}

// A waitable event. An auto-reset event releases one waiter per Set() and
// clears itself; a manual-reset event stays set until Reset().
//
// A wait on a manual-reset event that is set returns at once without taking
// the lock: the state is an atomic, written under the lock and read without
// it on that path. A Reset() that happens before a Wait() (in the
// happens-before sense, as when another thread hands over after resetting)
// is always seen by it; a Set() happens before the wait it releases.
class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false) : manual_(manualReset), set_(initiallySet) {}
  // A waiter may destroy the event once its wait returns, even while the
  // Set that released it is still returning.
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // kWaitObject0 when the event was set within `ms` milliseconds of the
  // current Clock (kInfinite: no limit), kWaitTimeout otherwise.
  uint32_t Wait(uint32_t ms = kInfinite) {
    // A set manual-reset event lets every waiter through and is not changed
    // by the wait, so nothing needs the lock. The load and Reset's store are
    // sequentially consistent, so a thread that resets the event and then
    // looks at what the waiter published (or the other way round) never
    // misses both.
    if (manual_ && set_.load()) return kWaitObject0;
    return WaitLocked(ms);
  }
  bool IsSet() const;
  bool IsManualReset() const { return manual_; }

 private:
  uint32_t WaitLocked(uint32_t ms);

  const bool manual_;
  std::atomic<bool> set_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
};

// A re-entrant lock: the thread that holds it may take it again, and must
// release it as often as it took it. BasicLockable and Lockable, so
// std::lock_guard and std::unique_lock work with it.
class RecursiveLock {
 public:
  // Called on the releasing thread, once the lock is free again, each time a
  // thread gives up its outermost hold.
  using ReleaseHook = void (*)(void* context);

  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock() {
    mutex_.lock();
    ++depth_;
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    ++depth_;
    return true;
  }
  void unlock() {
    const bool outermost = --depth_ == 0;
    mutex_.unlock();
    if (outermost && hook_ != nullptr) hook_(hookContext_);
  }

  // Installs the release hook; only before any other thread can reach the
  // lock (the owner's constructor).
  void ReleaseHookSet(ReleaseHook hook, void* context) {
    hook_ = hook;
    hookContext_ = context;
  }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;  // holds of the owning thread; changed only by it
  ReleaseHook hook_ = nullptr;
  void* hookContext_ = nullptr;
};

}  // namespace kiru
