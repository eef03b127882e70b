// Choices in the running engine, headless: game folders whose scripts ask a
// question in the text window and go on at the chosen line. The test driver
// clicks a line, picks one with the arrow keys and Return, clicks a key
// wait's skip button, and opens the sub-menu script over a choice, which
// comes back drawn as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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
constexpr uint32_t kRed = 0xC00000;
constexpr uint32_t kBlue = 0x0000C0;
constexpr uint32_t kGrey = 0x606060;
// The default text window: layer 10 at (24, 382), text rectangle (10, 5) to
// (586, 78), slot 0 characters 24 high. After a line of text the choices
// start on the next line: line i at y = 382 + 29 + 24 i of the screen.
constexpr int32_t kLineTop = 382 + 29;
constexpr int32_t kLineHeight = 24;

uint32_t At(const Surface& s, int32_t x, int32_t y) { return s.ColorRow(y)[x] & 0xFFFFFF; }

// Pixels of one colour on choice line i.
int32_t OnLine(const Surface& s, int32_t line, uint32_t color) {
  int32_t n = 0;
  const int32_t top = kLineTop + line * kLineHeight;
  for (int32_t y = top; y < top + kLineHeight; ++y) {
    for (int32_t x = 34; x < 300; ++x) n += At(s, x, y) == color ? 1 : 0;
  }
  return n;
}

using GameResult = test::DrivenGame;

// Runs the scripts with the driver lines; the captures are named 0.png, 1.png ...
void GameRun(const std::map<std::string, std::string>& scripts, const std::string& driver, int shots, GameResult& run) {
  test::TempDir game("kiru-select");
  game.Write("default.ini", "WindowSize = 640 480\n");
  for (auto [name, color] : {std::pair{"red.bmp", kRed}, {"blue.bmp", kBlue}, {"grey.bmp", kGrey}}) {
    game.Write(name, test::BmpSolid(kW, kH, color));
  }
  for (const auto& [name, text] : scripts) game.Write(name, text);
  run = test::DrivenGameRun(game, driver, shots);
}

void ExpectClean(const GameResult& run) {
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_EQ(run.result.err.find("command not yet available"), std::string::npos) << run.result.err;
  EXPECT_NE(run.result.err.find("driver: done"), std::string::npos) << run.result.err;
  for (const Surface& shot : run.shots) ASSERT_EQ(shot.Width, kW) << run.result.Describe();
}

// Lines white, the focused one yellow, in the text window.
constexpr char kQuestion[] =
    "SelectMode(0, 0xFFFF00, 0xFFFFFF)\nSelectPosition(10)\nGraphicLoad(0, \"red.bmp\")\nStrOutNW(\"q\")\n";
constexpr char kChoice[] =
    "Select()\n{\n Case(\"yes\")\n {\n  GraphicLoad(0, \"blue.bmp\")\n }\n Case(\"no\")\n {\n  GraphicLoad(0, "
    "\"grey.bmp\")\n }\n}\n";

TEST(SelectEngine, AChoiceIsAnsweredByAClickAndByTheArrowKeysAndReturn) {
  GameResult run;
  GameRun({{"start.krs", std::string(kQuestion) + kChoice + "KeyWait()\n" + kChoice + "KeyWait()\nScriptExit(1)\n"}},
          "wait\ncapture 0.png\n"
          // the second line
          "click 300 " +
              std::to_string(kLineTop + kLineHeight + 12) +
              "\nwait\ncapture 1.png\n"
              "move 5 5\nkey RETURN\nwait\n"
              // from no line: down to the first, the second, up to the first
              "key DOWN\nkey DOWN\nkey UP\nkey RETURN\nwait\ncapture 2.png\nkey RETURN\n",
          3, run);
  ExpectClean(run);
  const Surface& asked = run.shots[0];
  EXPECT_EQ(At(asked, 5, 5), kRed);
  EXPECT_GT(OnLine(asked, 0, 0xFFFFFF), 20);
  EXPECT_GT(OnLine(asked, 1, 0xFFFFFF), 20);
  EXPECT_EQ(OnLine(asked, 0, 0xFFFF00) + OnLine(asked, 1, 0xFFFF00), 0);                // nothing focused yet
  EXPECT_EQ(At(run.shots[1], 5, 5), kGrey);                                             // "no"
  EXPECT_EQ(OnLine(run.shots[1], 0, 0xFFFFFF) + OnLine(run.shots[1], 1, 0xFFFFFF), 0);  // the lines went
  EXPECT_EQ(At(run.shots[2], 5, 5), kBlue);                                             // "yes"
}

TEST(SelectEngine, AKeyWaitsSkipButtonTurnsSkipModeOn) {
  GameResult run;
  GameRun({{"start.krs",
            "ScriptSkipMode(1)\nAreaSetSkip(10, 500, 10, 560, 40)\n"
            "GraphicLoad(0, \"red.bmp\")\nKeyWait()\n"
            "GraphicLoad(0, \"blue.bmp\")\nKeyWait()\nKeyWait()\n"
            "Flag[1] = SkipModeCheck()\nSkipModeReset()\n"
            "If(Flag[1]) { GraphicLoad(0, \"grey.bmp\") }\nKeyWait()\nScriptExit(1)\n"}},
          "wait\ncapture 0.png\nclick 530 400\nwait\ncapture 1.png\nkey RETURN\n", 2, run);
  ExpectClean(run);
  EXPECT_EQ(At(run.shots[0], 5, 5), kRed);
  // The button's click did not only turn the page: the blue waits passed.
  EXPECT_EQ(At(run.shots[1], 5, 5), kGrey);
}

TEST(SelectEngine, TheSubMenuOpensOverAChoiceWhichComesBackAsItWas) {
  GameResult run;
  GameRun({{"start.krs", "SubMenuScript(\"menu.krs\")\nSubMenuEnableMode(1)\n" + std::string(kQuestion) + kChoice +
                             "KeyWait()\nScriptExit(1)\n"},
           {"menu.krs", "GraphicLoad(0, \"grey.bmp\")\nKeyWait()\nGraphicLoad(0, \"red.bmp\")\n"}},
          "wait\ncapture 0.png\nclick 300 240 right\nwait\ncapture 1.png\n"
          "click 300 240\nwait\ncapture 2.png\n"
          "click 300 " +
              std::to_string(kLineTop + 12) + "\nwait\ncapture 3.png\nkey RETURN\n",
          4, run);
  ExpectClean(run);
  const Surface& asked = run.shots[0];
  const Surface& menu = run.shots[1];
  const Surface& again = run.shots[2];
  EXPECT_EQ(At(asked, 5, 5), kRed);
  // The sub-menu's page over the choice, whose lines stay under it.
  EXPECT_EQ(At(menu, 5, 5), kGrey);
  EXPECT_GT(OnLine(menu, 0, 0xFFFFFF), 20);
  // The same choice again, line for line.
  EXPECT_EQ(At(again, 5, 5), kRed);
  int32_t differ = 0;
  for (int32_t y = 382; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) differ += At(asked, x, y) != At(again, x, y) ? 1 : 0;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(OnLine(again, 0, 0xFFFFFF), 20);
  EXPECT_EQ(At(run.shots[3], 5, 5), kBlue);
}

}  // namespace
}  // namespace kiru
