#include "shell/doors.h"

namespace kiru {

// Each slot lives until the process ends, so threads still running at exit
// never meet a destroyed door.
#define KIRU_DOOR_SLOT(Door)                          \
  DoorSlot<Door>& Door##Slot() {                      \
    static DoorSlot<Door>* slot = new DoorSlot<Door>; \
    return *slot;                                     \
  }

KIRU_DOOR_SLOT(WindowDoor)
KIRU_DOOR_SLOT(SceneDoor)
KIRU_DOOR_SLOT(SoundDoor)
KIRU_DOOR_SLOT(SaveDoor)
KIRU_DOOR_SLOT(MenuDoor)
KIRU_DOOR_SLOT(CursorDoor)
KIRU_DOOR_SLOT(MediaDoor)
KIRU_DOOR_SLOT(ShellDoor)

#undef KIRU_DOOR_SLOT

}  // namespace kiru
