// The step loop: runs the instructions of the top script.
#include <cstdio>
#include <cstring>

#include "platform/messagebox.h"
#include "script/engine.h"
#include "script/mode_icons.h"
#include "script/variables.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"

namespace kiru {
namespace {

constexpr uint32_t kPauseSliceMs = 100;

// Press counters that differ from their consumed marks cancel the play
// modes: the decide key and the left button as the cancel-by-click settings
// say, the erase key and the right button all three. Presses counted before
// the window's last mode toggle cancel nothing (the toggle came after them);
// the check and the cancel are one step under the mode lock, so a toggle
// lands either before or after it, never in between.
void PlayModeInputCheck(ScriptEngine& engine, Application& app) {
  if (GameInput* in = WindowDoorGet().Input()) {
    const int32_t erase = in->ErasePress.load();
    const int32_t right = in->RightPress.load();
    const bool pending = in->DecidePress.load() != in->DecideConsumed.load() ||
                         in->LeftPress.load() != in->LeftConsumed.load() || erase != in->EraseConsumed.load() ||
                         right != in->RightConsumed.load();
    if (pending) {
      std::lock_guard<std::mutex> lock(in->ModeMutex);
      const bool decide = PressCancels(in->DecidePress.load(), in->DecideConsumed.load(), in->DecideBeforeToggle);
      const bool left = PressCancels(in->LeftPress.load(), in->LeftConsumed.load(), in->LeftBeforeToggle);
      for (bool pressed : {decide, left}) {
        if (!pressed) continue;
        if (app.AutoModeCancelByClick) app.AutoMode = false;
        if (app.AlreadySkipModeCancelByClick) app.AlreadySkipMode = false;
        if (app.SkipModeCancelByClick) app.SkipMode = false;
      }
      if (PressCancels(erase, in->EraseConsumed.load(), in->EraseBeforeToggle) ||
          PressCancels(right, in->RightConsumed.load(), in->RightBeforeToggle)) {
        app.AutoMode = false;
        app.AlreadySkipMode = false;
        app.SkipMode = false;
      }
      in->EraseConsumed = erase;
      in->RightConsumed = right;
    }
  }
  const bool autoMode = app.AutoMode;
  const bool alreadySkip = app.AlreadySkipMode;
  const bool skip = app.SkipMode;
  if (ModeIconRefreshNeeded(engine.ModeIcons, autoMode, alreadySkip, skip)) {
    ModeIconRefresh(engine, autoMode, alreadySkip, skip);
  }
}

bool SkipRestCheck(ScriptEngine& engine, Script& t) {
  if (t.skipMode != 2 || !SkipActiveCheck(engine)) return false;
  t.pc = t.CodeCount();
  return true;
}

int32_t ExpressionRow() {
  static const int32_t row = CommandFind(kExpressionCommandName);
  return row;
}

// Whether a text operand still has characters at its output position.
bool TextLeft(const Operand& op, int32_t position) {
  if (!op.hasText || position < 0) return false;
  return std::strlen(op.text) > static_cast<size_t>(position);
}

// The text-output commands run again while a text has characters left;
// when none has, the output positions start over.
void TextRepeat(Script& t, int32_t pc, const OperandList& args) {
  bool again = false;
  if (args.Count() == 1) {
    again = TextLeft(args.At(0), t.strOutPositions[0]);
  } else {
    for (int32_t i = 0; args.Has(2 * i + 1) && i < kStrOutPositionCount; ++i) {
      if (TextLeft(args.At(2 * i + 1), t.strOutPositions[i])) {
        again = true;
        break;
      }
    }
  }
  if (again) {
    t.nextPc = pc;
  } else {
    t.strOutPositions.fill(0);
  }
}

// A command instruction at pc.
void CommandRun(ScriptEngine& engine, Script& t, int32_t pc, ScriptItem& command) {
  CompiledScript& c = t.compiled;
  const int32_t codeCount = c.CodeCount();

  int32_t row = -1;
  if (command.extra > 0 && command.extra <= kCommandCount) {
    row = command.extra - 1;
  } else {
    row = CommandFind(c.ItemName(command));
    command.extra = row >= 0 ? row + 1 : 0;
  }

  // Operand count, kept inside the code.
  int32_t count = pc + 1 < codeCount ? c.code[pc + 1] : 0;
  const int32_t room = codeCount - pc - kCommandHeaderWords;
  if (count < 0) count = 0;
  if (count > room) count = room < 0 ? 0 : room;
  t.nextPc = pc + kCommandHeaderWords + count;

  if (count > kOperandMax) {
    char text[64];
    std::snprintf(text, sizeof text, "ParameterCount \n\n [%d]", static_cast<int>(count));
    MessageBoxShow(nullptr, text, "Parameter Area OverFlow", MB_OK | MB_ICONERROR);
    t.pendingFlag = 0;  // the instruction does not run: nothing to store
    return;
  }

  // Only the operands in use are made (an instruction binds at most kOperandMax).
  alignas(Operand) unsigned char storage[sizeof(Operand) * kOperandMax];
  Operand* ops = reinterpret_cast<Operand*>(storage);
  OperandsBind(engine, t, c.code.data() + pc + kCommandHeaderWords, count, ops);

  const CommandEntry* entry = &CommandRow(row);
  if (engine.InterruptBlockActive && !entry->interrupt) entry = &CommandTerminator();
  if (entry->handler == nullptr || (row == ExpressionRow() && count == 0)) return;  // pending target stays

  engine.CurrentCommand = entry;
  ScriptResult result = entry->handler(engine, count, ops);
  engine.CurrentCommand = nullptr;

  if (entry->repeatsText) TextRepeat(t, pc, OperandList(count, ops));
  if (t.pendingFlag) {
    if (result) ResultStore(engine, t, t.pendingTarget, *result);
    t.pendingFlag = 0;
  }
}

// A marker: an assignable item becomes the pending target; symbols do
// nothing, except that "else" before "{" steps over the else block.
void MarkerRun(Script& t, int32_t pc, const ScriptItem& item) {
  const CompiledScript& c = t.compiled;
  t.nextPc = pc + 1;
  switch (item.type) {
    case kItemNamedInt:
    case kItemIntConstant:
    case kItemFlagArrayName:
    case kItemStringName:
    case kItemFlagElement:
    case kItemStringElement:
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable:
      t.pendingFlag = 1;
      t.pendingTarget = c.code[pc];
      return;
    default:
      break;
  }
  t.pendingFlag = 0;
  if (item.type != kItemSymbol || ItemNameKindGet(c, c.code[pc]) != kNameElse) return;
  const ScriptItem* next = c.ItemAt(pc + 1);
  if (next == nullptr || next->type != kItemSymbol || ItemNameKindGet(c, c.code[pc + 1]) != kNameOpenBrace) return;
  // The brace's slot holds its partner; one outside the code means no block.
  const int32_t partner = c.PoolIntGet(next->valueOffset);
  if (c.PoolSlotValid(next->valueOffset) && partner >= 0 && partner < c.CodeCount()) t.nextPc = partner + 1;
}

}  // namespace

bool SkipActiveCheck(ScriptEngine& engine) {
  const Script* top = engine.Stack.Top();
  if (top == nullptr || top->skipMode == 0) return false;
  Application& app = ApplicationGet();
  if (app.SkipMode) return true;
  if (app.AlreadySkipMode && engine.CurrentAlready) return true;
  const GameInput* in = WindowDoorGet().Input();
  if (in == nullptr) return false;
  if (in->DecidePress.load() != in->DecideConsumed.load()) return true;
  if (in->LeftPress.load() != in->LeftConsumed.load()) return true;
  if (!engine.SubMenuScriptName.empty() && top->subMenuEnable == 1 &&
      in->RightPress.load() != in->RightConsumed.load()) {
    return true;
  }
  return in->SkipHeld.load();
}

bool ScriptStepRun(ScriptEngine& engine) {
  Script* top = engine.Stack.Top();
  if (top == nullptr) return true;
  Script& t = *top;
  if (t.pc < 0 || t.pc >= t.CodeCount()) {
    t.pc = t.CodeCount();
    return true;
  }
  // A script filled other than by the loader (a state load) has its names
  // resolved here, once.
  if (t.compiled.itemNames.size() != t.compiled.items.size()) ItemNamesResolve(t.compiled);
  Application& app = ApplicationGet();

  for (;;) {
    // Held at the instruction boundary while the window thread saves; a
    // quit is never held up by it.
    for (;;) {
      if (!GameHoldPark()) return false;
      if (engine.PauseEvent.Wait(kPauseSliceMs) == kWaitObject0) break;
      if (app.QuitRequested) return false;
    }
    engine.RunningSkipMode.store(t.skipMode, std::memory_order_relaxed);
    PlayModeInputCheck(engine, app);
    if (SkipRestCheck(engine, t)) return true;

    const int32_t pc = t.pc;
    engine.CurrentAlready = 0;
    if (t.readFlags != nullptr) {
      engine.CurrentAlready = t.readFlags[pc];
      t.readFlags[pc] = 1;
    }

    if (ScriptItem* item = t.compiled.ItemAt(pc)) {
      if (item->type == kItemCommand) {
        CommandRun(engine, t, pc, *item);
      } else {
        MarkerRun(t, pc, *item);
      }
    } else {
      t.pendingFlag = 0;
      t.nextPc = pc + 1;
    }

    // No program counter leaves the code: a position outside it ends the script.
    const int32_t codeCount = t.CodeCount();
    t.pc = (t.nextPc < 0 || t.nextPc > codeCount) ? codeCount : t.nextPc;

    if (SkipRestCheck(engine, t)) return true;
    if (t.newer != nullptr) return true;
    if (app.QuitRequested || app.LoadRequest || app.TitleReturnRequest || app.ApplicationClosing) return false;
    if (t.pc >= codeCount) return true;
  }
}

}  // namespace kiru
