// The text-window button commands: the button flag words of the choices
// and the key wait, the thirteen button settings, the numbered buttons and
// hover buttons, and the sub-menu script.
//
// Each runs on the game thread. What they set lasts for the engine's life;
// the waits turn it into click areas each time they start.
#pragma once

#include "script/commands.h"

namespace kiru {

// SelectFunctionSet, MouseSelectFunctionSet, KeyWaitFunctionSet (word): the
// flag word of Select, MouseSelect, the key wait.
ScriptResult CommandSelectFunctionSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMouseSelectFunctionSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandKeyWaitFunctionSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// SelectFunctionGet, MouseSelectFunctionGet, KeyWaitFunctionGet ([word]):
// sets it first when given; returns the flag word.
ScriptResult CommandSelectFunctionGet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMouseSelectFunctionGet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandKeyWaitFunctionGet(ScriptEngine& engine, int32_t count, const Operand* operands);

// AreaSetHistoryMode, AreaSetSkip, ... AreaSetHistoryMouseR (button
// operands): fill their setting (see AreaSetParamParse).
ScriptResult CommandAreaSetHistoryMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetSkip(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetAlreadySkip(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetAutoMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetWindowErase(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryNext(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryPrev(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryPageNext(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryPagePrev(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryLast(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryHead(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryExit(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryMouseR(ScriptEngine& engine, int32_t count, const Operand* operands);
// AreaSetSkipCheck, AreaSetAlreadySkipCheck (): 1 when that button is on.
ScriptResult CommandAreaSetSkipCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetAlreadySkipCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
// AreaSetHistoryPageSize ([n]): sets the history's page size when given;
// returns it.
ScriptResult CommandAreaSetHistoryPageSize(ScriptEngine& engine, int32_t count, const Operand* operands);
// AreaSetMouseLeftScript (number[, script, button operands]): defines or
// switches off a numbered button.
ScriptResult CommandAreaSetMouseLeftScript(ScriptEngine& engine, int32_t count, const Operand* operands);
// AreaSetIndicate, AreaSetHistoryIndicate (number[, button operands]): a
// numbered hover button; the history form only in history mode.
ScriptResult CommandAreaSetIndicate(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAreaSetHistoryIndicate(ScriptEngine& engine, int32_t count, const Operand* operands);
// SubMenuScript ([script[, value]]): with a script, the right button of the
// waits starts it in place of the pop-up menu (an empty name only takes the
// pop-up menu away); without, the pop-up menu comes back.
ScriptResult CommandSubMenuScript(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
