// The text-window button commands (see cmd_area.h).
#include "script/cmd_area.h"

#include "script/area_setting.h"
#include "script/engine.h"
#include "shell/doors.h"

namespace kiru {

namespace {

// Replaces the whole word rather than adding bits, so a script passes every bit it wants at once:
// 9 gives the history button and the numbered buttons and drops the rest. Without an operand the
// word stays as it was.
ScriptResult FlagWordSet(int32_t& word, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) word = args.Int(0);
  return std::nullopt;
}

// Sets before it reads, so the result is the new word, not the previous one: with the word at 3,
// an operand of 8 returns 8, and no operand returns 3.
ScriptResult FlagWordGet(int32_t& word, int32_t count, const Operand* operands) {
  FlagWordSet(word, count, operands);
  return ScriptValue::Int(word);
}

// The index is used unchecked, so callers must pass an AreaSettingIndex below kAreaSettingCount,
// as the commands below do with constants.
ScriptResult SettingParse(ScriptEngine& engine, int32_t index, int32_t count, const Operand* operands) {
  AreaSetParamParse(engine.AreaSettings[index], engine, OperandList(count, operands));
  return std::nullopt;
}

}  // namespace

// The choices and the key wait have a word each, so changing this one leaves the other two alone.
ScriptResult CommandSelectFunctionSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FlagWordSet(engine.SelectButtonFlagWord, count, operands);
}
ScriptResult CommandMouseSelectFunctionSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FlagWordSet(engine.MouseSelectButtonFlagWord, count, operands);
}
ScriptResult CommandKeyWaitFunctionSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FlagWordSet(engine.KeyWaitButtonFlagWord, count, operands);
}
ScriptResult CommandSelectFunctionGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FlagWordGet(engine.SelectButtonFlagWord, count, operands);
}
ScriptResult CommandMouseSelectFunctionGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FlagWordGet(engine.MouseSelectButtonFlagWord, count, operands);
}
ScriptResult CommandKeyWaitFunctionGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FlagWordGet(engine.KeyWaitButtonFlagWord, count, operands);
}

// Like its siblings below, it only stores the description; no area or sprite is made here, since
// AreaItemCreate reads the setting later.
ScriptResult CommandAreaSetHistoryMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryMode, count, operands);
}
ScriptResult CommandAreaSetSkip(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetSkip, count, operands);
}
ScriptResult CommandAreaSetAlreadySkip(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetAlreadySkip, count, operands);
}
ScriptResult CommandAreaSetAutoMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetAutoMode, count, operands);
}
ScriptResult CommandAreaSetWindowErase(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetWindowErase, count, operands);
}
ScriptResult CommandAreaSetHistoryNext(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryNext, count, operands);
}
ScriptResult CommandAreaSetHistoryPrev(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryPrev, count, operands);
}
// The commands do not follow the order of the indexes, where page-next comes before prev, so pair
// them by constant and not by position.
ScriptResult CommandAreaSetHistoryPageNext(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryPageNext, count, operands);
}
ScriptResult CommandAreaSetHistoryPagePrev(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryPagePrev, count, operands);
}
ScriptResult CommandAreaSetHistoryLast(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryLast, count, operands);
}
ScriptResult CommandAreaSetHistoryHead(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryHead, count, operands);
}
ScriptResult CommandAreaSetHistoryExit(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryExit, count, operands);
}
ScriptResult CommandAreaSetHistoryMouseR(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SettingParse(engine, kAreaSetHistoryMouseR, count, operands);
}

// Tells whether the setting is switched on, not whether the button can be seen: it returns 1 even
// when the button's layer is hidden or absent.
ScriptResult CommandAreaSetSkipCheck(ScriptEngine& engine, int32_t, const Operand*) {
  return ScriptValue::Int(engine.AreaSettings[kAreaSetSkip].Enabled != 0 ? 1 : 0);
}
ScriptResult CommandAreaSetAlreadySkipCheck(ScriptEngine& engine, int32_t, const Operand*) {
  return ScriptValue::Int(engine.AreaSettings[kAreaSetAlreadySkip].Enabled != 0 ? 1 : 0);
}

// Without an operand this is a plain query; with one, the value is stored as given and returned.
ScriptResult CommandAreaSetHistoryPageSize(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) engine.HistoryPageSize = args.Int(0);
  return ScriptValue::Int(engine.HistoryPageSize);
}

ScriptResult CommandAreaSetMouseLeftScript(ScriptEngine& engine, int32_t count, const Operand* operands) {
  AreaMouseLeftScriptSet(engine, OperandList(count, operands));
  return std::nullopt;
}

// A node that was history-only becomes an ordinary one when it is fully defined again, because
// parsing resets its flags to 0. Merely switching it off keeps the flag.
ScriptResult CommandAreaSetIndicate(ScriptEngine& engine, int32_t count, const Operand* operands) {
  AreaIndicateSet(engine, OperandList(count, operands));
  return std::nullopt;
}

ScriptResult CommandAreaSetHistoryIndicate(ScriptEngine& engine, int32_t count, const Operand* operands) {
  if (MouseLeftScriptArea* node = AreaIndicateSet(engine, OperandList(count, operands))) {
    // The bit has to be set after the parse, which writes 0 to the flags, and it is what makes
    // ScriptButtonAreasCreate pass the node over. The node pointer is used before anything else
    // can be appended to the list.
    node->Setting.Flags |= kAreaSettingHistoryOnly;
  }
  return std::nullopt;
}

// Clears the name before looking at the operands, so the form without any ends with no script set;
// the stored value is left alone in that case.
ScriptResult CommandSubMenuScript(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  WindowDoor& window = WindowDoorGet();
  engine.SubMenuScriptName.clear();
  if (!args.Has(0)) {
    // The right button opens the pop-up menu again.
    window.PopupMenuGiveBack();
    return std::nullopt;
  }
  // Reset first, so that leaving out the second operand means 0 and not the value of an earlier
  // call.
  engine.SubMenuScriptValue = 0;
  engine.SubMenuScriptName = args.Text(0);
  // Only the low eight bits are kept: 257 is stored as 1 and -1 as 255.
  if (args.Has(1)) engine.SubMenuScriptValue = args.Int(1) & 0xFF;
  // The right button reaches the waits from now on.
  window.PopupMenuTakeAway();
  return std::nullopt;
}

}  // namespace kiru
