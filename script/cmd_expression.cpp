#include "script/cmd_expression.h"

#include <string>
#include <vector>

#include "platform/saturate.h"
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

struct Entry {
  char op;        // 0 for a value
  int32_t value;  // the value
};

int32_t Evaluate(const OperandList& args) {
  // The output starts with a 0, so that a leading sign negates.
  std::vector<Entry> output{{0, 0}};
  std::vector<char> stack;
  output.reserve(static_cast<size_t>(args.Count()) + 1);
  stack.reserve(static_cast<size_t>(args.Count()));
  for (int32_t i = 0; i < args.Count(); ++i) {
    const Operand& op = args.At(i);
    const int p = op.itemType == kItemSymbol ? Precedence(op.text[0]) : 0;
    if (p > 0) {
      while (!stack.empty() && Precedence(stack.back()) >= p) {
        output.push_back({stack.back(), 0});
        stack.pop_back();
      }
      stack.push_back(op.text[0]);
    } else if (IntegerKind(op.itemType)) {
      output.push_back({0, op.Int()});  // a Flag name without an index is 0
    }
  }
  while (!stack.empty()) {
    output.push_back({stack.back(), 0});
    stack.pop_back();
  }

  // An operator short of values (two operators in a row) takes 0 for each
  // missing one.
  std::vector<int32_t> values;
  values.reserve(output.size());
  for (const Entry& e : output) {
    if (e.op == 0) {
      values.push_back(e.value);
      continue;
    }
    int32_t right = 0;
    int32_t left = 0;
    if (!values.empty()) {
      right = values.back();
      values.pop_back();
    }
    if (!values.empty()) {
      left = values.back();
      values.pop_back();
    }
    values.push_back(Apply(e.op, left, right));
  }
  return values.empty() ? 0 : values.back();
}

bool SignSymbol(const Operand& op) { return op.itemType == kItemSymbol && (op.text[0] == '-' || op.text[0] == '+'); }

}  // namespace

ScriptResult ExpressionCalc(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return ScriptValue::None();
  const Operand& first = args.At(0);

  if (args.Count() == 1) {
    if (TextKind(first.itemType)) {
      if (!first.IsText()) return std::nullopt;
      return ScriptValue::Text(first.text);
    }
    if (IntegerKind(first.itemType)) return ScriptValue::Int(first.Int());
    return ScriptValue::None();
  }

  if (TextKind(first.itemType)) {
    std::string joined;
    for (int32_t i = 0; i < args.Count(); ++i) {
      if (TextKind(args.At(i).itemType)) joined += args.Text(i);
    }
    return ScriptValue::Text(std::move(joined));
  }

  // A sign before the first value: - Flag[1] is 0 - Flag[1].
  if (IntegerKind(first.itemType) || (SignSymbol(first) && IntegerKind(args.At(1).itemType))) {
    return ScriptValue::Int(Evaluate(args));
  }
  return ScriptValue::None();
}

}  // namespace kiru
