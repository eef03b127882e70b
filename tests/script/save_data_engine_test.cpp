// Save and load in the running engine, headless: a script saves slot 3,
// changes the scene, the text and a variable, and loads slot 3 again; the
// driver's captures show the saved scene back. And an engine killed again
// and again while it saves never leaves a slot that fails to load.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graphics/surface.h"
#include "script/save_data.h"
#include "support/driven_game.h"
#include "support/engine_runner.h"
#include "support/eventually.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr int32_t kLineTop = 382 + 5;

uint32_t At(const Surface& s, int32_t x, int32_t y) { return s.ColorRow(y)[x] & 0xFFFFFF; }

// White pixels of the text on the first line of the default text window.
int32_t TextOnFirstLine(const Surface& s) {
  int32_t n = 0;
  for (int32_t y = kLineTop; y < kLineTop + 18; ++y) {
    for (int32_t x = 34; x < 300; ++x) n += At(s, x, y) == 0xFFFFFF ? 1 : 0;
  }
  return n;
}

void GameFolderFill(const test::TempDir& game, const std::string& script) {
  game.Write("default.ini", "WindowSize = 640 480\n");
  game.Write("red.bmp", test::BmpSolid(kW, kH, 0xC00000));
  game.Write("blue.bmp", test::BmpSolid(kW, kH, 0x0000C0));
  game.Write("green.bmp", test::BmpSolid(kW, kH, 0x00C000));
  game.Write("start.krs", script);
}

TEST(SaveDataEngine, ALoadBringsTheSavedSceneTextAndVariablesBack) {
  test::TempDir game("kiru-save-engine");
  // GlobalFlag is kept outside the save, so it tells the run after the load
  // from the first one.
  GameFolderFill(game,
                 "GraphicLoad(0, \"red.bmp\")\n"
                 "Flag[5] = 7\n"
                 "String[2] = \"kept\"\n"
                 "StrOutNW(\"abc\")\n"
                 "SaveDataSave(3, \"slot three\")\n"
                 "KeyWait()\n"
                 "If(GlobalFlag[0] = 1) {\n"
                 "  If(Flag[5] + StringLength(String[2]) = 11) { GraphicLoad(0, \"green.bmp\") }\n"
                 "  SaveDataSave(0, \"\")\n"
                 "  KeyWait()\n"
                 "  ScriptExit(1)\n"
                 "}\n"
                 "GlobalFlag[0] = 1\n"
                 "Flag[5] = 0\n"
                 "String[2] = \"\"\n"
                 "GraphicLoad(0, \"blue.bmp\")\n"
                 "PF()\n"
                 "StrOutNW(\"def\")\n"
                 "KeyWait()\n"
                 "SaveDataLoad(3)\n"
                 "ScriptExit(1)\n");
  const test::DrivenGame run = test::DrivenGameRun(game,
                                                   "wait\ncapture 0.png\nclick 320 240\n"
                                                   "wait\ncapture 1.png\nclick 320 240\n"
                                                   "wait\ncapture 2.png\nclick 320 240\n"
                                                   "wait\ncapture 3.png\nkey RETURN\n",
                                                   4);
  const test::EngineRunResult& result = run.result;
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;
  const std::vector<Surface>& shots = run.shots;
  for (const Surface& shot : shots) ASSERT_EQ(shot.Width, 640) << result.Describe();
  EXPECT_EQ(At(shots[0], 5, 5), 0xC00000u);
  EXPECT_GT(TextOnFirstLine(shots[0]), 20);
  EXPECT_EQ(At(shots[1], 5, 5), 0x0000C0u) << "the scene changed after the save";
  // After the load: the red scene with its text, waiting where it saved.
  EXPECT_EQ(At(shots[2], 5, 5), 0xC00000u);
  EXPECT_GT(TextOnFirstLine(shots[2]), 20);
  for (int32_t y = kLineTop; y < kLineTop + 18; ++y) {
    for (int32_t x = 34; x < 300; ++x) ASSERT_EQ(At(shots[2], x, y), At(shots[0], x, y)) << x << "," << y;
  }
  EXPECT_EQ(At(shots[3], 5, 5), 0x00C000u) << "the variables came back";

  std::string comment;
  test::ScopedCurrentDirectory cd(game.path());
  ASSERT_TRUE(SaveDataCommentRead(3, comment));
  EXPECT_EQ(comment, "slot three");
  EXPECT_FALSE(game.Exists("savedata.000")) << "the rollback save goes when the game ends";
}

// Whether the slot's file (when there is one) is a whole save file.
bool SlotWhole(const test::TempDir& game, std::string& why) {
  if (!game.Exists("savedata.003")) return true;
  const std::vector<uint8_t> bytes = game.Read("savedata.003");
  SaveDataContents contents;
  return SaveDataParse(bytes, contents, &why);
}

TEST(SaveDataEngine, KillingTheEngineWhileItSavesNeverLeavesABrokenSlot) {
  test::TempDir game("kiru-save-kill");
  GameFolderFill(game,
                 "GraphicLoad(0, \"red.bmp\")\n"
                 "Again\n"
                 "Flag[1] = Flag[1] + 1\n"
                 "SaveDataSave(3, \"again\")\n"
                 "If(GlobalFlag[0] = 1) {\n"
                 "  SaveDataSave(9, \"loaded\")\n"
                 "  ScriptExit(1)\n"
                 "}\n"
                 "ScriptJump(Again)\n");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, 400);
  for (int kill = 0; kill < 6; ++kill) {
    SCOPED_TRACE(kill);
    test::EngineProcess engine;
    test::EngineRunOptions options;
    options.args = {game.path()};
    options.workingDirectory = game.path();
    ASSERT_TRUE(engine.Start(options));
    // The first run kills only once a save is there; later ones at once too.
    if (kill == 0) test::Eventually([&] { return game.Exists("savedata.003") || !engine.Running(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    engine.Signal(SIGKILL);
    const test::EngineRunResult result = engine.Wait();
    EXPECT_FALSE(result.exited) << result.Describe();
    std::string why;
    EXPECT_TRUE(SlotWhole(game, why)) << why;
  }
  ASSERT_TRUE(game.Exists("savedata.003"));

  // The last slot loads in the engine (the loaded loop saves slot 9 and
  // ends the game), and its start removed what the killed writers left.
  game.Write("start.krs",
             "GlobalFlag[0] = 1\n"
             "SaveDataLoad(3)\n"
             "ScriptExit(1)\n");
  const test::EngineRunResult result = test::RunEngineOn(game.path());
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.Describe();
  test::ScopedCurrentDirectory cd(game.path());
  std::string comment;
  ASSERT_TRUE(SaveDataCommentRead(9, comment));
  EXPECT_EQ(comment, "loaded");
  for (const auto& entry : std::filesystem::directory_iterator(game.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace kiru
