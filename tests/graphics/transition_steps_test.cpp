// The step arithmetic of the transitions and effects: default times and the
// speed setting, the crossfade's levels and blend, the tunings of the wipes,
// the quadrants' and split wipes' steps, the push-outs' offsets, the tile
// order, the rule steps and the effects' offsets.
#include "graphics/transition_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "shell/util.h"

namespace kiru {
namespace {

// Only type 2 tells variants 0 and 1 apart: 100 against 1000, since the second file's crossfade
// treats the one as a time per step and the other as the whole time. Types 0 and 33 lie outside
// the known range and pin the fallback of 1000.
TEST(TransitionSteps, DefaultTimesByVariant) {
  struct Case {
    int32_t type, variant0, variant1;
  };
  const Case cases[] = {{1, 50, 50},      {2, 100, 1000},   {3, 50, 50},     {6, 50, 50},     {7, 100, 100},
                        {10, 100, 100},   {11, 50, 50},     {14, 50, 50},    {15, 50, 50},    {18, 50, 50},
                        {19, 50, 50},     {20, 10, 10},     {21, 100, 100},  {26, 100, 100},  {28, 100, 100},
                        {29, 1000, 1000}, {32, 1000, 1000}, {0, 1000, 1000}, {33, 1000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(TransitionDefaultTime(c.type, 0), c.variant0);
    EXPECT_EQ(TransitionDefaultTime(c.type, 1), c.variant1);
    // Schedule pacing and the negative variants take a second for everything.
    EXPECT_EQ(TransitionDefaultTime(c.type, 2), 1000);
    EXPECT_EQ(TransitionDefaultTime(c.type, -1), 1000);
  }
}

TEST(TransitionSteps, SpeedSettingScalesTimes) {
  // Mode 1 halves and mode 0 quarters, in whole numbers but never below 1: 3 in mode 0 would be 0
  // and becomes 1, and even a time of 0 becomes 1. Mode 2, and an unknown mode such as 5, pass the
  // time through, so 0 stays 0 there and means no pause.
  const std::tuple<uint32_t, int32_t, uint32_t> cases[] = {
      {100, 2, 100}, {0, 2, 0}, {100, 1, 50}, {100, 0, 25}, {1, 1, 1}, {3, 0, 1}, {0, 0, 1}, {0, 1, 1}, {7, 5, 7}};
  for (const auto& [time, mode, scaled] : cases)
    EXPECT_EQ(TransitionTimeScale(time, mode), scaled) << time << " " << mode;
}

// The level is the base-two logarithm of the step count, and s is the time of one step if there
// were eight. All rows fit stepTime = 8 * s >> level, so a finer level splits the same total into
// more steps: s 100 at full speed gives 32 steps of 25 ms, 800 ms in all.
TEST(TransitionSteps, CrossfadeLevelsAtTheirBoundaries) {
  struct Case {
    uint32_t s;
    int32_t mode;
    uint32_t level;
    uint32_t stepTime;
  };
  // The rows come in pairs on both sides of a boundary. At full speed 32 still fits level 3 with
  // 32 ms a step, while 33 moves to level 4 and its step falls to 33 * 8 / 16 = 16 ms. Slower
  // settings tolerate longer steps before they refine, and may go down to level 2.
  const Case cases[] = {
      // quarter speed
      {65, 0, 2, 130},
      {66, 0, 3, 66},
      {264, 0, 3, 264},
      {265, 0, 4, 132},
      {528, 0, 4, 264},
      {529, 0, 5, 132},
      {1056, 0, 5, 264},
      {1057, 0, 6, 132},
      {2112, 0, 6, 264},
      {2113, 0, 7, 132},
      {4224, 0, 7, 264},
      {4225, 0, 8, 132},
      {25, 0, 2, 50},
      // half speed
      {31, 1, 2, 62},
      {32, 1, 3, 32},
      {128, 1, 3, 128},
      {129, 1, 4, 64},
      {256, 1, 4, 128},
      {257, 1, 5, 64},
      {512, 1, 5, 128},
      {513, 1, 6, 64},
      {1024, 1, 6, 128},
      {1025, 1, 7, 64},
      {2048, 1, 7, 128},
      {2049, 1, 8, 64},
      {50, 1, 3, 50},
      // full speed
      {0, 2, 3, 0},
      {32, 2, 3, 32},
      {33, 2, 4, 16},
      {64, 2, 4, 32},
      {65, 2, 5, 16},
      {100, 2, 5, 25},
      {128, 2, 5, 32},
      {129, 2, 6, 16},
      {256, 2, 6, 32},
      {257, 2, 7, 16},
      {512, 2, 7, 32},
      {513, 2, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << " mode " << c.mode);
    const CrossfadeLevel level = CrossfadeLevelChoose(c.s, c.mode);
    EXPECT_EQ(level.level, c.level);
    EXPECT_EQ(level.steps, 1 << c.level);
    EXPECT_EQ(level.stepTime, c.stepTime);
  }
}

// The arguments are the time a step really took, the planned step time and the speed mode. Mode 0
// drops one step per whole step time used, mode 1 drops at most one (200 / 25 would be 8), and
// mode 2 drops none.
TEST(TransitionSteps, CrossfadeDropsStepsBySpeed) {
  EXPECT_EQ(CrossfadeStepsDropped(24, 25, 0), 0);
  EXPECT_EQ(CrossfadeStepsDropped(25, 25, 0), 1);
  EXPECT_EQ(CrossfadeStepsDropped(62, 25, 0), 2);  // 2.5 step times
  EXPECT_EQ(CrossfadeStepsDropped(200, 25, 1), 1);
  EXPECT_EQ(CrossfadeStepsDropped(200, 25, 2), 0);
  // A step time of 0 must give 0 and not reach a division.
  EXPECT_EQ(CrossfadeStepsDropped(5, 0, 0), 0);
}

TEST(TransitionSteps, BlendRoundsTowardMinusInfinity) {
  // Against old + ((next - old) * w) >> s with an arithmetic (flooring) shift.
  for (uint32_t shift : {2u, 5u, 8u}) {
    for (uint32_t w = 0; w <= (1u << shift); ++w) {
      for (int32_t old : {0, 1, 100, 254, 255}) {
        for (int32_t next : {0, 1, 99, 200, 255}) {
          // The weight is cast to signed before the product. Left unsigned, it would turn a
          // negative next - old into a huge positive number and spoil the reference value.
          const double exact = std::floor(static_cast<double>((next - old) * static_cast<int32_t>(w)) / (1 << shift));
          EXPECT_EQ(static_cast<int32_t>(ChannelMix(old, next, w, shift)), old + static_cast<int32_t>(exact))
              << old << " " << next << " " << w << " " << shift;
        }
      }
    }
  }
  // The last step gives the new picture, the fourth byte 0.
  EXPECT_EQ(PixelMix(0xFF102030, 0x00A0B0C0, 32, 5), 0x00A0B0C0u);
  // Going from 255 to 0 at weight 1 of 256 is -255 / 256, which floors to -1 and gives 0xFE.
  // Truncation would leave 0xFF.
  EXPECT_EQ(PixelMix(0x00FF0000, 0x00000000, 1, 8), 0x00FE0000u);
}

// t is the time for 8 pixels, so a strip of width w takes t * w / 8: 127 gives width 2 and 127 * 2
// / 8 = 31 ms. Strips get narrower only in mode 2 with a variant below 2; the other rows keep 8
// pixels and the time as given.
TEST(TransitionSteps, WipeTuning) {
  struct Case {
    uint32_t t;
    int32_t waitType, mode, width;
    uint32_t stepTime;
  };
  const Case cases[] = {{50, 0, 2, 4, 25}, {200, 0, 2, 1, 25},  {128, 0, 2, 1, 16},  {127, 0, 2, 2, 31},
                        {64, 1, 2, 2, 16}, {63, 0, 2, 4, 31},   {32, 0, 2, 4, 16},   {31, 0, 2, 8, 31},
                        {25, 0, 1, 8, 25}, {200, 0, 0, 8, 200}, {200, 2, 2, 8, 200}, {200, -1, 2, 1, 25}};
  for (const Case& c : cases) {
    const StripTuning tune = WipeTune(c.t, c.waitType, c.mode);
    EXPECT_EQ(tune.width, c.width) << c.t << " " << c.waitType << " " << c.mode;
    EXPECT_EQ(tune.stepTime, c.stepTime) << c.t << " " << c.waitType << " " << c.mode;
  }
}

// Again the step time is t * advance / 8, but here short times also widen the advance: 12 in mode
// 0 gives 32 pixels in 48 ms. The advance stops at 128, which is why t 0 ends there with no pause.
// Variants 2 and 3 keep 8 pixels whatever the mode.
TEST(TransitionSteps, SoftWipeAdvance) {
  struct Case {
    uint32_t t;
    int32_t waitType, mode, advance;
    uint32_t stepTime;
  };
  // The boundaries differ from those of the plain wipe: 128 at full speed gives 2 pixels in 32 ms
  // here, but 1 pixel in 16 ms there.
  const Case cases[] = {
      {12, 0, 0, 32, 48}, {31, 0, 0, 16, 62}, {32, 0, 0, 8, 32},  {1, 0, 0, 128, 16}, {0, 0, 0, 128, 0},
      {50, 0, 2, 4, 25},  {129, 0, 2, 1, 16}, {128, 0, 2, 2, 32}, {65, 0, 2, 2, 16},  {64, 0, 2, 4, 32},
      {33, 0, 2, 4, 16},  {32, 0, 2, 8, 32},  {16, 0, 2, 8, 16},  {15, 0, 2, 16, 30}, {25, 0, 1, 8, 25},
      {12, 2, 0, 8, 12},  {50, 3, 2, 8, 50},
  };
  for (const Case& c : cases) {
    const StripTuning tune = SoftWipeTune(c.t, c.waitType, c.mode);
    EXPECT_EQ(tune.width, c.advance) << c.t << " " << c.waitType << " " << c.mode;
    EXPECT_EQ(tune.stepTime, c.stepTime) << c.t << " " << c.waitType << " " << c.mode;
  }
}

TEST(TransitionSteps, QuadrantSteps) {
  struct Case {
    int32_t hw, hh;
    uint32_t t;
    int32_t waitType, mode, dx, dy;
    uint32_t stepTime;
    int32_t steps;
  };
  // hw and hh are half the sides. Without the schedule, t covers 32 pixels: 100 with 4-pixel steps
  // gives 100 * 4 / 32 = 12 ms and 320 / 4 = 80 steps. In the long rectangles the longer side
  // takes steps of 256, so both sides need 3.
  const Case cases[] = {
      {320, 240, 100, 0, 2, 4, 4, 12, 80},   // 640 x 480 at full speed
      {320, 240, 25, 0, 0, 32, 32, 25, 10},  // the quarter speed keeps 32
      {320, 240, 50, 0, 1, 16, 16, 25, 20},
      {960, 100, 25, 0, 0, 256, 32, 25, 3},  // a wide rectangle: larger steps across
      {100, 960, 25, 0, 0, 32, 256, 25, 3},
      {20, 10, 25, 0, 0, 32, 32, 25, 0},       // too small for a step
      {320, 240, 1000, 2, 2, 4, 3, 1000, 80},  // schedule: hw * 10 / 1001 + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hw << " x " << c.hh << " t " << c.t);
    const QuadrantSteps q = QuadrantStepsChoose(c.hw, c.hh, c.t, c.waitType, c.mode);
    EXPECT_EQ(q.dx, c.dx);
    EXPECT_EQ(q.dy, c.dy);
    EXPECT_EQ(q.stepTime, c.stepTime);
    EXPECT_EQ(q.steps, c.steps);
  }
}

// The strip width and the step count come from different lengths. Under the schedule, width 640
// gives 640 * 10 / 1001 + 1 = 7, and the count is span / 7: 91 for 640, 68 for 480. A span shorter
// than one strip gives 0 steps.
TEST(TransitionSteps, SplitSteps) {
  struct Case {
    int32_t width, span;
    uint32_t t;
    int32_t waitType, mode, stripWidth;
    uint32_t stepTime;
    int32_t steps;
  };
  const Case cases[] = {
      {640, 640, 100, 0, 2, 8, 12, 80},    {640, 640, 25, 0, 0, 64, 25, 10},    {640, 480, 50, 0, 1, 32, 25, 15},
      {640, 640, 1000, 2, 2, 7, 1000, 91}, {640, 480, 1000, 2, 2, 7, 1000, 68},  // vertical member, width's strips
      {40, 40, 25, 0, 0, 64, 25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.span << " t " << c.t);
    const SplitSteps s = SplitStepsChoose(c.width, c.span, c.t, c.waitType, c.mode);
    EXPECT_EQ(s.width, c.stripWidth);
    EXPECT_EQ(s.stepTime, c.stepTime);
    EXPECT_EQ(s.steps, c.steps);
  }
}

TEST(TransitionSteps, PushOffsets) {
  // 640 pixels in 1000 ms: 21 pixels per 33 ms, 10 per 16 ms.
  EXPECT_EQ(PushOffsetNext(5, 300, 640, 1000, 0), 300);  // follows the clock
  // The arguments are the current offset, the offset the clock asks for, the distance, the total
  // time and the mode. 14 is 9 pixels ahead, under the 10 of 16 ms, so it is taken as it is.
  EXPECT_EQ(PushOffsetNext(5, 14, 640, 1000, 2), 14);    // less than 16 ms ahead
  EXPECT_EQ(PushOffsetNext(5, 300, 640, 1000, 2), 26);   // else 33 ms of travel
  // 47 is 5 plus twice the 21 pixels of 33 ms. The next case is 15 pixels ahead, which mode 2
  // would not follow but mode 1 does.
  EXPECT_EQ(PushOffsetNext(5, 300, 640, 1000, 1), 47);   // at most 33 ms, then as 2
  EXPECT_EQ(PushOffsetNext(5, 20, 640, 1000, 1), 20);
  // Slower than a pixel per 33 ms: still a pixel a frame, never backwards.
  EXPECT_EQ(PushOffsetNext(5, 6, 10, 100000, 2), 6);
  // 10 * 33 / 100000 is 0 pixels, so the travel is raised to 1; otherwise the picture would never
  // arrive.
  EXPECT_EQ(PushOffsetNext(5, 9, 10, 100000, 2), 6);
  EXPECT_EQ(PushOffsetNext(5, 9, 10, 100000, 1), 6);
  // The clock's offset 20 lies behind the current 30, and the result still moves on by one.
  EXPECT_EQ(PushOffsetNext(30, 20, 640, 1000, 2), 31);
}

TEST(TransitionSteps, TilesShuffledByTheGameThreadsGenerator) {
  // Seeding fixes the sequence, so the order depends on the shuffle drawing one number per tile,
  // from the first tile to the last.
  RandomSeed(12345);
  const std::vector<int32_t> order = TileOrderShuffle(80, &Random15);
  // The same shuffle with the generator written out.
  uint32_t state = 12345;
  std::vector<int32_t> expected(80);
  for (int32_t i = 0; i < 80; ++i) expected[i] = i;
  for (int32_t i = 0; i < 80; ++i) {
    state = state * 214013u + 2531011u;
    // The partner is picked from all 80 places, not just those still to come. Narrowing the range
    // would give another order from the same seed.
    std::swap(expected[i], expected[((state >> 16) & 0x7FFF) % 80]);
  }
  EXPECT_EQ(order, expected);
  // Swaps keep the order a permutation; a repeated tile would mean another one is never drawn.
  EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 80u);
  EXPECT_EQ(order[0], expected[0]);
  EXPECT_TRUE(TileOrderShuffle(0, &Random15).empty());
}

TEST(TransitionSteps, RuleSwitchSteps) {
  // Hard: white at step 1, grey g at 255 - g, black at 255.
  for (int32_t g : {255, 128, 1, 0}) {
    // White would switch at step 0, so its first step is raised to 1. Grey 128 switches at 127.
    const int32_t first = std::max(255 - g, 1);
    if (first > 1) {
      EXPECT_FALSE(RuleHardSwitched(g, first - 1)) << g;
    }
    EXPECT_TRUE(RuleHardSwitched(g, first)) << g;
  }
  // Soft: black starts blending at step 128 and is new at step 256.
  EXPECT_EQ(RuleSoftWeight(0, 127), 0);
  // These values fit 2 * step + g - 255 held to 0..256: black at step 128 gives 1, and at 256 the
  // 257 is cut to 256, the full weight.
  EXPECT_EQ(RuleSoftWeight(0, 128), 1);
  EXPECT_EQ(RuleSoftWeight(0, 255), 255);
  EXPECT_EQ(RuleSoftWeight(0, 256), 256);
  EXPECT_EQ(RuleSoftWeight(255, 1), 2);
  EXPECT_EQ(RuleSoftWeight(255, 128), 256);
}

TEST(TransitionSteps, EffectOffsets) {
  using Offsets = std::vector<std::pair<int32_t, int32_t>>;
  EffectPlan plan;
  // A negative time selects the default, a pause of 100 ms here but 50 ms for type 5. The same
  // plan is passed again below, so each call has to replace the offsets and not append to them.
  ASSERT_TRUE(EffectPlanMake(1, -1, 5, 0, plan));
  EXPECT_EQ(plan.pause, 100u);
  EXPECT_EQ(plan.offsets, (Offsets{{0, 5}, {0, -5}, {0, 5}, {0, -5}}));
  ASSERT_TRUE(EffectPlanMake(3, 30, 5, 0, plan));
  EXPECT_EQ(plan.offsets, (Offsets{{5, -5}, {-5, 5}, {5, -5}, {-5, 5}}));
  ASSERT_TRUE(EffectPlanMake(4, 30, 2, 0, plan));
  EXPECT_EQ(plan.offsets, (Offsets{{2, 2}, {-2, -2}, {2, 2}, {-2, -2}}));
  ASSERT_TRUE(EffectPlanMake(2, 400, 5, 1, plan));  // the total time of four steps
  EXPECT_EQ(plan.pause, 100u);
  EXPECT_EQ(plan.offsets[0], std::make_pair(5, 0));
  // Under variant 1 the negative time is not replaced by a default: the pause is 0.
  ASSERT_TRUE(EffectPlanMake(2, -1, 5, 1, plan));
  EXPECT_EQ(plan.pause, 0u);
  // Pattern 1 with amplitude 8: h = 4, q = 2.
  ASSERT_TRUE(EffectPlanMake(5, 50, 8, 0, plan));
  EXPECT_EQ(plan.pause, 50u);
  EXPECT_EQ(plan.offsets, (Offsets{{-4, -4},
                                   {4, -4},
                                   {-4, 4},
                                   {4, 4},
                                   {-2, -2},
                                   {4, 4},
                                   {4, -4},
                                   {-4, -4},
                                   {-4, 2},
                                   {0, -4},
                                   {-2, 4},
                                   {4, -4}}));
  // Pattern 2 with amplitude 7: h = 7, q = 3; under variant 1 twelve steps share the time.
  ASSERT_TRUE(EffectPlanMake(6, 600, 7, 1, plan));
  EXPECT_EQ(plan.pause, 50u);
  EXPECT_EQ(plan.offsets[4], std::make_pair(-3, -3));
  EXPECT_EQ(plan.offsets[8], std::make_pair(-7, 3));
  // -7 / 2 is -3 and the quarter is -1, so the negated offsets are 3 and 1. Rounding down would
  // give 4 and 2.
  ASSERT_TRUE(EffectPlanMake(5, -1, -7, 0, plan));  // truncation toward zero
  EXPECT_EQ(plan.pause, 50u);
  EXPECT_EQ(plan.offsets[0], std::make_pair(3, 3));
  EXPECT_EQ(plan.offsets[4], std::make_pair(1, 1));
  // The valid types are 1 to 6; their neighbours on both sides are refused.
  EXPECT_FALSE(EffectPlanMake(0, 100, 5, 0, plan));
  EXPECT_FALSE(EffectPlanMake(7, 100, 5, 0, plan));
}

}  // namespace
}  // namespace kiru
