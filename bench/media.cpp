// The movie player's cost.
//
// BM_MovieDecodeShow/W/H/side_by_side: a generated movie of W x H (MPEG-1
// video at 25 pictures a second with moving gradients, MPEG audio layer 2),
// decoded by the engine's movie decoder as the player does (each picture
// converted to the window's size, 640 x 480, and handed to the movie picture
// as the clock thread does; the sound resampled to 44100 Hz stereo), and the
// same file decoded to nothing by the `ffmpeg` command line on one thread,
// in turn in each iteration (CPU time of each, the command's start-up
// included). Counters: share_of_realtime = the engine's CPU time per second
// of movie (goal at 1280 x 720: well under 0.25 of one
// core), ours_ms and ffmpeg_ms for the whole file, and ratio = ours /
// ffmpeg (the conversion to the window's size and the hand-over are ours
// alone).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/side_by_side.h"
#include "platform/movie_picture.h"
#include "sound/movie_decode.h"
#include "tools/movie_writer.h"

namespace {

constexpr double kSeconds = 4.0;

std::string MovieFile(int32_t width, int32_t height) {
  const std::string path = "/tmp/kiru-bench-media-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           std::to_string(getpid()) + ".mpg";
  static std::vector<std::string> made;
  for (const std::string& p : made) {
    if (p == path) return path;
  }
  kiru::tools::MovieSpec spec;
  spec.width = width;
  spec.height = height;
  spec.seconds = kSeconds;
  spec.videoBitRate = static_cast<int64_t>(width) * height * 4;
  spec.picture = [width, height](int32_t index, double, std::vector<uint32_t>& rgb) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t r = static_cast<uint32_t>((x + index * 4) & 0xFF);
        const uint32_t g = static_cast<uint32_t>((y + index * 2) & 0xFF);
        const uint32_t b = static_cast<uint32_t>(((x ^ y) + index) & 0xFF);
        rgb[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
      }
    }
  };
  std::string why;
  if (!kiru::tools::MovieWrite(path, spec, &why)) {
    std::fprintf(stderr, "bench_media: %s\n", why.c_str());
    std::exit(1);
  }
  made.push_back(path);
  std::atexit([] {
    for (const std::string& p : made) std::remove(p.c_str());
  });
  return path;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The engine's decode and hand-over of the whole file; its CPU seconds.
double OursOnce(const std::string& path) {
  const double start = CpuSeconds();
  std::unique_ptr<kiru::MovieDecoder> d = kiru::MovieDecoder::Open(kiru::MovieSource::File(path));
  if (d == nullptr) return -1;
  d->PictureSizeSet(640, 480);
  kiru::MovieOutput out;
  out.picture = [](int64_t, int64_t, const uint32_t* pixels, int32_t width, int32_t height) {
    kiru::MoviePictureFrameSet(pixels, width, height, width);
    kiru::MoviePictureTake();
  };
  volatile int64_t sink = 0;
  out.sound = [&sink](int64_t, const int16_t* samples, size_t frames) { sink = sink + samples[frames]; };
  while (d->Step(out)) {
  }
  return CpuSeconds() - start;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The command line's decode of the same file to nothing; the CPU seconds of
// its process (its start-up included).
double FfmpegOnce(const std::string& path) {
  const std::string command = "ffmpeg -nostdin -v quiet -threads 1 -i '" + path + "' -f null - >/dev/null 2>&1";
  const double start = ChildrenCpuSeconds();
  if (std::system(command.c_str()) != 0) return -1;
  return ChildrenCpuSeconds() - start;
}

void BM_MovieDecodeShow(benchmark::State& state) {
  const std::string path = MovieFile(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  kiru::MoviePictureBind(nullptr, [] { return true; });  // frames are taken at once, drawn nowhere
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const double a = OursOnce(path);
    const double b = FfmpegOnce(path);
    if (a < 0 || b < 0) {
      state.SkipWithError("the movie did not decode");
      break;
    }
    ours += a;
    theirs += b;
  }
  kiru::MoviePictureUnbind(nullptr);
  const double n = static_cast<double>(state.iterations());
  state.counters["share_of_realtime"] = ours / n / kSeconds;
  state.counters["ours_ms"] = ours / n * 1000;
  state.counters["ffmpeg_ms"] = theirs / n * 1000;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_MovieDecodeShow)
    ->Name(std::string("BM_MovieDecodeShow/640x480") + kiru::bench::kSideBySide)
    ->Args({640, 480})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_MovieDecodeShow)
    ->Name(std::string("BM_MovieDecodeShow/1280x720") + kiru::bench::kSideBySide)
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!kiru::bench::SideBySideInitialize(argc, argv)) return 1;
  kiru::bench::SideBySideReporter reporter({"share_of_realtime", "ours_ms", "ffmpeg_ms", "ratio"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-28s %18s %10s %10s %8s\n", "movie", "share_of_realtime", "ours_ms", "ffmpeg_ms", "ratio");
  for (const auto& [name, c] : reporter.rows) {
    std::printf("%-28s %18.3f %10.1f %10.1f %8.2f\n", name.c_str(), c.at("share_of_realtime"), c.at("ours_ms"),
                c.at("ffmpeg_ms"), c.at("ratio"));
  }
  benchmark::Shutdown();
  return 0;
}
