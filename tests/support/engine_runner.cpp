/*
 * Starts the engine with fork and execve, collects its output through pipes and turns its end into
 * a result. Start leaves the pid, the read ends and the deadline in the object; Running,
 * WaitForStderr and Wait then alternate Drain, which reads output, with Reap, which asks whether
 * the child has ended. Wait closes with Finish, which decodes the saved status and picks out the
 * message-box lines. Output gathered by an earlier call stays in result_, so these calls can be
 * mixed before Wait.
 */
#include "support/engine_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/image_fixtures.h"

extern char** environ;

namespace kiru::test {

namespace {

// A steady clock, so setting the system time does not move a deadline.
double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A static inside the function is built on first use. Registration runs from static initializers
// of other source files, possibly before a plain global here would be constructed.
std::string& RegisteredBinary() {
  static std::string path;
  return path;
}

// Takes the descriptor by reference and leaves -1, so closing twice does nothing and Drain can
// tell which pipes are still open.
void CloseFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// The folder the engine runs the game of: the last argument that is not an
// option, relative to the working directory, else the working directory.
std::filesystem::path GameFolderOf(const EngineRunOptions& options) {
  namespace fs = std::filesystem;
  const fs::path base = options.workingDirectory.empty() ? fs::current_path() : fs::path(options.workingDirectory);
  for (auto it = options.args.rbegin(); it != options.args.rend(); ++it) {
    // Joining an absolute argument replaces the base; "game" under working directory /tmp/a gives
    // /tmp/a/game.
    if (!it->empty() && (*it)[0] != '-') return base / *it;
  }
  // An empty path makes SystemImagesProvide do nothing, so no file lands in the test's own
  // directory.
  return options.workingDirectory.empty() ? fs::path() : base;
}

void SystemImagesProvide(const EngineRunOptions& options) {
  namespace fs = std::filesystem;
  const fs::path folder = GameFolderOf(options);
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    // Names are compared in lower case, so an existing "System.KRG" counts and gets no second file
    // beside it.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "system.krg") return;
  }
  const std::vector<uint8_t> image = BmpSolid(1, 1, 0);
  std::ofstream(folder / "system.krg", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

}  // namespace

void EngineBinaryRegister(const char* path) {
  // The first path registered stays; later calls change nothing.
  if (path != nullptr && RegisteredBinary().empty()) RegisteredBinary() = path;
}

const std::string& EngineBinary() { return RegisteredBinary(); }

// ----------------------------------------------------------- EngineRunResult

bool EngineRunResult::HasBox(std::string_view caption, std::string_view text) const {
  for (const std::string& box : messageBoxes) {
    // With the separator in the comparison, caption "Err" does not match a box "Error: ...".
    std::string head = std::string(caption) + ": ";
    if (box.compare(0, head.size(), head) != 0) continue;
    if (text.empty() || box.compare(head.size(), text.size(), text) == 0) return true;
  }
  return false;
}

std::string EngineRunResult::Describe() const {
  std::ostringstream s;
  s << "started=" << started << " timedOut=" << timedOut;
  if (exited) {
    s << " exit=" << exitCode;
  } else {
    s << " signal=" << signal;
  }
  s << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err;
  return s.str();
}

// ------------------------------------------------------------- EngineProcess

EngineProcess::~EngineProcess() {
  // A child already reaped is left alone, as its pid may belong to another process by now. The
  // blocking Reap ends soon, since SIGKILL cannot be caught or ignored.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
}

bool EngineProcess::Start(const EngineRunOptions& options) {
  result_ = EngineRunResult{};
  reaped_ = false;
  std::string binary = options.binary.empty() ? EngineBinary() : options.binary;
  if (binary.empty()) return false;
  if (options.systemImages) SystemImagesProvide(options);

  // Environment: inherited, then the headless defaults, then the test's own.
  std::map<std::string, std::optional<std::string>> changes = {
      {"SDL_VIDEODRIVER", "offscreen"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"KIRU_MESSAGEBOX", "auto"},
  };
  // A nullopt stays in the map as a marker: the loop below drops the inherited variable, and the
  // one after it adds nothing back.
  for (const auto& [name, value] : options.env) changes[name] = value;
  std::vector<std::string> envStrings;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) envStrings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // These pointers refer into envStrings, which must not change from here until execve. The same
  // holds for argv and argStrings.
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings;
  argStrings.push_back(binary);
  for (const std::string& arg : options.args) argStrings.push_back(arg);
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  int execPipe[2];  // closed on exec; carries errno when exec fails
  if (pipe(outPipe) != 0) return false;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    return false;
  }

  pid_t pid = fork();
  if (pid == 0) {
    // The engine starts with the default dispositions of the quit signals,
    // whatever the test runner was started with.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    close(execPipe[0]);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      int error = errno;
      ssize_t ignored = write(execPipe[1], &error, sizeof error);
      (void)ignored;
      // _exit skips the exit handlers and stdio buffers copied from the test process, which would
      // otherwise run or be flushed twice.
      _exit(127);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    int error = errno;
    ssize_t ignored = write(execPipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  // The parent must drop its write ends; while it held them, the read below and Drain would never
  // see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(execPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    close(execPipe[0]);
    return false;
  }
  int execError = 0;
  ssize_t got;
  do {
    // Blocks until the exec is decided: 0 bytes mean that it succeeded and closed the pipe, while
    // a failed chdir or execve delivers its errno.
    got = read(execPipe[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(execPipe[0]);

  // Stored even when exec failed, so that Wait or the destructor can reap the child.
  pid_ = pid;
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  deadline_ = NowSeconds() + options.timeLimitSeconds;
  result_.started = got == 0;
  if (!result_.started) {
    result_.err = std::string("exec failed: ") + std::strerror(execError) + "\n";
  }
  return result_.started;
}

// Reads what the child wrote, waiting at most timeoutMs for the first bytes.
// Returns false once both pipes are closed.
bool EngineProcess::Drain(int timeoutMs) {
  pollfd fds[2];
  int count = 0;
  if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
  if (count == 0) return false;
  int ready = poll(fds, static_cast<nfds_t>(count), timeoutMs);
  // A timeout or an interrupted poll says nothing about the pipes, so they still count as open.
  if (ready <= 0) return true;
  for (int i = 0; i < count; ++i) {
    // A hang-up must be read too: output may be left in the pipe, and only a read of 0 bytes
    // closes it here.
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[4096];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    bool isOut = fds[i].fd == outFd_;
    if (n <= 0) {
      CloseFd(isOut ? outFd_ : errFd_);
      continue;
    }
    (isOut ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool EngineProcess::Reap(bool block) {
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  pid_t done;
  do {
    // With WNOHANG, waitpid returns 0 for a child that still runs, which leaves reaped_ false.
    done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) {
    reaped_ = true;
    status_ = status;
  }
  return reaped_;
}

bool EngineProcess::Running() {
  if (pid_ <= 0) return false;
  Drain(0);
  return !Reap(false);
}

void EngineProcess::Signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// The search comes before the deadline check, so text that has already arrived counts even after
// the limit.
bool EngineProcess::WaitForStderr(std::string_view text) {
  while (result_.err.find(text) == std::string::npos) {
    if (NowSeconds() >= deadline_) return false;
    if (!Drain(20) && Reap(false)) return result_.err.find(text) != std::string::npos;
    if (Reap(false)) {
      while (Drain(0)) {
      }
      return result_.err.find(text) != std::string::npos;
    }
  }
  return true;
}

void EngineProcess::Finish() {
  // Collect the rest of the output: the pipes close when the child (and
  // anything it started) has gone.
  while (Drain(50)) {
    // A process that outlives the child can hold the pipes open; reading then stops five seconds
    // past the deadline.
    if (NowSeconds() >= deadline_ + 5) break;
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
  // After a timeout the status is that of SIGKILL, so exited stays false and signal is 9.
  if (WIFEXITED(status_)) {
    result_.exited = true;
    result_.exitCode = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    result_.signal = WTERMSIG(status_);
  }
  std::istringstream lines(result_.err);
  std::string line;
  const std::string prefix = "messagebox: ";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      result_.messageBoxes.push_back(line.substr(prefix.size()));
    }
  }
}

EngineRunResult EngineProcess::Wait() {
  if (pid_ <= 0) return result_;
  if (!reaped_) {
    // Reap is tried before the clock is read, so a child that has already ended is not reported as
    // timed out.
    while (!Reap(false)) {
      if (NowSeconds() >= deadline_) {
        result_.timedOut = true;
        kill(pid_, SIGKILL);
        Reap(true);
        break;
      }
      // Reading while waiting keeps the child from blocking on a full pipe.
      Drain(20);
    }
  }
  Finish();
  return result_;
}

EngineRunResult RunEngine(const EngineRunOptions& options) {
  EngineProcess process;
  if (!process.Start(options)) {
    // Collects the child whose exec failed: the result has exit code 127 and the exec error in
    // err. If no child was made, Wait returns at once.
    EngineRunResult failed = process.Wait();
    failed.started = false;
    return failed;
  }
  return process.Wait();
}

EngineRunResult RunEngineOn(const std::filesystem::path& gameFolder,
                            const std::vector<std::string>& optionsBeforeFolder,
                            const std::map<std::string, std::optional<std::string>>& env, double timeLimitSeconds) {
  EngineRunOptions options;
  options.args = optionsBeforeFolder;
  // The folder goes last, where GameFolderOf looks first.
  options.args.push_back(gameFolder.string());
  options.env = env;
  options.timeLimitSeconds = timeLimitSeconds;
  return RunEngine(options);
}

}  // namespace kiru::test
