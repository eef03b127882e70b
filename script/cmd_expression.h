// The expression command "=": the values and operator symbols of one
// expression in source order, joined as texts or evaluated as integers with
// precedence.
#pragma once

#include <cstdint>

#include "script/commands.h"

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
