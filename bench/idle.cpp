// The engine at rest and at its start, headless.
//
// IdleCpu: build/kiru runs on a game whose start script loads one background
// image and then waits; after the start has settled, the CPU time the whole
// process uses over 10 s of wall time is read from the scheduler's per-thread
// run times (/proc/<pid>/task/*/schedstat, nanoseconds). Three runs; the
// median is reported as core_percent, with the wake-ups per second of the
// process. A static scene should cost well under 0.3% of one core.
//
// StartToFirstPresent: from the fork of the engine to its first present (the
// offscreen driver writes each presented frame to a file when
// SDL_VIDEO_OFFSCREEN_SAVE_FRAMES is set; the file's creation is seen through
// inotify), against the same for a bare program of this binary that makes a
// window, a software renderer and a streaming texture and presents once.
// Interleaved runs; medians and their ratio.
//
// The engine binary is ../kiru next to this program (build/bench/bench_idle),
// or the path in KIRU_IDLE_BINARY.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kSettleSeconds = 2.0;
constexpr double kIdleSeconds = 10.0;
constexpr int kIdleRuns = 3;
constexpr int kStartRuns = 9;
constexpr const char* kBareFlag = "--bare-present";

fs::path SelfBinary() { return fs::read_symlink("/proc/self/exe"); }

fs::path EngineBinary() {
  // Absolute: the engine is started from inside its game folder.
  if (const char* given = std::getenv("KIRU_IDLE_BINARY")) return fs::absolute(given);
  return SelfBinary().parent_path().parent_path() / "kiru";
}

void FileWrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 640 x 480 24-bit BMP with a diagonal gradient.
std::string BackgroundBmp() {
  const int w = 640, h = 480, stride = w * 3;
  std::string bmp = "BM";
  Le(bmp, 54 + stride * h, 4);
  Le(bmp, 0, 4);
  Le(bmp, 54, 4);
  Le(bmp, 40, 4);
  Le(bmp, w, 4);
  Le(bmp, h, 4);
  Le(bmp, 1, 2);
  Le(bmp, 24, 2);
  Le(bmp, 0, 4);
  Le(bmp, stride * h, 4);
  Le(bmp, 2835, 4);
  Le(bmp, 2835, 4);
  Le(bmp, 0, 4);
  Le(bmp, 0, 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bmp.push_back(static_cast<char>((x + y) & 0xFF));
      bmp.push_back(static_cast<char>(y & 0xFF));
      bmp.push_back(static_cast<char>(x & 0xFF));
    }
  }
  return bmp;
}

// A game folder with the idle scene; removed with the object.
struct Game {
  Game() {
    char pattern[] = "/tmp/kiru-idle-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path = pattern;
    FileWrite(path / "default.ini", "WindowSize = 640 480\n");
    FileWrite(path / "bg.bmp", BackgroundBmp());
    FileWrite(path / "start.krs", "GraphicLoad(0, \"bg.bmp\")\nWait(600000)\n");
  }
  ~Game() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  fs::path path;
};

// Starts `binary` (with `arg` when not null) headless in `folder`.
pid_t Spawn(const fs::path& binary, const char* arg, const fs::path& folder, bool saveFrames) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    if (saveFrames) setenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES", "1", 1);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), arg, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

struct ProcessTimes {
  double cpuSeconds = -1;  // run time of every thread
  uint64_t switches = 0;   // context switches of every thread
};

ProcessTimes Times(pid_t pid) {
  ProcessTimes times;
  std::error_code ec;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  bool any = false;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    uint64_t run = 0, queued = 0, slices = 0;
    if (!(in >> run >> queued >> slices)) continue;
    ns += static_cast<double>(run);
    times.switches += slices;
    any = true;
  }
  if (any) times.cpuSeconds = ns * 1e-9;
  return times;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void IdleCpu(benchmark::State& state) {
  const fs::path binary = EngineBinary();
  if (!fs::exists(binary)) {
    state.SkipWithError(("engine binary not found: " + binary.string()).c_str());
    return;
  }
  Game game;
  if (game.path.empty()) {
    state.SkipWithError("no temp folder");
    return;
  }
  std::vector<double> percents;
  std::vector<double> wakeups;
  for (auto _ : state) {
    for (int run = 0; run < kIdleRuns; ++run) {
      const pid_t pid = Spawn(binary, nullptr, game.path, false);
      if (pid < 0) {
        state.SkipWithError("fork failed");
        return;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
      const ProcessTimes before = Times(pid);
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
      const ProcessTimes after = Times(pid);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // An engine that has ended is a zombie until reaped, with no threads
      // left to count.
      int status = 0;
      const bool ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) End(pid);
      if (ended || before.cpuSeconds < 0 || after.cpuSeconds < 0) {
        state.SkipWithError("the engine ended before the measurement was done");
        return;
      }
      percents.push_back(100.0 * (after.cpuSeconds - before.cpuSeconds) / wall);
      wakeups.push_back(static_cast<double>(after.switches - before.switches) / wall);
    }
    state.SetIterationTime(kIdleRuns * kIdleSeconds);
  }
  state.counters["core_percent"] = Median(percents);
  state.counters["core_percent_max"] = *std::max_element(percents.begin(), percents.end());
  state.counters["wakeups_per_s"] = Median(wakeups);
}

// Seconds from the fork of `binary` to the creation of its first presented
// frame's file in `folder`; negative when it did not come within 10 s.
double FirstPresentSeconds(const fs::path& binary, const char* arg, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".bmp" && entry.path().filename().string().rfind("SDL_window", 0) == 0)
      fs::remove(entry.path());
  }
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0) return -1;
  inotify_add_watch(watch, folder.c_str(), IN_CREATE);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Spawn(binary, arg, folder, true);
  double seconds = -1;
  const auto limit = start + std::chrono::seconds(10);
  while (pid > 0 && seconds < 0 && std::chrono::steady_clock::now() < limit) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::strncmp(event->name, "SDL_window", 10) == 0) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        break;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (pid > 0) End(pid);
  close(watch);
  return seconds;
}

void StartToFirstPresent(benchmark::State& state) {
  const fs::path binary = EngineBinary();
  if (!fs::exists(binary)) {
    state.SkipWithError(("engine binary not found: " + binary.string()).c_str());
    return;
  }
  Game game;
  if (game.path.empty()) {
    state.SkipWithError("no temp folder");
    return;
  }
  std::vector<double> engine;
  std::vector<double> bare;
  for (auto _ : state) {
    for (int run = 0; run < kStartRuns; ++run) {
      const double b = FirstPresentSeconds(SelfBinary(), kBareFlag, game.path);
      const double e = FirstPresentSeconds(binary, nullptr, game.path);
      if (b < 0 || e < 0) {
        state.SkipWithError("no first present within 10 s");
        return;
      }
      bare.push_back(b);
      engine.push_back(e);
    }
    state.SetIterationTime(Median(engine));
  }
  state.counters["engine_ms"] = 1000 * Median(engine);
  state.counters["bare_sdl_ms"] = 1000 * Median(bare);
  state.counters["ratio"] = Median(engine) / Median(bare);
}

BENCHMARK(IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(StartToFirstPresent)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare program: a window of the engine's size, a software renderer and a
// streaming texture, one white frame presented; then it waits to be ended.
int BarePresent() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 640, 480) : nullptr;
  if (texture == nullptr) return 1;
  std::vector<uint32_t> white(640 * 480, 0xFFFFFF);
  SDL_UpdateTexture(texture, nullptr, white.data(), 640 * 4);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kBareFlag) == 0) return BarePresent();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
