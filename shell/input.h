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
#include <mutex>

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

  // The window's mode toggles (the menu) and the game thread's cancel rules
  // meet under this lock, so that a cancel decided before a toggle never
  // lands after it. A toggle also keeps the press counts it saw: a press
  // counted up to then (the right click that opened the menu among them)
  // cancels no mode afterwards.
  std::mutex ModeMutex;
  int32_t DecideBeforeToggle = 0;  // guarded by ModeMutex
  int32_t LeftBeforeToggle = 0;
  int32_t EraseBeforeToggle = 0;
  int32_t RightBeforeToggle = 0;
  // Counts the toggles; a wait that sees it change while it blocked was
  // ended by a toggle, whatever else came meanwhile.
  std::atomic<uint32_t> ModeToggles{0};
};

// Whether a press counter holds a press that cancels a play mode: one not
// consumed yet and counted after the last toggle.
inline bool PressCancels(int32_t press, int32_t consumed, int32_t beforeToggle) {
  const auto sinceToggle = static_cast<int32_t>(static_cast<uint32_t>(press) - static_cast<uint32_t>(beforeToggle));
  return press != consumed && sinceToggle > 0;
}

// The window's toggle of a play mode: flips it under the mode lock, takes
// the erase presses so far as consumed and the other presses so far as
// older than the toggle. Returns the mode's new value.
bool PlayModeToggle(GameInput& in, std::atomic<bool>& mode);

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
    std::lock_guard<std::mutex> lock(ModeMutex);
    DecideBeforeToggle = LeftBeforeToggle = EraseBeforeToggle = RightBeforeToggle = 0;
  }
};

}  // namespace kiru
