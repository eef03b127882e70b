#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace kiru {
namespace {

class RealClock : public Clock {
 public:
  uint32_t Now() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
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

Clock* ClockOverride(Clock* clock) { return g_override.exchange(clock, std::memory_order_acq_rel); }

uint32_t timeGetTime() { return ClockCurrent().Now(); }

void SleepMs(uint32_t ms) { ClockCurrent().Sleep(ms); }

void VirtualClock::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint32_t deadline = Now() + ms;
  waiters_.fetch_add(1, std::memory_order_acq_rel);
  changed_.notify_all();
  changed_.wait(lock, [&] { return ClockReached(Now(), deadline); });
  waiters_.fetch_sub(1, std::memory_order_acq_rel);
  changed_.notify_all();
}

void VirtualClock::WaitersAdjust(int delta) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.fetch_add(delta, std::memory_order_acq_rel);
  }
  changed_.notify_all();
}

void VirtualClock::Advance(uint32_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_.fetch_add(ms, std::memory_order_acq_rel);
  }
  changed_.notify_all();
}

bool VirtualClock::WaitForWaiters(int count, uint32_t realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return waiters_.load(std::memory_order_acquire) >= count; });
}

}  // namespace kiru
