// The tests' clock: the platform's VirtualClock, installed as the process's
// clock while the object lives.
//
// By hand (the default) its time moves only through Advance. Running, a pump
// thread moves it on by itself, and only when the clock is settled: the
// threads under test all wait on it and each has looked at what it waits for
// since the time last moved. The pump then moves the time straight to the
// earliest deadline of the waits, or to the next moment given to At when
// that comes first. So a wait of 250 ms ends at exactly 250 ms, a sleep
// between two attempts passes at once, and what a test does at a moment
// happens while every wait is blocked, however busy the machine is.
//
// What ends a wait from outside belongs in At: an event that another thread
// sets may let the time move on before the woken wait has gone on.
//
// A running clock that reaches kCap ms past its start sets QuitRequested and
// wakes the game waits, so a wait that would never end cannot hang a test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace kiru::test {

class TestClock : public VirtualClock {
 public:
  enum Mode { kByHand, kRunning };
  static constexpr uint32_t kCap = 1000000;

  explicit TestClock(Mode mode = kByHand, uint32_t start = 1000);
  ~TestClock() override;
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // Milliseconds since the start.
  uint32_t Elapsed() { return Now() - start_; }

  // Running: the clock stops `elapsed` ms after its start and `action` runs
  // on the pump thread while every wait is blocked; the waits then look
  // again before the time moves on. (A wait whose deadline falls on the same
  // moment may already go on while the action runs.)
  void At(uint32_t elapsed, std::function<void()> action);
  // Running: `watch` runs on the pump thread with the time each time the
  // clock is settled, before it moves on (every wait is blocked then). For
  // looking only: what it changes does not make the waits look again.
  void WhileWaiting(std::function<void(uint32_t now)> watch);

  // By hand: blocks (for at most kEventuallyLimit of real time) until at least `count`
  // threads wait on the clock and the clock is settled; returns whether it
  // came to that.
  bool Settle(int count = 1);

 private:
  void Pump();

  const uint32_t start_;
  std::mutex mutex_;
  std::multimap<uint32_t, std::function<void()>> actions_;
  std::function<void(uint32_t)> watch_;
  bool stop_ = false;
  ScopedClockOverride installed_;
  std::thread pump_;
};

}  // namespace kiru::test
