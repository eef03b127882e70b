#include "script/cmd_expression.h"

#include <string>
#include <vector>

#include "platform/saturate.h"
#include "script/commands.h"
#include "script/compiled_script.h"

namespace kiru {
namespace {

bool TextKind(int32_t type) {
  return type == kItemText || type == kItemStringLiteral || type == kItemStringName || type == kItemStringElement ||
         type == kItemStringVariable;
}

bool IntegerKind(int32_t type) {
  return type == kItemNamedInt || type == kItemIntConstant || type == kItemFlagArrayName || type == kItemFlagElement ||
         type == kItemIntVariable;
}

// Precedence of an operator by its character; 0 for any other character.
int Precedence(char c) {
  switch (c) {
    case '%':
    case '*':
    case '/':
      return 9;
    case '+':
    case '-':
      return 8;
    case '<':
    case '=':
    case '>':
      return 7;
    default:
      return 0;
  }
}

// Every product, quotient and remainder of two int32 values fits in 64 bits;
// the result is cut back to 32 bits (so INT32_MIN / -1 is INT32_MIN and
// INT32_MIN % -1 is 0).
int32_t Apply(char op, int32_t left, int32_t right) {
  const int64_t a = left;
  const int64_t b = right;
  switch (op) {
    case '+':
      return WrapInt32(a + b);
    case '-':
      return WrapInt32(a - b);
    case '*':
      return WrapInt32(a * b);
    case '/':
      return (a == 0 || b == 0) ? 0 : WrapInt32(a / b);
    case '%':
      return b == 0 ? 0 : WrapInt32(a % b);
    case '<':
      return a < b ? 1 : 0;
    case '>':
      return a > b ? 1 : 0;
    default:  // '='
      return a == b ? 1 : 0;
  }
}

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
    values.Push(Apply(op, left, right));
  };
  values.Push(0);
  for (int32_t i = 0; i < count; ++i) {
    const ExpressionToken& op = tokens[i];
    const int p = op.itemType == kItemSymbol ? Precedence(op.symbol) : 0;
    if (p > 0) {
      while (!operators.Empty() && Precedence(operators.Back()) >= p) apply(operators.Pop());
      operators.Push(op.symbol);
    } else if (IntegerKind(op.itemType)) {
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
  if (TextKind(first.itemType)) return false;

  if (count == 1) {
    if (!IntegerKind(first.itemType)) return false;
    value = first.value;
    return true;
  }

  // One operator between two values, the commonest form, needs no stacks:
  // Evaluate gives the same.
  if (count == 3 && IntegerKind(first.itemType) && IntegerKind(tokens[2].itemType)) {
    const ExpressionToken& op = tokens[1];
    if (op.itemType == kItemSymbol && Precedence(op.symbol) > 0) {
      value = Apply(op.symbol, first.value, tokens[2].value);
      return true;
    }
  }

  // A sign before the first value: - Flag[1] is 0 - Flag[1].
  if (IntegerKind(first.itemType) || (SignSymbol(first) && IntegerKind(tokens[1].itemType))) {
    value = Evaluate(count, tokens);
    return true;
  }
  return false;
}

bool ExpressionIntegerCalc(int32_t count, const Operand* operands, int32_t& value) {
  const OperandList args(count, operands);
  if (!args.Has(0) || TextKind(args.At(0).itemType)) return false;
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

  if (TextKind(first.itemType)) {
    if (args.Count() == 1) {
      if (!first.IsText()) return std::nullopt;
      return ScriptValue::Text(first.text);
    }
    std::string joined;
    for (int32_t i = 0; i < args.Count(); ++i) {
      if (TextKind(args.At(i).itemType)) joined += args.Text(i);
    }
    return ScriptValue::Text(std::move(joined));
  }

  int32_t value = 0;
  if (ExpressionIntegerCalc(count, operands, value)) return ScriptValue::Int(value);
  return ScriptValue::None();
}

}  // namespace kiru
