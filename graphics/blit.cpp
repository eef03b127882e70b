#include "graphics/blit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define KIRU_BLIT_SSE2 1
#endif

namespace kiru {

namespace {

// ---------------------------------------------------------------- pixels

inline uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

// s + ((d - s) * w >> 8), signed product, arithmetic shift.
inline uint32_t BlendChannel(uint32_t s, uint32_t d, int32_t w) {
  const int32_t sv = static_cast<int32_t>(s);
  const int32_t dv = static_cast<int32_t>(d);
  return static_cast<uint32_t>(sv + (((dv - sv) * w) >> 8));
}

inline uint32_t BlendPixel(uint32_t s, uint32_t d, int32_t w) {
  return BlendChannel(s & 0xFF, d & 0xFF, w) | (BlendChannel(Channel(s, 8), Channel(d, 8), w) << 8) |
         (BlendChannel(Channel(s, 16), Channel(d, 16), w) << 16);
}

// Weight of an opaque source at transmittance t.
inline int32_t OpaqueWeight(int32_t t) { return t <= 256 ? (t * 255) >> 8 : 255; }

// Weight of one masked channel: min(255, m + ((255 - m) * t >> 8)).
inline int32_t MaskWeight(uint32_t m, int32_t t) {
  return std::min<int32_t>(255, static_cast<int32_t>(m) + ((255 - static_cast<int32_t>(m)) * t >> 8));
}

// t below 0 counts as opaque; above 256 every weight is 255 already.
inline int32_t ClampT(int32_t t) { return std::clamp<int32_t>(t, 0, 256); }

// ---------------------------------------------------------------- scalar rows

// Kind 1, weight 1..254.
void OpaqueRowScalar(uint32_t* d, const uint32_t* s, int32_t n, int32_t w) {
  for (int32_t i = 0; i < n; ++i) d[i] = BlendPixel(s[i], d[i], w);
}

// Kind 2, t in 0..256.
void MaskedRowScalar(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, int32_t t) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t mp = m[i];
    const int32_t wb = MaskWeight(mp & 0xFF, t);
    const int32_t wg = MaskWeight(Channel(mp, 8), t);
    const int32_t wr = MaskWeight(Channel(mp, 16), t);
    const bool plain = (mp >> 24) == 0;
    if (plain && wb == 255 && wg == 255 && wr == 255) continue;
    if (plain && wb == 0 && wg == 0 && wr == 0) {
      d[i] = s[i];
      continue;
    }
    const uint32_t sp = s[i];
    const uint32_t dp = d[i];
    d[i] = BlendChannel(sp & 0xFF, dp & 0xFF, wb) | (BlendChannel(Channel(sp, 8), Channel(dp, 8), wg) << 8) |
           (BlendChannel(Channel(sp, 16), Channel(dp, 16), wr) << 16);
  }
}

// Kind 4.
void AddRowScalar(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t mp = m[i];
    if (mp == 0x00FFFFFFu) continue;
    if (mp == 0) {
      d[i] = s[i];
      continue;
    }
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      out |= std::min<uint32_t>(255, Channel(d[i], shift) + Channel(s[i], shift)) << shift;
    }
    d[i] = out;
  }
}

// Kind 5.
void SubRowScalar(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t low = m[i] & 0x00FFFFFFu;
    if (low == 0x00FFFFFFu) continue;
    if (low == 0) {
      d[i] = s[i];
      continue;
    }
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t v = static_cast<int32_t>(Channel(d[i], shift) + Channel(s[i], shift)) - 255;
      out |= static_cast<uint32_t>(std::max(0, v)) << shift;
    }
    d[i] = out;
  }
}

// ---------------------------------------------------------------- vector rows
//
// The blend is computed as (s * (256 - w) + d * w) >> 8, which equals
// s + ((d - s) * w >> 8) with an arithmetic shift and never exceeds 16 bits,
// so the vector rows give the scalar rows' pixels exactly.

#if KIRU_BLIT_SSE2

__attribute__((target("sse2"))) inline __m128i Blend16(__m128i s, __m128i d, __m128i w) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, inv), _mm_mullo_epi16(d, w)), 8);
}

__attribute__((target("sse2"))) void OpaqueRowVector(uint32_t* d, const uint32_t* s, int32_t n, int32_t w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(w));
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = Blend16(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), weight);
    const __m128i hi = Blend16(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), weight);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(_mm_packus_epi16(lo, hi), low24));
  }
  OpaqueRowScalar(d + i, s + i, n - i, w);
}

// Channel weights of 8 channels (2 pixels) in 16-bit lanes.
__attribute__((target("sse2"))) inline __m128i MaskWeight16(__m128i m, __m128i t) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i share = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, m), t), 8);
  return _mm_min_epi16(_mm_add_epi16(m, share), c255);
}

__attribute__((target("sse2"))) void MaskedRowVector(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n,
                                                     int32_t t) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(t));
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i top8 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    const __m128i wlo = MaskWeight16(_mm_unpacklo_epi8(mv, zero), tv);
    const __m128i whi = MaskWeight16(_mm_unpackhi_epi8(mv, zero), tv);
    const __m128i lo = Blend16(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), wlo);
    const __m128i hi = Blend16(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), whi);
    const __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), low24);
    // Shortcut tests: the three weights with the mask's fourth byte.
    const __m128i weights = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(wlo, whi), low24), _mm_and_si128(mv, top8));
    const __m128i keep = _mm_cmpeq_epi32(weights, low24);
    const __m128i copy = _mm_cmpeq_epi32(weights, zero);
    __m128i out = _mm_or_si128(_mm_and_si128(copy, sv), _mm_andnot_si128(copy, blended));
    out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  MaskedRowScalar(d + i, s + i, m + i, n - i, t);
}

__attribute__((target("sse2"))) void AddRowVector(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
    const __m128i keep = _mm_cmpeq_epi32(mv, low24);
    const __m128i copy = _mm_cmpeq_epi32(mv, zero);
    __m128i out = _mm_and_si128(_mm_adds_epu8(dv, sv), low24);
    out = _mm_or_si128(_mm_and_si128(copy, sv), _mm_andnot_si128(copy, out));
    out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  AddRowScalar(d + i, s + i, m + i, n - i);
}

__attribute__((target("sse2"))) void SubRowVector(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i ml = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)), low24);
    const __m128i keep = _mm_cmpeq_epi32(ml, low24);
    const __m128i copy = _mm_cmpeq_epi32(ml, zero);
    // max(0, d + s - 255) = d - (255 - s), saturated at 0.
    __m128i out = _mm_and_si128(_mm_subs_epu8(dv, _mm_xor_si128(sv, ones)), low24);
    out = _mm_or_si128(_mm_and_si128(copy, sv), _mm_andnot_si128(copy, out));
    out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  SubRowScalar(d + i, s + i, m + i, n - i);
}

#endif  // KIRU_BLIT_SSE2

// ---------------------------------------------------------------- path choice

struct RowKernels {
  void (*opaque)(uint32_t*, const uint32_t*, int32_t, int32_t);
  void (*masked)(uint32_t*, const uint32_t*, const uint32_t*, int32_t, int32_t);
  void (*add)(uint32_t*, const uint32_t*, const uint32_t*, int32_t);
  void (*sub)(uint32_t*, const uint32_t*, const uint32_t*, int32_t);
};

constexpr RowKernels kScalarKernels{OpaqueRowScalar, MaskedRowScalar, AddRowScalar, SubRowScalar};
#if KIRU_BLIT_SSE2
constexpr RowKernels kVectorKernels{OpaqueRowVector, MaskedRowVector, AddRowVector, SubRowVector};
#endif

bool VectorSupported() {
#if KIRU_BLIT_SSE2
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return supported;
#else
  return false;
#endif
}

std::atomic<const RowKernels*>& KernelSlot() {
#if KIRU_BLIT_SSE2
  static std::atomic<const RowKernels*> slot{VectorSupported() ? &kVectorKernels : &kScalarKernels};
#else
  static std::atomic<const RowKernels*> slot{&kScalarKernels};
#endif
  return slot;
}

const RowKernels& Kernels() { return *KernelSlot().load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- clipping

// The rectangle that a blit draws after clipping: `columns` x `rows` pixels
// from source (left, top) to destination (x, y), all top-down.
struct BlitArea {
  int32_t x = 0, y = 0, left = 0, top = 0, columns = 0, rows = 0;
};

bool ClipArea(const Surface& destination, int64_t x, int64_t y, const Surface& source, int64_t left, int64_t top,
              int64_t right, int64_t bottom, BlitArea& area) {
  if (x < 0) { left -= x; x = 0; }
  if (y < 0) { top -= y; y = 0; }
  if (left < 0) { x -= left; left = 0; }
  if (top < 0) { y -= top; top = 0; }
  right = std::min<int64_t>(right, source.Width);
  bottom = std::min<int64_t>(bottom, source.Height);
  if (x + (right - left) > destination.Width) right = destination.Width + left - x;
  if (y + (bottom - top) > destination.Height) bottom = destination.Height + top - y;
  if (right <= left || bottom <= top) return false;
  area.x = static_cast<int32_t>(x);
  area.y = static_cast<int32_t>(y);
  area.left = static_cast<int32_t>(left);
  area.top = static_cast<int32_t>(top);
  area.columns = static_cast<int32_t>(right - left);
  area.rows = static_cast<int32_t>(bottom - top);
  return true;
}

// Cuts the destination rectangle to the clip rectangle and moves the source
// rectangle by the same amounts.
void ClipToRect(int32_t& x, int32_t& y, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom,
                const SurfaceRect& clip) {
  int64_t dl = x, dt = y;
  int64_t dr = static_cast<int64_t>(x) + right - left;
  int64_t db = static_cast<int64_t>(y) + bottom - top;
  int64_t l = left, t = top, r = right, b = bottom;
  if (dl < clip.Left) { l += clip.Left - dl; dl = clip.Left; }
  if (dt < clip.Top) { t += clip.Top - dt; dt = clip.Top; }
  if (dr > clip.Right) r -= dr - clip.Right;
  if (db > clip.Bottom) b -= db - clip.Bottom;
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  x = fit(dl);
  y = fit(dt);
  left = fit(l);
  top = fit(t);
  right = fit(r);
  bottom = fit(b);
}

// The source planes a blit reads. When source and destination are the same
// Surface, the planes are copied first so that overlapping areas read the
// pixels as they were.
struct SourcePlanes {
  const uint32_t* color = nullptr;
  const uint32_t* mask = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> color_copy, mask_copy;

  SourcePlanes(const Surface& source, const Surface& destination) : width(source.Width), height(source.Height) {
    color = source.ColorBits;
    mask = source.MaskBits;
    if (&source == &destination) {
      const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
      if (color) color = (color_copy.assign(color, color + n), color_copy.data());
      if (mask) mask = (mask_copy.assign(mask, mask + n), mask_copy.data());
    }
  }
  const uint32_t* ColorRow(int32_t y) const { return color + static_cast<size_t>(height - 1 - y) * width; }
  const uint32_t* MaskRow(int32_t y) const { return mask + static_cast<size_t>(height - 1 - y) * width; }
};

bool KindNeedsMask(int32_t kind) {
  return kind == kSurfaceMasked || kind == kSurfaceAdditive || kind == kSurfaceSubtractive;
}

// Whether the source can be drawn: a known kind with the planes it needs,
// onto a destination with a colour plane.
bool Drawable(const Surface& destination, const Surface& source) {
  if (!destination.HasColor() || !source.HasColor()) return false;
  if (source.Kind < kSurfaceOpaque || source.Kind > kSurfaceSubtractive) return false;
  return !KindNeedsMask(source.Kind) || source.HasMask();
}

}  // namespace

// ---------------------------------------------------------------- path API

bool BlitVectorSupported() { return VectorSupported(); }

BlitPath BlitPathGet() { return &Kernels() == &kScalarKernels ? BlitPath::Scalar : BlitPath::Vector; }

BlitPath BlitPathSet(BlitPath path) {
#if KIRU_BLIT_SSE2
  KernelSlot().store(path == BlitPath::Vector && VectorSupported() ? &kVectorKernels : &kScalarKernels);
#else
  (void)path;
#endif
  return BlitPathGet();
}

// ---------------------------------------------------------------- compose

void SurfaceCompose(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                    int32_t right, int32_t bottom, int32_t t) {
  if (!Drawable(destination, source)) return;
  BlitArea a;
  if (!ClipArea(destination, x, y, source, left, top, right, bottom, a)) return;
  const SourcePlanes src(source, destination);
  const RowKernels& k = Kernels();
  t = ClampT(t);
  switch (source.Kind) {
    case kSurfaceOpaque: {
      const int32_t w = OpaqueWeight(t);
      if (w == 255) return;
      for (int32_t i = 0; i < a.rows; ++i) {
        uint32_t* d = destination.ColorRow(a.y + i) + a.x;
        const uint32_t* s = src.ColorRow(a.top + i) + a.left;
        if (w == 0) {
          std::memcpy(d, s, static_cast<size_t>(a.columns) * 4);
        } else {
          k.opaque(d, s, a.columns, w);
        }
      }
      break;
    }
    case kSurfaceMasked:
      for (int32_t i = 0; i < a.rows; ++i) {
        k.masked(destination.ColorRow(a.y + i) + a.x, src.ColorRow(a.top + i) + a.left,
                 src.MaskRow(a.top + i) + a.left, a.columns, t);
      }
      break;
    case kSurfaceColorKey: {
      const uint32_t key = source.ColorKey();
      for (int32_t i = 0; i < a.rows; ++i) {
        uint32_t* d = destination.ColorRow(a.y + i) + a.x;
        const uint32_t* s = src.ColorRow(a.top + i) + a.left;
        for (int32_t j = 0; j < a.columns; ++j) {
          if ((s[j] & 0x00FFFFFFu) != key) d[j] = s[j];
        }
      }
      break;
    }
    case kSurfaceAdditive:
    case kSurfaceSubtractive: {
      auto row = source.Kind == kSurfaceAdditive ? k.add : k.sub;
      for (int32_t i = 0; i < a.rows; ++i) {
        row(destination.ColorRow(a.y + i) + a.x, src.ColorRow(a.top + i) + a.left, src.MaskRow(a.top + i) + a.left,
            a.columns);
      }
      break;
    }
    default:
      break;
  }
}

void SurfaceBlt(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                int32_t right, int32_t bottom) {
  SurfaceCompose(destination, x, y, source, left, top, right, bottom, 0);
}

void SurfaceBltClipped(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                       int32_t right, int32_t bottom, const SurfaceRect& clip, int32_t t) {
  ClipToRect(x, y, left, top, right, bottom, clip);
  SurfaceCompose(destination, x, y, source, left, top, right, bottom, t);
}

// ---------------------------------------------------------------- rule blend

uint32_t PixelRuleMix(uint32_t destination, uint32_t next, uint32_t rule) {
  if (rule == 0x00FFFFFFu) return next;
  if (rule == 0) return destination;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t d = static_cast<int32_t>(Channel(destination, shift));
    const int32_t n = static_cast<int32_t>(Channel(next, shift));
    const int32_t r = static_cast<int32_t>(Channel(rule, shift));
    out |= static_cast<uint32_t>(d + (((n - d) * r) >> 8)) << shift;
  }
  return out;
}

void SurfaceRuleBlend(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int32_t t, const Surface& rule) {
  if (!Drawable(destination, source) || !rule.HasColor()) return;
  if (source.Kind != kSurfaceOpaque && source.Kind != kSurfaceMasked && source.Kind != kSurfaceColorKey) return;
  BlitArea a;
  if (!ClipArea(destination, x, y, source, left, top, right, bottom, a)) return;
  // Nothing is drawn where the rule Surface has no pixel.
  const int32_t columns = std::min(a.columns, rule.Width - a.x);
  const int32_t rows = std::min(a.rows, rule.Height - a.y);
  if (columns <= 0 || rows <= 0) return;
  const SourcePlanes src(source, destination);
  t = ClampT(t);
  const int32_t w = OpaqueWeight(t);
  const uint32_t key = source.ColorKey();
  for (int32_t i = 0; i < rows; ++i) {
    uint32_t* d = destination.ColorRow(a.y + i) + a.x;
    const uint32_t* s = src.ColorRow(a.top + i) + a.left;
    const uint32_t* r = rule.ColorRow(a.y + i) + a.x;
    const uint32_t* m = source.Kind == kSurfaceMasked ? src.MaskRow(a.top + i) + a.left : nullptr;
    for (int32_t j = 0; j < columns; ++j) {
      uint32_t next;
      switch (source.Kind) {
        case kSurfaceOpaque:
          if (w == 255) continue;
          next = w == 0 ? s[j] : BlendPixel(s[j], d[j], w);
          break;
        case kSurfaceMasked: {
          const int32_t wb = MaskWeight(m[j] & 0xFF, t);
          const int32_t wg = MaskWeight(Channel(m[j], 8), t);
          const int32_t wr = MaskWeight(Channel(m[j], 16), t);
          if ((m[j] >> 24) == 0 && wb == 255 && wg == 255 && wr == 255) continue;
          next = d[j];
          MaskedRowScalar(&next, s + j, m + j, 1, t);
          break;
        }
        default:
          if ((s[j] & 0x00FFFFFFu) == key) continue;
          next = s[j];
          break;
      }
      d[j] = PixelRuleMix(d[j], next, r[j]);
    }
  }
}

// ---------------------------------------------------------------- mask build

void SurfaceMaskBuild(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int32_t t) {
  if (!Drawable(destination, source)) return;
  if (source.Kind != kSurfaceOpaque && source.Kind != kSurfaceMasked && source.Kind != kSurfaceColorKey) return;
  BlitArea a;
  if (!ClipArea(destination, x, y, source, left, top, right, bottom, a)) return;
  const SourcePlanes src(source, destination);
  t = ClampT(t);
  auto scale = [](uint32_t d, int32_t w, int shift) {
    return ((Channel(d, shift) * static_cast<uint32_t>(w)) >> 8) << shift;
  };
  switch (source.Kind) {
    case kSurfaceOpaque: {
      const int32_t w = OpaqueWeight(t);
      if (w == 255) return;
      for (int32_t i = 0; i < a.rows; ++i) {
        uint32_t* d = destination.ColorRow(a.y + i) + a.x;
        for (int32_t j = 0; j < a.columns; ++j) d[j] = w == 0 ? 0 : scale(d[j], w, 0) | scale(d[j], w, 8) | scale(d[j], w, 16);
      }
      break;
    }
    case kSurfaceMasked:
      for (int32_t i = 0; i < a.rows; ++i) {
        uint32_t* d = destination.ColorRow(a.y + i) + a.x;
        const uint32_t* m = src.MaskRow(a.top + i) + a.left;
        for (int32_t j = 0; j < a.columns; ++j) {
          const int32_t wb = MaskWeight(m[j] & 0xFF, t);
          const int32_t wg = MaskWeight(Channel(m[j], 8), t);
          const int32_t wr = MaskWeight(Channel(m[j], 16), t);
          const bool plain = (m[j] >> 24) == 0;
          if (plain && wb == 255 && wg == 255 && wr == 255) continue;
          if (plain && wb == 0 && wg == 0 && wr == 0) {
            d[j] = 0;
            continue;
          }
          d[j] = scale(d[j], wb, 0) | scale(d[j], wg, 8) | scale(d[j], wr, 16);
        }
      }
      break;
    default: {
      const uint32_t key = source.ColorKey();
      for (int32_t i = 0; i < a.rows; ++i) {
        uint32_t* d = destination.ColorRow(a.y + i) + a.x;
        const uint32_t* s = src.ColorRow(a.top + i) + a.left;
        for (int32_t j = 0; j < a.columns; ++j) {
          if ((s[j] & 0x00FFFFFFu) != key) d[j] = 0;
        }
      }
      break;
    }
  }
}

void SurfaceMaskBuildClipped(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left,
                             int32_t top, int32_t right, int32_t bottom, const SurfaceRect& clip, int32_t t) {
  ClipToRect(x, y, left, top, right, bottom, clip);
  SurfaceMaskBuild(destination, x, y, source, left, top, right, bottom, t);
}

// ---------------------------------------------------------------- filters

namespace {

template <typename PixelFn>
void FilterRect(Surface& surface, const SurfaceRect& rect, PixelFn fn) {
  if (!surface.HasColor()) return;
  const int32_t left = std::max(rect.Left, 0);
  const int32_t top = std::max(rect.Top, 0);
  const int32_t right = std::min(rect.Right, surface.Width);
  const int32_t bottom = std::min(rect.Bottom, surface.Height);
  for (int32_t y = top; y < bottom; ++y) {
    uint32_t* row = surface.ColorRow(y);
    for (int32_t x = left; x < right; ++x) row[x] = fn(row[x]);
  }
}

uint32_t SepiaChannel(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint32_t>(v * 255.0f);
}

}  // namespace

void SurfaceSepia(Surface& surface, const SurfaceRect& rect) {
  FilterRect(surface, rect, [](uint32_t p) {
    constexpr float kInv255 = 0.003921569f;
    const float b = static_cast<float>(Channel(p, 0)) * kInv255;
    const float g = static_cast<float>(Channel(p, 8)) * kInv255;
    const float r = static_cast<float>(Channel(p, 16)) * kInv255;
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    return (p & 0xFF000000u) | (SepiaChannel(y + 0.078512f) << 16) | (SepiaChannel(y - 0.00868f) << 8) |
           SepiaChannel(y - 0.16125199f);
  });
}

void SurfaceGrey(Surface& surface, const SurfaceRect& rect) {
  FilterRect(surface, rect, [](uint32_t p) {
    const uint32_t g = (6 * Channel(p, 8) + 3 * Channel(p, 16) + Channel(p, 0)) / 10;
    return (p & 0xFF000000u) | (g << 16) | (g << 8) | g;
  });
}

void SurfaceNegative(Surface& surface, const SurfaceRect& rect) {
  FilterRect(surface, rect, [](uint32_t p) { return p ^ 0x00FFFFFFu; });
}

// ---------------------------------------------------------------- stretch

namespace {

// How much of each source pixel one destination pixel covers along one axis:
// with `count` destination pixels over `n` source pixels, destination pixel i
// spans [i * n, (i + 1) * n) and source pixel k spans [k * count,
// (k + 1) * count); the weights of one destination pixel add up to n.
struct AxisSpan {
  int32_t first = 0;             // first source index, relative to the origin
  std::vector<uint32_t> weight;  // coverage of the source indices from `first`
};

std::vector<AxisSpan> AxisSpans(int32_t count, int32_t n) {
  std::vector<AxisSpan> spans(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t lo = static_cast<int64_t>(i) * n;
    const int64_t hi = lo + n;
    const int64_t first = lo / count;
    const int64_t last = (hi - 1) / count;
    AxisSpan& span = spans[static_cast<size_t>(i)];
    span.first = static_cast<int32_t>(first);
    for (int64_t k = first; k <= last; ++k) {
      span.weight.push_back(static_cast<uint32_t>(std::min(hi, (k + 1) * count) - std::max(lo, k * count)));
    }
  }
  return spans;
}

// The part [begin, end) of 0..count that lands inside 0..limit at offset `at`.
void VisibleRange(int32_t at, int32_t count, int32_t limit, int32_t& begin, int32_t& end) {
  begin = static_cast<int32_t>(std::clamp<int64_t>(-static_cast<int64_t>(at), 0, count));
  end = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(limit) - at, 0, count));
}

}  // namespace

bool SurfaceStretchBlt(Surface& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                       const Surface& source, int32_t source_x, int32_t source_y, int32_t source_width,
                       int32_t source_height) {
  if (source_x > source.Width || source_y > source.Height) return false;
  if (source.Kind != kSurfaceOpaque || !source.HasColor()) return false;
  if (!destination.HasColor() || width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0 ||
      source_x < 0 || source_y < 0) {
    return true;
  }
  int32_t row_begin, row_end, col_begin, col_end;
  VisibleRange(y, height, destination.Height, row_begin, row_end);
  VisibleRange(x, width, destination.Width, col_begin, col_end);
  if (row_begin >= row_end || col_begin >= col_end) return true;
  const SourcePlanes src(source, destination);
  const std::vector<AxisSpan> xs = AxisSpans(width, source_width);
  const std::vector<AxisSpan> ys = AxisSpans(height, source_height);
  const uint64_t total = static_cast<uint64_t>(source_width) * static_cast<uint64_t>(source_height);
  // A source rectangle reaching past the plane repeats its last row and column.
  auto column = [&](int64_t k) { return static_cast<int32_t>(std::min<int64_t>(source_x + k, source.Width - 1)); };
  auto row_at = [&](int64_t k) { return static_cast<int32_t>(std::min<int64_t>(source_y + k, source.Height - 1)); };
  for (int32_t i = row_begin; i < row_end; ++i) {
    const AxisSpan& ry = ys[static_cast<size_t>(i)];
    uint32_t* d = destination.ColorRow(y + i) + x;
    for (int32_t j = col_begin; j < col_end; ++j) {
      const AxisSpan& rx = xs[static_cast<size_t>(j)];
      uint64_t sum[3] = {0, 0, 0};
      for (size_t a = 0; a < ry.weight.size(); ++a) {
        const uint32_t* row = src.ColorRow(row_at(ry.first + static_cast<int64_t>(a)));
        for (size_t b = 0; b < rx.weight.size(); ++b) {
          const uint64_t w = static_cast<uint64_t>(ry.weight[a]) * rx.weight[b];
          const uint32_t p = row[column(rx.first + static_cast<int64_t>(b))];
          sum[0] += w * Channel(p, 0);
          sum[1] += w * Channel(p, 8);
          sum[2] += w * Channel(p, 16);
        }
      }
      d[j] = static_cast<uint32_t>((sum[0] + total / 2) / total) |
             (static_cast<uint32_t>((sum[1] + total / 2) / total) << 8) |
             (static_cast<uint32_t>((sum[2] + total / 2) / total) << 16);
    }
  }
  return true;
}

}  // namespace kiru
