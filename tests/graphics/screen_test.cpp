#include "graphics/screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/frame_thread.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::PixelAt;
using test::SolidFill;

constexpr uint32_t kOld = 0x808080;    // what the screen surfaces held before
constexpr uint32_t kLayer = 0x0000FF;  // the scene's only image

// A 32 x 16 window whose scene is one blue layer covering all of it, with
// every surface and the presented picture grey, and a counted wake.
class ScreenUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(window, 32, 16));
    window.BackBuffer.SurfaceFill(kOld);
    window.NewFrame.SurfaceFill(kOld);
    window.Presented.Resize(32, 16, kOld);
    window.Presented.Take(nullptr);
    window.Presented.WakeSet([this] {
      ++wakes;
      return true;
    });
    GraphicLayer* layer = LayerCreate(*window.Layers, 0);
    SolidFill(layer->Image, 32, 16, kLayer);
    layer->Visible = 1;
    window.Layers->DirtyRect = {};
  }
  void TearDown() override {
    ApplicationGet().TransitionModeValue = 2;
    ParticleState = ParticleSettings{};
    EffectLayerTableClear();
  }

  bool Update() {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    return ScreenUpdate(window);
  }

  // The presented picture's pixel at (x, y).
  uint32_t Shown(int32_t x, int32_t y) {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(window.Presented.Capture(pixels, w, h));
    return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
  }

  WindowScreen window;
  int wakes = 0;
};

TEST_F(ScreenUpdateTest, AnEmptyDirtyRectanglePresentsNothing) {
  EXPECT_TRUE(Update());
  EXPECT_EQ(window.Presented.PresentCount(), 0u);
  EXPECT_TRUE(window.Presented.Pending().Empty());
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(PixelAt(NewFrameCurrent(window), 5, 5), kOld);  // nothing composed either
  EXPECT_EQ(PixelAt(window.BackBuffer, 5, 5), kOld);
}

TEST_F(ScreenUpdateTest, OnlyTheDirtyRectangleIsComposedCopiedAndHandedOver) {
  DirtyRectAdd(*window.Layers, 4, 2, 10, 7);
  EXPECT_TRUE(Update());
  EXPECT_TRUE(window.Layers->DirtyRect.Empty());
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 4 && x < 10 && y >= 2 && y < 7;
      const uint32_t expected = inside ? kLayer : kOld;
      ASSERT_EQ(PixelAt(NewFrameCurrent(window), x, y), expected) << x << "," << y;
      ASSERT_EQ(PixelAt(window.BackBuffer, x, y), expected) << x << "," << y;
      ASSERT_EQ(Shown(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(window.Presented.Pending(), (ScreenRect{4, 2, 10, 7}));
  EXPECT_EQ(wakes, 1);

  // A second update before the main thread took the first: the changes add
  // up and no second wake is posted.
  DirtyRectAdd(*window.Layers, 20, 10, 22, 12);
  EXPECT_TRUE(Update());
  EXPECT_EQ(window.Presented.Pending(), (ScreenRect{4, 2, 22, 12}));
  EXPECT_EQ(wakes, 1);

  std::vector<ScreenRect> uploads;
  EXPECT_TRUE(window.Presented.Take([&](const FrameView& view) { uploads.push_back(view.Changed); }));
  EXPECT_FALSE(window.Presented.Take([&](const FrameView& view) { uploads.push_back(view.Changed); }));
  EXPECT_TRUE(window.Presented.Take([&](const FrameView& view) { uploads.push_back(view.Changed); }, true));
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0], (ScreenRect{4, 2, 22, 12}));
  EXPECT_EQ(uploads[1], (ScreenRect{0, 0, 32, 16}));

  // Taken: the next present wakes the main thread again.
  DirtyRectAdd(*window.Layers, 0, 0, 1, 1);
  EXPECT_TRUE(Update());
  EXPECT_EQ(wakes, 2);
}

TEST_F(ScreenUpdateTest, TheWholeScreenMarkIsCutToTheWindow) {
  DirtyRectAll(*window.Layers);
  EXPECT_TRUE(Update());
  EXPECT_EQ(window.Presented.Pending(), (ScreenRect{0, 0, 32, 16}));
  EXPECT_EQ(Shown(31, 15), kLayer);
  EXPECT_EQ(Shown(0, 0), kLayer);
}

// A transition or a shake takes the new frame apart from the back buffer:
// it starts as a copy of what is shown, and what is then drawn into the back
// buffer stays out of it. Updates of a part show the new frame there; the
// next update of the whole window makes the two one picture again.
TEST_F(ScreenUpdateTest, TheNewFrameSplitsFromTheBackBufferUntilAWholeUpdate) {
  constexpr uint32_t kShaken = 0x00FF00;
  DirtyRectAdd(*window.Layers, 4, 2, 10, 7);
  ASSERT_TRUE(Update());
  Surface& next = NewFrameSplit(window);
  EXPECT_EQ(&NewFrameCurrent(window), &next);
  EXPECT_EQ(PixelAt(next, 5, 5), kLayer);
  EXPECT_EQ(PixelAt(next, 20, 10), kOld);

  {
    std::unique_lock<std::mutex> writing = window.Presented.WriteLock();
    window.BackBuffer.SurfaceFill(kShaken);
  }
  DirtyRectAdd(*window.Layers, 0, 0, 2, 2);
  ASSERT_TRUE(Update());
  EXPECT_EQ(Shown(1, 1), kLayer);
  EXPECT_EQ(Shown(20, 10), kShaken);
  EXPECT_EQ(PixelAt(NewFrameCurrent(window), 20, 10), kOld);
  EXPECT_FALSE(window.FramesShared);

  DirtyRectAll(*window.Layers);
  ASSERT_TRUE(Update());
  EXPECT_TRUE(window.FramesShared);
  EXPECT_EQ(Shown(20, 10), kLayer);
  EXPECT_EQ(PixelAt(NewFrameCurrent(window), 20, 10), kLayer);
}

TEST_F(ScreenUpdateTest, SuspendedMovieOrDestroyedWindowsKeepTheDirtyRectangle) {
  struct Case {
    const char* name;
    std::atomic<uint8_t> WindowScreen::*flag;
  };
  const Case cases[] = {{"DrawingSuspended", &WindowScreen::DrawingSuspended},
                        {"MovieShowing", &WindowScreen::MovieShowing},
                        {"Destroyed", &WindowScreen::Destroyed}};
  for (const Case& c : cases) {
    DirtyRectAdd(*window.Layers, 1, 1, 3, 3);
    (window.*c.flag) = 1;
    EXPECT_FALSE(Update()) << c.name;
    EXPECT_EQ(window.Layers->DirtyRect, (ScreenRect{1, 1, 3, 3})) << c.name;
    EXPECT_EQ(window.Presented.PresentCount(), 0u) << c.name;
    EXPECT_EQ(PixelAt(window.BackBuffer, 1, 1), kOld) << c.name;
    (window.*c.flag) = 0;
  }
  // Resumed: the kept rectangle is drawn by the next update.
  EXPECT_TRUE(Update());
  EXPECT_EQ(Shown(1, 1), kLayer);
  EXPECT_EQ(Shown(3, 3), kOld);
}

TEST_F(ScreenUpdateTest, PresentedRowsAreTopDown) {
  GraphicLayer* layer = LayerFind(*window.Layers, 0);
  test::PixelSet(layer->Image, 0, 0, 0xFF0000);    // top-left
  test::PixelSet(layer->Image, 31, 15, 0x00FF00);  // bottom-right
  DirtyRectAll(*window.Layers);
  ASSERT_TRUE(Update());
  FrameView seen;
  std::vector<uint32_t> copy;
  window.Presented.Take([&](const FrameView& view) {
    seen = view;
    for (int32_t y = 0; y < view.Height; ++y) copy.insert(copy.end(), view.Row(y), view.Row(y) + view.Width);
  });
  ASSERT_EQ(seen.Width, 32);
  ASSERT_EQ(seen.Height, 16);
  EXPECT_EQ(copy[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(copy[15 * 32 + 31] & 0xFFFFFF, 0x00FF00u);
}

TEST_F(ScreenUpdateTest, EffectLayersAreLeftOutOnlyWithEffectsOffWhileParticlesRun) {
  GraphicLayer* particles = LayerCreate(*window.Layers, 5);
  SolidFill(particles->Image, 32, 16, 0xFFFF00);
  particles->Visible = 1;
  EffectLayerTable[0] = 5;
  struct Case {
    int32_t transitionMode, kind;
    uint32_t expected;
  };
  const Case cases[] = {{-1, kParticleSnow, kLayer},
                        {-1, kParticleNone, 0xFFFF00},
                        {2, kParticlePetals, 0xFFFF00},
                        {0, kParticleSnow, 0xFFFF00}};
  for (const Case& c : cases) {
    ApplicationGet().TransitionModeValue = c.transitionMode;
    ParticleState.Kind = c.kind;
    DirtyRectAll(*window.Layers);
    ASSERT_TRUE(Update());
    EXPECT_EQ(Shown(8, 8), c.expected) << c.transitionMode << " " << c.kind;
  }
}

TEST_F(ScreenUpdateTest, TheTextBoxIsRepaintedWhenTheRectangleTouchesIt) {
  int repaints = 0;
  window.TextBoxRect = {10, 10, 20, 14};
  window.TextBoxRepaint = [&] {
    ++repaints;
    // An update started from inside the running one does nothing.
    DirtyRectAdd(*window.Layers, 0, 0, 1, 1);
    EXPECT_TRUE(ScreenUpdate(window));
    EXPECT_EQ(window.Layers->DirtyRect, (ScreenRect{0, 0, 1, 1}));
  };
  struct Case {
    ScreenRect dirty;
    int repaints;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, 1},                                                 // touches the top-left corner
      {{20, 12, 25, 13}, 1},                                               // touches the right edge
      {{0, 0, 9, 16}, 0},    {{21, 0, 30, 16}, 0}, {{12, 11, 13, 12}, 1},  // inside
  };
  for (const Case& c : cases) {
    repaints = 0;
    window.Layers->DirtyRect = {};
    DirtyRectAdd(*window.Layers, c.dirty);
    EXPECT_TRUE(Update());
    EXPECT_EQ(repaints, c.repaints) << c.dirty.left << "," << c.dirty.top;
  }
}

TEST(PresentedFrameTest, AWakeThatPostedNothingIsTriedAgain) {
  Surface source;
  SolidFill(source, 4, 4, 0x123456);
  PresentedFrame frame;
  frame.Resize(4, 4, 0);
  int calls = 0;
  bool accept = false;
  frame.WakeSet([&] {
    ++calls;
    return accept;
  });
  EXPECT_TRUE(frame.Publish(source, {0, 0, 1, 1}));
  EXPECT_TRUE(frame.Publish(source, {1, 1, 2, 2}));
  EXPECT_EQ(calls, 2);
  accept = true;
  EXPECT_TRUE(frame.Publish(source, {2, 2, 3, 3}));
  EXPECT_TRUE(frame.Publish(source, {3, 3, 4, 4}));
  EXPECT_EQ(calls, 3);
  // Cut to both sizes: nothing outside, nothing from a source without colour.
  EXPECT_FALSE(frame.Publish(source, {4, 0, 9, 9}));
  Surface empty;
  EXPECT_FALSE(frame.Publish(empty, {0, 0, 4, 4}));
  EXPECT_EQ(frame.PresentCount(), 4u);
  EXPECT_EQ(frame.Pending(), (ScreenRect{0, 0, 4, 4}));
}

// The game window's input as SkipRequested reads it.
class InputDoor : public WindowDoor {
 public:
  WindowInput* Input() override { return &input; }
  WindowInput input;
};

TEST(SkipRequestedTest, SkippableTransitionsEndOnSkipInputs) {
  InputDoor services;
  ScopedDoor<WindowDoor> use(WindowDoorSlot(), &services);
  Application& app = ApplicationGet();
  WindowScreen window;
  struct Case {
    bool skippable, skipHeld, skipMode, autoMode, decide, left, expected;
  };
  const Case cases[] = {
      {false, true, true, false, true, true, false},  // an unskippable transition runs on
      {true, false, false, false, false, false, false},
      {true, true, false, false, false, false, true},
      {true, false, true, false, false, false, true},
      {true, false, false, false, true, false, true},
      {true, false, false, false, false, true, true},
      {true, false, false, true, true, true, false},  // clicks in auto mode do not skip
      {true, true, false, true, false, false, true},  // holding the skip key does
  };
  for (const Case& c : cases) {
    window.TransitionSkippable = c.skippable;
    services.input.SkipHeld = c.skipHeld;
    app.SkipMode = c.skipMode;
    app.AutoMode = c.autoMode;
    services.input.DecidePress = 3;
    services.input.DecideConsumed = c.decide ? 2 : 3;
    services.input.LeftPress = 7;
    services.input.LeftConsumed = c.left ? 6 : 7;
    EXPECT_EQ(SkipRequested(window), c.expected)
        << c.skippable << c.skipHeld << c.skipMode << c.autoMode << c.decide << c.left;
  }
  app.SkipMode = false;
  app.AutoMode = false;
}

}  // namespace
}  // namespace kiru
