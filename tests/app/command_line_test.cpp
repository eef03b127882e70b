// The command line as a player types it, run through the engine binary: each
// option the program knows does what it says; a mistake (an option it does
// not know, a second folder) is told in one line followed by the usage and
// ends the program with status 1 before anything is written: no
// "System.dat", no "Already.dat", no lock file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every file and folder under a folder, relative to it.
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string SecondLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : FirstLine(text.substr(end + 1));
}

TEST(ProgramCommandLine, EachWordDoesWhatItSaysAndAMistakeWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;    // how stdout begins
    const char* err;    // stderr's first line; then the usage follows it
    const char* ranIn;  // the folder the game ran in, or nullptr: nothing written
  };
  const Case cases[] = {
      {{"--bogus", "game"}, 1, "", "kiru: unknown option \"--bogus\"", nullptr},
      {{"-v"}, 1, "", "kiru: unknown option \"-v\"", nullptr},
      {{"game", "--systemconfig"}, 1, "", "kiru: unknown option \"--systemconfig\"", nullptr},
      {{"game", "other"}, 1, "", "kiru: one game folder only: \"game\" and \"other\" were given", nullptr},
      {{"--bogus", "--help"}, 1, "", "kiru: unknown option \"--bogus\"", nullptr},
      {{"-h"}, 0, "Usage: ", "", nullptr},
      {{"--help", "--bogus"}, 0, "Usage: ", "", nullptr},
      {{"--version", "game"}, 0, "kiru ", "", nullptr},
      {{"game"}, 0, "", "", "game"},
      {{}, 0, "", "", "."},
      {{"-systemconfig", "game"}, 0, "", "", "game"},
      {{"game", "-SYSTEMCONFIG"}, 0, "", "", "game"},
      {{"-SystemConfig", "game", "-systemconfig"}, 0, "", "", "game"},
      {{"--script-converter", "game"}, 0, "", "", "game"},
      {{"--", "-dash"}, 0, "", "", "-dash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir home("kiru-cmdline");
    TempDir locks("kiru-cmdline-locks");
    for (const std::string folder : {"game/", "other/", "-dash/", ""}) {
      home.Write(folder + "start.krs", "ScriptExit(1)\n");
      home.Write(folder + "system.krg", test::BmpSolid(1, 1, 0));
    }
    const std::set<std::string> before = Tree(home.path());

    test::EngineRunOptions options;
    options.args = c.args;
    options.workingDirectory = home.path();
    options.env["XDG_RUNTIME_DIR"] = locks.path();
    options.systemImages = false;
    const test::EngineRunResult r = test::RunEngine(options);
    EXPECT_TRUE(r.ExitedWith(c.status)) << r.Describe();
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.Describe();
    if (c.err[0] != '\0') {
      EXPECT_EQ(FirstLine(r.err), c.err) << r.Describe();
      EXPECT_EQ(SecondLine(r.err).rfind("Usage: ", 0), 0u) << r.Describe();
      EXPECT_EQ(r.out, "");
    }
    // No lock file is left behind, whatever happened.
    EXPECT_TRUE(Tree(locks.path()).empty());
    if (c.ranIn == nullptr) {
      EXPECT_EQ(Tree(home.path()), before) << "something was written";
    } else {
      const std::string folder = std::string(c.ranIn) == "." ? "" : std::string(c.ranIn) + "/";
      EXPECT_TRUE(home.Exists(folder + "System.dat")) << r.Describe();
      EXPECT_TRUE(r.messageBoxes.empty()) << r.Describe();
    }
  }
}

}  // namespace
}  // namespace kiru
