// The game window's input state as every layer reads it.
//
// The main thread sets the held flags and counts presses (atomic
// increments); the game thread compares the press counters with its own
// snapshots or with the consumed marks, and sets a consumed mark to its
// counter when it has dealt with the presses. The window owns the state; the
// other layers reach it through the window door (shell/doors.h).
#pragma once

#include <atomic>
#include <cstdint>

namespace kiru {

// The counters the script engine and the transitions read.
struct GameInput {
  std::atomic<int32_t> DecidePress{0};
  std::atomic<int32_t> DecideConsumed{0};
  std::atomic<int32_t> ErasePress{0};
  std::atomic<int32_t> EraseConsumed{0};
  std::atomic<int32_t> LeftPress{0};
  std::atomic<int32_t> LeftConsumed{0};
  std::atomic<int32_t> RightPress{0};
  std::atomic<int32_t> RightConsumed{0};
  std::atomic<bool> SkipHeld{false};
  std::atomic<int32_t> Wheel{0};
};

// The whole input state of a window.
struct WindowInput : GameInput {
  // Held flags besides GameInput::SkipHeld.
  std::atomic<bool> DecideHeld{false};
  std::atomic<bool> EraseHeld{false};
  std::atomic<bool> BackHeld{false};
  std::atomic<bool> ForwardHeld{false};
  std::atomic<bool> LeftHeld{false};
  std::atomic<bool> RightHeld{false};
  std::atomic<bool> MiddleHeld{false};
  // Press counters besides those of GameInput.
  std::atomic<int32_t> SkipPress{0};
  std::atomic<int32_t> BackPress{0};
  std::atomic<int32_t> ForwardPress{0};
  std::atomic<int32_t> MiddlePress{0};

  // Every flag, counter, mark and the wheel back to 0.
  void Reset() {
    for (std::atomic<int32_t>* counter :
         {&DecidePress, &DecideConsumed, &ErasePress, &EraseConsumed, &LeftPress, &LeftConsumed, &RightPress,
          &RightConsumed, &Wheel, &SkipPress, &BackPress, &ForwardPress, &MiddlePress}) {
      counter->store(0);
    }
    for (std::atomic<bool>* held :
         {&SkipHeld, &DecideHeld, &EraseHeld, &BackHeld, &ForwardHeld, &LeftHeld, &RightHeld, &MiddleHeld}) {
      held->store(false);
    }
  }
};

}  // namespace kiru
