// Skipping through text pages: build/kiru runs headless on a game whose start
// script turns the skip mode on and then shows 2000 pages, each a line of
// text and a key wait, and ends. The same game with no pages measures the
// start and the end alone; the pages' share of the wall time gives pages per
// second. While skipping, a page is not composed and presented on its own:
// the frame thread shows the scene at most once a refresh.
//
// With KIRU_SKIP_BEFORE set to another engine binary (one built from an
// earlier tree, say), both are run in turn, interleaved, and the table at
// the end gives both rates and their ratio.
//
// The engine binary is ../kiru next to this program (build/bench/bench_skip),
// or the path in KIRU_SKIP_BINARY.
#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 2000;
constexpr int kRounds = 5;

fs::path EngineBinary() {
  if (const char* given = std::getenv("KIRU_SKIP_BINARY")) return given;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kiru";
}

void FileWrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 1 x 1 24-bit BMP: the system image every start loads.
std::string TinyBmp() {
  const uint8_t bytes[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                           0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0, 0, 0, 0,
                           0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0, 0};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

fs::path GameMake(const std::string& name, int pages) {
  const fs::path game = fs::temp_directory_path() / name;
  fs::create_directories(game);
  FileWrite(game / "default.ini", "WindowSize = 640 480\n");
  FileWrite(game / "system.krg", TinyBmp());
  std::string script = "SkipModeSet()\n";
  for (int i = 0; i < pages; ++i) script += "StrOut(\"page " + std::to_string(i) + " of the text\")\nKeyWait()\n";
  FileWrite(game / "start.krs", script);
  return game;
}

// Seconds from the fork of the engine to its end; negative when it failed.
double RunSeconds(const fs::path& binary, const fs::path& game) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    if (chdir(game.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void SkipPages(benchmark::State& state) {
  std::vector<fs::path> binaries{EngineBinary()};
  if (const char* before = std::getenv("KIRU_SKIP_BEFORE")) binaries.emplace_back(before);
  for (const fs::path& binary : binaries) {
    if (!fs::exists(binary)) {
      state.SkipWithError(("engine binary not found: " + binary.string()).c_str());
      return;
    }
  }
  const fs::path pages = GameMake("kiru-skip-pages-" + std::to_string(getpid()), kPages);
  const fs::path empty = GameMake("kiru-skip-empty-" + std::to_string(getpid()), 0);
  std::vector<std::vector<double>> rates(binaries.size());
  for (auto _ : state) {
    // Each binary in turn, the order turning every round.
    for (size_t k = 0; k < binaries.size(); ++k) {
      const size_t which = (k + static_cast<size_t>(state.iterations())) % binaries.size();
      const fs::path& binary = binaries[which];
      const double base = RunSeconds(binary, empty);
      const double all = RunSeconds(binary, pages);
      if (base < 0 || all < 0) {
        state.SkipWithError(("the engine did not end cleanly: " + binary.string()).c_str());
        break;
      }
      rates[which].push_back(kPages / std::max(all - base, 1e-6));
    }
  }
  state.counters["pages_per_s"] = Median(rates[0]);
  std::printf("\n%-12s %14s\n", "engine", "pages/s");
  std::printf("%-12s %14.0f\n", "this", Median(rates[0]));
  if (binaries.size() > 1) {
    state.counters["before_pages_per_s"] = Median(rates[1]);
    std::printf("%-12s %14.0f\n", "before", Median(rates[1]));
    std::printf("%-12s %14.2f\n", "this/before", Median(rates[0]) / std::max(Median(rates[1]), 1e-9));
  }
  std::error_code ec;
  fs::remove_all(pages, ec);
  fs::remove_all(empty, ec);
}

BENCHMARK(SkipPages)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
