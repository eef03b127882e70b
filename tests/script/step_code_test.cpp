// The step loop's decoded instructions give what the instructions give as
// written: every statement of a loop runs as written on its first round,
// decoded on the second and among a run of decoded instructions on the
// third, and code or command rows changed after decoding are followed; a
// loop that only computes still parks for a hold and ends on a quit.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "shell/game_wait.h"
#include "support/eventually.h"

namespace kiru {
namespace {

class StepCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Flag.fill(0);
    test::BoxesTaken();
  }

  Script* Push(const std::string& text) { return test::PushCompiled(engine, test::CompileText(text)); }

  // Runs the pushed Rounds script: every round leaves `want` and shows the
  // same `boxes` messages.
  void RunRounds(int32_t want, int boxes) {
    ScriptStackRun(engine);
    EXPECT_EQ(engine.Flag[9], 3);
    EXPECT_EQ(engine.Flag[10], want) << "as written";
    EXPECT_EQ(engine.Flag[11], want) << "decoded";
    EXPECT_EQ(engine.Flag[1], want) << "in a run of decoded instructions";
    const std::vector<std::string> taken = test::BoxesTaken();
    ASSERT_EQ(taken.size(), static_cast<size_t>(3 * boxes));
    if (boxes == 1) {
      EXPECT_EQ(taken[0], taken[1]);
      EXPECT_EQ(taken[1], taken[2]);
    }
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
};

// Runs `statement` three times in one run of the step loop: Flag[10] keeps
// what the first round (as written) left in Flag[1], Flag[11] the second's
// (decoded), and Flag[1] is the third's (with the rounds before decoded).
std::string Rounds(const std::string& statement) {
  return "Top\n" + statement +
         "\n"
         "Flag[10] = Flag[12]\n"
         "Flag[12] = Flag[13]\n"
         "Flag[13] = Flag[1]\n"
         "Flag[9] = Flag[9] + 1\n"
         "If(Flag[9] < 3) { ScriptJump(Top) }\n"
         "Flag[11] = Flag[12]\n";
}

TEST_F(StepCodeTest, ExpressionsGiveTheSameDecodedAsWritten) {
  struct Case {
    const char* expression;
    int32_t want;
    int boxes;  // out-of-range messages per round
  };
  // Flag[5] = -7, Flag[6] = -3, Flag[4] = INT32_MIN before each.
  const Case cases[] = {
      {"Flag[5] + 1", -6, 0},
      {"Flag[5] * 3 - Flag[6] / 2", -20, 0},
      {"2 + Flag[6] * 4", -10, 0},
      {"10 - Flag[6] - 3", 10, 0},
      {"100 / 10 / 5", 2, 0},
      {"Flag[5] % 3", -1, 0},
      {"7 % Flag[6]", 1, 0},
      {"Flag[5] / 0", 0, 0},
      {"0 / Flag[5]", 0, 0},
      {"Flag[5] % 0", 0, 0},
      {"Flag[4] / -1", INT32_MIN, 0},
      {"Flag[4] % -1", 0, 0},
      {"Flag[4] - 1", INT32_MAX, 0},
      {"65536 * 65536", 0, 0},
      {"1 + 2 > 2 * 1", 1, 0},
      {"Flag[5] < Flag[6]", 1, 0},
      {"Flag[5] = Flag[6] - 4", 1, 0},
      {"- Flag[5]", 7, 0},
      {"-Flag[5] + 2", 9, 0},
      {"3 * - Flag[5]", 7, 0},
      {"(2 + Flag[5]) * 4", -20, 0},
      {"StringLength(\"abc\") * 2 + 1", 7, 0},
      {"Flag[5]", -7, 0},
      {"Flag[100000] + 1", 1, 1},
      {"GlobalFlag[100000] * 2 + 5", 5, 1},
      {"5 + \"abc\"", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    engine.Flag.fill(0);
    engine.Flag[4] = INT32_MIN;
    engine.Flag[5] = -7;
    engine.Flag[6] = -3;
    Push(Rounds(std::string("Flag[1] = ") + c.expression));
    RunRounds(c.want, c.boxes);
  }
}

TEST_F(StepCodeTest, TargetsAndConditionsGiveTheSameDecodedAsWritten) {
  struct Case {
    const char* statement;
    int32_t want;  // Flag[1] after the round
    int boxes;     // messages per round
  };
  // Flag[5] = -7 before each; Flag[1] counts the rounds whose block ran.
  const Case cases[] = {
      {"If(Flag[5] < 0) { Flag[1] = Flag[1] + 1 }", 1, 0},
      {"If(Flag[5] > 0) { Flag[1] = Flag[1] + 1 }", 0, 0},
      {"If(Flag[5]) { Flag[1] = Flag[1] + 1 }", 1, 0},
      {"If(Flag[2]) { Flag[1] = Flag[1] + 1 }", 0, 0},
      {"If(Flag[100000]) { Flag[1] = Flag[1] + 1 }", 0, 1},
      {"If(0) { Flag[1] = Flag[1] + 1 } else { Flag[1] = Flag[1] + 10 }", 10, 0},
      {"If(\"abc\") { Flag[1] = Flag[1] + 1 }", 0, 0},
      {"Flag[100000] = Flag[5] + 1", 0, 1},
      {"GlobalFlag[3] = Flag[5] * 2 Flag[1] = GlobalFlag[3]", -14, 0},
      {"String[1] = Flag[5] + 1 Flag[1] = StringLength(String[1])", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    engine.Flag.fill(0);
    engine.Flag[5] = -7;
    // Flag[1] restarts each round, so every round shows the same.
    Push(Rounds(std::string("Flag[1] = 0 ") + c.statement));
    RunRounds(c.want, c.boxes);
  }
}

// Makes the label `name` of the compiled script stand at code index `at`.
void LabelPlace(CompiledScript& c, const std::string& name, int32_t at) {
  for (const ScriptItem& item : c.items) {
    if (item.type == kItemSymbol && c.ItemName(item) == name) c.PoolIntSet(item.valueOffset, at);
  }
}

TEST_F(StepCodeTest, AJumpToALabelOutsideTheCodeIsReportedEachTime) {
  Script* s = Push(
      "Top\n"
      "Flag[9] = Flag[9] + 1\n"
      "ScriptJump(Away)\n"
      "If(Flag[9] < 3) { ScriptJump(Top) }\n"
      "Away\n");
  // The label's slot names a place past the code's end.
  LabelPlace(s->compiled, "Away", s->compiled.CodeCount() + 5);
  ScriptStackRun(engine);
  EXPECT_EQ(engine.Flag[9], 3);
  const std::vector<std::string> boxes = test::BoxesTaken();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("ScriptJump Label Not Found"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0], boxes[1]);
  EXPECT_EQ(boxes[1], boxes[2]);
}

TEST_F(StepCodeTest, CodeChangedInPlaceBetweenRunsIsFollowed) {
  Script* s = Push(Rounds("Flag[1] = Flag[5] + 3 Flag[2] = 0 * 0"));
  engine.Flag[5] = 4;
  ScriptStepRun(engine);
  ASSERT_EQ(engine.Flag[1], 7);

  // The first "+" becomes "*" in the code, and the script runs again.
  CompiledScript& c = s->compiled;
  int32_t plus = -1, times = -1;
  for (int32_t i = 0; i < c.ItemCount(); ++i) {
    if (c.items[i].type != kItemSymbol) continue;
    const std::string name = c.ItemName(c.items[i]);
    if (name == "+" && plus < 0) plus = i;
    if (name == "*") times = i;
  }
  ASSERT_GE(plus, 0);
  ASSERT_GE(times, 0);
  for (int32_t& word : c.code) {
    if (word == plus) {
      word = times;
      break;
    }
  }
  engine.Flag[9] = 0;
  s->pc = 0;
  ScriptStepRun(engine);
  EXPECT_EQ(engine.Flag[9], 3);
  EXPECT_EQ(engine.Flag[10], 12) << "as written";
  EXPECT_EQ(engine.Flag[11], 12) << "decoded";
  EXPECT_EQ(engine.Flag[1], 12) << "in a run of decoded instructions";
}

// Installed for "LF": its third call moves the label "Top" to the start of
// the code, where the jump that has been decoded by then must follow it.
int gMoveCalls = 0;

ScriptResult MoveTop(ScriptEngine& engine, int32_t, const Operand*) {
  if (++gMoveCalls != 3) return std::nullopt;
  LabelPlace(engine.Stack.Top()->compiled, "Top", 0);
  return std::nullopt;
}

TEST_F(StepCodeTest, ALabelMovedWhileTheLoopRunsIsFollowed) {
  gMoveCalls = 0;
  test::HandlerSwap hook("LF", &MoveTop);
  Push(
      "Flag[2] = Flag[2] + 10\n"
      "Top\n"
      "Flag[1] = Flag[1] + 1\n"
      "LF()\n"
      "If(Flag[1] < 6) { ScriptJump(Top) }\n");
  ScriptStackRun(engine);
  // The start runs once before the loop, then again after each of rounds 3
  // to 5, whose jumps land there.
  EXPECT_EQ(engine.Flag[1], 6);
  EXPECT_EQ(engine.Flag[2], 40);
}

// Installed for "LF": its second call gives "=" another handler, its third
// gives the old one back.
std::optional<test::HandlerSwap> gExpressionSwap;
int gHookCalls = 0;

ScriptResult Hundred(ScriptEngine&, int32_t, const Operand*) { return ScriptValue::Int(100); }

ScriptResult Hook(ScriptEngine&, int32_t, const Operand*) {
  ++gHookCalls;
  if (gHookCalls == 2) gExpressionSwap.emplace("=", &Hundred);
  if (gHookCalls == 3) gExpressionSwap.reset();
  return std::nullopt;
}

TEST_F(StepCodeTest, AHandlerChangedWhileTheLoopRunsIsTheOneThatRuns) {
  gHookCalls = 0;
  {
    test::HandlerSwap hook("LF", &Hook);
    Push(
        "Top\n"
        "Flag[1] = Flag[1] + 1\n"
        "LF()\n"
        "If(Flag[1] < 3) { ScriptJump(Top) }\n");
    ScriptStackRun(engine);
    gExpressionSwap.reset();
  }
  // Rounds 1 and 2 add one, and the new handler makes round 2's condition
  // (an "=" too) and round 3's sum 100; round 3's condition is 100 < 3.
  EXPECT_EQ(gHookCalls, 3);
  EXPECT_EQ(engine.Flag[1], 100);
}

// Decoded instructions that only compute run many at a time between the
// looks at the hold and the request flags, but never without end.
TEST_F(StepCodeTest, ALoopThatOnlyComputesParksForAHoldAndEndsOnAQuit) {
  Push(
      "Top\n"
      "Flag[1] = Flag[1] + 1\n"
      "ScriptJump(Top)\n");
  std::atomic<bool> result{true};
  std::thread game([&] { result = ScriptStepRun(engine); });
  // Each look is made while the loop is parked; once the count passes
  // many runs' worth, the loop has run decoded a long while.
  int32_t held = 0;
  ASSERT_TRUE(test::Eventually([&] {
    GameHoldBegin();
    const bool parked = test::Eventually([] { return GameHoldParked(); });
    if (parked) {
      held = engine.Flag[1];
      for (int i = 0; i < 1000; ++i) std::this_thread::yield();
      EXPECT_EQ(engine.Flag[1], held) << "went on while held";
    }
    GameHoldEnd();
    return !parked || held > 100000;
  }));
  fresh.app.QuitRequested = true;
  GameWaitsWake();
  game.join();
  EXPECT_FALSE(result.load());
  EXPECT_GT(held, 100000);
}

}  // namespace
}  // namespace kiru
