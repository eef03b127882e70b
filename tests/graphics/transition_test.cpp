// The transition framework on a virtual clock with a recording observer:
// what every type leaves on the screen, the default and scaled times, both
// pacers with slow steps, the early ends, the rectangles, the settings that
// switch transitions off, the particles' kept frame, the effects and the
// accelerated road's overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "graphics/compose.h"
#include "graphics/transition.h"
#include "graphics/transition_overlay.h"
#include "graphics/transition_steps.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "transition_fixture.h"

namespace kiru {
namespace {

using test::NewPixel;
using test::OldPixel;
using test::Paint;

// Rule transitions are run as types 101 (hard) and 102 (soft).
constexpr int32_t kRuleHard = 101;
constexpr int32_t kRuleSoft = 102;

class TransitionTest : public test::TransitionScreenTest {
 protected:
  // A horizontal grey ramp from white (left) to black (right).
  void RuleMake() {
    rule.SurfaceCreate(window.Width, window.Height, 32);
    for (int32_t y = 0; y < window.Height; ++y) {
      for (int32_t x = 0; x < window.Width; ++x) {
        const uint32_t g = static_cast<uint32_t>(255 - x * 255 / (window.Width - 1));
        rule.ColorRow(y)[x] = (g << 16) | (g << 8) | g;
      }
    }
  }
  bool Run(int32_t type, int32_t time, const ScreenRect* rect) {
    if (type == kRuleHard || type == kRuleSoft) {
      RuleMake();
      return UserTransitionRun(window, type - 100, rule, time < 0 ? 1000 : time, rect);
    }
    return TransitionRun(window, type, time, rect);
  }
  // Whether `rect` of the back buffer holds the new picture.
  bool NewInside(const ScreenRect& rect) const {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) {
        if ((window.BackBuffer.ColorRow(y)[x] & 0xFFFFFF) != NewPixel(x, y)) return false;
      }
    }
    return true;
  }

  Surface rule;
};

std::vector<int32_t> EveryType() {
  std::vector<int32_t> types;
  for (int32_t t = 1; t <= 32; ++t) types.push_back(t);
  types.push_back(kRuleHard);
  types.push_back(kRuleSoft);
  return types;
}

std::string TypeName(const testing::TestParamInfo<int32_t>& info) {
  return info.param > 100 ? "Rule" + std::to_string(info.param - 100) : "Type" + std::to_string(info.param);
}

class EveryTransitionTest : public TransitionTest, public testing::WithParamInterface<int32_t> {};

TEST_P(EveryTransitionTest, ChangesOnlyItsRectangleAndEndsOnTheNewScene) {
  const int32_t type = GetParam();
  const ScreenRect r{12, 8, 148, 88};
  recorder.outside = r;
  recorder.checkOutside = true;
  EXPECT_TRUE(Run(type, -1, &r));
  const auto presents = recorder.Presents();
  ASSERT_FALSE(presents.empty());
  for (const auto& p : presents) {
    EXPECT_TRUE(p.outsideKept) << "present after step " << p.step;
    EXPECT_FALSE(p.rect.Empty());
  }
  // Every pattern ends with the whole window; most have drawn all of r by then.
  EXPECT_EQ(presents.back().rect, (ScreenRect{0, 0, 160, 96}));
  EXPECT_TRUE(ShowsNew());
  EXPECT_EQ(window.DrawingSuspended.load(), 0);
}

TEST_P(EveryTransitionTest, QuitEndsItAfterTheCurrentStep) {
  const int32_t type = GetParam();
  const ScreenRect r{12, 8, 148, 88};
  int32_t quitAt = -1;
  recorder.onStep = [&](int32_t step, int32_t index) {
    if (index == 1) {
      ApplicationGet().QuitRequested = true;
      quitAt = static_cast<int32_t>(recorder.events.size());
    }
  };
  EXPECT_TRUE(Run(type, -1, &r));
  ASSERT_GE(quitAt, 0);
  // Nothing is drawn after the step that saw the request; the step's own
  // present may follow, the whole window's closing present may not.
  for (size_t i = static_cast<size_t>(quitAt); i < recorder.events.size(); ++i) {
    EXPECT_TRUE(recorder.events[i].present) << "a step drawn after the quit request";
    EXPECT_NE(recorder.events[i].rect, (ScreenRect{0, 0, 160, 96}));
  }
  EXPECT_TRUE(ShowsNew());
}

INSTANTIATE_TEST_SUITE_P(Types, EveryTransitionTest, testing::ValuesIn(EveryType()), TypeName);

TEST_F(TransitionTest, PatternsCoverTheirRectangleByTheirLastStep) {
  // The patterns that draw every pixel of r exactly new before the closing present.
  const ScreenRect r{12, 8, 148, 88};
  for (int32_t type :
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 19, 20, 23, 24, 25, 26, 27, 28, kRuleHard, kRuleSoft}) {
    SCOPED_TRACE(type);
    Paint(window.BackBuffer, OldPixel);
    bool covered = false;
    recorder.Clear();
    auto check = [&] { covered = NewInside(r); };
    struct Last : TransitionObserver {
      std::function<void()> f;
      void Presented(const WindowScreen&, const ScreenRect& rect) override {
        if (rect == ScreenRect{0, 0, 160, 96}) f();
      }
    } last;
    last.f = check;
    TransitionObserverSet(&last);
    Run(type, -1, &r);
    TransitionObserverSet(&recorder);
    EXPECT_TRUE(covered);
  }
}

TEST_F(TransitionTest, DefaultTimesAndTheSpeedSetting) {
  Application& app = ApplicationGet();
  struct Case {
    int32_t type, waitType, mode, time;
    uint32_t elapsed;
  };
  const Case cases[] = {
      {1, 0, 2, -1, 16 * 50},  // the dissolve's 16 steps of 50 ms
      {1, 0, 1, -1, 16 * 25},  // half
      {1, 0, 0, -1, 16 * 12},  // quarter
      {1, 0, 0, 2, 16 * 1},    // at least 1 ms a step
      {1, 0, 2, 0, 0},         // no pauses at all
      {1, 2, 2, -1, 937},      // the schedule: due times k * 1000 / 16
      {2, 1, 2, -1, 1000},     // the fixed crossfade's second in all
      {2, 0, 2, -1, 32 * 25},  // the adaptive one: 32 steps of 25 ms
      {2, 0, 0, -1, 4 * 50},   // 4 steps of 50 ms
      {2, 0, 1, -1, 8 * 50},   // 8 steps of 50 ms
      {5, 1, 2, -1, 24 * 25},  // 4-pixel strips every 25 ms over 96 rows
      {5, 0, 1, -1, 12 * 25},  // 8-pixel strips every 25 ms
      {2, -1, 2, -1, 1000},    // negative variant: 1000 ms and the fixed crossfade
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " variant " << c.waitType << " mode " << c.mode);
    app.TransitionWaitType = c.waitType;
    app.TransitionModeValue = c.mode;
    Paint(window.BackBuffer, OldPixel);
    const uint32_t before = clock.Now();
    EXPECT_TRUE(TransitionRun(window, c.type, c.time, nullptr));
    EXPECT_EQ(clock.Now() - before, c.elapsed);
    EXPECT_TRUE(ShowsNew());
  }
}

TEST_F(TransitionTest, ScheduleLeavesOutThePresentsOfLateSteps) {
  Application& app = ApplicationGet();
  app.TransitionWaitType = 2;
  // Blinds over 1600 ms: due times k * 100. Step 3 takes 350 ms to draw, so
  // steps 3, 4 and 5 are drawn after their due time and not presented.
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step == 3) clock.Add(350);
  };
  EXPECT_TRUE(TransitionRun(window, 7, 1600, nullptr));
  std::vector<int32_t> presented;
  for (const auto& p : recorder.Presents()) presented.push_back(p.step);
  // Step 0 is due at once; the closing present follows step 15.
  EXPECT_EQ(presented, (std::vector<int32_t>{1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}));
  EXPECT_EQ(recorder.DrawnSteps().size(), 16u);
}

TEST_F(TransitionTest, ScheduleIsMeasuredFromTheRectanglesOwnEdge) {
  // 800 ms in all over rectangles away from the screen's origin: the last
  // step falls due within the time, as over the whole screen.
  ApplicationGet().TransitionWaitType = 2;
  struct Case {
    int32_t type;
    ScreenRect rect;
    uint32_t elapsed;
  };
  const Case cases[] = {
      {3, {80, 0, 160, 96}, 9 * 8 * 800 / 80},               // wipe: strip k due at 8 k t / span
      {5, {0, 48, 160, 96}, 5 * 8 * 800 / 48},               // from the top
      {11, {80, 0, 160, 96}, 320 * 800 / (80 + 256)},        // sweep: front 16 k due at 16 k t / (span + 256)
      {15, {80, 48, 160, 96}, 376 * 800 / (80 + 48 + 255)},  // soft wipe: the band's travel over width + height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Paint(window.BackBuffer, OldPixel);
    const uint32_t before = clock.Now();
    EXPECT_TRUE(TransitionRun(window, c.type, 800, &c.rect));
    EXPECT_EQ(clock.Now() - before, c.elapsed);
  }
}

TEST_F(TransitionTest, FixedCrossfadeLeavesOutStepsBehindTheirTime) {
  ApplicationGet().TransitionWaitType = 1;
  // 256 steps over 1024 ms: step i is due at 4 i. Drawing step 10 takes
  // 30 ms, so the steps up to 16 fall behind and are never drawn.
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step == 10) clock.Add(30);
  };
  EXPECT_TRUE(TransitionRun(window, 2, 1024, nullptr));
  const std::vector<int32_t> drawn = recorder.DrawnSteps();
  ASSERT_GE(drawn.size(), 12u);
  EXPECT_EQ(drawn[9], 10);
  EXPECT_EQ(drawn[10], 17);
  EXPECT_EQ(drawn.back(), 256);
  EXPECT_TRUE(ShowsNew());
}

TEST_F(TransitionTest, AdaptiveCrossfadeDropsTheStepsASlowStepStoodFor) {
  Application& app = ApplicationGet();
  app.TransitionModeValue = 0;  // 100 ms gives 4 steps of 50 ms
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step == 1) clock.Add(125);  // 2.5 step times: two steps dropped
  };
  EXPECT_TRUE(TransitionRun(window, 2, 100, nullptr));
  EXPECT_EQ(recorder.DrawnSteps(), (std::vector<int32_t>{1, 4}));
  // At full speed none is dropped.
  app.TransitionModeValue = 2;
  recorder.Clear();
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step == 1) clock.Add(1000);
  };
  Paint(window.BackBuffer, OldPixel);
  EXPECT_TRUE(TransitionRun(window, 2, 100, nullptr));
  EXPECT_EQ(recorder.DrawnSteps().size(), 32u);
}

TEST_F(TransitionTest, CrossfadeHalfWayIsTheMixOfBothPictures) {
  // 32 steps: step 16 is old + ((new - old) * 16) >> 5 in every channel.
  uint64_t expected = 0;
  {
    Surface mix;
    mix.SurfaceCreate(160, 96, 32);
    for (int32_t y = 0; y < 96; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const uint32_t o = OldPixel(x, y);
        const uint32_t n = NewPixel(x, y);
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
          const int32_t a = static_cast<int32_t>((o >> shift) & 0xFF);
          const int32_t b = static_cast<int32_t>((n >> shift) & 0xFF);
          out |= static_cast<uint32_t>(a + ((b - a) * 16 >> 5)) << shift;
        }
        mix.ColorRow(y)[x] = out;
      }
    }
    expected = test::Checksum(mix);
  }
  EXPECT_TRUE(TransitionRun(window, 2, -1, nullptr));
  const auto presents = recorder.Presents();
  ASSERT_EQ(presents.size(), 33u);
  EXPECT_EQ(presents[15].step, 16);
  EXPECT_EQ(presents[15].sum, expected);
}

// Input for the skip tests.
class InputDoor : public WindowDoor {
 public:
  WindowInput* Input() override { return &input; }
  WindowInput input;
};

TEST_F(TransitionTest, SkipInputsEndOnlyASkippableTransition) {
  Application& app = ApplicationGet();
  InputDoor door;
  ScopedDoor<WindowDoor> use(WindowDoorSlot(), &door);
  struct Case {
    const char* what;
    bool skippable;
    std::function<void()> input;
    bool ends;
  };
  const Case cases[] = {
      {"skip mode", true, [&] { app.SkipMode = true; }, true},
      {"skip mode, not skippable", false, [&] { app.SkipMode = true; }, false},
      {"skip key held", true, [&] { door.input.SkipHeld = true; }, true},
      {"click", true, [&] { ++door.input.LeftPress; }, true},
      {"click, not skippable", false, [&] { ++door.input.LeftPress; }, false},
      {"decide key in auto mode", true,
       [&] {
         app.AutoMode = true;
         ++door.input.DecidePress;
       },
       false},
      {"decide key", true, [&] { ++door.input.DecidePress; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door.input.Reset();
    app.SkipMode = false;
    app.AutoMode = false;
    window.TransitionSkippable = c.skippable ? 1 : 0;
    recorder.Clear();
    recorder.onStep = [&](int32_t, int32_t index) {
      if (index == 2) c.input();
    };
    Paint(window.BackBuffer, OldPixel);
    EXPECT_TRUE(TransitionRun(window, 1, -1, nullptr));
    EXPECT_EQ(recorder.DrawnSteps().size(), c.ends ? 3u : 16u);
    EXPECT_TRUE(ShowsNew());
  }
  window.TransitionSkippable = 0;
}

TEST_F(TransitionTest, DrawingResumedMeanwhileEndsIt) {
  recorder.onStep = [&](int32_t, int32_t index) {
    if (index == 4) window.DrawingSuspended = 0;
  };
  EXPECT_TRUE(TransitionRun(window, 3, -1, nullptr));
  EXPECT_EQ(recorder.DrawnSteps().size(), 5u);
  EXPECT_TRUE(ShowsNew());
}

TEST_F(TransitionTest, RectanglesAreCutToTheScreen) {
  struct Case {
    ScreenRect rect;
    bool runs;
  };
  const Case cases[] = {
      {{-50, -20, 400, 300}, true},  // beyond the screen: the whole screen
      {{50, 40, 50, 80}, false},     // empty
      {{100, 10, 20, 80}, false},    // inverted
      {{200, 10, 300, 80}, false},   // off the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
    for (int32_t type : {2, 21, 29}) {
      Paint(window.BackBuffer, OldPixel);
      recorder.Clear();
      EXPECT_EQ(TransitionRun(window, type, -1, &c.rect), c.runs);
      EXPECT_EQ(recorder.Presents().empty(), !c.runs);
      for (const auto& p : recorder.Presents()) {
        EXPECT_GE(p.rect.left, 0);
        EXPECT_GE(p.rect.top, 0);
        EXPECT_LE(p.rect.right, 160);
        EXPECT_LE(p.rect.bottom, 96);
      }
      EXPECT_TRUE(ShowsNew());
    }
  }
}

TEST_F(TransitionTest, NothingRunsWhenSwitchedOffOrUnknown) {
  Application& app = ApplicationGet();
  struct Case {
    const char* what;
    std::function<void()> set;
    int32_t type;
  };
  const Case cases[] = {
      {"type 0", [] {}, 0},
      {"type 33", [] {}, 33},
      {"skip flag", [&] { app.TransitionSkipFlag = true; }, 1},
      {"no transitions", [&] { app.TransitionModeValue = -1; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    Paint(window.BackBuffer, OldPixel);
    recorder.Clear();
    window.DrawingSuspended = 1;  // frozen by DrawStop
    EXPECT_FALSE(TransitionRun(window, c.type, -1, nullptr));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(ShowsNew());
    EXPECT_EQ(window.DrawingSuspended.load(), 0);
    app.TransitionSkipFlag = false;
    app.TransitionModeValue = 2;
  }
  // A rule that is no picture of the screen's size shows the new scene at once.
  Surface small;
  small.SurfaceCreate(20, 20, 32);
  Paint(window.BackBuffer, OldPixel);
  EXPECT_FALSE(UserTransitionRun(window, 1, small, 1000, nullptr));
  EXPECT_FALSE(UserTransitionRun(window, 1, Surface{}, 1000, nullptr));
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_TRUE(ShowsNew());
  // Without a scene nothing happens at all.
  window.Layers.reset();
  window.DrawingSuspended = 1;
  EXPECT_FALSE(TransitionRun(window, 1, -1, nullptr));
  EXPECT_EQ(window.DrawingSuspended.load(), 1);
}

TEST_F(TransitionTest, RuleTimeIsNeitherScaledNorNegative) {
  Application& app = ApplicationGet();
  RuleMake();
  app.TransitionModeValue = 0;
  uint32_t before = clock.Now();
  EXPECT_TRUE(UserTransitionRun(window, 1, rule, 512, nullptr));
  EXPECT_EQ(clock.Now() - before, 512u);
  before = clock.Now();
  EXPECT_TRUE(UserTransitionRun(window, 2, rule, -5, nullptr));
  EXPECT_EQ(clock.Now() - before, 0u);
  EXPECT_TRUE(ShowsNew());
}

TEST_F(TransitionTest, PushOutMovesAtLeastAPixelAFrame) {
  // A time far beyond 33 ms per pixel: the picture still moves a pixel per
  // frame, as the clock passes each offset, and ends once the clock has
  // passed the last one.
  const ScreenRect r{0, 0, 10, 96};
  uint32_t before = clock.Now();
  EXPECT_TRUE(TransitionRun(window, 29, 100000, &r));
  EXPECT_EQ(recorder.DrawnSteps(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(clock.Now() - before, 110000u);
  // Quarter speed follows the clock exactly, whatever a frame takes.
  ApplicationGet().TransitionModeValue = 0;
  recorder.Clear();
  recorder.onStep = [&](int32_t, int32_t) { clock.Add(300); };
  Paint(window.BackBuffer, OldPixel);
  EXPECT_TRUE(TransitionRun(window, 30, 4000, &r));  // 1000 ms after scaling: 100 ms per pixel
  EXPECT_EQ(recorder.DrawnSteps(), (std::vector<int32_t>{1, 3, 6, 9}));
  EXPECT_TRUE(ShowsNew());
}

TEST_F(TransitionTest, CrossfadeTakesItsOldPictureFromAFreshKeptFrameOnly) {
  // Snow runs without any particle layer; the kept frame is red, stale.
  Application& app = ApplicationGet();
  app.TransitionWaitType = 2;
  ParticleState.Kind = kParticleSnow;
  window.KeptFrame.SurfaceFill(0xFF0000);
  TransitionRun(window, 2, 1024, nullptr);
  ASSERT_FALSE(recorder.Presents().empty());
  // Step 1 of 256 is almost the back buffer's old picture, nothing red.
  EXPECT_EQ(window.BackBuffer.Width, 160);
  Surface first;
  first.SurfaceCreate(160, 96, 32);
  for (int32_t y = 0; y < 96; ++y) {
    for (int32_t x = 0; x < 160; ++x) first.ColorRow(y)[x] = PixelMix(OldPixel(x, y), NewPixel(x, y), 1, 8);
  }
  EXPECT_EQ(recorder.Presents()[0].sum, test::Checksum(first));

  // DrawStop keeps the scene it froze (here blue); the crossfade then starts from it.
  GraphicLayer* layer = LayerFind(*window.Layers, 0);
  layer->Image.SurfaceFill(0x0000FF);
  DrawStopPrepare(window);
  Paint(layer->Image, NewPixel);
  Paint(window.BackBuffer, OldPixel);
  recorder.Clear();
  TransitionRun(window, 2, 1024, nullptr);
  for (int32_t y = 0; y < 96; ++y) {
    for (int32_t x = 0; x < 160; ++x) first.ColorRow(y)[x] = PixelMix(0x0000FF, NewPixel(x, y), 1, 8);
  }
  ASSERT_FALSE(recorder.Presents().empty());
  EXPECT_EQ(recorder.Presents()[0].sum, test::Checksum(first));

  // The kept frame served that transition only.
  Paint(window.BackBuffer, OldPixel);
  recorder.Clear();
  TransitionRun(window, 2, 1024, nullptr);
  for (int32_t y = 0; y < 96; ++y) {
    for (int32_t x = 0; x < 160; ++x) first.ColorRow(y)[x] = PixelMix(OldPixel(x, y), NewPixel(x, y), 1, 8);
  }
  ASSERT_FALSE(recorder.Presents().empty());
  EXPECT_EQ(recorder.Presents()[0].sum, test::Checksum(first));
}

TEST_F(TransitionTest, ShakesRedrawTheLastPictureShifted) {
  Application& app = ApplicationGet();
  uint32_t before = clock.Now();
  EXPECT_TRUE(EffectRun(window, 1, -1, 5));
  EXPECT_EQ(clock.Now() - before, 400u);
  const auto presents = recorder.Presents();
  ASSERT_EQ(presents.size(), 5u);
  // Down, up, down, up by 5 pixels, black where the picture left the
  // window; then the picture is back in place.
  Surface shifted;
  shifted.SurfaceCreate(160, 96, 32);
  for (int32_t dy : {5, -5}) {
    for (int32_t y = 0; y < 96; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const int32_t from = y - dy;
        shifted.ColorRow(y)[x] = from >= 0 && from < 96 ? OldPixel(x, from) : 0;
      }
    }
    EXPECT_EQ(presents[dy > 0 ? 0 : 1].sum, test::Checksum(shifted)) << dy;
    EXPECT_EQ(presents[dy > 0 ? 2 : 3].sum, test::Checksum(shifted)) << dy;
  }
  Paint(shifted, OldPixel);
  EXPECT_EQ(presents[4].sum, test::Checksum(shifted));
  EXPECT_EQ(window.DrawingSuspended.load(), 0);
  EXPECT_EQ(window.Layers->DirtyRect, (ScreenRect{0, 0, 9999, 9999}));

  // A skip input does not shorten an effect; under variant 1 the time is the
  // total of the steps.
  app.SkipMode = true;
  window.TransitionSkippable = 1;
  before = clock.Now();
  EXPECT_TRUE(EffectRun(window, 5, 20, 8));
  EXPECT_EQ(clock.Now() - before, 12 * 20u);
  window.TransitionSkippable = 0;
  app.SkipMode = false;
  app.TransitionWaitType = 1;
  before = clock.Now();
  EXPECT_TRUE(EffectRun(window, 2, 400, 5));
  EXPECT_EQ(clock.Now() - before, 400u);
  before = clock.Now();
  EXPECT_TRUE(EffectRun(window, 2, -1, 5));
  EXPECT_EQ(clock.Now() - before, 0u);

  // Switched off, or of an unknown type: nothing.
  recorder.Clear();
  EXPECT_FALSE(EffectRun(window, 7, 100, 5));
  app.TransitionSkipFlag = true;
  EXPECT_FALSE(EffectRun(window, 1, 100, 5));
  EXPECT_TRUE(recorder.events.empty());
}

// ---- the accelerated road ----

class NoRenderer : public LayerRenderer3D {
 public:
  void PixelShaderSet(LayerShader) override {}
  bool LayerDraw3D(GraphicLayer&, int32_t) override { return true; }
  void SpriteDraw3D(GraphicLayer&, Sprite&, int32_t) override {}
};

// Records what a transition asks of the overlay.
class RecordingOverlay : public TransitionOverlay {
 public:
  bool Begin(WindowScreen& window, const Surface* pattern, int32_t drawType) override {
    ++begins;
    this->drawType = drawType;
    patternGiven = pattern != nullptr;
    if (pattern != nullptr) {
      for (int32_t y = 0; y < pattern->Height; y += 7) {
        for (int32_t x = 0; x < pattern->Width; x += 5) samples.push_back(pattern->ColorRow(y)[x] & 0xFF);
      }
    }
    drawingWasSuspended = window.DrawingSuspended.load() != 0;
    return fresh;
  }
  void TransmittanceSet(double t) override { transmittances.push_back(t); }
  void PositionSet(double x, double y) override { positions.emplace_back(x, y); }
  void End() override { ++ends; }

  bool fresh = true;
  int begins = 0;
  int ends = 0;
  int32_t drawType = -1;
  bool patternGiven = false;
  bool drawingWasSuspended = false;
  std::vector<uint32_t> samples;
  std::vector<double> transmittances;
  std::vector<std::pair<double, double>> positions;
};

class OverlayRoadTest : public TransitionTest {
 protected:
  void SetUp() override {
    TransitionTest::SetUp();
    LayerRenderer3DSet(&renderer);
    TransitionOverlaySet(&overlay);
  }
  void TearDown() override {
    TransitionOverlaySet(nullptr);
    LayerRenderer3DSet(nullptr);
    TransitionTest::TearDown();
  }
  NoRenderer renderer;
  RecordingOverlay overlay;
};

TEST_F(OverlayRoadTest, DissolveUncoversTheRanksThroughAHardRule) {
  EXPECT_TRUE(TransitionRun(window, 1, -1, nullptr));
  EXPECT_EQ(overlay.begins, 1);
  EXPECT_EQ(overlay.ends, 1);
  EXPECT_EQ(overlay.drawType, kDrawTypeRuleHard);
  ASSERT_EQ(overlay.transmittances.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(overlay.transmittances[i], 62.5 * i);
  // Rank k's pixels carry 15 k: (0, 0) is rank 0, (5, 0) lies at (1, 0) of
  // its cell: rank 8.
  ASSERT_GE(overlay.samples.size(), 2u);
  EXPECT_EQ(overlay.samples[0], 0u);
  EXPECT_EQ(overlay.samples[1], 15u * 8);
  EXPECT_EQ(clock.Now() - 5000, 16 * 50u);
  EXPECT_TRUE(recorder.Presents().empty());
}

TEST_F(OverlayRoadTest, PushMovesTheOverlayAPixelAStep) {
  EXPECT_TRUE(TransitionRun(window, 31, 960, nullptr));
  EXPECT_EQ(overlay.drawType, kDrawTypeNormal);
  EXPECT_FALSE(overlay.patternGiven);
  ASSERT_EQ(overlay.positions.size(), 96u);
  EXPECT_EQ(overlay.positions[0], std::make_pair(0.0, 0.0));
  EXPECT_EQ(overlay.positions[95], std::make_pair(0.0, -95.0));
  EXPECT_EQ(clock.Now() - 5000, 950u);  // the last step due at 95 * 960 / 96
}

TEST_F(OverlayRoadTest, SkipEndsItAndTheOverlayGoes) {
  ApplicationGet().SkipMode = true;
  window.TransitionSkippable = 1;
  RuleMake();
  EXPECT_TRUE(UserTransitionRun(window, 2, rule, 1000, nullptr));
  EXPECT_EQ(overlay.drawType, kDrawTypeRuleSoft);
  EXPECT_EQ(overlay.transmittances.size(), 1u);
  EXPECT_EQ(overlay.ends, 1);
  window.TransitionSkippable = 0;
}

TEST_F(OverlayRoadTest, WithoutAFreshCaptureTheNewSceneAppearsAtOnce) {
  overlay.fresh = false;
  EXPECT_TRUE(TransitionRun(window, 2, -1, nullptr));
  EXPECT_EQ(overlay.begins, 1);
  EXPECT_TRUE(overlay.transmittances.empty());
  EXPECT_EQ(clock.Now() - 5000, 0u);
  EXPECT_EQ(window.DrawingSuspended.load(), 0);
}

TEST_F(OverlayRoadTest, PatternsWithoutAnOverlayFormRunUnseen) {
  EXPECT_TRUE(TransitionRun(window, 15, -1, nullptr));
  EXPECT_EQ(overlay.begins, 0);
  EXPECT_TRUE(recorder.Presents().size() > 1);
}

// The layer part of an overlay: its own layer in front of all, a script's
// layer of the same number left alone.
class FilledOverlay : public TransitionOverlayLayer {
 protected:
  bool OldPictureFill(GraphicLayer& overlay, const Surface*) override {
    overlay.Image.SurfaceFill(0xFF0000);
    return fill;
  }

 public:
  bool fill = true;
};

TEST_F(TransitionTest, OverlayLayerNeverTakesOverTheScriptsLayer) {
  LayerList& list = *window.Layers;
  GraphicLayer* scripts = LayerCreate(list, kTransitionOverlayLayer);
  scripts->X = 7;
  FilledOverlay overlay;
  ASSERT_TRUE(overlay.Begin(window, nullptr, kDrawTypeRuleHard));
  GraphicLayer* shown = overlay.Layer();
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, scripts);
  EXPECT_EQ(list.Tail, shown);
  EXPECT_EQ(shown->Prev, scripts);
  EXPECT_EQ(shown->Image.DrawType, kDrawTypeRuleHard);
  EXPECT_EQ(shown->Visible, 1);
  overlay.TransmittanceSet(400);
  overlay.PositionSet(-3, 2);
  EXPECT_EQ(shown->Transmittance, 400);
  EXPECT_EQ(shown->X, -3);
  EXPECT_EQ(scripts->X, 7);
  overlay.End();
  EXPECT_EQ(overlay.Layer(), nullptr);
  EXPECT_EQ(list.Tail, scripts);
  EXPECT_EQ(LayerFind(list, kTransitionOverlayLayer), scripts);
  // A capture that cannot be had leaves no layer behind.
  overlay.fill = false;
  EXPECT_FALSE(overlay.Begin(window, nullptr, kDrawTypeNormal));
  EXPECT_EQ(list.Tail, scripts);
}

}  // namespace
}  // namespace kiru
