#include "script/step_code.h"

#include "script/cmd_control.h"
#include "script/cmd_expression.h"
#include "script/commands.h"
#include "script/engine.h"
#include "script/variables.h"

namespace kiru {

namespace {

// The resolved name of an item; kNameLookUp when it is read from the pool
// at each use (its bytes may change while the script runs).
ItemNameKind ResolvedName(const CompiledScript& c, int32_t index) {
  if (c.itemNames.size() != c.items.size()) return kNameLookUp;
  return static_cast<ItemNameKind>(c.itemNames[static_cast<size_t>(index)]);
}

// How operand item `index` is read by an integer expression; false for an
// item that takes the expression off the decoded road (texts, commands,
// names read from the pool).
bool TokenDecode(const CompiledScript& c, int32_t index, StepToken& token) {
  token = StepToken{kTokenValue, 0, -1, 0, 0};
  if (!c.ItemValid(index)) return false;
  const ScriptItem& item = c.items[static_cast<size_t>(index)];
  token.itemType = item.type;
  switch (item.type) {
    case kItemNamedInt:
    case kItemIntConstant:
      if (c.PoolSlotValid(item.valueOffset)) {
        token.kind = kTokenSlot;
        token.offset = item.valueOffset;
      }
      return true;
    case kItemFlagArrayName:
      return true;  // no storage: 0
    case kItemFlagElement: {
      const ItemNameKind name = ResolvedName(c, index);
      if (name == kNameLookUp) return false;
      if (name == kNameFlag || name == kNameGlobalFlag) {
        token.kind = name == kNameFlag ? kTokenFlag : kTokenGlobalFlag;
        token.offset = c.PoolSlotValid(item.extra) ? item.extra : -1;
      }
      return true;  // an element of no array: 0
    }
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable:
      token.kind = kTokenTemporary;
      token.offset = index;
      return true;
    case kItemSymbol: {
      if (ResolvedName(c, index) == kNameLookUp) return false;
      const char* name = c.pool.data() + item.nameOffset;
      token.symbol = name[0];
      return true;
    }
    default:
      return false;
  }
}

// How an integer reaches the target item `index` without the general store.
void TargetDecode(const Script& script, int32_t index, StepOp& op) {
  const CompiledScript& c = script.compiled;
  const ScriptItem& item = c.items[static_cast<size_t>(index)];
  if (item.type == kItemFlagElement) {
    if (ResolvedName(c, index) == kNameFlag && c.PoolSlotValid(item.extra)) {
      op.store = kStoreFlag;
      op.slot = item.extra;
    }
  } else if (item.type == kItemVariable || item.type == kItemIntVariable || item.type == kItemStringVariable) {
    if (item.valueOffset >= 0) {
      op.store = kStoreTemporary;
      op.slot = item.valueOffset;
    }
  }
}

// The instruction at `at` decoded, when it has run in this run; null when
// it has not or `at` is outside the code.
StepOp* SeenDecode(Script& script, int32_t at) {
  StepCode& code = script.stepCode;
  if (at < 0 || at >= script.compiled.CodeCount()) return nullptr;
  StepOp& op = code.ops[static_cast<size_t>(at)];
  if (op.run != code.run) return nullptr;
  if (op.kind == kStepUndecoded) StepDecode(script, at, op);
  return &op;
}

// A marker at pc followed by an integer "=", and that by an If of the
// temporary the marker names.
void AssignDecode(Script& script, int32_t pc, StepOp& op) {
  const StepOp* e = SeenDecode(script, pc + 1);
  if (e == nullptr || (e->kind != kStepIntPair && e->kind != kStepIntProgram)) return;
  op.kind = kStepAssign;
  if (op.store != kStoreTemporary) return;
  const StepOp* f = SeenDecode(script, e->next);
  if (f == nullptr || f->kind != kStepIf) return;
  const StepToken& condition = script.stepCode.tokens[static_cast<size_t>(f->tokens)];
  if (condition.kind == kTokenTemporary && condition.offset == op.row) op.kind = kStepAssignIf;
}

// The "{" that an If's block skip looks at, at code index `at`: its slot
// holds where the block ends. False when the word there is a symbol whose
// name is read from the pool at each use.
bool BraceDecode(const CompiledScript& c, int32_t at, StepOp& op) {
  op.slot = -1;
  if (at >= c.CodeCount()) return true;
  const int32_t word = c.code[static_cast<size_t>(at)];
  if (!c.ItemValid(word)) return true;
  const ScriptItem& item = c.items[static_cast<size_t>(word)];
  if (item.type != kItemSymbol) return true;
  const ItemNameKind name = ResolvedName(c, word);
  if (name == kNameLookUp) return false;
  if (name == kNameOpenBrace && c.PoolSlotValid(item.valueOffset)) op.slot = item.valueOffset;
  return true;
}

int32_t ExpressionRow() {
  static const int32_t row = CommandFind(kExpressionCommandName);
  return row;
}

// The type a decoded token's item has as the expression runs: temporaries
// are integer ones there (or the expression leaves the decoded road).
int32_t RunType(const StepToken& token) { return token.kind == kTokenTemporary ? kItemIntVariable : token.itemType; }

// The integer evaluation of "=" (cmd_expression.cpp) turned into a postfix
// program, when its value is an integer: the values are read in source
// order and operators go to the program by precedence, equal precedence
// from the left, as the evaluation does as it goes. False when "=" gives no
// integer for these operands.
bool ProgramBuild(StepCode& code, int32_t first, int32_t count, StepOp& op) {
  const StepToken* tokens = code.tokens.data() + first;
  const int32_t type0 = RunType(tokens[0]);
  if (ExpressionTextKind(type0)) return false;
  if (count == 1) {
    if (!ExpressionIntegerKind(type0)) return false;
  } else {
    const bool sign = type0 == kItemSymbol && (tokens[0].symbol == '-' || tokens[0].symbol == '+');
    const bool pair = count == 3 && ExpressionIntegerKind(type0) && ExpressionIntegerKind(RunType(tokens[2])) &&
                      tokens[1].itemType == kItemSymbol && ExpressionPrecedence(tokens[1].symbol) > 0;
    if (!pair && !ExpressionIntegerKind(type0) && !(sign && ExpressionIntegerKind(RunType(tokens[1])))) return false;
  }
  std::vector<StepToken> reads;
  std::vector<char> steps;  // postfix: 0 for the next value read, or an operator
  char operators[kOperandMax];
  int32_t pending = 0;
  for (int32_t i = 0; i < count; ++i) {
    const StepToken& token = tokens[i];
    const int32_t type = RunType(token);
    const int p = type == kItemSymbol ? ExpressionPrecedence(token.symbol) : 0;
    if (p > 0) {
      while (pending > 0 && ExpressionPrecedence(operators[pending - 1]) >= p) steps.push_back(operators[--pending]);
      operators[pending++] = token.symbol;
    } else if (ExpressionIntegerKind(type)) {
      steps.push_back(0);
      reads.push_back(token);
      if (token.kind == kTokenTemporary) op.temporaries = true;
    }
  }
  while (pending > 0) steps.push_back(operators[--pending]);
  code.tokens.resize(static_cast<size_t>(first));
  op.tokens = first;
  op.reads = static_cast<int32_t>(reads.size());
  code.tokens.insert(code.tokens.end(), reads.begin(), reads.end());

  // The postfix order run on a stack of places in the value list, which
  // starts with the 0 (so that a leading sign negates it); an operator short
  // of values takes the 0 for each missing one.
  op.program = static_cast<int32_t>(code.program.size());
  std::vector<uint16_t> stack{0};
  uint16_t nextRead = 1;
  uint16_t nextResult = static_cast<uint16_t>(1 + reads.size());
  for (const char step : steps) {
    if (step == 0) {
      stack.push_back(nextRead++);
      continue;
    }
    StepProgramStep s{step, 0, 0};
    if (!stack.empty()) {
      s.right = stack.back();
      stack.pop_back();
    }
    if (!stack.empty()) {
      s.left = stack.back();
      stack.pop_back();
    }
    code.program.push_back(s);
    stack.push_back(nextResult++);
  }
  op.steps = static_cast<int32_t>(code.program.size()) - op.program;
  op.slot = stack.back();
  return true;
}

}  // namespace

int32_t CommandRowOf(const CompiledScript& c, ScriptItem& command) {
  if (command.extra > 0 && command.extra <= kCommandCount) return command.extra - 1;
  const int32_t row = CommandFind(c.ItemName(command));
  command.extra = row >= 0 ? row + 1 : 0;
  return row;
}

namespace {

void OpDecode(Script& script, int32_t pc, StepOp& op) {
  CompiledScript& c = script.compiled;
  StepCode& code = script.stepCode;
  op = StepOp{};
  op.run = code.run;
  op.kind = kStepGeneric;
  op.next = pc + 1;
  const int32_t word = c.code[static_cast<size_t>(pc)];
  if (!c.ItemValid(word)) {
    op.kind = kStepNothing;
    return;
  }
  ScriptItem& item = c.items[static_cast<size_t>(word)];
  if (item.type != kItemCommand) {
    if (ItemAssignable(item.type)) {
      op.kind = kStepTarget;
      op.row = word;
      TargetDecode(script, word, op);
      AssignDecode(script, pc, op);
    } else if (item.type != kItemSymbol) {
      op.kind = kStepNothing;
    } else {
      // "else" (and a name read from the pool) stays with the marker's own rules.
      const ItemNameKind name = ResolvedName(c, word);
      if (name != kNameLookUp && name != kNameElse) op.kind = kStepNothing;
    }
    return;
  }

  // A name that may change as the script runs is looked up at each run.
  if (ResolvedName(c, word) == kNameLookUp) return;
  const int32_t row = CommandRowOf(c, item);
  const int32_t codeCount = c.CodeCount();
  int32_t count = pc + 1 < codeCount ? c.code[static_cast<size_t>(pc) + 1] : 0;
  const int32_t room = codeCount - pc - kCommandHeaderWords;
  if (count < 0) count = 0;
  if (count > room) count = room < 0 ? 0 : room;
  if (count > kOperandMax) return;  // reported as it runs
  op.kind = kStepCommand;
  op.row = row;
  op.count = count;
  op.next = pc + kCommandHeaderWords + count;

  if (row < 0) return;
  const CommandEntry& entry = CommandRow(row);
  op.interrupt = entry.interrupt;
  if (entry.repeatsText) return;

  if (entry.handler == &CommandIf || entry.handler == &CommandScriptJump) {
    if (count != 1) return;
    const int32_t operand = c.code[static_cast<size_t>(pc + kCommandHeaderWords)];
    if (entry.handler == &CommandIf) {
      StepToken token;
      if (!TokenDecode(c, operand, token) || !BraceDecode(c, op.next, op)) return;
      op.kind = kStepIf;
      op.tokens = static_cast<int32_t>(code.tokens.size());
      code.tokens.push_back(token);
      return;
    }
    // A label of this script: its slot holds where it stands. Where it
    // stands now is kept (the slot is read again at each jump); a place
    // outside the code leaves the jump to the command, which reports it.
    if (!c.ItemValid(operand)) return;
    const ScriptItem& label = c.items[static_cast<size_t>(operand)];
    if (label.type != kItemSymbol || !c.PoolSlotValid(label.valueOffset)) return;
    const int32_t at = c.PoolIntGet(label.valueOffset);
    if (at < 0 || at > codeCount) return;
    op.kind = kStepJump;
    op.slot = label.valueOffset;
    op.program = at;
    return;
  }

  if (row != ExpressionRow() || count == 0) return;
  const size_t first = code.tokens.size();
  for (int32_t i = 0; i < count; ++i) {
    StepToken token;
    if (!TokenDecode(c, c.code[static_cast<size_t>(pc + kCommandHeaderWords + i)], token)) {
      code.tokens.resize(first);
      return;
    }
    code.tokens.push_back(token);
  }
  op.kind = kStepIntExpression;
  op.tokens = static_cast<int32_t>(first);
  if (entry.handler != &ExpressionCalc || !ProgramBuild(code, op.tokens, count, op)) return;
  op.kind = kStepIntProgram;
  const StepProgramStep* steps = code.program.data() + op.program;
  if (op.reads == 2 && op.steps == 1 && steps[0].left == 1 && steps[0].right == 2) {
    op.kind = kStepIntPair;
    op.program = steps[0].op;
  }
}

}  // namespace

void StepDecode(Script& script, int32_t pc, StepOp& op) {
  OpDecode(script, pc, op);
  std::vector<StepOp>& ops = script.stepCode.ops;
  const int32_t after = op.kind == kStepJump ? op.program : op.next;
  op.after = after >= 0 && static_cast<size_t>(after) <= ops.size() ? ops.data() + after : nullptr;
}

}  // namespace kiru
