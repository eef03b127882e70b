// The bundled game, run headless as a player would see it: its scripts and
// settings from samples/game, its images and rule image drawn by the repo's
// generators into a folder of the test's own. The driver captures the picture
// once the game rests on its last wait (the text of the first page shown),
// then Esc and the default OK of the closing box end it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/surface.h"
#include "support/engine_runner.h"

namespace kiru {
namespace {

namespace fs = std::filesystem;

// Where the sample's text window and title lie (see page.krs).
constexpr int32_t kTextLeft = 24 + 16;
constexpr int32_t kTextRight = 24 + 580;
constexpr int32_t kTextTop = 382 + 10;
constexpr int32_t kLineHeight = 24;
constexpr int32_t kLines = 3;

bool NearWhite(uint32_t c) { return ((c >> 16) & 0xFF) > 0xD0 && ((c >> 8) & 0xFF) > 0xD0 && (c & 0xFF) > 0xD0; }

int32_t NearWhiteIn(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) n += NearWhite(s.ColorRow(y)[x]) ? 1 : 0;
  }
  return n;
}

TEST(SampleGame, ShowsItsTitleAndAPageOfText) {
  test::TempDir game("kiru-sample");
  const fs::path source = fs::path(KIRU_SOURCE_DIR) / "samples" / "game";
  for (const char* name : {"default.ini", "start.krs", "page.krs"}) {
    fs::copy_file(source / name, game.Path(name));
  }
  for (const char* tool : {"make_sample_assets", "make_sample_text"}) {
    const std::string command = "'" + (fs::path(KIRU_TOOLS_DIR) / tool).string() + "' '" + game.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::string rule =
      "'" + (fs::path(KIRU_TOOLS_DIR) / "make_rule_image").string() + "' '" + game.Path("rule.png") + "' swirl";
  ASSERT_EQ(std::system(rule.c_str()), 0) << rule;
  game.Write("driver.txt", "idle 3000\ncapture shot.png\nkey ESCAPE\n");
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  options.timeLimitSeconds = 120;
  const test::EngineRunResult result = test::RunEngine(options);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("driver: driver.txt"), std::string::npos) << result.err;
  ASSERT_EQ(result.messageBoxes.size(), 1u) << result.Describe();
  EXPECT_TRUE(result.HasBox("確認", "終了します。よろしいですか？")) << result.Describe();

  Surface shot;
  ASSERT_TRUE(shot.SurfaceLoad(game.Path("shot.png"))) << result.Describe();
  ASSERT_EQ(shot.Width, 640);
  ASSERT_EQ(shot.Height, 480);
  // White text on each of the three lines of the dark window, nothing below.
  for (int32_t line = 0; line < kLines; ++line) {
    SCOPED_TRACE("line " + std::to_string(line + 1));
    const int32_t top = kTextTop + line * kLineHeight;
    EXPECT_GT(NearWhiteIn(shot, kTextLeft, top, kTextRight, top + kLineHeight), 400);
  }
  EXPECT_EQ(NearWhiteIn(shot, kTextLeft, kTextTop + kLines * kLineHeight, kTextRight, 382 + 90), 0);
  // The title (white glyphs with a dark border) over the sky.
  EXPECT_GT(NearWhiteIn(shot, 189, 40, 640 - 189, 140), 400);
}

}  // namespace
}  // namespace kiru
