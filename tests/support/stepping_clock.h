// A clock on which sleeping moves the time on at once, so that code which
// sleeps between attempts runs through all of them without real waiting.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace kiru::test {

class SteppingClock : public Clock {
 public:
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }

 private:
  std::atomic<uint32_t> now_{0};
};

}  // namespace kiru::test
