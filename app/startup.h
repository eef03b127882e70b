// Process start-up and shutdown: the single-instance guard, the order in
// which the Application, the system files, the devices and the game thread
// are brought up on the main (window) thread, the message loop, and the
// shutdown that saves the system files and closes the devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "shell/thread.h"

namespace kiru {

struct SizeValue;

// ---- Single-instance guard ---------------------------------------------

inline constexpr std::size_t kRunningMutexNameMax = 260;
inline constexpr std::string_view kRunningMutexGlobalPrefix = "Global\\";
inline constexpr std::string_view kRunningMutexBaseName = "KiruSystemRunning-";

// The name of the single-instance guard for a folder: "Global\" (when
// globalPrefix), "KiruSystemRunning-", then the folder (Shift-JIS, "\"
// between components) with every single-byte backslash turned into "_" (the
// trail byte of a double-byte character stays as it is). When the whole is
// longer than 260 bytes only the end of the folder is kept, so that the name
// is exactly 260 bytes long. Two engines in one folder build the same name.
std::string RunningMutexNameBuild(std::string_view sjisDirectory, bool globalPrefix = true);

// The current folder as the game sees it: the host path converted to
// Shift-JIS, with "\" in place of "/".
std::string CurrentDirectoryGameForm();
// The same for a given host folder (UTF-8, "/" between components).
std::string DirectoryGameForm(std::string hostPath);

// The lock file that holds the guard for a name: "kiru-", a file-safe form
// of the name (readable part plus a hash of the exact name) and ".lock", in
// the lock folder.
std::string InstanceLockPath(const std::string& mutexName);
// The folder of the lock files: $XDG_RUNTIME_DIR, or the temp folder when
// that is not set.
std::string InstanceLockFolder();

// Removes the lock files of engines that ended without removing theirs
// (killed, or ended at once): our own lock files in the lock folder that no
// engine holds. Returns how many were removed.
int InstanceLocksSweep();

// The guard itself: an exclusive flock on the lock file, held until
// Release() or the end of the process. Release() removes the file; an
// engine that finds its lock on a file no longer under that name (removed
// meanwhile) takes a new one.
class InstanceGuard {
 public:
  enum class Result {
    kAcquired,       // this engine is the only one in its folder
    kHeldElsewhere,  // another engine holds the guard
    kUnavailable,    // no lock file could be opened; the engine goes on unguarded
  };
  InstanceGuard() = default;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  Result Acquire(const std::string& mutexName);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// ---- Command line --------------------------------------------------------

// The command line of the engine as one text: the arguments joined by
// spaces, an argument holding a space (or empty) put in double quotes.
std::string CommandLineJoin(const std::vector<std::string>& arguments);

// Whether the command line asks for the SYSTEM CONFIG dialog: some word equal
// to "-systemconfig" without regard to letter case (the scan stops at the
// first such word, so the dialog opens once).
bool SystemConfigRequested(const char* commandLine);

// ---- Display check -------------------------------------------------------

struct DisplayModeInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;  // bits per pixel as stored (2 bytes 16, 3 bytes 24, 4 bytes 32)
};

// Whether one of the modes is at least windowSize in both directions with
// 16, 24 or 32 bits per pixel.
bool DisplayModesAcceptable(const std::vector<DisplayModeInfo>& modes, const SizeValue& windowSize);

// The modes of the primary display (after PlatformInit); placeholder
// entries without a size are left out. A headless video driver that reports
// no real mode counts as offering one mode of windowSize at 32 bits.
std::vector<DisplayModeInfo> DisplayModesEnumerate(const SizeValue& windowSize);

// ---- Start-up, message loop and shutdown --------------------------------

// The game thread: set up with its routine, started by EngineMain.
extern ThreadObject GameThread;

// What the game thread runs in place of EngineRun, and what wakes it at
// shutdown in place of GameWaitsWake (tests that need a game thread of
// known behaviour); empty: EngineRun and GameWaitsWake.
struct GameThreadRoutine {
  std::function<uint32_t()> work;
  std::function<void()> wake;
};

// The game thread's routine: runs EngineRun (or the work EngineMain was
// given), then posts WM_DESTROY to the application window and returns its
// result.
uint32_t GameThreadMain(ThreadObject* self);

// Start-up, the message loop and shutdown on the calling (main) thread,
// through the doors installed (AppDoorsInstall for the engine itself). The
// arguments are those of the engine (argv[0] the program, then the options).
// Returns the exit code: the ExitStatus of an early exit, else the quit code,
// or, when that is 0, the ExitStatus of the error that ended the game.
// When the game thread has not ended by the end of shutdown, even after it
// was woken, the process ends here with that code (the global objects are
// not destroyed under a running thread).
int EngineMain(int argc, char** argv, GameThreadRoutine routine = {});

}  // namespace kiru
