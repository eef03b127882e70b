// The choice commands: text and graphic choices with their timed forms, the
// display and position of text lines, the choice transition and the choice
// id that keeps which lines were taken.
//
// Each runs on the game thread. The choices wait for the player (see
// script/select.h); the settings return no value.
#pragma once

#include "script/commands.h"

namespace kiru {

// Select ([time-out ms]): the text choice of the block that follows.
ScriptResult CommandSelect(ScriptEngine& engine, int32_t count, const Operand* operands);
// MouseSelect ([time-out ms]): the graphic choice; outside a script a
// button or the sub-menu started, and while saving is on, the rollback save
// and "savedata.---" are written first.
ScriptResult CommandMouseSelect(ScriptEngine& engine, int32_t count, const Operand* operands);
// SelectTTE, MouseSelectTTE: the choice; TteTime becomes the ms from when
// its lines were shown to the answer. The Loop forms store it modulo 10000,
// 1 in place of 0.
ScriptResult CommandSelectTTE(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSelectTTELoop(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMouseSelectTTE(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMouseSelectTTELoop(ScriptEngine& engine, int32_t count, const Operand* operands);
// SelectMode (0[, focus, normal, already focus, already normal colours]):
// each line drawn in two colours (omitted: focus 0xF2D51F, the others the
// text window's); (1): lines not drawn; (2[, cursor layer, cursor
// pattern]): each line once and a cursor sprite on the focused one.
ScriptResult CommandSelectMode(ScriptEngine& engine, int32_t count, const Operand* operands);
// SelectPosition (display layer[, x offset, y offset[, x step, y step]]):
// where text lines go; the steps omitted: lines one character height apart.
ScriptResult CommandSelectPosition(ScriptEngine& engine, int32_t count, const Operand* operands);
// SelectTransitionSet ([type[, time]]): the choice transition (none: type
// 0, the default time).
ScriptResult CommandSelectTransitionSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// SelectID ([id]): sets the running script's choice id when given; returns
// it, or -1 while none is set.
ScriptResult CommandSelectID(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
