// CPU time of the engine while it idles: build/kiru runs headless on a game
// whose start script loads one background image and then waits; after the
// start has settled, the CPU seconds the process uses over 10 s of wall time
// are measured from /proc. With a static scene the frame thread only ticks,
// so this should stay far below 1% of one core.
//
// The engine binary is ../kiru next to this program (build/bench/bench_idle),
// or the path in KIRU_IDLE_BINARY.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

fs::path EngineBinary() {
  if (const char* given = std::getenv("KIRU_IDLE_BINARY")) return given;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kiru";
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

// utime + stime of the process, in seconds; negative when unreadable.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  // After the name: state is field 3 of the file, utime 14 and stime 15.
  if (f.size() < 13) return -1;
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void IdleCpu(benchmark::State& state) {
  const fs::path binary = EngineBinary();
  if (!fs::exists(binary)) {
    state.SkipWithError(("engine binary not found: " + binary.string()).c_str());
    return;
  }
  char pattern[] = "/tmp/kiru-idle-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temp folder");
    return;
  }
  const fs::path game = pattern;
  FileWrite(game / "default.ini", "WindowSize = 640 480\n");
  FileWrite(game / "bg.bmp", BackgroundBmp());
  FileWrite(game / "start.krs", "GraphicLoad(0, \"bg.bmp\")\nWait(600000)\n");

  double idleCpu = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("KIRU_MESSAGEBOX", "auto", 1);
      if (chdir(game.c_str()) != 0) _exit(127);
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) {
      state.SkipWithError("fork failed");
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const double before = ProcessCpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    const double after = ProcessCpuSeconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (before < 0 || after < 0) {
      state.SkipWithError("the engine ended before the measurement was done");
      break;
    }
    idleCpu = after - before;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_seconds"] = idleCpu;
  state.counters["core_percent"] = 100.0 * idleCpu / kIdleSeconds;
  std::error_code ec;
  fs::remove_all(game, ec);
}

BENCHMARK(IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
