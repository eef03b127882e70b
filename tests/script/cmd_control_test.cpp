// Control-flow commands: blocks of If and else, choice lines and TTE reached
// in sequence, calls and jumps within a file and to other files, Return into
// a pending target, the "Label Error" boxes, and which commands run inside
// a TimeInterrupt block.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "script/cmd_control.h"
#include "script/cmd_wait.h"
#include "shell/exit_status.h"

namespace kiru {
namespace {

using test::ScriptBuilder;

class ControlTest : public ::testing::Test {
 protected:
  // TteTime lives outside the engine, so a fresh engine does not clear it. An answer time left by
  // another test would let a TTE block run here.
  void SetUp() override { TteTime = 0; }
  void TearDown() override { TteTime = 0; }

  // Both ends are included: Flags(1, 4) returns four elements.
  std::vector<int32_t> Flags(int from, int to) const {
    return std::vector<int32_t>(engine.Flag.begin() + from, engine.Flag.begin() + to + 1);
  }
  // "text" of every "Label Error" box since the last call, each checked for
  // the error icon.
  std::vector<std::string> LabelErrors() {
    std::vector<std::string> out;
    // Taking the records also removes boxes with other captions, so a test that needs those must
    // fetch them before calling this.
    for (const MessageBoxRecord& r : MessageBoxRecordsTake()) {
      if (r.caption != kLabelErrorCaption) continue;
      EXPECT_EQ(r.flags & MB_ICONMASK, MB_ICONERROR);
      out.push_back(r.text);
    }
    return out;
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
};

TEST_F(ControlTest, BlocksOfIfElseAndChoiceLines) {
  struct Case {
    const char* script;
    std::vector<int32_t> flags;  // Flag[1] to Flag[4] afterwards
  };
  // An If without operands counts as true. In the Loop row the jump is taken while Flag[1] is 1 to
  // 4; at 5 the condition fails and Flag[4] copies the 5. A choice line without braces has nothing
  // to skip, so the statement after it runs.
  const Case cases[] = {
      {"If(0) { Flag[1] = 1 } else { Flag[2] = 1 } Flag[3] = 1", {0, 1, 1, 0}},
      {"If(1) { Flag[1] = 1 } else { Flag[2] = 1 } Flag[3] = 1", {1, 0, 1, 0}},
      {"If(0) { Flag[1] = 1 } Flag[3] = 1", {0, 0, 1, 0}},
      {"if(2 > 1) { Flag[1] = 1 } Flag[3] = 1", {1, 0, 1, 0}},
      {"If() { Flag[1] = 1 } Flag[3] = 1", {1, 0, 1, 0}},
      // Without braces the statement after If runs whatever the condition.
      {"If(0) Flag[1] = 1 Flag[3] = 1", {1, 0, 1, 0}},
      {"If(1) { If(0) { Flag[1] = 1 } else { Flag[2] = 1 } Flag[3] = 1 } else { Flag[4] = 1 }", {0, 1, 1, 0}},
      {"If(0) { If(1) { Flag[1] = 1 } Flag[2] = 1 } else { If(1) { Flag[3] = 1 } else { Flag[4] = 1 } }", {0, 0, 1, 0}},
      {"Loop Flag[1] = Flag[1] + 1 If(Flag[1] < 5) { ScriptJump(Loop) } Flag[4] = Flag[1]", {5, 0, 0, 5}},
      // Choice lines reached in sequence skip their blocks.
      {"Case(\"a\") { Flag[1] = 1 } MouseCase(1, 2) { Flag[2] = 1 } Flag[3] = 1", {0, 0, 1, 0}},
      {"TimeInterrupt(100) { Flag[1] = 1 } KeyCase(13) { Flag[2] = 1 } Flag[3] = 1 AlreadyIndicatePreceding() "
       "{ Flag[4] = 1 }",
       {0, 0, 1, 0}},
      {"Case(\"a\") Flag[1] = 1", {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // One engine serves all rows, so flags set by the previous script have to go first.
    engine.Flag.fill(0);
    test::PushCompiled(engine, test::CompileText(c.script));
    ScriptStackRun(engine);
    EXPECT_EQ(Flags(1, 4), c.flags);
  }
}

TEST_F(ControlTest, TteEntersItsBlockOnlyForAnAnswerInTime) {
  struct Case {
    uint32_t answered;
    const char* script;
    std::vector<int32_t> flags;  // Flag[1] to Flag[3]
    uint32_t after;
  };
  // The answer must be strictly below the limit: 2500 enters a block of 3000, but 3000 does not.
  // Entering sets the time to 0, which stands for no answer, so the second TTE in the first row is
  // skipped. A refused answer stays stored, and so does one let in by TTE without operands.
  const Case cases[] = {
      {2500, "TTE(3000) { Flag[1] = 1 } TTE(3000) { Flag[2] = 1 } Flag[3] = 1", {1, 0, 1}, 0},
      {3000, "TTE(3000) { Flag[1] = 1 } Flag[3] = 1", {0, 0, 1}, 3000},
      {0, "TTE(3000) { Flag[1] = 1 } Flag[3] = 1", {0, 0, 1}, 0},
      {2500, "TTE() { Flag[1] = 1 } Flag[3] = 1", {1, 0, 1}, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    engine.Flag.fill(0);
    TteTime = c.answered;
    test::PushCompiled(engine, test::CompileText(c.script));
    ScriptStackRun(engine);
    EXPECT_EQ(Flags(1, 3), c.flags);
    EXPECT_EQ(TteTime.load(), c.after);
  }
}

TEST_F(ControlTest, ABraceWhoseSlotNamesNoBlockSkipsNothing) {
  // If(0) { Flag[1] = 1 } Flag[2] = 1, with the slot of "{" set by hand.
  struct Case {
    const char* name;
    int32_t slot;  // kMatch: the "}"
    bool slotInPool;
    bool skipped;
  };
  // A placeholder, since the position of "}" is known only once the code before it has been laid
  // down. It is swapped for that position below.
  constexpr int32_t kMatch = -1000;
  // A slot counts only if it points after the brace and before the end of the code. With the brace
  // at 3 and 13 items of code, 3 and 13 are both refused. A refused slot is no error: execution
  // walks into the block, so Flag[1] is set.
  const Case cases[] = {
      {"matching brace", kMatch, true, true},
      {"unmatched", -1, true, false},
      {"past the code", 999, true, false},
      {"at the code's end", 13, true, false},
      {"the brace itself", 3, true, false},
      {"before the brace", 0, true, false},
      {"slot outside the pool", kMatch, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBuilder b;
    const int32_t eq = b.Command("=");
    // A call takes up the command, its operand count and then the operands, so one operand makes
    // three items.
    b.Call(b.Command("If"), {b.Int(0)});  // 0..2
    const int32_t open = b.Symbol("{", c.slot);
    b.Mark(open);                                      // 3
    b.Mark(b.FlagElement("Flag", 1));                  // 4
    b.Call(eq, {b.Int(1)});                            // 5..7
    const int32_t closePc = b.Mark(b.Symbol("}", 3));  // 8
    b.Mark(b.FlagElement("Flag", 2));                  // 9
    b.Call(eq, {b.Int(1)});                            // 10..12
    // Fills in the match now that "}" has its position, 8; the item of "{" was created before that
    // was known.
    if (c.slot == kMatch) b.c.PoolIntSet(b.c.items[open].valueOffset, closePc);
    // The pool's size is the first offset outside it. This comes after everything that uses the
    // pool, since a later addition could bring the offset back into range.
    if (!c.slotInPool) b.c.items[open].valueOffset = b.c.PoolSize();
    // The slots in the table are written for exactly this layout; a change to the built code must
    // change them too.
    ASSERT_EQ(b.c.CodeCount(), 13);

    engine.Flag.fill(0);
    Script* s = test::PushCompiled(engine, b.c);
    EXPECT_TRUE(ScriptStepRun(engine));
    // In both outcomes the script reaches its end, so pc alone does not tell whether the block was
    // skipped; Flag[1] does.
    EXPECT_EQ(s->pc, 13);
    EXPECT_EQ(engine.Flag[1], c.skipped ? 0 : 1);
    EXPECT_EQ(engine.Flag[2], 1);
    engine.Stack.Clear();
  }
}

TEST_F(ControlTest, CallsAndJumpsWithinAFileAndToOtherFiles) {
  struct Case {
    const char* name;
    const char* start;
    std::map<std::string, std::string> others;
    std::vector<int32_t> flags;  // Flag[1] to Flag[5]
  };
  // In the first row Sub sets Flag[2] to 2, Return leads back to the caller, Flag[3] becomes 3,
  // and the jump passes over Sub to End. In the second row Sub has no Return, so the copy runs on
  // through End and adds 1 to Flag[5]. The caller reads that 1 into Flag[3], then reaches End
  // itself and makes it 2.
  const Case cases[] = {
      {"a label runs in a fresh copy of the file until Return",
       "Flag[1] = 1 ScriptCall(Sub) Flag[3] = Flag[2] + 1 ScriptJump(End) "
       "Sub Flag[2] = 2 Return() Flag[4] = 4 End Flag[5] = Flag[5] + 1",
       {},
       {1, 2, 3, 0, 1}},
      {"a label's copy that runs to its end",
       "ScriptCall(Sub) Flag[3] = Flag[5] ScriptJump(End) Sub Flag[2] = 2 End Flag[5] = Flag[5] + 1",
       {},
       {0, 2, 1, 0, 2}},
      {"another file, from its start and from a label",
       "ScriptCall(\"sub.krs\") Flag[2] = Flag[1] + 1 ScriptCall(\"sub.krs\", Two) Flag[4] = Flag[3] + 1",
       {{"sub.krs", "Flag[1] = Flag[1] + 1 Return() Two Flag[3] = 3"}},
       {1, 2, 3, 4, 0}},
      {"a file named by a String element",
       "String[1] = \"sub.krs\" ScriptCall(String[1]) Flag[2] = 2",
       {{"sub.krs", "Flag[1] = 1"}},
       {1, 2, 0, 0, 0}},
      {"a jump to a file replaces the script; the one below goes on",
       "ScriptCall(\"mid.krs\") Flag[5] = 5",
       {{"mid.krs", "ScriptJump(\"end.krs\") Flag[4] = 4"}, {"end.krs", "Flag[1] = 1 There Flag[2] = 2"}},
       {1, 2, 0, 0, 5}},
      {"a jump to a label of a file",
       "ScriptCall(\"mid.krs\") Flag[5] = 5",
       {{"mid.krs", "ScriptJump(\"end.krs\", There) Flag[4] = 4"}, {"end.krs", "Flag[1] = 1 There Flag[2] = 2"}},
       {0, 2, 0, 0, 5}},
      {"a missing file: the pushed script ends at once",
       "ScriptCall(\"nofile.krs\") Flag[1] = 1 ScriptJump(\"nofile.krs\") Flag[2] = 2",
       {},
       {1, 0, 0, 0, 0}},
      {"other operand counts do nothing",
       "ScriptCall() ScriptJump() ScriptCall(\"sub.krs\", A, B) Flag[1] = 1",
       {{"sub.krs", "A Flag[2] = 2"}},
       {1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptFolder folder;
    engine.Flag.fill(0);
    // A missing file's box is answered Ignore: the game goes on.
    MessageBoxAnswersSet("ignore,ignore");
    // In the missing file row the call comes back and Flag[1] is set. The jump has already
    // replaced the caller, so Flag[2] stays 0.
    test::RunGame(engine, folder, c.start, c.others);
    EXPECT_TRUE(engine.Stack.Empty());
    EXPECT_EQ(Flags(1, 5), c.flags);
    EXPECT_TRUE(LabelErrors().empty());
  }
}

TEST_F(ControlTest, LabelErrorBoxes) {
  const std::string head = "\n\nCommand[";
  struct Case {
    const char* start;
    std::string box;
    std::vector<int32_t> flags;  // Flag[1], Flag[2]: the script went on, nothing was run elsewhere
  };
  // A failed lookup leaves the current script in place, and the statement after it runs. Flag[2]
  // staying 0 shows that sub.krs is not run from its start when its label is missing. A Flag
  // element is no valid target, unlike the String element in the test above.
  const Case cases[] = {
      {"ScriptCall(Missing) Flag[1] = 1",
       "ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[start.krs]\n\nCallLabel[Missing]",
       {1, 0}},
      {"ScriptCall(\"sub.krs\", Missing) Flag[1] = 1",
       "ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[start.krs]\n\nCallFile[sub.krs]\n"
       "CallLabel[Missing]",
       {1, 0}},
      {"ScriptJump(Missing) Flag[1] = 1",
       "ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[start.krs]\n\nJumpLabel[Missing]",
       {1, 0}},
      {"ScriptJump(\"sub.krs\", Missing) Flag[1] = 1",
       "ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[start.krs]\n\nJumpFile[sub.krs]\n"
       "JumpLabel[Missing]",
       {1, 0}},
      {"ScriptCall(5) Flag[1] = 1",
       "ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[start.krs]\n\n"
       "Parameter is NotLabelType and NotStringType",
       {1, 0}},
      {"ScriptJump(Flag[3]) Flag[1] = 1",
       "ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[start.krs]\n\n"
       "Parameter is NotLabelType and NotStringType",
       {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    test::ScriptFolder folder;
    engine.Flag.fill(0);
    // Drops boxes left from before this run, so the comparison below sees only its own.
    MessageBoxRecordsTake();
    test::RunGame(engine, folder, c.start, {{"sub.krs", "Flag[2] = 2"}});
    EXPECT_EQ(LabelErrors(), std::vector<std::string>{c.box});
    EXPECT_EQ(Flags(1, 2), c.flags);
  }
}

// Calls nest up to the stack's limit; a call beyond it shows the box, is not
// made, and ends the game in order.
TEST_F(ControlTest, CallsNestedBeyondTheStackLimitEndTheGame) {
  // Each level adds 1 to Flag[1] and calls itself while that is below Flag[9]; on the way back
  // each adds 1 to Flag[2]. With a limit of 3, Flag[1] goes 1, 2, 3 over two calls, and Flag[2]
  // ends at 3. The start script is itself the first level.
  const std::string counted = "L Flag[1] = Flag[1] + 1 If(Flag[1] < Flag[9]) { ScriptCall(L) } Flag[2] = Flag[2] + 1";
  struct Case {
    const char* name;
    std::string start;
    std::map<std::string, std::string> others;
    int32_t limit;  // Flag[9]
    bool overflows;
    const char* script;  // the script whose call went too deep
  };
  // The box names the script at the deepest level. In the last row start.krs sits at odd depths
  // and b.krs at even ones, so expecting b.krs relies on kScriptStackDepthMax being even. That row
  // does not read Flag[9].
  const Case cases[] = {
      {"calls to the limit", counted, {}, kScriptStackDepthMax, false, ""},
      {"one call more", counted, {}, kScriptStackDepthMax + 1, true, "start.krs"},
      {"two files that call each other",
       "ScriptCall(\"b.krs\") Flag[2] = 1",
       {{"b.krs", "ScriptCall(\"start.krs\") Flag[2] = 1"}},
       0,
       true,
       "b.krs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptFolder folder;
    engine.Flag.fill(0);
    // Must follow the fill, which would wipe the limit.
    engine.Flag[9] = c.limit;
    // The exit status is kept outside the engine, so it is reset for each row and once more after
    // the loop for the tests that follow.
    ExitStatusReset();
    MessageBoxRecordsTake();
    test::RunGame(engine, folder, c.start, c.others);
    const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
    if (!c.overflows) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(engine.Stack.Empty());
      EXPECT_EQ(engine.Flag[2], kScriptStackDepthMax);  // every level went on after its call
      EXPECT_EQ(ExitStatusGet(), kExitNormal);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kScriptStackOverflowCaption);
    EXPECT_EQ(boxes[0].text, "ScriptStack OverFlow\n\nScripte[" + std::string(c.script) + "]\n\nDepth[" +
                                 std::to_string(kScriptStackDepthMax) + "]");
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONERROR);
    // The stack is not unwound: the refused script was never pushed, and the levels below it are
    // still there when the game ends.
    EXPECT_EQ(engine.Stack.Depth(), kScriptStackDepthMax);
    EXPECT_EQ(engine.Flag[2], 0);  // nothing ran after the call that failed
    EXPECT_TRUE(ApplicationGet().QuitRequested);
    EXPECT_EQ(ExitStatusGet(), kExitScriptStackOverflow);
    // The failed run leaves a full stack and a quit request, which the next row must not start
    // with.
    fresh.Renew();
  }
  ExitStatusReset();
}

TEST_F(ControlTest, ReturnStoresIntoThePendingTargetOfItsOwnScript) {
  struct Case {
    std::vector<int32_t> operands;
    int32_t want;
  };
  // Only a single operand is a return value. With none or with two, 0 is stored, not the first or
  // the last of them.
  const Case cases[] = {{{5}, 5}, {{}, 0}, {{5, 6}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands.size());
    // Flag[1] is the pending target of Return; Flag[2] = 1 after it never runs.
    ScriptBuilder b;
    // The element is placed with no "=" after it, so it is still waiting for a value when Return
    // runs.
    b.Mark(b.FlagElement("Flag", 1));
    const int32_t ret = b.Command("Return");
    // Written out by hand in the layout of a call: the command, the operand count, then the
    // operands.
    b.c.code.push_back(ret);
    b.c.code.push_back(static_cast<int32_t>(c.operands.size()));
    for (int32_t v : c.operands) b.c.code.push_back(b.Int(v));
    b.Mark(b.FlagElement("Flag", 2));
    b.Call(b.Command("="), {b.Int(1)});
    // Starting from 9 shows that an expected 0 was really stored and is not just an untouched
    // flag.
    engine.Flag[1] = 9;
    engine.Flag[2] = 0;
    test::PushCompiled(engine, b.c);
    ScriptStackRun(engine);
    EXPECT_EQ(engine.Flag[1], c.want);
    EXPECT_EQ(engine.Flag[2], 0);
  }
}

TEST_F(ControlTest, RestartAsksTheGameWindowToReturnToTheTitle) {
  struct Case {
    const char* script;
    const char* answers;
    std::vector<std::string> boxes;
    bool title;
  };
  const std::string ask = "確認: タイトルへ戻りますか？";
  // Declared before the ScopedDoor that points at it, so it is destroyed after it.
  GameWindowDoor window;
  ScopedDoor<WindowDoor> useWindow(WindowDoorSlot(), &window);
  // Only a nonzero operand skips the question; Restart(0) asks just as Restart() does. Cancel
  // makes no request, and the script goes on to set Flag[1].
  const Case cases[] = {
      {"Restart(1) Flag[1] = 1", "", {}, true},
      {"Restart() Flag[1] = 1", "ok", {ask}, true},
      {"Restart(0) Flag[1] = 1", "cancel", {ask}, false},
  };
  Application& app = fresh.app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    engine.Flag.fill(0);
    // Cleared for each row, since the request granted in the row before would hide a missing one
    // here, or fail the cancel row.
    app.TitleReturnRequest = false;
    MessageBoxAnswersSet(c.answers);
    Script* s = test::PushCompiled(engine, test::CompileText(c.script));
    ScriptStepRun(engine);
    EXPECT_EQ(test::BoxesTaken(), c.boxes);
    EXPECT_EQ(app.TitleReturnRequest.load(), c.title);
    // A return to the title stops the step loop after Restart.
    EXPECT_EQ(engine.Flag[1], c.title ? 0 : 1);
    // When the title is requested the script stops before its end and is still on the stack, so it
    // is removed by hand before the next row.
    engine.Stack.Pop(s);
  }
  app.TitleReturnRequest = false;
}

TEST_F(ControlTest, InsideATimeInterruptBlockOnlyCommandsMarkedForItRun) {
  test::TestClock clock(test::TestClock::kRunning);
  test::ScriptFolder folder;
  // Set directly, so the whole script is treated as the inside of an interrupt block without one
  // having to fire.
  engine.InterruptBlockActive = 1;
  // Wait, ScriptJump and TimerWait are skipped; "=", If, Random, TimerStart
  // and ScriptCall run.
  test::RunGame(engine, folder,
                "TimerStart(0) Wait(5000) TimerWait(0, 5000) Flag[1] = 1 ScriptJump(End) Flag[2] = 2 End "
                "ScriptCall(\"sub.krs\") If(0) { Flag[3] = 3 } Flag[4] = Random(0) + 4",
                {{"sub.krs", "Flag[5] = 5"}});
  engine.InterruptBlockActive = 0;
  // Both waits ask for 5000, so an elapsed time of 0 shows that neither of them waited.
  EXPECT_EQ(clock.Elapsed(), 0u);
  EXPECT_NE(fresh.app.ScriptTimerTable[0], 0u);
  // Flag[2] is 2 because the skipped jump lets execution fall through to that statement. Flag[3]
  // stays 0 because If still evaluates its condition and skips its block, and Flag[4] is 4 because
  // Random(0) gives 0.
  EXPECT_EQ(Flags(1, 5), (std::vector<int32_t>{1, 2, 0, 4, 5}));
}

}  // namespace
}  // namespace kiru
