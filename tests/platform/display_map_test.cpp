// The mapping of window and desktop pixels onto the game picture.
#include "platform/display_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiru {
namespace {

TEST(DisplayMap, AKeptDesktopResolutionMapsOntoThePictureInItsLetterbox) {
  // A 640 x 480 game on a 1280 x 1024 desktop: scaled by 2, a bar of 32
  // pixels above and below.
  const DisplayMap map{640, 480, 1280, 1024, 0, 0};
  struct Case {
    int32_t x, y;
    GamePoint game;
  };
  const Case cases[] = {
      {640, 512, {320, 240}},                            // centre to centre
      {0, 32, {0, 0}},                                   // the picture's corners
      {1279, 991, {639, 479}}, {1279, 992, {639, 480}},  // the bar below lies outside the picture
      {0, 0, {0, -16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_EQ(ClientToGamePoint(map, c.x, c.y), c.game);
    EXPECT_EQ(ScreenToGamePoint(map, c.x, c.y), c.game);  // full screen: the desktop is the client area
  }
  EXPECT_EQ(GameToClientPoint(map, 320, 240), (GamePoint{640, 512}));
  EXPECT_EQ(GameToClientPoint(map, 0, 0), (GamePoint{0, 32}));
}

TEST(DisplayMap, AWindowOfTheGameSizeChangesNothingButItsPlaceOnTheDesktop) {
  const DisplayMap window{640, 480, 640, 480, 100, 50};
  EXPECT_EQ(ClientToGamePoint(window, 7, -3), (GamePoint{7, -3}));
  EXPECT_EQ(ScreenToGamePoint(window, 107, 47), (GamePoint{7, -3}));
  EXPECT_EQ(GameToClientPoint(window, 7, -3), (GamePoint{7, -3}));
  // A wider output area: bars left and right.
  const DisplayMap wide{640, 480, 1920, 1080, 0, 0};
  EXPECT_EQ(ClientToGamePoint(wide, 960, 540), (GamePoint{320, 240}));
  EXPECT_EQ(ClientToGamePoint(wide, 240, 0), (GamePoint{0, 0}));
  // A map without a size leaves points alone.
  EXPECT_EQ(ClientToGamePoint(DisplayMap{640, 480, 0, 0, 0, 0}, 5, 6), (GamePoint{5, 6}));
}

// Full screen on the two common desktops: 1920 x 1080 scales the picture by
// 2.25 (bars of 240 pixels left and right) and samples it linearly;
// 1280 x 1024 scales it by 2 (bars of 32 above and below) and samples it
// nearest. The pointer maps onto the same game points whichever sampling.
TEST(DisplayMap, BothDesktopsMapExactlyWhicheverWayThePictureIsSampled) {
  struct Point {
    int32_t x, y;
    GamePoint game;
  };
  const struct {
    DisplayMap map;
    PictureSampling sampling;
    std::vector<Point> toGame;     // desktop pixel -> game point
    std::vector<Point> toDesktop;  // game point (as x, y) -> desktop pixel
  } cases[] = {
      {{640, 480, 1920, 1080, 0, 0},
       PictureSampling::kLinear,
       {{960, 540, {320, 240}},
        {240, 0, {0, 0}},
        {1679, 1079, {639, 479}},
        {1680, 540, {640, 240}},
        {0, 540, {-106, 240}},
        {1919, 0, {746, 0}}},
       {{0, 0, {240, 0}}, {320, 240, {960, 540}}, {639, 479, {1677, 1077}}}},
      {{640, 480, 1280, 1024, 0, 0},
       PictureSampling::kNearest,
       {{640, 512, {320, 240}}, {0, 32, {0, 0}}, {1279, 991, {639, 479}}, {1279, 992, {639, 480}}, {0, 0, {0, -16}}},
       {{0, 0, {0, 32}}, {320, 240, {640, 512}}, {639, 479, {1278, 990}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.map.OutputWidth) + " x " + std::to_string(c.map.OutputHeight));
    EXPECT_EQ(PictureSamplingFor(c.map), c.sampling);
    for (const Point& p : c.toGame) {
      SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
      EXPECT_EQ(ScreenToGamePoint(c.map, p.x, p.y), p.game);
      EXPECT_EQ(ClientToGamePoint(c.map, p.x, p.y), p.game);
    }
    for (const Point& p : c.toDesktop) EXPECT_EQ(GameToClientPoint(c.map, p.x, p.y), p.game);
  }
}

// Nearest sampling only where every game pixel is a whole block.
TEST(DisplayMap, OnlyAWholeFactorIsSampledNearest) {
  const struct {
    int32_t width, height;
    PictureSampling sampling;
  } cases[] = {
      {640, 480, PictureSampling::kNearest},   {1280, 960, PictureSampling::kNearest},
      {1366, 768, PictureSampling::kLinear},   {1600, 1200, PictureSampling::kLinear},
      {2560, 1440, PictureSampling::kNearest},  // 3 by the height, the bars at the sides
      {1024, 768, PictureSampling::kLinear},   {800, 600, PictureSampling::kLinear},
      {0, 0, PictureSampling::kNearest},  // no output yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(PictureSamplingFor(DisplayMap{640, 480, c.width, c.height, 0, 0}), c.sampling);
  }
}

}  // namespace
}  // namespace kiru
