// The menu door's SYSTEM CONFIG dialog, until the menus fill the door.
#pragma once

#include "shell/doors.h"

namespace kiru {

class SystemConfigMenuDoor : public MenuDoor {
 public:
  // The SYSTEM CONFIG dialog (app/system_config_dialog.h), no owner.
  int SystemConfigDialog(SystemConfigValues& values) override;
};

}  // namespace kiru
