// The engine as a whole with its game window: the test driver closes it
// through Esc and the close box, captures the picture, and a script asks for
// the end; once on SDL's offscreen driver and once on a virtual X server
// with the default video driver. On the X server the close confirmation is
// also drawn as a player sees it, and its text is compared with the same
// text drawn by the font layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/surface.h"
#include "platform/text.h"
#include "support/engine_runner.h"
#include "support/ink_match.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

using test::BestMatch;
using test::EngineRunOptions;
using test::EngineRunResult;
using test::FontLayerText;
using test::InkMap;
using test::InkOf;
using test::TempDir;

constexpr const char* kCloseCaption = "確認";
constexpr const char* kCloseText = "終了します。よろしいですか？";

struct ProcessCase {
  const char* name;
  const char* script;
  const char* driver;  // empty: no driver
  const char* answers;
  int closeBoxes;
  std::vector<const char*> captures;
};

const ProcessCase kCases[] = {
    {"Esc cancelled, then the close box confirmed",
     "Wait(60000)\r\n",
     "capture first.png\nkey ESCAPE\nsleep 50\ncapture second.png\nclose\n",
     "cancel,ok",
     2,
     {"first.png", "second.png"}},
    {"a script's exit request confirmed", "ScriptExit()\r\nWait(60000)\r\n", "", "ok", 1, {}},
    {"a script's exit request cancelled: the script runs to its end", "ScriptExit()\r\n", "", "cancel", 1, {}},
};

class GameWindowProcessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && test::XvfbRunPath().empty()) {
      GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the real X window run is skipped";
    }
  }

  EngineRunResult Run(const TempDir& game, const ProcessCase& c) {
    EngineRunOptions options;
    options.args = {game.path()};
    options.env["KIRU_MESSAGEBOX_ANSWERS"] = c.answers;
    if (c.driver[0] != '\0') {
      game.Write("drive.txt", c.driver);
      options.env["KIRU_DRIVER"] = game.Path("drive.txt");
    }
    if (GetParam()) options = test::UnderXvfb(options);
    return test::RunEngine(options);
  }
};

TEST_P(GameWindowProcessTest, TheWindowClosesAsThePlayerOrTheScriptAsks) {
  for (const ProcessCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir game("kiru-gamewindow");
    game.Write("default.ini", "");
    game.Write("start.krs", c.script);
    const EngineRunResult r = Run(game, c);
    ASSERT_TRUE(r.ExitedWith(0)) << r.Describe();
    int boxes = 0;
    for (const std::string& box : r.messageBoxes) {
      if (box == std::string(kCloseCaption) + ": " + kCloseText) ++boxes;
    }
    EXPECT_EQ(boxes, c.closeBoxes) << r.Describe();
    EXPECT_TRUE(game.Exists("System.dat"));
    if (c.driver[0] != '\0') {
      EXPECT_NE(r.err.find("driver: done"), std::string::npos) << r.Describe();
      EXPECT_EQ(r.err.find("driver: drive.txt"), std::string::npos) << r.Describe();
    }
    for (const char* name : c.captures) {
      const std::optional<std::string> png = game.ReadText(name);
      ASSERT_TRUE(png.has_value()) << name << "\n" << r.Describe();
      std::vector<uint8_t> bytes(png->begin(), png->end());
      Surface picture;
      ASSERT_TRUE(picture.SurfacePngDecode(bytes.data(), bytes.size())) << name;
      EXPECT_EQ(picture.Width, 640);
      EXPECT_EQ(picture.Height, 480);
    }
  }
}

// ---- the drawn close confirmation ----------------------------------------------

bool PngRead(const TempDir& game, const char* name, Surface& picture) {
  const std::optional<std::string> png = game.ReadText(name);
  if (!png.has_value()) return false;
  std::vector<uint8_t> bytes(png->begin(), png->end());
  return picture.SurfacePngDecode(bytes.data(), bytes.size());
}

// On a real X server the close confirmation is drawn over the game: its
// Japanese text is there as the font layer draws it, not as boxes or as the
// bytes of another encoding; Return takes its default OK and the game ends.
TEST(GameWindowDrawnBox, TheCloseConfirmationShowsItsText) {
  if (test::XvfbRunPath().empty()) {
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the real X window run is skipped";
  }
  TempDir game("kiru-drawnbox");
  game.Write("default.ini", "");
  game.Write("start.krs", "Wait(60000)\r\n");
  game.Write("drive.txt", "wait\ncapture before.png\nkey ESCAPE\nsleep 300\ncapture box.png\nkey RETURN\n");
  EngineRunOptions options;
  options.args = {game.path()};
  options.env["KIRU_MESSAGEBOX"] = std::nullopt;
  options.env["KIRU_DRIVER"] = game.Path("drive.txt");
  const EngineRunResult r = test::RunEngine(test::UnderXvfb(options));
  ASSERT_TRUE(r.ExitedWith(0)) << r.Describe();
  EXPECT_NE(r.err.find("driver: done"), std::string::npos) << r.Describe();
  EXPECT_TRUE(r.messageBoxes.empty()) << r.Describe();  // drawn, not written

  Surface before, box;
  ASSERT_TRUE(PngRead(game, "before.png", before)) << r.Describe();
  ASSERT_TRUE(PngRead(game, "box.png", box)) << r.Describe();
  ASSERT_EQ(box.Width, before.Width);
  ASSERT_EQ(box.Height, before.Height);
  // The box is where the two pictures differ.
  int32_t x0 = box.Width, y0 = box.Height, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < box.Height; ++y) {
    for (int32_t x = 0; x < box.Width; ++x) {
      if (((box.ColorRow(y)[x] ^ before.ColorRow(y)[x]) & 0xFFFFFF) == 0) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  ASSERT_GE(x1, 0) << "no box was drawn";
  const InkMap region = InkOf(box, x0, y0, x1 - x0 + 1, y1 - y0 + 1);

  // The box's font size is not the font layer's business: the best of a few
  // sizes around it counts.
  const auto best = [&](const std::string& utf8) {
    double score = 0.0;
    for (int32_t em = 14; em <= 18; ++em)
      score = std::max(score, BestMatch(region, FontLayerText(utf8, "IPAGothic", em)));
    return score;
  };
  const double text = best(kCloseText);
  // The same text read in another encoding, as a box that cannot draw
  // Japanese would show it.
  const double garbage = best("=*N;$7$^$9!#$h$m$7$$$G$9$+!)");
  EXPECT_GT(text, 0.75) << "garbage scores " << garbage;
  EXPECT_GT(text, garbage + 0.2);
}

INSTANTIATE_TEST_SUITE_P(VideoDrivers, GameWindowProcessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("XvfbDefaultDriver") : std::string("Offscreen");
                         });

}  // namespace
}  // namespace kiru
