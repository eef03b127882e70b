// Skipping through text pages, side by side: the whole engine runs headless
// (offscreen video, dummy audio) on a game whose start script makes itself
// skippable, turns the skip mode on and shows 10000 pages, each a line of
// text, a key wait and a page feed, then ends. The same game without pages
// measures the start and the end alone; the pages' share gives pages per
// second.
//
// Each run is a child process that runs the engine in place (EngineMain
// after a fork), so one build compares the engine as it is ("paced": while
// skipping the screen is updated at most once a refresh) with the same
// engine with that pacing switched off ("every": each page composed and
// presented as soon as it is drawn, as before). With KIRU_SKIP_BEFORE set to
// another engine binary (one built from an earlier tree, say) that binary
// runs too, as a third contender. The contenders run in turn within each
// round, the order turning every round, and the table gives medians: pages
// per second, pictures presented per page and per second of the pages (not
// known for another binary), the context switches and the processor time
// per page (the child's, from wait4), and the ratios to the pacing switched
// off.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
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

#include "app/startup.h"
#include "app/wiring.h"
#include "graphics/screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 10000;
constexpr int kRounds = 7;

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

// The start script is not skippable until it says so (its skip mode starts
// at 0): without ScriptSkipMode(1) the skip mode only passes the key waits,
// and every character still waits out the text speed.
fs::path GameMake(const std::string& name, int pages) {
  const fs::path game = fs::temp_directory_path() / name;
  fs::create_directories(game);
  FileWrite(game / "default.ini", "WindowSize = 640 480\n");
  FileWrite(game / "system.krg", TinyBmp());
  std::string script = "ScriptSkipMode(1)\nSkipModeSet()\n";
  for (int i = 0; i < pages; ++i) {
    script += "StrOut(\"page " + std::to_string(i) + " of the text, skipped at once\")\nKeyWait()\nPF()\n";
  }
  FileWrite(game / "start.krs", script);
  return game;
}

struct Contender {
  std::string name;
  fs::path binary;  // empty: this engine, in place
  bool pacing = true;
};

struct Run {
  bool ok = false;
  double seconds = 0;     // wall time from the fork to the end
  double cpuSeconds = 0;  // the child's user and system time
  double switches = 0;    // the child's context switches
  double presents = -1;   // pictures handed to the main thread; -1 not known
};

// The engine on `game` in a child process.
Run RunOnce(const Contender& who, const fs::path& game) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    if (chdir(game.c_str()) != 0) _exit(127);
    if (!who.binary.empty()) {
      execl(who.binary.c_str(), who.binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    kiru::ScreenSkipPacingSet(who.pacing);
    kiru::AppDoorsInstall();
    char program[] = "kiru";
    char* argv[] = {program, nullptr};
    const int code = kiru::EngineMain(1, argv);
    const uint64_t presents = kiru::ScreenPresentsTotal();
    if (write(pipeFds[1], &presents, sizeof presents) != sizeof presents) _exit(126);
    _exit(code);
  }
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return {};
  }
  uint64_t presents = 0;
  const bool told = read(pipeFds[0], &presents, sizeof presents) == sizeof presents;
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
  if (told) run.presents = static_cast<double>(presents);
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> pagesPerSecond, presentsPerPage, presentsPerSecond, switchesPerPage, cpuUsPerPage;
};

void SkipPages(benchmark::State& state) {
  std::vector<Contender> contenders{{"paced", {}, true}, {"every", {}, false}};
  if (const char* before = std::getenv("KIRU_SKIP_BEFORE")) {
    if (!fs::exists(before)) {
      state.SkipWithError((std::string("engine binary not found: ") + before).c_str());
      return;
    }
    contenders.push_back({"before", before, true});
  }
  const std::string tag = std::to_string(getpid());
  const fs::path pages = GameMake("kiru-skip-pages-" + tag, kPages);
  const fs::path empty = GameMake("kiru-skip-empty-" + tag, 0);
  std::vector<Figures> figures(contenders.size());
  for (auto _ : state) {
    for (size_t k = 0; k < contenders.size(); ++k) {
      const size_t which = (k + static_cast<size_t>(state.iterations())) % contenders.size();
      const Run base = RunOnce(contenders[which], empty);
      const Run all = RunOnce(contenders[which], pages);
      if (!base.ok || !all.ok) {
        state.SkipWithError(("the engine did not end cleanly: " + contenders[which].name).c_str());
        break;
      }
      Figures& f = figures[which];
      const double seconds = std::max(all.seconds - base.seconds, 1e-6);
      f.pagesPerSecond.push_back(kPages / seconds);
      if (all.presents >= 0 && base.presents >= 0) {
        f.presentsPerPage.push_back((all.presents - base.presents) / kPages);
        f.presentsPerSecond.push_back((all.presents - base.presents) / seconds);
      }
      f.switchesPerPage.push_back((all.switches - base.switches) / kPages);
      f.cpuUsPerPage.push_back((all.cpuSeconds - base.cpuSeconds) * 1e6 / kPages);
    }
  }
  std::printf("\n%d pages skipped, median of %d interleaved rounds:\n", kPages, kRounds);
  std::printf("%-8s %10s %14s %11s %14s %12s %10s\n", "engine", "pages/s", "presents/page", "presents/s",
              "switches/page", "cpu us/page", "rate/every");
  const double every = Median(figures[1].pagesPerSecond);
  for (size_t k = 0; k < contenders.size(); ++k) {
    const Figures& f = figures[k];
    const double rate = Median(f.pagesPerSecond);
    char perPage[32] = "-";
    char perSecond[32] = "-";
    if (!f.presentsPerPage.empty()) {
      std::snprintf(perPage, sizeof perPage, "%.4f", Median(f.presentsPerPage));
      std::snprintf(perSecond, sizeof perSecond, "%.0f", Median(f.presentsPerSecond));
    }
    std::printf("%-8s %10.0f %14s %11s %14.2f %12.1f %10.2f\n", contenders[k].name.c_str(), rate, perPage, perSecond,
                Median(f.switchesPerPage), Median(f.cpuUsPerPage), rate / std::max(every, 1e-9));
    state.counters[contenders[k].name + "_pages_per_s"] = rate;
  }
  std::error_code ec;
  fs::remove_all(pages, ec);
  fs::remove_all(empty, ec);
}

BENCHMARK(SkipPages)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
