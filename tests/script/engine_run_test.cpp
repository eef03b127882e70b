// Whole-engine runs: the engine binary on a game folder whose start script
// sets variables and ends the game.
#include <gtest/gtest.h>

#include <cstring>

#include "script/compiler.h"
#include "script/script_file.h"
#include "support/engine_runner.h"

namespace kiru {
namespace {

using test::TempDir;

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

int32_t GlobalFlagOf(const std::string& systemData, int index) {
  return static_cast<int32_t>(U32(systemData, 104 + 4 * static_cast<size_t>(index)));
}

// The read flags of a script as "Already.dat" holds them (empty when absent).
std::string ReadFlagsOf(const std::string& already, const std::string& name) {
  const uint32_t count = U32(already, 12);
  const uint32_t index = U32(already, 16);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = index + 16 * static_cast<size_t>(i);
    const uint32_t nameAt = U32(already, at), size = U32(already, at + 8), dataAt = U32(already, at + 12);
    if (nameAt < already.size() && already.compare(nameAt, name.size() + 1, name.c_str(), name.size() + 1) == 0) {
      return already.substr(dataAt, size);
    }
  }
  return {};
}

const char kStartScript[] =
    "// sets variables, then ends the game without asking\n"
    "Flag[1] = 5\n"
    "GlobalFlag[3] = Flag[1] + 2\n"
    "GlobalString[1] = \"done\"\n"
    "ScriptExit(1)\n"
    "GlobalFlag[4] = 9\n";

TEST(EngineRunTest, StartScriptSetsVariablesAndEndsTheGame) {
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "compiled start.krs" : "text start.krs");
    TempDir game;
    if (compiled) {
      CompilerMessageLog log;
      CompiledScript script;
      ASSERT_TRUE(ScriptCompile(kStartScript, sizeof kStartScript - 1, script, log));
      const std::vector<uint8_t> bytes = CompiledScriptWrite(script, true);
      game.Write("start.krs", std::string(bytes.begin(), bytes.end()));
    } else {
      game.Write("start.krs", kStartScript);
    }
    const test::EngineRunResult r = test::RunEngineOn(game.path());
    EXPECT_TRUE(r.ExitedWith(0)) << r.Describe();
    EXPECT_TRUE(r.messageBoxes.empty()) << r.Describe();
    const std::optional<std::string> system = game.ReadText("System.dat");
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(GlobalFlagOf(*system, 3), 7);
    EXPECT_EQ(GlobalFlagOf(*system, 4), 0);  // after ScriptExit(1) nothing runs
    EXPECT_NE(system->find("done"), std::string::npos);
    const std::optional<std::string> already = game.ReadText("Already.dat");
    ASSERT_TRUE(already.has_value());
    const std::string flags = ReadFlagsOf(*already, "start.krs");
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags[0], 1);      // the first instruction ran
    EXPECT_EQ(flags.back(), 0);  // the last did not
  }
}

TEST(EngineRunTest, AStackThatRunsEmptyEndsTheGame) {
  TempDir game;
  game.Write("start.krs", "GlobalFlag[2] = 11\n");
  const test::EngineRunResult r = test::RunEngineOn(game.path());
  EXPECT_TRUE(r.ExitedWith(0)) << r.Describe();
  EXPECT_TRUE(r.messageBoxes.empty()) << r.Describe();
  const std::optional<std::string> system = game.ReadText("System.dat");
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(GlobalFlagOf(*system, 2), 11);
  EXPECT_TRUE(game.Exists("Already.dat"));
}

TEST(EngineRunTest, AMissingStartScriptIsReportedAndTheGameEnds) {
  TempDir game;
  const test::EngineRunResult r = test::RunEngineOn(game.path());
  EXPECT_TRUE(r.ExitedWith(0)) << r.Describe();
  ASSERT_EQ(r.messageBoxes.size(), 1u) << r.Describe();
  EXPECT_TRUE(r.HasBox("File Access Error", "filename:start.krs\\nerrorcode:2")) << r.Describe();
}

}  // namespace
}  // namespace kiru
