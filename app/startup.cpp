#include "app/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/app_window.h"
#include "platform/audio.h"
#include "platform/display_missing.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/video.h"
#include "script/engine.h"
#include "shell/already_data.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/exit_status.h"
#include "shell/game_wait.h"
#include "shell/save_folder_sweep.h"
#include "shell/system_data.h"
#include "shell/util.h"

namespace kiru {

ThreadObject GameThread(GameThreadMain);

namespace {

InstanceGuard g_instanceGuard;

// How long shutdown waits for the game thread, twice (once after the loop,
// once more where the exit-time destruction would wait).
constexpr uint32_t kGameThreadWaitMs = 1000;

uint64_t Fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void DesktopRecord(Application& app) {
  VideoDisplayMode mode;
  if (VideoDesktopMode(mode)) {
    app.DisplayBits.bits = mode.bits;
    app.DisplayBits.height = mode.height;
    app.DisplayBits.width = mode.width;
    return;
  }
  // No desktop mode to read: take the largest mode the display offers.
  for (const DisplayModeInfo& m : DisplayModesEnumerate(app.WindowSize)) {
    if (static_cast<int64_t>(m.width) * m.height >
        static_cast<int64_t>(app.DisplayBits.width) * app.DisplayBits.height) {
      app.DisplayBits.bits = m.bits;
      app.DisplayBits.height = m.height;
      app.DisplayBits.width = m.width;
    }
  }
}

void SystemDataSaveAtExit(Application& app) {
  while (!SystemDataSave(app) && !app.FileWriteFalseContinue) {
    const int answer = MessageBoxShow(
        nullptr, SjisLiteral("ファイル\"System.dat\"に書き込み出来ません"), SjisLiteral("ファイルアクセス Error"),
        MB_RETRYCANCEL | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND | MB_DEFAULT_DESKTOP_ONLY);
    if (answer != IDRETRY) break;
  }
}

}  // namespace

// ---- Single-instance guard ---------------------------------------------

std::string RunningMutexNameBuild(std::string_view sjisDirectory, bool globalPrefix) {
  std::string name;
  if (globalPrefix) name += kRunningMutexGlobalPrefix;
  name += kRunningMutexBaseName;

  std::string directory;
  directory.reserve(sjisDirectory.size());
  const char* p = sjisDirectory.data();
  const char* end = p + sjisDirectory.size();
  while (p < end) {
    const size_t length = SjisCharLength(p, end);
    if (length == 1 && *p == '\\') {
      directory += '_';
    } else {
      directory.append(p, length);
    }
    p += length;
  }
  if (name.size() + directory.size() > kRunningMutexNameMax) {
    directory.erase(0, directory.size() - (kRunningMutexNameMax - name.size()));
  }
  return name + directory;
}

std::string CurrentDirectoryGameForm() {
  std::error_code ec;
  const std::string host = std::filesystem::current_path(ec).string();
  if (ec) return std::string();
  return DirectoryGameForm(host);
}

std::string DirectoryGameForm(std::string host) {
  for (char& c : host) {
    if (c == '/') c = '\\';
  }
  // A folder name without a Shift-JIS form (or not UTF-8 at all) is kept as
  // its bytes, so that two such folders never share one name.
  std::string sjis = Utf8ToSjis(host);
  if (SjisToUtf8(sjis) != host) return host;
  return sjis;
}

std::string InstanceLockPath(const std::string& mutexName) {
  const std::filesystem::path folder = InstanceLockFolder();
  // A readable tail of the name, then a hash of the exact name: file names
  // are limited to 255 bytes and may hold neither "/" nor NUL.
  constexpr size_t kReadableMax = 120;
  std::string readable;
  for (unsigned char c : mutexName) {
    const bool safe =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    readable += safe ? static_cast<char>(c) : '_';
  }
  if (readable.size() > kReadableMax) readable.erase(0, readable.size() - kReadableMax);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(mutexName)));
  return (folder / ("kiru-" + readable + "-" + hash + ".lock")).string();
}

InstanceGuard::~InstanceGuard() { Release(); }

InstanceGuard::Result InstanceGuard::Acquire(const std::string& mutexName) {
  Release();
  const std::string path = InstanceLockPath(mutexName);
  // The holder before us removes the file before it lets go of the lock: a
  // lock taken on a file that has lost its name guards nothing, and the
  // file is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::kUnavailable;
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kUnavailable;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = path;
      return Result::kAcquired;
    }
    close(fd);
  }
  return Result::kUnavailable;
}

void InstanceGuard::Release() {
  if (fd_ >= 0) {
    // The file goes while the lock is held (and only when the name is still
    // ours), then closing the only descriptor drops the lock.
    struct stat held, named;
    if (fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      unlink(path_.c_str());
    }
    close(fd_);
    fd_ = -1;
    path_.clear();
  }
}

// ---- Command line --------------------------------------------------------

std::string CommandLineJoin(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    if (argument.empty() || argument.find(' ') != std::string::npos) {
      line += '"' + argument + '"';
    } else {
      line += argument;
    }
  }
  return line;
}

bool SystemConfigRequested(const char* commandLine) {
  if (commandLine == nullptr) return false;
  int count = 0;
  StringWordGet(commandLine, 1, nullptr, 0, &count);
  std::vector<char> word(std::strlen(commandLine) + 1);
  for (int i = 1; i <= count; ++i) {
    StringWordGet(commandLine, i, word.data(), word.size(), nullptr);
    if (SjisStrICmp(word.data(), "-systemconfig") == 0) return true;
  }
  return false;
}

// ---- Display check -------------------------------------------------------

bool DisplayModesAcceptable(const std::vector<DisplayModeInfo>& modes, const SizeValue& windowSize) {
  for (const DisplayModeInfo& mode : modes) {
    if (mode.width >= windowSize.width && mode.height >= windowSize.height &&
        (mode.bits == 16 || mode.bits == 24 || mode.bits == 32)) {
      return true;
    }
  }
  return false;
}

std::vector<DisplayModeInfo> DisplayModesEnumerate(const SizeValue& windowSize) {
  std::vector<DisplayModeInfo> modes;
  for (const VideoDisplayMode& mode : VideoDisplayModes()) {
    modes.push_back(DisplayModeInfo{mode.width, mode.height, mode.bits});
  }
  if (modes.empty() && VideoDriverHeadless()) {
    modes.push_back(DisplayModeInfo{windowSize.width, windowSize.height, 32});
  }
  return modes;
}

// ---- Start-up, message loop and shutdown --------------------------------

namespace {
// The routine the game thread runs (EngineMain sets it before starting it).
GameThreadRoutine gRoutine;
}  // namespace

uint32_t GameThreadMain(ThreadObject*) {
  const uint32_t result = gRoutine.work ? gRoutine.work() : EngineRun();
  MessagePost(ApplicationGet().ApplicationWindow, WM_DESTROY);
  return result;
}

int EngineMain(int argc, char** argv, GameThreadRoutine routine) {
  gRoutine = std::move(routine);

  // The window thread's platform: video, events and timers.
  if (!PlatformInit()) {
    std::fprintf(stderr, "kiru: the video system cannot start: %s\n", PlatformErrorText().c_str());
    // What the display libraries said may tell why.
    const std::string said = PlatformInitLibraryMessages();
    if (!said.empty()) std::fprintf(stderr, "%s%s", said.c_str(), said.back() == '\n' ? "" : "\n");
    return kExitStartFailed;
  }
  // Every way out from here gives the single-instance lock back and ends the
  // platform (all but the one that leaves with the game thread still
  // running, which ends the process at once).
  struct PlatformEnd {
    ~PlatformEnd() {
      g_instanceGuard.Release();
      PlatformShutdown();
    }
  } platformEnd;
  if (VideoDisplayMissing()) {
    std::fprintf(stderr, "kiru: %s\n", VideoNoDisplayText().c_str());
    return kExitStartFailed;
  }

  ApplicationSettingsReset(nullptr);
  Application& app = ApplicationGet();

  const std::string mutexName = RunningMutexNameBuild(CurrentDirectoryGameForm());
  InstanceLocksSweep();
  switch (g_instanceGuard.Acquire(mutexName)) {
    case InstanceGuard::Result::kHeldElsewhere:
      MessageBoxShow(nullptr, SjisLiteral("同一アプリケーションが既に起動されています"), SjisLiteral("２重起動 Error"),
                     MB_OK | MB_ICONWARNING);
      return kExitAlreadyRunning;
    case InstanceGuard::Result::kUnavailable:
      std::fprintf(stderr, "kiru: no single-instance lock (%s): %s\n", InstanceLockPath(mutexName).c_str(),
                   std::strerror(errno));
      break;
    case InstanceGuard::Result::kAcquired:
      app.RunningMutex = &g_instanceGuard;
      break;
  }

  ConfigFileRead();
  SaveFolderSweep(app.SaveDataDirectory);
  SystemDataLoad(app);
  AlreadyDataList& already = AlreadyDataListGet();
  already.directory = app.SaveDataDirectory;
  already.noRetry = app.FileWriteFalseContinue;
  AlreadyDataLoad(already);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (SystemConfigRequested(CommandLineJoin(arguments).c_str())) {
    SystemConfigValues values{app.DisplayMode, app.KeepResolution, app.WaitVSync, app.FullScreen.load()};
    if (MenuDoorGet().SystemConfigDialog(values) == kSystemConfigOk) {
      app.DisplayMode = values.drawingMode;
      app.KeepResolution = values.keepResolution;
      app.WaitVSync = values.waitVSync;
      app.FullScreen = values.startFullScreen;
    }
  }

  app.DisplayModeInUse = app.DisplayMode;

  int writeError = 0;
  if (!SystemDataSave(app, &writeError) && !app.FileWriteFalseContinue) {
    MessageBoxShow(nullptr, SystemDataWriteErrorText(writeError).c_str(), SjisLiteral("SystemFile Write Error"),
                   MB_OK | MB_ICONERROR);
    return kExitSaveFolderUnwritable;
  }

  if (!DisplayModesAcceptable(DisplayModesEnumerate(app.WindowSize), app.WindowSize)) {
    MessageBoxShow(nullptr, SjisLiteral("16bit色以上に設定出来ませんでしたので起動を中止します"),
                   SjisLiteral("Display Error"), MB_OK | MB_ICONWARNING);
    return kExitDisplayUnsuitable;
  }

  MessageTarget* window = ApplicationWindowCreate();
  if (window == nullptr) return kExitStartFailed;
  app.ApplicationWindow = window;

  SessionNotificationRegister(window);

  if (!SoundDoorGet().DeviceInit(window, 2)) {
    const std::string why = AudioDeviceErrorText();
    std::fprintf(stderr, "kiru: no sound device could be opened%s%s%s; the game runs without sound\n",
                 why.empty() ? "" : " (", why.c_str(), why.empty() ? "" : ")");
    MessageBoxShow(window, SjisLiteral("DirectSoundが使用出来ませんでした。サウンドオフにて起動します"),
                   SjisLiteral("確認"), MB_OK | MB_ICONWARNING);
  }
  if (!SceneDoorGet().DisplayInit(window, app.DisplayModeInUse)) {
    MessageBoxShow(window, SjisLiteral("DirectDraw Objectの作成に失敗しました。通常モードで起動します。"),
                   SjisLiteral("DirectDrawCreate Error"), MB_OK | MB_ICONWARNING);
  }

  DesktopRecord(app);

  const bool gameThreadStarted = GameThread.ThreadStartStored();
  if (!gameThreadStarted) {
    // Without the game thread nothing would ever open a window to close:
    // end along the usual road.
    std::fprintf(stderr, "kiru: the game thread could not be started\n");
    ExitStatusRaise(kExitStartFailed);
    MessagePost(window, WM_DESTROY);
  }

  const int quitCode = MessageLoopRun();

  // Shutdown.
  SystemDataSaveAtExit(app);
  AlreadyDataSave(already);
  SaveDoorGet().FileDelete(0);
  SaveDoorGet().NamedFileDelete("savedata.---");

  bool gameThreadEnded = true;
  if (gameThreadStarted) {
    // A game thread still blocked in a wait is woken and told to end, so it
    // never runs on while the devices and the global objects go away.
    app.QuitRequested = true;
    if (gRoutine.wake) {
      gRoutine.wake();
    } else {
      GameWaitsWake();
    }
    gameThreadEnded = GameThread.ThreadWait(kGameThreadWaitMs) || GameThread.ThreadWait(kGameThreadWaitMs);
  }
  // An error that ended the game gives the exit code, unless the quit had one.
  const int exitCode = quitCode != 0 ? quitCode : ExitStatusGet();

  SessionNotificationUnregister(window);
  MediaDoorGet().CDAudioShutdown();
  SoundDoorGet().DeviceShutdown();
  MediaDoorGet().MidiShutdown();
  // A game window that the scripts left open (they ended without closing
  // it) goes now, before the display: its WM_DESTROY work runs. The quit its
  // end posts finds no loop to end.
  WindowDoorGet().GameWindowDestroy();
  MessageQuitDrop();
  SceneDoorGet().DisplayShutdown();
  MediaDoorGet().MovieSystemRelease();

  if (!gameThreadEnded) {
    // The thread would still run while the global objects are destroyed:
    // end the process here, with the exit code the engine has.
    std::fprintf(stderr, "kiru: the game thread did not end; leaving without destroying the global objects\n");
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}

}  // namespace kiru
