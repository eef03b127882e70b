#include "shell/subsystems.h"

#include <mutex>

namespace kiru {

SubsystemHooks& SubsystemHooksGet() {
  static SubsystemHooks hooks;
  return hooks;
}

void SubsystemHooksInstall() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each subsystem that opens a device or owns media sets its hooks here,
    // e.g. SoundSubsystemHooksFill(SubsystemHooksGet()). None of them is in
    // this build yet, so every hook stays empty and its step is skipped.
  });
}

}  // namespace kiru
