// The menu door of the running engine: the game window's menus
// (app/popup_menu.h) and the SYSTEM CONFIG dialog.
#pragma once

#include "app/popup_menu.h"

namespace kiru {

class SystemConfigMenuDoor : public GameMenuDoor {
 public:
  using GameMenuDoor::GameMenuDoor;
  // The SYSTEM CONFIG dialog (app/system_config_dialog.h), no owner.
  int SystemConfigDialog(SystemConfigValues& values) override;
};

}  // namespace kiru
