// The key-wait commands: the wait itself in its four forms, the layers
// shown and hidden while a key wait runs, and the key-wait icon.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// KeyWait (): waits for the player (KeyWaitRun); operands are ignored.
ScriptResult CommandKeyWait(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitNA (): the key wait, except on an instruction that has run before.
ScriptResult CommandKeyWaitNA(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitTTE (): the key wait; TteTime becomes the ms it took.
ScriptResult CommandKeyWaitTTE(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitTTELoop (): the key wait; TteTime becomes the ms it took, modulo 10000.
ScriptResult CommandKeyWaitTTELoop(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitGraphicShow (layers...), KeyWaitGraphicHide (layers...): the layers
// shown (hidden) while a key wait runs become the operands, at most 16 (none:
// no layer).
ScriptResult CommandKeyWaitGraphicShow(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandKeyWaitGraphicHide(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitIcon (0 or 1): whether the key-wait icon shows; other values change
// nothing.
ScriptResult CommandKeyWaitIcon(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitIconPositionSet (layer, type, x, y): where the icon goes in that
// layer (type 0 at the bottom right of the text rectangle, 1 at (x, y), 2, 3
// and 4 at (x, y) from the text rectangle's top left, its bottom right or the
// text cursor). Exactly four operands, for a layer that exists.
ScriptResult CommandKeyWaitIconPositionSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// KeyWaitIconNumber (pattern): the cell group of the system image the icon
// plays. Exactly one operand.
ScriptResult CommandKeyWaitIconNumber(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
