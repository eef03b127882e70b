// The script stack, the run loop with its load, title-return and quit
// handling, the title passes of EngineRun, ScriptExit and the choice memory.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "script/script_file.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "shell/already_data.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using test::HandlerSwap;
using test::PushCompiled;
using test::RecordingDoors;
using test::ScriptBuilder;

// Names of the logged commands in the order they ran. Handlers are plain functions without a
// fixture pointer, so the log is global and SetUp must empty it for each test.
std::vector<std::string> gLog;
// Runs inside a command handler, so a test can raise a request or push a script between two
// instructions of a running script. It may be empty.
std::function<void(ScriptEngine&)> gAction;

// One handler serves all three swapped commands, because it takes the name from CurrentCommand.
// The name is logged before gAction runs, so an action can tell from gLog.back() which command
// called it.
ScriptResult Logged(ScriptEngine& engine, int32_t, const Operand*) {
  gLog.push_back(engine.CurrentCommand->name);
  if (gAction) gAction(engine);
  return std::nullopt;
}

// A script of commands without operands.
CompiledScript Commands(std::initializer_list<const char*> names) {
  ScriptBuilder b;
  for (const char* n : names) b.Call(b.Command(n));
  return b.c;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    gAction = nullptr;
  }
  // The actions capture locals of the test by reference, so none may outlive the test body.
  void TearDown() override { gAction = nullptr; }

  // Must stay the first member: engine and app are references into it, and members are destroyed
  // in reverse order, so the doors and handler swaps go before the engine does.
  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  RecordingDoors services;
  HandlerSwap random{"Random", Logged};
  HandlerSwap wait{"Wait", Logged};
  HandlerSwap soundPlay{"SoundPlay", Logged};
};

TEST_F(EngineTest, PushedScriptsInheritTheSkipAndSubMenuBytes) {
  Script* a = ScriptPush(engine);
  // Set before the next push, since a new script copies these bytes from the one below it at that
  // moment.
  a->skipMode = 2;
  a->subMenuEnable = 1;
  a->subMenuScript = 1;
  Script* b = ScriptPush(engine);
  Script* c = ScriptPush(engine);
  EXPECT_EQ(b->skipMode, 2);
  EXPECT_EQ(b->subMenuEnable, 1);
  EXPECT_EQ(b->subMenuScript, 1);
  EXPECT_EQ(engine.Stack.Bottom(), a);
  EXPECT_EQ(engine.Stack.Top(), c);

  Script stranger;
  EXPECT_FALSE(ScriptPop(engine, &stranger));
  EXPECT_TRUE(ScriptPop(engine, b));  // from the middle: the neighbours are linked
  EXPECT_EQ(a->newer, c);
  EXPECT_EQ(c->older, a);
  // A script already taken off is refused just like one that was never pushed.
  EXPECT_FALSE(ScriptPop(engine, b));
  EXPECT_TRUE(ScriptPop(engine, a));
  EXPECT_EQ(engine.Stack.Bottom(), c);
  EXPECT_TRUE(ScriptPop(engine, c));
  EXPECT_TRUE(engine.Stack.Empty());
  EXPECT_EQ(engine.Stack.Bottom(), nullptr);
}

TEST_F(EngineTest, AScriptThatFailedToLoadIsPoppedAndTheOneBelowGoesOn) {
  PushCompiled(engine, Commands({"Random", "SoundPlay"}));
  ScriptPush(engine);  // no code
  EXPECT_TRUE(ScriptStackRun(engine));
  EXPECT_EQ(gLog, (std::vector<std::string>{"Random", "SoundPlay"}));
  EXPECT_TRUE(engine.Stack.Empty());
}

TEST_F(EngineTest, ACallAsTheLastInstructionLeavesNothingToReturnTo) {
  PushCompiled(engine, Commands({"Wait"}), "below.krs");
  Script* below = engine.Stack.Top();
  below->pc = 0;
  // "Random" is the caller's last instruction and pushes the called script.
  PushCompiled(engine, Commands({"Random"}), "caller.krs");
  // With Random as its last instruction the caller has nothing left to run, so the stack goes from
  // below, caller to below, called. Wait then comes last, once the called script has ended.
  gAction = [&](ScriptEngine& e) {
    if (gLog.back() == "Random") {
      PushCompiled(e, Commands({"SoundPlay"}), "called.krs");
    } else if (gLog.back() == "SoundPlay") {
      EXPECT_EQ(e.Stack.Top()->older, below);  // the caller is gone already
    }
  };
  // The script below was started first: it must not run before the others.
  below->pc = 0;
  EXPECT_TRUE(ScriptStackRun(engine));
  EXPECT_EQ(gLog, (std::vector<std::string>{"Random", "SoundPlay", "Wait"}));
}

TEST_F(EngineTest, AReturnToTheTitleEmptiesTheStackAndFadesTheSounds) {
  test::TestClock clock(test::TestClock::kRunning);
  PushCompiled(engine, Commands({"Wait"}));
  PushCompiled(engine, Commands({"Random", "SoundPlay"}));
  // Raised during Random, the request takes effect before the next instruction: neither SoundPlay
  // nor the Wait of the script below is logged.
  gAction = [&](ScriptEngine&) { app.TitleReturnRequest = true; };
  EXPECT_TRUE(ScriptStackRun(engine));
  EXPECT_TRUE(engine.Stack.Empty());
  EXPECT_EQ(gLog, std::vector<std::string>{"Random"});
  // The order matters here: the sounds are faded before they are deleted, and the file of slot 0
  // goes last.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"SoundsFadeOutAll", "SoundsDeleteAll", "SaveDataFileDelete 0"}));
  EXPECT_GE(clock.Elapsed(), 700u);
}

TEST_F(EngineTest, ALoadRequestPopsEveryScriptAndReadsTheSlot) {
  // Both rounds share one engine, which works because a load leaves no script on the stack. A
  // nonzero LoadedDuringDrawStop leaves out the LoadTransition step.
  for (uint8_t drawStop : {0, 1}) {
    SCOPED_TRACE(int(drawStop));
    services.calls.clear();
    gLog.clear();
    PushCompiled(engine, Commands({"Wait"}));
    PushCompiled(engine, Commands({"Random", "SoundPlay"}));
    // The track and loop values set here must come back as "CDRestore 3 1" after the load.
    engine.CDTrack = 3;
    engine.CDLoop = 1;
    engine.LoadedDuringDrawStop = drawStop;
    gAction = [&](ScriptEngine&) {
      app.LoadRequestSlot = 4;
      app.LoadRequest = true;
    };
    EXPECT_TRUE(ScriptStackRun(engine));
    EXPECT_FALSE(app.LoadRequest);
    EXPECT_EQ(gLog, std::vector<std::string>{"Random"});
    std::vector<std::string> want{"SaveDataLoadCheck 4", "SaveDataLoad 4"};
    if (!drawStop) want.push_back("LoadTransition");
    want.push_back("CDRestore 3 1");
    EXPECT_EQ(services.calls, want);
  }
}

TEST_F(EngineTest, ALoadOfAFileThatFailsItsCheckLeavesTheScriptsRunning) {
  PushCompiled(engine, Commands({"Wait"}));
  PushCompiled(engine, Commands({"Random", "SoundPlay"}));
  services.loadCheckPasses = false;
  gAction = [&](ScriptEngine&) {
    // Only the first command asks for the load. Without this guard SoundPlay and Wait would ask
    // again, and more than one check would be recorded.
    if (gLog.back() != "Random") return;
    app.LoadRequestSlot = 4;
    app.LoadRequest = true;
  };
  EXPECT_TRUE(ScriptStackRun(engine));
  // A refused request is still used up, so the slot is checked once and the scripts go on.
  EXPECT_FALSE(app.LoadRequest);
  EXPECT_EQ(gLog, (std::vector<std::string>{"Random", "SoundPlay", "Wait"}));
  EXPECT_EQ(services.calls, std::vector<std::string>{"SaveDataLoadCheck 4"});
}

TEST_F(EngineTest, AQuitRequestEndsTheRunLoop) {
  PushCompiled(engine, Commands({"Random", "SoundPlay"}));
  gAction = [&](ScriptEngine&) { app.QuitRequested = true; };
  // False tells the caller to quit; a title return, a load and a normal end all give true.
  EXPECT_FALSE(ScriptStackRun(engine));
  EXPECT_EQ(gLog, std::vector<std::string>{"Random"});
}

TEST_F(EngineTest, TextWindowSelectNeedsASceneWithTheLayer) {
  engine.LayerList = nullptr;
  engine.TextWindowNumber = 0;
  EXPECT_FALSE(TextWindowSelect(engine, 10));
  EXPECT_EQ(engine.TextWindowNumber, 0);
  engine.LayerList = services.scene;
  EXPECT_TRUE(TextWindowSelect(engine, 10));
  EXPECT_EQ(engine.TextWindowLayer, services.layer10);
  // The scene has no layer 11: the call fails and the layer pointer stays on layer 10, yet the
  // number has already become 11. After a failure the two need not agree.
  EXPECT_FALSE(TextWindowSelect(engine, 11));
  EXPECT_EQ(engine.TextWindowNumber, 11);
  EXPECT_EQ(engine.TextWindowLayer, services.layer10);
  // The doors are destroyed before the engine, so the engine must not keep pointers obtained from
  // them.
  engine.LayerList = nullptr;
  engine.TextWindowLayer = nullptr;
}

// A nonzero operand of either sign ends everything at once. Zero or no operand only asks through
// GameWindowClose, and the scripts go on.
TEST_F(EngineTest, ScriptExitWithAnOperandEndsEveryScriptWithoutAsking) {
  struct Case {
    const char* name;
    std::vector<int32_t> operands;
    bool ends;
  };
  for (const Case& c : std::vector<Case>{{"ScriptExit(1)", {1}, true},
                                         {"ScriptExit(-3)", {-3}, true},
                                         {"ScriptExit(0)", {0}, false},
                                         {"ScriptExit()", {}, false}}) {
    SCOPED_TRACE(c.name);
    // An ending case leaves QuitRequested set, which would stop the next case at once.
    fresh.Renew();
    services.calls.clear();
    gLog.clear();
    Script* below = PushCompiled(engine, Commands({"Wait", "Wait"}));
    // An instruction without operands takes two words, the command and a count of 0, so position 2
    // is the second Wait. That is why Wait is logged once, not twice.
    below->pc = 2;
    ScriptBuilder b;
    std::vector<int32_t> ops;
    for (int32_t v : c.operands) ops.push_back(b.Int(v));
    // The instruction is written word by word: command, operand count, then the operands.
    // ScriptExit(-3) has a count of 1, ScriptExit() a count of 0.
    b.c.code.push_back(b.Command("ScriptExit"));
    b.c.code.push_back(static_cast<int32_t>(ops.size()));
    b.c.code.insert(b.c.code.end(), ops.begin(), ops.end());
    b.Call(b.Command("SoundPlay"));
    PushCompiled(engine, b.c);
    const bool result = ScriptStackRun(engine);
    EXPECT_EQ(result, !c.ends);
    EXPECT_EQ(app.QuitRequested.load(), c.ends);
    if (c.ends) {
      EXPECT_TRUE(gLog.empty());
      // The exit also moves the scripts further down to the end of their code, so none of them can
      // resume.
      EXPECT_EQ(below->nextPc, below->CodeCount());
      EXPECT_TRUE(services.calls.empty());
    } else {
      EXPECT_EQ(gLog, (std::vector<std::string>{"SoundPlay", "Wait"}));
      EXPECT_EQ(services.calls, std::vector<std::string>{"GameWindowClose"});
    }
  }
}

TEST_F(EngineTest, EngineRunStartsTheStartScriptAgainAfterEachReturnToTheTitle) {
  test::TempDir dir;
  test::ScopedCurrentDirectory cd(dir.path());
  dir.Write("start.krs", CompiledScriptWrite(Commands({"Random"}), true));
  test::TestClock clock(test::TestClock::kRunning);
  int passes = 0;
  gAction = [&](ScriptEngine& e) {
    ++passes;
    e.Flag[1] = passes;
    // Passes 1 to 20 ask for the title; pass 21 does not, so its script simply ends and EngineRun
    // returns. Hence 21 passes and 21 scenes.
    if (passes <= 20) app.TitleReturnRequest = true;
  };
  // The game's own group is kept; layer 10 joins it once, not once a pass.
  app.TextWindowGroupCount = 1;
  app.TextWindowGroup[0] = 12;
  EXPECT_EQ(EngineRun(engine), 0u);
  EXPECT_EQ(passes, 21);
  EXPECT_EQ(engine.Flag[1], 21);  // variables survive the returns to the title
  EXPECT_EQ(app.TextWindowGroupCount, 2);
  EXPECT_EQ(app.TextWindowGroup[0], 12);
  EXPECT_EQ(app.TextWindowGroup[1], 10);
  EXPECT_EQ(engine.TextWindowLayer, services.layer10);
  int scenes = 0;
  for (const std::string& c : services.calls) scenes += c == "SceneCreate";
  EXPECT_EQ(scenes, 21);
  // Guards the indexes below: with fewer than two calls, size() - 2 would wrap around.
  ASSERT_GE(services.calls.size(), 4u);
  EXPECT_EQ(services.calls[0], "SaveDataFileDelete 0");
  EXPECT_EQ(services.calls[1], "GameWindowOpen");
  EXPECT_EQ(services.calls[services.calls.size() - 2], "GameWindowFinish");
  EXPECT_EQ(services.calls.back(), "EngineClear");
  EXPECT_TRUE(engine.Stack.Empty());
}

TEST(SelectMemoryTest, ChoicesAreRememberedAndTheRecordGrows) {
  // Three choices still get a record of five bytes, with byte 1 set for choice 1.
  SelectMemorySet(7, 3, 1, 1);
  uint8_t* size = nullptr;
  uint8_t* record = nullptr;
  ASSERT_TRUE(AlreadyDataEntryGet(AlreadyDataListGet(), ".SELECT:7", 4, &size));
  ASSERT_TRUE(AlreadyDataEntryGet(AlreadyDataListGet(), ".SELECT:7", 5, &record));
  EXPECT_EQ(size[0], 5);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 5), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
  EXPECT_TRUE(SelectMemoryGet(7, 1));
  EXPECT_FALSE(SelectMemoryGet(7, 0));
  // Index 5 is the first past the five bytes. It and a negative index read as not chosen.
  EXPECT_FALSE(SelectMemoryGet(7, 5));
  EXPECT_FALSE(SelectMemoryGet(7, -1));

  // Eight choices exceed the five bytes, so the record grows to eight and keeps the mark of choice
  // 1.
  SelectMemorySet(7, 8, 6, 1);
  EXPECT_EQ(size[0], 8);
  EXPECT_TRUE(SelectMemoryGet(7, 1));
  EXPECT_TRUE(SelectMemoryGet(7, 6));
  EXPECT_FALSE(SelectMemoryGet(7, 7));
  SelectMemorySet(7, 8, 8, 1);  // outside the record: nothing
  EXPECT_FALSE(SelectMemoryGet(7, 8));
  EXPECT_FALSE(SelectMemoryGet(8, 0));  // another id has nothing
}

}  // namespace
}  // namespace kiru
