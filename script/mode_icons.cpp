#include "script/mode_icons.h"

namespace kiru {

// No icon is configured yet: the mode icon table is not in the engine.
void ModeIconRefresh(ScriptEngine&, bool, bool, bool) {}
void ModeIconCreate(ScriptEngine&, int32_t) {}
void ModeIconHide(ScriptEngine&, int32_t) {}
bool AlreadyIconShownCheck() { return false; }

}  // namespace kiru
