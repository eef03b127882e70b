#include "script/step_code.h"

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

int32_t ExpressionRow() {
  static const int32_t row = CommandFind(kExpressionCommandName);
  return row;
}

}  // namespace

int32_t CommandRowOf(const CompiledScript& c, ScriptItem& command) {
  if (command.extra > 0 && command.extra <= kCommandCount) return command.extra - 1;
  const int32_t row = CommandFind(c.ItemName(command));
  command.extra = row >= 0 ? row + 1 : 0;
  return row;
}

void StepDecode(Script& script, int32_t pc, StepOp& op) {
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

  if (row < 0 || row != ExpressionRow() || count == 0) return;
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
}

}  // namespace kiru
