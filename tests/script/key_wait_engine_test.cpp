// The key wait in the running engine, headless: game folders whose scripts
// show a page, wait for the player and go on. The test driver captures the
// picture while the game waits, clicks or holds Ctrl, and presses Return
// on the last wait, after which the script ends the game.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/driven_game.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr uint32_t kIconColor = 0x00FF00;
// The default text window: layer 10 at (24, 382), text rectangle (10, 5) to
// (586, 78); the icon of type 0 lies 30 pixels in from its bottom right.
constexpr int32_t kIconX = 24 + 586 - 30;
constexpr int32_t kIconY = 382 + 78 - 30;
constexpr int32_t kLineTop = 382 + 5;

// The system images: cell group 0 is a 16 x 16 green square.
std::vector<uint8_t> SystemImages() {
  return test::KrgEncode({test::BmpEncode([] {
                            test::BmpSpec spec;
                            spec.width = spec.height = 16;
                            spec.pixels.assign(256, kIconColor);
                            return spec;
                          }()),
                          {},
                          test::CellTableEncode({{0, 0, 16, 16, 1000, 0, 0, 0}}),
                          0,
                          64,
                          false});
}

uint32_t At(const Surface& s, int32_t x, int32_t y) { return s.ColorRow(y)[x] & 0xFFFFFF; }

// White pixels (the text) in a band of the text window's lines.
int32_t TextIn(const Surface& s, int32_t top, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = 34; x < 300; ++x) n += At(s, x, y) == 0xFFFFFF ? 1 : 0;
  }
  return n;
}

using GameResult = test::DrivenGame;

// Runs the script with the driver lines; the captures are named 0.png, 1.png ...
void GameRun(const std::string& script, const std::string& driver, int shots, GameResult& run) {
  test::TempDir game("kiru-keywait");
  game.Write("default.ini", "WindowSize = 640 480\n");
  game.Write("system.krg", SystemImages());
  for (auto [name, color] : {std::pair{"red.bmp", 0xC00000u}, {"blue.bmp", 0x0000C0u}, {"grey.bmp", 0x606060u}}) {
    game.Write(name, test::BmpSolid(kW, kH, color));
  }
  game.Write("start.krs", script);
  run = test::DrivenGameRun(game, driver, shots);
}

TEST(KeyWaitEngine, AClickTurnsThePageAndTheIconShowsAtItsPlace) {
  GameResult run;
  GameRun(
      "KeyWaitIcon(1)\nKeyWaitIconNumber(0)\n"
      "GraphicLoad(0, \"red.bmp\")\nStrOutNW(\"abc\")\nKeyWait()\nPF()\n"
      "GraphicLoad(0, \"blue.bmp\")\nLF()\nStrOutNW(\"def\")\nKeyWait()\n"
      "ScriptExit(1)\n",
      "wait\ncapture 0.png\nclick 320 240\nwait\ncapture 1.png\nkey RETURN\n", 2, run);
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_TRUE(run.result.messageBoxes.empty()) << run.result.Describe();
  EXPECT_EQ(run.result.err.find("command not yet available"), std::string::npos) << run.result.err;
  const Surface& first = run.shots[0];
  const Surface& second = run.shots[1];
  ASSERT_EQ(first.Width, kW) << run.result.Describe();
  ASSERT_EQ(second.Width, kW) << run.result.Describe();
  // The first page waits on the red ground with its text on the first line.
  EXPECT_EQ(At(first, 5, 5), 0xC00000u);
  EXPECT_GT(TextIn(first, kLineTop, kLineTop + 20), 20);
  // The click went on to the second page: the first line cleared, the
  // second written.
  EXPECT_EQ(At(second, 5, 5), 0x0000C0u);
  EXPECT_EQ(TextIn(second, kLineTop, kLineTop + 18), 0);
  EXPECT_GT(TextIn(second, kLineTop + 18, kLineTop + 60), 20);
  // The icon on both pages, its whole square and nothing beside it.
  for (const Surface* shot : {&first, &second}) {
    EXPECT_EQ(At(*shot, kIconX, kIconY), kIconColor);
    EXPECT_EQ(At(*shot, kIconX + 15, kIconY + 15), kIconColor);
    EXPECT_NE(At(*shot, kIconX - 1, kIconY), kIconColor);
    EXPECT_NE(At(*shot, kIconX + 16, kIconY + 15), kIconColor);
  }
}

TEST(KeyWaitEngine, CtrlHeldPassesTheFollowingWaitsOfASkippableScript) {
  GameResult run;
  GameRun(
      "ScriptSkipMode(1)\n"
      "GraphicLoad(0, \"red.bmp\")\nKeyWait()\n"
      "GraphicLoad(0, \"blue.bmp\")\nKeyWait()\nKeyWait()\n"
      "ScriptSkipMode(0)\nGraphicLoad(0, \"grey.bmp\")\nKeyWait()\n"
      "ScriptExit(1)\n",
      "wait\ncapture 0.png\nkeydown CONTROL\nwait\ncapture 1.png\nkeyup CONTROL\nkey RETURN\n", 2, run);
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  ASSERT_EQ(run.shots[0].Width, kW) << run.result.Describe();
  ASSERT_EQ(run.shots[1].Width, kW) << run.result.Describe();
  EXPECT_EQ(At(run.shots[0], 5, 5), 0xC00000u);
  // The skip key ended the first wait and, held, passed the two blue ones;
  // the script that is not skippable waits again.
  EXPECT_EQ(At(run.shots[1], 5, 5), 0x606060u);
}

}  // namespace
}  // namespace kiru
