// Runs the engine binary as a child process on a game folder made by a test:
// extra environment, a time limit after which the child is killed, and the
// exit status, stdout and stderr (with the headless message-box lines) kept
// for the test to inspect.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace kiru::test {

// How long a run may take before it counts as hung.
inline constexpr double kEngineRunLimitSeconds = 180.0;

struct EngineRunOptions {
  // The engine binary; empty: the one registered from the KIRU_BINARY macro
  // of the test program.
  std::string binary;
  // Arguments after the program name, e.g. {"-systemconfig", folder}.
  std::vector<std::string> args;
  // Environment changes on top of the inherited environment: a value sets the
  // variable, nullopt removes it. SDL_VIDEODRIVER=offscreen,
  // SDL_AUDIODRIVER=dummy and KIRU_MESSAGEBOX=auto are set unless given here.
  std::map<std::string, std::optional<std::string>> env;
  // Working directory of the child (empty: the test's own).
  std::string workingDirectory;
  // The child is killed (SIGKILL) when it has not ended after this long: a
  // bound for a hung engine only, far above what a run takes on a machine
  // with every core busy.
  double timeLimitSeconds = kEngineRunLimitSeconds;
  // The engine asks for "system.krg" at every start (a missing one shows a
  // box): the game folder (the last argument that is not an option, else the
  // working directory) gets a plain one of a single pixel unless it has one
  // already. Tests of a game without it set this to false.
  bool systemImages = true;
};

struct EngineRunResult {
  bool started = false;   // the child process was created and ran exec
  bool timedOut = false;  // killed after the time limit
  bool exited = false;    // ended through exit (not a signal)
  int exitCode = -1;      // exit code when exited
  int signal = 0;         // terminating signal when not exited
  std::string out;        // everything written to stdout
  std::string err;        // everything written to stderr
  // The headless message boxes, in order: each "messagebox: " line of stderr
  // without that prefix, i.e. "<caption>: <text>".
  std::vector<std::string> messageBoxes;

  bool ExitedWith(int code) const { return exited && exitCode == code; }
  // Whether a box with this caption was shown (and, when text is given, with
  // a text that begins with it).
  bool HasBox(std::string_view caption, std::string_view text = {}) const;
  // A one-paragraph description for failure messages.
  std::string Describe() const;
};

// A running engine process. Start it, do other things meanwhile (a second
// instance, checks on files), then Wait for it.
class EngineProcess {
 public:
  EngineProcess() = default;
  ~EngineProcess();  // kills and reaps a child that still runs
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  bool Start(const EngineRunOptions& options);
  // Whether the child still runs (its output is drained meanwhile).
  bool Running();
  // Waits until the child ends or the time limit (counted from Start) passes.
  EngineRunResult Wait();
  // Waits until stderr holds this text, the child ends or the time limit
  // passes; true when the text was seen.
  bool WaitForStderr(std::string_view text);
  // Sends a signal to the child.
  void Signal(int sig);
  pid_t Pid() const { return pid_; }

 private:
  bool Drain(int timeoutMs);
  bool Reap(bool block);
  void Finish();

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  double deadline_ = 0;
  bool reaped_ = false;
  int status_ = 0;
  EngineRunResult result_;
};

// Start + Wait in one call.
EngineRunResult RunEngine(const EngineRunOptions& options);

// The binary used when EngineRunOptions::binary is empty. Every test program
// that includes this header registers its KIRU_BINARY below.
void EngineBinaryRegister(const char* path);
const std::string& EngineBinary();

// Convenience: runs the engine on a game folder with extra arguments before
// the folder and extra environment.
EngineRunResult RunEngineOn(const std::filesystem::path& gameFolder,
                            const std::vector<std::string>& optionsBeforeFolder = {},
                            const std::map<std::string, std::optional<std::string>>& env = {},
                            double timeLimitSeconds = kEngineRunLimitSeconds);

}  // namespace kiru::test

#ifdef KIRU_BINARY
namespace {
[[maybe_unused]] const bool kiruEngineBinaryRegistered = (kiru::test::EngineBinaryRegister(KIRU_BINARY), true);
}  // namespace
#endif
