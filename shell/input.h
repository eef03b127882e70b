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

// A press counter or a consumed mark: an atomic int32 that moves its input
// state's generation after every write, whoever writes it and however, so
// that a reader who saw the generation unchanged knows that no counter of the
// state changed meanwhile.
class InputCounter {
 public:
  explicit InputCounter(std::atomic<uint32_t>& generation) : generation_(generation) {}
  InputCounter(const InputCounter&) = delete;
  InputCounter& operator=(const InputCounter&) = delete;

  int32_t load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
  operator int32_t() const { return value_.load(); }

  void store(int32_t v, std::memory_order order = std::memory_order_seq_cst) {
    value_.store(v, order);
    Moved();
  }
  int32_t operator=(int32_t v) {
    store(v);
    return v;
  }
  int32_t fetch_add(int32_t d, std::memory_order order = std::memory_order_seq_cst) {
    const int32_t old = value_.fetch_add(d, order);
    Moved();
    return old;
  }
  int32_t operator+=(int32_t d) { return fetch_add(d) + d; }
  int32_t operator++() { return fetch_add(1) + 1; }
  int32_t operator++(int) { return fetch_add(1); }

 private:
  // Release: whoever reads the new generation with acquire reads this
  // write (or a later one) too.
  void Moved() { generation_.fetch_add(1, std::memory_order_release); }

  std::atomic<int32_t> value_{0};
  std::atomic<uint32_t>& generation_;
};

// The counters the script engine and the transitions read.
struct GameInput {
  // Moves after every write of a counter below (and of WindowInput's press
  // counters) and with every mode toggle; read it with acquire.
  std::atomic<uint32_t> Generation{0};
  InputCounter DecidePress{Generation};
  InputCounter DecideConsumed{Generation};
  InputCounter ErasePress{Generation};
  InputCounter EraseConsumed{Generation};
  InputCounter LeftPress{Generation};
  InputCounter LeftConsumed{Generation};
  InputCounter RightPress{Generation};
  InputCounter RightConsumed{Generation};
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
  InputCounter SkipPress{Generation};
  InputCounter BackPress{Generation};
  InputCounter ForwardPress{Generation};
  InputCounter MiddlePress{Generation};

  // Every flag, counter, mark and the wheel back to 0.
  void Reset() {
    for (InputCounter* counter : {&DecidePress, &DecideConsumed, &ErasePress, &EraseConsumed, &LeftPress, &LeftConsumed,
                                  &RightPress, &RightConsumed, &SkipPress, &BackPress, &ForwardPress, &MiddlePress}) {
      counter->store(0);
    }
    Wheel.store(0);
    for (std::atomic<bool>* held :
         {&SkipHeld, &DecideHeld, &EraseHeld, &BackHeld, &ForwardHeld, &LeftHeld, &RightHeld, &MiddleHeld}) {
      held->store(false);
    }
    std::lock_guard<std::mutex> lock(ModeMutex);
    DecideBeforeToggle = LeftBeforeToggle = EraseBeforeToggle = RightBeforeToggle = 0;
    Generation.fetch_add(1, std::memory_order_release);
  }
};

}  // namespace kiru
