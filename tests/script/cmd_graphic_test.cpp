// The graphic layer commands, run as script text on a small scene whose
// screen the tests can read back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_window.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "script/cmd_graphic.h"
#include "script/compiler.h"
#include "script/text_window_erase.h"
#include "script_fixture.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "support/eventually.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using test::PixelAt;

// Colours are written as 0xRRGGBB, the form PixelAt results are compared with.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr int32_t kScreenW = 16;
constexpr int32_t kScreenH = 12;

// One corner pixel can differ because the colour key of an image is taken from its bottom-left
// pixel. Passing the same colour twice gives a plain picture.
std::vector<uint8_t> SolidBmp(int32_t w, int32_t h, uint32_t color, uint32_t bottomLeft) {
  test::BmpSpec spec;
  spec.width = w;
  spec.height = h;
  spec.bits = 24;
  spec.pixels.assign(static_cast<size_t>(w * h), color);
  // For 4 x 3 this is index 8, the first pixel of the last row.
  spec.pixels[static_cast<size_t>((h - 1) * w)] = bottomLeft;  // rows are given top-down
  return test::BmpEncode(spec);
}

// A 4 x 3 RGBA PNG: opaque blue, half transparent in its right column.
std::vector<uint8_t> AlphaPng() {
  // Colour type 6 is RGBA. The alpha channel is what gives the loaded layer a mask, so this file
  // serves the cases that need one without a separate mask file.
  test::PngSpec spec;
  spec.width = 4;
  spec.height = 3;
  spec.color_type = 6;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) spec.samples.insert(spec.samples.end(), {0, 0, 255, uint16_t(x == 3 ? 128 : 255)});
  }
  return test::PngEncode(spec);
}

// Rates come from dividing by a time given in the script, so a time of 0 could leave an infinity
// or a NaN in these fields. Tests call this after commands with such times.
bool Finite(const GraphicLayer& l) {
  for (double v : {l.X, l.Y, l.ScrollVX, l.ScrollVY, l.Transmittance, l.FadeRate, l.ScaleX, l.ScaleY, l.ScaleRateX,
                   l.ScaleRateY, l.Angle, l.RotateRate}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Layer numbers from Head to Tail, checking the links on the way.
std::vector<int32_t> Order(const LayerList& list) {
  std::vector<int32_t> out;
  const GraphicLayer* prev = nullptr;
  for (const GraphicLayer* l = list.Head; l != nullptr; l = l->Next) {
    // Checking Prev against the node just visited catches a link that a removal or a swap updated
    // in one direction only.
    EXPECT_EQ(l->Prev, prev);
    out.push_back(l->Number);
    prev = l;
  }
  // For an empty list prev is still null, so Tail has to be null as well.
  EXPECT_EQ(list.Tail, prev);
  return out;
}

// Each test gets a 16 x 12 screen whose layer list is also the engine's. Scripts change the layers
// through commands, and the test reads the same layers and the back buffer directly. The images
// are in the current directory, so scripts can name them without a path.
class GraphicCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, kScreenW, kScreenH));
    GameScreenSet(&screen);
    // The engine borrows the list that the screen owns, so both see the same layers.
    engine.LayerList = screen.Layers.get();
    dir.Write("red.bmp", SolidBmp(4, 3, kRed, kRed));
    dir.Write("key.bmp", SolidBmp(4, 3, kRed, kGreen));
    dir.Write("blue.bmp", SolidBmp(4, 3, kBlue, kBlue));
    dir.Write("mask.bmp", SolidBmp(4, 3, 0, 0));
    dir.Write("alpha.png", AlphaPng());
  }
  void TearDown() override {
    // The engine and the global screen slot hold plain pointers into screen, a member of this
    // fixture. They are cleared here, before the members are destroyed.
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
  }

  // Compiles the text and runs it to its end in a script of that skip mode.
  void Run(const std::string& text, int32_t skipMode = 0) {
    CompiledScript compiled;
    CompilerMessageLog log;
    ASSERT_TRUE(ScriptCompile(text.data(), text.size(), compiled, log)) << text;
    // The skip mode belongs to the script on the stack, so it has to be set after the push and
    // before the run.
    test::PushCompiled(engine, compiled)->skipMode = skipMode;
    ScriptStackRun(engine);
  }
  // Calls a handler with integer operands, in a script of that skip mode.
  void Call(CommandHandler handler, std::vector<int32_t> values, int32_t skipMode = 0) {
    std::vector<Operand> operands(values.size());
    // The operands point into values, which is a by-value parameter and must not be resized while
    // the handler may still read it.
    for (size_t i = 0; i < values.size(); ++i) {
      operands[i].itemType = kItemIntConstant;
      operands[i].intAddress = &values[i];
    }
    // The handler is called without compiled code, but it still finds a current script, which
    // carries the skip mode. The script is popped by hand because no step loop runs to its end.
    Script* script = test::PushCompiled(engine, CompiledScript{});
    script->skipMode = skipMode;
    handler(engine, static_cast<int32_t>(operands.size()), operands.data());
    engine.Stack.Pop(script);
  }

  LayerList& List() { return *screen.Layers; }
  GraphicLayer* Layer(int32_t n) { return LayerFind(List(), n); }
  // Fills and shows the layer without drawing anything. The screen keeps its old picture until a
  // command or ScreenRedraw composes it, which is why some tests run GraphicShow on a layer that
  // is already visible.
  GraphicLayer& Make(int32_t n, int32_t w = 4, int32_t h = 3, uint32_t color = kRed) {
    GraphicLayer* l = LayerCreate(List(), n);
    test::SolidFill(l->Image, w, h, color);
    l->Visible = 1;
    return *l;
  }
  uint32_t Screen(int32_t x, int32_t y) { return PixelAt(screen.BackBuffer, x, y); }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::TempDir dir;
  // Declared after dir, so the former current directory is restored before the temporary one is
  // destroyed.
  test::ScopedCurrentDirectory cd{dir.path()};
  WindowScreen screen;
};

// ---- GraphicLoad family ----

TEST_F(GraphicCommandTest, LoadFormsGiveKindPositionAndVisibility) {
  struct Case {
    const char* script;
    int32_t kind;
    uint8_t visible;
    double x, y;
    bool hasMask;
  };
  // A text after the file name is the mask and two integers at the end are the position. An empty
  // mask name asks for the colour key instead, which wins over the additive kind. ADD and SUB
  // change the kind only when there is a mask: "red.bmp" on its own stays opaque.
  const Case cases[] = {
      {"GraphicLoad(5, \"red.bmp\")", kSurfaceOpaque, 1, 0, 0, false},
      {"GraphicLoad(5, \"red.bmp\", 7, -2)", kSurfaceOpaque, 1, 7, -2, false},
      {"GraphicLoad(5, \"key.bmp\", \"\", 0, 0)", kSurfaceColorKey, 1, 0, 0, false},
      {"GraphicLoad(5, \"key.bmp\", \"\")", kSurfaceColorKey, 1, 0, 0, false},
      {"GraphicLoad(5, \"red.bmp\", \"mask.bmp\", 3, 4)", kSurfaceMasked, 1, 3, 4, true},
      {"GraphicLoad(5, \"alpha.png\")", kSurfaceMasked, 1, 0, 0, true},
      {"GraphicLoadADD(5, \"alpha.png\")", kSurfaceAdditive, 1, 0, 0, true},
      {"GraphicLoadSUB(5, \"alpha.png\", 1, 1)", kSurfaceSubtractive, 1, 1, 1, true},
      {"GraphicLoadADD(5, \"red.bmp\")", kSurfaceOpaque, 1, 0, 0, false},
      {"GraphicLoadADD(5, \"alpha.png\", \"\")", kSurfaceColorKey, 1, 0, 0, true},
      {"GraphicLoadHide(5, \"red.bmp\")", kSurfaceOpaque, 0, 0, 0, false},
      {"GraphicLoadHideADD(5, \"alpha.png\")", kSurfaceAdditive, 0, 0, 0, true},
      {"GraphicLoadHideSUB(5, \"red.bmp\", \"mask.bmp\")", kSurfaceSubtractive, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LayerListClear(List());
    // The layer starts visible and 2 pixels wide, so a width of 4 proves that the image was
    // replaced, and the Hide forms have something to switch off.
    Make(5, 2, 2, kGreen);  // visible, with another image
    Run(c.script);
    const GraphicLayer* l = Layer(5);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Image.Kind, c.kind);
    EXPECT_EQ(l->Image.Width, 4);
    EXPECT_EQ(l->Image.HasMask(), c.hasMask);
    EXPECT_EQ(l->Visible, c.visible);
    EXPECT_EQ(l->X, c.x);
    EXPECT_EQ(l->Y, c.y);
  }
}

TEST_F(GraphicCommandTest, LoadWithOtherCountsOnlyMakesTheLayer) {
  // One and six operands match none of the load forms. The layer is still created, but it stays
  // empty and hidden.
  Run("GraphicLoad(6) GraphicLoad(7, \"red.bmp\", 1, 2, 3, 4)");
  for (int32_t n : {6, 7}) {
    const GraphicLayer* l = Layer(n);
    ASSERT_NE(l, nullptr) << n;
    EXPECT_EQ(l->Image.Kind, kSurfaceEmpty);
    EXPECT_EQ(l->Visible, 0);
  }
  Make(8);
  // The Hide form takes effect on visibility even when the operand count loads nothing.
  Run("GraphicLoadHide(8)");
  EXPECT_EQ(Layer(8)->Visible, 0);
  EXPECT_EQ(Layer(8)->Image.Kind, kSurfaceOpaque);  // the image stays
}

TEST_F(GraphicCommandTest, LoadRedrawsAtOnceWithTheColourKeyTransparent) {
  Run("GraphicLoad(5, \"key.bmp\", \"\", 2, 1)");
  // The 4 x 3 picture at (2, 1) covers x 2 to 5 and y 1 to 3. Its key pixel therefore lands on (2,
  // 3), and (6, 1) is the first column to its right.
  EXPECT_EQ(Screen(2, 1), kRed);
  EXPECT_EQ(Screen(5, 2), kRed);
  EXPECT_EQ(Screen(2, 3), kWhite);  // the key colour, bottom-left of the image
  EXPECT_EQ(Screen(6, 1), kWhite);
  // An empty dirty rectangle shows that the command itself redrew and left nothing for a later
  // frame.
  EXPECT_TRUE(List().DirtyRect.Empty());
}

TEST_F(GraphicCommandTest, SkippingWithSmoothDrawingLeavesTheRedrawToTheFrameThread) {
  app.SkipDrawSmooth = true;
  app.SkipMode = true;
  // The redraw is put off when smooth drawing, the application's skip mode and the script's own
  // skip mode are all set. The change then exists only as a dirty rectangle.
  Run("GraphicLoad(5, \"red.bmp\")", 1);
  EXPECT_EQ(Screen(0, 0), kWhite);
  EXPECT_FALSE(List().DirtyRect.Empty());
  app.SkipMode = false;  // not skipping: redrawn at once
  Run("GraphicLoad(6, \"blue.bmp\", 8, 0)");
  // The red picture of the first load appears as well, because its area was still marked when the
  // second load redrew.
  EXPECT_EQ(Screen(0, 0), kRed);
  EXPECT_EQ(Screen(8, 0), kBlue);
}

TEST_F(GraphicCommandTest, MissingImageWithEmptyMaskStaysEmpty) {
  // The prepared answers keep the error box from waiting for a user. Two are supplied but one box
  // is expected: the empty mask name is not looked up as a file.
  MessageBoxAnswersSet("ignore,ignore");
  Run("GraphicLoad(5, \"none.bmp\", \"\", 0, 0)");
  EXPECT_EQ(test::BoxesTaken().size(), 1u);
  ASSERT_NE(Layer(5), nullptr);
  EXPECT_EQ(Layer(5)->Image.Kind, kSurfaceEmpty);  // no colour key without a picture
  EXPECT_EQ(Layer(5)->Visible, 1);
}

TEST_F(GraphicCommandTest, ListedLayersDrawTheirSpritesOpaque) {
  app.SpriteWithoutGraphicAttribute = {3, 5};
  Run("GraphicLoad(5, \"red.bmp\") GraphicLoadHide(4, \"red.bmp\") GraphicLoad(3)");
  EXPECT_EQ(Layer(5)->SpritesOpaque, 1);
  EXPECT_EQ(Layer(4)->SpritesOpaque, 0);
  // Layer 3 gets the attribute although its load has too few operands to read an image, so it
  // follows from the layer's number and not from a picture.
  EXPECT_EQ(Layer(3)->SpritesOpaque, 1);
}

// ---- scrolls ----

TEST_F(GraphicCommandTest, ScrollFormsSetVelocityBoundsAndMode) {
  struct Case {
    const char* script;
    double x0, y0;  // layer position before
    int32_t mode;
    double vx, vy;
    ScreenRect bounds;
    double x, y;  // position after the command
  };
  // Velocities are pixels per millisecond, and the operand count picks the form. Four give a
  // target: 100 pixels in 1000 ms is 0.1. Five give a time, a distance and a target: 30 pixels per
  // 1000 ms is 0.03, which along the 3-4-5 line to (30, 40) splits into 0.018 and 0.024, whatever
  // the sign of the distance. Seven give both velocities in pixels per second, then the bounds.
  // Eight give a time and a distance per axis, then the bounds.
  const Case cases[] = {
      {"GraphicScroll(5, 1000, 100, 0)", 0, 0, 1, 0.1, 0, {0, 0, 100, 1}, 0, 0},
      {"GraphicScroll(5, 500, 0, 0)", 100, 50, 1, -0.2, -0.1, {0, 0, 101, 51}, 100, 50},
      {"GraphicScroll(5, 500, -20, 0)", -10.5, 0, 1, -0.019, 0, {-20, 0, -9, 1}, -10.5, 0},
      {"GraphicScroll(5, 500, 0, 0)", -10.5, 0, 1, 0.021, 0, {-11, 0, 0, 1}, -10.5, 0},
      {"GraphicScroll(5, 1000, 30, 30, 40)", 0, 0, 1, 0.018, 0.024, {0, 0, 30, 40}, 0, 0},
      {"GraphicScroll(5, 1000, -30, 30, 40)", 0, 0, 1, 0.018, 0.024, {0, 0, 30, 40}, 0, 0},
      {"GraphicScroll(5, 250, -3, 1, 2, 3, 4)", 0, 0, 1, 0.25, -0.003, {1, 2, 3, 4}, 0, 0},
      {"GraphicScroll(5, 200, 40, -20, 0, 0, 640, 480)", 0, 0, 1, 0.2, -0.1, {0, 0, 640, 480}, 0, 0},
      {"GraphicScrollLoop(5, 1000, 0, 0, 0, 640, 480)", 0, 0, 2, 1.0, 0, {0, 0, 640, 480}, 0, 0},
      {"GraphicScrollLoop(5, 100, 0, 50, 0, 0, 640, 480)", 0, 0, 2, 0, 0.5, {0, 0, 640, 480}, 0, 0},
      // Times of 0 or less: the target at once, no rate.
      {"GraphicScroll(5, 0, 100, 20)", 0, 0, 0, 0, 0, {}, 100, 20},
      {"GraphicScroll(5, -5, 7, 30, 40)", 0, 0, 0, 0, 0, {}, 30, 40},
      {"GraphicScroll(5, 0, 10, -10, 0, 0, 640, 480)", 30, 30, 0, 0, 0, {}, 640, 0},
      {"GraphicScroll(5, 0, 0, 10, 0, 0, 640, 480)", 700, 30, 0, 0, 0, {}, 640, 480},
      {"GraphicScrollLoop(5, 0, 10, 0, 0, 0, 640, 480)", 30, 30, 0, 0, 0, {}, 30, 30},
      // Already at the target, and forms that take other counts: nothing.
      {"GraphicScroll(5, 1000, 30, 40)", 30, 40, 0, 0, 0, {}, 30, 40},
      {"GraphicScroll(5, 1000, 9, 30, 40)", 30, 40, 0, 0, 0, {}, 30, 40},
      {"GraphicScroll(5, 1000, 30)", 0, 0, 0, 0, 0, {}, 0, 0},
      {"GraphicScroll(5, 1, 2, 3, 4, 5)", 0, 0, 0, 0, 0, {}, 0, 0},
      {"GraphicScrollLoop(5, 1000, 30, 40)", 0, 0, 0, 0, 0, {}, 0, 0},
      {"GraphicScroll(6, 1000, 30, 40)", 0, 0, 0, 0, 0, {}, 0, 0},  // no such layer
  };
  // With a target, the bounds span start and target in whole pixels. From x = -10.5 to -20 they
  // run from -20 to -9, and from -10.5 to 0 they begin at -11, so the fractional start lies
  // inside. With no time and explicit bounds, a moving axis jumps to the bound it heads for: x +
  // 10 ends at 640 and y - 10 at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LayerListClear(List());
    GraphicLayer& l = Make(5);
    l.X = c.x0;
    l.Y = c.y0;
    Run(c.script);
    EXPECT_EQ(l.ScrollMode, c.mode);
    // The velocities are quotients that binary fractions can't all hold exactly, hence the
    // tolerance. Positions are compared exactly.
    EXPECT_NEAR(l.ScrollVX, c.vx, 1e-12);
    EXPECT_NEAR(l.ScrollVY, c.vy, 1e-12);
    // Without a running scroll the bounds have no meaning, so the table leaves them empty and they
    // are not compared.
    if (c.mode != 0) {
      EXPECT_EQ(l.ScrollBounds, c.bounds);
    }
    EXPECT_EQ(l.X, c.x);
    EXPECT_EQ(l.Y, c.y);
    EXPECT_TRUE(Finite(l));
    // Scroll commands do not create the layer they name.
    EXPECT_EQ(Layer(6), nullptr);
  }
}

TEST_F(GraphicCommandTest, ScrollTowardAPointEndsExactlyOnIt) {
  GraphicLayer& l = Make(5);
  Run("GraphicScroll(5, 1000, 100, 0)");
  // At 0.1 pixels per ms the target needs 1000 ms. The first six ticks add up to 954, and the last
  // one overshoots to 1354, so the position has to be clamped to the target and not merely
  // advanced.
  for (uint32_t tick : {16u, 16u, 300u, 17u, 600u, 5u, 400u}) {
    // Ticks change layers that drawing also uses, so the caller holds the graphics lock around
    // them, as the frame thread would.
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    LayerListTick(List(), tick);
  }
  EXPECT_EQ(l.ScrollMode, 0);
  EXPECT_EQ(l.X, 100);
  EXPECT_EQ(l.Y, 0);
}

TEST_F(GraphicCommandTest, OneOperandTurnsAWrappingScrollIntoABoundedOne) {
  GraphicLayer& l = Make(5);
  // The loop form moves x at 1 pixel per ms within 0 to 20. A tick of 25 would take it to 25,
  // where a wrapping scroll starts over and a bounded one stops at 20.
  Run("GraphicScrollLoop(5, 1000, 0, 0, 0, 20, 10) GraphicScroll(5)");
  EXPECT_EQ(l.ScrollMode, 1);
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    LayerListTick(List(), 25);
  }
  EXPECT_EQ(l.ScrollMode, 0);  // clamped where it left its bounds, not wrapped
  EXPECT_EQ(l.X, 20);
  Make(6);
  // On a layer that does not scroll, the form with one operand must not start a scroll.
  Run("GraphicScroll(6)");
  EXPECT_EQ(Layer(6)->ScrollMode, 0);
}

// ---- the scroll and fade waits ----

// The waits run on the test's thread with a running clock: a wait that
// sleeps lets the clock move on, so what a wait did shows in the time that
// passed (and a wait that would never end is ended by the clock's cap).
using LayerWaitTest = GraphicCommandTest;

TEST_F(LayerWaitTest, WaitsReturnAtOnceWhenNothingHoldsThem) {
  struct Case {
    const char* name;
    CommandHandler wait;
    std::vector<int32_t> layers;
    std::function<void(GraphicLayer&)> state;
  };
  // Layer 5 is the only one that exists. Where it scrolls, the wait names another layer, no layer,
  // or the other kind of animation, or the scroll wraps and so has no end to wait for.
  const Case cases[] = {
      {"not scrolling", CommandGraphicScrollWait, {5}, [](GraphicLayer&) {}},
      {"missing layer", CommandGraphicScrollWait, {9}, [](GraphicLayer& l) { l.ScrollMode = 1; }},
      {"wrapping scroll", CommandGraphicScrollWait, {5}, [](GraphicLayer& l) { l.ScrollMode = 2; }},
      {"no layers", CommandGraphicScrollWait, {}, [](GraphicLayer& l) { l.ScrollMode = 1; }},
      {"not fading", CommandGraphicTransmittanceScrollWait, {5}, [](GraphicLayer& l) { l.ScrollMode = 1; }},
      {"missing and not fading", CommandGraphicTransmittanceScrollWait, {9, 5}, [](GraphicLayer&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerListClear(List());
    c.state(Make(5));
    test::TestClock clock(test::TestClock::kRunning);
    Call(c.wait, c.layers);
    // Checks that no wait was even begun, which is stricter than seeing no time pass, and that
    // none is left registered.
    EXPECT_EQ(clock.WaitsBegun(), 0u);
    EXPECT_EQ(GameWaitCount(), 0);
  }
}

TEST_F(LayerWaitTest, RequestsAndSkippingEndTheWaitsAndTheAnimationGoesOn) {
  const std::vector<std::function<void(Application&)>> requests = {
      [](Application& a) { a.QuitRequested = true; },      [](Application& a) { a.LoadRequest = true; },
      [](Application& a) { a.TitleReturnRequest = true; }, [](Application& a) { a.ApplicationClosing = true; },
      [](Application& a) { a.SkipMode = true; },  // a script that skips its rest
  };
  for (CommandHandler wait : {CommandGraphicScrollWait, CommandGraphicTransmittanceScrollWait}) {
    for (size_t r = 0; r < requests.size(); ++r) {
      for (bool before : {true, false}) {
        SCOPED_TRACE("request " + std::to_string(r) + (before ? " before" : " meanwhile"));
        // A request set in the round before would end this wait at once, so the state is renewed.
        // The engine then needs its layer list again.
        fresh.Renew();
        engine.LayerList = &List();
        LayerListClear(List());
        GraphicLayer& l = Make(5);
        // The layer both scrolls and fades, so the same setup holds either of the two waits.
        l.ScrollMode = 1;
        l.FadeRate = 0.5;
        test::TestClock clock(test::TestClock::kRunning);
        if (before) {
          requests[r](app);
        } else {
          // Between two looks of the wait, which the wake brings forward.
          clock.At(250, [&] {
            requests[r](app);
            GameWaitsWake();
          });
        }
        Call(wait, {5}, 2);
        // The request comes at 250 ms, between two looks. Without the wake the wait would notice
        // it at the next look and more time would have passed.
        EXPECT_EQ(clock.Elapsed(), before ? 0u : 250u);
        // Ending a wait is not ending the animation: mode and rate are as they were set.
        EXPECT_EQ(l.ScrollMode, 1);
        EXPECT_EQ(l.FadeRate, 0.5);
      }
    }
  }
}

TEST_F(LayerWaitTest, WaitsEndWhenTheFrameThreadFinishesTheAnimation) {
  GraphicLayer& a = Make(5);
  GraphicLayer& b = Make(6);
  test::TestClock clock(test::TestClock::kRunning);
  // The frame thread's part: a tick of 50 ms every 50 ms, between the looks
  // of the waits (every 100 ms). Layer 6 fades over 300 ms while the scroll
  // of layer 5 ends later.
  for (uint32_t at = 25; at < 2000; at += 50) {
    // The ticks are scheduled on the test clock and run while a wait sleeps. Six of them carry the
    // 300 ms fade to its end, and about thirty the 1500 ms scroll.
    clock.At(at, [&] {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      LayerListTick(List(), 50);
    });
  }
  // The waits also name layers that cannot hold them: 4 does not exist, and 6 has no scroll. Each
  // wait therefore depends on its other layer alone.
  Run("GraphicTransmittanceScroll(6, 1000, 300) GraphicScroll(5, 1500, 100, 0) "
      "GraphicTransmittanceScrollWait(4, 6) GraphicScrollWait(5, 6)");
  EXPECT_LT(clock.Elapsed(), 2000u);  // before the ticks ran out
  EXPECT_EQ(b.Transmittance, 1000);
  EXPECT_EQ(b.FadeRate, 0);
  EXPECT_EQ(a.ScrollMode, 0);
  EXPECT_EQ(a.X, 100);
}

// ---- copy and move ----

TEST_F(GraphicCommandTest, CopyBlendsTheRectangleAndMarksItsScreenArea) {
  struct Case {
    const char* script;
    ScreenRect dirty;
  };
  // The operands are the target layer and point, then the source layer and its rectangle.
  // GraphicCopy ends the rectangle with right and bottom (3, 2), GraphicCopy2 with width and
  // height (2, 2), so both cases copy the same 2 x 2 pixels. On the screen these start at 10 + 2 =
  // 12 and 5 + 3 = 8.
  const Case cases[] = {
      {"GraphicCopy(1, 2, 3, 2, 1, 0, 3, 2)", {12, 8, 14, 10}},
      {"GraphicCopy2(1, 2, 3, 2, 1, 0, 2, 2)", {12, 8, 14, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LayerListClear(List());
    GraphicLayer& to = Make(1, 6, 6, kWhite);
    to.X = 10.75;  // truncated
    to.Y = 5;
    GraphicLayer& from = Make(2, 4, 3, kRed);
    // One blue pixel at (2, 1) shows where the source lands: less the source corner (1, 0) and
    // plus the target point (2, 3) it must appear at (3, 4).
    test::PixelSet(from.Image, 2, 1, kBlue);
    List().DirtyRect = {};
    Run(c.script);
    EXPECT_EQ(List().DirtyRect, c.dirty);
    EXPECT_EQ(PixelAt(to.Image, 2, 3), kRed);
    EXPECT_EQ(PixelAt(to.Image, 3, 4), kBlue);
    // These two pixels lie just right of and just below the copied area.
    EXPECT_EQ(PixelAt(to.Image, 4, 3), kWhite);
    EXPECT_EQ(PixelAt(to.Image, 2, 5), kWhite);
  }
  List().DirtyRect = {};
  // A missing source, an operand too few and a missing target: each leaves the pixels and the
  // dirty rectangle alone.
  Run("GraphicCopy(1, 0, 0, 9, 0, 0, 2, 2) GraphicCopy(1, 0, 0, 2, 0, 0, 2) GraphicCopy2(9, 0, 0, 2, 0, 0, 2, 2)");
  EXPECT_TRUE(List().DirtyRect.Empty());
  EXPECT_EQ(PixelAt(Layer(1)->Image, 0, 0), kWhite);
}

TEST_F(GraphicCommandTest, MoveSetsThePositionOfAnExistingLayer) {
  GraphicLayer& l = Make(5);
  l.X = 1.5;
  // The second move names a layer that does not exist and the third lacks a coordinate, so the
  // first one decides the result.
  Run("GraphicMove(5, -4, 9) GraphicMove(6, 1, 1) GraphicMove(5, 3)");
  EXPECT_EQ(l.X, -4);
  EXPECT_EQ(l.Y, 9);
  EXPECT_EQ(Layer(6), nullptr);
}

// ---- filter, delete and the current text window ----

TEST_F(GraphicCommandTest, FilterReplacesTheLayerByAFilterLayer) {
  struct Case {
    int32_t type;
    int32_t kind;
  };
  // Types 1 to 4 select a filter. A number outside that range still replaces the layer, but with
  // an empty one.
  const Case cases[] = {{1, kSurfaceFilterSepia}, {2, kSurfaceFilterGrey}, {3, kSurfaceFilterNegative},
                        {4, kSurfaceFilterNone},  {0, kSurfaceEmpty},      {5, kSurfaceEmpty}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LayerListClear(List());
    // The old layer is hidden, moved and carries a sprite and an image, so anything that survived
    // the replacement would show in the checks below.
    GraphicLayer& old = Make(10);
    old.Visible = 0;
    old.X = 5;
    LayerSpriteAdd(old, std::make_unique<Sprite>());
    engine.TextWindowNumber = 10;
    engine.TextWindowLayer = &old;
    Run("GraphicFilter(10, " + std::to_string(c.type) + ")");
    // Looked up again rather than read through old, since the command replaces the layer.
    GraphicLayer* l = Layer(10);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Image.Kind, c.kind);
    EXPECT_FALSE(l->Image.HasColor());
    EXPECT_EQ(l->Visible, 1);
    EXPECT_EQ(l->X, 0);
    EXPECT_EQ(l->SpriteCount, 0);
    // The engine keeps a direct pointer to the current text window's layer, which has to follow
    // the replacement.
    EXPECT_EQ(engine.TextWindowLayer, l);
    EXPECT_EQ(Order(List()), std::vector<int32_t>{10});
  }
  Run("GraphicFilter(20, 2, 0)");  // exactly two operands
  EXPECT_EQ(Layer(20), nullptr);
}

TEST_F(GraphicCommandTest, DeleteRedrawsWithoutTheLayerAndForgetsIt) {
  Make(1, kScreenW, kScreenH, kBlue);
  GraphicLayer& top = Make(10);
  auto sprite = std::make_unique<Sprite>();
  // The sprite sits on layer 1 but draws the image of layer 10. Deleting 10 has to clear this
  // pointer, or the next redraw of layer 1 would use an image that is gone.
  sprite->Surface = &top.Image;
  Sprite* shown = LayerSpriteAdd(*Layer(1), std::move(sprite));
  engine.TextWindowNumber = 10;
  engine.TextWindowLayer = &top;
  Run("GraphicShow(10)");
  EXPECT_EQ(Screen(0, 0), kRed);
  // Deleting a number without a layer is ignored.
  Run("GraphicDelete(10) GraphicDelete(77)");
  EXPECT_EQ(Layer(10), nullptr);
  // Layer 1 covers the whole screen, so its blue shows where the deleted layer was.
  EXPECT_EQ(Screen(0, 0), kBlue);
  EXPECT_EQ(engine.TextWindowLayer, nullptr);
  EXPECT_EQ(shown->Surface, nullptr);
  EXPECT_EQ(Order(List()), std::vector<int32_t>{1});
}

TEST_F(GraphicCommandTest, ShowAndHideRedraw) {
  Make(0, kScreenW, kScreenH, kWhite);  // composition draws over what was there: a background
  Make(1, kScreenW, kScreenH, kBlue).Visible = 0;
  Run("GraphicShow(1)");
  EXPECT_EQ(Screen(3, 3), kBlue);
  // Showing a number without a layer does not create one.
  Run("GraphicHide(1) GraphicShow(2)");
  EXPECT_EQ(Layer(1)->Visible, 0);
  EXPECT_EQ(Screen(3, 3), kWhite);
  EXPECT_EQ(Layer(2), nullptr);
}

// ---- swap ----

TEST_F(GraphicCommandTest, SwapExchangesPlacesAndNumbers) {
  struct Case {
    int32_t a, b;
    std::vector<int32_t> numbers;      // list order after the swap
    std::vector<uint32_t> identities;  // the original number of each, in that order
  };
  // Numbers stay in ascending order after a swap, while identities tell which layer now holds each
  // place. Neighbours, head and tail have cases of their own because there the two layers' links
  // touch each other or the list's ends. If only one number exists, its layer moves: 10 swapped
  // with 99 goes to the tail, and 20 swapped with 5 lands between 1 and 10.
  const Case cases[] = {
      {10, 11, {1, 10, 11, 20}, {1, 11, 10, 20}},                                             // neighbours
      {11, 10, {1, 10, 11, 20}, {1, 11, 10, 20}}, {1, 20, {1, 10, 11, 20}, {20, 10, 11, 1}},  // head and tail
      {1, 10, {1, 10, 11, 20}, {10, 1, 11, 20}},                                              // neighbours at the head
      {11, 20, {1, 10, 11, 20}, {1, 10, 20, 11}},                                             // neighbours at the tail
      {10, 99, {1, 11, 20, 99}, {1, 11, 20, 10}},  // only one: it takes the other number
      {5, 20, {1, 5, 10, 11}, {1, 20, 10, 11}},   {-3, 1, {-3, 10, 11, 20}, {1, 10, 11, 20}},
      {10, 10, {1, 10, 11, 20}, {1, 10, 11, 20}}, {3, 4, {1, 10, 11, 20}, {1, 10, 11, 20}},  // neither: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " <-> " + std::to_string(c.b));
    LayerListClear(List());
    // The swap changes Number, so the layer needs a mark that travels with it. TextColor has no
    // influence on the order.
    for (int32_t n : {1, 10, 11, 20}) Make(n).TextColor = n;  // TextColor marks each layer
    Run("GraphicSwap(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")");
    EXPECT_EQ(Order(List()), c.numbers);
    std::vector<uint32_t> ids;
    for (const GraphicLayer* l = List().Head; l != nullptr; l = l->Next)
      ids.push_back(static_cast<uint32_t>(l->TextColor));
    EXPECT_EQ(ids, c.identities);
  }
}

TEST_F(GraphicCommandTest, SwappedLayersDrawInTheirNewOrder) {
  Make(10, kScreenW, kScreenH, kRed);
  Make(11, kScreenW, kScreenH, kBlue);
  // The layer is visible already. The command is used here for the redraw it causes.
  Run("GraphicShow(11)");
  EXPECT_EQ(Screen(0, 0), kBlue);
  Run("GraphicSwap(10, 11)");
  EXPECT_EQ(Screen(0, 0), kRed);  // what showed as 10 now draws above
}

// ---- transmittance, scale and rotation ----

TEST_F(GraphicCommandTest, FieldCommandsSetTheirFieldsAndReachTargetsAtOnceWithoutTime) {
  // Each case prepares a layer, runs its script and checks the fields before any tick, so the
  // checks see what the command itself stored.
  struct Case {
    const char* script;
    std::function<void(GraphicLayer&)> before;
    std::function<void(const GraphicLayer&)> check;
  };
  const Case cases[] = {
      {"GraphicTransmittance(5, 400)", [](GraphicLayer& l) { l.FadeRate = 0.5; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Transmittance, 400);
         EXPECT_EQ(l.FadeRate, 0.5);  // a running fade goes on from there
       }},
      {"GraphicTransmittanceScroll(5, 1000, 500)", [](GraphicLayer& l) { l.Transmittance = 200; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Transmittance, 200);
         EXPECT_EQ(l.FadeTarget, 1000);
         // The rate is change per millisecond: (1000 - 200) / 500 = 1.6.
         EXPECT_DOUBLE_EQ(l.FadeRate, 1.6);
       }},
      {"GraphicTransmittanceScroll(5, 0, 0)", [](GraphicLayer& l) { l.Transmittance = 1000; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Transmittance, 0);
         EXPECT_EQ(l.FadeRate, 0);
       }},
      {"GraphicTransmittanceScroll(5, 300, -1)", [](GraphicLayer& l) { l.FadeRate = 1; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Transmittance, 300);
         // A negative time acts like 0: the target is taken at once and the fade that was running
         // stops.
         EXPECT_EQ(l.FadeRate, 0);
       }},
      {"GraphicTransmittanceScroll(5, 300, 100)",
       [](GraphicLayer& l) {
         l.Transmittance = 300;
         l.FadeRate = 1;
       },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Transmittance, 300);
         // A target equal to the present value leaves nothing to animate, so the old rate is
         // cleared as well.
         EXPECT_EQ(l.FadeRate, 0);
       }},
      {"GraphicScale(5, 2000, 500)", [](GraphicLayer&) {},
       [](const GraphicLayer& l) {
         // Factors are given in thousandths: 2000 becomes 2.0 and 500 becomes 0.5.
         EXPECT_EQ(l.Scaled, 1);
         EXPECT_EQ(l.ScaleX, 2.0);
         EXPECT_EQ(l.ScaleY, 0.5);
       }},
      {"GraphicScale(5, 1000, 1000)",
       [](GraphicLayer& l) {
         l.Scaled = 1;
         l.ScaleAnimating = 1;
       },
       [](const GraphicLayer& l) {
         // 1000 on both axes is the natural size, so the layer counts as not scaled.
         EXPECT_EQ(l.Scaled, 0);
         EXPECT_EQ(l.ScaleAnimating, 1);  // a running scale animation goes on
       }},
      {"GraphicScaleCenter(5, 3, -4)", [](GraphicLayer&) {},
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.ScaleCenterX, 3);
         EXPECT_EQ(l.ScaleCenterY, -4);
       }},
      {"GraphicScaleScroll(5, 2000, 500, 1000)", [](GraphicLayer& l) { l.ScaleX = l.ScaleY = 3; },
       [](const GraphicLayer& l) {  // not scaled: the factors start at 1.0
         EXPECT_EQ(l.ScaleAnimating, 1);
         // From 1.0 to 2.0 in 1000 ms is 0.001, and from 1.0 to 0.5 is -0.0005. Starting from the
         // stored 3 would give a negative x rate.
         EXPECT_DOUBLE_EQ(l.ScaleRateX, 0.001);
         EXPECT_DOUBLE_EQ(l.ScaleRateY, -0.0005);
         EXPECT_EQ(l.ScaleTargetX, 2.0);
       }},
      {"GraphicScaleScroll(5, 1000, 1000, 0)",
       [](GraphicLayer& l) {
         l.Scaled = 1;
         l.ScaleX = l.ScaleY = 3;
       },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.ScaleAnimating, 0);
         // Reaching 1.0 on both axes without time also clears the scaled flag, not just the
         // animation.
         EXPECT_EQ(l.Scaled, 0);
         EXPECT_EQ(l.ScaleX, 1.0);
         EXPECT_EQ(l.ScaleRateX, 0);
       }},
      {"GraphicScaleScroll(5, 1500, 1500, 200)",
       [](GraphicLayer& l) {
         l.Scaled = 1;
         l.ScaleX = l.ScaleY = 1.5;
       },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.ScaleAnimating, 0);
         // The target is already reached, so no animation starts, but 1.5 is not the natural size
         // and the layer stays scaled.
         EXPECT_EQ(l.Scaled, 1);
         EXPECT_EQ(l.ScaleX, 1.5);
       }},
      {"GraphicRotate(5, 500)",
       [](GraphicLayer& l) {
         l.RotateMode = 2;
         l.RotateRate = 1;
         l.RotateTarget = 9;
       },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Angle, 500);
         // Unlike GraphicTransmittance, which lets a fade go on, setting an angle ends the
         // rotation under way.
         EXPECT_EQ(l.RotateMode, 0);
         EXPECT_EQ(l.RotateRate, 0);
         EXPECT_EQ(l.RotateTarget, 0);
       }},
      {"GraphicRotateCenter(5, 7, 8)", [](GraphicLayer&) {},
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.RotateCenterX, 7);
         EXPECT_EQ(l.RotateCenterY, 8);
       }},
      {"GraphicRotateScroll(5, -1000, 500)", [](GraphicLayer& l) { l.Angle = 1000; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.RotateMode, 1);
         EXPECT_EQ(l.RotateTarget, -1000);
         // (-1000 - 1000) / 500 = -4, so the sign of the rate gives the direction.
         EXPECT_DOUBLE_EQ(l.RotateRate, -4);
       }},
      {"GraphicRotateScroll(5, 250, 0)",
       [](GraphicLayer& l) {
         l.RotateMode = 2;
         l.RotateRate = 3;
       },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Angle, 250);
         EXPECT_EQ(l.RotateMode, 0);
         EXPECT_EQ(l.RotateRate, 0);
       }},
      {"GraphicRotateScrollLoop(5, 2000, 1000)", [](GraphicLayer& l) { l.Angle = 500; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.RotateMode, 2);
         // The rate is (2000 - 500) / 1000 = 1.5. Mode 2 marks the rotation that goes on, where
         // mode 1 above has a target to stop at.
         EXPECT_DOUBLE_EQ(l.RotateRate, 1.5);
         EXPECT_EQ(l.Angle, 500);
       }},
      {"GraphicRotateScrollLoop(5)",
       [](GraphicLayer& l) {
         l.Angle = 123.5;
         l.RotateMode = 2;
         l.RotateRate = 2;
       },
       [](const GraphicLayer& l) {  // stopped where it was
         EXPECT_EQ(l.RotateMode, 0);
         EXPECT_EQ(l.RotateRate, 0);
         EXPECT_EQ(l.Angle, 123.5);
       }},
      {"GraphicRotateScrollLoop(5, 700)",
       [](GraphicLayer& l) {
         l.RotateMode = 2;
         l.RotateRate = 2;
       },
       [](const GraphicLayer& l) {  // two operands: nothing
         EXPECT_EQ(l.RotateMode, 2);
         EXPECT_EQ(l.RotateRate, 2);
       }},
      {"GraphicRotateScrollLoop(5, 700, -10)",
       [](GraphicLayer& l) {
         l.RotateMode = 2;
         l.RotateRate = 2;
       },
       [](const GraphicLayer& l) {
         // A loop without a positive time cannot have a rate, so the angle is set and the rotation
         // that was running ends.
         EXPECT_EQ(l.Angle, 700);
         EXPECT_EQ(l.RotateMode, 0);
         EXPECT_EQ(l.RotateRate, 0);
       }},
      {"GraphicTextRect(5, 10, 5, 586, 78)", [](GraphicLayer& l) { l.CursorX = l.EndY = 99; },
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.TextRect, (ScreenRect{10, 5, 586, 78}));
         // A new text rectangle also moves the cursor and end positions to its top-left corner, so
         // text starts afresh there.
         EXPECT_EQ(l.CursorX, 10);
         EXPECT_EQ(l.EndX, 10);
         EXPECT_EQ(l.CursorY, 5);
         EXPECT_EQ(l.EndY, 5);
       }},
      // Too few operands: nothing.
      {"GraphicTransmittance(5) GraphicScale(5, 2000) GraphicRotate(5) GraphicTextRect(5, 1, 2, 3)",
       [](GraphicLayer&) {},
       [](const GraphicLayer& l) {
         EXPECT_EQ(l.Transmittance, 0);
         EXPECT_EQ(l.Scaled, 0);
         // A layer that was not scaled holds 0 as its factor, so code must look at Scaled before
         // it uses ScaleX or ScaleY.
         EXPECT_EQ(l.ScaleX, 0);
         EXPECT_EQ(l.TextRect, ScreenRect{});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LayerListClear(List());
    GraphicLayer& l = Make(5);
    c.before(l);
    Run(c.script);
    c.check(l);
    EXPECT_TRUE(Finite(l));
  }
}

TEST_F(GraphicCommandTest, InstantChangesAreRedrawnByTheNextUpdate) {
  Make(0, kScreenW, kScreenH, kWhite);
  Make(1, kScreenW, kScreenH, kBlue);
  Run("GraphicShow(1)");
  // Clears what earlier commands marked, so that a mark found afterwards comes from the fade
  // command.
  List().DirtyRect = {};
  Run("GraphicTransmittanceScroll(1, 1000, 0)");
  EXPECT_FALSE(List().DirtyRect.Empty());
  ScreenRedraw(screen);
  // A transmittance of 1000 lets the layer below show through completely, so the white background
  // appears where the blue was.
  EXPECT_EQ(Screen(4, 4), kWhite);
}

// ---- cache ----

TEST_F(GraphicCommandTest, CacheComposesTheLowerLayersAtTheScreenSize) {
  Make(1, kScreenW, kScreenH, kBlue);
  Make(30);
  Run("GraphicCache(20)");
  ASSERT_NE(List().Cache, nullptr);
  // The operand becomes the cache's limit. The cache takes the size of the screen, 16 x 12, and
  // not that of a layer.
  EXPECT_EQ(List().CacheLimit, 20);
  EXPECT_EQ(List().Cache->Width, kScreenW);
  EXPECT_EQ(List().Cache->Height, kScreenH);
  EXPECT_EQ(PixelAt(*List().Cache, 5, 5), kBlue);
  Run("GraphicCacheDelete()");
  EXPECT_EQ(List().Cache, nullptr);
  // Deleting the cache also resets the limit, so no layer is treated as held in a cache that is
  // gone.
  EXPECT_EQ(List().CacheLimit, 0);
}

// ---- the erased text window ----

TEST_F(GraphicCommandTest, TextWindowInvisibleHidesTheGroupUntilAClick) {
  // The group holds a visible layer, a hidden one and a number without a layer. The command has to
  // remember which of them it hid itself.
  app.TextWindowGroupCount = 3;
  app.TextWindowGroup[0] = 10;
  app.TextWindowGroup[1] = 12;
  app.TextWindowGroup[2] = 14;  // no such layer
  app.SaveEnable = true;
  GameWindowDoor door;
  ScopedDoor<WindowDoor> useWindow(WindowDoorSlot(), &door);
  Make(1, kScreenW, kScreenH, kBlue);
  Make(10, 4, 3, kRed);
  Make(12, 2, 2, kGreen).Visible = 0;
  Run("GraphicShow(10)");
  EXPECT_EQ(Screen(0, 0), kRed);

  GameWindow& window = GameWindowGet();
  std::atomic<bool> done{false};
  // The command blocks until it is answered, so it runs on a thread of its own and this one plays
  // the user.
  std::thread game([&] {
    Run("TextWindowInvisible()");
    done = true;
  });
  // Input sent before the listener exists would be lost and the join below would hang. Once it is
  // registered the layers are already hidden, so they can be checked.
  ASSERT_TRUE(test::Eventually([&] { return window.ListenerKindRegistered(kListenerKindAreaList); }));
  EXPECT_EQ(Layer(10)->Visible, 0);
  EXPECT_EQ(Layer(12)->Visible, 0);
  // Saving is off while the window is hidden, and the earlier setting comes back afterwards.
  EXPECT_FALSE(app.SaveEnable);
  window.ListenersDispatch(WM_MOUSEWHEEL, 0, 0);  // not an answer
  // Gives the other thread time to return by mistake. Without the pause the check could pass
  // before the thread had looked at the message.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done);
  // The position packs y into the high word and x into the low word, here (3, 3).
  window.ListenersDispatch(WM_LBUTTONDOWN, 0, (3 << 16) | 3);
  // The join comes before the checks, so the command has restored layers, setting and listener by
  // the time they are read.
  game.join();
  EXPECT_EQ(Layer(10)->Visible, 1);
  EXPECT_EQ(Layer(12)->Visible, 0);  // was hidden before
  EXPECT_TRUE(app.SaveEnable);
  EXPECT_EQ(Screen(0, 0), kRed);
  EXPECT_FALSE(window.ListenerKindRegistered(kListenerKindAreaList));
  app.TextWindowGroupCount = 0;
}

TEST_F(GraphicCommandTest, TextWindowInvisibleWithNothingToHideOrAQuitDoesNotBlock) {
  app.TextWindowGroupCount = 1;
  app.TextWindowGroup[0] = 10;
  Make(10).Visible = 0;
  // The call runs on the test's own thread, so a command that waited here would hang the test.
  Run("TextWindowInvisible()");  // nothing hidden: no wait
  Layer(10)->Visible = 1;
  app.QuitRequested = true;
  Run("TextWindowInvisible()");
  // With a quit requested the command returns by itself, and the layer is visible afterwards
  // although nobody clicked.
  EXPECT_EQ(Layer(10)->Visible, 1);
  app.TextWindowGroupCount = 0;
}

}  // namespace
}  // namespace kiru
