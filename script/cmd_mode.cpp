// The mode commands (see cmd_mode.h).
#include "script/cmd_mode.h"

#include <atomic>

#include "script/engine.h"
#include "script/mode_icons.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"

namespace kiru {

namespace {

// Presses of the decide and erase keys and of both buttons made so far no
// longer count.
void InputsTake() {
  // The press counters stay as they are and only the consumed marks move up to them: with 7
  // presses counted and 5 consumed, the mark becomes 7 and two waiting presses are dropped. A
  // press made after the load leaves its counter ahead of the mark again.
  if (GameInput* in = WindowDoorGet().Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->EraseConsumed = in->ErasePress.load();
    in->LeftConsumed = in->LeftPress.load();
    in->RightConsumed = in->RightPress.load();
  }
}

// Clears only the recorded held state; without an input object there is nothing to clear.
void SkipKeyRelease() {
  if (GameInput* in = WindowDoorGet().Input()) in->SkipHeld = false;
}

ScriptResult Flag(bool on) { return ScriptValue::Int(on ? 1 : 0); }

// Any count but one only reads. The setting is read back after the write, so a call with an
// operand returns the new value. Unlike EnableSet, it takes 2 as on.
ScriptResult CancelSetting(std::atomic<bool>& setting, const OperandList& args) {
  if (args.Count() == 1) setting = args.Int(0) != 0;
  return Flag(setting);
}

// 0 or 1 into a flag; other values do nothing.
void EnableSet(std::atomic<bool>& flag, const OperandList& args) {
  if (args.Count() != 1) return;
  const int32_t v = args.Int(0);
  if (v == 0 || v == 1) flag = v == 1;
}

// Only stores the setting; no icon is drawn or moved here. Operands past the fifth are ignored,
// and icon must be a valid index into Settings.
ScriptResult IconSet(ScriptEngine& engine, int32_t icon, const OperandList& args) {
  if (args.Count() < 5) return std::nullopt;
  engine.ModeIcons.Settings[icon] = ModeIconSetting{args.Int(0), args.Int(1), args.Int(2), args.Int(3), args.Int(4)};
  return std::nullopt;
}

}  // namespace

// The mode belongs to the script on top of the stack. Without one the command returns early, so
// mode 0 does not end the application's skip modes either.
ScriptResult CommandScriptSkipMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Script* top = engine.Stack.Top();
  if (args.Count() != 1 || top == nullptr) return std::nullopt;
  const int32_t mode = args.Int(0);
  if (mode == 0) {
    top->skipMode = 0;
    Application& app = ApplicationGet();
    app.SkipMode = false;
    app.AlreadySkipMode = false;
    InputsTake();
  } else if (mode == 1 || mode == 2) {
    top->skipMode = mode;
  }
  return std::nullopt;
}

// The waiting presses are taken before SkipMode goes on, so a click made earlier cannot count
// against the new mode. The icon is asked for even when the mode was on already.
ScriptResult CommandSkipModeSet(ScriptEngine& engine, int32_t, const Operand*) {
  ModeIconCreate(engine, kModeIconSkip);
  InputsTake();
  ApplicationGet().SkipMode = true;
  SkipKeyRelease();
  return std::nullopt;
}

// Hides the icon without testing the mode first, so it also clears an icon left showing while
// SkipMode was off.
ScriptResult CommandSkipModeReset(ScriptEngine& engine, int32_t, const Operand*) {
  ApplicationGet().SkipMode = false;
  SkipKeyRelease();
  InputsTake();
  ModeIconHide(engine, kModeIconSkip);
  return std::nullopt;
}

ScriptResult CommandAutoModeSet(ScriptEngine& engine, int32_t, const Operand*) {
  Application& app = ApplicationGet();
  // The test has to come before the assignment, which would otherwise hide the change from it; a
  // second AutoModeSet leaves the icon alone.
  if (!app.AutoMode) ModeIconCreate(engine, kModeIconAuto);
  app.AutoMode = true;
  return std::nullopt;
}

ScriptResult CommandAutoModeReset(ScriptEngine& engine, int32_t, const Operand*) {
  Application& app = ApplicationGet();
  // Reads the old mode, so the hide runs only when auto mode really ends.
  if (app.AutoMode) ModeIconHide(engine, kModeIconAuto);
  app.AutoMode = false;
  return std::nullopt;
}

ScriptResult CommandAlreadySkipModeSet(ScriptEngine& engine, int32_t, const Operand*) {
  Application& app = ApplicationGet();
  app.AlreadySkipMode = true;
  // The flag is set first because the refresh works from the three values passed to it, and these
  // must describe the new state.
  ModeIconRefresh(engine, app.AutoMode, app.AlreadySkipMode, app.SkipMode);
  return std::nullopt;
}

ScriptResult CommandAlreadySkipModeReset(ScriptEngine& engine, int32_t, const Operand*) {
  Application& app = ApplicationGet();
  if (app.AlreadySkipMode) ModeIconHide(engine, kModeIconAlreadySkip);
  app.AlreadySkipMode = false;
  return std::nullopt;
}

ScriptResult CommandSkipModeCheck(ScriptEngine&, int32_t, const Operand*) { return Flag(ApplicationGet().SkipMode); }

ScriptResult CommandAutoModeCheck(ScriptEngine&, int32_t, const Operand*) { return Flag(ApplicationGet().AutoMode); }

ScriptResult CommandAlreadySkipModeCheck(ScriptEngine&, int32_t, const Operand*) {
  return Flag(ApplicationGet().AlreadySkipMode);
}

// Clears the three modes before the held key and the presses, then settles the icons with one
// refresh given three offs instead of hiding them one by one.
ScriptResult CommandAllSkipModeReset(ScriptEngine& engine, int32_t, const Operand*) {
  Application& app = ApplicationGet();
  app.SkipMode = false;
  app.AlreadySkipMode = false;
  app.AutoMode = false;
  SkipKeyRelease();
  InputsTake();
  ModeIconRefresh(engine, false, false, false);
  return std::nullopt;
}

// The setting is passed by reference, so one helper serves the three click-cancel commands both as
// setter and as getter.
ScriptResult CommandSkipModeCancelLKey(ScriptEngine&, int32_t count, const Operand* operands) {
  return CancelSetting(ApplicationGet().SkipModeCancelByClick, OperandList(count, operands));
}

ScriptResult CommandAutoModeCancelLKey(ScriptEngine&, int32_t count, const Operand* operands) {
  return CancelSetting(ApplicationGet().AutoModeCancelByClick, OperandList(count, operands));
}

ScriptResult CommandAlreadySkipModeCancelLKey(ScriptEngine&, int32_t count, const Operand* operands) {
  return CancelSetting(ApplicationGet().AlreadySkipModeCancelByClick, OperandList(count, operands));
}

// SaveEnableMode (2) leaves the flag as it was, and no value is returned in either case.
ScriptResult CommandSaveEnableMode(ScriptEngine&, int32_t count, const Operand* operands) {
  EnableSet(ApplicationGet().SaveEnable, OperandList(count, operands));
  return std::nullopt;
}

ScriptResult CommandLoadEnableMode(ScriptEngine&, int32_t count, const Operand* operands) {
  EnableSet(ApplicationGet().LoadEnable, OperandList(count, operands));
  return std::nullopt;
}

// The switch is a field of the script on top of the stack, not of the application as those for
// saving and loading are, so it does not reach other scripts. The test for 0 or 1 also means the
// narrowing cast loses nothing.
ScriptResult CommandSubMenuEnableMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Script* top = engine.Stack.Top();
  if (args.Count() != 1 || top == nullptr) return std::nullopt;
  const int32_t v = args.Int(0);
  if (v == 0 || v == 1) top->subMenuEnable = static_cast<uint8_t>(v);
  return std::nullopt;
}

ScriptResult CommandIconSetAutoMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return IconSet(engine, kModeIconAuto, OperandList(count, operands));
}

ScriptResult CommandIconSetAlreadySkip(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return IconSet(engine, kModeIconAlreadySkip, OperandList(count, operands));
}

ScriptResult CommandIconSetSkip(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return IconSet(engine, kModeIconSkip, OperandList(count, operands));
}

// Writes a slot of its own, kModeIconAlreadyRead, apart from the kModeIconAlreadySkip slot of
// IconSetAlreadySkip.
ScriptResult CommandIconSetAlready(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return IconSet(engine, kModeIconAlreadyRead, OperandList(count, operands));
}

}  // namespace kiru
