#include "platform/sync.h"

namespace kiru {

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

uint32_t Event::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!ClockWait(lock, cv_, ms, [this] { return set_; })) return kWaitTimeout;
  if (!manual_) set_ = false;
  return kWaitObject0;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

}  // namespace kiru
