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

}  // namespace kiru
