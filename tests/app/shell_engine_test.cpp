// The shell commands in the running engine, headless: a name typed into the
// script's text box through SDL's text input is read back by
// TextBoxStringGet and saved, and shows in the box's colour over the
// picture, in both drawing modes (mode 1 on OpenGL through EGL on Mesa's
// llvmpipe, after a switch to full screen and back); the key-press voice setting survives a restart through
// "System.dat"; the save-file dialog answered by KIRU_FILE_DIALOG, or
// cancelled without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "platform/byte_order.h"
#include "support/archive_builder.h"
#include "support/drawing_mode.h"
#include "support/driven_game.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

constexpr uint32_t kGreen = 0x00C000;

// The box: at (100, 200), 300 x 24, red text (0x00BBGGRR 0x0000FF).
constexpr int32_t kBoxX = 100;
constexpr int32_t kBoxY = 200;

// The drawing mode the game is run in.
class ShellEngineDrawing : public ::testing::TestWithParam<int32_t> {};

TEST_P(ShellEngineDrawing, ANameTypedIntoTheTextBoxIsReadBackAndSaved) {
  const int32_t mode = GetParam();
  test::TempDir game("kiru-text-box-engine");
  test::DrawingModeSave(game, mode);
  game.Write("default.ini", "WindowSize = 640 480\n");
  game.Write("green.bmp", test::BmpSolid(640, 480, kGreen));
  game.Write("start.krs",
             "GraphicLoad(0, \"green.bmp\")\n"
             "TextBoxSet(100, 200, 300, 24, 0x0000FF)\n"
             "KeyWait()\n"
             "String[0] = TextBoxStringGet()\n"
             "SaveDataSave(1, String[0])\n"
             "TextBoxDelete()\n"
             "ScriptExit(1)\n");
  // In drawing mode 1 the typed text is drawn over a new context: to full
  // screen and back before the capture.
  const std::string switches = mode == 1 ? "command 40005\ncommand 40006\n" : "";
  // The click outside the box ends the key wait; the box keeps Return.
  const test::DrivenGame run =
      test::DrivenGameRun(game, "wait\ntext 山田太郎\n" + switches + "capture 0.png\nkey RETURN\nclick 10 10\n", 1);
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  if (mode == 1 && !test::DrewWithOpenGl(run.result)) GTEST_SKIP() << "no OpenGL context here";
  EXPECT_NE(run.result.err.find("driver: done"), std::string::npos) << run.result.err;

  // Comment 1 of the save is the typed name in Shift-JIS: 山田太郎.
  const std::vector<uint8_t> save = game.Read("savedata.001");
  ASSERT_GT(save.size(), 72u);
  const uint32_t at = LeU32At(save.data() + 16);
  const uint32_t length = LeU32At(save.data() + 20);
  ASSERT_LE(static_cast<size_t>(at) + length, save.size());
  EXPECT_EQ(std::string(save.begin() + at, save.begin() + at + length),
            std::string("\x8E\x52\x93\x63\x91\xBE\x98\x59", 9));

  // The name shows red over the picture inside the box, nothing else changed.
  const Surface& shot = run.shots[0];
  ASSERT_EQ(shot.Width, 640);
  int red = 0;
  int changedOutside = 0;
  for (int32_t y = 0; y < 480; ++y) {
    const uint32_t* row = shot.ColorRow(y);
    for (int32_t x = 0; x < 640; ++x) {
      const uint32_t p = row[x] & 0xFFFFFF;
      if (p == kGreen) continue;
      const bool inBox = x >= kBoxX && x < kBoxX + 300 && y >= kBoxY && y < kBoxY + 24;
      if (!inBox) {
        ++changedOutside;
      } else if (((p >> 16) & 0xFF) > 0x80 && ((p >> 8) & 0xFF) < 0x60) {
        ++red;
      }
    }
  }
  EXPECT_GT(red, 40);
  EXPECT_EQ(changedOutside, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ShellEngineDrawing, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 1 ? std::string("OpenGl") : std::string("Software");
                         });

TEST(ShellEngine, TheVoiceSettingSurvivesARestartAndTheDialogIsAnsweredByTheEnvironment) {
  test::TempDir game("kiru-shell-engine");
  game.Write("default.ini", "WindowSize = 640 480\n");
  ASSERT_TRUE(test::ArchiveWrite(game.Path("_s01.dat"), {{"data.bin", test::Bytes("archive bytes")}}));
  game.Write("start.krs", "DefaultKeyinSoundStopSet(0)\nScriptExit(1)\n");
  test::EngineRunResult first = test::RunEngineOn(game.path());
  ASSERT_TRUE(first.ExitedWith(0)) << first.Describe();

  game.Write("start.krs",
             "If(DefaultKeyinSoundStopGet() = 0) { Confirmation(\"kept\") }\n"
             "If(FileExtractDialog(\"data.bin\") = 1) { Confirmation(\"written\") }\n"
             "ScriptExit(1)\n");
  const struct {
    const char* name;
    std::optional<std::string> answer;
    bool written;
  } cases[] = {
      {"without an answer the dialog is cancelled", std::nullopt, false},
      {"cancel", "cancel", false},
      {"a file chosen", "copy.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::EngineRunResult run = test::RunEngineOn(game.path(), {}, {{"KIRU_FILE_DIALOG", c.answer}});
    ASSERT_TRUE(run.ExitedWith(0)) << run.Describe();
    EXPECT_TRUE(run.HasBox("確認", "kept")) << run.Describe();
    EXPECT_EQ(run.HasBox("確認", "written"), c.written) << run.Describe();
    EXPECT_NE(run.err.find("filedialog: ファイル出力先の選択: data.bin -> " + c.answer.value_or("cancel")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(game.Exists("copy.bin"), c.written);
    if (c.written) {
      EXPECT_EQ(game.Read("copy.bin"), test::Bytes("archive bytes"));
    }
  }
}

}  // namespace
}  // namespace kiru
