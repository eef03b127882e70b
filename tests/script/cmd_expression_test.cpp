// The expression command "=": integer arithmetic with precedence, the zero
// and sign rules of / and %, wrapping, comparisons, and text joins, from
// script texts through the compiler and the step loop.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "command_fixture.h"
#include "script/cmd_expression.h"
#include "script/variables.h"

namespace kiru {
namespace {

using test::Operands;

class ExpressionTest : public ::testing::Test {
 protected:
  // Runs a script text on the engine (no files needed).
  void Run(const std::string& text) {
    test::PushCompiled(engine, test::CompileText(text));
    ScriptStackRun(engine);
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
};

TEST_F(ExpressionTest, IntegerExpressions) {
  struct Case {
    const char* expression;
    int32_t want;
  };
  // Flag[5] = -7, Flag[6] = -3, Flag[7] = INT32_MIN before each.
  const Case cases[] = {
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"2 * (3 + 4) - (10 - 4) / 2", 11},
      {"10 - 4 - 3", 3},
      {"100 / 10 / 5", 2},
      {"2 * 3 % 4", 2},
      {"7 / 2", 3},
      {"Flag[5] / 2", -3},
      {"Flag[5] / -2", 3},
      {"Flag[5] % 3", -1},
      {"7 % Flag[6]", 1},
      {"Flag[5] % Flag[6]", -1},
      {"7 % 0", 0},
      {"0 / 5", 0},
      {"5 / 0", 0},
      {"3-5", -2},
      {"3 - -5", 8},
      {"010 + 0x10", 24},
      {"1 + 1 = 2", 1},
      {"3 < 2", 0},
      {"2 < 3", 1},
      {"3 > 2", 1},
      {"2 = 3", 0},
      {"1 + 2 > 2 * 1", 1},
      {"Flag[5] < 0", 1},
      {"- Flag[5]", 7},
      {"-Flag[5] + 2", 9},
      {"3 * - Flag[5]", 7},  // a sign after * applies to what was computed before it
      {"2147483647 + 1", INT32_MIN},
      {"Flag[7] - 1", INT32_MAX},
      {"65536 * 65536", 0},
      {"Flag[7] / -1", INT32_MIN},
      {"Flag[7] % -1", 0},
      {"Flag[7] * -1", INT32_MIN},
      {"StringLength(\"abc\") * 2 + 1", 7},
      {"5 + \"abc\"", 5},
      {"Flag[5]", -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    engine.Flag.fill(0);
    engine.Flag[1] = 12345;
    engine.Flag[5] = -7;
    engine.Flag[6] = -3;
    engine.Flag[7] = INT32_MIN;
    Run(std::string("Flag[1] = ") + c.expression);
    EXPECT_EQ(engine.Flag[1], c.want);
  }
  EXPECT_TRUE(test::BoxesTaken().empty());
}

TEST_F(ExpressionTest, TextJoinsAndCopies) {
  const std::string generic = kGenericStringVariable;
  struct Case {
    std::string script;
    std::string want;
  };
  // String[1] = "old" and String[2] = "s" before each.
  const Case cases[] = {
      {"String[1] = \"ab\" + \"cd\"", "abcd"},
      {"String[1] = \"ab\"+\"cd\"", "abcd"},
      {"String[1] = \"ab\" + 5 + \"cd\"", "abcd"},
      {"String[1] = String[2] + \"x\" + String[2]", "sxs"},
      {"String[1] = tempglobalstring + \"x\"", "x"},
      {"String[1] = String[3] + String[4]", ""},  // an empty join empties the target
      {"String[1] = String[2]", "s"},
      {"String[1] = tempglobalstring", "old"},  // no text: nothing is stored
      {generic + " = \"g\" String[1] = " + generic + " + String[2]", "gs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    engine.tempglobalstring.reset();
    engine.String[1] = "old";
    engine.String[2] = "s";
    Run(c.script);
    EXPECT_EQ(engine.String[1], c.want);
  }
}

TEST_F(ExpressionTest, ATemporaryWithoutAValueGivesAnEmptyResult) {
  // Wait returns nothing, so its temporary has no value: 0 is stored.
  engine.Flag[1] = 9;
  Run("Flag[1] = Wait(0) + 3");
  EXPECT_EQ(engine.Flag[1], 0);
}

TEST_F(ExpressionTest, OperandsOutsideTheScriptLanguage) {
  struct Case {
    const char* name;
    Operands ops;
    ScriptResult want;
  };
  // Longer than the operands of one instruction (handlers may be called
  // with more): 1 + 2 + ... and 5 * 1 * ... - 2 % 7 % ...
  Operands longSum = Operands().Int(1);
  Operands longMixed = Operands().Int(5);
  for (int i = 0; i < 150; ++i) {
    longSum.Symbol("+").Int(2);
    longMixed.Symbol("*").Int(1);
  }
  longMixed.Symbol("-").Int(2);
  for (int i = 0; i < 100; ++i) longMixed.Symbol("%").Int(7);
  Case cases[] = {
      {"a long sum", longSum, ScriptValue::Int(301)},
      {"a long expression keeps its precedence", longMixed, ScriptValue::Int(3)},
      {"Flag without an index counts 0", Operands().Unbound(kItemFlagArrayName).Symbol("+").Int(4),
       ScriptValue::Int(4)},
      {"an operator short of a value takes 0 for it", Operands().Int(6).Symbol("-").Symbol("-"), ScriptValue::Int(6)},
      {"a symbol that is no operator is passed over", Operands().Int(6).Symbol("else").Symbol("-").Int(2),
       ScriptValue::Int(4)},
      {"untyped first operand", Operands().Unbound(kItemVariable).Symbol("+").Int(1), ScriptValue::None()},
      {"a symbol first, not a sign", Operands().Symbol("*").Int(2), ScriptValue::None()},
      {"unset special string alone", Operands().Unbound(kItemStringName), std::nullopt},
      {"integer alone", Operands().Int(-3), ScriptValue::Int(-3)},
      {"untyped alone", Operands().Unbound(kItemVariable), ScriptValue::None()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptResult got = test::Call(engine, ExpressionCalc, c.ops);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->type, c.want->type);
    EXPECT_EQ(got->value, c.want->value);
    EXPECT_EQ(got->text, c.want->text);
  }
}

}  // namespace
}  // namespace kiru
