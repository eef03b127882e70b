// The expression, control-flow, wait and arithmetic commands in the running
// engine: build/kiru runs headless on a game folder made here, and the
// results its scripts leave in GlobalFlag are read back from "System.dat".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "shell/system_data.h"
#include "support/engine_runner.h"

namespace kiru {
namespace {

using test::EngineRunResult;
using test::TempDir;

// GlobalFlag[index] as "System.dat" holds it.
std::optional<int32_t> StoredGlobalFlag(const TempDir& game, int index) {
  // The flags lie after the header as consecutive 4-byte integers, so index 5 starts 20 bytes past
  // the header.
  const auto bytes = game.ReadText("System.dat");
  const size_t at = kSystemDataHeaderSize + 4 * static_cast<size_t>(index);
  // A missing or short file gives no value, which compares unequal to any expected number, so the
  // test fails instead of reading past the end.
  if (!bytes || bytes->size() < at + 4) return std::nullopt;
  int32_t v = 0;
  std::memcpy(&v, bytes->data() + at, 4);
  return v;
}

// The engine gets a runtime directory of its own, which lives until the run has returned.
EngineRunResult RunGame(const TempDir& game) {
  TempDir runtime("kiru-runtime");
  return test::RunEngineOn(game.path(), {}, {{"XDG_RUNTIME_DIR", runtime.path()}});
}

TEST(CommandGame, ScriptsComputeBranchCallWaitAndEnd) {
  TempDir game("kiru-game");
  game.Write("default.ini", "");
  game.Write("start.krs",
             "// results go to GlobalFlag, which System.dat keeps\r\n"
             "GlobalFlag[1] = 2 + 3 * 4\r\n"
             "GlobalFlag[2] = (7 - 10) / 2\r\n"
             "If(GlobalFlag[1] = 14) {\r\n"
             "\tGlobalFlag[3] = 1\r\n"
             "} else {\r\n"
             "\tGlobalFlag[3] = 2\r\n"
             "}\r\n"
             "ScriptCall(\"sub.krs\", Twice)\r\n"
             "GlobalFlag[5] = Random(1, 3)\r\n"
             "GlobalFlag[6] = sin(30)\r\n"
             "TimerStart(0)\r\n"
             "Wait(20)\r\n"
             "GlobalFlag[7] = TimerGet(0) > 19\r\n"
             "String[1] = \"ab\" + \"cd\"\r\n"
             "GlobalFlag[8] = StringLength(String[1])\r\n"
             "Loop\r\n"
             "GlobalFlag[9] = GlobalFlag[9] + 1\r\n"
             "If(GlobalFlag[9] < 10) { ScriptJump(Loop) }\r\n"
             "ScriptExit(1)\r\n"
             "GlobalFlag[10] = 99\r\n");
  // The call enters at the label Twice, where 14 * 2 gives 28. Return then lets the caller go on
  // with its next line.
  game.Write("sub.krs", "GlobalFlag[4] = 1\r\nTwice\r\nGlobalFlag[4] = GlobalFlag[1] * 2\r\nReturn()\r\n");
  const EngineRunResult result = RunGame(game);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.err;
  EXPECT_TRUE(game.Exists("Already.dat"));

  struct Want {
    int index;
    int32_t value;
  };
  // Flag 2 is -3 / 2 truncated toward zero, flag 6 shows that sin gives thousandths, and flag 10
  // stays 0 because ScriptExit comes before its assignment. Flag 5 is random and is checked by
  // range below.
  const Want wants[] = {{1, 14}, {2, -1}, {3, 1}, {4, 28}, {6, 500}, {7, 1}, {8, 4}, {9, 10}, {10, 0}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.index);
    EXPECT_EQ(StoredGlobalFlag(game, w.index), w.value);
  }
  // For the operands 1 and 3 the accepted results are 2 to 4, not 1 to 3.
  const std::optional<int32_t> random = StoredGlobalFlag(game, 5);
  ASSERT_TRUE(random.has_value());
  EXPECT_GE(*random, 2);
  EXPECT_LE(*random, 4);
}

TEST(CommandGame, AJumpToAnotherFileThatEndsEndsTheGame) {
  TempDir game("kiru-game");
  game.Write("default.ini", "");
  game.Write("start.krs", "ScriptJump(\"next.krs\")\r\nGlobalFlag[1] = 1\r\n");
  // The jump leaves "start.krs" before its assignment, so GlobalFlag[1] is still 0 and the sum is
  // 77. The second jump names a label that does not exist, which produces the error box.
  game.Write("next.krs", "GlobalFlag[2] = GlobalFlag[1] + 77\r\nScriptJump(\"start.krs\", Missing)\r\n");
  const EngineRunResult result = RunGame(game);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  ASSERT_EQ(result.messageBoxes.size(), 1u) << result.err;
  // Line breaks appear in the expected text as a backslash followed by n, two characters.
  EXPECT_EQ(result.messageBoxes[0],
            "Label Error: ScriptJump Label Not Found\\n\\nCommand[ScriptJump]\\nScripte[next.krs]\\n\\n"
            "JumpFile[start.krs]\\nJumpLabel[Missing]");
  EXPECT_EQ(StoredGlobalFlag(game, 1), 0);
  EXPECT_EQ(StoredGlobalFlag(game, 2), 77);
}

TEST(CommandGame, RestartRunsTheStartScriptAgain) {
  TempDir game("kiru-game");
  game.Write("default.ini", "");
  // Flag survives a return to the title; GlobalFlag keeps the count.
  game.Write("start.krs",
             "GlobalFlag[1] = GlobalFlag[1] + 1\r\nFlag[1] = Flag[1] + 1\r\nGlobalFlag[2] = Flag[1]\r\n"
             "If(GlobalFlag[1] < 3) { Restart(1) }\r\nScriptExit(1)\r\n");
  const EngineRunResult result = RunGame(game);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.err;
  // The script restarts after counts 1 and 2 and exits at 3. Had Flag been cleared on a restart,
  // GlobalFlag[2] would be 1 here.
  EXPECT_EQ(StoredGlobalFlag(game, 1), 3);
  EXPECT_EQ(StoredGlobalFlag(game, 2), 3);
}

}  // namespace
}  // namespace kiru
