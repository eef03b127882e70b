// The right-click menu in the running engine under the test driver, on
// SDL's offscreen driver and on a virtual X server: a right click shows the
// menu with its Japanese items as the font layer draws them; a save to slot 3
// from the menu, a change of scene and a load of slot 3 bring the scene, the
// text and the variables back; a save during a choice copies the rollback
// save with the window's title as its comment; the title-return item asks
// while the script's own return does not; the skip item skips and ends the
// running key wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "platform/text.h"
#include "support/driven_game.h"
#include "support/image_fixtures.h"
#include "support/ink_match.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr int32_t kLineTop = 382 + 5;

uint32_t At(const Surface& s, int32_t x, int32_t y) { return s.ColorRow(y)[x] & 0xFFFFFF; }

// White pixels (the text) on the text window's first line.
int32_t FirstLineText(const Surface& s) {
  int32_t n = 0;
  for (int32_t y = kLineTop; y < kLineTop + 20; ++y) {
    for (int32_t x = 34; x < 300; ++x) n += At(s, x, y) == 0xFFFFFF ? 1 : 0;
  }
  return n;
}

void GameMake(const test::TempDir& game, const std::string& script) {
  game.Write("default.ini", "WindowSize = 640 480\n");
  for (auto [name, color] :
       {std::pair{"red.bmp", 0xC00000u}, {"blue.bmp", 0x0000C0u}, {"green.bmp", 0x00A000u}, {"grey.bmp", 0x606060u}}) {
    game.Write(name, test::BmpSolid(kW, kH, color));
  }
  game.Write("start.krs", script);
}

std::string Box(const char* text) { return std::string("確認: ") + text; }

class PopupMenuEngineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && test::XvfbRunPath().empty()) {
      GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the real X window run is skipped";
    }
  }
  test::DrivenGame Run(const test::TempDir& game, const std::string& driver, int shots, const char* answers) {
    return test::DrivenGameRun(game, driver, shots, GetParam(), {{"KIRU_MESSAGEBOX_ANSWERS", answers}});
  }
};

TEST_P(PopupMenuEngineTest, ARightClickShowsTheMenuWithItsJapaneseItems) {
  test::TempDir game("kiru-menu");
  GameMake(game, "GraphicLoad(0, \"grey.bmp\")\nKeyWait()\nScriptExit(1)\n");
  const test::DrivenGame run =
      Run(game, "wait\ncapture 0.png\nclick 20 20 right\nsleep 300\ncapture 1.png\nkey ESCAPE\nkey RETURN\n", 2, "");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_NE(run.result.err.find("driver: done"), std::string::npos) << run.result.Describe();
  const Surface& before = run.shots[0];
  const Surface& menu = run.shots[1];
  ASSERT_EQ(before.Width, kW) << run.result.Describe();
  ASSERT_EQ(menu.Width, kW) << run.result.Describe();
  // The menu is where the two pictures differ; it opens at the click.
  int32_t x0 = kW, y0 = kH, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      if (At(menu, x, y) == At(before, x, y)) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  ASSERT_GE(x1, 0) << "no menu was drawn";
  EXPECT_EQ(x0, 20);
  EXPECT_EQ(y0, 20);
  const test::InkMap region = test::InkOf(menu, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  const auto best = [&](const std::string& utf8) {
    double score = 0.0;
    for (int32_t em = 14; em <= 18; ++em) {
      score = std::max(score, test::BestMatch(region, test::FontLayerText(utf8, "IPAGothic", em)));
    }
    return score;
  };
  const double garbage = best("=*N;$7$^$9!#");
  for (const char* item : {"タイトルへ戻る", "オートプレイ", "テキストウィンドウを消す"}) {
    SCOPED_TRACE(item);
    const double text = best(item);
    EXPECT_GT(text, 0.75) << "garbage scores " << garbage;
    EXPECT_GT(text, garbage + 0.2);
  }
}

TEST_P(PopupMenuEngineTest, ASlotSavedFromTheMenuLoadsBack) {
  test::TempDir game("kiru-menu");
  GameMake(game,
           "SaveEnableMode(1)\nLoadEnableMode(1)\nWindowNameSet(\"Menu Save Test\")\n"
           "GraphicLoad(0, \"red.bmp\")\nStrOutNW(\"abc\")\nKeyWait()\nPF()\n"
           "Flag[3] = Flag[3] + 1\nGraphicLoad(0, \"blue.bmp\")\nKeyWait()\nPF()\n"
           "If(Flag[3] = 1) { GraphicLoad(0, \"green.bmp\") }\nKeyWait()\nScriptExit(1)\n");
  const test::DrivenGame run = Run(game,
                                   "wait\nmenu 48003\nclick 320 240\nwait\ncapture 0.png\n"
                                   "menu 49003\nwait\ncapture 1.png\n"
                                   "click 320 240\nwait\nclick 320 240\nwait\ncapture 2.png\nkey RETURN\n",
                                   3, "ok,ok");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_EQ(run.result.err.find("driver: driver.txt"), std::string::npos) << run.result.Describe();
  EXPECT_EQ(run.result.messageBoxes,
            (std::vector<std::string>{Box("セーブします。よろしいですか？"), Box("ロードします。よろしいですか？")}))
      << run.result.Describe();
  ASSERT_EQ(run.shots[2].Width, kW) << run.result.Describe();
  // The second page, then the first page again with its text, then the
  // counter as it was saved (once through the second page, not twice).
  EXPECT_EQ(At(run.shots[0], 5, 5), 0x0000C0u);
  EXPECT_EQ(At(run.shots[1], 5, 5), 0xC00000u);
  EXPECT_GT(FirstLineText(run.shots[1]), 20);
  EXPECT_EQ(At(run.shots[2], 5, 5), 0x00A000u);
  // The slot carries the window's title as its comment.
  const std::vector<uint8_t> slot = game.Read("savedata.003");
  ASSERT_GT(slot.size(), 72u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data() + 72)), "Menu Save Test");
}

TEST_P(PopupMenuEngineTest, ASaveDuringAChoiceCopiesTheRollbackSave) {
  test::TempDir game("kiru-menu");
  GameMake(game,
           "SaveEnableMode(1)\nWindowNameSet(\"Choice Title\")\nGraphicLoad(0, \"red.bmp\")\n"
           "Select()\n{\n Case(\"yes\")\n {\n }\n Case(\"no\")\n {\n }\n}\nScriptExit(1)\n");
  const test::DrivenGame run = Run(game, "wait\nmenu 48003\nkey DOWN\nkey RETURN\n", 0, "ok");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_EQ(run.result.err.find("driver: driver.txt"), std::string::npos) << run.result.Describe();
  // The rollback save has no comment of its own; the copy gets the title
  // appended as its comment.
  const std::vector<uint8_t> slot = game.Read("savedata.003");
  ASSERT_GT(slot.size(), 80u);
  EXPECT_EQ(slot[72], 0);
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(slot[at]) | static_cast<uint32_t>(slot[at + 1]) << 8 |
           static_cast<uint32_t>(slot[at + 2]) << 16 | static_cast<uint32_t>(slot[at + 3]) << 24;
  };
  const uint32_t offset = u32(16);
  const uint32_t length = u32(20);
  EXPECT_EQ(offset + length, slot.size());
  EXPECT_EQ(length, sizeof "Choice Title");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data() + offset)), "Choice Title");
}

TEST_P(PopupMenuEngineTest, TheTitleItemAsksButTheScriptsReturnDoesNot) {
  const struct {
    const char* name;
    const char* script;
    const char* driver;
    std::vector<std::string> boxes;
  } cases[] = {
      {"from the menu",
       "If(GlobalFlag[1] = 1) { ScriptExit(1) }\nGlobalFlag[1] = 1\nKeyWait()\n",
       "wait\nmenu 40023\n",
       {Box("タイトルへ戻りますか？")}},
      {"from the script",
       "If(GlobalFlag[1] = 1) { ScriptExit(1) }\nGlobalFlag[1] = 1\nRestart(1)\nKeyWait()\n",
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir game("kiru-menu");
    GameMake(game, c.script);
    const test::DrivenGame run = Run(game, c.driver, 0, "ok");
    ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
    EXPECT_EQ(run.result.messageBoxes, c.boxes) << run.result.Describe();
  }
}

TEST_P(PopupMenuEngineTest, TheSkipItemSkipsAndEndsTheRunningKeyWait) {
  test::TempDir game("kiru-menu");
  GameMake(game,
           "ScriptSkipMode(1)\nGraphicLoad(0, \"red.bmp\")\nKeyWait()\n"
           "GraphicLoad(0, \"blue.bmp\")\nKeyWait()\nKeyWait()\n"
           "ScriptSkipMode(0)\nGraphicLoad(0, \"grey.bmp\")\nKeyWait()\nScriptExit(1)\n");
  const test::DrivenGame run = Run(game, "wait\nmenu 40016\nwait\ncapture 0.png\nkey RETURN\n", 1, "");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_EQ(run.result.err.find("driver: driver.txt"), std::string::npos) << run.result.Describe();
  ASSERT_EQ(run.shots[0].Width, kW) << run.result.Describe();
  EXPECT_EQ(At(run.shots[0], 5, 5), 0x606060u);
}

INSTANTIATE_TEST_SUITE_P(Video, PopupMenuEngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Xvfb" : "Offscreen"; });

}  // namespace
}  // namespace kiru
