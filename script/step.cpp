// The step loop: runs the instructions of the top script.
#include <cstdio>
#include <cstring>

#include "platform/messagebox.h"
#include "script/cmd_control.h"
#include "script/cmd_expression.h"
#include "script/engine.h"
#include "script/mode_icons.h"
#include "script/step_code.h"
#include "script/variables.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"

namespace kiru {
namespace {

constexpr uint32_t kPauseSliceMs = 100;

// What the step loop last saw of the input: the door and its input state,
// the state's generation at the last full look, and whether a decide or
// left press was left then that cancels the modes that a click cancels.
struct InputLook {
  DoorSlot<WindowDoor>& slot = WindowDoorSlot();
  WindowDoor* door = nullptr;
  GameInput* in = nullptr;
  bool taken = false;  // a full look was taken of this input
  uint32_t generation = 0;
  bool clickLeft = false;
};

// Whether a click would cancel a mode that is on now.
bool ClickCancelsSomething(const Application& app) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  return (app.AutoMode.load(kRelaxed) && app.AutoModeCancelByClick.load(kRelaxed)) ||
         (app.AlreadySkipMode.load(kRelaxed) && app.AlreadySkipModeCancelByClick.load(kRelaxed)) ||
         (app.SkipMode.load(kRelaxed) && app.SkipModeCancelByClick.load(kRelaxed));
}

// Press counters that differ from their consumed marks cancel the play
// modes: the decide key and the left button as the cancel-by-click settings
// say, the erase key and the right button all three. Presses counted before
// the window's last mode toggle cancel nothing (the toggle came after them);
// the check and the cancel are one step under the mode lock, so a toggle
// lands either before or after it, never in between.
void PlayModeInputLook(GameInput& in, Application& app, InputLook& look) {
  constexpr auto kAcquire = std::memory_order_acquire;
  const int32_t erase = in.ErasePress.load(kAcquire);
  const int32_t right = in.RightPress.load(kAcquire);
  look.clickLeft = false;
  const bool pending = in.DecidePress.load(kAcquire) != in.DecideConsumed.load(kAcquire) ||
                       in.LeftPress.load(kAcquire) != in.LeftConsumed.load(kAcquire) ||
                       erase != in.EraseConsumed.load(kAcquire) || right != in.RightConsumed.load(kAcquire);
  if (!pending) return;
  std::lock_guard<std::mutex> lock(in.ModeMutex);
  const bool decide =
      PressCancels(in.DecidePress.load(kAcquire), in.DecideConsumed.load(kAcquire), in.DecideBeforeToggle);
  const bool left = PressCancels(in.LeftPress.load(kAcquire), in.LeftConsumed.load(kAcquire), in.LeftBeforeToggle);
  look.clickLeft = decide || left;
  if (look.clickLeft) {
    if (app.AutoModeCancelByClick) app.AutoMode = false;
    if (app.AlreadySkipModeCancelByClick) app.AlreadySkipMode = false;
    if (app.SkipModeCancelByClick) app.SkipMode = false;
  }
  if (PressCancels(erase, in.EraseConsumed.load(kAcquire), in.EraseBeforeToggle) ||
      PressCancels(right, in.RightConsumed.load(kAcquire), in.RightBeforeToggle)) {
    app.AutoMode = false;
    app.AlreadySkipMode = false;
    app.SkipMode = false;
  }
  // Marked only when they move: each mark's write moves the generation.
  if (in.EraseConsumed.load(std::memory_order_relaxed) != erase)
    in.EraseConsumed.store(erase, std::memory_order_release);
  if (in.RightConsumed.load(std::memory_order_relaxed) != right)
    in.RightConsumed.store(right, std::memory_order_release);
}

// Once per instruction. The full look above is taken only when its answer
// can differ from the last one: the input's generation moved (a counter or a
// toggle changed), or a click press is left and a mode it cancels is on.
void PlayModeInputCheck(ScriptEngine& engine, Application& app, InputLook& look) {
  WindowDoor* door = &look.slot.Get();
  if (door != look.door) {
    look.door = door;
    look.in = door->Input();
    look.taken = false;
  }
  if (GameInput* in = look.in) {
    const uint32_t generation = in->Generation.load(std::memory_order_acquire);
    if (!look.taken || generation != look.generation || (look.clickLeft && ClickCancelsSomething(app))) {
      look.taken = true;
      look.generation = generation;
      PlayModeInputLook(*in, app, look);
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

// Runs command row `row` with the `count` operands that follow the header
// of the command instruction at pc (nextPc already set).
void CommandExecute(ScriptEngine& engine, Script& t, int32_t pc, int32_t row, int32_t count) {
  CompiledScript& c = t.compiled;
  // Only the operands in use are made (an instruction binds at most kOperandMax).
  alignas(Operand) unsigned char storage[sizeof(Operand) * kOperandMax];
  Operand* ops = reinterpret_cast<Operand*>(storage);
  OperandsBind(engine, t, c.code.data() + pc + kCommandHeaderWords, count, ops);

  const CommandEntry* entry = &CommandRow(row);
  if (engine.InterruptBlockActive && !entry->interrupt) entry = &CommandTerminator();
  if (entry->handler == nullptr || (row == ExpressionRow() && count == 0)) return;  // pending target stays

  engine.CurrentCommand = entry;
  if (entry->handler == &ExpressionCalc && !entry->repeatsText) {
    // The commonest instruction: an integer goes to its target as it is.
    int32_t value = 0;
    if (ExpressionIntegerCalc(count, ops, value)) {
      engine.CurrentCommand = nullptr;
      if (t.pendingFlag) {
        ResultStoreInt(engine, t, t.pendingTarget, value);
        t.pendingFlag = 0;
      }
      return;
    }
  }
  ScriptResult result = entry->handler(engine, count, ops);
  engine.CurrentCommand = nullptr;

  if (entry->repeatsText) TextRepeat(t, pc, OperandList(count, ops));
  if (t.pendingFlag) {
    if (result) ResultStore(engine, t, t.pendingTarget, *result);
    t.pendingFlag = 0;
  }
}

// A command instruction at pc.
void CommandRun(ScriptEngine& engine, Script& t, int32_t pc, ScriptItem& command) {
  CompiledScript& c = t.compiled;
  const int32_t codeCount = c.CodeCount();
  const int32_t row = CommandRowOf(c, command);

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
  CommandExecute(engine, t, pc, row, count);
}

// Whether every temporary a decoded integer expression reads holds an
// integer now (a text or no value takes it the whole way round).
bool TemporariesInteger(const Script& t, const StepToken* tokens, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (tokens[i].kind == kTokenTemporary && t.compiled.items[tokens[i].offset].type != kItemIntVariable) return false;
  }
  return true;
}

int32_t PoolSlotRead(const CompiledScript& c, int32_t offset) {
  int32_t v = 0;
  std::memcpy(&v, c.pool.data() + offset, sizeof v);
  return v;
}

// The integer of a decoded operand of the kinds read less often: a
// GlobalFlag element and a temporary (its integer while it holds one; one
// never given a value is 0).
int32_t TokenReadOther(const Script& t, const StepToken& token) {
  const CompiledScript& c = t.compiled;
  if (token.kind == kTokenGlobalFlag) {
    const int32_t index = token.offset < 0 ? 0 : PoolSlotRead(c, token.offset);
    if (index < 0 || index >= kGlobalFlagCount) {
      FlagRangeReport(true, index, ElementUse::kBind);
      return 0;
    }
    return ApplicationGet().GlobalFlag[index];
  }
  const ScriptItem& item = c.items[token.offset];
  if (item.type != kItemVariable && item.valueOffset >= 0 &&
      static_cast<size_t>(item.valueOffset) < t.variables.size()) {
    const ScriptValue& value = t.variables[item.valueOffset];
    if (value.type == kValueInt) return value.value;
  }
  return 0;
}

// The integer of a decoded operand, as binding it reads it (an element
// outside its array is reported and is 0), with the script's pool and the
// Flag array at hand. The kinds are tested in a row, not through a jump
// table (see ExpressionApply).
[[gnu::always_inline]] inline int32_t TokenRead(const Script& t, const char* pool, const int32_t* flags,
                                                const StepToken& token) {
  int32_t v = 0;
  if (token.kind == kTokenFlag) {
    if (token.offset >= 0) std::memcpy(&v, pool + token.offset, sizeof v);
    if (static_cast<uint32_t>(v) >= static_cast<uint32_t>(kFlagCount)) {
      FlagRangeReport(false, v, ElementUse::kBind);
      return 0;
    }
    return flags[v];
  }
  if (token.kind == kTokenSlot) {
    std::memcpy(&v, pool + token.offset, sizeof v);
    return v;
  }
  if (token.kind == kTokenValue) return token.value;
  return TokenReadOther(t, token);
}

// Room for a program's value list: the 0, the values read and the results.
constexpr int32_t kProgramValuesMax = 1 + 2 * kOperandMax;

// The steps of a kStepIntProgram over its value list, whose 0 and values
// read are in place; its value.
[[gnu::always_inline]] inline int32_t ProgramRun(const StepCode& code, const StepOp& op, int32_t* values) {
  int32_t* result = values + 1 + op.reads;
  const StepProgramStep* step = code.program.data() + op.program;
  for (const StepProgramStep* end = step + op.steps; step != end; ++step) {
    *result++ = ExpressionApply(step->op, values[step->left], values[step->right]);
  }
  return values[op.slot];
}

// A decoded "=" over integers: reads its operands as binding them would
// (an element outside its array is reported and read as 0), evaluates them
// as the command does and stores the integer (or the empty value) into the
// pending target.
void IntExpressionRun(ScriptEngine& engine, Script& t, int32_t pc, const StepOp& op) {
  const int32_t count = op.count;
  t.nextPc = op.next;
  const CommandEntry* entry = &CommandRow(op.row);
  if (engine.InterruptBlockActive && !entry->interrupt) entry = &CommandTerminator();
  const StepToken* tokens = t.stepCode.tokens.data() + op.tokens;
  if (entry->handler != &ExpressionCalc || entry->repeatsText || !TemporariesInteger(t, tokens, count)) {
    CommandExecute(engine, t, pc, op.row, count);
    return;
  }
  ExpressionToken values[kOperandMax];
  for (int32_t i = 0; i < count; ++i) {
    const StepToken& token = tokens[i];
    ExpressionToken& v = values[i];
    v.itemType = token.kind == kTokenTemporary ? kItemIntVariable : token.itemType;
    v.symbol = token.symbol;
    v.value = TokenRead(t, t.compiled.pool.data(), engine.Flag.data(), token);
  }
  int32_t value = 0;
  const bool integer = ExpressionIntegerTokens(count, values, value);
  if (t.pendingFlag) {
    if (integer) {
      ResultStoreInt(engine, t, t.pendingTarget, value);
    } else {
      ResultStore(engine, t, t.pendingTarget, ScriptValue::None());
    }
    t.pendingFlag = 0;
  }
}

// ---- runs of decoded instructions
//
// Markers, integer "=", a one-operand If and a jump to a label of the same
// script only compute, store into Flag elements and temporaries and move
// the program counter: none of them waits, pushes a script, sets a request
// or changes a mode. A run of them goes without the checks between
// instructions (the hold, the pause, the play-mode input, the skip rule,
// the request flags): those see nothing that such an instruction changes,
// and the loop makes them again before and after the run, which is short
// (kDecodedRunMax instructions at most), so whatever another thread asks for
// is seen as soon as it would be an instruction or so later. Each
// instruction still marks its read flag, and CurrentAlready is the last
// one's.

constexpr int32_t kDecodedRunMax = 256;

// The integer of a decoded "=".
[[gnu::always_inline]] inline int32_t DecodedEvaluate(const Script& t, const char* pool, const int32_t* flags,
                                                      const StepOp& op, const StepToken* tokens) {
  if (op.kind == kStepIntPair) {
    const int32_t left = TokenRead(t, pool, flags, tokens[0]);
    return ExpressionApply(static_cast<char>(op.program), left, TokenRead(t, pool, flags, tokens[1]));
  }
  int32_t values[kProgramValuesMax];
  values[0] = 0;
  for (int32_t i = 0; i < op.reads; ++i) values[1 + i] = TokenRead(t, pool, flags, tokens[i]);
  return ProgramRun(t.stepCode, op, values);
}

// Stores an integer into the pending target `target` for the "=" at pc,
// through the decoded store of its marker when the marker ran in this run
// (else null). True when a temporary now holds the value as an integer.
[[gnu::always_inline]] inline bool DecodedStore(ScriptEngine& engine, Script& t, const char* pool, int32_t* flags,
                                                const StepOp* marker, int32_t target, int32_t pc, int32_t value) {
  if (marker != nullptr && marker->store == kStoreFlag) {
    int32_t index = 0;
    std::memcpy(&index, pool + marker->slot, sizeof index);
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kFlagCount)) {
      flags[index] = value;
      return false;
    }
  } else if (marker != nullptr && marker->store == kStoreTemporary &&
             static_cast<size_t>(marker->slot) < t.variables.size()) {
    t.compiled.items[static_cast<size_t>(target)].type = kItemIntVariable;
    ScriptValue& v = t.variables[static_cast<size_t>(marker->slot)];
    v.type = kValueInt;
    v.value = value;
    v.text.clear();
    return true;
  }
  t.pc = pc;
  ResultStoreInt(engine, t, target, value);
  return false;
}

// Where an If whose condition is 0 goes on from `next`, the code index
// after it: past the block of the "{" whose end the pool slot `brace` holds
// (-1: no brace), when that end lies after the brace and inside the code.
[[gnu::always_inline]] inline int32_t BlockSkipped(const char* pool, int32_t brace, int32_t next, int32_t codeCount) {
  if (brace < 0) return next;
  int32_t end = 0;
  std::memcpy(&end, pool + brace, sizeof end);
  return end > next && end < codeCount ? end : next;
}

// Runs decoded instructions from t.pc while they are of the kinds above, at
// most kDecodedRunMax. Returns how many ran: 0 when the one at t.pc is none of
// them now (the step loop runs it its own way).
[[gnu::noinline]] int32_t DecodedRun(ScriptEngine& engine, Script& t) {
  CompiledScript& c = t.compiled;
  if (engine.InterruptBlockActive || engine.Stack.Top() != &t || c.itemNames.size() != c.items.size()) return 0;
  StepCode& code = t.stepCode;
  StepOp* const ops = code.ops.data();
  const uint64_t run = code.run;
  const StepToken* tokens = code.tokens.data();  // again after each decode
  const char* const pool = c.pool.data();
  int32_t* const flags = engine.Flag.data();
  uint8_t* const readFlags = t.readFlags;
  const int32_t codeCount = c.CodeCount();

  int32_t pc = t.pc;
  uint8_t pending = t.pendingFlag;
  int32_t target = t.pendingTarget;
  const StepOp* marker = nullptr;  // the marker of `target`, when it ran in this run
  uint8_t already = 0;
  // With the rest skipped while skipping, already-read text may be what
  // starts the skip: then each instruction is a run of its own.
  const int32_t budget = t.skipMode == 2 && ApplicationGet().AlreadySkipMode ? 1 : kDecodedRunMax;
  int32_t left = budget;
  // The instruction at pc, found through the one before it so that each
  // step waits on one load, not on an index turned into an address.
  StepOp* cur = ops + pc;
  while (pc < codeCount && left > 0) {
    StepOp& op = *cur;
    if (op.run != run) break;  // run as written the first time
    if (!StepKindComputes(op.kind)) {
      if (op.kind != kStepUndecoded) break;
      StepDecode(t, pc, op);
      tokens = code.tokens.data();
      if (!StepKindComputes(op.kind)) break;
    }
    // The kinds are tested in a row, not through a jump table (see
    // ExpressionApply).
    const uint8_t kind = op.kind;
    const StepToken* tk = tokens + op.tokens;
    int32_t next = op.next;
    StepOp* after = op.after;
    bool marks = kind == kStepTarget;  // only sets the pending target
    if (kind == kStepAssign || kind == kStepAssignIf) {
      // The marker and the "=" after it (and the If after that) at once,
      // as far as the run may go. A marker is one word: its "=" is decoded
      // beside it.
      const StepOp& e = (&op)[1];
      const StepToken* etk = tokens + e.tokens;
      if (left < 2 || (e.temporaries && !TemporariesInteger(t, etk, e.kind == kStepIntPair ? 2 : e.reads))) {
        marks = true;
      } else {
        const int32_t value = DecodedEvaluate(t, pool, flags, e, etk);
        const bool held = DecodedStore(engine, t, pool, flags, &op, op.row, next, value);
        if (readFlags != nullptr) readFlags[pc] = 1;
        pc = next;
        next = e.next;
        after = e.after;
        --left;
        pending = 0;
        if (kind == kStepAssignIf && left >= 2) {
          const StepOp& f = *after;
          if (readFlags != nullptr) readFlags[pc] = 1;
          pc = next;
          next = f.next;
          after = f.after;
          --left;
          if ((held ? value : TokenRead(t, pool, flags, tokens[f.tokens])) == 0) {
            next = BlockSkipped(pool, f.slot, next, codeCount);
            after = ops + next;
          }
        }
      }
    } else if (kind == kStepNothing) {
      pending = 0;
    } else if (kind == kStepJump) {
      std::memcpy(&next, pool + op.slot, sizeof next);
      if (next != op.program) {                   // the label has moved since it was decoded
        if (next < 0 || next > codeCount) break;  // the command reports it
        after = ops + next;
      }
      pending = 0;
    } else if (kind == kStepIf) {
      pending = 0;
      if (TokenRead(t, pool, flags, tk[0]) == 0) {
        next = BlockSkipped(pool, op.slot, next, codeCount);
        after = ops + next;
      }
    } else if (kind != kStepTarget) {  // kStepIntPair, kStepIntProgram
      if (op.temporaries && !TemporariesInteger(t, tk, kind == kStepIntPair ? 2 : op.reads)) break;
      const int32_t value = DecodedEvaluate(t, pool, flags, op, tk);
      if (pending) {
        pending = 0;
        DecodedStore(engine, t, pool, flags, marker, target, pc, value);
      }
    }
    if (marks) {
      pending = 1;
      target = op.row;
      marker = &op;
    }
    if (readFlags != nullptr) {
      already = readFlags[pc];
      readFlags[pc] = 1;
    }
    pc = next;
    cur = after;
    --left;
  }
  const int32_t n = budget - left;
  if (n == 0) return 0;
  engine.CurrentAlready = already;
  t.pc = pc;
  t.nextPc = pc;
  t.pendingFlag = pending;
  t.pendingTarget = target;
  return n;
}

// A marker: an assignable item becomes the pending target; symbols do
// nothing, except that "else" before "{" steps over the else block.
void MarkerRun(Script& t, int32_t pc, const ScriptItem& item) {
  const CompiledScript& c = t.compiled;
  t.nextPc = pc + 1;
  if (ItemAssignable(item.type)) {
    t.pendingFlag = 1;
    t.pendingTarget = c.code[pc];
    return;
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
  InputLook look;
  t.stepCode.Restart(t.compiled.code.size(), CommandRowsGeneration());

  for (;;) {
    // Held at the instruction boundary while the window thread saves; a
    // quit is never held up by it.
    for (;;) {
      if (!GameHoldPark()) return false;
      if (engine.PauseEvent.Wait(kPauseSliceMs) == kWaitObject0) break;
      if (app.QuitRequested) return false;
    }
    engine.RunningSkipMode.store(t.skipMode, std::memory_order_relaxed);
    PlayModeInputCheck(engine, app, look);
    if (SkipRestCheck(engine, t)) return true;

    const int32_t pc = t.pc;
    StepCode& decoded = t.stepCode;
    if (decoded.words != t.compiled.code.size() || decoded.rows != CommandRowsGeneration()) {
      decoded.Restart(t.compiled.code.size(), CommandRowsGeneration());
    }
    // An instruction runs as written the first time in a run and is decoded
    // when it comes round again, so that code run once pays no decoding.
    StepOp& op = decoded.ops[pc];
    const bool fresh = op.run != decoded.run;
    if (fresh) {
      op.run = decoded.run;
      op.kind = kStepUndecoded;
    } else if (op.kind == kStepUndecoded) {
      StepDecode(t, pc, op);
    }
    if (!fresh && StepKindComputes(op.kind) && DecodedRun(engine, t) > 0) {
      if (SkipRestCheck(engine, t)) return true;
      if (app.QuitRequested || app.LoadRequest || app.TitleReturnRequest || app.ApplicationClosing) return false;
      if (t.pc >= t.CodeCount()) return true;
      continue;
    }

    engine.CurrentAlready = 0;
    if (t.readFlags != nullptr) {
      engine.CurrentAlready = t.readFlags[pc];
      t.readFlags[pc] = 1;
    }
    switch (op.kind) {
      case kStepTarget:
      case kStepAssign:
      case kStepAssignIf:
        t.nextPc = op.next;
        t.pendingFlag = 1;
        t.pendingTarget = op.row;
        break;
      case kStepNothing:
        t.nextPc = op.next;
        t.pendingFlag = 0;
        break;
      case kStepCommand:
      case kStepIntProgram:
      case kStepIntPair:
      case kStepIf:
      case kStepJump: {
        // A command (or one that cannot run among decoded instructions now:
        // inside a TimeInterrupt block, a temporary that holds no integer, a
        // label outside the code). The handler may run another step loop on
        // this script, which decodes again: nothing of `op` is read after it.
        const int32_t row = op.row;
        const int32_t count = op.count;
        t.nextPc = op.next;
        CommandExecute(engine, t, pc, row, count);
        break;
      }
      case kStepIntExpression:
        IntExpressionRun(engine, t, pc, StepOp(op));
        break;
      default:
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
        break;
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
