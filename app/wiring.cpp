/*
 * Fills the engine's door slots with heap-allocated doors under a once flag: a caller arriving
 * during the first installation waits for it to finish, and later ones leave the slots untouched.
 */
#include "app/wiring.h"

#include <mutex>

#include "app/cursor_door.h"
#include "app/game_window.h"
#include "app/shell_door.h"
#include "app/system_config_door.h"
#include "script/engine.h"
#include "script/save_data_door.h"
#include "shell/doors.h"
#include "sound/movie_door.h"
#include "sound/sound_door.h"

namespace kiru {

void AppDoorsInstall() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The doors live until the process ends: threads still running at exit
    // may call them.
    WindowDoorSlot().Set(new GameWindowDoor);
    SceneDoorSlot().Set(new GameSceneDoor);
    // The door gets a function instead of a reference, so installing it does not itself call
    // ScriptEngineGet.
    SoundDoorSlot().Set(new SoundManagerDoor([]() -> SoundManager& { return ScriptEngineGet().SoundManager; }));
    SaveDoorSlot().Set(new SaveDataDoor);
    MediaDoorSlot().Set(new MovieMediaDoor([]() -> MessageTarget* { return &GameWindowGet(); }));
    CursorDoorSlot().Set(new GameCursorDoor);
    MenuDoorSlot().Set(new SystemConfigMenuDoor);
    ShellDoorSlot().Set(new GameShellDoor);
  });
}

}  // namespace kiru
