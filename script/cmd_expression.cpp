#include "script/cmd_expression.h"

#include <string>
#include <vector>

#include "script/commands.h"
#include "script/compiled_script.h"

namespace kiru {
namespace {

// The evaluation stacks: on the stack frame for the operands an instruction
// binds (at most kOperandMax), on the heap only for a longer list.
template <class T>
class EvalStack {
 public:
  explicit EvalStack(size_t room) {
    if (room > kOperandMax + 1) {
      heap_.resize(room);
      data_ = heap_.data();
    }
  }
  bool Empty() const { return size_ == 0; }
  T Back() const { return data_[size_ - 1]; }
  void Push(T v) { data_[size_++] = v; }
  T Pop() { return data_[--size_]; }
  const T* Data() const { return data_; }

 private:
  T local_[kOperandMax + 1];
  std::vector<T> heap_;
  T* data_ = local_;
  size_t size_ = 0;
};

// Operators go to the output by precedence (equal precedence from the
// left), and the output is evaluated as it is made: each value is pushed,
// each operator takes its two values. The output starts with a 0, so that a
// leading sign negates.
int32_t Evaluate(int32_t count, const ExpressionToken* tokens) {
  const size_t room = static_cast<size_t>(count) + 1;
  EvalStack<int32_t> values(room);
  EvalStack<char> operators(room);
  // An operator short of values (two operators in a row) takes 0 for each
  // missing one.
  auto apply = [&values](char op) {
    const int32_t right = values.Empty() ? 0 : values.Pop();
    const int32_t left = values.Empty() ? 0 : values.Pop();
    values.Push(ExpressionApply(op, left, right));
  };
  values.Push(0);
  for (int32_t i = 0; i < count; ++i) {
    const ExpressionToken& op = tokens[i];
    const int p = op.itemType == kItemSymbol ? ExpressionPrecedence(op.symbol) : 0;
    if (p > 0) {
      while (!operators.Empty() && ExpressionPrecedence(operators.Back()) >= p) apply(operators.Pop());
      operators.Push(op.symbol);
    } else if (ExpressionIntegerKind(op.itemType)) {
      values.Push(op.value);  // a Flag name without an index is 0
    }
  }
  while (!operators.Empty()) apply(operators.Pop());
  return values.Empty() ? 0 : values.Back();
}

bool SignSymbol(const ExpressionToken& op) {
  return op.itemType == kItemSymbol && (op.symbol == '-' || op.symbol == '+');
}

}  // namespace

bool ExpressionIntegerTokens(int32_t count, const ExpressionToken* tokens, int32_t& value) {
  if (tokens == nullptr || count <= 0) return false;
  const ExpressionToken& first = tokens[0];
  if (ExpressionTextKind(first.itemType)) return false;

  if (count == 1) {
    if (!ExpressionIntegerKind(first.itemType)) return false;
    value = first.value;
    return true;
  }

  // One operator between two values, the commonest form, needs no stacks:
  // Evaluate gives the same.
  if (count == 3 && ExpressionIntegerKind(first.itemType) && ExpressionIntegerKind(tokens[2].itemType)) {
    const ExpressionToken& op = tokens[1];
    if (op.itemType == kItemSymbol && ExpressionPrecedence(op.symbol) > 0) {
      value = ExpressionApply(op.symbol, first.value, tokens[2].value);
      return true;
    }
  }

  // A sign before the first value: - Flag[1] is 0 - Flag[1].
  if (ExpressionIntegerKind(first.itemType) || (SignSymbol(first) && ExpressionIntegerKind(tokens[1].itemType))) {
    value = Evaluate(count, tokens);
    return true;
  }
  return false;
}

bool ExpressionIntegerCalc(int32_t count, const Operand* operands, int32_t& value) {
  const OperandList args(count, operands);
  if (!args.Has(0) || ExpressionTextKind(args.At(0).itemType)) return false;
  EvalStack<ExpressionToken> tokens(static_cast<size_t>(args.Count()));
  for (int32_t i = 0; i < args.Count(); ++i) {
    const Operand& op = args.At(i);
    tokens.Push(ExpressionToken{op.itemType, op.Int(), op.text[0]});
  }
  return ExpressionIntegerTokens(args.Count(), tokens.Data(), value);
}

ScriptResult ExpressionCalc(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return ScriptValue::None();
  const Operand& first = args.At(0);

  if (ExpressionTextKind(first.itemType)) {
    if (args.Count() == 1) {
      if (!first.IsText()) return std::nullopt;
      return ScriptValue::Text(first.text);
    }
    std::string joined;
    for (int32_t i = 0; i < args.Count(); ++i) {
      if (ExpressionTextKind(args.At(i).itemType)) joined += args.Text(i);
    }
    return ScriptValue::Text(std::move(joined));
  }

  int32_t value = 0;
  if (ExpressionIntegerCalc(count, operands, value)) return ScriptValue::Int(value);
  return ScriptValue::None();
}

}  // namespace kiru
