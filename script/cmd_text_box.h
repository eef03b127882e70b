// The commands of the text input box (the box itself is the game window's
// text box, reached through the shell door).
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

// TextBoxSet (x, y, width, height [, colour]): a new box at that rectangle
// over the game picture with text of that colour (0x00BBGGRR, default 0),
// in place of the one there was, with the focus; fewer than four arguments
// do nothing.
ScriptResult CommandTextBoxSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// TextBoxDelete: the box goes, when there is one.
ScriptResult CommandTextBoxDelete(ScriptEngine& engine, int32_t count, const Operand* operands);
// TextBoxStringGet: the box's text as a string value, always a string
// (empty without a box or text).
ScriptResult CommandTextBoxStringGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// TextBoxStringSet (text): the box's text; nothing without a box or text.
ScriptResult CommandTextBoxStringSet(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
