// The mode commands: skip, already-read skip and auto mode switched and
// tested by scripts, with their mode icons; the click-cancel settings; menu
// saving, menu loading and the sub-menu switched on and off; the skip mode
// of the running script; and the four mode icon settings.
//
// Each runs on the game thread. Wrong operand counts or values do nothing.
#pragma once

#include "script/commands.h"

namespace kiru {

// ScriptSkipMode (mode): 0: the running script is no longer skippable,
// SkipMode and AlreadySkipMode end and the decide key, erase key, left and
// right buttons are taken (AutoMode and the icons stay); 1 or 2: the running
// script's skip mode.
ScriptResult CommandScriptSkipMode(ScriptEngine& engine, int32_t count, const Operand* operands);
// SkipModeSet: the skip icon shown, the inputs taken, SkipMode set, the skip
// key no longer held. SkipModeReset: the other way round.
ScriptResult CommandSkipModeSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSkipModeReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// AutoModeSet / AutoModeReset: the auto icon follows when the mode changes.
ScriptResult CommandAutoModeSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAutoModeReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// AlreadySkipModeSet refreshes the three icons; AlreadySkipModeReset hides
// the already-skip icon when the mode was on.
ScriptResult CommandAlreadySkipModeSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAlreadySkipModeReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// SkipModeCheck, AutoModeCheck, AlreadySkipModeCheck: 1 when the mode is on.
ScriptResult CommandSkipModeCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAutoModeCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAlreadySkipModeCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
// ScriptSkipReset and AllSkipModeReset: every mode off, the skip key no
// longer held, the inputs taken, the icons hidden.
ScriptResult CommandAllSkipModeReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// SkipModeCancelLKey, AutoModeCancelLKey, AlreadySkipModeCancelLKey
// ([flag]): with one operand the click-cancel setting (non-zero: 1); the
// setting is returned.
ScriptResult CommandSkipModeCancelLKey(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAutoModeCancelLKey(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAlreadySkipModeCancelLKey(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveEnableMode, LoadEnableMode, SubMenuEnableMode (0 or 1): menu saving,
// menu loading, the running script's sub-menu.
ScriptResult CommandSaveEnableMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandLoadEnableMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSubMenuEnableMode(ScriptEngine& engine, int32_t count, const Operand* operands);
// IconSetAutoMode, IconSetAlreadySkip, IconSetSkip, IconSetAlready (host
// layer, x, y, image layer, pattern): the mode icon's setting, with at least
// five operands.
ScriptResult CommandIconSetAutoMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandIconSetAlreadySkip(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandIconSetSkip(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandIconSetAlready(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
