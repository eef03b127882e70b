/*
 * Switches a play mode under the mode lock, recording the press counts so that earlier presses
 * cannot cancel it.
 */
#include "shell/input.h"

namespace kiru {

bool PlayModeToggle(GameInput& in, std::atomic<bool>& mode) {
  std::lock_guard<std::mutex> lock(in.ModeMutex);
  const bool on = !mode.load();
  mode = on;
  in.EraseConsumed = in.ErasePress.load();
  in.DecideBeforeToggle = in.DecidePress.load();
  in.LeftBeforeToggle = in.LeftPress.load();
  in.EraseBeforeToggle = in.ErasePress.load();
  in.RightBeforeToggle = in.RightPress.load();
  in.ModeToggles.fetch_add(1);
  // Storing EraseConsumed already moved Generation; this later move also publishes the new
  // ModeToggles count to acquire readers.
  in.Generation.fetch_add(1, std::memory_order_release);
  return on;
}

}  // namespace kiru
