// How long the engine takes to end after the player closes it: build/kiru
// runs headless on a game whose start script shows one image and waits; the
// test driver presses Esc once the game waits, and the closing box is
// answered OK at once (KIRU_MESSAGEBOX=auto). Measured is the wall time from
// the box's line on stderr to the end of the process: the save of the
// system files, the stop of every thread and the shutdown of the display.
//
// The engine binary is ../kiru next to this program (build/bench/bench_close),
// or the path in KIRU_CLOSE_BINARY.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path EngineBinary() {
  if (const char* given = std::getenv("KIRU_CLOSE_BINARY")) return given;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kiru";
}

void FileWrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the engine once; the seconds from the closing box to its end, or a
// negative value when the run went wrong.
double CloseSeconds(const fs::path& binary, const fs::path& game) {
  int err[2];
  if (pipe(err) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    setenv("KIRU_DRIVER", (game / "driver.txt").c_str(), 1);
    if (chdir(game.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  if (pid < 0) {
    close(err[0]);
    return -1;
  }
  // Read stderr until it closes (the process has ended); note when the
  // closing box was written.
  std::string text;
  bool boxSeen = false;
  std::chrono::steady_clock::time_point box;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(err[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (!boxSeen && text.find("messagebox: ") != std::string::npos) {
        boxSeen = true;
        box = std::chrono::steady_clock::now();
      }
    }
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!boxSeen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - box).count();
}

void CloseTime(benchmark::State& state) {
  const fs::path binary = EngineBinary();
  if (!fs::exists(binary)) {
    state.SkipWithError(("engine binary not found: " + binary.string()).c_str());
    return;
  }
  char pattern[] = "/tmp/kiru-close-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temp folder");
    return;
  }
  const fs::path game = pattern;
  FileWrite(game / "default.ini", "WindowSize = 640 480\n");
  FileWrite(game / "start.krs", "Wait(600000)\n");
  FileWrite(game / "driver.txt", "wait\nkey ESCAPE\n");
  for (auto _ : state) {
    const double seconds = CloseSeconds(binary, game);
    if (seconds < 0) {
      state.SkipWithError("the engine did not end through its closing box");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::error_code ec;
  fs::remove_all(game, ec);
}

BENCHMARK(CloseTime)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
