// Composition of a 640 x 480 image by kind, on each blend path the processor
// has. The masks are random words, except for the "grey" rows: random greys
// with the alpha a PNG mask keeps, read through the narrow mask.
//
// Each kind has a benchmark for each path alone, and one that composes with
// the three paths side by side, in turn within every iteration, so that a
// busy machine slows them alike. By default every benchmark runs 5 times,
// interleaved in random order; the table at the end gives the medians of the
// side-by-side runs: the time of each path and its speed against scalar.
// Google Benchmark's own flags override the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/side_by_side.h"
#include "graphics/blit.h"
#include "graphics/surface.h"

namespace {

// The source and destination of a kind's benchmarks; false when the source
// has no narrow mask that it should have.
bool Prepare(kiru::Surface& src, kiru::Surface& dst, int32_t kind, bool grey) {
  src.SurfaceCreate(640, 480, 32);
  dst.SurfaceCreate(640, 480, 32);
  src.SurfaceMaskCreate();
  uint32_t seed = 1;
  for (int i = 0; i < 640 * 480; ++i) {
    seed = seed * 1103515245u + 12345u;
    src.ColorBits[i] = seed;
    const uint32_t g = (seed >> 8) & 0xFF;
    src.MaskBits[i] = grey ? g * 0x010101u | (255u - g) << 24 : (seed >> 8) & 0x00FFFFFF;
    if (kind == kiru::kSurfaceColorKey && (seed >> 28) == 0) src.ColorBits[i] = src.ColorBits[0];
    dst.ColorBits[i] = seed ^ 0x5A5A5A5A;
  }
  src.Kind = kind;
  return !grey || src.MaskNarrowBuild();
}

void Compose(benchmark::State& state, int32_t kind, int32_t t, bool grey, kiru::BlitPath path) {
  if (kiru::BlitPathSet(path) != path) {
    state.SkipWithError("path not available");
    return;
  }
  kiru::Surface src, dst;
  if (!Prepare(src, dst, kind, grey)) {
    state.SkipWithError("no narrow mask");
    return;
  }
  for (auto _ : state) {
    kiru::SurfaceCompose(dst, 0, 0, src, 0, 0, 640, 480, t);
    benchmark::DoNotOptimize(dst.ColorBits[0]);
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

constexpr std::pair<const char*, kiru::BlitPath> kPaths[] = {
    {"scalar", kiru::BlitPath::Scalar}, {"sse2", kiru::BlitPath::Sse2}, {"avx2", kiru::BlitPath::Avx2}};
using kiru::bench::kSideBySide;

// The three paths in turn, each on its own destination, starting each
// iteration with the next one; the paths the processor lacks are left out.
void SideBySide(benchmark::State& state, int32_t kind, int32_t t, bool grey) {
  using Clock = std::chrono::steady_clock;
  kiru::Surface src, dst[3];
  for (kiru::Surface& d : dst) {
    if (!Prepare(src, d, kind, grey)) {
      state.SkipWithError("no narrow mask");
      return;
    }
  }
  const kiru::BlitPath was = kiru::BlitPathGet();
  double seconds[3] = {0, 0, 0};
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int which = (turn + k) % 3;
      if (!kiru::BlitPathSupported(kPaths[which].second)) continue;
      kiru::BlitPathSet(kPaths[which].second);
      const Clock::time_point start = Clock::now();
      kiru::SurfaceCompose(dst[which], 0, 0, src, 0, 0, 640, 480, t);
      benchmark::DoNotOptimize(dst[which].ColorBits[0]);
      seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    turn = (turn + 1) % 3;
  }
  kiru::BlitPathSet(was);
  for (int which = 0; which < 3; ++which) {
    if (seconds[which] <= 0) continue;
    const std::string path = kPaths[which].first;
    state.counters[path + "_us"] = benchmark::Counter(seconds[which] * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["scalar/" + path] = seconds[0] / seconds[which];
  }
}

// Keeps the console output and remembers the counters of each side-by-side
// benchmark: their medians over the repetitions, or those of its one run.

std::vector<std::string> Register() {
  struct Kind {
    const char* name;
    int32_t kind, t;
    bool grey;
  } kinds[] = {
      {"opaque_t128", kiru::kSurfaceOpaque, 128, false},   {"masked", kiru::kSurfaceMasked, 0, false},
      {"masked_t64", kiru::kSurfaceMasked, 64, false},     {"masked_grey", kiru::kSurfaceMasked, 0, true},
      {"masked_grey_t64", kiru::kSurfaceMasked, 64, true}, {"colour_key", kiru::kSurfaceColorKey, 0, false},
      {"additive", kiru::kSurfaceAdditive, 0, false},      {"subtractive", kiru::kSurfaceSubtractive, 0, false}};
  std::vector<std::string> names;  // the table's rows, in order
  for (const Kind& k : kinds) {
    const std::string name = std::string("compose/") + k.name;
    names.push_back(name);
    for (auto [label, path] : kPaths) {
      benchmark::RegisterBenchmark((name + "/" + label).c_str(),
                                   [k, path = path](benchmark::State& s) { Compose(s, k.kind, k.t, k.grey, path); });
    }
    benchmark::RegisterBenchmark((name + kSideBySide).c_str(),
                                 [k](benchmark::State& s) { SideBySide(s, k.kind, k.t, k.grey); });
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> names = Register();
  if (!kiru::bench::SideBySideInitialize(argc, argv)) return 1;
  kiru::bench::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-26s %11s %11s %11s %14s %14s\n", "kind", "scalar us", "sse2 us", "avx2 us", "scalar/sse2",
              "scalar/avx2");
  for (const std::string& name : names) {
    const auto row = reporter.rows.find(name);
    if (row == reporter.rows.end()) continue;
    const std::map<std::string, double>& c = row->second;
    auto cell = [&c](const char* counter, int width, int precision) {  // "-" for a path the processor lacks
      const auto at = c.find(counter);
      if (at == c.end()) {
        std::printf(" %*s", width, "-");
      } else {
        std::printf(" %*.*f", width, precision, at->second);
      }
    };
    std::printf("%-26s", name.c_str());
    cell("scalar_us", 11, 1);
    cell("sse2_us", 11, 1);
    cell("avx2_us", 11, 1);
    cell("scalar/sse2", 14, 2);
    cell("scalar/avx2", 14, 2);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
