// The pixel loops of glyph rendering: the ink spread of the border style and
// the 4:1 reduction, each as plain rows and as SSE2 and AVX2 rows that give
// the plain rows' pixels exactly.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/font.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIRU_FONT_X86 1
#endif

namespace kiru {

namespace {

constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr uint32_t kBlack = 0;

bool Ink(uint32_t pixel) { return (pixel & 0x00FFFFFFu) != kWhite; }

// ---------------------------------------------------------------- plain rows

void BorderSpreadScalar(Surface& canvas, int32_t cx, int32_t cy, int32_t k) {
  const int64_t reach = 4 * static_cast<int64_t>(k);
  const int64_t width = canvas.Width;
  const int64_t height = canvas.Height;
  // Left: an ink pixel at column x + reach (x < cx) inks columns x to
  // x + reach - 1. The writes lie left of every later source, so only the
  // ink drawn counts; one pass from the right keeps the nearest source.
  const int64_t first_source = reach;
  const int64_t last_source = std::min<int64_t>(static_cast<int64_t>(cx) + reach, width) - 1;
  const int64_t none = INT64_MAX / 2;
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* line = canvas.ColorRow(y);
    int64_t nearest = none;
    for (int64_t x = width - 1; x >= 0; --x) {
      const bool source = x >= first_source && x <= last_source && Ink(line[x]);
      if (nearest - x <= reach) line[x] = kBlack;
      if (source) nearest = x;
    }
  }
  // Down: an ink pixel at row r + reach counted from the bottom (r < cy)
  // inks rows r to r + reach - 1 of its column; in memory order the rows
  // run from the bottom, so one pass from the last row does it.
  const int64_t last_row = std::min<int64_t>(static_cast<int64_t>(cy) + reach, height) - 1;
  std::vector<int64_t> nearest(static_cast<size_t>(width), none);
  for (int64_t r = height - 1; r >= 0; --r) {
    uint32_t* line = canvas.ColorBits + static_cast<size_t>(r) * static_cast<size_t>(width);
    const bool sources = r >= reach && r <= last_row;
    for (int64_t x = 0; x < width; ++x) {
      const bool source = sources && Ink(line[x]);
      if (nearest[static_cast<size_t>(x)] - r <= reach) line[x] = kBlack;
      if (source) nearest[static_cast<size_t>(x)] = r;
    }
  }
}

void Downsample4xScalar(Surface& destination, const Surface& source) {
  const int32_t w = destination.Width;
  const int32_t h = destination.Height;
  // Per destination column, the byte sums of its block in 16-bit lanes:
  // bytes 0 and 2 in one word, bytes 1 and 3 in the other (16 x 255 fits).
  std::vector<uint32_t> even(static_cast<size_t>(w));
  std::vector<uint32_t> odd(static_cast<size_t>(w));
  const size_t source_width = static_cast<size_t>(source.Width);
  for (int32_t row = 0; row < h; ++row) {
    std::fill(even.begin(), even.end(), 0u);
    std::fill(odd.begin(), odd.end(), 0u);
    for (int32_t k = 0; k < 4; ++k) {
      const uint32_t* line = source.ColorBits + (static_cast<size_t>(row) * 4 + static_cast<size_t>(k)) * source_width;
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t* p = line + static_cast<size_t>(x) * 4;
        uint32_t e = 0;
        uint32_t o = 0;
        for (int i = 0; i < 4; ++i) {
          e += p[i] & 0x00FF00FFu;
          o += (p[i] >> 8) & 0x00FF00FFu;
        }
        even[static_cast<size_t>(x)] += e;
        odd[static_cast<size_t>(x)] += o;
      }
    }
    uint32_t* out = destination.ColorBits + static_cast<size_t>(row) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      out[x] = ((even[static_cast<size_t>(x)] >> 4) & 0x00FF00FFu) |
               (((odd[static_cast<size_t>(x)] >> 4) & 0x00FF00FFu) << 8);
    }
  }
}

// Destination pixels from `from` on of row `row`, each on its own: the plain
// form of the vector blocks.
void Downsample4xTail(Surface& destination, const Surface& source, int32_t row, int32_t from) {
  const size_t source_width = static_cast<size_t>(source.Width);
  const uint32_t* top = source.ColorBits + static_cast<size_t>(row) * 4 * source_width;
  uint32_t* out = destination.ColorBits + static_cast<size_t>(row) * static_cast<size_t>(destination.Width);
  for (int32_t x = from; x < destination.Width; ++x) {
    uint32_t even = 0;
    uint32_t odd = 0;
    for (size_t k = 0; k < 4; ++k) {
      const uint32_t* p = top + k * source_width + static_cast<size_t>(x) * 4;
      for (int i = 0; i < 4; ++i) {
        even += p[i] & 0x00FF00FFu;
        odd += (p[i] >> 8) & 0x00FF00FFu;
      }
    }
    out[x] = ((even >> 4) & 0x00FF00FFu) | (((odd >> 4) & 0x00FF00FFu) << 8);
  }
}

// ---------------------------------------------------------------- vector rows
//
// The 4:1 reduction on vectors sums the channels in 16-bit lanes: a load of
// four source pixels (one destination pixel's part of a source row) is
// widened into two halves of two pixels each, and both halves are added up
// over the four rows; the two halves of the sum then add to the block's
// four channel sums, which are shifted right by 4 and packed back to bytes.
// The SSE2 rows make 4 destination pixels a step, the AVX2 rows 8; the
// rest of a row is made on its own.
//
// The border spread on vectors works a row at a time from the last row in
// memory, doing both passes on the row before going on (the left pass of a
// row needs nothing but the row; the down pass of a row needs the rows after
// it in memory, already done).
//
// Left pass: with S[x] all ones where column x is a source, a pixel is inked
// when any of S[x + 1 .. x + reach] is. The window is built by doubling in
// place (S[x] |= S[x + h] for h = 1, 2, 4, ... below p, the largest power
// of two not above reach, so that S[x] covers x .. x + p - 1); then
// S[x + 1] | S[x + 1 + reach - p] covers x + 1 .. x + reach.
//
// Down pass: a counter per column holds how many more rows the nearest
// source above still inks: a row is inked where the counter is above 0,
// the counter then goes down by one, and a source row sets it to reach.
//
// Reach above 4 x kFontThickMax runs on the plain rows.

// The work buffers and bounds of one spread.
struct SpreadPlan {
  int32_t width = 0;
  int32_t reach = 0;
  int32_t span = 0;             // p
  int32_t count = 0;            // window entries computed per row: width + reach
  int32_t last_row = 0;         // last source row in memory (first is reach)
  std::vector<int32_t> range;   // all ones for the source columns, else 0
  std::vector<int32_t> window;  // S, zero from `width` on
  std::vector<int32_t> left;    // the down pass's counters

  SpreadPlan(const Surface& canvas, int32_t cx, int32_t cy, int32_t k) {
    width = canvas.Width;
    reach = 4 * k;
    span = 1;
    while (span * 2 <= reach) span *= 2;
    count = width + reach;
    last_row = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(cy) + reach, canvas.Height) - 1);
    const int64_t last_source = std::min<int64_t>(static_cast<int64_t>(cx) + reach, width) - 1;
    // Room for a whole vector past every entry read.
    const size_t room = static_cast<size_t>(count) + static_cast<size_t>(reach) + 16;
    range.assign(room, 0);
    for (int64_t x = reach; x <= last_source; ++x) range[static_cast<size_t>(x)] = -1;
    window.assign(room, 0);
    left.assign(static_cast<size_t>(width) + 8, 0);
  }
};

// One pixel of both passes from `from` on, the plain form of the vector
// blocks.
void SpreadTail(const SpreadPlan& plan, uint32_t* line, int32_t* left, int32_t from, bool sources) {
  const int32_t* s = plan.window.data();
  const int32_t far = 1 + plan.reach - plan.span;
  for (int32_t x = from; x < plan.width; ++x) {
    uint32_t pixel = line[x];
    if ((s[x + 1] | s[x + far]) != 0) pixel = kBlack;
    const bool covered = left[x] > 0;
    if (covered) --left[x];
    if (sources && Ink(pixel)) left[x] = plan.reach;
    line[x] = covered ? kBlack : pixel;
  }
}

void SourcesTail(SpreadPlan& plan, const uint32_t* line, int32_t from) {
  for (int32_t x = from; x < plan.width; ++x) plan.window[x] = Ink(line[x]) ? plan.range[x] : 0;
}

#if KIRU_FONT_X86

#define KIRU_SSE2 __attribute__((target("sse2")))
#define KIRU_AVX2 __attribute__((target("avx2")))

KIRU_SSE2 void BorderSpreadSse2(Surface& canvas, int32_t cx, int32_t cy, int32_t k) {
  SpreadPlan plan(canvas, cx, cy, k);
  const int32_t width = plan.width;
  const int32_t blocks = width & ~3;
  int32_t* s = plan.window.data();
  const int32_t* range = plan.range.data();
  int32_t* left = plan.left.data();
  const int32_t far = 1 + plan.reach - plan.span;
  const __m128i white = _mm_set1_epi32(static_cast<int32_t>(kWhite));
  const __m128i zero = _mm_setzero_si128();
  const __m128i reach = _mm_set1_epi32(plan.reach);
  for (int32_t r = canvas.Height - 1; r >= 0; --r) {
    uint32_t* line = canvas.ColorBits + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int32_t x = 0; x < blocks; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
      const __m128i paper = _mm_cmpeq_epi32(_mm_and_si128(p, white), white);
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(range + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + x), _mm_andnot_si128(paper, in));
    }
    SourcesTail(plan, line, blocks);
    for (int32_t h = 1; h < plan.span; h *= 2) {
      for (int32_t x = 0; x < plan.count; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + x), _mm_or_si128(a, b));
      }
    }
    const __m128i sources = r >= plan.reach && r <= plan.last_row ? _mm_set1_epi32(-1) : zero;
    for (int32_t x = 0; x < blocks; x += 4) {
      const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 1));
      const __m128i away = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + far));
      __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
      p = _mm_andnot_si128(_mm_or_si128(near, away), p);
      const __m128i paper = _mm_cmpeq_epi32(_mm_and_si128(p, white), white);
      const __m128i source = _mm_andnot_si128(paper, sources);
      const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + x));
      const __m128i covered = _mm_cmpgt_epi32(n, zero);
      const __m128i next = _mm_add_epi32(n, covered);  // one less where above 0
      _mm_storeu_si128(reinterpret_cast<__m128i*>(left + x),
                       _mm_or_si128(_mm_and_si128(source, reach), _mm_andnot_si128(source, next)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm_andnot_si128(covered, p));
    }
    SpreadTail(plan, line, left, blocks, r >= plan.reach && r <= plan.last_row);
  }
}

KIRU_AVX2 void BorderSpreadAvx2(Surface& canvas, int32_t cx, int32_t cy, int32_t k) {
  SpreadPlan plan(canvas, cx, cy, k);
  const int32_t width = plan.width;
  const int32_t blocks = width & ~7;
  int32_t* s = plan.window.data();
  const int32_t* range = plan.range.data();
  int32_t* left = plan.left.data();
  const int32_t far = 1 + plan.reach - plan.span;
  const __m256i white = _mm256_set1_epi32(static_cast<int32_t>(kWhite));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i reach = _mm256_set1_epi32(plan.reach);
  for (int32_t r = canvas.Height - 1; r >= 0; --r) {
    uint32_t* line = canvas.ColorBits + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int32_t x = 0; x < blocks; x += 8) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
      const __m256i paper = _mm256_cmpeq_epi32(_mm256_and_si256(p, white), white);
      const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(range + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + x), _mm256_andnot_si256(paper, in));
    }
    SourcesTail(plan, line, blocks);
    for (int32_t h = 1; h < plan.span; h *= 2) {
      for (int32_t x = 0; x < plan.count; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + h));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + x), _mm256_or_si256(a, b));
      }
    }
    const __m256i sources = r >= plan.reach && r <= plan.last_row ? _mm256_set1_epi32(-1) : zero;
    for (int32_t x = 0; x < blocks; x += 8) {
      const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 1));
      const __m256i away = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + far));
      __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
      p = _mm256_andnot_si256(_mm256_or_si256(near, away), p);
      const __m256i paper = _mm256_cmpeq_epi32(_mm256_and_si256(p, white), white);
      const __m256i source = _mm256_andnot_si256(paper, sources);
      const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + x));
      const __m256i covered = _mm256_cmpgt_epi32(n, zero);
      const __m256i next = _mm256_add_epi32(n, covered);  // one less where above 0
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + x), _mm256_blendv_epi8(next, reach, source));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), _mm256_andnot_si256(covered, p));
    }
    SpreadTail(plan, line, left, blocks, r >= plan.reach && r <= plan.last_row);
  }
}

KIRU_SSE2 void Downsample4xSse2(Surface& destination, const Surface& source) {
  const int32_t w = destination.Width;
  const int32_t blocks = w & ~3;
  const size_t source_width = static_cast<size_t>(source.Width);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t row = 0; row < destination.Height; ++row) {
    const uint32_t* top = source.ColorBits + static_cast<size_t>(row) * 4 * source_width;
    uint32_t* out = destination.ColorBits + static_cast<size_t>(row) * static_cast<size_t>(w);
    for (int32_t x = 0; x < blocks; x += 4) {
      __m128i sum[4] = {zero, zero, zero, zero};
      for (size_t k = 0; k < 4; ++k) {
        const uint32_t* p = top + k * source_width + static_cast<size_t>(x) * 4;
        for (int j = 0; j < 4; ++j) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * j));
          sum[j] = _mm_add_epi16(sum[j], _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
        }
      }
      for (__m128i& t : sum) t = _mm_add_epi16(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
      const __m128i low = _mm_srli_epi16(_mm_unpacklo_epi64(sum[0], sum[1]), 4);
      const __m128i high = _mm_srli_epi16(_mm_unpacklo_epi64(sum[2], sum[3]), 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    Downsample4xTail(destination, source, row, blocks);
  }
}

KIRU_AVX2 void Downsample4xAvx2(Surface& destination, const Surface& source) {
  const int32_t w = destination.Width;
  const int32_t blocks = w & ~7;
  const size_t source_width = static_cast<size_t>(source.Width);
  const __m256i zero = _mm256_setzero_si256();
  // packus leaves the pixels as 0 2 4 6 | 1 3 5 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t row = 0; row < destination.Height; ++row) {
    const uint32_t* top = source.ColorBits + static_cast<size_t>(row) * 4 * source_width;
    uint32_t* out = destination.ColorBits + static_cast<size_t>(row) * static_cast<size_t>(w);
    for (int32_t x = 0; x < blocks; x += 8) {
      // sum[j]: destination pixel 2j in the low lane, 2j + 1 in the high one.
      __m256i sum[4] = {zero, zero, zero, zero};
      for (size_t k = 0; k < 4; ++k) {
        const uint32_t* p = top + k * source_width + static_cast<size_t>(x) * 4;
        for (int j = 0; j < 4; ++j) {
          const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * j));
          sum[j] =
              _mm256_add_epi16(sum[j], _mm256_add_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)));
        }
      }
      for (__m256i& t : sum) t = _mm256_add_epi16(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
      const __m256i low = _mm256_srli_epi16(_mm256_unpacklo_epi64(sum[0], sum[1]), 4);
      const __m256i high = _mm256_srli_epi16(_mm256_unpacklo_epi64(sum[2], sum[3]), 4);
      const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    Downsample4xTail(destination, source, row, blocks);
  }
}

#undef KIRU_SSE2
#undef KIRU_AVX2

#endif  // KIRU_FONT_X86

// ---------------------------------------------------------------- path choice

struct FontKernels {
  BlitPath path;
  void (*spread)(Surface& canvas, int32_t cx, int32_t cy, int32_t k);
  void (*downsample)(Surface& destination, const Surface& source);
};

constexpr FontKernels kScalarKernels{BlitPath::Scalar, BorderSpreadScalar, Downsample4xScalar};
#if KIRU_FONT_X86
constexpr FontKernels kSse2Kernels{BlitPath::Sse2, BorderSpreadSse2, Downsample4xSse2};
constexpr FontKernels kAvx2Kernels{BlitPath::Avx2, BorderSpreadAvx2, Downsample4xAvx2};
#endif

// The kernels of a path, or null when this build or processor lacks it.
const FontKernels* KernelsOf(BlitPath path) {
  if (path == BlitPath::Scalar) return &kScalarKernels;
  if (!BlitPathSupported(path)) return nullptr;
#if KIRU_FONT_X86
  if (path == BlitPath::Sse2) return &kSse2Kernels;
  if (path == BlitPath::Avx2) return &kAvx2Kernels;
#endif
  return nullptr;
}

const FontKernels* BestKernels() {
  for (BlitPath path : {BlitPath::Avx2, BlitPath::Sse2}) {
    if (const FontKernels* k = KernelsOf(path)) return k;
  }
  return &kScalarKernels;
}

std::atomic<const FontKernels*>& KernelSlot() {
  static std::atomic<const FontKernels*> slot{BestKernels()};
  return slot;
}

const FontKernels& Kernels() { return *KernelSlot().load(std::memory_order_relaxed); }

}  // namespace

BlitPath FontPathGet() { return Kernels().path; }

BlitPath FontPathSet(BlitPath path) {
  if (const FontKernels* k = KernelsOf(path)) KernelSlot().store(k);
  return FontPathGet();
}

bool SurfaceDownsample4x(Surface& destination, const Surface& source) {
  const int32_t w = destination.Width;
  const int32_t h = destination.Height;
  if (!destination.HasColor() || !source.HasColor() || w <= 0 || h <= 0) return false;
  if (static_cast<int64_t>(source.Width) != 4 * static_cast<int64_t>(w) ||
      static_cast<int64_t>(source.Height) != 4 * static_cast<int64_t>(h)) {
    return false;
  }
  Kernels().downsample(destination, source);
  return true;
}

void FontBorderSpread(Surface& canvas, int32_t cx, int32_t cy, int32_t k) {
  if (!canvas.HasColor() || k <= 0) return;
  if (k > kFontThickMax || canvas.Width <= 0 || canvas.Height <= 0) {
    BorderSpreadScalar(canvas, cx, cy, k);
    return;
  }
  Kernels().spread(canvas, cx, cy, k);
}

}  // namespace kiru
