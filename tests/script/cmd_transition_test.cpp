// The drawing and transition commands run as script text on a small scene:
// freezing and resuming, transitions by their operand counts, skipping, the
// load made during DrawStop, rule images and effects, on the running test
// clock (every sleep and timed wait ends at once at its own time).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "script/compiler.h"
#include "script_fixture.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "support/fresh_engine.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

constexpr int32_t kW = 32;
constexpr int32_t kH = 24;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

class InputDoor : public WindowDoor {
 public:
  WindowInput* Input() override { return &input; }
  WindowInput input;
};

// Counts the steps the transitions draw.
class StepCounter : public TransitionObserver {
 public:
  void StepDrawn(int32_t) override { ++steps; }
  int steps = 0;
};

class TransitionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, kW, kH));
    GameScreenSet(&screen);
    engine.LayerList = screen.Layers.get();
    dir.Write("red.bmp", test::BmpSolid(kW, kH, kRed));
    dir.Write("blue.bmp", test::BmpSolid(kW, kH, kBlue));
    dir.Write("rule.bmp", test::BmpSolid(kW, kH, 0x808080));
    TransitionObserverSet(&counter);
  }
  void TearDown() override {
    TransitionObserverSet(nullptr);
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
  }

  // Compiles the text and runs it to its end in a script of that skip mode.
  void Run(const std::string& text, int32_t skipMode = 0) {
    CompiledScript compiled;
    CompilerMessageLog log;
    ASSERT_TRUE(ScriptCompile(text.data(), text.size(), compiled, log)) << text;
    test::PushCompiled(engine, compiled)->skipMode = skipMode;
    ScriptStackRun(engine);
  }
  uint32_t Shown(int32_t x, int32_t y) { return screen.BackBuffer.ColorRow(y)[x] & 0xFFFFFF; }
  // Runs the text and gives the virtual time it took.
  uint32_t Timed(const std::string& text, int32_t skipMode = 0) {
    const uint32_t before = clock.Now();
    Run(text, skipMode);
    return clock.Now() - before;
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::TestClock clock{test::TestClock::kRunning};
  test::TempDir dir;
  test::ScopedCurrentDirectory cd{dir.path()};
  WindowScreen screen;
  StepCounter counter;
};

TEST_F(TransitionCommandTest, DrawStopFreezesTheScreenUntilATransition) {
  Run("GraphicLoad(0, \"red.bmp\")\nDrawStop()\nDrawStop()\nGraphicLoad(0, \"blue.bmp\")\n");
  EXPECT_EQ(screen.DrawingSuspended.load(), 1);
  EXPECT_EQ(Shown(3, 3), kRed);  // the change is not shown
  // Three operands are no form of Transition: nothing happens.
  Run("Transition(1, 50, 0)\n");
  EXPECT_EQ(screen.DrawingSuspended.load(), 1);
  EXPECT_EQ(counter.steps, 0);
  EXPECT_EQ(Timed("Transition(1)\n"), 16 * 50u);
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  EXPECT_EQ(Shown(3, 3), kBlue);
  // DrawStart shows the scene without a transition.
  Run("DrawStop()\nDrawStart()\n");
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  EXPECT_EQ(counter.steps, 16);
}

TEST_F(TransitionCommandTest, TransitionsByOperandCount) {
  struct Case {
    const char* text;
    uint32_t elapsed;
    int steps;
  };
  const Case cases[] = {
      {"Transition(2)", 32 * 25, 32},                      // the default 100 ms: 32 steps of 25 ms
      {"Transition(7, 10)", 16 * 10, 16},                  // blinds with 10 ms steps
      {"Transition(1, 500, 0, 0, 16, 12)", 16 * 500, 16},  // a dissolve over the top-left quarter
      {"Transition(40)", 0, 0},                            // no such type
      {"Transition(1, 50, 1, 2, 3)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Run("GraphicLoad(0, \"red.bmp\")\nDrawStop()\nGraphicLoad(0, \"blue.bmp\")\n");
    counter.steps = 0;
    EXPECT_EQ(Timed(c.text), c.elapsed);
    EXPECT_EQ(counter.steps, c.steps);
    if (c.steps > 0) {
      // After the transition the whole screen shows the new scene.
      EXPECT_EQ(Shown(0, 0), kBlue);
      EXPECT_EQ(Shown(kW - 1, kH - 1), kBlue);
    }
  }
}

TEST_F(TransitionCommandTest, SkippingResumesDrawingWithoutATransition) {
  InputDoor door;
  ScopedDoor<WindowDoor> use(WindowDoorSlot(), &door);
  app.SkipMode = true;
  app.SkipDrawSmooth = true;
  Run("DrawStop()\nGraphicLoad(0, \"blue.bmp\")\n");
  EXPECT_EQ(Timed("Transition(1)\n", 1), 0u);
  EXPECT_EQ(counter.steps, 0);
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  // A rule image is not even loaded while skipping.
  Run("DrawStop()\nUserTransition(1, \"missing.bmp\")\n", 1);
  EXPECT_TRUE(test::BoxesTaken().empty());
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  // An unskippable script is not skipping: its transition runs.
  app.SkipMode = false;
  ++door.input.LeftPress;
  Run("DrawStop()\nTransition(3)\n");
  EXPECT_GT(counter.steps, 0);
}

TEST_F(TransitionCommandTest, TheScriptsSkipModeDecidesWhetherAClickEndsIt) {
  InputDoor door;
  ScopedDoor<WindowDoor> use(WindowDoorSlot(), &door);
  for (int32_t skipMode : {0, 1}) {
    SCOPED_TRACE(skipMode);
    counter.steps = 0;
    Run("DrawStop()\n");
    // The click comes while the transition runs (SkipActiveCheck saw none).
    struct ClickAtThirdStep : TransitionObserver {
      WindowInput* input = nullptr;
      int steps = 0;
      void StepDrawn(int32_t) override {
        if (++steps == 3) ++input->LeftPress;
      }
    } click;
    click.input = &door.input;
    TransitionObserverSet(&click);
    Run("Transition(1)\n", skipMode);
    TransitionObserverSet(&counter);
    EXPECT_EQ(screen.TransitionSkippable.load(), skipMode);
    EXPECT_EQ(click.steps, skipMode == 0 ? 16 : 3);
    door.input.LeftConsumed = door.input.LeftPress.load();
  }
}

TEST_F(TransitionCommandTest, ALoadMadeDuringDrawStopComesInWithTheDissolve) {
  for (const char* text : {"Transition(29, 5000)", "DrawStart()"}) {
    SCOPED_TRACE(text);
    Run("DrawStop()\n");
    engine.LoadedDuringDrawStop = 1;
    counter.steps = 0;
    EXPECT_EQ(Timed(text), 16 * 50u);
    EXPECT_EQ(counter.steps, 16);
    EXPECT_EQ(engine.LoadedDuringDrawStop, 0);
    EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  }
  // UserTransition does not look at it.
  engine.LoadedDuringDrawStop = 1;
  counter.steps = 0;
  Run("UserTransition(2, \"rule.bmp\", 256)\n");
  EXPECT_EQ(counter.steps, 256);
  EXPECT_EQ(engine.LoadedDuringDrawStop, 1);
}

TEST_F(TransitionCommandTest, UserTransitionsByOperandCount) {
  struct Case {
    const char* text;
    uint32_t elapsed;
    int steps;
  };
  const Case cases[] = {
      {"UserTransition(1, \"rule.bmp\")", 1000, 256},
      {"UserTransition(2, \"rule.bmp\", 512)", 512, 256},
      {"UserTransition(1, \"rule.bmp\", 256, 0, 0, 8, 8)", 256, 256},
      {"UserTransition(3, \"rule.bmp\")", 0, 0},
      {"UserTransition(1, \"rule.bmp\", 256, 0)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Run("DrawStop()\n");
    counter.steps = 0;
    EXPECT_EQ(Timed(c.text), c.elapsed);
    EXPECT_EQ(counter.steps, c.steps);
  }
  // A rule image that cannot be read shows its box; the scene appears at once.
  Run("DrawStop()\n");
  counter.steps = 0;
  MessageBoxAnswersSet("ignore");
  Run("UserTransition(1, \"missing.bmp\")\n");
  EXPECT_FALSE(test::BoxesTaken().empty());
  EXPECT_EQ(counter.steps, 0);
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
}

TEST_F(TransitionCommandTest, EffectsByOperandCount) {
  struct Case {
    const char* text;
    uint32_t elapsed;
    int steps;
  };
  const Case cases[] = {
      {"Effect(3)", 4 * 100, 4},  // a diagonal shake, steps of 100 ms
      {"Effect(1, 30)", 4 * 30, 4},  {"Effect(5, 50, 8)", 12 * 50, 12},
      {"Effect(5, 50, 8, 1)", 0, 0}, {"Effect()", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    counter.steps = 0;
    EXPECT_EQ(Timed(c.text), c.elapsed);
    EXPECT_EQ(counter.steps, c.steps);
    EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  }
}

}  // namespace
}  // namespace kiru
