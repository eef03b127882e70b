/*
 * Tests the per-tick layer engine and the thread that drives it. The first group calls
 * LayerListTick directly with chosen millisecond counts and checks scroll, fade, scale, rotation
 * and particles against exact values, so no real time is involved. A short group checks how
 * ScreenTick turns dirt and refresh requests into a redraw decision. The last group runs the real
 * frame thread on a hand-driven clock: the test changes the scene under the GraphicsLock, moves
 * the clock, then reads the presented picture or the thread's sleeping state. Particle settings,
 * the effect layer table and the particle image are globals shared by the first group.
 */
#include "graphics/frame_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "shell/util.h"
#include "support/eventually.h"
#include "support/scene_fixtures.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using test::CellGroupsSet;
using test::PixelAt;
using test::ShowCell;
using test::SolidFill;

// Stand for speeds computed as distance over a duration of zero: a nonzero distance gives an
// infinity, no distance gives NaN. The tick must still finish such motions.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Resets the particle globals around each test and feeds the calling
// thread's generator from a list when one is given.
class FrameTickTest : public ::testing::Test {
 protected:
  // The settings, table and surface are process-wide, so they are cleared before each test as well
  // as after it; a test from another fixture may have left them set.
  void SetUp() override {
    ParticleState = ParticleSettings{};
    EffectLayerTableClear();
    ParticleSurface.SurfaceRelease();
    ParticleSurface.Cells.CellTableFree();
  }
  void TearDown() override {
    // Removes the fed list, so later tests on this thread draw from the normal generator again.
    RandomSourceOverride(nullptr);
    ParticleState = ParticleSettings{};
    EffectLayerTableClear();
    ParticleSurface.SurfaceRelease();
    ParticleSurface.Cells.CellTableFree();
  }

  // Adds a layer with a filled 4 x 4 image to the fixture's `list`. Tests that loop over cases
  // build their own LayerList instead, so that no layer of one case is ticked in the next.
  GraphicLayer* Layer(int32_t number, double x = 0, double y = 0, bool visible = true) {
    GraphicLayer* layer = LayerCreate(list, number);
    SolidFill(layer->Image, 4, 4, 0x112233);
    layer->X = x;
    layer->Y = y;
    layer->Visible = visible ? 1 : 0;
    return layer;
  }

  // ParticleSurface with `groups` one-cell groups of 2 x 3 pixels.
  static void ParticleImage(int groups) {
    SolidFill(ParticleSurface, 16, 16, 0xFFFFFF);
    std::vector<std::vector<CellRecord>> cells;
    // Group g takes columns 2g and 2g + 1 of the image, so the 16-pixel width holds at most eight
    // groups.
    for (int g = 0; g < groups; ++g) cells.push_back({ShowCell(2 * g, 0, 2, 3, 100)});
    CellGroupsSet(ParticleSurface, cells);
  }

  // Random15 answers from the list, then `rest` for ever.
  static void RandomFeed(std::vector<int> values, int rest) {
    // The position sits behind a shared_ptr because std::function may be copied: copies then
    // advance one common position rather than each replaying the list. It also lets the lambda
    // change it without being mutable.
    auto next = std::make_shared<size_t>(0);
    RandomSourceOverride([values, next, rest] { return *next < values.size() ? values[(*next)++] : rest; });
  }

  // Counts filled slots only, as a slot below SpriteCount can be null.
  static int32_t Live(const GraphicLayer& layer) {
    int32_t live = 0;
    for (int32_t i = 0; i < layer.SpriteCount; ++i) live += layer.Sprites[i] ? 1 : 0;
    return live;
  }

  // A new list comes with each test, as gtest builds a fixture object per test. It outlives
  // surfaces declared inside a test body, which is why tests delete their sprites before such a
  // surface goes away.
  LayerList list;
};

// ---- scroll ----

TEST_F(FrameTickTest, BoundedScrollEndsExactlyOnItsBoundWhateverTheTicks) {
  const std::vector<std::vector<uint32_t>> runs = {
      {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},  // 0 .. 200 in 16 ms steps
      {7, 33, 250},
      {200, 16},  // lands exactly on 100, ends on the next tick
      {1000},
  };
  for (const auto& ticks : runs) {
    LayerList fresh;
    GraphicLayer* layer = LayerCreate(fresh, 1);
    SolidFill(layer->Image, 4, 4, 0x112233);
    layer->Visible = 1;
    layer->ScrollMode = 1;
    layer->ScrollVX = 0.5;
    layer->ScrollBounds = {0, 0, 100, 0};
    double before = 0;
    for (uint32_t e : ticks) {
      // The comparison is strict, matching the engine: reaching the bound exactly leaves the
      // scroll running. With {200, 16} the first tick gives 100, which is not past it, and the
      // second gives 108, which is pulled back to 100 and ends the scroll.
      const bool wouldPass = before + e * 0.5 > 100;
      const bool changed = LayerListTick(fresh, e);
      if (wouldPass) {
        EXPECT_TRUE(changed);
        EXPECT_EQ(layer->ScrollMode, 0);
        EXPECT_EQ(layer->X, 100.0);
        break;
      }
      EXPECT_EQ(layer->ScrollMode, 1);
      EXPECT_EQ(layer->X, before + e * 0.5);
      before = layer->X;
    }
    // Repeated after the loop so that a run whose ticks never pass the bound fails here instead of
    // slipping through the in-loop checks.
    EXPECT_EQ(layer->X, 100.0);
    EXPECT_EQ(layer->ScrollMode, 0);
    EXPECT_EQ(layer->Y, 0.0);
  }
}

TEST_F(FrameTickTest, WrappingScrollWrapsOnceEachWay) {
  struct Case {
    double x, vx;
    uint32_t e;
    double expected;
  };
  const Case cases[] = {
      {639.5, 1.0, 1, 0.5},     // 640.5 - 640
      {640.0, 1.0, 0, 640.0},   // on the bound is inside
      {0.5, -1.0, 1, 639.5},    // -0.5 + 640
      {10.0, 2.0, 700, 770.0},  // 1410 - 640: wrapped once only
  };
  for (const Case& c : cases) {
    LayerList fresh;
    GraphicLayer* layer = LayerCreate(fresh, 1);
    layer->Visible = 1;
    layer->X = c.x;
    layer->ScrollMode = 2;
    layer->ScrollVX = c.vx;
    // Left and right bounds are 0 and 640, so a wrap shifts X by 640. One shift per tick is the
    // rule even when the result is still outside, as 770 in the last case shows.
    layer->ScrollBounds = {0, 0, 640, 0};
    LayerListTick(fresh, c.e);
    EXPECT_EQ(layer->X, c.expected) << c.x << " + " << c.e << " x " << c.vx;
    EXPECT_EQ(layer->ScrollMode, 2);
  }
}

TEST_F(FrameTickTest, ScrollReportsAChangeOnlyWhenTheTruncatedPositionMoves) {
  GraphicLayer* layer = Layer(1);
  layer->ScrollMode = 1;
  layer->ScrollVX = 0.01;
  layer->ScrollBounds = {0, 0, 100, 0};
  // X goes from 0 to 0.16, and both truncate to 0, so nothing on screen would differ. The fraction
  // is still kept: with 90 ms more, X is 1.06, which truncates to 1 and counts as a move.
  EXPECT_FALSE(LayerListTick(list, 16));  // 0.16
  EXPECT_TRUE(list.DirtyRect.Empty());
  EXPECT_NEAR(layer->X, 0.16, 1e-12);
  EXPECT_TRUE(LayerListTick(list, 90));  // 1.06
  EXPECT_FALSE(list.DirtyRect.Empty());
}

TEST_F(FrameTickTest, EndlessScrollSpeedsReachTheBoundWithoutNaN) {
  // A scroll over no time: infinite towards the bound, or 0 / 0.
  struct Case {
    double vx;
    int32_t mode;
    double expected;
  };
  // In mode 1 an infinite speed ends on the bound it points to, 100 or 0, and NaN leaves X at 40.
  // In mode 2 there is no bound to stop at, so X stays at 40 for both.
  const Case cases[] = {{kInf, 1, 100}, {-kInf, 1, 0}, {kNaN, 1, 40}, {kInf, 2, 40}, {kNaN, 2, 40}};
  for (const Case& c : cases) {
    LayerList fresh;
    GraphicLayer* layer = LayerCreate(fresh, 1);
    layer->Visible = 1;
    layer->X = 40;
    layer->ScrollMode = c.mode;
    layer->ScrollVX = c.vx;
    layer->ScrollBounds = {0, 0, 100, 0};
    // The tick of 0 matters on its own: infinity times 0 is NaN in floating point, so even an
    // infinite speed yields a NaN step there. The tick of 16 then gives a truly infinite step.
    for (uint32_t e : {0u, 16u}) LayerListTick(fresh, e);
    EXPECT_EQ(layer->X, c.expected) << c.vx << " mode " << c.mode;
    EXPECT_FALSE(std::isnan(layer->Y));
  }
}

// ---- fade, scale, rotation ----

TEST_F(FrameTickTest, FadeEndsOnItsTarget) {
  struct Case {
    double from, target, rate;
    uint32_t tick;
    int ticksToEnd;  // ticks until FadeRate is 0
  };
  // A fade ends on the tick that would pass its target, not on the one that meets it. From 32 at
  // -2.0 per ms, the first 16 ms tick reaches 0 and the second, heading for -32, ends the fade:
  // two ticks.
  const Case cases[] = {
      {1000, 0, -2.0, 16, 32},                          // 1000 / 32 per tick: lands on 0 after 31.25 ticks
      {0, 1000, 2.0, 16, 32},  {32, 0, -2.0, 16, 2},    // lands exactly on 0: ends on the next tick
      {500, 0, -kInf, 16, 1},  {500, 500, kNaN, 0, 1},  // 0 / 0 over a time of 0
  };
  for (const Case& c : cases) {
    LayerList fresh;
    GraphicLayer* layer = LayerCreate(fresh, 1);
    layer->Transmittance = c.from;
    layer->FadeTarget = c.target;
    layer->FadeRate = c.rate;
    int ticks = 0;
    // The cap of 1000 ticks turns a fade that never ends into a failed count rather than a hang.
    while (layer->FadeRate != 0 && ticks < 1000) {
      LayerListTick(fresh, c.tick);
      ++ticks;
    }
    EXPECT_EQ(ticks, c.ticksToEnd) << c.from << " -> " << c.target;
    EXPECT_EQ(layer->Transmittance, c.target);
  }
}

TEST_F(FrameTickTest, FadeMarksTheLayerDirtyOnlyWhenItsDrawingValueChanges) {
  GraphicLayer* layer = Layer(1);
  layer->Transmittance = 0;
  layer->DrawTransmittance = 0;
  layer->FadeTarget = 1000;
  layer->FadeRate = 0.1;
  EXPECT_FALSE(LayerListTick(list, 16));  // 1.6 -> trunc(0.408) = 0
  EXPECT_TRUE(list.DirtyRect.Empty());
  EXPECT_FALSE(LayerListTick(list, 16));  // 3.2 -> 0.816
  EXPECT_TRUE(list.DirtyRect.Empty());
  // The return value reports motion only, so a caller that wants to know whether to draw must look
  // at DirtyRect too. Here the drawing value went from 0 to 1 and the list is dirty although the
  // tick returned false.
  EXPECT_FALSE(LayerListTick(list, 16));  // 4.8 -> 1.224: a change, but no motion
  EXPECT_EQ(list.DirtyRect, (ScreenRect{0, 0, 9999, 9999}));
}

TEST_F(FrameTickTest, ScaleAnimationEndsOnItsTargetsAndUnscaledClearsScaled) {
  struct Case {
    double fromX, fromY, targetX, targetY, rateX, rateY;
    uint8_t scaledAfter;
  };
  // Each axis stops by itself and the animation ends once both are done. In the first case X falls
  // by 0.16 and Y rises by 0.08 per 16 ms tick; both need 6.25 ticks, so both are clamped on the
  // seventh.
  const Case cases[] = {
      {2.0, 0.5, 1.0, 1.0, -0.01, 0.005, 0},
      {1.0, 1.0, 2.0, 1.0, 0.01, 0, 1},
      {1.0, 1.0, 1.0, 1.0, 0, 0, 0},  // target equal to the value: ends at once
      {0.5, 0.5, 1.0, 1.0, kInf, kNaN, 0},
  };
  for (const Case& c : cases) {
    LayerList fresh;
    GraphicLayer* layer = LayerCreate(fresh, 1);
    SolidFill(layer->Image, 4, 4, 0);
    layer->Scaled = 1;
    layer->ScaleAnimating = 1;
    layer->ScaleX = c.fromX;
    layer->ScaleY = c.fromY;
    layer->ScaleTargetX = c.targetX;
    layer->ScaleTargetY = c.targetY;
    layer->ScaleRateX = c.rateX;
    layer->ScaleRateY = c.rateY;
    int ticks = 0;
    while (layer->ScaleAnimating && ticks < 1000) {
      LayerListTick(fresh, 16);
      ++ticks;
    }
    EXPECT_EQ(layer->ScaleAnimating, 0);
    EXPECT_EQ(layer->ScaleX, c.targetX);
    EXPECT_EQ(layer->ScaleY, c.targetY);
    // Scaled is cleared only when both factors end at 1. The second case ends at 2 x 1 and keeps
    // it.
    EXPECT_EQ(layer->Scaled, c.scaledAfter) << c.targetX << " x " << c.targetY;
  }
}

TEST_F(FrameTickTest, RotationTowardATargetEndsThereAndEndlessTurningIsNotReduced) {
  GraphicLayer* toward = Layer(1);
  toward->RotateMode = 1;
  toward->RotateRate = -1.0;
  toward->RotateTarget = -100;
  GraphicLayer* endless = Layer(2);
  endless->RotateMode = 2;
  endless->RotateRate = 3.0;
  // Fifty ticks of 16 ms make 800 ms. The first layer turns -16 a tick and would pass -100 on the
  // seventh, where it is clamped and stops; the second collects 3.0 x 800 = 2400 and is not
  // brought back below 360.
  for (int i = 0; i < 50; ++i) LayerListTick(list, 16);
  EXPECT_EQ(toward->Angle, -100.0);
  EXPECT_EQ(toward->RotateMode, 0);
  EXPECT_EQ(endless->Angle, 2400.0);
  EXPECT_EQ(endless->RotateMode, 2);

  GraphicLayer* instant = Layer(3);
  instant->RotateMode = 1;
  instant->RotateRate = kNaN;
  instant->RotateTarget = 500;
  // A zero-length tick with a NaN rate must jump straight to the target; a plain multiply and add
  // would leave Angle as NaN.
  LayerListTick(list, 0);
  EXPECT_EQ(instant->Angle, 500.0);
  EXPECT_EQ(instant->RotateMode, 0);
}

TEST_F(FrameTickTest, HiddenLayersNeitherScrollNorAnimateButStillFade) {
  GraphicLayer* layer = Layer(1, 0, 0, false);
  layer->ScrollMode = 1;
  layer->ScrollVX = 1;
  layer->ScrollBounds = {0, 0, 100, 0};
  layer->FadeRate = 1;
  layer->FadeTarget = 1000;
  auto sprite = std::make_unique<Sprite>();
  Surface cells;
  SolidFill(cells, 8, 8, 0);
  CellGroupsSet(cells, {{ShowCell(0, 0, 2, 2, 10), ShowCell(2, 0, 2, 2, 10)}});
  ASSERT_TRUE(SpriteCharacterSet(*sprite, &cells, 0, 0, 0, 2, 1));
  Sprite* s = LayerSpriteAdd(*layer, std::move(sprite));
  // 50 ms would be enough to scroll 50 pixels and run through several 10 ms cells, so the
  // unchanged X and CellIndex show that a hidden layer skips both. Only the fade uses the time.
  LayerListTick(list, 50);
  EXPECT_EQ(layer->X, 0.0);
  EXPECT_EQ(s->CellIndex, 0);
  EXPECT_EQ(layer->Transmittance, 50.0);
  layer->Visible = 1;
  // Time spent hidden is not made up later: these 10 ms move X by 10 and the sprite by one cell,
  // with nothing added from the earlier 50 ms.
  EXPECT_TRUE(LayerListTick(list, 10));
  EXPECT_EQ(s->CellIndex, 1);
  EXPECT_EQ(layer->X, 10.0);
  // The sprite was set up with the address of the local `cells`, while the list lives on in the
  // fixture, so the sprite has to go first.
  LayerSpritesDeleteAll(*layer);
}

// ---- particles ----

TEST_F(FrameTickTest, SpawnCountsFollowTheIntervalAndTheCountdown) {
  ParticleImage(1);
  ParticleState.Kind = kParticleSnow;
  ParticleState.IntervalSet(100);
  // The bottom is put very far down so that no flake passes it and is deleted during the test,
  // which would make the difference in live sprites smaller than the number spawned.
  ParticleState.Area = {0, 0, 640, 100000};
  EffectLayerTable[0] = 5;
  GraphicLayer* layer = Layer(5);

  // 16 ms ticks: one flake on every sixth or seventh tick.
  std::vector<int> spawnTicks;
  for (int tick = 1; tick <= 100; ++tick) {
    const int32_t before = Live(*layer);
    LayerListTick(list, 16);
    const int32_t made = Live(*layer) - before;
    ASSERT_LE(made, 1);
    if (made) spawnTicks.push_back(tick);
  }
  // The countdown loses the tick and a flake is made whenever it is 0 or less, adding 100 each
  // time. Flake k is therefore due at 100k ms, k = 0 to 16, and the last falls exactly on 1600 ms.
  ASSERT_EQ(spawnTicks.size(), 17u);  // 1600 ms at one flake per 100 ms, the first at once
  EXPECT_EQ(spawnTicks.front(), 1);   // a countdown of 0 spawns on the first tick
  for (size_t i = 1; i < spawnTicks.size(); ++i) {
    const int gap = spawnTicks[i] - spawnTicks[i - 1];
    EXPECT_TRUE(gap == 6 || gap == 7) << gap;
  }

  // One long tick brings two or three at once, depending on the countdown.
  struct Case {
    int32_t countdown;
    uint32_t tick;
    int32_t made, countdownAfter;
  };
  // With a countdown of 50 and a tick of 250 the value drops to -200; flakes are made at -200,
  // -100 and 0, leaving 100. Zero still spawns, whereas 251 - 250 = 1 does not.
  const Case cases[] = {{0, 250, 3, 50}, {60, 250, 2, 10}, {50, 250, 3, 100}, {251, 250, 0, 1}, {100, 0, 0, 100}};
  for (const Case& c : cases) {
    // Starts each case with an empty layer, so that the live count is the number made by this one
    // tick.
    LayerSpritesDeleteAll(*layer);
    ParticleState.Countdown = c.countdown;
    LayerListTick(list, c.tick);
    EXPECT_EQ(Live(*layer), c.made) << c.countdown;
    EXPECT_EQ(ParticleState.Countdown, c.countdownAfter) << c.countdown;
  }
}

TEST_F(FrameTickTest, IntervalIsAtLeastOneOnEveryWriteAndOnRestore) {
  for (int32_t v : {0, -1, INT32_MIN}) {
    ParticleState.IntervalSet(v);
    EXPECT_EQ(ParticleState.Interval(), 1);
    ParticleStateRecord record;
    record.Interval = v;
    record.Kind = kParticlePetals;
    record.Countdown = 7;
    // Puts in a value other than 1 first, so the 1 read after the restore must come from the
    // record being limited and not from the earlier IntervalSet(v).
    ParticleState.IntervalSet(50);
    ParticleStateRestore(record);
    EXPECT_EQ(ParticleState.Interval(), 1);
    EXPECT_EQ(ParticleState.Kind, kParticlePetals);
    EXPECT_EQ(ParticleStateStore().Countdown, 7);
  }
  ParticleState.IntervalSet(33);
  EXPECT_EQ(ParticleState.Interval(), 33);
}

TEST_F(FrameTickTest, AHugeTickWithTheSmallestIntervalFillsTheLayerAndEnds) {
  ParticleImage(1);
  ParticleState.Kind = kParticleSnow;
  ParticleState.IntervalSet(0);
  ParticleState.Area = {0, 0, 640, 100000};
  EffectLayerTable[0] = 5;
  GraphicLayer* layer = Layer(5);
  list.ParticleSkipCounter = 1;  // the flakes stay where they were made
  // An interval of 1 ms makes over four billion flakes due at once, so the spawn loop has to stop
  // at the sprite limit instead of counting them off. The tick is also larger than an int32_t
  // holds, and the countdown must still come out positive.
  LayerListTick(list, 0xFFFFFFFFu);
  EXPECT_EQ(Live(*layer), kLayerSpriteLimit);
  EXPECT_FALSE(layer->SpriteLimitReported);  // the limit box was never reached
  EXPECT_GT(ParticleState.Countdown, 0);
  LayerListTick(list, 0xFFFFFFFFu);
  // Only an upper limit is checked here: the skip counter no longer holds the flakes still, so
  // this tick may move some past the bottom and delete them.
  EXPECT_LE(Live(*layer), kLayerSpriteLimit);
  EXPECT_FALSE(layer->SpriteLimitReported);
  LayerSpritesDeleteAll(*layer);
}

TEST_F(FrameTickTest, SnowWithAnEmptyRangeOrNoImageSpawnsNothing) {
  struct Case {
    ScreenRect area;
    int groups;
    int tableIndex;
  };
  // An entry's index in EffectLayerTable picks the cell group for that layer. A range of zero or
  // negative width must be caught before a start position is taken modulo that width.
  const Case cases[] = {
      {{10, 0, 10, 480}, 1, 0},  // no width
      {{20, 0, 10, 480}, 1, 0},  // inverted
      {{0, 0, 640, 480}, 1, 1},  // the layer's index has no cell group
      {{0, 0, 640, 480}, 0, 0},  // no particle image at all
  };
  for (const Case& c : cases) {
    LayerList fresh;
    ParticleSurface.SurfaceRelease();
    ParticleSurface.Cells.CellTableFree();
    if (c.groups) ParticleImage(c.groups);
    ParticleState.Kind = kParticleSnow;
    ParticleState.IntervalSet(10);
    // Makes spawning due in each case, whatever the case before left in the countdown: 100 ms at
    // an interval of 10 calls for eleven flakes, so a count of 0 comes from the range or the
    // image.
    ParticleState.Countdown = 0;
    ParticleState.Area = c.area;
    EffectLayerTableClear();
    EffectLayerTable[c.tableIndex] = 5;
    GraphicLayer* layer = LayerCreate(fresh, 5);
    LayerListTick(fresh, 100);
    EXPECT_EQ(Live(*layer), 0);
    EXPECT_EQ(layer->Visible, 1);  // a particle layer is shown even when nothing spawns
  }
}

TEST_F(FrameTickTest, SnowFlakeStartsInItsRangeAndAZeroDriftDivisorIsDrawnAgain) {
  ParticleImage(2);
  ParticleState.Kind = kParticleSnow;
  ParticleState.IntervalSet(100);
  ParticleState.Area = {100, 0, 110, 480};
  EffectLayerTable[1] = 7;
  GraphicLayer* layer = Layer(7);
  // x: 1234 mod 10 + 100; d: 5 - 5 = 0 (again), then 7 - 5 = 2.
  RandomFeed({1234, 5, 7}, 0);
  list.ParticleSkipCounter = 1;  // no motion on this tick
  LayerListTick(list, 1);
  ASSERT_EQ(Live(*layer), 1);
  const Sprite& flake = *layer->Sprites[0];
  EXPECT_EQ(flake.X, 104);
  EXPECT_EQ(flake.PY, -3.0);  // above the screen by its height
  EXPECT_EQ(flake.Y, -3);
  // The accepted divisor 2 slows the fall to 0.05 / 2 = 0.025 pixels per ms. The drift follows
  // from that speed and the same divisor: 0.5 x 0.025 / 2 = 0.00625. A divisor of 0 would make
  // both infinite, hence the redraw.
  EXPECT_DOUBLE_EQ(flake.VY, 0.05 / 2);
  EXPECT_DOUBLE_EQ(flake.VX, 0.5 * (0.05 / 2) / 2);
  EXPECT_EQ(flake.Visible, 1);
  LayerSpritesDeleteAll(*layer);

  // A generator that only ever gives a zero divisor makes no flake, and the
  // tick ends.
  RandomFeed({}, 5);
  ParticleState.Countdown = 0;
  LayerListTick(list, 1);
  EXPECT_EQ(Live(*layer), 0);
}

TEST_F(FrameTickTest, PetalsStartAboveTheScreenAndTheWindStaysInItsRange) {
  ParticleImage(1);
  ParticleState.Kind = kParticlePetals;
  ParticleState.IntervalSet(16);
  ParticleState.Area = {0, 0, 640, 480};
  EffectLayerTable[0] = 3;
  GraphicLayer* layer = Layer(3);
  // No feed is installed, so the normal generator drives the wind and only its range can be
  // checked. The many ticks give it a chance to push against both ends.
  for (int i = 0; i < 400; ++i) {
    LayerListTick(list, 16);
    ASSERT_GE(ParticleState.Wind, -5);
    ASSERT_LE(ParticleState.Wind, 5);
  }
  ASSERT_GT(Live(*layer), 0);
  LayerSpritesDeleteAll(*layer);
  ParticleState.Countdown = 0;
  list.ParticleSkipCounter = 1;  // no motion on this tick
  LayerListTick(list, 1);
  ASSERT_EQ(Live(*layer), 1);
  const Sprite& petal = *layer->Sprites[0];
  EXPECT_GE(petal.PX, -640.0);
  EXPECT_LE(petal.PX, 1280.0);
  EXPECT_LE(petal.PY, -3.0);
  // The start height is spread over one area height above the top edge: -3 is the cell height just
  // out of sight, and -3 - 480 = -483 is the highest start.
  EXPECT_GE(petal.PY, -483.0);
  EXPECT_DOUBLE_EQ(petal.VY, 266 * 0.001);
  EXPECT_GE(petal.VX, -0.05);
  EXPECT_LE(petal.VX, 0.1);
  LayerSpritesDeleteAll(*layer);
}

TEST_F(FrameTickTest, ParticlesMoveOnOneTickInFrameSkipPlusOneByTheGatheredTime) {
  ParticleState.FrameSkip = 2;
  ParticleState.Area = {0, 0, 640, 1000};
  GraphicLayer* layer = Layer(1);
  Surface image;
  SolidFill(image, 8, 8, 0);
  CellGroupsSet(image, {{ShowCell(0, 0, 2, 2, 100)}});
  auto sprite = std::make_unique<Sprite>();
  ASSERT_TRUE(SpriteCharacterSet(*sprite, &image, 0, 0, 0, 0, 1));
  sprite->VY = 1.0;
  Sprite* s = LayerSpriteAdd(*layer, std::move(sprite));
  // With FrameSkip 2 a move comes on ticks 0, 3 and 6. Skipped time is saved, not lost: tick 3
  // moves by 20 + 30 + 40 = 90, from 10 to 100, and tick 6 by 5 + 6 + 7 = 18, to 118.
  const uint32_t ticks[] = {10, 20, 30, 40, 5, 6, 7};
  const double expected[] = {10, 10, 10, 100, 100, 100, 118};
  for (size_t i = 0; i < std::size(ticks); ++i) {
    LayerListTick(list, ticks[i]);
    EXPECT_EQ(s->PY, expected[i]) << "tick " << i;
    EXPECT_EQ(s->Y, static_cast<int32_t>(expected[i]));
  }
  LayerSpritesDeleteAll(*layer);
}

TEST_F(FrameTickTest, ParticlePassingTheBottomIsDeletedAndTheRestKeepMoving) {
  // The bottom is compared with the sprite's position plus the layer's Y, here 20, so a sprite is
  // deleted once its own PY passes 80. No particle kind is set: motion applies to sprites already
  // on the layer, whatever made them.
  ParticleState.Area = {0, 0, 640, 100};
  GraphicLayer* layer = Layer(1, 0, 20);
  Surface image;
  SolidFill(image, 8, 8, 0);
  CellGroupsSet(image, {{ShowCell(0, 0, 2, 2, 100)}});
  std::vector<Sprite*> sprites;
  for (double vy : {1.0, 0.5, 2.0}) {
    auto sprite = std::make_unique<Sprite>();
    ASSERT_TRUE(SpriteCharacterSet(*sprite, &image, 0, 0, 0, 0, 1));
    sprite->VY = vy;
    sprites.push_back(LayerSpriteAdd(*layer, std::move(sprite)));
  }
  // After 50 ms: 50 + 20, 25 + 20 and 100 + 20 (> 100: deleted).
  EXPECT_TRUE(LayerListTick(list, 50));
  // The third sprite is gone, so sprites[2] dangles from here on and must not be read.
  ASSERT_EQ(Live(*layer), 2);
  EXPECT_EQ(layer->Sprites[0].get(), sprites[0]);
  EXPECT_EQ(layer->Sprites[1].get(), sprites[1]);
  EXPECT_EQ(sprites[0]->Y, 50);
  EXPECT_EQ(sprites[1]->Y, 25);
  // 81 + 20 > 100: the first goes, and the one after it still moves.
  EXPECT_TRUE(LayerListTick(list, 31));
  ASSERT_EQ(Live(*layer), 1);
  EXPECT_EQ(layer->Sprites[0].get(), sprites[1]);
  EXPECT_EQ(sprites[1]->Y, 40);
  LayerSpritesDeleteAll(*layer);
}

TEST_F(FrameTickTest, IdleTicksCountTheParticleFrameSkipAsTicksWould) {
  struct Case {
    int32_t frameSkip, counter, gathered;
    uint64_t count;
  };
  const Case cases[] = {{0, 0, 0, 5},    {2, 0, 0, 7},  {2, 1, 16, 1},  {2, 2, 0, 2},
                        {1, 0, 0, 1001}, {3, 3, 0, 10}, {-1, 0, 0, 10}, {2, 0, 0, 0}};
  // LayerListIdleTicks must leave the same counter and gathered time as that many real ticks over
  // an empty list, or particles started after an idle stretch would move on a different tick. The
  // cases cover starts in mid-cycle, a negative FrameSkip and a count of 0.
  for (const Case& c : cases) {
    ParticleState.FrameSkip = c.frameSkip;
    LayerList ticked;
    LayerList counted;
    for (LayerList* l : {&ticked, &counted}) {
      l->ParticleSkipCounter = c.counter;
      l->ParticleElapsed = c.gathered;
    }
    for (uint64_t i = 0; i < c.count; ++i) LayerListTick(ticked, 16);
    LayerListIdleTicks(counted, 16, c.count);
    EXPECT_EQ(counted.ParticleSkipCounter, ticked.ParticleSkipCounter) << c.frameSkip << " " << c.count;
    EXPECT_EQ(counted.ParticleElapsed, ticked.ParticleElapsed) << c.frameSkip << " " << c.count;
  }
}

// LayerListMoving is what separates a scene that needs ticks from one that can rest. It has to
// mirror the tick's own conditions: answering false too often would freeze an animation, and true
// too often would keep the thread awake.
TEST_F(FrameTickTest, OnlyWhatATickWouldChangeKeepsTheListMoving) {
  GraphicLayer* layer = Layer(1);
  EXPECT_FALSE(LayerListMoving(list));
  auto sprite = std::make_unique<Sprite>();
  Surface cells;
  SolidFill(cells, 8, 8, 0);
  CellGroupsSet(cells, {{ShowCell(0, 0, 2, 2, 10), ShowCell(2, 0, 2, 2, 10)}});
  ASSERT_TRUE(SpriteCharacterSet(*sprite, &cells, 0, 0, 0, 2, 1));
  Sprite* s = LayerSpriteAdd(*layer, std::move(sprite));
  EXPECT_TRUE(LayerListMoving(list));  // a running cell animation
  s->AnimationHold = 1;
  EXPECT_FALSE(LayerListMoving(list));
  s->AnimationHold = 0;
  layer->Visible = 0;  // hidden layers animate no sprites and do not scroll
  layer->ScrollMode = 1;
  EXPECT_FALSE(LayerListMoving(list));
  layer->FadeRate = 0.5;  // but they fade
  EXPECT_TRUE(LayerListMoving(list));
  layer->FadeRate = 0;
  // Particles count as moving from the setting alone, since no effect layer is in the table here
  // and the layer in the list has nothing else left to animate.
  ParticleState.Kind = kParticleSnow;
  EXPECT_TRUE(LayerListMoving(list));
  LayerSpritesDeleteAll(*layer);
}

// ---- ScreenTick ----

TEST(ScreenTickTest, ReportsChangesDirtAndRefreshRequests) {
  WindowScreen window;
  EXPECT_FALSE(ScreenTick(window, 16));  // a static, clean scene
  DirtyRectAdd(*window.Layers, 0, 0, 1, 1);
  EXPECT_TRUE(ScreenTick(window, 16));
  // Cleared by hand because ScreenTick only reports dirt and leaves it for the drawing step.
  // Otherwise the next true could come from the old rectangle and not from the request.
  window.Layers->DirtyRect = {};
  window.RefreshRequested = 1;
  EXPECT_TRUE(ScreenTick(window, 16));
  EXPECT_EQ(window.Layers->DirtyRect, (ScreenRect{0, 0, 9999, 9999}));
  EXPECT_EQ(window.RefreshRequested.load(), 0);
  // The rectangle left by the refresh is still dirty, so false here proves that a destroyed window
  // is turned away before its dirt is looked at.
  window.Destroyed = 1;
  EXPECT_FALSE(ScreenTick(window, 16));
  window.Destroyed = 0;
  window.Layers.reset();
  EXPECT_FALSE(ScreenTick(window, 16));
}

// ---- the thread ----

// The frame thread on the virtual clock with a registered game screen.
class FrameThreadTest : public ::testing::Test {
 protected:
  // The screen is ready and registered before the thread starts, so its first pass finds something
  // to work on. Waiting for one waiter makes sure the thread is parked on the virtual clock before
  // a test moves it.
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(window, 32, 8));
    window.Presented.Take(nullptr);
    GameScreenSet(&window);
    ASSERT_TRUE(FrameThreadGet().Start());
    ASSERT_TRUE(clock.WaitForWaiters(1));
  }
  void TearDown() override {
    // The thread goes first because it uses the screen and the clock, which are members destroyed
    // right after this. TearDown also runs when an ASSERT in SetUp failed, so Stop can be called
    // without a started thread.
    FrameThreadGet().Stop();
    GameScreenSet(nullptr);
  }

  // Takes the GraphicsLock for one look and lets go, so a polling test leaves the frame thread
  // room to run its pass.
  bool Ended() {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerFind(*window.Layers, 1);
    return layer && layer->ScrollMode == 0;
  }

  test::TestClock clock{test::TestClock::kByHand, 1000};
  WindowScreen window;
};

TEST_F(FrameThreadTest, APassAdvancesTheSceneByTheElapsedTimeAndPresentsIt) {
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerCreate(*window.Layers, 1);
    SolidFill(layer->Image, 4, 8, 0x00FF00);
    layer->Visible = 1;
    layer->ScrollMode = 1;
    layer->ScrollVX = 0.1;
    layer->ScrollBounds = {0, 0, 20, 0};
    DirtyRectAll(*window.Layers);
  }
  clock.Advance(250);  // 25 px: past the bound
  // The pass happens on another thread, so the test polls, with a limit that turns a missing pass
  // into failed checks below rather than a hang.
  for (int i = 0; i < 100 && !Ended(); ++i) FrameWait();
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerFind(*window.Layers, 1);
    EXPECT_EQ(layer->X, 20.0);
    EXPECT_EQ(layer->ScrollMode, 0);
    EXPECT_TRUE(window.Layers->DirtyRect.Empty());
  }
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(window.Presented.Capture(pixels, w, h));
  ASSERT_EQ(w, 32);
  // The 4-pixel layer rests at X = 20 and covers columns 20 to 23. Checking 19 and 24 as
  // background proves that the presented picture shows the end position, with no trace of the
  // start or of an unclamped 25.
  EXPECT_EQ(pixels[3 * 32 + 19] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixels[3 * 32 + 20] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixels[3 * 32 + 23] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixels[3 * 32 + 24] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(FrameThreadTest, AStaticSceneIsNotPresentedAgain) {
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerCreate(*window.Layers, 1);
    SolidFill(layer->Image, 4, 4, 0x0000FF);
    layer->Visible = 1;
    DirtyRectAll(*window.Layers);
  }
  // The first picture has to be out before the count is taken; if it came later it would look like
  // a needless second one.
  for (int i = 0; i < 100 && window.Presented.PresentCount() == 0; ++i) FrameWait();
  const uint64_t presented = window.Presented.PresentCount();
  EXPECT_GT(presented, 0u);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(16);
    FrameWait();
  }
  EXPECT_EQ(window.Presented.PresentCount(), presented);

  // A refresh request from another thread brings the picture again, once:
  // the passes after it present nothing.
  ScreenRefreshRequest(window);
  for (int i = 0; i < 100 && window.Presented.PresentCount() == presented; ++i) FrameWait();
  const uint64_t refreshed = window.Presented.PresentCount();
  EXPECT_GT(refreshed, presented);
  for (int i = 0; i < 5; ++i) {
    clock.Advance(16);
    FrameWait();
  }
  EXPECT_EQ(window.Presented.PresentCount(), refreshed);
}

// A static scene puts the thread to sleep; each kind of change made by
// another thread brings it back. Changes under the GraphicsLock resume the
// pacing (the pass follows on the next interval of the virtual clock), a
// refresh request wakes it at once, and a change made while drawing is
// suspended keeps it pacing until drawing resumes.
TEST_F(FrameThreadTest, ASleepingThreadWakesForEveryKindOfChange) {
  FrameThread& frame = FrameThreadGet();
  GraphicLayer* layer = nullptr;
  Surface cells;
  SolidFill(cells, 8, 8, 0x00FF00);
  CellGroupsSet(cells, {{ShowCell(0, 0, 2, 2, 10), ShowCell(2, 0, 2, 2, 10)}});
  Sprite* sprite = nullptr;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    layer = LayerCreate(*window.Layers, 1);
    SolidFill(layer->Image, 4, 4, 0x0000FF);
    layer->Visible = 1;
    auto made = std::make_unique<Sprite>();
    ASSERT_TRUE(SpriteCharacterSet(*made, &cells, 0, 0, 0, 0, 1));
    sprite = LayerSpriteAdd(*layer, std::move(made));
    DirtyRectAll(*window.Layers);
  }
  // One interval on the virtual clock once the thread waits for it.
  const auto pass = [&](uint32_t realMs) {
    uint32_t untilDeadline = 0;
    if (clock.WaitForSettled(1, untilDeadline, realMs)) clock.Advance(16);
  };
  // Lets passes run until the thread sleeps.
  const auto sleep = [&] {
    for (int i = 0; i < 1000 && !frame.Sleeping(); ++i) {
      pass(10);
    }
    return frame.Sleeping();
  };
  // Real-time bound on what another thread is to do.
  const auto until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  const auto locked = [](const std::function<bool()>& f) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    return f();
  };
  // Each case needs an undo that stops its motion, as the thread would otherwise never fall asleep
  // for the next one. Most also mark everything dirty, so the restored scene is drawn before that
  // sleep.
  struct Case {
    const char* name;
    std::function<void()> change;  // made holding the GraphicsLock
    std::function<bool()> done;    // read holding it
    std::function<void()> undo;    // holding it
  };
  const Case cases[] = {
      {"a command's new layer",
       [&] {
         GraphicLayer* added = LayerCreate(*window.Layers, 2);
         SolidFill(added->Image, 2, 2, 0xFF0000);
         added->Visible = 1;
         LayerInvalidate(*added);
       },
       [&] { return window.Layers->DirtyRect.Empty() && PixelAt(window.BackBuffer, 0, 0) == 0xFF0000; },
       [&] { LayerDelete(*window.Layers, 2); }},
      {"a dirty rectangle", [&] { DirtyRectAdd(*window.Layers, 0, 0, 1, 1); },
       [&] { return window.Layers->DirtyRect.Empty(); }, [] {}},
      {"a scroll",
       [&] {
         layer->ScrollMode = 1;
         layer->ScrollVX = 0.25;
         layer->ScrollBounds = {0, 0, 8, 0};
       },
       [&] { return layer->X != 0; },
       [&] {
         layer->ScrollMode = 0;
         layer->X = 0;
         DirtyRectAll(*window.Layers);
       }},
      {"a fade",
       [&] {
         layer->FadeRate = 1;
         layer->FadeTarget = 1000;
       },
       [&] { return layer->Transmittance != 0; },
       [&] {
         layer->FadeRate = 0;
         layer->Transmittance = 0;
         DirtyRectAll(*window.Layers);
       }},
      {"a scale animation",
       [&] {
         layer->ScaleAnimating = 1;
         layer->ScaleRateX = layer->ScaleRateY = 0.001;
         layer->ScaleTargetX = layer->ScaleTargetY = 2;
       },
       [&] { return layer->ScaleX != 1.0; },
       [&] {
         layer->ScaleAnimating = 0;
         layer->ScaleX = layer->ScaleY = 1;
         layer->Scaled = 0;
         DirtyRectAll(*window.Layers);
       }},
      {"a rotation",
       [&] {
         layer->RotateMode = 2;
         layer->RotateRate = 0.01;
       },
       [&] { return layer->Angle != 0; },
       [&] {
         layer->RotateMode = 0;
         layer->Angle = 0;
         DirtyRectAll(*window.Layers);
       }},
      {"particles", [&] { ParticleState.Kind = kParticleSnow; }, [&] { return ParticleState.Countdown != 0; },
       [&] { ParticleState = ParticleSettings{}; }},
      {"a cell animation",
       [&] {
         sprite->AnimMode = 2;
         // Shorter than the 16 ms interval, so a single pass is enough to reach the next cell.
         sprite->CellTime = 10;
       },
       [&] { return sprite->CellIndex != 0; },
       [&] {
         sprite->AnimMode = 0;
         sprite->CellIndex = 0;
         DirtyRectAll(*window.Layers);
       }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sleep()) << c.name;
    locked([&] {
      c.change();
      return true;
    });
    // Awake is not enough: the thread must also be waiting on the virtual clock, or the intervals
    // handed out below would not reach it. The clock has not moved yet, so the change alone woke
    // it.
    EXPECT_TRUE(until([&] { return !frame.Sleeping() && clock.Waiters() > 0; })) << c.name;
    for (int i = 0; i < 100 && !locked(c.done); ++i) {
      pass(10);
    }
    EXPECT_TRUE(locked(c.done)) << c.name;
    locked([&] {
      c.undo();
      return true;
    });
  }

  // A refresh request from any thread: a pass at once, with no time moving.
  ASSERT_TRUE(sleep());
  ScreenRefreshRequest(window);
  EXPECT_TRUE(until(
      [&] { return window.RefreshRequested.load() == 0 && locked([&] { return window.Layers->DirtyRect.Empty(); }); }));

  // Drawing suspended (DrawStop): a change is kept dirty and the thread keeps
  // looking until drawing resumes (DrawStart clears the flag without the
  // lock).
  ASSERT_TRUE(sleep());
  window.DrawingSuspended = 1;
  locked([&] {
    DirtyRectAdd(*window.Layers, 0, 0, 2, 2);
    return true;
  });
  // The longer real-time limit gives the thread a full second to settle each time, so still being
  // awake afterwards is its choice and not a matter of timing.
  for (int i = 0; i < 5; ++i) {
    pass(1000);
  }
  EXPECT_FALSE(frame.Sleeping());
  EXPECT_FALSE(locked([&] { return window.Layers->DirtyRect.Empty(); }));
  // Written without the lock, as DrawStart does, so nothing signals the thread at this moment. It
  // notices only because it kept pacing; had it gone to sleep, the dirty rectangle would stay
  // undrawn.
  window.DrawingSuspended = 0;
  for (int i = 0; i < 100 && !locked([&] { return window.Layers->DirtyRect.Empty(); }); ++i) {
    pass(10);
  }
  EXPECT_TRUE(locked([&] { return window.Layers->DirtyRect.Empty(); }));
  EXPECT_TRUE(sleep());
  // The thread is still running until TearDown, so the sprite is removed under the lock. `hold` is
  // declared after `cells` and is therefore released before that surface is destroyed.
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  LayerSpritesDeleteAll(*layer);
}

// While the player skips, the redraws and frame waits of a burst within one
// refresh leave their pictures to the frame thread: the first change is
// shown at once, the rest when the next paced pass comes, which shows the
// last state. Once the last picture is a refresh old, a redraw shows its
// change at once again.
TEST_F(FrameThreadTest, WhileSkippingABurstWithinOneRefreshEndsWithItsLastStateShown) {
  GraphicLayer* layer = nullptr;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    layer = LayerCreate(*window.Layers, 1);
    layer->Visible = 1;
  }
  const auto paint = [&](uint32_t color) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    SolidFill(layer->Image, 4, 8, color);
    DirtyRectAll(*window.Layers);
  };
  const auto shown = [&] {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    // The value for a failed capture has its top byte set, which a masked pixel cannot have, so it
    // matches none of the painted colours.
    return window.Presented.Capture(pixels, w, h) ? pixels[0] & 0xFFFFFF : 0xFFFFFFFFu;
  };
  const auto dirty = [&] {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    return !window.Layers->DirtyRect.Empty();
  };

  for (uint32_t color : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x123456u}) {
    paint(color);
    GameScreenRedrawPaced(true);
    FrameWaitPaced(true);
  }
  // The virtual clock has not moved: still the same refresh.
  EXPECT_EQ(shown(), 0x0000FFu);
  EXPECT_TRUE(dirty());

  // The paced passes come on the intervals of the virtual clock.
  uint32_t untilDeadline = 0;
  const bool last = test::Eventually([&] {
    // The pass that shows the last colour needs the clock to move a whole interval, and the clock
    // moves only here, in step with the thread's wait.
    if (clock.WaitForSettled(1, untilDeadline, 10)) clock.Advance(kFrameIntervalMs);
    return shown() == 0x123456u;
  });
  EXPECT_TRUE(last);
  EXPECT_FALSE(dirty());

  // Ages the last picture by one refresh, which lets the paced redraw present directly. The check
  // after it has no loop, so the picture must be out by the time the call returns.
  clock.Advance(kFrameIntervalMs);
  paint(0x654321);
  GameScreenRedrawPaced(true);
  EXPECT_EQ(shown(), 0x654321u);
}

TEST_F(FrameThreadTest, StopEndsTheThreadAndStartRunsItAgain) {
  FrameThread& frame = FrameThreadGet();
  // SetUp already started the thread, so this is the first stop. The thread started again below is
  // ended by TearDown, which makes two full start and stop rounds on the same object.
  frame.Stop();
  EXPECT_FALSE(frame.HasThread());
  ASSERT_TRUE(frame.Start());
  EXPECT_TRUE(frame.HasThread());
}

}  // namespace
}  // namespace kiru
