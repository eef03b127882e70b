// The cursor and mouse commands: showing and hiding the cursor, loading the
// normal and the select cursor, hiding the cursor while the mouse rests,
// and reading and moving the pointer in game coordinates.
//
// Each runs on the game thread; what touches the game window or the cursors
// is carried to the main thread through the cursor door and waited for.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

// CursorShow () and CursorHide (): CursorShowMessage / CursorHideMessage
// sent to the game window. No result.
ScriptResult CommandCursorShow(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandCursorHide(ScriptEngine& engine, int32_t count, const Operand* operands);
// CursorLoad (kind [, file name]), one or two operands; kind 0 the normal
// cursor, 1 the select cursor, anything else does nothing. The file name
// becomes the current name of that cursor (cut to 259 bytes); without one
// the current name is cleared, so the name of "default.ini" applies again.
// Both cursors are then reloaded (a cursor that does not load keeps its
// handle); for kind 0 the game window takes the normal cursor and shows it
// at once. No result.
ScriptResult CommandCursorLoad(ScriptEngine& engine, int32_t count, const Operand* operands);
// CursorAutoHide ([ms]): with an operand, the milliseconds without mouse
// movement after which the cursor hides (0: never), taken from the next
// movement on. Returns the setting.
ScriptResult CommandCursorAutoHide(ScriptEngine& engine, int32_t count, const Operand* operands);
// MouseXPointGet () and MouseYPointGet (): the pointer's position in game
// coordinates (0 without a game window).
ScriptResult CommandMouseXPointGet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMouseYPointGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// MousePointSet (x, y), exactly two operands: moves the pointer over that
// point of the game picture while the game window is the foreground window;
// otherwise nothing. No result.
ScriptResult CommandMousePointSet(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
