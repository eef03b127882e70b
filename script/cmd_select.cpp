// The choice commands (see cmd_select.h).
#include "script/cmd_select.h"

#include "platform/clock.h"
#include "script/cmd_wait.h"
#include "script/engine.h"
#include "script/save_data.h"
#include "script/select.h"
#include "shell/application.h"
#include "shell/doors.h"

namespace kiru {

namespace {

// Runs the text and graphic choices and stores the settings that go with them. The choice commands
// pass through TextChoice or MouseChoice, which hold a mark in the engine's WaitKind while
// SelectRun waits for the player. The timed forms wrap one of these two in TimedChoice and leave
// the result in TteTime. Display mode and position are kept in arrays of the application, the
// transition in the engine, and the choice id on the running script, so each has a different
// lifetime.
constexpr int32_t kDefaultFocusColor = 0xF2D51F;

void TextChoice(ScriptEngine& engine, int32_t count, const Operand* operands) {
  engine.WaitKind = 1;
  SelectRun(engine, ChoiceKind::kText, OperandList(count, operands));
  engine.WaitKind = 0;
}

// Both saves are written before WaitKind becomes 2, so they are made ahead of the wait.
// SaveDataSave copies the named file when it is called during a choice, so that file has to be up
// to date by then.
void MouseChoice(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const Script* top = engine.Stack.Top();
  if (top != nullptr && top->subMenuScript == 0 && ApplicationGet().SaveEnable) {
    SaveDoor& save = SaveDoorGet();
    save.SlotWriteNoComment(engine, 0);
    save.NamedFileWrite(engine, kSaveDataButtonFile);
  }
  engine.WaitKind = 2;
  SelectRun(engine, ChoiceKind::kMouse, OperandList(count, operands));
  engine.WaitKind = 0;
}

// A timed choice: the ms from when its lines were shown to its end.
uint32_t TimedChoice(void (*choice)(ScriptEngine&, int32_t, const Operand*), ScriptEngine& engine, int32_t count,
                     const Operand* operands) {
  // The result is taken from TteStartTime, not from a local copy, so a later start stored there
  // during the choice is the one that counts. The unsigned difference survives a wrap of the
  // clock: from 0xFFFFFF00 to 0x100 is 512 ms.
  TteStartTime = timeGetTime();
  TteTimingActive = 1;
  choice(engine, count, operands);
  TteTimingActive = 0;
  return timeGetTime() - TteStartTime;
}

uint32_t Looped(uint32_t ms) {
  // 23456 becomes 3456; 20000 would become 0 and is stored as 1, so a timed loop result is never
  // 0.
  const uint32_t looped = ms % 10000;
  return looped == 0 ? 1 : looped;
}

}  // namespace

ScriptResult CommandSelect(ScriptEngine& engine, int32_t count, const Operand* operands) {
  TextChoice(engine, count, operands);
  return std::nullopt;
}

ScriptResult CommandMouseSelect(ScriptEngine& engine, int32_t count, const Operand* operands) {
  MouseChoice(engine, count, operands);
  return std::nullopt;
}

ScriptResult CommandSelectTTE(ScriptEngine& engine, int32_t count, const Operand* operands) {
  TteTime = TimedChoice(TextChoice, engine, count, operands);
  return std::nullopt;
}

ScriptResult CommandSelectTTELoop(ScriptEngine& engine, int32_t count, const Operand* operands) {
  TteTime = Looped(TimedChoice(TextChoice, engine, count, operands));
  return std::nullopt;
}

ScriptResult CommandMouseSelectTTE(ScriptEngine& engine, int32_t count, const Operand* operands) {
  TteTime = TimedChoice(MouseChoice, engine, count, operands);
  return std::nullopt;
}

ScriptResult CommandMouseSelectTTELoop(ScriptEngine& engine, int32_t count, const Operand* operands) {
  TteTime = Looped(TimedChoice(MouseChoice, engine, count, operands));
  return std::nullopt;
}

ScriptResult CommandSelectMode(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  auto& mode = ApplicationGet().SelectModeSettings;  // normal, focus, already normal, already focus, mode, cursor
  if (!args.Has(0)) return std::nullopt;
  switch (args.Int(0)) {
    case 0:
      mode[4] = 0;
      // Operands come focus first, but the array holds normal first, hence the crossed indices.
      // Omitted colours go back to their defaults instead of keeping earlier values; modes 1 and 2
      // leave the colours alone.
      mode[1] = args.Int(1, kDefaultFocusColor);
      mode[0] = args.Int(2, -1);
      mode[3] = args.Int(3, -1);
      mode[2] = args.Int(4, -1);
      break;
    case 1:
      mode[4] = 1;
      break;
    case 2:
      mode[4] = 2;
      if (args.Count() >= 3) {
        mode[5] = args.Int(1);
        mode[6] = args.Int(2);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

ScriptResult CommandSelectPosition(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  auto& position = ApplicationGet().SelectPositionSettings;  // layer, x offset, y offset, x step, y step
  if (!args.Has(0)) return std::nullopt;
  position[0] = args.Int(0);
  // Offsets and steps count only as whole pairs: (3, 10, 20, 5) gives layer 3, offsets 10 and 20,
  // and ignores the 5. The default y step is the character height at this moment, so a later font
  // change does not alter it.
  const bool offsets = args.Count() >= 3;
  position[1] = offsets ? args.Int(1) : 0;
  position[2] = offsets ? args.Int(2) : 0;
  const bool steps = args.Count() >= 5;
  position[3] = steps ? args.Int(3) : 0;
  position[4] = steps ? args.Int(4) : TextWindowCharacterHeight(engine);
  return std::nullopt;
}

ScriptResult CommandSelectTransitionSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() > 2) return std::nullopt;
  engine.ChoiceTransitionType = args.Int(0, 0);
  engine.ChoiceTransitionTime = args.Int(1, -1);
  return std::nullopt;
}

ScriptResult CommandSelectID(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Script* top = engine.Stack.Top();
  if (top == nullptr) return ScriptValue::Int(-1);
  if (args.Has(0)) {
    top->choiceId = args.Int(0);
    top->choiceIdSet = 1;
  }
  // The separate flag lets 0 be a valid id. With no script running, the result is -1 and a given
  // id is stored nowhere.
  return ScriptValue::Int(top->choiceIdSet != 0 ? top->choiceId : -1);
}

}  // namespace kiru
