// Composition of a 640 x 480 image by kind, on each blend path the processor
// has. The masks are random words, except for the "grey" rows: random greys
// with the alpha a PNG mask keeps, read through the narrow mask.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "graphics/blit.h"
#include "graphics/surface.h"

namespace {

void Compose(benchmark::State& state, int32_t kind, int32_t t, bool grey, kiru::BlitPath path) {
  if (kiru::BlitPathSet(path) != path) {
    state.SkipWithError("path not available");
    return;
  }
  kiru::Surface src, dst;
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
  if (grey && !src.MaskNarrowBuild()) {
    state.SkipWithError("no narrow mask");
    return;
  }
  for (auto _ : state) {
    kiru::SurfaceCompose(dst, 0, 0, src, 0, 0, 640, 480, t);
    benchmark::DoNotOptimize(dst.ColorBits[0]);
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void Register() {
  struct Kind {
    const char* name;
    int32_t kind, t;
    bool grey;
  } kinds[] = {
      {"opaque_t128", kiru::kSurfaceOpaque, 128, false},   {"masked", kiru::kSurfaceMasked, 0, false},
      {"masked_t64", kiru::kSurfaceMasked, 64, false},     {"masked_grey", kiru::kSurfaceMasked, 0, true},
      {"masked_grey_t64", kiru::kSurfaceMasked, 64, true}, {"colour_key", kiru::kSurfaceColorKey, 0, false},
      {"additive", kiru::kSurfaceAdditive, 0, false},      {"subtractive", kiru::kSurfaceSubtractive, 0, false}};
  for (const Kind& k : kinds) {
    for (auto [label, path] : {std::pair{"scalar", kiru::BlitPath::Scalar}, std::pair{"sse2", kiru::BlitPath::Sse2},
                               std::pair{"avx2", kiru::BlitPath::Avx2}}) {
      benchmark::RegisterBenchmark((std::string("compose/") + k.name + "/" + label).c_str(),
                                   [k, path = path](benchmark::State& s) { Compose(s, k.kind, k.t, k.grey, path); });
    }
  }
}

const int registered = (Register(), 0);

}  // namespace

BENCHMARK_MAIN();
