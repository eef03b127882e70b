#include "platform/sync.h"

namespace kiru {

// The waiter that a Set releases may destroy the event as soon as its wait
// returns, so Set touches the event only while it holds the lock, and the
// destructor takes the lock once: a waiter that saw the event set without
// the lock then waits for the Set to let go of it.
Event::~Event() { std::lock_guard<std::mutex> lock(mutex_); }

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_.store(true);
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_.store(false);
}

uint32_t Event::WaitLocked(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!ClockWait(lock, cv_, ms, [this] { return set_.load(std::memory_order_relaxed); })) return kWaitTimeout;
  if (!manual_) set_.store(false, std::memory_order_relaxed);
  return kWaitObject0;
}

bool Event::IsSet() const { return set_.load(); }

}  // namespace kiru
