#include "shell/subsystems.h"

#include <mutex>

#include "graphics/display.h"
#include "shell/game_window.h"

namespace kiru {

SubsystemHooks& SubsystemHooksGet() {
  static SubsystemHooks hooks;
  return hooks;
}

void SubsystemHooksInstall() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each subsystem that opens a device or owns media sets its hooks here;
    // the hooks of a subsystem not in this build stay empty and its step is
    // skipped.
    DisplaySubsystemHooksFill(SubsystemHooksGet());
    GameWindowSubsystemInstall();
  });
}

}  // namespace kiru
