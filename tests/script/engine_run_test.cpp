// Whole-engine runs: the engine binary on a game folder whose start script
// sets variables and ends the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/script_file.h"
#include "shell/exit_status.h"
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

// How the game ends is the process's exit status: 0 when it ended normally
// or the player closed it, the status of the error otherwise; either way the
// system data are saved as at any end.
TEST(EngineRunTest, HowTheGameEndsIsItsExitStatus) {
  struct Case {
    const char* name;
    const char* start;  // nullptr: no start.krs
    const char* driver;
    const char* answers;
    int status;
    const char* box;  // caption of the last box, "" for none
    int32_t flag2, flag3;
  };
  const Case cases[] = {
      {"its scripts end", "GlobalFlag[2] = 4\n", nullptr, "", kExitNormal, "", 4, 0},
      {"the player closes it", "GlobalFlag[2] = 4\nWait(3600000)\n", "wait\nkey ESCAPE\n", "", kExitNormal, "確認", 4,
       0},
      // The "File Access Error" box's default is Abort.
      {"no start.krs", nullptr, nullptr, "", kExitAborted, "File Access Error", 0, 0},
      {"no start.krs, Ignore", nullptr, nullptr, "ignore", kExitScriptError, "File Access Error", 0, 0},
      {"start.krs does not compile", "GlobalFlag[2] = 4\nWait(((\n", nullptr, "", kExitScriptError,
       "Script Convert Error", 0, 0},
      {"a called script is missing, Ignore", "GlobalFlag[2] = 4\nScriptCall(\"missing.krs\")\n", nullptr, "ignore",
       kExitScriptError, "File Access Error", 4, 0},
      {"Abort for a script file", "GlobalFlag[2] = 4\nScriptCall(\"missing.krs\")\nGlobalFlag[3] = 1\n", nullptr, "",
       kExitAborted, "File Access Error", 4, 0},
      {"Abort for an image file", "GlobalFlag[2] = 4\nGraphicLoad(0, \"missing.bmp\")\nGlobalFlag[3] = 1\n", nullptr,
       "abort", kExitAborted, "File Access Error", 4, 0},
      {"Ignore for an image file", "GlobalFlag[2] = 4\nGraphicLoad(0, \"missing.bmp\")\nGlobalFlag[3] = 1\n", nullptr,
       "ignore", kExitNormal, "File Access Error", 4, 1},
      {"calls nested without end", "GlobalFlag[2] = 4\nL\nScriptCall(L)\nGlobalFlag[3] = 1\n", nullptr, "",
       kExitScriptStackOverflow, "Script Stack OverFlow", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir game;
    if (c.start != nullptr) game.Write("start.krs", c.start);
    std::map<std::string, std::optional<std::string>> env = {{"KIRU_MESSAGEBOX_ANSWERS", std::string(c.answers)}};
    if (c.driver != nullptr) env["KIRU_DRIVER"] = game.Write("driver.txt", c.driver);
    const test::EngineRunResult r = test::RunEngineOn(game.path(), {}, env);
    EXPECT_TRUE(r.ExitedWith(c.status)) << r.Describe();
    if (c.box[0] == '\0') {
      EXPECT_TRUE(r.messageBoxes.empty()) << r.Describe();
    } else {
      ASSERT_FALSE(r.messageBoxes.empty()) << r.Describe();
      EXPECT_EQ(r.messageBoxes.back().rfind(std::string(c.box) + ": ", 0), 0u) << r.Describe();
    }
    const std::optional<std::string> system = game.ReadText("System.dat");
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(GlobalFlagOf(*system, 2), c.flag2);
    EXPECT_EQ(GlobalFlagOf(*system, 3), c.flag3);
  }
}

// Every start loads "system.krg": a game without it is told so by the
// load's "File Access Error" box before any script runs. Abort (the box's
// default) ends the game there; Ignore plays it without the system images,
// so the key-wait icon it asks for shows nothing.
TEST(EngineRunTest, AGameWithoutItsSystemImagesIsToldSoAtStart) {
  const struct {
    const char* answers;
    int status;
    int32_t flag2;
  } cases[] = {
      {"", kExitAborted, 0},
      {"ignore", kExitNormal, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("answers: ") + c.answers);
    TempDir game;
    game.Write("start.krs", "KeyWaitIcon(1)\nGlobalFlag[2] = 4\n");
    test::EngineRunOptions options;
    options.args = {game.path()};
    options.env["KIRU_MESSAGEBOX_ANSWERS"] = std::string(c.answers);
    options.systemImages = false;
    const test::EngineRunResult r = test::RunEngine(options);
    EXPECT_TRUE(r.ExitedWith(c.status)) << r.Describe();
    ASSERT_EQ(r.messageBoxes.size(), 1u) << r.Describe();
    EXPECT_TRUE(r.HasBox("File Access Error", "filename:system.krg\\nerrorcode:2\\n")) << r.Describe();
    const std::optional<std::string> system = game.ReadText("System.dat");
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(GlobalFlagOf(*system, 2), c.flag2);
    EXPECT_FALSE(game.Exists("system.krg"));
  }
}

// The game folder's converter library is native code: it rewrites the
// scripts only when the player asks for it on the command line or in the
// environment, never because the folder holds it.
TEST(EngineRunTest, TheConverterRunsOnlyWhenThePlayerAsks) {
  TempDir game;
  game.Write("conv.c", R"src(#include <stdlib.h>
#include <string.h>
struct Out { int size; char* buffer; };
unsigned char ScriptPreConvert(const char* name, const char* text, int size, int a, int b, struct Out* out) {
  static const char converted[] = "GlobalFlag[1] = 2\nScriptExit(1)\n";
  (void)name; (void)text; (void)size; (void)a; (void)b;
  out->buffer = malloc(sizeof converted);
  memcpy(out->buffer, converted, sizeof converted);
  out->size = (int)(sizeof converted - 1);
  return 1;
}
)src");
  const std::string command =
      "cc -shared -fPIC -o '" + game.Path("Text2krs.so") + "' '" + game.Path("conv.c") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no C compiler to build the converter";
  game.Write("start.krs", "GlobalFlag[1] = 1\nScriptExit(1)\n");
  struct Case {
    std::vector<std::string> options;
    std::optional<std::string> env;
    int32_t flag;
  };
  const Case cases[] = {
      {{}, std::nullopt, 1},
      {{"--script-converter"}, std::nullopt, 2},
      {{}, "1", 2},
      {{}, "0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " KIRU_SCRIPT_CONVERTER=" + c.env.value_or("(unset)"));
    const test::EngineRunResult r = test::RunEngineOn(game.path(), c.options, {{"KIRU_SCRIPT_CONVERTER", c.env}});
    EXPECT_TRUE(r.ExitedWith(0)) << r.Describe();
    const std::optional<std::string> system = game.ReadText("System.dat");
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(GlobalFlagOf(*system, 1), c.flag);
  }
}

}  // namespace
}  // namespace kiru
