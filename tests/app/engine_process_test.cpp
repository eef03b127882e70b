// The engine binary as a whole: its command line, the boxes that end a
// start-up, the single-instance guard between processes, and a normal run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "platform/messagebox.h"
#include "shell/exit_status.h"
#include "support/engine_runner.h"
#include "support/eventually.h"

namespace kiru {
namespace {

using test::EngineProcess;
using test::EngineRunOptions;
using test::EngineRunResult;
using test::ReadOnlySaveDirectory;
using test::RunEngineOn;
using test::TempDir;

constexpr const char* kEndingScript = "// ends the game at once\r\nScriptExit(1)\r\n";

void GameWrite(const TempDir& game, const std::string& ini = "") {
  game.Write("default.ini", ini);
  game.Write("start.krs", kEndingScript);
}

// Whether the process holds a flock on the file, from /proc/locks.
bool FlockHeldBy(const std::string& path, pid_t pid) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, device;
    fields >> number >> kind >> mode >> access >> owner >> device;
    if (kind == "FLOCK" && owner == std::to_string(pid) && (device + " ").find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(EngineProcess, CommandLineOfTheProgram) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage:", ""},
      {{"-systemconfig", "--help"}, 0, "Usage:", ""},
      {{"--version"}, 0, "kiru ", ""},
      {{"/nonexistent-kiru-folder"}, 1, "", "cannot change into the game folder /nonexistent-kiru-folder"},
  };
  for (const Case& c : cases) {
    EngineRunOptions options;
    options.args = c.args;
    const EngineRunResult result = test::RunEngine(options);
    SCOPED_TRACE(c.args.front());
    EXPECT_TRUE(result.ExitedWith(c.exitCode)) << result.Describe();
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_TRUE(result.messageBoxes.empty());
  }
}

TEST(EngineProcess, FinishedStartScriptSavesTheSystemFilesAndExitsZero) {
  TempDir runtime("kiru-runtime");
  TempDir game("kiru-game");
  GameWrite(game);
  const EngineRunResult result = RunEngineOn(game.path(), {}, {{"XDG_RUNTIME_DIR", runtime.path()}});
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.err;
  EXPECT_TRUE(game.Exists("System.dat"));
  const auto already = game.ReadText("Already.dat");
  ASSERT_TRUE(already.has_value());
  EXPECT_EQ(already->compare(0, 11, "KRALREADY01"), 0);
  // Nothing is left beside them (no ".bak" copy, no temporary file).
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(game.path())) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"Already.dat", "System.dat", "default.ini", "start.krs", "system.krg"}));
  // The single-instance lock file goes with the engine.
  EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

TEST(EngineProcess, UnwritableSaveFolderStopsTheStartUnlessToldToGoOn) {
  const std::string writeError =
      "フォルダが存在しないか権限が足りない為書き込み出来ませんでした。\\n"
      "書き込み権限を持ったユーザーにて実行してください。";
  struct Case {
    bool goOn;
    const char* answers;
    size_t accessErrorBoxes;
  };
  const Case cases[] = {
      // The "File Access Error" box's default is Retry; headless, the same
      // box retried without end is cancelled after kHeadlessRetriesMax.
      {false, "", 1 + kHeadlessRetriesMax},
      {false, "retry,cancel", 2},  // Retry runs a second series of attempts
      {true, "", 0},               // FileWriteFalseContinue: no box at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.goOn ? "go on" : "stop") + " answers=" + c.answers);
    TempDir runtime("kiru-runtime");
    TempDir game("kiru-game");
    std::string ini = "SaveDataDirectory = " + ReadOnlySaveDirectory(game) + "\r\n";
    if (c.goOn) ini += "FileWriteFalseContinue = 1\r\n";
    GameWrite(game, ini);
    const EngineRunResult result = RunEngineOn(
        game.path(), {}, {{"XDG_RUNTIME_DIR", runtime.path()}, {"KIRU_MESSAGEBOX_ANSWERS", std::string(c.answers)}});
    EXPECT_TRUE(result.ExitedWith(c.goOn ? kExitNormal : kExitSaveFolderUnwritable)) << result.Describe();
    size_t accessErrors = 0;
    for (const std::string& box : result.messageBoxes) {
      if (box.rfind("File Access Error: ", 0) == 0) ++accessErrors;
    }
    EXPECT_EQ(accessErrors, c.accessErrorBoxes) << result.err;
    if (c.goOn) {
      EXPECT_TRUE(result.messageBoxes.empty()) << result.err;
    } else {
      ASSERT_FALSE(result.messageBoxes.empty());
      EXPECT_EQ(result.messageBoxes.back(), "SystemFile Write Error: " + writeError);
    }
  }
}

TEST(EngineProcess, DisplayWithoutTheGameSizeEndsTheStart) {
  // The dummy video driver offers one 1024 x 768 mode.
  TempDir runtime("kiru-runtime");
  TempDir game("kiru-game");
  GameWrite(game, "WindowSize = 4000 3000\r\n");
  const EngineRunResult result =
      RunEngineOn(game.path(), {}, {{"XDG_RUNTIME_DIR", runtime.path()}, {"SDL_VIDEODRIVER", std::string("dummy")}});
  EXPECT_TRUE(result.ExitedWith(kExitDisplayUnsuitable)) << result.Describe();
  ASSERT_EQ(result.messageBoxes.size(), 1u) << result.err;
  EXPECT_EQ(result.messageBoxes[0], "Display Error: 16bit色以上に設定出来ませんでしたので起動を中止します");
}

TEST(EngineProcess, SecondEngineInTheSameFolderStepsAside) {
  TempDir runtime("kiru-runtime");
  TempDir game("kiru-game");
  TempDir otherGame("kiru-game");
  game.Write("start.krs", kEndingScript);
  GameWrite(otherGame);
  // The first engine takes the guard, then waits in reading its "default.ini",
  // a pipe that this test opens only when the others have run.
  const std::string fifo = game.Path("default.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::map<std::string, std::optional<std::string>> env = {{"XDG_RUNTIME_DIR", runtime.path()}};

  EngineRunOptions firstOptions;
  firstOptions.args = {game.path()};
  firstOptions.env = env;
  EngineProcess first;
  ASSERT_TRUE(first.Start(firstOptions));

  // Wait until the first engine holds the guard of its folder (seen in the
  // kernel's lock table, without touching the lock).
  const std::string name = RunningMutexNameBuild(DirectoryGameForm(std::filesystem::canonical(game.path()).string()));
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const std::string lockPath = InstanceLockPath(name);
  unsetenv("XDG_RUNTIME_DIR");
  const bool held = test::Eventually([&] { return FlockHeldBy(lockPath, first.Pid()) || !first.Running(); }) &&
                    FlockHeldBy(lockPath, first.Pid());
  ASSERT_TRUE(held) << "the first engine never took the guard";

  const EngineRunResult second = RunEngineOn(game.path(), {}, env);
  EXPECT_TRUE(second.ExitedWith(kExitAlreadyRunning)) << second.Describe();
  ASSERT_EQ(second.messageBoxes.size(), 1u) << second.err;
  EXPECT_EQ(second.messageBoxes[0], "２重起動 Error: 同一アプリケーションが既に起動されています");
  EXPECT_FALSE(game.Exists("System.dat"));

  const EngineRunResult elsewhere = RunEngineOn(otherGame.path(), {}, env);
  EXPECT_TRUE(elsewhere.ExitedWith(0)) << elsewhere.Describe();
  EXPECT_TRUE(elsewhere.messageBoxes.empty()) << elsewhere.err;
  EXPECT_TRUE(otherGame.Exists("System.dat"));

  // Let the first engine go on: it reads an empty "default.ini" and runs.
  ASSERT_TRUE(first.Running());
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  close(writer);
  const EngineRunResult firstResult = first.Wait();
  EXPECT_TRUE(firstResult.ExitedWith(0)) << firstResult.Describe();
  EXPECT_TRUE(firstResult.messageBoxes.empty()) << firstResult.err;
  EXPECT_TRUE(game.Exists("System.dat"));
}

// At rest the headless engine's main loop sleeps without a time limit; a
// quit signal still wakes it, and the engine ends as a closed window does.
TEST(EngineProcess, QuitSignalEndsTheEngineAtRest) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir runtime("kiru-runtime");
    TempDir game("kiru-game");
    game.Write("default.ini", "");
    game.Write("start.krs", "Wait(600000)\r\n");
    game.Write("driver.txt", "wait\ncapture resting.png\n");
    EngineRunOptions options;
    options.args = {game.path()};
    options.env = {{"XDG_RUNTIME_DIR", runtime.path()}, {"KIRU_DRIVER", game.Path("driver.txt")}};
    EngineProcess engine;
    ASSERT_TRUE(engine.Start(options));
    ASSERT_TRUE(engine.WaitForStderr("driver: done")) << engine.Wait().Describe();
    engine.Signal(sig);
    const EngineRunResult result = engine.Wait();
    EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
    EXPECT_TRUE(game.Exists("System.dat"));
  }
}

// Without a display, and with no display-less video driver asked for, the
// engine says so in one line, naming the display it could not open, and
// fails instead of running on unseen; what the display libraries said on
// the way stays off the terminal.
TEST(EngineProcess, WithoutADisplayTheEngineSaysSoAndFails) {
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "the console's own display could be opened here";
  const std::string kNoX = ":4711";
  if (std::filesystem::exists("/tmp/.X11-unix/X4711")) GTEST_SKIP() << "display " << kNoX << " exists here";
  const struct {
    std::optional<std::string> display, wayland;
    const char* says;
  } cases[] = {
      {std::nullopt, std::nullopt,
       "kiru: there is no display to show the game on: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {kNoX, std::nullopt, "kiru: the display \":4711\" (DISPLAY) could not be opened"},
      {std::nullopt, "kiru-no-compositor",
       "kiru: the Wayland display \"kiru-no-compositor\" (WAYLAND_DISPLAY) could not be opened: XDG_RUNTIME_DIR is "
       "not set"},
      {kNoX, "kiru-no-compositor",
       "kiru: neither the display \":4711\" (DISPLAY) nor the Wayland display \"kiru-no-compositor\" "
       "(WAYLAND_DISPLAY) could be opened: XDG_RUNTIME_DIR is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    TempDir game("kiru-nodisplay");
    GameWrite(game);
    EngineRunOptions options;
    options.args = {game.path()};
    options.env["SDL_VIDEODRIVER"] = std::nullopt;
    options.env["DISPLAY"] = c.display;
    options.env["WAYLAND_DISPLAY"] = c.wayland;
    options.env["XDG_RUNTIME_DIR"] = std::nullopt;
    options.env["LSAN_OPTIONS"] = "print_suppressions=0";  // the leak checker's summary is no library's
    const EngineRunResult r = test::RunEngine(options);
    EXPECT_TRUE(r.ExitedWith(kExitStartFailed)) << r.Describe();
    EXPECT_EQ(r.err.rfind(std::string(c.says) + " (", 0), 0u) << r.Describe();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.Describe();
    EXPECT_FALSE(game.Exists("System.dat")) << "the start-up went on";
  }
}

// A sound device that does not open: the game runs silent, the engine says
// why in one line of its own beside the box, and what the sound libraries
// said on the way stays off the terminal.
TEST(EngineProcess, WithoutASoundDeviceTheGameRunsSilentAndSaysSo) {
  TempDir game("kiru-nosound");
  GameWrite(game);
  const EngineRunResult r = RunEngineOn(
      game.path(), {},
      {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "kiru-no-such-device"}, {"LSAN_OPTIONS", "print_suppressions=0"}});
  EXPECT_TRUE(r.ExitedWith(kExitNormal)) << r.Describe();
  EXPECT_TRUE(r.HasBox("確認", "DirectSoundが使用出来ませんでした。サウンドオフにて起動します")) << r.Describe();
  std::istringstream lines(r.err);
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("messagebox: ", 0) != 0) ours.push_back(line);
  }
  ASSERT_EQ(ours.size(), 1u) << r.Describe();
  EXPECT_EQ(ours[0].rfind("kiru: no sound device could be opened", 0), 0u) << r.Describe();
  EXPECT_NE(ours[0].find("; the game runs without sound"), std::string::npos) << r.Describe();
}

}  // namespace
}  // namespace kiru
