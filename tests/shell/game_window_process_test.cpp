// The engine as a whole with its game window: the test driver closes it
// through Esc and the close box, captures the picture, and a script asks for
// the end; once on SDL's offscreen driver and once on a virtual X server
// with the default video driver.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/engine_runner.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

using test::EngineRunOptions;
using test::EngineRunResult;
using test::TempDir;

// Together these identify the closing question in the engine's list of message boxes, where an
// entry reads "caption: text"; both must equal the engine's strings exactly.
constexpr const char* kCloseCaption = "確認";
constexpr const char* kCloseText = "終了します。よろしいですか？";

struct ProcessCase {
  const char* name;
  const char* script;
  const char* driver;  // empty: no driver
  // Answers to the message boxes in order, separated by commas.
  const char* answers;
  int closeBoxes;
  std::vector<const char*> captures;
};

// In the first case Esc opens box 1, which is cancelled; the game must live on for the second
// capture, and the close box then opens box 2, which is confirmed. The long Wait keeps the script
// from ending before that.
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
  // The parameter is true for the X server run. Skipping here keeps the test body from starting at
  // all.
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
    options.timeLimitSeconds = 60;
    // Comes last, so that the wrapper receives the finished arguments, environment and time limit.
    if (GetParam()) options = test::UnderXvfb(options);
    return test::RunEngine(options);
  }
};

TEST_P(GameWindowProcessTest, TheWindowClosesAsThePlayerOrTheScriptAsks) {
  for (const ProcessCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so System.dat and the pictures can't be left over from an
    // earlier one.
    TempDir game("kiru-gamewindow");
    game.Write("default.ini", "");
    game.Write("start.krs", c.script);
    const EngineRunResult r = Run(game, c);
    ASSERT_TRUE(r.ExitedWith(0)) << r.Describe();
    // Counts only the closing question, so another message box doesn't change the number.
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
      // An ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(png.has_value()) << name << "\n" << r.Describe();
      std::vector<uint8_t> bytes(png->begin(), png->end());
      Surface picture;
      ASSERT_TRUE(picture.SurfacePngDecode(bytes.data(), bytes.size())) << name;
      EXPECT_EQ(picture.Width, 640);
      EXPECT_EQ(picture.Height, 480);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VideoDrivers, GameWindowProcessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The names replace the default suffixes 0 and 1; googletest accepts
                           // only letters, digits and underscores here.
                           return info.param ? std::string("XvfbDefaultDriver") : std::string("Offscreen");
                         });

}  // namespace
}  // namespace kiru
