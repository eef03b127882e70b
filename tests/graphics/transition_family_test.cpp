// The patterns one by one: which lines the blinds open first and last, the
// sweeping blinds' fronts, the tiles' order, the soft wipes' and quadrants'
// step counts over the usual screen, a ramp rule working as a wipe, and
// checksums of the first, middle and last picture of one member of every
// family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/transition.h"
#include "graphics/transition_steps.h"
#include "shell/util.h"
#include "transition_fixture.h"

namespace kiru {
namespace {

using test::NewPixel;
using test::OldPixel;
using test::Paint;

class TransitionFamilyTest : public test::TransitionScreenTest {
 protected:
  bool IsNew(int32_t x, int32_t y) const { return (window.BackBuffer.ColorRow(y)[x] & 0xFFFFFF) == NewPixel(x, y); }
  bool IsOld(int32_t x, int32_t y) const { return (window.BackBuffer.ColorRow(y)[x] & 0xFFFFFF) == OldPixel(x, y); }
  // The columns of row `y` within [left, right) that show the new picture.
  std::vector<int32_t> NewColumns(int32_t y, int32_t left, int32_t right) const {
    std::vector<int32_t> out;
    for (int32_t x = left; x < right; ++x) {
      if (IsNew(x, y)) out.push_back(x);
    }
    return out;
  }
};

TEST_F(TransitionFamilyTest, BlindsOpenTheirFirstAndLastLines) {
  const ScreenRect r{3, 0, 40, 96};
  struct Case {
    int32_t type;
    std::vector<int32_t> afterFirst, afterSecond;
  };
  const Case cases[] = {
      {7, {3, 19, 35}, {3, 4, 19, 20, 35, 36}},  // from each group's start onwards
      {8, {3, 19, 35}, {3, 18, 19, 34, 35}},     // the group's first line, then its last, backwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Paint(window.BackBuffer, OldPixel);
    std::vector<std::vector<int32_t>> seen;
    recorder.onStep = [&](int32_t step, int32_t) {
      if (step <= 1) seen.push_back(NewColumns(50, 0, 160));
    };
    EXPECT_TRUE(TransitionRun(window, c.type, -1, &r));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], c.afterFirst);
    EXPECT_EQ(seen[1], c.afterSecond);
    recorder.onStep = nullptr;
  }
  // The rows of the vertical members, likewise.
  Paint(window.BackBuffer, OldPixel);
  std::vector<int32_t> rows;
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step != 15) return;
    for (int32_t y = 0; y < 96; ++y) {
      if (!IsNew(10, y)) rows.push_back(y);
    }
  };
  EXPECT_TRUE(TransitionRun(window, 10, -1, nullptr));
  EXPECT_TRUE(rows.empty());  // after step 15 every row is open
}

TEST_F(TransitionFamilyTest, SweepingBlindsTakeFiftySixFrontsOverSixHundredFortyPixels) {
  ScreenMake(640, 4);
  recorder.sums = false;
  for (int32_t type : {11, 12}) {
    SCOPED_TRACE(type);
    Paint(window.BackBuffer, OldPixel);
    recorder.Clear();
    bool allNew = false;
    recorder.onStep = [&](int32_t, int32_t index) {
      if (index == 55) allNew = NewColumns(2, 0, 640).size() == 640u;
    };
    EXPECT_TRUE(TransitionRun(window, type, -1, nullptr));
    EXPECT_EQ(recorder.DrawnSteps().size(), 56u);
    EXPECT_TRUE(allNew);  // each column once, all by the last front
  }
  // The vertical members over 480 rows: (480 + 256) / 16 fronts.
  ScreenMake(4, 480);
  for (int32_t type : {13, 14}) {
    recorder.Clear();
    EXPECT_TRUE(TransitionRun(window, type, -1, nullptr));
    EXPECT_EQ(recorder.DrawnSteps().size(), 46u) << type;
  }
}

TEST_F(TransitionFamilyTest, TilesComeInTheShuffledOrder) {
  ScreenMake(640, 480);
  recorder.sums = false;
  RandomSeed(4242);
  const std::vector<int32_t> order = TileOrderShuffle(80, &Random15);
  RandomSeed(4242);
  int32_t wrong = 0;
  recorder.onStep = [&](int32_t step, int32_t) {
    const int32_t d = order[static_cast<size_t>(step)];
    const int32_t x = (d % 10) * 64;
    const int32_t y = (d / 10) * 64;
    if (!IsNew(x, y) || !IsNew(x + 63, std::min(y + 63, 479))) ++wrong;  // the last row is cut at 480
    if (step + 1 < 80) {
      const int32_t n = order[static_cast<size_t>(step) + 1];
      if (!IsOld((n % 10) * 64, (n / 10) * 64)) ++wrong;
    }
  };
  EXPECT_TRUE(TransitionRun(window, 19, -1, nullptr));
  EXPECT_EQ(recorder.DrawnSteps().size(), 80u);
  EXPECT_EQ(wrong, 0);
  // A rectangle elsewhere: the grid starts at its corner, the last column
  // and row cut at its edges.
  ScreenMake(160, 96);
  const ScreenRect r{10, 5, 110, 75};
  recorder.Clear();
  recorder.onStep = nullptr;
  recorder.outside = r;
  recorder.checkOutside = true;
  EXPECT_TRUE(TransitionRun(window, 20, -1, &r));
  EXPECT_EQ(recorder.DrawnSteps().size(), 4u * 3u);
  for (const auto& p : recorder.Presents()) EXPECT_TRUE(p.outsideKept);
}

TEST_F(TransitionFamilyTest, SoftWipesAndQuadrantsOverTheUsualScreen) {
  ScreenMake(640, 480);
  recorder.sums = false;
  // Full speed, 50 ms: an advance of 4, (640 + 480 + 255) / 4 steps.
  for (int32_t type : {15, 16, 17, 18}) {
    recorder.Clear();
    EXPECT_TRUE(TransitionRun(window, type, -1, nullptr));
    EXPECT_EQ(recorder.DrawnSteps().size(), type == 15 || type == 17 ? 344u : 345u) << type;
  }
  // Quadrants at full speed with 100 ms: 80 steps of 12 ms.
  recorder.Clear();
  const uint32_t before = clock.Now();
  EXPECT_TRUE(TransitionRun(window, 21, -1, nullptr));
  EXPECT_EQ(recorder.DrawnSteps().size(), 80u);
  EXPECT_EQ(clock.Now() - before, 80 * 12u);
}

TEST_F(TransitionFamilyTest, SoftWipeBandOnARow) {
  // Step k of the left member: on row d below the top, the band begins at
  // F - d with F = -255 + 4 (k + 1) ... checked at one step on the top row.
  int32_t checked = 0;
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step != 70) return;
    const int32_t front = -255 + 4 * step;  // this step's front
    const int32_t start = front;            // the band on row 0 (x0 + a)
    for (int32_t x = 0; x < 160; ++x) {
      const uint32_t got = window.BackBuffer.ColorRow(0)[x] & 0xFFFFFF;
      uint32_t want = OldPixel(x, 0);
      if (x < start) want = NewPixel(x, 0);
      if (x >= start && x < start + 255) want = PixelMix(OldPixel(x, 0), NewPixel(x, 0), 255 - (x - start), 8);
      if (got == want) ++checked;
    }
  };
  EXPECT_TRUE(TransitionRun(window, 15, -1, nullptr));
  EXPECT_EQ(checked, 160);
}

TEST_F(TransitionFamilyTest, ARampRuleWipesFromTheLight) {
  Surface rule;
  rule.SurfaceCreate(160, 96, 32);
  for (int32_t y = 0; y < 96; ++y) {
    for (int32_t x = 0; x < 160; ++x) {
      const uint32_t g = static_cast<uint32_t>(255 - x);  // 255 at the left, 96 at the right
      rule.ColorRow(y)[x] = (g << 16) | (g << 8) | g;
    }
  }
  // Hard: at step i the columns with 255 - x + i >= 255, that is x <= i, are new.
  std::vector<int32_t> edges;
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step == 1 || step == 40 || step == 159) edges.push_back(static_cast<int32_t>(NewColumns(30, 0, 160).size()));
  };
  EXPECT_TRUE(UserTransitionRun(window, 1, rule, 1024, nullptr));
  EXPECT_EQ(edges, (std::vector<int32_t>{2, 41, 160}));
  // Soft: column x blends with weight 255 - x + 2 i - 255 = 2 i - x.
  Paint(window.BackBuffer, OldPixel);
  int32_t right = 0;
  recorder.onStep = [&](int32_t step, int32_t) {
    if (step != 50) return;
    for (int32_t x = 0; x < 160; ++x) {
      const int32_t u = std::clamp(2 * step - x, 0, 256);
      const uint32_t want = u == 0     ? OldPixel(x, 30)
                            : u == 256 ? NewPixel(x, 30)
                                       : PixelMix(OldPixel(x, 30), NewPixel(x, 30), u, 8);
      if ((window.BackBuffer.ColorRow(30)[x] & 0xFFFFFF) == want) ++right;
    }
  };
  EXPECT_TRUE(UserTransitionRun(window, 2, rule, 1024, nullptr));
  EXPECT_EQ(right, 160);
}

// Checksums of the first, middle and last presents of one member of every
// family over the whole 160 x 96 screen.
TEST_F(TransitionFamilyTest, PicturesOfEveryFamily) {
  Surface rule;
  rule.SurfaceCreate(160, 96, 32);
  for (int32_t y = 0; y < 96; ++y) {
    for (int32_t x = 0; x < 160; ++x) {
      const uint32_t g = static_cast<uint32_t>((x * 3 + y * 2) % 256);
      rule.ColorRow(y)[x] = (g << 16) | (g << 8) | g;
    }
  }
  struct Row {
    const char* name;
    int32_t type;  // 101, 102: the rule types; 206: effect 6
    int32_t waitType;
    uint64_t first, middle, last;
  };
  const Row rows[] = {
      {"dissolve", 1, 0, 0xa35c522fd414cb43ull, 0xea6dd38eaf27ec03ull, 0x05e7fe9aa18b9383ull},
      {"crossfade", 2, 0, 0xf5caafb76eb3f501ull, 0x58f8884a6d00c055ull, 0x05e7fe9aa18b9383ull},
      {"fixed crossfade", 2, 1, 0x225dcf92bfc4a763ull, 0xd7b02d2a6f2c6195ull, 0x05e7fe9aa18b9383ull},
      {"wipe", 3, 0, 0x2934c8fb36e4e723ull, 0x5100062f1b5d9da3ull, 0x05e7fe9aa18b9383ull},
      {"blinds", 8, 0, 0x52343c5cb2d44b43ull, 0x84d3b0c5e32748c3ull, 0x05e7fe9aa18b9383ull},
      {"sweep", 13, 0, 0xe23bd468d6d19883ull, 0x9034a95edbf7c303ull, 0x05e7fe9aa18b9383ull},
      {"soft wipe", 16, 0, 0xf2e02feb0789c043ull, 0xa1b95fd602311b3bull, 0x05e7fe9aa18b9383ull},
      {"tiles", 20, 0, 0x1a113b62f60a0783ull, 0xeaf0ebd2d1f09403ull, 0x05e7fe9aa18b9383ull},
      {"quadrants", 22, 0, 0x6df0b9145edef1a3ull, 0xb6c3380fbbdb9643ull, 0x05e7fe9aa18b9383ull},
      {"split", 24, 0, 0x54885dcb049a7183ull, 0x5b295f5ac92e5703ull, 0x05e7fe9aa18b9383ull},
      {"opening", 27, 0, 0x9aa80d45112aafc3ull, 0x407cf79bd3921203ull, 0x05e7fe9aa18b9383ull},
      {"push", 30, 0, 0x3fd4df222c5a4183ull, 0xd5dbc2a9b541e503ull, 0x05e7fe9aa18b9383ull},
      {"hard rule", 101, 0, 0xe2c4640d6c84887bull, 0xee3459a44470b88bull, 0x05e7fe9aa18b9383ull},
      {"soft rule", 102, 0, 0x6a3c79fc71b4aadaull, 0x44701422f8dc6806ull, 0x05e7fe9aa18b9383ull},
      {"shake", 206, 0, 0x90ace9a79a9217f9ull, 0xb9523771d6f88ad1ull, 0xb9523771d6f88ad1ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ApplicationGet().TransitionWaitType = row.waitType;
    Paint(window.BackBuffer, OldPixel);
    recorder.Clear();
    RandomSeed(99);
    if (row.type > 200) {
      EffectRun(window, row.type - 200, -1, 9);
    } else if (row.type > 100) {
      UserTransitionRun(window, row.type - 100, rule, 1000, nullptr);
    } else {
      TransitionRun(window, row.type, 120, nullptr);
    }
    const auto presents = recorder.Presents();
    ASSERT_GE(presents.size(), 3u);
    const uint64_t first = presents.front().sum;
    const uint64_t middle = presents[presents.size() / 2].sum;
    // The last step's picture (the closing present shows the new scene).
    const uint64_t last = presents[presents.size() - 2].sum;
    EXPECT_EQ(first, row.first);
    EXPECT_EQ(middle, row.middle);
    EXPECT_EQ(last, row.last);
  }
}

}  // namespace
}  // namespace kiru
