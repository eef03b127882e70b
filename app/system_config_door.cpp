/*
 * Forwards the menu door's dialog request to SystemConfigDialogRun and returns its result.
 */
#include "app/system_config_door.h"

#include "app/system_config_dialog.h"

namespace kiru {

int SystemConfigMenuDoor::SystemConfigDialog(SystemConfigValues& values) { return SystemConfigDialogRun(values); }

}  // namespace kiru
