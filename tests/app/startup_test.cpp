// Start-up pieces that need no second process: the single-instance name and
// guard, the command-line scan, the display check, and whole start-ups on
// this thread with doors recording what start-up and shutdown ask of them.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_window.h"
#include "app/game_window.h"
#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/exit_status.h"
#include "support/engine_runner.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::ScopedCurrentDirectory;
using test::TempDir;

// ---- Single-instance name ------------------------------------------------

TEST(RunningMutexName, BuiltFromTheFolder) {
  struct Case {
    const char* directory;
    bool globalPrefix;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Games\\kiru", true, "Global\\KiruSystemRunning-C:_Games_kiru"},
      {"C:\\Games\\kiru", false, "KiruSystemRunning-C:_Games_kiru"},
      {"\\home\\me\\", true, "Global\\KiruSystemRunning-_home_me_"},
      {"", true, "Global\\KiruSystemRunning-"},
      // A 0x5C trail byte belongs to its double-byte character.
      {"\\g\\\x95\x5C\\x", true, "Global\\KiruSystemRunning-_g_\x95\x5C_x"},
      {"\\\x83\x5C\x83\x5C", true, "Global\\KiruSystemRunning-_\x83\x5C\x83\x5C"},
      // A lead byte at the very end is one byte; a backslash before it is a
      // true backslash.
      {"a\\\x95", true, "Global\\KiruSystemRunning-a_\x95"},
      // Half-width katakana (single bytes above 0x7F) are no lead bytes.
      {"\xB1\\b", true, "Global\\KiruSystemRunning-\xB1_b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunningMutexNameBuild(c.directory, c.globalPrefix), c.expected) << c.directory;
  }
}

TEST(RunningMutexName, LongFolderKeepsItsEndAt260Bytes) {
  const std::string prefix = "Global\\KiruSystemRunning-";
  const size_t room = kRunningMutexNameMax - prefix.size();
  for (size_t length : {room - 1, room, room + 1, size_t{400}}) {
    // Folder "\d0123...": digits so that the kept end is recognisable.
    std::string directory = "\\d";
    while (directory.size() < length) directory += static_cast<char>('0' + directory.size() % 10);
    std::string transformed = directory;
    transformed[0] = '_';
    const std::string name = RunningMutexNameBuild(directory);
    SCOPED_TRACE(length);
    if (length <= room) {
      EXPECT_EQ(name, prefix + transformed);
    } else {
      EXPECT_EQ(name.size(), kRunningMutexNameMax);
      EXPECT_EQ(name, prefix + transformed.substr(length - room));
    }
  }
}

TEST(RunningMutexName, LongFolderIsCutAfterTheBackslashScan) {
  // The scan runs over the whole folder first: a 0x5C trail byte in the part
  // that is cut away must not shift what the kept end looks like.
  std::string directory = "\\\x95\x5C";
  while (directory.size() < 300) directory += "\\a";
  const std::string name = RunningMutexNameBuild(directory);
  ASSERT_EQ(name.size(), kRunningMutexNameMax);
  EXPECT_EQ(name.substr(name.size() - 4), "_a_a");
}

TEST(RunningMutexName, HostFolderIsShownWithBackslashes) {
  EXPECT_EQ(DirectoryGameForm("/home/me/game"), "\\home\\me\\game");
  // UTF-8 folder names become Shift-JIS; 表 is 0x95 0x5C.
  EXPECT_EQ(DirectoryGameForm("/g/\xE8\xA1\xA8"), "\\g\\\x95\x5C");
  EXPECT_EQ(RunningMutexNameBuild(DirectoryGameForm("/g/\xE8\xA1\xA8")), "Global\\KiruSystemRunning-_g_\x95\x5C");
  // Bytes that are no UTF-8 are kept as they are, never merged into "?".
  EXPECT_EQ(DirectoryGameForm("/g/\xFF\xFE"), "\\g\\\xFF\xFE");
  EXPECT_NE(DirectoryGameForm("/g/\xFF\xFE"), DirectoryGameForm("/g/\xFE\xFF"));
}

// ---- Guard ----------------------------------------------------------------

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) previous_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, previous_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

TEST(InstanceGuard, LockFileNamesAreSafeAndDistinct) {
  TempDir runtime("kiru-runtime");
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const std::string longName = RunningMutexNameBuild(std::string(400, 'x'));
  const std::string names[] = {
      RunningMutexNameBuild("\\a\\b"),
      RunningMutexNameBuild("\\a:b"),  // the same readable form as _a_b
      RunningMutexNameBuild("\\a\\\x95\x5C"),
      longName,
  };
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    const std::string path = InstanceLockPath(name);
    EXPECT_EQ(path, InstanceLockPath(name));
    ASSERT_EQ(path.rfind(runtime.path() + "/", 0), 0u) << path;
    const std::string file = path.substr(runtime.path().size() + 1);
    EXPECT_LE(file.size(), 255u);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.find('\\'), std::string::npos);
    for (const std::string& other : paths) EXPECT_NE(path, other);
    paths.push_back(path);
  }
}

TEST(InstanceGuard, SecondHolderOfOneNameIsRefusedUntilRelease) {
  TempDir runtime("kiru-runtime");
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const std::string name = RunningMutexNameBuild("\\games\\one");
  InstanceGuard first;
  InstanceGuard second;
  InstanceGuard elsewhere;
  ASSERT_EQ(first.Acquire(name), InstanceGuard::Result::kAcquired);
  EXPECT_EQ(second.Acquire(name), InstanceGuard::Result::kHeldElsewhere);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(elsewhere.Acquire(RunningMutexNameBuild("\\games\\two")), InstanceGuard::Result::kAcquired);
  first.Release();
  EXPECT_EQ(second.Acquire(name), InstanceGuard::Result::kAcquired);
}

TEST(InstanceGuard, TheLockFileGoesAtReleaseAndStaleOnesAreSwept) {
  TempDir runtime("kiru-runtime");
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const std::string name = RunningMutexNameBuild("\\games\\one");
  const std::string path = InstanceLockPath(name);
  {
    InstanceGuard guard;
    ASSERT_EQ(guard.Acquire(name), InstanceGuard::Result::kAcquired);
    EXPECT_TRUE(std::filesystem::exists(path));
    guard.Release();
    EXPECT_FALSE(std::filesystem::exists(path));
  }

  // What engines that were killed leave: lock files that nobody holds. Only
  // those of our own naming go; a held one stays.
  InstanceGuard held;
  ASSERT_EQ(held.Acquire(RunningMutexNameBuild("\\games\\running")), InstanceGuard::Result::kAcquired);
  const std::string stale = InstanceLockPath(RunningMutexNameBuild("\\games\\killed"));
  runtime.Write(std::filesystem::path(stale).filename(), "");
  const char* others[] = {"kiru-x.lock", "other-x-0123456789abcdef.lock", "kiru-x-0123456789ABCDEF.lock",
                          "kiru-x-0123456789abcdef.lock.old"};
  for (const char* other : others) runtime.Write(other, "");
  std::filesystem::create_directory(std::filesystem::path(runtime.path()) / "kiru-dir-0123456789abcdef.lock");
  std::filesystem::create_symlink(std::filesystem::path(runtime.path()) / "kiru-x.lock",
                                  std::filesystem::path(runtime.path()) / "kiru-link-0123456789abcdef.lock");
  EXPECT_EQ(InstanceLocksSweep(), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(held.Held());
  EXPECT_TRUE(std::filesystem::exists(InstanceLockPath(RunningMutexNameBuild("\\games\\running"))));
  for (const char* other : others) EXPECT_TRUE(runtime.Exists(other)) << other;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(runtime.path()) / "kiru-dir-0123456789abcdef.lock"));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::path(runtime.path()) / "kiru-link-0123456789abcdef.lock"));
}

// Engines of one folder that come and go while a sweep runs never hold the
// guard at the same time, although each one removes its lock file.
TEST(InstanceGuard, OneHolderAtATimeWhileOthersComeAndGo) {
  TempDir runtime("kiru-runtime");
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const std::string name = RunningMutexNameBuild("\\games\\busy");
  std::atomic<int> holders{0};
  std::atomic<int> most{0};
  std::atomic<int> acquired{0};
  std::vector<std::thread> engines;
  for (int t = 0; t < 6; ++t) {
    engines.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        InstanceGuard guard;
        if (guard.Acquire(name) != InstanceGuard::Result::kAcquired) continue;
        const int now = ++holders;
        most = std::max(most.load(), now);
        ++acquired;
        std::this_thread::yield();
        --holders;
        guard.Release();
      }
    });
  }
  engines.emplace_back([] {
    for (int i = 0; i < 300; ++i) InstanceLocksSweep();
  });
  for (std::thread& engine : engines) engine.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_GT(acquired.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(InstanceLockPath(name)));
}

TEST(InstanceGuard, MissingLockFolderLeavesTheEngineUnguarded) {
  ScopedEnv env("XDG_RUNTIME_DIR", "/nonexistent-kiru-runtime/sub");
  InstanceGuard guard;
  EXPECT_EQ(guard.Acquire(RunningMutexNameBuild("\\x")), InstanceGuard::Result::kUnavailable);
  EXPECT_FALSE(guard.Held());
}

// ---- Command line ---------------------------------------------------------

TEST(CommandLine, SystemConfigOption) {
  struct Case {
    const char* line;
    bool expected;
  };
  const Case cases[] = {
      {"-systemconfig", true},
      {"-SystemConfig", true},
      {"-SYSTEMCONFIG", true},
      {"game -sYsTeMcOnFiG", true},
      {"  a   b  -systemconfig  ", true},
      {"-systemconfig -systemconfig", true},
      {"\"-systemconfig\"", true},  // quotes are never part of a word
      {"-system\"\"config", true},
      {"\"a -systemconfig\"", false},  // one quoted word
      {"-systemconfigx", false},
      {"systemconfig", false},
      {"--systemconfig", false},
      {"-system config", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemConfigRequested(c.line), c.expected) << c.line;
  EXPECT_FALSE(SystemConfigRequested(nullptr));
}

TEST(CommandLine, ArgumentsJoinIntoWords) {
  EXPECT_EQ(CommandLineJoin({}), "");
  EXPECT_EQ(CommandLineJoin({"-systemconfig"}), "-systemconfig");
  EXPECT_EQ(CommandLineJoin({"a", "b c", ""}), "a \"b c\" \"\"");
  // A spaced argument stays one word for the scan.
  EXPECT_FALSE(SystemConfigRequested(CommandLineJoin({"x -systemconfig"}).c_str()));
  EXPECT_TRUE(SystemConfigRequested(CommandLineJoin({"x y", "-SystemConfig"}).c_str()));
}

// ---- Display check --------------------------------------------------------

TEST(DisplayCheck, NeedsTheGameSizeAtSixteenBitsOrMore) {
  const SizeValue size{640, 480};
  struct Case {
    std::vector<DisplayModeInfo> modes;
    bool expected;
  };
  const Case cases[] = {
      {{{640, 480, 32}}, true},
      {{{640, 480, 24}}, true},
      {{{640, 480, 16}}, true},
      {{{639, 480, 32}}, false},
      {{{640, 479, 32}}, false},
      {{{1920, 1080, 8}}, false},
      {{{1920, 1080, 15}}, false},
      {{{1920, 1080, 0}}, false},
      {{{1920, 1080, 8}, {320, 240, 32}, {800, 600, 16}}, true},
      {{{1920, 1080, 8}, {320, 240, 32}}, false},
      {{}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(DisplayModesAcceptable(cases[i].modes, size), cases[i].expected) << "case " << i;
  }
  EXPECT_FALSE(DisplayModesAcceptable({{640, 480, 32}}, SizeValue{800, 600}));
}

// ---- Whole start-ups on this thread ---------------------------------------

// Records what the doors were asked, from any thread.
struct HookLog {
  std::mutex mutex;
  std::vector<std::string> entries;
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(entry);
  }
};

class EngineMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
    ExitStatusReset();
  }
  void TearDown() override {
    HostWriteFaultSet(nullptr);
    ExitStatusReset();
  }

  int Run(std::vector<std::string> args) {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime_.path());
    ScopedCurrentDirectory cwd(game_.path());
    args.insert(args.begin(), "kiru");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return EngineMain(static_cast<int>(args.size()), argv.data(), routine_);
  }

  // What the game thread runs (empty: the engine itself).
  GameThreadRoutine routine_;

  TempDir runtime_{"kiru-runtime"};
  TempDir game_{"kiru-game"};
};

// Doors that log every start-up and shutdown step they are asked for.
struct LoggingDoors : MenuDoor, SoundDoor, SceneDoor, SaveDoor, MediaDoor {
  explicit LoggingDoors(HookLog& log) : log(log) {}
  int SystemConfigDialog(SystemConfigValues& v) override {
    log.Add("dialog mode=" + std::to_string(v.drawingMode));
    v.drawingMode = 1;
    v.keepResolution = true;
    v.waitVSync = true;
    v.startFullScreen = true;
    return kSystemConfigOk;
  }
  bool DeviceInit(MessageTarget* window, int type) override {
    seenWindow = window;
    log.Add("sound-init type=" + std::to_string(type));
    return false;
  }
  bool DisplayInit(MessageTarget* window, int32_t mode) override {
    log.Add(std::string("graphics-init mode=") + std::to_string(mode) +
            (window == seenWindow ? " same-window" : " other-window"));
    return false;
  }
  void FileDelete(int32_t slot) override { log.Add("delete slot " + std::to_string(slot)); }
  void NamedFileDelete(const std::string& name) override { log.Add("delete " + name); }
  void CDAudioShutdown() override { log.Add("cd"); }
  void DeviceShutdown() override { log.Add("sound"); }
  void MidiShutdown() override { log.Add("midi"); }
  void DisplayShutdown() override { log.Add("graphics"); }
  void MovieSystemRelease() override { log.Add("movie"); }

  HookLog& log;
  MessageTarget* seenWindow = nullptr;
};

TEST_F(EngineMainTest, DevicesDialogAndShutdownInOrder) {
  HookLog log;
  LoggingDoors doors(log);
  ScopedDoor<MenuDoor> menu(MenuDoorSlot(), &doors);
  ScopedDoor<SoundDoor> sound(SoundDoorSlot(), &doors);
  ScopedDoor<SceneDoor> scene(SceneDoorSlot(), &doors);
  ScopedDoor<SaveDoor> save(SaveDoorSlot(), &doors);
  ScopedDoor<MediaDoor> media(MediaDoorSlot(), &doors);
  routine_.work = [&] {
    log.Add("game");
    return 0u;
  };

  // Given twice and in two spellings, the option opens the dialog once.
  EXPECT_EQ(Run({"-SystemConfig", "other", "-systemconfig"}), 0);

  const std::vector<std::string> expected = {
      "dialog mode=0",
      "sound-init type=2",
      "graphics-init mode=1 same-window",
      "game",
      "delete slot 0",
      "delete savedata.---",
      "cd",
      "sound",
      "midi",
      "graphics",
      "movie",
  };
  EXPECT_EQ(log.entries, expected);
  ASSERT_NE(doors.seenWindow, nullptr);
  EXPECT_EQ(ApplicationGet().ApplicationWindow, doors.seenWindow);

  const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].text, "DirectSoundが使用出来ませんでした。サウンドオフにて起動します");
  EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(boxes[1].caption, "DirectDrawCreate Error");
  EXPECT_EQ(boxes[1].text, "DirectDraw Objectの作成に失敗しました。通常モードで起動します。");

  // The dialog's choices reached the Application and "System.dat".
  Application& app = ApplicationGet();
  EXPECT_EQ(app.DisplayMode, 1);
  EXPECT_EQ(app.DisplayModeInUse, 1);
  EXPECT_TRUE(app.KeepResolution);
  EXPECT_TRUE(app.WaitVSync);
  EXPECT_TRUE(app.FullScreen);
  EXPECT_TRUE(app.ApplicationClosing);
  EXPECT_TRUE(game_.Exists("System.dat"));
}

// The scripts end without closing the game window: shutdown destroys it on
// the main thread before the display goes, so its WM_DESTROY work (the
// watcher's stop, the listeners' release) runs.
TEST_F(EngineMainTest, TheGameWindowLeftOpenIsDestroyedAtShutdown) {
  HookLog log;
  struct Doors : LoggingDoors {
    using LoggingDoors::LoggingDoors;
    void WatcherStop() override { log.Add("watcher stop"); }
  } doors(log);
  ScopedDoor<MenuDoor> menu(MenuDoorSlot(), &doors);
  ScopedDoor<SceneDoor> scene(SceneDoorSlot(), &doors);
  GameWindowDoor windowDoor;
  ScopedDoor<WindowDoor> window(WindowDoorSlot(), &windowDoor);
  GameWindow& gameWindow = GameWindowGet();
  // The request is sent once the loop runs (a loop of an earlier test in
  // this process has ended, and sends meet no loop until the next one runs).
  struct Starter : MessageTarget {
    Event running{true, false};
    intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override {
      running.Set();
      return 0;
    }
  } starter;
  routine_.work = [&] {
    MessagePost(&starter, WM_APP + 1);
    starter.running.Wait(kInfinite);
    WindowCreateRequest(&gameWindow);
    log.Add(gameWindow.Window != nullptr ? "window open" : "no window");
    return 0u;
  };
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"graphics-init mode=0 other-window", "window open", "watcher stop", "graphics"}));
  EXPECT_EQ(gameWindow.Window, nullptr);
  EXPECT_EQ(gameWindow.Destroyed.load(), 1);
  EXPECT_TRUE(ApplicationGet().QuitRequested);
}

TEST_F(EngineMainTest, CancelledDialogKeepsTheSettings) {
  struct CancellingDialog : MenuDoor {
    int SystemConfigDialog(SystemConfigValues& v) override {
      ++opened;
      v.drawingMode = 1;
      v.waitVSync = true;
      return kSystemConfigCancel;
    }
    int opened = 0;
  } dialog;
  ScopedDoor<MenuDoor> menu(MenuDoorSlot(), &dialog);
  int& opened = dialog.opened;
  routine_.work = [] { return 0u; };
  EXPECT_EQ(Run({"-systemconfig"}), 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(ApplicationGet().DisplayModeInUse, 0);
  EXPECT_FALSE(ApplicationGet().WaitVSync);

  // Without the option the dialog stays closed.
  EXPECT_EQ(Run({"-systemconfigx"}), 0);
  EXPECT_EQ(opened, 1);
}

// A clock whose sleeps take no real time: the retry policy's pauses pass at
// once, while every other wait still sees time move.
class SkippingClock : public Clock {
 public:
  uint32_t Now() override { return real_.Now() + skipped_.load(); }
  void Sleep(uint32_t ms) override { skipped_ += ms; }

 private:
  Clock& real_ = ClockCurrent();
  std::atomic<uint32_t> skipped_{0};
};

// "System.dat" becomes unwritable while the game runs: the write after the
// loop asks Retry or Cancel, and asks again as long as Retry fails; with
// FileWriteFalseContinue nothing asks and the engine still ends with 0.
TEST_F(EngineMainTest, SystemDataWriteAtExitAsksAgainWhileRetryFails) {
  SkippingClock clock;
  ScopedClockOverride use(&clock);
  game_.Write("blocked", "not a folder");
  struct Case {
    bool quiet;
    const char* answers;
    std::vector<std::string> captions;
  };
  const std::string access = "File Access Error";
  const std::string atExit = "ファイルアクセス Error";
  const Case cases[] = {
      // WM_DESTROY's write (no box of its own), then the write after the
      // loop: Retry once, then Cancel.
      {false, "cancel,cancel,retry,cancel,cancel", {access, access, atExit, access, atExit}},
      {true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quiet ? "quiet" : "asking");
    MessageBoxAnswersSet(c.answers);
    MessageBoxRecordsTake();
    routine_.work = [&] {
      Application& app = ApplicationGet();
      app.SaveDataDirectory = "blocked\\";
      app.FileWriteFalseContinue = c.quiet;
      return 0u;
    };
    EXPECT_EQ(Run({}), 0);
    const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
    std::vector<std::string> captions;
    for (const MessageBoxRecord& box : boxes) captions.push_back(box.caption);
    EXPECT_EQ(captions, c.captions);
    for (const MessageBoxRecord& box : boxes) {
      if (box.caption != atExit) continue;
      EXPECT_EQ(box.text, "ファイル\"System.dat\"に書き込み出来ません");
      EXPECT_EQ(box.flags, MB_RETRYCANCEL | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND | MB_DEFAULT_DESKTOP_ONLY);
    }
  }
}

// A full disk at start: the write test fails, and the box that ends the
// start says what happened rather than that the folder is missing.
TEST_F(EngineMainTest, AFullDiskAtStartIsNamedInTheBox) {
  SkippingClock clock;
  ScopedClockOverride use(&clock);
  HostWriteFaultSet([](const std::string&, size_t) { return ENOSPC; });
  routine_.work = [] { return 0u; };
  MessageBoxAnswersSet("cancel");
  EXPECT_EQ(Run({}), kExitSaveFolderUnwritable);
  const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "File Access Error");
  EXPECT_NE(boxes[0].text.find("\nerrorcode:1c\n"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[1].caption, "SystemFile Write Error");
  EXPECT_EQ(boxes[1].text, std::string("ファイル\"System.dat\"に書き込み出来ませんでした。\n") + std::strerror(ENOSPC));
  EXPECT_FALSE(game_.Exists("System.dat"));
}

TEST_F(EngineMainTest, BlockedGameThreadIsWokenAtShutdown) {
  // The game thread sits in a wait whose wake-up went away with the game
  // window (the loop ended through the game window's own destruction).
  static Event blocked(true, false);
  blocked.Reset();
  std::atomic<bool> sawQuit{false};
  routine_.work = [&] {
    MessageQuitPost(0);
    blocked.Wait(kInfinite);
    sawQuit = ApplicationGet().QuitRequested.load();
    return 7u;
  };
  routine_.wake = [] { blocked.Set(); };
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(sawQuit);
  EXPECT_TRUE(GameThread.ThreadEnded());
  EXPECT_EQ(GameThread.ExitCode(), 7u);
}

TEST_F(EngineMainTest, GameThreadThatNeverEndsDoesNotOutliveTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static Event never(true, false);
        routine_.work = [] {
          MessageQuitPost(0);
          never.Wait(kInfinite);
          return 0u;
        };
        Run({});
        std::exit(99);  // not reached: the process ends inside shutdown
      },
      ::testing::ExitedWithCode(0), "game thread did not end");
}

}  // namespace
}  // namespace kiru
