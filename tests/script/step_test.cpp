// The step loop: operand binding, result storing, the per-instruction checks,
// the text-output repetition and the variable range messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "script/variables.h"
#include "script_fixture.h"

namespace kiru {
namespace {

using test::BoxesTaken;
using test::HandlerSwap;
using test::PushCompiled;
using test::RecordingDoors;
using test::ScriptBuilder;

// What a recording handler saw of one operand.
struct Seen {
  int32_t type = -1;
  // Kept apart from the value because an operand without integer storage is recorded with 0 too. A
  // Flag element that holds 0 and a bare array name differ only here, just as hasText tells an
  // empty text from no text.
  bool isInt = false;
  int32_t value = 0;
  bool hasText = false;
  std::string text;
};

// One handler call. Names and texts are copied into strings, so a record can still be read after
// its script has left the stack.
struct Recorded {
  std::string command;
  std::vector<Seen> operands;
  uint8_t already = 0;
};

// Filled in call order by Record and by the text-output handler. SetUp empties it once per test,
// so a test that loops over cases and counts calls has to clear it for each case.
std::vector<Recorded> gCalls;
// No value and ScriptValue::None() are different answers: with no value the target keeps what it
// held, while None is stored as 0 or an empty text in slots and elements.
ScriptResult gResult;
int32_t gWrite = 0;           // written through integer operands when not 0
// INT32_MIN means "leave nextPc alone", so a test can't hand that exact value to the script; the
// program counter test uses INT32_MIN + 1 instead.
int32_t gNextPc = INT32_MIN;  // given to the running script when set
bool gQuit = false;

// Stands in for real commands and is steered through the globals above, because a handler receives
// nothing but the engine and its operands. It notes what it was given, then applies the write, the
// jump and the quit request, and returns gResult last.
ScriptResult Record(ScriptEngine& engine, int32_t count, const Operand* ops) {
  Recorded r;
  r.command = engine.CurrentCommand->name;
  r.already = engine.CurrentAlready;
  for (int32_t i = 0; i < count; ++i) {
    Seen s;
    s.type = ops[i].itemType;
    s.isInt = ops[i].IsInt();
    s.value = ops[i].Int();
    s.hasText = ops[i].IsText();
    s.text = ops[i].text;
    r.operands.push_back(s);
    // The write comes after the value has been noted, so a record shows what was bound (42, say)
    // while the storage behind it ends up as gWrite.
    if (gWrite != 0) ops[i].IntSet(gWrite);
  }
  gCalls.push_back(r);
  if (gNextPc != INT32_MIN) engine.Stack.Top()->nextPc = gNextPc;
  if (gQuit) ApplicationGet().QuitRequested = true;
  return gResult;
}

// Reduces the records to command names in the order they ran, which is enough for tests about
// which instructions were reached or skipped.
std::vector<std::string> CommandsRun() {
  std::vector<std::string> out;
  for (const Recorded& r : gCalls) out.push_back(r.command);
  return out;
}

// Puts Record behind three commands for the length of one test. Commands that are not swapped
// here, such as "=", keep whatever handler they have, and a test may lay a further HandlerSwap
// over one of these.
class StepTest : public ::testing::Test {
 protected:
  // The globals outlive the fixture, so a quit request or a jump left by one test would otherwise
  // act in the next.
  void SetUp() override {
    gCalls.clear();
    gResult.reset();
    gWrite = 0;
    gNextPc = INT32_MIN;
    gQuit = false;
  }

  test::FreshEngine fresh;
  // Bound to a member of fresh, as app is, so fresh has to be declared before both of them.
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  HandlerSwap random{"Random", Record};  // runs inside interrupt blocks
  HandlerSwap wait{"Wait", Record};      // skipped inside interrupt blocks
  HandlerSwap soundPlay{"SoundPlay", Record};
};

// Passes one operand of each kind to a single call and compares what the handler saw. An integer
// operand must also lead back to its storage, which the write of 100 checks after the run.
TEST_F(StepTest, OperandsAreBoundByTheirItemType) {
  ScriptBuilder b;
  int32_t strVar = b.Variable();
  int32_t intVar = b.Variable();
  // Variable() gives an untyped temporary, so the two typed ones are made by changing the item's
  // type by hand. They are created first and therefore own variables[0] and variables[1], which
  // are filled below; the one made inside the table stays untyped.
  b.c.items[strVar].type = kItemStringVariable;
  b.c.items[intVar].type = kItemIntVariable;
  int32_t textItem = b.Item(kItemText, 0, b.Text("three"), 0);
  struct Case {
    int32_t item;
    Seen want;
  };
  const std::vector<Case> cases = {
      {b.Symbol("Label"), {kItemSymbol, false, 0, true, "Label"}},
      {b.Int(42), {kItemIntConstant, true, 42, false, ""}},
      {b.Str("abc"), {kItemStringLiteral, false, 0, true, "abc"}},
      {textItem, {kItemText, false, 0, true, "three"}},
      {b.FlagName("Flag"), {kItemFlagArrayName, false, 0, false, ""}},
      {b.StringName(kHeroNameVariable), {kItemStringName, false, 0, true, "Taro"}},
      {b.StringName(kTempGlobalStringVariable), {kItemStringName, false, 0, false, ""}},
      {b.StringName(kGenericStringVariable), {kItemStringName, false, 0, true, "gen"}},
      {b.StringName("String"), {kItemStringName, false, 0, false, ""}},
      {b.FlagElement("Flag", 7), {kItemFlagElement, true, 9, false, ""}},
      {b.FlagElement("GlobalFlag", 9999), {kItemFlagElement, true, 3, false, ""}},
      {b.StringElement("String", 5), {kItemStringElement, false, 0, true, ""}},
      {b.StringElement("GlobalString", 2), {kItemStringElement, false, 0, true, "g"}},
      {b.Variable(), {kItemVariable, false, 0, false, ""}},
      {intVar, {kItemIntVariable, true, 6, false, ""}},
      {strVar, {kItemStringVariable, false, 0, true, "v"}},
      {b.Command("Wait"), {kItemCommand, false, 0, false, ""}},
  };
  std::vector<int32_t> ops;
  for (const Case& c : cases) ops.push_back(c.item);
  // An instruction is laid out as the command's item, the operand count and then one item index
  // per operand. It is written word by word here because the operands come from a vector.
  b.c.code.push_back(b.Command("Random"));
  b.c.code.push_back(static_cast<int32_t>(ops.size()));
  b.c.code.insert(b.c.code.end(), ops.begin(), ops.end());

  app.HeroName = "Taro";
  engine.GenericString = "gen";
  engine.Flag[7] = 9;
  app.GlobalFlag[9999] = 3;
  app.GlobalString[2] = "g";
  Script* s = PushCompiled(engine, b.c);
  // The values are set after the push because the temporaries belong to the running Script, not to
  // the compiled code.
  s->variables[0] = ScriptValue::Text("v");
  s->variables[1] = ScriptValue::Int(6);

  gWrite = 100;
  EXPECT_TRUE(ScriptStepRun(engine));
  ASSERT_EQ(gCalls.size(), 1u);
  ASSERT_EQ(gCalls[0].operands.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Seen& got = gCalls[0].operands[i];
    const Seen& want = cases[i].want;
    SCOPED_TRACE("operand " + std::to_string(i));
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.isInt, want.isInt);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.hasText, want.hasText);
    EXPECT_EQ(got.text, want.text);
  }
  // Integers were bound by address: the handler wrote through them.
  EXPECT_EQ(s->compiled.PoolIntGet(s->compiled.items[cases[1].item].valueOffset), 100);
  EXPECT_EQ(engine.Flag[7], 100);
  EXPECT_EQ(app.GlobalFlag[9999], 100);
  EXPECT_EQ(s->variables[1].value, 100);
  // Bare array names, the unset special string and the untyped temporary bind to nothing without
  // raising a message; only an index outside its array does.
  EXPECT_TRUE(BoxesTaken().empty());
}

// One result offered to one target. A want of "-" means the target has no storage to read back, so
// such a case rests on the messages and on pendingFlag.
struct StoreCase {
  const char* name;
  int kind;  // which target the script gets (see TargetMake)
  ScriptResult result;
  std::string want;  // the target afterwards, as TargetRead shows it
};

// Targets: 0 int constant, 1 named int, 2 string literal, 3 "Flag", 4 the
// protagonist name, 5 tempglobalstring, 6 "String", 7 Flag[3], 8 Flag[65536],
// 9 String[4], 10 String[-1], 11 an untyped temporary, 12 a text temporary.
int32_t TargetMake(ScriptBuilder& b, int kind) {
  // Returns the item index to be marked as the target. Kind 0 starts at 1, so the case without a
  // result can show that the 1 is still there.
  switch (kind) {
    case 0:
      return b.Int(1);
    case 1:
      return b.Item(kItemNamedInt, b.Text("n"), b.Slot(1), 0);
    case 2:
      return b.Str("lit");
    case 3:
      return b.FlagName("Flag");
    case 4:
      return b.StringName(kHeroNameVariable);
    case 5:
      return b.StringName(kTempGlobalStringVariable);
    case 6:
      return b.StringName("String");
    case 7:
      return b.FlagElement("Flag", 3);
    case 8:
      return b.FlagElement("Flag", 65536);
    case 9:
      return b.StringElement("String", 4);
    case 10:
      return b.StringElement("String", -1);
    case 11:
      return b.Variable();
    default: {
      // Kind 12 is a temporary retyped to text before the run, which lets a case show that an
      // integer result turns it back into an integer temporary.
      int32_t v = b.Variable();
      b.c.items[v].type = kItemStringVariable;
      return v;
    }
  }
}

// Reads through the pushed script rather than the builder, since the run changes the script's own
// pool, variables and item types.
std::string TargetRead(ScriptEngine& engine, Script& s, int32_t item, int kind) {
  const ScriptItem& it = s.compiled.items[item];
  switch (kind) {
    case 0:
    case 1:
      return std::to_string(s.compiled.PoolIntGet(it.valueOffset));
    case 2:
      return s.compiled.PoolText(it.valueOffset);
    case 4:
      return ApplicationGet().HeroName;
    case 5:
      // The brackets separate a special string that was set to an empty text, "[]", from one that
      // was never set, "none".
      return engine.tempglobalstring ? "[" + *engine.tempglobalstring + "]" : "none";
    case 7:
      return std::to_string(engine.Flag[3]);
    case 9:
      return engine.String[4];
    case 11:
    case 12: {
      const ScriptValue& v = s.variables[it.valueOffset];
      // A store into a temporary changes the item's type as well as its value, so both are shown.
      // An untyped temporary of type 10 becomes "11:3" after the integer 3 and "12:t" after the
      // text "t".
      return std::to_string(it.type) + ":" + (v.type == kValueText ? v.text : std::to_string(v.value));
    }
    // Reached by kinds 3, 6, 8 and 10: array names without an index and elements outside their
    // array.
    default:
      return "-";
  }
}

// Each script marks a target and then calls Random, whose result goes to the mark. A result of the
// wrong kind is not refused: an integer slot takes 0 for a text, and a string target takes an
// empty text for an integer.
TEST_F(StepTest, ResultsAreStoredByTheTargetType) {
  const std::vector<StoreCase> cases = {
      {"int slot takes an integer", 0, ScriptValue::Int(5), "5"},
      {"int slot takes 0 for a text", 0, ScriptValue::Text("x"), "0"},
      {"int slot takes 0 for an empty result", 0, ScriptValue::None(), "0"},
      {"no result leaves the slot", 0, std::nullopt, "1"},
      {"named int", 1, ScriptValue::Int(7), "7"},
      {"a literal is no target", 2, ScriptValue::Text("new"), "lit"},
      {"Flag without an index", 3, ScriptValue::Int(5), "-"},
      {"protagonist takes a text", 4, ScriptValue::Text("Hana"), "Hana"},
      {"protagonist takes an empty text for an integer", 4, ScriptValue::Int(5), ""},
      {"special string takes a text", 5, ScriptValue::Text("t"), "[t]"},
      {"special string takes an empty text for no text", 5, ScriptValue::None(), "[]"},
      {"String without an index", 6, ScriptValue::Text("s"), "-"},
      {"flag element", 7, ScriptValue::Int(-4), "-4"},
      {"flag element takes 0 for a text", 7, ScriptValue::Text("x"), "0"},
      {"flag element outside the array", 8, ScriptValue::Int(5), "-"},
      {"string element", 9, ScriptValue::Text("s"), "s"},
      {"string element takes an empty text for an integer", 9, ScriptValue::Int(3), ""},
      {"string element outside the array", 10, ScriptValue::Text("s"), "-"},
      {"temporary becomes an integer", 11, ScriptValue::Int(3), "11:3"},
      {"temporary becomes a text", 11, ScriptValue::Text("t"), "12:t"},
      {"temporary keeps its type on an empty result", 11, ScriptValue::None(), "10:0"},
      {"text temporary becomes an integer", 12, ScriptValue::Int(8), "11:8"},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh.Renew();
    // No case wants "old", so a wanted empty text proves that a store took place and not that the
    // element was empty from the start.
    engine.String[4] = "old";
    ApplicationGet().HeroName = "old";
    ScriptBuilder b;
    const int32_t target = TargetMake(b, c.kind);
    // A mark is a single code word without an operand count. It makes the item the pending target
    // for the next instruction that delivers its result.
    b.Mark(target);
    b.Call(b.Command("Random"));
    Script* s = PushCompiled(engine, b.c);
    gResult = c.result;
    EXPECT_TRUE(ScriptStepRun(engine));
    EXPECT_EQ(TargetRead(engine, *s, target, c.kind), c.want);
    // The target is used up by every outcome in the table, even when the handler returns no value
    // or the target can't hold one. If it stayed pending, a later command's result would land in
    // it.
    EXPECT_EQ(s->pendingFlag, 0);
    const std::vector<std::string> boxes = BoxesTaken();
    // Of the targets that can't be stored to, only the flag element outside its array raises a
    // message. String[-1] and the bare names drop the result silently.
    if (c.kind == 8) {
      EXPECT_EQ(boxes, std::vector<std::string>{"NomalFlag Out Of Area Error: NomalFlag Out Of Area\n\n  Flag[65536]"});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

// Checks both sides of each limit: Flag and String end at index 65535, GlobalFlag and GlobalString
// at 9999. Flag arrays report a bad read and a bad write, while string arrays report only the
// read.
TEST_F(StepTest, ElementsOutsideTheirArraysAreReported) {
  struct Case {
    const char* array;
    int32_t index;
    bool write;
    std::string box;  // "" for none
  };
  const std::vector<Case> cases = {
      {"Flag", 65535, false, ""},
      {"Flag", 65535, true, ""},
      {"Flag", 65536, false, "NomalFlag Out Of Area Error: NomalFlag Out Of Area\n\n  Flag[65536]"},
      {"Flag", 65536, true, "NomalFlag Out Of Area Error: NomalFlag Out Of Area\n\n  Flag[65536]"},
      {"Flag", -1, false, "NomalFlag Out Of Area Error: NomalFlag Out Of Area\n\n  Flag[-1]"},
      {"GlobalFlag", 9999, true, ""},
      {"GlobalFlag", 10000, false, "GlobalFlag Out Of Area Error: GlobalFlag Out Of Area\n\n  GlobalFlag[10000]"},
      {"GlobalFlag", 10000, true, "GlobalFlag Out Of Area Error: GlobalFlag Out Of Area\n\n  GlobalFlag[10000]"},
      {"String", 65535, false, ""},
      {"String", 65536, false, "NomalFlag Out Of Area Error: NomalString Out Of Area\n\n  String[65536]"},
      {"String", 65536, true, ""},
      {"String", -1, true, ""},
      {"GlobalString", 10000, false,
       "GlobalString Out Of Area Error: GlobalString Out Of Area\n\n  GlobalString[10000]"},
      {"GlobalString", 10000, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.array) + "[" + std::to_string(c.index) + "]" + (c.write ? " written" : " read"));
    fresh.Renew();
    gCalls.clear();
    ScriptBuilder b;
    // The search for "Flag" matches both Flag and GlobalFlag and neither string array, so it picks
    // the right builder call and the right kind of result.
    const bool isFlag = std::string(c.array).find("Flag") != std::string::npos;
    const int32_t element = isFlag ? b.FlagElement(c.array, c.index) : b.StringElement(c.array, c.index);
    if (c.write) {
      b.Mark(element);
      b.Call(b.Command("Random"));
      // The value stays in gResult for the read cases that follow, where it has no effect because
      // they mark no target.
      gResult = isFlag ? ScriptValue::Int(77) : ScriptValue::Text("w");
    } else {
      b.Call(b.Command("Random"), {element});
    }
    PushCompiled(engine, b.c);
    ScriptStepRun(engine);
    const std::vector<std::string> boxes = BoxesTaken();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    }
    ASSERT_EQ(gCalls.size(), 1u);  // the instruction runs either way
    if (!c.write) {
      // A reported operand refers to no storage.
      EXPECT_EQ(gCalls[0].operands[0].isInt, isFlag && c.box.empty());
      EXPECT_EQ(gCalls[0].operands[0].hasText, !isFlag && c.box.empty());
    }
  }
  // The second case stored 77 here; the Renew before each later case cleared it again, and no
  // store outside the array has landed on the last element since.
  EXPECT_EQ(engine.Flag[65535], 0);
}

// Random's 31 is stored through the mark and read back as an operand of the next instruction. Wait
// returns 31 as well, but without a pending target that result is dropped.
TEST_F(StepTest, HighestElementsHoldTheirValues) {
  ScriptBuilder b;
  int32_t flag = b.FlagElement("Flag", 65535);
  int32_t global = b.FlagElement("GlobalFlag", 9999);
  b.Mark(flag);
  b.Call(b.Command("Random"));
  b.Call(b.Command("Wait"), {flag, global});
  PushCompiled(engine, b.c);
  app.GlobalFlag[9999] = 12;
  gResult = ScriptValue::Int(31);
  ScriptStepRun(engine);
  EXPECT_EQ(engine.Flag[65535], 31);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].operands[0].value, 31);
  EXPECT_EQ(gCalls[1].operands[1].value, 12);
}

// The step loop gives an untouched element as a text of length 0, so a handler can read it without
// a check. ScriptOperandAddress, tested next, treats the same element as no text.
TEST_F(StepTest, AnEmptyStringElementIsGivenAnEmptyText) {
  ScriptBuilder b;
  b.Call(b.Command("Random"), {b.StringElement("String", 5)});
  PushCompiled(engine, b.c);
  ScriptStepRun(engine);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_TRUE(gCalls[0].operands[0].hasText);
  EXPECT_EQ(gCalls[0].operands[0].text, "");
  EXPECT_EQ(engine.String[5], "");
}

// Calls ScriptOperandAddress directly, without running the script. It refuses the same indices as
// the step loop but words its messages differently, naming "FlagTable" for example, so the two
// sets of strings must not be merged.
TEST_F(StepTest, OperandAddressesForTheChoiceEngine) {
  struct Case {
    const char* array;
    int32_t index;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"Flag", 65536, "Flag Out Of Area Error: FlagTable Out Of Area\n\n  Flag[65536]"},
      {"GlobalFlag", 10000, "GlobalFlag Out Of Area Error: GlobalFlagTable Out Of Area\n\n  GlobalFlag[10000]"},
      {"String", 65536, "NomalFlag Out Of Area Error: StringTable Out Of Area\n\n  StringFlag[65536]"},
      {"GlobalString", -3, "GlobalFlag Out Of Area Error: GlobalStringTable Out Of Area\n\n  GlobalStringFlag[-3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.array);
    ScriptBuilder b;
    const bool isFlag = std::string(c.array).find("Flag") != std::string::npos;
    const int32_t element = isFlag ? b.FlagElement(c.array, c.index) : b.StringElement(c.array, c.index);
    Script* s = PushCompiled(engine, b.c);
    Operand op = ScriptOperandAddress(engine, *s, element);
    EXPECT_FALSE(op.IsInt());
    EXPECT_FALSE(op.IsText());
    EXPECT_EQ(BoxesTaken(), std::vector<std::string>{c.box});
    engine.Stack.Clear();
  }
  ScriptBuilder b;
  const int32_t flag = b.FlagElement("Flag", 2);
  const int32_t text = b.StringElement("String", 5);
  Script* s = PushCompiled(engine, b.c);
  // Compares the address itself and not the value, because a caller writes through it into the
  // engine's array.
  EXPECT_EQ(ScriptOperandAddress(engine, *s, flag).intAddress, &engine.Flag[2]);
  EXPECT_FALSE(ScriptOperandAddress(engine, *s, text).IsText());  // an empty element is no text
  engine.String[5] = "x";
  EXPECT_STREQ(ScriptOperandAddress(engine, *s, text).text, "x");
  EXPECT_TRUE(BoxesTaken().empty());
}

// Wait comes first, so the loop must step over its operand count and operand correctly to find
// SoundPlay behind it.
TEST_F(StepTest, InterruptBlocksRunOnlyCommandsWithTheInterruptFlag) {
  ScriptBuilder b;
  b.Call(b.Command("Wait"), {b.Int(100)});
  b.Call(b.Command("SoundPlay"), {b.Int(1)});
  PushCompiled(engine, b.c);
  engine.InterruptBlockActive = 1;
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(CommandsRun(), std::vector<std::string>{"SoundPlay"});
}

// RandomNumber is not a known command, yet its operand is still bound, which is why Flag[70000] is
// reported. Nothing takes the mark on Flag[1], so the 9 from the next command goes there.
TEST_F(StepTest, AnUnknownCommandBindsItsOperandsAndKeepsThePendingTarget) {
  ScriptBuilder b;
  const int32_t unknown = b.Command("RandomNumber");
  b.Mark(b.FlagElement("Flag", 1));
  b.Call(unknown, {b.FlagElement("Flag", 70000)});
  b.Call(b.Command("Random"));
  Script* s = PushCompiled(engine, b.c);
  gResult = ScriptValue::Int(9);
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(BoxesTaken(),
            std::vector<std::string>{"NomalFlag Out Of Area Error: NomalFlag Out Of Area\n\n  Flag[70000]"});
  EXPECT_EQ(CommandsRun(), std::vector<std::string>{"Random"});
  EXPECT_EQ(engine.Flag[1], 9);
  // The field caches the command's row number plus one, so 0 means that no row is known. A failed
  // lookup must leave it at 0.
  EXPECT_EQ(s->compiled.items[unknown].extra, 0);
}

// An "=" with nothing to compute has no result to deliver and must not use up the mark. This
// differs from a handler that runs and returns no value, after which the mark is gone.
TEST_F(StepTest, AnExpressionWithoutOperandsPassesThePendingTargetOn) {
  ScriptBuilder b;
  b.Mark(b.FlagElement("Flag", 4));
  b.Call(b.Command("="));
  b.Call(b.Command("Random"), {b.Int(10)});
  PushCompiled(engine, b.c);
  gResult = ScriptValue::Int(6);
  ScriptStepRun(engine);
  EXPECT_EQ(engine.Flag[4], 6);
}

// The code is one word long, so the loop ends with the mark still waiting. Reaching the end must
// not store a default 0 over the 5.
TEST_F(StepTest, APendingTargetAtTheEndIsLeftUnchanged) {
  ScriptBuilder b;
  b.Mark(b.FlagElement("Flag", 2));
  Script* s = PushCompiled(engine, b.c);
  engine.Flag[2] = 5;
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(engine.Flag[2], 5);
  EXPECT_EQ(s->pc, 1);
}

TEST_F(StepTest, ElseStepsOverItsBlockOnlyWhenTheBraceLeadsInsideTheCode) {
  // The code has seven words: else, the brace, Random in 2 and 3, the closing brace in 4,
  // SoundPlay in 5 and 6. The loop goes on one word after the slot, so 4 leads to SoundPlay at 5,
  // and 5 leads to word 6, past the command word, so nothing runs. With -1 and 99 there is no jump
  // and the block runs.
  for (int32_t slot : {4, -1, 99, 5}) {
    SCOPED_TRACE("brace slot " + std::to_string(slot));
    gCalls.clear();
    ScriptBuilder b;
    b.Mark(b.Symbol("else"));
    b.Mark(b.Symbol("{", slot));  // 1
    b.Call(b.Command("Random"));  // 2, 3
    b.Mark(b.Symbol("}", 1));     // 4
    b.Call(b.Command("SoundPlay"));
    Script* s = PushCompiled(engine, b.c);
    EXPECT_TRUE(ScriptStepRun(engine));
    const std::vector<std::string> want = slot == 4   ? std::vector<std::string>{"SoundPlay"}
                                          : slot == 5 ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"Random", "SoundPlay"};
    EXPECT_EQ(CommandsRun(), want);
    EXPECT_EQ(s->pc, s->CodeCount());
    engine.Stack.Clear();
  }
}

// The handler of the first command sets nextPc to a place outside the code. This counts as a
// normal end: the run returns true, and pc is brought to CodeCount instead of keeping the bad
// value.
TEST_F(StepTest, AProgramCounterOutsideTheCodeEndsTheScript) {
  for (int32_t next : {-5, 1000, INT32_MIN + 1}) {
    SCOPED_TRACE(next);
    gCalls.clear();
    ScriptBuilder b;
    b.Call(b.Command("Random"));
    b.Call(b.Command("SoundPlay"));
    Script* s = PushCompiled(engine, b.c);
    gNextPc = next;
    EXPECT_TRUE(ScriptStepRun(engine));
    EXPECT_EQ(CommandsRun(), std::vector<std::string>{"Random"});
    EXPECT_EQ(s->pc, s->CodeCount());
    engine.Stack.Clear();
  }
}

// 128 operands is the last count that runs. With 129 the whole instruction is stepped over, its
// operands included, and the loop carries on with SoundPlay.
TEST_F(StepTest, MoreThan128OperandsAreReportedAndNotRun) {
  for (int32_t n : {128, 129}) {
    SCOPED_TRACE(n);
    gCalls.clear();
    ScriptBuilder b;
    // The same item fills every operand position, since only the count matters here.
    const int32_t one = b.Int(1);
    b.Mark(b.FlagElement("Flag", 8));
    b.c.code.push_back(b.Command("Random"));
    b.c.code.push_back(n);
    for (int32_t i = 0; i < n; ++i) b.c.code.push_back(one);
    b.Call(b.Command("SoundPlay"));
    PushCompiled(engine, b.c);
    // Both commands return 5, so a mark that survived the refused instruction would show up as 5
    // in Flag[8]. An oversized call uses up the mark, unlike an unknown command.
    gResult = ScriptValue::Int(5);
    // The 128 round leaves 5 in this flag and the engine is not renewed between rounds, so it has
    // to be cleared by hand.
    engine.Flag[8] = 0;
    EXPECT_TRUE(ScriptStepRun(engine));
    if (n == 128) {
      EXPECT_EQ(CommandsRun(), (std::vector<std::string>{"Random", "SoundPlay"}));
      EXPECT_EQ(gCalls[0].operands.size(), 128u);
      EXPECT_EQ(engine.Flag[8], 5);
      EXPECT_TRUE(BoxesTaken().empty());
    } else {
      EXPECT_EQ(CommandsRun(), std::vector<std::string>{"SoundPlay"});
      EXPECT_EQ(engine.Flag[8], 0);  // the target gets nothing, not the next command's result
      EXPECT_EQ(BoxesTaken(), std::vector<std::string>{"Parameter Area OverFlow: ParameterCount \n\n [129]"});
    }
    engine.Stack.Clear();
  }
}

TEST_F(StepTest, CommandRowsAreLookedUpOnceAndBadCachesAgain) {
  ScriptBuilder b;
  const int32_t random = b.Command("Random");
  b.Call(random);
  Script* s = PushCompiled(engine, b.c);
  // A cached row beyond the table must not be used as an index. The loop looks the name up again
  // and writes the right number back, again as row plus one.
  s->compiled.items[random].extra = 100000;  // no such row
  ScriptStepRun(engine);
  EXPECT_EQ(s->compiled.items[random].extra, CommandFind("Random") + 1);
  EXPECT_EQ(CommandsRun(), std::vector<std::string>{"Random"});
}

// There is one flag per code word, and only the word where an instruction starts is used. The two
// calls start at 0 and 2, so a finished run leaves 1, 0, 1, 0. A handler sees the flag as it was
// before its own run set it.
TEST_F(StepTest, ReadFlagsTellWhetherAnInstructionRanBefore) {
  ScriptBuilder b;
  b.Call(b.Command("Random"));
  b.Call(b.Command("Random"));
  Script* s = PushCompiled(engine, b.c);
  std::vector<uint8_t> flags(static_cast<size_t>(s->CodeCount()), 0);
  flags[2] = 1;
  // The script gets a bare pointer into the vector, so the vector must stay alive and must not
  // grow until the last run is over.
  s->readFlags = flags.data();
  ScriptStepRun(engine);
  // Running the same code a second time shows that the first run set the flag: the call at word 0
  // sees 0 at first and 1 now.
  s->pc = 0;
  ScriptStepRun(engine);
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[0].already, 0);
  EXPECT_EQ(gCalls[1].already, 1);
  EXPECT_EQ(gCalls[2].already, 1);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1, 0}));
}

// Random raises the quit request while it runs. It still completes and pc moves on to 2, the start
// of SoundPlay, before the loop returns false.
TEST_F(StepTest, RequestFlagsStopTheLoopAfterTheInstruction) {
  ScriptBuilder b;
  b.Call(b.Command("Random"));
  b.Call(b.Command("SoundPlay"));
  Script* s = PushCompiled(engine, b.c);
  gQuit = true;
  EXPECT_FALSE(ScriptStepRun(engine));
  EXPECT_EQ(CommandsRun(), std::vector<std::string>{"Random"});
  EXPECT_EQ(s->pc, 2);
}

// The pause event is reset and no second thread exists to set it, so without the quit request the
// first run would wait forever. The quit has to be noticed inside that wait, before any
// instruction runs.
TEST_F(StepTest, APausedLoopRunsNothingAndGivesWayToAQuit) {
  ScriptBuilder b;
  b.Call(b.Command("Random"));
  Script* s = PushCompiled(engine, b.c);
  engine.PauseEvent.Reset();
  app.QuitRequested = true;
  EXPECT_FALSE(ScriptStepRun(engine));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(s->pc, 0);
  app.QuitRequested = false;
  engine.PauseEvent.Set();
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(CommandsRun(), std::vector<std::string>{"Random"});
}

// The window thread resets the pause event while an instruction runs: the
// loop stops before the next one and goes on once the event is set again.
std::atomic<int> gRunning{0};  // 1 while the first instruction waits for the reset
// Holds the first handler until the event has been reset, so the reset is certain to fall within
// an instruction and not before or after the run.
std::atomic<bool> gResetDone{false};
std::atomic<int> gSecondRuns{0};
std::atomic<bool> gSecondSawSet{false};

// The step loop runs on the test's own thread and the helper thread plays the window. The two meet
// through gRunning and gResetDone: the first command announces itself, the helper resets the event
// and then lets the command return.
TEST_F(StepTest, AResetFromAnotherThreadHoldsTheLoopAtTheNextInstruction) {
  gRunning = 0;
  gResetDone = false;
  gSecondRuns = 0;
  gSecondSawSet = false;
  // Covers the fixture's own swap for the same command. Being a local, it is destroyed before the
  // fixture's members, so the handlers are put back in reverse order.
  HandlerSwap first("Random", [](ScriptEngine&, int32_t, const Operand*) -> ScriptResult {
    gRunning = 1;
    while (!gResetDone) std::this_thread::yield();
    return std::nullopt;
  });
  HandlerSwap second("SoundPlay", [](ScriptEngine& e, int32_t, const Operand*) -> ScriptResult {
    // Notes the event's state from inside the instruction, which proves that it ran after the Set
    // and not merely late.
    gSecondSawSet = e.PauseEvent.IsSet();
    ++gSecondRuns;
    return std::nullopt;
  });
  ScriptBuilder b;
  b.Call(b.Command("Random"));
  b.Call(b.Command("SoundPlay"));
  Script* s = PushCompiled(engine, b.c);

  std::thread window([&] {
    while (gRunning == 0) std::this_thread::yield();
    engine.PauseEvent.Reset();
    gResetDone = true;
    // Time for a loop that missed the reset to run the second instruction.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(gSecondRuns.load(), 0);
    // Without this the step loop would stay parked, ScriptStepRun would not return and the join
    // below would never be reached.
    engine.PauseEvent.Set();
  });
  EXPECT_TRUE(ScriptStepRun(engine));
  window.join();
  EXPECT_EQ(gSecondRuns.load(), 1);
  EXPECT_TRUE(gSecondSawSet.load());
  EXPECT_EQ(s->pc, s->CodeCount());
}

// Names are resolved once per script; a name whose pool bytes an integer
// slot covers is read again at every use, since storing into the slot
// changes it.
TEST_F(StepTest, ResolvedNamesFollowTheStoredForm) {
  ScriptBuilder b;
  const int32_t element = b.FlagElement("Flag", 6);
  // An integer constant whose slot is the first four bytes of "Flag".
  const int32_t overlapping = b.Item(kItemIntConstant, 0, b.c.items[element].nameOffset, 0);
  b.Call(b.Command("Random"), {element});
  b.Mark(overlapping);
  b.Call(b.Command("Wait"));  // stores 0 over "Flag"
  b.Call(b.Command("SoundPlay"), {element});
  Script* s = PushCompiled(engine, b.c);
  engine.Flag[6] = 4;
  // Every command returns this 0, but only Wait has a mark before it, so the pool is written once,
  // between the two uses of the element.
  gResult = ScriptValue::Int(0);
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(s->compiled.itemNames.size(), s->compiled.items.size());
  // The shared bytes keep this name from being resolved for good. With a fixed result the third
  // call would still read Flag[6] and get 4.
  EXPECT_EQ(s->compiled.itemNames[static_cast<size_t>(element)], kNameLookUp);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_TRUE(gCalls[0].operands[0].isInt);
  EXPECT_EQ(gCalls[0].operands[0].value, 4);
  EXPECT_FALSE(gCalls[2].operands[0].isInt);  // the element names no array any more

  // A script whose items are replaced by more items is resolved again.
  ScriptBuilder c;
  c.Int(1);
  c.Call(c.Command("Random"), {c.StringElement("String", 3)});
  // Code, items and resolved names are replaced together inside the same Script. pc has to go back
  // to 0, because it still stands at the end of the old code.
  s->compiled = c.c;
  s->pc = 0;
  engine.String[3] = "three";
  gCalls.clear();
  EXPECT_TRUE(ScriptStepRun(engine));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].operands[0].text, "three");
}

TEST_F(StepTest, TextOutputRunsAgainWhileTextIsLeft) {
  // Shows one character of every unfinished text per step.
  CommandHandler strOut = [](ScriptEngine& e, int32_t n, const Operand* ops) -> ScriptResult {
    Script* t = e.Stack.Top();
    gCalls.push_back({"StrOut", {}, 0});
    // A single operand is the text itself. Otherwise the operands come in pairs of an integer and
    // a text, so the text of pair i is operand 2 * i + 1.
    if (n == 1) {
      if (ops[0].text[t->strOutPositions[0]] != '\0') ++t->strOutPositions[0];
      return std::nullopt;
    }
    // n / 2 drops a last odd operand, and the second limit keeps the index inside strOutPositions.
    // An integer in the text's place reads as an empty text, so its position stays put.
    for (int32_t i = 0; i < n / 2 && i < kStrOutPositionCount; ++i) {
      if (ops[2 * i + 1].text[t->strOutPositions[i]] != '\0') ++t->strOutPositions[i];
    }
    return std::nullopt;
  };
  HandlerSwap swap("StrOut", strOut, true);

  struct Case {
    const char* name;
    std::vector<std::string> texts;  // "#n" is the integer n, "-" an unset special string
    size_t steps;
  };
  std::vector<std::string> manyPairs;
  // Only pair 16, the seventeenth, has text. Positions exist for pairs 0 to 15, so the loop finds
  // nothing left after one step although "abc" has not been shown.
  for (int i = 0; i < 20; ++i) {
    manyPairs.push_back("#10");
    manyPairs.push_back(i == 16 ? "abc" : "");
  }
  // The instruction repeats until each tested text stands at its end, so the longest one decides:
  // "a" and "abc" take 3 steps. The last character and the end fall in the same step, which makes
  // ten characters 10 steps and not 11.
  const std::vector<Case> cases = {
      {"one text of ten characters", {"abcdefghij"}, 10},
      {"two pairs", {"#10", "a", "#11", "abc"}, 3},
      {"no operands", {}, 1},
      {"an integer where the text goes", {"#10", "#5"}, 1},
      {"an unset special string", {"#10", "-"}, 1},
      {"a last odd operand is not a text", {"#10", "ab", "#11"}, 2},
      {"only sixteen pairs are tested", manyPairs, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls.clear();
    ScriptBuilder b;
    std::vector<int32_t> ops;
    for (const std::string& t : c.texts) {
      if (t == "-") {
        ops.push_back(b.StringName(kTempGlobalStringVariable));
      } else if (!t.empty() && t[0] == '#') {
        ops.push_back(b.Int(std::stoi(t.substr(1))));
      } else {
        ops.push_back(b.Str(t));
      }
    }
    b.c.code.push_back(b.Command("StrOut"));
    b.c.code.push_back(static_cast<int32_t>(ops.size()));
    b.c.code.insert(b.c.code.end(), ops.begin(), ops.end());
    Script* s = PushCompiled(engine, b.c);
    EXPECT_TRUE(ScriptStepRun(engine));
    EXPECT_EQ(gCalls.size(), c.steps);
    // The positions return to zero once the instruction is finished; otherwise the next text
    // output would start in the middle of its text.
    EXPECT_EQ(s->strOutPositions, (std::array<int32_t, kStrOutPositionCount>{}));
    engine.Stack.Clear();
  }
}

// The fixture installs nothing for this command, so no position moves along "abc". A loop that
// only asked whether text is left would repeat forever; reaching the end of the code shows that it
// doesn't.
TEST_F(StepTest, TextOutputWithoutItsHandlerRunsOnce) {
  ScriptBuilder b;
  b.Call(b.Command("StrOutNW"), {b.Str("abc")});
  Script* s = PushCompiled(engine, b.c);
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(s->pc, s->CodeCount());
}

// All three modes start on, and a single instruction gives the loop one chance to look at the
// input. The wanted number adds up the modes that are still on, so 7 means nothing was cancelled.
TEST_F(StepTest, InputCancelsThePlayModes) {
  RecordingDoors services;
  struct Case {
    const char* name;
    int press;  // 0 none, 1 decide, 2 left, 3 erase, 4 right
    bool autoCancels;
    int want;  // auto 4 | already-skip 2 | skip 1 after the check
  };
  const std::vector<Case> cases = {
      {"no input", 0, true, 7},   {"decide key", 1, true, 0},    {"left button, auto mode kept", 2, false, 4},
      {"erase key", 3, false, 0}, {"right button", 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gCalls.clear();
    app.AutoMode = app.AlreadySkipMode = app.SkipMode = true;
    // The setting protects auto mode from the left button only: with it off, the left press leaves
    // 4, while the erase and right presses still clear everything.
    app.AutoModeCancelByClick = c.autoCancels;
    GameInput& in = services.input;
    in.DecidePress = c.press == 1 ? 1 : 0;
    in.LeftPress = c.press == 2 ? 1 : 0;
    in.ErasePress = c.press == 3 ? 1 : 0;
    in.RightPress = c.press == 4 ? 1 : 0;
    // A press is pending while its press count differs from its consumed count. Setting these to 0
    // makes exactly the button set to 1 above pending.
    in.DecideConsumed = in.LeftConsumed = in.EraseConsumed = in.RightConsumed = 0;
    ScriptBuilder b;
    b.Call(b.Command("Random"));
    PushCompiled(engine, b.c);
    ScriptStepRun(engine);
    const int modes = (app.AutoMode ? 4 : 0) | (app.AlreadySkipMode ? 2 : 0) | (app.SkipMode ? 1 : 0);
    EXPECT_EQ(modes, c.want);
    // Erase and right presses are consumed here; decide and left are not.
    EXPECT_EQ(in.EraseConsumed.load(), in.ErasePress.load());
    EXPECT_EQ(in.RightConsumed.load(), in.RightPress.load());
    EXPECT_EQ(in.DecideConsumed.load(), 0);
    EXPECT_EQ(in.LeftConsumed.load(), 0);
    engine.Stack.Clear();
  }
}

// Calls SkipActiveCheck directly on an empty script. The answer needs both a trigger and a nonzero
// skipMode on the top script: skip mode with skipMode 0 gives false.
TEST_F(StepTest, SkipActiveCheckNeedsATriggerAndASkippableScript) {
  RecordingDoors services;
  struct Case {
    const char* name;
    int32_t skipMode;
    int trigger;  // 0 none, 1 skip mode, 2 already-skip on read text, 3 already-skip on new text,
                  // 4 decide, 5 left, 6 right with a sub-menu, 7 right without, 8 skip key held
    bool want;
  };
  const std::vector<Case> cases = {
      {"nothing", 1, 0, false},   {"skip mode", 1, 1, true},           {"not skippable", 0, 1, false},
      {"read text", 1, 2, true},  {"new text", 1, 3, false},           {"decide press", 2, 4, true},
      {"left press", 1, 5, true}, {"right with sub-menu", 1, 6, true}, {"right without sub-menu", 1, 7, false},
      {"skip key", 1, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh.Renew();
    services.input.DecidePress = c.trigger == 4;
    services.input.LeftPress = c.trigger == 5;
    services.input.RightPress = c.trigger == 6 || c.trigger == 7;
    services.input.SkipHeld = c.trigger == 8;
    app.SkipMode = c.trigger == 1;
    app.AlreadySkipMode = c.trigger == 2 || c.trigger == 3;
    // This is the only difference between triggers 2 and 3: already-skip mode counts as a trigger
    // just when the current instruction has run before.
    engine.CurrentAlready = c.trigger == 2;
    if (c.trigger == 6) engine.SubMenuScriptName = "menu.krs";
    ScriptBuilder b;
    Script* s = PushCompiled(engine, b.c);
    s->skipMode = c.skipMode;
    // Set in every case, so a right press with and without a sub-menu differs only in whether
    // SubMenuScriptName is filled.
    s->subMenuEnable = 1;
    EXPECT_EQ(SkipActiveCheck(engine), c.want);
  }
}

// With skipMode 2 an active skip jumps to the end of the code before the first instruction, so
// Random never runs. The run still returns true, as at a normal end.
TEST_F(StepTest, SkipModeTwoEndsTheScriptWhileSkipping) {
  ScriptBuilder b;
  b.Call(b.Command("Random"));
  Script* s = PushCompiled(engine, b.c);
  s->skipMode = 2;
  app.SkipMode = true;
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(s->pc, s->CodeCount());
}

// A press the window counts while the step loop runs is seen at the next
// instruction, however it is counted; a decide press left unconsumed cancels
// a mode that is turned on again after it, as long as it is left.
TEST_F(StepTest, PressesCountedWhileRunningCancelAtTheNextInstruction) {
  RecordingDoors services;
  // The handler below captures nothing, and static locals are what it can still reach from inside
  // the function.
  static GameInput* gIn = nullptr;
  static std::vector<int> gSkipSeen;
  static int gPressKind = 0;
  gIn = &services.input;
  struct Case {
    const char* name;
    int kind;               // how the second Random counts a press
    std::vector<int> want;  // SkipMode as each Random saw it
  };
  // The second Random counts the press, the check before the third cancels the mode, and the third
  // turns it on again. The fourth therefore sees 1 if the cancel consumed the press, and 0 if a
  // decide press is still pending and cancels once more.
  const std::vector<Case> cases = {
      {"no press", 0, {1, 1, 1, 1}},
      {"erase key, fetch_add", 1, {1, 1, 0, 1}},
      {"right button, ++", 2, {1, 1, 0, 1}},
      {"erase key, +=", 3, {1, 1, 0, 1}},
      {"right button, store", 4, {1, 1, 0, 1}},
      {"a consumed mark moved back", 5, {1, 1, 0, 1}},
      {"decide key left unconsumed", 6, {1, 1, 0, 0}},
  };
  HandlerSwap press("Random", [](ScriptEngine&, int32_t, const Operand*) -> ScriptResult {
    Application& a = ApplicationGet();
    gSkipSeen.push_back(a.SkipMode ? 1 : 0);
    // The entry for this call has already been added, so a size of 2 means the second Random is
    // running.
    if (gSkipSeen.size() == 2) {
      switch (gPressKind) {
        case 1:
          gIn->ErasePress.fetch_add(1);
          break;
        case 2:
          ++gIn->RightPress;
          break;
        case 3:
          gIn->ErasePress += 1;
          break;
        case 4:
          gIn->RightPress.store(gIn->RightPress.load() + 1);
          break;
        case 5:
          // Makes a press pending without touching the press count: 1 and 1 become 1 and 0. A loop
          // that watched only the press counts would miss it.
          gIn->EraseConsumed = gIn->EraseConsumed.load() - 1;
          break;
        case 6:
          ++gIn->DecidePress;
          break;
        default:
          break;
      }
    }
    // Turned on again by the script: an erase or right press was consumed by
    // the cancel, a decide press is left and cancels it again.
    if (gSkipSeen.size() == 3) a.SkipMode = true;
    return std::nullopt;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.input.Reset();
    // Both counts start equal, so nothing is pending until the handler lowers the consumed one.
    // This has to come after Reset, which would wipe it.
    if (c.kind == 5) services.input.ErasePress = services.input.EraseConsumed = 1;
    app.SkipMode = true;
    app.SkipModeCancelByClick = true;
    gSkipSeen.clear();
    gPressKind = c.kind;
    ScriptBuilder b;
    // Four calls, to match the four entries in want: before the press, at the press, after the
    // cancel and after the mode is turned on again.
    for (int i = 0; i < 4; ++i) b.Call(b.Command("Random"));
    PushCompiled(engine, b.c);
    ScriptStepRun(engine);
    EXPECT_EQ(gSkipSeen, c.want);
    engine.Stack.Clear();
  }
}

}  // namespace
}  // namespace kiru
