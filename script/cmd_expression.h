// The expression command "=": the values and operator symbols of one
// expression in source order, joined as texts or evaluated as integers with
// precedence.
#pragma once

#include <cstdint>

#include "platform/saturate.h"
#include "script/commands.h"
#include "script/compiled_script.h"

namespace kiru {

class ScriptEngine;

// The handler of "=". The first operand decides the mode:
//  - a text (literal, special string, String element, text temporary): the
//    texts of every text operand joined in order (integers and operators are
//    passed over); an empty join is an empty text;
//  - an integer (constant, Flag element, integer temporary, or a leading sign
//    before one): integer arithmetic, % * / before + - before < = >, equal
//    precedence from the left; + - * wrap at 32 bits, x / 0, 0 / x and x % 0
//    are 0, / truncates toward zero and % takes the sign of the left value;
//  - anything else (a temporary without a value): an empty value.
// A single operand is copied (a special string without a text gives nothing).
ScriptResult ExpressionCalc(ScriptEngine& engine, int32_t count, const Operand* operands);

// Operands of "=" by their item's type: texts, and integers (a Flag name
// without an index is the integer 0).
inline bool ExpressionTextKind(int32_t type) {
  return type == kItemText || type == kItemStringLiteral || type == kItemStringName || type == kItemStringElement ||
         type == kItemStringVariable;
}
inline bool ExpressionIntegerKind(int32_t type) {
  return type == kItemNamedInt || type == kItemIntConstant || type == kItemFlagArrayName || type == kItemFlagElement ||
         type == kItemIntVariable;
}

// Precedence of an operator by its character; 0 for any other character.
inline int ExpressionPrecedence(char c) {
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

// An operator applied to two values. Every product, quotient and remainder
// of two int32 values fits in 64 bits; the result is cut back to 32 bits (so
// INT32_MIN / -1 is INT32_MIN and INT32_MIN % -1 is 0).
// Tested one after another rather than through a jump table: at each place
// that applies operators the order they come in repeats, which a chain of
// tests follows better than one indirect jump.
inline int32_t ExpressionApply(char op, int32_t left, int32_t right) {
  const int64_t a = left;
  const int64_t b = right;
  if (op == '+') return WrapInt32(a + b);
  if (op == '-') return WrapInt32(a - b);
  if (op == '*') return WrapInt32(a * b);
  if (op == '<') return a < b ? 1 : 0;
  if (op == '/') {
    // Divided in 32 bits, which gives the same but for INT32_MIN / -1.
    if (left == 0 || right == 0) return 0;
    return right == -1 ? WrapInt32(-a) : left / right;
  }
  if (op == '%') return (right == 0 || right == -1) ? 0 : left % right;
  if (op == '>') return a > b ? 1 : 0;
  return a == b ? 1 : 0;  // '='
}

// One operand of "=" as the integer evaluation reads it.
struct ExpressionToken {
  int32_t itemType;  // ScriptItemType of the operand's item, -1 when none
  int32_t value;     // its integer (0 when it is none)
  char symbol;       // the first character of its text (0 when it has none)
};

// Whether "=" gives an integer for operands read so, and which.
bool ExpressionIntegerTokens(int32_t count, const ExpressionToken* tokens, int32_t& value);

// Whether "=" gives an integer for these operands, and which: ExpressionCalc
// gives ScriptValue::Int(value) exactly when this is true. The step loop
// takes it so for integers, storing them without a ScriptValue.
bool ExpressionIntegerCalc(int32_t count, const Operand* operands, int32_t& value);

}  // namespace kiru
