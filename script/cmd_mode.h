// The play-mode commands of the running script.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// ScriptSkipMode (mode): 1 or 2 make the running script skippable (2: while
// skipping, the rest of it is passed over at once); 0 makes it not
// skippable, ends skip mode and read-text skip and takes the decide key, the
// erase key and the mouse buttons pressed so far (auto mode and the icons
// stay). Exactly one operand; other values change nothing.
ScriptResult CommandScriptSkipMode(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
