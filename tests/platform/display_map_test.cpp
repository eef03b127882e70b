// The mapping of window and desktop pixels onto the game picture.
#include "platform/display_map.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kiru
