#include "graphics/blit.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIRU_BLIT_X86 1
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

constexpr uint32_t kLow24 = 0x00FFFFFFu;

// ---------------------------------------------------------------- scalar rows
//
// These rows are the reference form of every blend: the vector rows below
// must give exactly their pixels.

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

// Kind 3: every pixel whose colour differs from the key is copied whole.
void KeyRowScalar(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key) {
  for (int32_t i = 0; i < n; ++i) {
    if ((s[i] & kLow24) != key) d[i] = s[i];
  }
}

// Kind 4.
void AddRowScalar(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t mp = m[i];
    if (mp == kLow24) continue;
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
    const uint32_t low = m[i] & kLow24;
    if (low == kLow24) continue;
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

// Narrow masks: the same rows fed with the mask word each grey byte stands
// for (see Surface::MaskNarrowBuild).
inline uint32_t NarrowWord(uint8_t grey, bool alpha) {
  const uint32_t g = grey;
  return g * 0x010101u | (alpha ? (255u - g) << 24 : 0u);
}

void AddNarrowRowScalar(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t, bool alpha) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t m = NarrowWord(g[i], alpha);
    AddRowScalar(d + i, s + i, &m, 1);
  }
}

void SubNarrowRowScalar(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t, bool alpha) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t m = NarrowWord(g[i], alpha);
    SubRowScalar(d + i, s + i, &m, 1);
  }
}

// The source with its fourth byte cleared: a blend at weight 0.
void ClearedCopyRowScalar(uint32_t* d, const uint32_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) d[i] = s[i] & kLow24;
}

// Runs of fully opaque greys, by kind: the row functions' shortcuts for grey
// 0 without reading the greys. Kind 2 at t 0 and 1 copies the source (plain
// form) or gives it with the fourth byte cleared (alpha form), at higher t
// blends with the one opaque weight, which at 255 keeps the destination only
// for the plain form. Kind 5 copies; kind 4 copies in the plain form and adds
// in the alpha form (its opaque word is 0xFF000000).
#define KIRU_MASKED_RUN(ATTR, NAME, OPAQUE_ROW, CLEARED_COPY_ROW)                    \
  ATTR void NAME(uint32_t* d, const uint32_t* s, int32_t n, int32_t t, bool alpha) { \
    if (t <= 1) {                                                                    \
      if (alpha) {                                                                   \
        CLEARED_COPY_ROW(d, s, n);                                                   \
      } else {                                                                       \
        std::memcpy(d, s, static_cast<size_t>(n) * 4);                               \
      }                                                                              \
      return;                                                                        \
    }                                                                                \
    const int32_t w = MaskWeight(0, t);                                              \
    if (!alpha && w == 255) return;                                                  \
    OPAQUE_ROW(d, s, n, w);                                                          \
  }

KIRU_MASKED_RUN(inline, MaskedRunScalar, OpaqueRowScalar, ClearedCopyRowScalar)
// Kind 4 at grey 0 of the alpha form: every pixel added.
void AddedRowScalar(uint32_t* d, const uint32_t* s, int32_t n) {
  const uint32_t opaque = 0xFF000000u;
  for (int32_t i = 0; i < n; ++i) AddRowScalar(d + i, s + i, &opaque, 1);
}

#define KIRU_ADD_RUN(ATTR, NAME, ADDED_ROW)                                        \
  ATTR void NAME(uint32_t* d, const uint32_t* s, int32_t n, int32_t, bool alpha) { \
    if (alpha) {                                                                   \
      ADDED_ROW(d, s, n);                                                          \
    } else {                                                                       \
      std::memcpy(d, s, static_cast<size_t>(n) * 4);                               \
    }                                                                              \
  }

KIRU_ADD_RUN(inline, AddRunScalar, AddedRowScalar)

inline void CopyRun(uint32_t* d, const uint32_t* s, int32_t n, int32_t, bool) {
  std::memcpy(d, s, static_cast<size_t>(n) * 4);
}

// ---------------------------------------------------------------- rectangles
//
// The kernels run over a whole rectangle, so that a path's constants are
// set up once per blit rather than once per row. Rows are walked in memory
// order (the rectangle's bottom row first), which the processor's prefetch
// follows best; each pixel depends on its own pixels alone, so the order
// changes no result.

// A rectangle of rows: the first row of each plane and the step, in pixels,
// to the next row (negative in the bottom-up planes). A narrow mask keeps
// its spans bottom-up too, one a row: the next row's is one back
// (kSpanStep).
constexpr ptrdiff_t kSpanStep = -1;
struct RowSet {
  uint32_t* d = nullptr;
  const uint32_t* s = nullptr;
  const uint32_t* m = nullptr;         // null for kinds without a mask
  const uint8_t* g = nullptr;          // the narrow mask's greys, when the source has one
  const MaskRowSpan* spans = nullptr;  // and its rows' spans
  ptrdiff_t d_step = 0;
  ptrdiff_t s_step = 0;
  ptrdiff_t m_step = 0;
  int32_t left = 0;    // the source column of the rectangle's first column
  bool alpha = false;  // the narrow mask's form is MaskNarrowForm::Alpha
  int32_t columns = 0;
  int32_t rows = 0;
};

// Defines NAME(const RowSet&, ARG) running ROW over every row of the set;
// ATTR carries the instruction set, so that ROW is inlined into the loop.
#define KIRU_RECT_PLAIN(ATTR, NAME, ROW, ARG)                        \
  ATTR void NAME(const RowSet& r, ARG value) {                       \
    for (int32_t i = r.rows - 1; i >= 0; --i) {                      \
      ROW(r.d + i * r.d_step, r.s + i * r.s_step, r.columns, value); \
    }                                                                \
  }
#define KIRU_RECT_MASKED(ATTR, NAME, ROW)                                                \
  ATTR void NAME(const RowSet& r, int32_t value) {                                       \
    for (int32_t i = r.rows - 1; i >= 0; --i) {                                          \
      ROW(r.d + i * r.d_step, r.s + i * r.s_step, r.m + i * r.m_step, r.columns, value); \
    }                                                                                    \
  }
#define KIRU_RECT_MIXED(ATTR, NAME, ROW)                                          \
  ATTR void NAME(const RowSet& r, int32_t) {                                      \
    for (int32_t i = r.rows - 1; i >= 0; --i) {                                   \
      ROW(r.d + i * r.d_step, r.s + i * r.s_step, r.m + i * r.m_step, r.columns); \
    }                                                                             \
  }

// Rows of a narrow mask are drawn only within their spans: the columns
// outside [Begin, End) are fully transparent in every kind, and the opaque
// run inside takes RUN, which reads no greys; ROW reads the stored greys of
// the columns on either side of the run.
#define KIRU_RECT_NARROW(ATTR, NAME, ROW, RUN)                                                         \
  ATTR void NAME(const RowSet& r, int32_t value) {                                                     \
    const int32_t first = r.left;                                                                      \
    const int32_t last = r.left + r.columns;                                                           \
    for (int32_t i = r.rows - 1; i >= 0; --i) {                                                        \
      const MaskRowSpan& span = r.spans[i * kSpanStep];                                                \
      const int32_t b = std::max(span.Begin, first);                                                   \
      const int32_t e = std::min(span.End, last);                                                      \
      if (b >= e) continue;                                                                            \
      const int32_t ob = std::clamp(span.OpaqueBegin, b, e);                                           \
      const int32_t oe = std::clamp(span.OpaqueEnd, ob, e);                                            \
      uint32_t* d = r.d + i * r.d_step;                                                                \
      const uint32_t* s = r.s + i * r.s_step;                                                          \
      const uint8_t* g = r.g + span.Greys;                                                             \
      if (ob > b) ROW(d + (b - first), s + (b - first), g + (b - span.Begin), ob - b, value, r.alpha); \
      if (oe > ob) RUN(d + (ob - first), s + (ob - first), oe - ob, value, r.alpha);                   \
      if (e > oe) {                                                                                    \
        const int32_t at = (span.OpaqueBegin - span.Begin) + (oe - span.OpaqueEnd);                    \
        ROW(d + (oe - first), s + (oe - first), g + at, e - oe, value, r.alpha);                       \
      }                                                                                                \
    }                                                                                                  \
  }

KIRU_RECT_PLAIN(, OpaqueRectScalar, OpaqueRowScalar, int32_t)
KIRU_RECT_MASKED(, MaskedRectScalar, MaskedRowScalar)
KIRU_RECT_PLAIN(, KeyRectScalar, KeyRowScalar, uint32_t)
KIRU_RECT_MIXED(, AddRectScalar, AddRowScalar)
KIRU_RECT_MIXED(, SubRectScalar, SubRowScalar)
// Kind 2 through a narrow mask, a whole rectangle a call: what depends on t
// and on the mask's form is settled once for it (kWeighted: t of 2 or more,
// where a grey g weighs MaskWeight(g, t) rather than g; kAlpha: the alpha
// form), and each row goes in at most three pieces: GREYS over the stored
// greys before the opaque run, RUN over the run, GREYS over those after it.
// A row whose run lies outside the drawn columns (most rows of a glyph drawn
// from a sheet) is one piece.
#define KIRU_RECT_GREYS(ATTR, NAME, GREYS, RUN)                                                                \
  /* The greys on both sides of a run inside the drawn columns: out of line, */                                \
  /* so that the row loop keeps its values in registers. */                                                    \
  template <bool kWeighted, bool kAlpha>                                                                       \
  ATTR __attribute__((noinline)) void NAME##Greys(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, \
                                                  int32_t t) {                                                 \
    GREYS<kWeighted, kAlpha>(d, s, g, n, t);                                                                   \
  }                                                                                                            \
  template <bool kWeighted, bool kAlpha>                                                                       \
  ATTR void NAME##Of(const RowSet& r, int32_t t) {                                                             \
    const int32_t first = r.left;                                                                              \
    const int32_t last = r.left + r.columns;                                                                   \
    const ptrdiff_t back = r.rows - 1;                                                                         \
    /* Each plane's offset of the row, walked in memory order. */                                              \
    ptrdiff_t dr = back * r.d_step, sr = back * r.s_step, spr = back * kSpanStep;                              \
    for (int32_t i = r.rows; i > 0; --i, dr -= r.d_step, sr -= r.s_step, spr -= kSpanStep) {                   \
      const MaskRowSpan& span = r.spans[spr];                                                                  \
      int32_t b = std::max(span.Begin, first);                                                                 \
      int32_t e = std::min(span.End, last);                                                                    \
      if (b >= e) continue;                                                                                    \
      /* Offsets of the row's pixels by source column. */                                                      \
      const ptrdiff_t dx = dr - first, sx = sr - first;                                                        \
      const uint8_t* g = r.g + span.Greys;                                                                     \
      /* The grey of column x is at x - Begin before the run, at x + after after it. */                        \
      const int32_t after = span.OpaqueBegin - span.Begin - span.OpaqueEnd;                                    \
      int32_t at = span.OpaqueEnd <= b ? after + b : b - span.Begin;                                           \
      if (span.OpaqueEnd > b && span.OpaqueBegin < e) {                                                        \
        const int32_t ob = std::max(span.OpaqueBegin, b);                                                      \
        const int32_t oe = std::min(span.OpaqueEnd, e);                                                        \
        RUN(r.d + (dx + ob), r.s + (sx + ob), oe - ob, t, kAlpha);                                             \
        if (ob == b) {                                                                                         \
          b = oe;                                                                                              \
          at = after + oe;                                                                                     \
        } else {                                                                                               \
          if (e > oe) {                                                                                        \
            NAME##Greys<kWeighted, kAlpha>(r.d + (dx + oe), r.s + (sx + oe), g + (after + oe), e - oe, t);     \
          }                                                                                                    \
          e = ob;                                                                                              \
        }                                                                                                      \
        if (b >= e) continue;                                                                                  \
      }                                                                                                        \
      GREYS<kWeighted, kAlpha>(r.d + (dx + b), r.s + (sx + b), g + at, e - b, t);                              \
    }                                                                                                          \
  }                                                                                                            \
  ATTR void NAME(const RowSet& r, int32_t t) {                                                                 \
    if (t > 1) {                                                                                               \
      (r.alpha ? NAME##Of<true, true> : NAME##Of<true, false>)(r, t);                                          \
    } else {                                                                                                   \
      (r.alpha ? NAME##Of<false, true> : NAME##Of<false, false>)(r, t);                                        \
    }                                                                                                          \
  }

// BlendPixel with two channels a multiply: s * (256 - w) + d * w lies in
// 0..65280 for every channel, so blue and red share one 32-bit product
// without carrying into each other, and its high byte is
// s + ((d - s) * w >> 8).
inline uint32_t BlendPixelPaired(uint32_t s, uint32_t d, uint32_t w) {
  const uint32_t ws = 256u - w;
  const uint32_t even = (((s & 0x00FF00FFu) * ws + (d & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t odd = (((s >> 8) & 0xFFu) * ws + ((d >> 8) & 0xFFu) * w) & 0xFF00u;
  return even | odd;
}

// The narrow word of grey g weighs w in all three channels: grey 255 keeps
// the destination in either form; in the plain form a weight of 255 keeps
// it and a weight of 0 copies the source; everything else blends.
template <bool kWeighted, bool kAlpha>
inline void MaskedGreysScalar(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t t) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t grey = g[i];
    if (grey == 255) continue;
    const uint32_t w = kWeighted ? static_cast<uint32_t>(MaskWeight(grey, t)) : grey;
    if (!kAlpha) {
      if (w == 255) continue;
      if (w == 0) {
        d[i] = s[i];
        continue;
      }
    }
    d[i] = BlendPixelPaired(s[i], d[i], w);
  }
}

KIRU_RECT_GREYS(, MaskedNarrowRectScalar, MaskedGreysScalar, MaskedRunScalar)
KIRU_RECT_NARROW(, AddNarrowRectScalar, AddNarrowRowScalar, AddRunScalar)
KIRU_RECT_NARROW(, SubNarrowRectScalar, SubNarrowRowScalar, CopyRun)

// ---------------------------------------------------------------- vector rows
//
// Each 16-bit lane holds two channels of a pixel: blue and green, or red
// and the fourth byte. The even channels (blue, red) are taken with a mask
// of the low bytes, the odd ones (green, fourth) with a shift, so no byte
// shuffles are needed. Each channel is blended as
// (s * 256 + (d - s) * w) >> 8: for w in 0..255 the exact value
// s * (256 - w) + d * w lies in 0..65280, so the sum taken modulo 2^16 is
// exact and its high byte is s + ((d - s) * w >> 8) with the arithmetic
// shift of the scalar rows.
//
// Blocks of pixels whose mask words are all 0x00FFFFFF are skipped without
// reading the source or the destination; blocks whose pixels are all copied
// store the source without reading the destination; blocks of fully opaque
// mask pixels at t of 2 or more blend with the one opaque weight. Every
// other block is blended in full and each pixel then takes the scalar rows'
// shortcuts, so the results do not depend on where a block begins.
//
// The SSE2 rows handle 4 pixels a step and finish with the scalar rows; the
// AVX2 rows handle 8 and finish with the SSE2 rows.

#if KIRU_BLIT_X86

#define KIRU_SSE2 __attribute__((target("sse2")))
#define KIRU_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#define KIRU_AVX2 __attribute__((target("avx2")))
#define KIRU_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// ---- SSE2

KIRU_SSE2_INLINE __m128i Load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KIRU_SSE2_INLINE void Store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
KIRU_SSE2_INLINE bool All4(__m128i mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
KIRU_SSE2_INLINE __m128i Select4(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
KIRU_SSE2_INLINE __m128i Even4(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
KIRU_SSE2_INLINE __m128i Odd4(__m128i v) { return _mm_srli_epi16(v, 8); }

// 4 pixels blended with the weights of the even and the odd channels, the
// fourth byte cleared.
KIRU_SSE2_INLINE __m128i Blend4(__m128i sv, __m128i dv, __m128i w_even, __m128i w_odd) {
  const __m128i even =
      _mm_add_epi16(_mm_slli_epi16(sv, 8), _mm_mullo_epi16(_mm_sub_epi16(Even4(dv), Even4(sv)), w_even));
  const __m128i odd = _mm_add_epi16(_mm_andnot_si128(_mm_set1_epi16(0x00FF), sv),
                                    _mm_mullo_epi16(_mm_sub_epi16(Odd4(dv), Odd4(sv)), w_odd));
  return _mm_or_si128(_mm_srli_epi16(even, 8), _mm_and_si128(odd, _mm_set1_epi32(0x0000FF00)));
}

KIRU_SSE2_INLINE void OpaqueRowSse2(uint32_t* d, const uint32_t* s, int32_t n, int32_t w) {
  const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store4(d + i, Blend4(Load4(s + i), Load4(d + i), weight, weight));
  if (i < n) OpaqueRowScalar(d + i, s + i, n - i, w);
}

// Channel weights in 16-bit lanes: min(255, m + ((255 - m) * t >> 8)).
KIRU_SSE2_INLINE __m128i MaskWeight4(__m128i m, __m128i t) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i share = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, m), t), 8);
  return _mm_min_epi16(_mm_add_epi16(m, share), c255);
}

KIRU_SSE2_INLINE void MaskedRowSse2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, int32_t t) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i white = _mm_set1_epi32(static_cast<int32_t>(kLow24));
  const __m128i top8 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(t));
  // At t 0 and 1 every weight is its mask byte.
  const bool plain_t = t <= 1;
  // Fully opaque mask pixels all weigh the opaque weight; 255 (at t = 256)
  // keeps the destination, as the shortcut does for a plain mask word.
  const int32_t opaque = MaskWeight(0, t);
  const __m128i opaque_weight = _mm_set1_epi16(static_cast<int16_t>(opaque));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i mv = Load4(m + i);
    if (All4(_mm_cmpeq_epi32(mv, white))) continue;  // a mask byte of 255 weighs 255 at any t
    const bool opaque_block = All4(_mm_cmpeq_epi32(mv, zero));
    __m128i weights = mv;  // the three weights with the mask's fourth byte
    __m128i w_even = Even4(mv), w_odd = Odd4(mv);
    if (plain_t) {
      if (opaque_block) {
        Store4(d + i, Load4(s + i));
        continue;
      }
    } else if (opaque_block) {
      if (opaque < 255) Store4(d + i, Blend4(Load4(s + i), Load4(d + i), opaque_weight, opaque_weight));
      continue;
    } else {
      w_even = MaskWeight4(w_even, tv);
      w_odd = MaskWeight4(w_odd, tv);
      weights =
          _mm_or_si128(_mm_and_si128(_mm_or_si128(w_even, _mm_slli_epi16(w_odd, 8)), white), _mm_and_si128(mv, top8));
    }
    const __m128i sv = Load4(s + i);
    const __m128i dv = Load4(d + i);
    const __m128i out = Select4(_mm_cmpeq_epi32(weights, zero), sv, Blend4(sv, dv, w_even, w_odd));
    Store4(d + i, Select4(_mm_cmpeq_epi32(weights, white), dv, out));
  }
  if (i < n) MaskedRowScalar(d + i, s + i, m + i, n - i, t);
}

// Kind 3 without branches on the pixels: whether a block holds key pixels
// is as good as random in a picture, so every block is selected in full and
// only all-key blocks (runs of transparent pixels) are passed over.
KIRU_SSE2_INLINE void KeyRowSse2(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key) {
  const __m128i low24 = _mm_set1_epi32(static_cast<int32_t>(kLow24));
  const __m128i kv = _mm_set1_epi32(static_cast<int32_t>(key));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = Load4(s + i);
    const __m128i keyed = _mm_cmpeq_epi32(_mm_and_si128(sv, low24), kv);
    if (All4(keyed)) continue;
    Store4(d + i, Select4(keyed, Load4(d + i), sv));
  }
  if (i < n) KeyRowScalar(d + i, s + i, n - i, key);
}

// Kinds 4 and 5 share the shortcuts: kind 4 reads the whole mask word,
// kind 5 its low 24 bits.
template <bool kAdd>
KIRU_SSE2_INLINE void AddSubRowSse2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  const __m128i low24 = _mm_set1_epi32(static_cast<int32_t>(kLow24));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i mv = kAdd ? Load4(m + i) : _mm_and_si128(Load4(m + i), low24);
    const __m128i keep = _mm_cmpeq_epi32(mv, low24);
    if (All4(keep)) continue;
    const __m128i copy = _mm_cmpeq_epi32(mv, zero);
    const __m128i sv = Load4(s + i);
    if (All4(copy)) {
      Store4(d + i, sv);
      continue;
    }
    const __m128i dv = Load4(d + i);
    // Additive: min(255, d + s); subtractive: max(0, d + s - 255) = d - (255 - s) saturated.
    const __m128i mixed = kAdd ? _mm_adds_epu8(dv, sv) : _mm_subs_epu8(dv, _mm_andnot_si128(sv, low24));
    const __m128i out = Select4(copy, sv, _mm_and_si128(mixed, low24));
    Store4(d + i, Select4(keep, dv, out));
  }
  if (i == n) return;
  if (kAdd) {
    AddRowScalar(d + i, s + i, m + i, n - i);
  } else {
    SubRowScalar(d + i, s + i, m + i, n - i);
  }
}

KIRU_SSE2_INLINE void AddRowSse2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  AddSubRowSse2<true>(d, s, m, n);
}
KIRU_SSE2_INLINE void SubRowSse2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  AddSubRowSse2<false>(d, s, m, n);
}

// ---- SSE2, narrow masks
//
// Four grey bytes are read as one word: all 0xFF keeps the destination, all
// 0 takes the opaque shortcuts; other blocks spread the greys over 16-bit
// lanes, two per pixel, which are the weights of every channel at once.

KIRU_SSE2_INLINE uint32_t Grey4(const uint8_t* g) {
  uint32_t v;
  std::memcpy(&v, g, 4);
  return v;
}
KIRU_SSE2_INLINE __m128i Spread4(uint32_t grey) {
  const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(grey)), _mm_setzero_si128());
  return _mm_unpacklo_epi16(v, v);
}

// Grey 255 keeps the destination; grey 0 copies the source, except for the
// alpha form of kind 4, whose opaque word 0xFF000000 is added.
template <bool kAdd>
KIRU_SSE2_INLINE void AddSubNarrowRowSse2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, bool alpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i low24 = _mm_set1_epi32(static_cast<int32_t>(kLow24));
  const bool copies = !kAdd || !alpha;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t grey = Grey4(g + i);
    if (grey == 0xFFFFFFFFu) continue;
    const __m128i sv = Load4(s + i);
    if (grey == 0 && copies) {
      Store4(d + i, sv);
      continue;
    }
    const __m128i dv = Load4(d + i);
    const __m128i m = Spread4(grey);
    const __m128i mixed = kAdd ? _mm_adds_epu8(dv, sv) : _mm_subs_epu8(dv, _mm_andnot_si128(sv, low24));
    __m128i out = _mm_and_si128(mixed, low24);
    if (copies) out = Select4(_mm_cmpeq_epi16(m, zero), sv, out);
    Store4(d + i, Select4(_mm_cmpeq_epi16(m, c255), dv, out));
  }
  if (i == n) return;
  if (kAdd) {
    AddNarrowRowScalar(d + i, s + i, g + i, n - i, 0, alpha);
  } else {
    SubNarrowRowScalar(d + i, s + i, g + i, n - i, 0, alpha);
  }
}

KIRU_SSE2_INLINE void AddNarrowRowSse2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t,
                                       bool alpha) {
  AddSubNarrowRowSse2<true>(d, s, g, n, alpha);
}
KIRU_SSE2_INLINE void SubNarrowRowSse2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t,
                                       bool alpha) {
  AddSubNarrowRowSse2<false>(d, s, g, n, alpha);
}

KIRU_RECT_PLAIN(KIRU_SSE2, OpaqueRectSse2, OpaqueRowSse2, int32_t)
KIRU_RECT_MASKED(KIRU_SSE2, MaskedRectSse2, MaskedRowSse2)
KIRU_RECT_PLAIN(KIRU_SSE2, KeyRectSse2, KeyRowSse2, uint32_t)
KIRU_RECT_MIXED(KIRU_SSE2, AddRectSse2, AddRowSse2)
KIRU_RECT_MIXED(KIRU_SSE2, SubRectSse2, SubRowSse2)
KIRU_SSE2_INLINE void ClearedCopyRowSse2(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m128i low24 = _mm_set1_epi32(static_cast<int32_t>(kLow24));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store4(d + i, _mm_and_si128(Load4(s + i), low24));
  if (i < n) ClearedCopyRowScalar(d + i, s + i, n - i);
}
KIRU_MASKED_RUN(KIRU_SSE2_INLINE, MaskedRunSse2, OpaqueRowSse2, ClearedCopyRowSse2)
KIRU_SSE2_INLINE void AddedRowSse2(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m128i low24 = _mm_set1_epi32(static_cast<int32_t>(kLow24));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store4(d + i, _mm_and_si128(_mm_adds_epu8(Load4(d + i), Load4(s + i)), low24));
  if (i < n) AddedRowScalar(d + i, s + i, n - i);
}
KIRU_ADD_RUN(KIRU_SSE2_INLINE, AddRunSse2, AddedRowSse2)

// Kind 2 greys, 4 a step. Per pixel: grey 255 keeps the destination in
// either form (its word is 0x00FFFFFF); the plain form at t 0 and 1 copies
// the source where the grey is 0; everything else is blended with the
// weight, which at weight 0 (the alpha form's opaque pixels) is the source
// with its fourth byte cleared, whatever the destination. A block tells
// whether it stores `out`.
//
// A piece of 4 or more ends with the block of its last 4 pixels, which may
// overlap the one before it: that block is made from the destination as it
// was before any store of the piece and stored last, so the overlapping
// pixels get the same value twice, and no piece needs single-pixel steps
// after its first 4.
template <bool kWeighted, bool kAlpha>
KIRU_SSE2_INLINE bool MaskedGreyBlock4(const uint32_t* d, const uint32_t* s, const uint8_t* g, __m128i tv,
                                       __m128i opaque_weight, int32_t opaque, __m128i& out) {
  const uint32_t grey = Grey4(g);
  if (grey == 0xFFFFFFFFu) return false;
  if (grey == 0) {
    if (!kWeighted) {
      const __m128i sv = Load4(s);
      out = kAlpha ? _mm_and_si128(sv, _mm_set1_epi32(static_cast<int32_t>(kLow24))) : sv;
      return true;
    }
    if (!kAlpha && opaque == 255) return false;
    out = Blend4(Load4(s), Load4(d), opaque_weight, opaque_weight);
    return true;
  }
  const __m128i m = Spread4(grey);
  const __m128i w = kWeighted ? MaskWeight4(m, tv) : m;
  const __m128i sv = Load4(s);
  const __m128i dv = Load4(d);
  __m128i blended = Blend4(sv, dv, w, w);
  if (!kWeighted && !kAlpha) blended = Select4(_mm_cmpeq_epi16(m, _mm_setzero_si128()), sv, blended);
  out = Select4(_mm_cmpeq_epi16(kAlpha ? m : w, _mm_set1_epi16(255)), dv, blended);
  return true;
}

template <bool kWeighted, bool kAlpha>
KIRU_SSE2_INLINE void MaskedGreysSse2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t t) {
  if (n < 4) {
    MaskedGreysScalar<kWeighted, kAlpha>(d, s, g, n, t);
    return;
  }
  const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(t));
  const int32_t opaque = MaskWeight(0, t);
  const __m128i opaque_weight = _mm_set1_epi16(static_cast<int16_t>(opaque));
  const int32_t last = n - 4;
  if (last % 4 == 0) {  // whole blocks
    for (int32_t i = 0; i <= last; i += 4) {
      __m128i out;
      if (MaskedGreyBlock4<kWeighted, kAlpha>(d + i, s + i, g + i, tv, opaque_weight, opaque, out)) Store4(d + i, out);
    }
    return;
  }
  __m128i tail;
  const bool tail_stored =
      MaskedGreyBlock4<kWeighted, kAlpha>(d + last, s + last, g + last, tv, opaque_weight, opaque, tail);
  for (int32_t i = 0; i < last; i += 4) {
    __m128i out;
    if (MaskedGreyBlock4<kWeighted, kAlpha>(d + i, s + i, g + i, tv, opaque_weight, opaque, out)) Store4(d + i, out);
  }
  if (tail_stored) Store4(d + last, tail);
}

KIRU_RECT_GREYS(KIRU_SSE2, MaskedNarrowRectSse2, MaskedGreysSse2, MaskedRunSse2)
KIRU_RECT_NARROW(KIRU_SSE2, AddNarrowRectSse2, AddNarrowRowSse2, AddRunSse2)
KIRU_RECT_NARROW(KIRU_SSE2, SubNarrowRectSse2, SubNarrowRowSse2, CopyRun)

// ---- AVX2

KIRU_AVX2_INLINE __m256i Load8(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KIRU_AVX2_INLINE void Store8(uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
KIRU_AVX2_INLINE int Bits8(__m256i mask) { return _mm256_movemask_epi8(mask); }
KIRU_AVX2_INLINE __m256i Even8(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
KIRU_AVX2_INLINE __m256i Odd8(__m256i v) { return _mm256_srli_epi16(v, 8); }

KIRU_AVX2_INLINE __m256i Blend8(__m256i sv, __m256i dv, __m256i w_even, __m256i w_odd) {
  const __m256i even =
      _mm256_add_epi16(_mm256_slli_epi16(sv, 8), _mm256_mullo_epi16(_mm256_sub_epi16(Even8(dv), Even8(sv)), w_even));
  const __m256i odd = _mm256_add_epi16(_mm256_andnot_si256(_mm256_set1_epi16(0x00FF), sv),
                                       _mm256_mullo_epi16(_mm256_sub_epi16(Odd8(dv), Odd8(sv)), w_odd));
  return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, _mm256_set1_epi32(0x0000FF00)));
}

// Blend8 with one weight w of 1 to 255 for every channel, a multiply and
// add of byte pairs per channel: with the bytes taken as signed, x - 128,
// w * (d - 128) + (256 - w) * (s - 128) is s * (256 - w) + d * w - 32768,
// which lies within 16 bits without saturating, so its high byte plus 128
// is s + ((d - s) * w >> 8). `pair` is WeightPair8(w).
KIRU_AVX2_INLINE __m256i WeightPair8(int32_t w) {
  return _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(((256 - w) << 8) | w)));
}
KIRU_AVX2_INLINE __m256i BlendOne8(__m256i sv, __m256i dv, __m256i pair) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i ds = _mm256_xor_si256(dv, bias), ss = _mm256_xor_si256(sv, bias);
  const __m256i lo = _mm256_maddubs_epi16(pair, _mm256_unpacklo_epi8(ds, ss));
  const __m256i hi = _mm256_maddubs_epi16(pair, _mm256_unpackhi_epi8(ds, ss));
  const __m256i out = _mm256_xor_si256(_mm256_packs_epi16(_mm256_srai_epi16(lo, 8), _mm256_srai_epi16(hi, 8)), bias);
  return _mm256_and_si256(out, _mm256_set1_epi32(static_cast<int32_t>(kLow24)));
}

// w of 1 to 255. A row of 8 or more ends with the block of its last 8
// pixels, made from the target as it was and stored last, as the grey
// pieces end.
KIRU_AVX2_INLINE void OpaqueRowAvx2(uint32_t* d, const uint32_t* s, int32_t n, int32_t w) {
  if (n < 8) {
    OpaqueRowSse2(d, s, n, w);
    return;
  }
  const __m256i pair = WeightPair8(w);
  const int32_t last = n - 8;
  const __m256i tail = BlendOne8(Load8(s + last), Load8(d + last), pair);
  for (int32_t i = 0; i < last; i += 8) Store8(d + i, BlendOne8(Load8(s + i), Load8(d + i), pair));
  Store8(d + last, tail);
}

KIRU_AVX2_INLINE __m256i MaskWeight8(__m256i m, __m256i t) {
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i share = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, m), t), 8);
  return _mm256_min_epi16(_mm256_add_epi16(m, share), c255);
}

// The t = 0 and 1 form: every weight is its mask byte, so the mask word
// itself says which pixels are kept (0x00FFFFFF) or copied (0).
KIRU_AVX2_INLINE void MaskedRowPlainAvx2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, int32_t t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i white = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i mv = Load8(m + i);
    const __m256i keep = _mm256_cmpeq_epi32(mv, white);
    if (Bits8(keep) == -1) continue;
    const __m256i copy = _mm256_cmpeq_epi32(mv, zero);
    const __m256i sv = Load8(s + i);
    if (Bits8(copy) == -1) {
      Store8(d + i, sv);
      continue;
    }
    const __m256i dv = Load8(d + i);
    const __m256i blended = Blend8(sv, dv, Even8(mv), Odd8(mv));
    Store8(d + i, _mm256_blendv_epi8(_mm256_blendv_epi8(blended, sv, copy), dv, keep));
  }
  MaskedRowSse2(d + i, s + i, m + i, n - i, t);
}

// t of 2 to 256.
KIRU_AVX2_INLINE void MaskedRowWeightedAvx2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, int32_t t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i white = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  const __m256i top8 = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i tv = _mm256_set1_epi16(static_cast<int16_t>(t));
  const int32_t opaque = MaskWeight(0, t);  // 1 to 255
  const __m256i opaque_pair = WeightPair8(opaque);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i mv = Load8(m + i);
    if (Bits8(_mm256_cmpeq_epi32(mv, white)) == -1) continue;
    if (Bits8(_mm256_cmpeq_epi32(mv, zero)) == -1) {
      if (opaque < 255) Store8(d + i, BlendOne8(Load8(s + i), Load8(d + i), opaque_pair));
      continue;
    }
    const __m256i w_even = MaskWeight8(Even8(mv), tv);
    const __m256i w_odd = MaskWeight8(Odd8(mv), tv);
    const __m256i weights = _mm256_or_si256(
        _mm256_and_si256(_mm256_or_si256(w_even, _mm256_slli_epi16(w_odd, 8)), white), _mm256_and_si256(mv, top8));
    const __m256i sv = Load8(s + i);
    const __m256i dv = Load8(d + i);
    const __m256i out = _mm256_blendv_epi8(Blend8(sv, dv, w_even, w_odd), sv, _mm256_cmpeq_epi32(weights, zero));
    Store8(d + i, _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(weights, white)));
  }
  MaskedRowSse2(d + i, s + i, m + i, n - i, t);
}

// As the SSE2 row, without branches on the pixels.
KIRU_AVX2_INLINE void KeyRowAvx2(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key) {
  const __m256i low24 = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  const __m256i kv = _mm256_set1_epi32(static_cast<int32_t>(key));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = Load8(s + i);
    const __m256i keyed = _mm256_cmpeq_epi32(_mm256_and_si256(sv, low24), kv);
    if (Bits8(keyed) == -1) continue;
    Store8(d + i, _mm256_blendv_epi8(sv, Load8(d + i), keyed));
  }
  KeyRowSse2(d + i, s + i, n - i, key);
}

template <bool kAdd>
KIRU_AVX2_INLINE void AddSubRowAvx2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  const __m256i low24 = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i mv = kAdd ? Load8(m + i) : _mm256_and_si256(Load8(m + i), low24);
    const __m256i keep = _mm256_cmpeq_epi32(mv, low24);
    if (Bits8(keep) == -1) continue;
    const __m256i copy = _mm256_cmpeq_epi32(mv, zero);
    const __m256i sv = Load8(s + i);
    if (Bits8(copy) == -1) {
      Store8(d + i, sv);
      continue;
    }
    const __m256i dv = Load8(d + i);
    const __m256i mixed = kAdd ? _mm256_adds_epu8(dv, sv) : _mm256_subs_epu8(dv, _mm256_andnot_si256(sv, low24));
    const __m256i out = _mm256_blendv_epi8(_mm256_and_si256(mixed, low24), sv, copy);
    Store8(d + i, _mm256_blendv_epi8(out, dv, keep));
  }
  if (kAdd) {
    AddRowSse2(d + i, s + i, m + i, n - i);
  } else {
    SubRowSse2(d + i, s + i, m + i, n - i);
  }
}

KIRU_AVX2_INLINE void AddRowAvx2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  AddSubRowAvx2<true>(d, s, m, n);
}
KIRU_AVX2_INLINE void SubRowAvx2(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
  AddSubRowAvx2<false>(d, s, m, n);
}

// ---- AVX2, narrow masks: the SSE2 narrow rows on 8 pixels a step.

KIRU_AVX2_INLINE uint64_t Grey8(const uint8_t* g) {
  uint64_t v;
  std::memcpy(&v, g, 8);
  return v;
}
KIRU_AVX2_INLINE __m256i Spread8(const uint8_t* g) {
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g)));
  return _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
}

template <bool kAdd>
KIRU_AVX2_INLINE void AddSubNarrowRowAvx2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, bool alpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i low24 = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  const bool copies = !kAdd || !alpha;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t grey = Grey8(g + i);
    if (grey == ~uint64_t{0}) continue;
    const __m256i sv = Load8(s + i);
    if (grey == 0 && copies) {
      Store8(d + i, sv);
      continue;
    }
    const __m256i dv = Load8(d + i);
    const __m256i m = Spread8(g + i);
    const __m256i mixed = kAdd ? _mm256_adds_epu8(dv, sv) : _mm256_subs_epu8(dv, _mm256_andnot_si256(sv, low24));
    __m256i out = _mm256_and_si256(mixed, low24);
    if (copies) out = _mm256_blendv_epi8(out, sv, _mm256_cmpeq_epi16(m, zero));
    Store8(d + i, _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(m, c255)));
  }
  if (kAdd) {
    AddNarrowRowSse2(d + i, s + i, g + i, n - i, 0, alpha);
  } else {
    SubNarrowRowSse2(d + i, s + i, g + i, n - i, 0, alpha);
  }
}

KIRU_AVX2_INLINE void AddNarrowRowAvx2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t,
                                       bool alpha) {
  AddSubNarrowRowAvx2<true>(d, s, g, n, alpha);
}
KIRU_AVX2_INLINE void SubNarrowRowAvx2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t,
                                       bool alpha) {
  AddSubNarrowRowAvx2<false>(d, s, g, n, alpha);
}

KIRU_RECT_PLAIN(KIRU_AVX2, OpaqueRectAvx2, OpaqueRowAvx2, int32_t)
KIRU_RECT_MASKED(KIRU_AVX2, MaskedRectPlainAvx2, MaskedRowPlainAvx2)
KIRU_RECT_MASKED(KIRU_AVX2, MaskedRectWeightedAvx2, MaskedRowWeightedAvx2)
KIRU_RECT_PLAIN(KIRU_AVX2, KeyRectAvx2, KeyRowAvx2, uint32_t)
KIRU_RECT_MIXED(KIRU_AVX2, AddRectAvx2, AddRowAvx2)
KIRU_RECT_MIXED(KIRU_AVX2, SubRectAvx2, SubRowAvx2)
KIRU_AVX2_INLINE void ClearedCopyRowAvx2(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m256i low24 = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) Store8(d + i, _mm256_and_si256(Load8(s + i), low24));
  ClearedCopyRowSse2(d + i, s + i, n - i);
}
KIRU_MASKED_RUN(KIRU_AVX2_INLINE, MaskedRunAvx2, OpaqueRowAvx2, ClearedCopyRowAvx2)
KIRU_AVX2_INLINE void AddedRowAvx2(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m256i low24 = _mm256_set1_epi32(static_cast<int32_t>(kLow24));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) Store8(d + i, _mm256_and_si256(_mm256_adds_epu8(Load8(d + i), Load8(s + i)), low24));
  AddedRowSse2(d + i, s + i, n - i);
}
KIRU_ADD_RUN(KIRU_AVX2_INLINE, AddRunAvx2, AddedRowAvx2)

// The values the kind-2 grey blocks below use, made once for a rectangle
// and kept in registers over its rows (the compiler would otherwise make
// the constants again in every row).
struct GreyValues8 {
  __m256i low;    // 0x00FF in every 16-bit lane
  __m256i green;  // 0x0000FF00 in every pixel
  __m256i c255;   // 255 in every 16-bit lane
  __m256i zero;
  __m256i order;  // moves each of 8 greys, in both halves, into the low byte of both of its pixel's 16-bit lanes
  __m256i tv;     // t in every 16-bit lane
  __m256i opaque_pair;
  int32_t opaque;  // MaskWeight(0, t)
};

KIRU_AVX2_INLINE GreyValues8 GreyValuesOf8(int32_t t, bool weighted) {
  GreyValues8 v;
  v.low = _mm256_set1_epi16(0x00FF);
  v.green = _mm256_set1_epi32(0x0000FF00);
  v.c255 = _mm256_set1_epi16(255);
  v.zero = _mm256_setzero_si256();
  v.order = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,  //
                             4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
  v.tv = _mm256_set1_epi16(static_cast<int16_t>(t));
  v.opaque = MaskWeight(0, t);  // 1 to 255 when weighted
  v.opaque_pair = WeightPair8(weighted ? v.opaque : 1);
  // Opaque to the compiler: it keeps them rather than making them again.
  __asm__("" : "+x"(v.low), "+x"(v.green), "+x"(v.c255), "+x"(v.order));
  return v;
}

// Blend8 with the values above.
KIRU_AVX2_INLINE __m256i Blend8With(__m256i sv, __m256i dv, __m256i w, const GreyValues8& v) {
  const __m256i even = _mm256_add_epi16(
      _mm256_slli_epi16(sv, 8),
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(dv, v.low), _mm256_and_si256(sv, v.low)), w));
  const __m256i odd =
      _mm256_add_epi16(_mm256_andnot_si256(v.low, sv), _mm256_mullo_epi16(_mm256_sub_epi16(Odd8(dv), Odd8(sv)), w));
  return _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, v.green));
}

// Kind 2 greys, 8 a step, as the SSE2 pieces: a piece of 8 or more ends
// with the block of its last 8 pixels, made first and stored last; a
// shorter one goes 4 a step. A block tells whether it stores `out`.
template <bool kWeighted, bool kAlpha>
KIRU_AVX2_INLINE bool MaskedGreyBlock8(const uint32_t* d, const uint32_t* s, const uint8_t* g, const GreyValues8& v,
                                       __m256i& out) {
  const uint64_t grey = Grey8(g);
  if (grey + 1 <= 1) {  // all 255 or all 0
    if (grey != 0) return false;
    if (!kWeighted) {
      const __m256i sv = Load8(s);
      out = kAlpha ? _mm256_andnot_si256(_mm256_slli_epi32(v.c255, 24), sv) : sv;
      return true;
    }
    if (!kAlpha && v.opaque == 255) return false;
    out = BlendOne8(Load8(s), Load8(d), v.opaque_pair);
    return true;
  }
  const __m256i m = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<int64_t>(grey)), v.order);
  const __m256i w = kWeighted ? MaskWeight8(m, v.tv) : m;
  const __m256i sv = Load8(s);
  const __m256i dv = Load8(d);
  __m256i blended = Blend8With(sv, dv, w, v);
  if (!kWeighted && !kAlpha) blended = _mm256_blendv_epi8(blended, sv, _mm256_cmpeq_epi16(m, v.zero));
  out = _mm256_blendv_epi8(blended, dv, _mm256_cmpeq_epi16(kAlpha ? m : w, v.c255));
  return true;
}

// Pieces shorter than a block: out of line, so that the row loop below
// keeps its values in registers.
template <bool kWeighted, bool kAlpha>
KIRU_AVX2 __attribute__((noinline)) void MaskedGreysShortAvx2(uint32_t* d, const uint32_t* s, const uint8_t* g,
                                                              int32_t n, int32_t t) {
  MaskedGreysSse2<kWeighted, kAlpha>(d, s, g, n, t);
}

// A piece of kind-2 greys, 8 a step.
template <bool kWeighted, bool kAlpha>
KIRU_AVX2_INLINE void MaskedGreyPieceAvx2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n, int32_t t,
                                          const GreyValues8& v) {
  if (n < 8) {
    MaskedGreysShortAvx2<kWeighted, kAlpha>(d, s, g, n, t);
    return;
  }
  const int32_t last = n - 8;
  if (last % 8 == 0) {
    for (int32_t i = 0; i <= last; i += 8) {
      __m256i out;
      if (MaskedGreyBlock8<kWeighted, kAlpha>(d + i, s + i, g + i, v, out)) Store8(d + i, out);
    }
    return;
  }
  __m256i tail;
  const bool tail_stored = MaskedGreyBlock8<kWeighted, kAlpha>(d + last, s + last, g + last, v, tail);
  for (int32_t i = 0; i < last; i += 8) {
    __m256i out;
    if (MaskedGreyBlock8<kWeighted, kAlpha>(d + i, s + i, g + i, v, out)) Store8(d + i, out);
  }
  if (tail_stored) Store8(d + last, tail);
}

// The rows of a rectangle of whole blocks of 8 (a glyph from a sheet) whose
// span holds all its columns and whose run lies outside them are their
// blocks. This paints such rows from the first in memory order on, in a
// loop that calls nothing and so keeps the values of t in registers, and
// returns how many it painted: up to the first row that is not one of them.
// Out of line, so that a glyph painted here alone pays for none of what the
// general loop needs in its set-up.
template <bool kWeighted, bool kAlpha>
KIRU_AVX2 __attribute__((noinline)) int32_t MaskedWholeBlocksAvx2Of(const RowSet& r, int32_t t) {
  const int32_t columns = r.columns;
  if (columns % 8 != 0 || columns <= 0) return 0;
  const GreyValues8 v = GreyValuesOf8(t, kWeighted);
  // The steps are held apart from `r`, which the stores to the target might
  // otherwise have changed for all the compiler knows.
  const int32_t rows = r.rows;
  const int32_t first = r.left;
  const int32_t last = first + columns;
  const ptrdiff_t d_step = r.d_step, s_step = r.s_step;
  const uint8_t* const greys = r.g;  // null when no row stores any
  uint32_t* d = r.d + (rows - 1) * d_step;
  const uint32_t* s = r.s + (rows - 1) * s_step;
  // The rows' spans in memory order, which runs upwards through the image.
  const MaskRowSpan* const bottom = r.spans + (rows - 1) * kSpanStep;
  const MaskRowSpan* const past = bottom + rows;
  const MaskRowSpan* row = bottom;
  for (; row != past; ++row, d -= d_step, s -= s_step) {
    const int32_t begin = row->Begin;
    const int32_t opaque_begin = row->OpaqueBegin, opaque_end = row->OpaqueEnd;
    if (begin > first || row->End < last) break;
    // The row's greys left of its run, or right of it, where the run's own
    // are not stored.
    ptrdiff_t at = static_cast<ptrdiff_t>(row->Greys) - begin;
    if (opaque_begin < last) {
      if (opaque_end > first) break;
      at -= opaque_end - opaque_begin;
    }
    const uint8_t* const g = greys + (at + first);
    int32_t j = 0;  // at least one block
    do {
      __m256i out;
      if (MaskedGreyBlock8<kWeighted, kAlpha>(d + j, s + j, g + j, v, out)) Store8(d + j, out);
      j += 8;
    } while (j < columns);
  }
  return static_cast<int32_t>(row - bottom);
}

// The general loop of kind 2 through a narrow mask on the AVX2 path, over
// the rows that MaskedWholeBlocksAvx2Of left, with the values of t made once
// and kept over the rows, and each row's pixels and greys addressed by
// source column.
template <bool kWeighted, bool kAlpha>
KIRU_AVX2 __attribute__((noinline)) void MaskedNarrowRowsAvx2Of(const RowSet& r, int32_t t, int32_t done) {
  const GreyValues8 v = GreyValuesOf8(t, kWeighted);
  const int32_t first = r.left;
  const int32_t last = r.left + r.columns;
  const uint8_t* const greys = r.g;
  // The rows from the first that MaskedWholeBlocksAvx2Of left, in memory
  // order, each by the pixels of its first column in both planes and by its
  // spans. The steps are held apart from `r`, which the stores to the target
  // might otherwise have changed for all the compiler knows.
  const ptrdiff_t d_step = r.d_step, s_step = r.s_step;
  const ptrdiff_t top = r.rows - 1 - done;
  uint32_t* d = r.d + top * d_step;
  const uint32_t* s = r.s + top * s_step;
  const MaskRowSpan* row = r.spans + top * kSpanStep;
  for (int32_t i = r.rows - done; i > 0; --i, d -= d_step, s -= s_step, row -= kSpanStep) {
    const int32_t begin = row->Begin, end = row->End;
    const int32_t opaque_begin = row->OpaqueBegin, opaque_end = row->OpaqueEnd;
    // The grey of column x: at before + x left of the run, at after + x right of it.
    const ptrdiff_t before = static_cast<ptrdiff_t>(row->Greys) - begin;
    const ptrdiff_t after = before + (opaque_begin - opaque_end);
    const int32_t b = std::max(begin, first);
    const int32_t e = std::min(end, last);
    if (b >= e) continue;
    if (opaque_end <= b || opaque_begin >= e) {
      const ptrdiff_t g = opaque_end <= b ? after : before;
      MaskedGreyPieceAvx2<kWeighted, kAlpha>(d + (b - first), s + (b - first), greys + (g + b), e - b, t, v);
      continue;
    }
    const int32_t ob = std::max(opaque_begin, b);
    const int32_t oe = std::min(opaque_end, e);
    if (ob > b) {
      MaskedGreyPieceAvx2<kWeighted, kAlpha>(d + (b - first), s + (b - first), greys + (before + b), ob - b, t, v);
    }
    MaskedRunAvx2(d + (ob - first), s + (ob - first), oe - ob, t, kAlpha);
    if (e > oe) {
      MaskedGreyPieceAvx2<kWeighted, kAlpha>(d + (oe - first), s + (oe - first), greys + (after + oe), e - oe, t, v);
    }
  }
}

// Kind 2 through a narrow mask on the AVX2 path, a whole rectangle a call,
// as KIRU_RECT_GREYS makes it for the other paths.
template <bool kWeighted, bool kAlpha>
KIRU_AVX2 void MaskedNarrowRectAvx2Of(const RowSet& r, int32_t t) {
  const int32_t done = MaskedWholeBlocksAvx2Of<kWeighted, kAlpha>(r, t);
  if (done < r.rows) MaskedNarrowRowsAvx2Of<kWeighted, kAlpha>(r, t, done);
}

KIRU_AVX2 void MaskedNarrowRectAvx2(const RowSet& r, int32_t t) {
  if (t > 1) {
    (r.alpha ? MaskedNarrowRectAvx2Of<true, true> : MaskedNarrowRectAvx2Of<true, false>)(r, t);
  } else {
    (r.alpha ? MaskedNarrowRectAvx2Of<false, true> : MaskedNarrowRectAvx2Of<false, false>)(r, t);
  }
}
KIRU_RECT_NARROW(KIRU_AVX2, AddNarrowRectAvx2, AddNarrowRowAvx2, AddRunAvx2)
KIRU_RECT_NARROW(KIRU_AVX2, SubNarrowRectAvx2, SubNarrowRowAvx2, CopyRun)

KIRU_AVX2 void MaskedRectAvx2(const RowSet& r, int32_t t) {
  if (t <= 1) {
    MaskedRectPlainAvx2(r, t);
  } else {
    MaskedRectWeightedAvx2(r, t);
  }
}

#undef KIRU_SSE2
#undef KIRU_SSE2_INLINE
#undef KIRU_AVX2
#undef KIRU_AVX2_INLINE

#endif  // KIRU_BLIT_X86

#undef KIRU_RECT_PLAIN
#undef KIRU_RECT_MASKED
#undef KIRU_RECT_MIXED
#undef KIRU_RECT_NARROW
#undef KIRU_RECT_GREYS
#undef KIRU_MASKED_RUN
#undef KIRU_ADD_RUN

// ---------------------------------------------------------------- path choice

struct RowKernels {
  BlitPath path;
  void (*opaque)(const RowSet&, int32_t weight);
  void (*masked)(const RowSet&, int32_t t);
  void (*key)(const RowSet&, uint32_t key);
  void (*add)(const RowSet&, int32_t);
  void (*sub)(const RowSet&, int32_t);
  // Kinds 2, 4 and 5 reading a narrow mask.
  void (*masked_narrow)(const RowSet&, int32_t t);
  void (*add_narrow)(const RowSet&, int32_t);
  void (*sub_narrow)(const RowSet&, int32_t);
};

constexpr RowKernels kScalarKernels{BlitPath::Scalar,       OpaqueRectScalar,    MaskedRectScalar,
                                    KeyRectScalar,          AddRectScalar,       SubRectScalar,
                                    MaskedNarrowRectScalar, AddNarrowRectScalar, SubNarrowRectScalar};
#if KIRU_BLIT_X86
constexpr RowKernels kSse2Kernels{BlitPath::Sse2,       OpaqueRectSse2,    MaskedRectSse2,
                                  KeyRectSse2,          AddRectSse2,       SubRectSse2,
                                  MaskedNarrowRectSse2, AddNarrowRectSse2, SubNarrowRectSse2};
constexpr RowKernels kAvx2Kernels{BlitPath::Avx2,       OpaqueRectAvx2,    MaskedRectAvx2,
                                  KeyRectAvx2,          AddRectAvx2,       SubRectAvx2,
                                  MaskedNarrowRectAvx2, AddNarrowRectAvx2, SubNarrowRectAvx2};
#endif

// The kernels of a path, or null when this build or processor lacks it.
const RowKernels* KernelsOf(BlitPath path) {
#if KIRU_BLIT_X86
  static const bool sse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  // The processor check also covers the system saving the 256-bit registers.
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  switch (path) {
    case BlitPath::Scalar:
      return &kScalarKernels;
    case BlitPath::Sse2:
      return sse2 ? &kSse2Kernels : nullptr;
    case BlitPath::Avx2:
      return sse2 && avx2 ? &kAvx2Kernels : nullptr;
  }
  return nullptr;
#else
  return path == BlitPath::Scalar ? &kScalarKernels : nullptr;
#endif
}

const RowKernels* BestKernels() {
  for (BlitPath path : {BlitPath::Avx2, BlitPath::Sse2}) {
    if (const RowKernels* k = KernelsOf(path)) return k;
  }
  return &kScalarKernels;
}

std::atomic<const RowKernels*>& KernelSlot() {
  static std::atomic<const RowKernels*> slot{BestKernels()};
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
  if (x < 0) {
    left -= x;
    x = 0;
  }
  if (y < 0) {
    top -= y;
    y = 0;
  }
  if (left < 0) {
    x -= left;
    left = 0;
  }
  if (top < 0) {
    y -= top;
    top = 0;
  }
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
  if (dl < clip.Left) {
    l += clip.Left - dl;
    dl = clip.Left;
  }
  if (dt < clip.Top) {
    t += clip.Top - dt;
    dt = clip.Top;
  }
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

bool KindNeedsMask(int32_t kind) {
  return kind == kSurfaceMasked || kind == kSurfaceAdditive || kind == kSurfaceSubtractive;
}

// What a blit reads of its source: the planes, and the narrow mask where
// its kind reads one.
struct SourceView {
  const uint32_t* color = nullptr;
  const uint32_t* mask = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  MaskNarrowForm narrow = MaskNarrowForm::None;
  const uint8_t* greys = nullptr;

  SourceView() = default;
  explicit SourceView(const Surface& source)
      : color(source.ColorBits), mask(source.MaskBits), width(source.Width), height(source.Height) {
    if (KindNeedsMask(source.Kind)) narrow = source.MaskNarrowFormGet();
    if (narrow != MaskNarrowForm::None) greys = source.MaskNarrowGreys();
  }
  const uint32_t* ColorRow(int32_t y) const { return color + static_cast<size_t>(height - 1 - y) * width; }
  const uint32_t* MaskRow(int32_t y) const { return mask + static_cast<size_t>(height - 1 - y) * width; }
};

// The source planes a blit reads. When source and destination are the same
// Surface, the planes are copied first so that overlapping areas read the
// pixels as they were.
struct SourcePlanes : SourceView {
  std::vector<uint32_t> color_copy, mask_copy;

  SourcePlanes(const Surface& source, const Surface& destination) : SourceView(source) {
    if (&source == &destination) {
      const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
      if (color) color = (color_copy.assign(color, color + n), color_copy.data());
      if (mask) mask = (mask_copy.assign(mask, mask + n), mask_copy.data());
    }
  }
};

// Whether the source can be drawn: a known kind with the planes it needs,
// onto a destination with a colour plane.
bool Drawable(const Surface& destination, const Surface& source) {
  if (!destination.HasColor() || !source.HasColor()) return false;
  if (source.Kind < kSurfaceOpaque || source.Kind > kSurfaceSubtractive) return false;
  return !KindNeedsMask(source.Kind) || source.HasMask();
}

}  // namespace

// ---------------------------------------------------------------- path API

bool BlitPathSupported(BlitPath path) { return KernelsOf(path) != nullptr; }

BlitPath BlitPathGet() { return Kernels().path; }

BlitPath BlitPathSet(BlitPath path) {
  if (const RowKernels* k = KernelsOf(path)) KernelSlot().store(k);
  return BlitPathGet();
}

// ---------------------------------------------------------------- compose

namespace {

// Draws the clipped area `a` of a drawable source.
void ComposeArea(Surface& destination, const Surface& source, const SourceView& src, const BlitArea& a, int32_t t,
                 const RowKernels& k) {
  // Rows run top-down in the image and so downwards through the planes.
  RowSet rows;
  rows.d = destination.ColorRow(a.y) + a.x;
  rows.d_step = -static_cast<ptrdiff_t>(destination.Width);
  rows.s = src.ColorRow(a.top) + a.left;
  rows.s_step = -static_cast<ptrdiff_t>(src.width);
  // A narrow mask is read instead of the 32-bit plane; the blit never
  // writes a mask, so it serves even when the source is the destination.
  if (src.narrow != MaskNarrowForm::None) {
    rows.g = src.greys;
    rows.spans = &source.MaskNarrowSpan(a.top);
    rows.left = a.left;
    rows.alpha = src.narrow == MaskNarrowForm::Alpha;
  } else if (KindNeedsMask(source.Kind)) {
    rows.m = src.MaskRow(a.top) + a.left;
    rows.m_step = rows.s_step;
  }
  rows.columns = a.columns;
  rows.rows = a.rows;
  switch (source.Kind) {
    case kSurfaceOpaque: {
      const int32_t w = OpaqueWeight(t);
      if (w == 255) return;
      if (w == 0) {
        for (int32_t i = a.rows - 1; i >= 0; --i) {
          std::memcpy(rows.d + i * rows.d_step, rows.s + i * rows.s_step, static_cast<size_t>(a.columns) * 4);
        }
      } else {
        k.opaque(rows, w);
      }
      break;
    }
    case kSurfaceMasked:
      (rows.spans ? k.masked_narrow : k.masked)(rows, t);
      break;
    case kSurfaceColorKey:
      k.key(rows, source.ColorKey());
      break;
    case kSurfaceAdditive:
      (rows.spans ? k.add_narrow : k.add)(rows, 0);
      break;
    case kSurfaceSubtractive:
      (rows.spans ? k.sub_narrow : k.sub)(rows, 0);
      break;
    default:
      break;
  }
}

}  // namespace

void SurfaceCompose(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                    int32_t right, int32_t bottom, int32_t t) {
  if (!Drawable(destination, source)) return;
  BlitArea a;
  if (!ClipArea(destination, x, y, source, left, top, right, bottom, a)) return;
  const SourcePlanes src(source, destination);
  ComposeArea(destination, source, src, a, ClampT(t), Kernels());
}

bool SurfaceBlitAreaGet(const Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, const SurfaceRect* clip, SurfaceBlitArea& area) {
  if (clip) ClipToRect(x, y, left, top, right, bottom, *clip);
  if (!Drawable(destination, source)) return false;
  BlitArea a;
  if (!ClipArea(destination, x, y, source, left, top, right, bottom, a)) return false;
  area = {a.x, a.y, a.left, a.top, a.columns, a.rows};
  return true;
}

namespace {

// The part of `area` in the run, false when there is none: a run never
// reaches outside either plane.
bool RunArea(const SurfaceBlitArea& area, const SurfaceRun& run, BlitArea& a) {
  const int32_t y0 = std::max(run.Y, area.Y);
  const int32_t y1 = std::min(run.Y + run.Rows, area.Y + area.Rows);
  const int32_t x0 = std::max(run.Begin, area.X);
  const int32_t x1 = std::min(run.End, area.X + area.Columns);
  if (y1 <= y0 || x1 <= x0) return false;
  a.x = x0;
  a.y = y0;
  a.left = area.Left + (x0 - area.X);
  a.top = area.Top + (y0 - area.Y);
  a.columns = x1 - x0;
  a.rows = y1 - y0;
  return true;
}

// Draws the parts of `area` in the runs, of a drawable source at t in 0..256.
void ComposeRuns(Surface& destination, const Surface& source, const SourceView& src, const SurfaceBlitArea& area,
                 int32_t t, const SurfaceRun* runs, size_t count, const RowKernels& k) {
  for (size_t i = 0; i < count; ++i) {
    BlitArea a;
    if (RunArea(area, runs[i], a)) ComposeArea(destination, source, src, a, t, k);
  }
}

}  // namespace

void SurfaceComposeRuns(Surface& destination, const Surface& source, const SurfaceBlitArea& area, int32_t t,
                        const SurfaceRun* runs, size_t count) {
  if (!Drawable(destination, source) || count == 0) return;
  ComposeRuns(destination, source, SourcePlanes(source, destination), area, ClampT(t), runs, count, Kernels());
}

void SurfaceComposeBatch(Surface& destination, const SurfaceBatchBlit* blits, size_t n, const SurfaceRun* runs,
                         size_t count, int32_t y0, int32_t y1, bool prefetch) {
  if (!destination.HasColor() || count == 0) return;
  const RowKernels& k = Kernels();
  // The view of the last source drawn, kept while the blits read the same.
  const Surface* viewed = nullptr;
  bool drawable = false;
  SourceView src;
  for (const SurfaceBatchBlit* b = blits; b != blits + n; ++b) {
    const SurfaceBlitArea& area = b->Area;
    if (area.Y >= y1 || area.Y + area.Rows <= y0) continue;
    const Surface& source = *b->Source;
    if (prefetch) SurfaceComposeRunsPrefetch(destination, source, area, runs, count);
    if (&source == &destination) {  // read through copies of its planes
      SurfaceComposeRuns(destination, source, area, b->T, runs, count);
      continue;
    }
    if (&source != viewed) {
      viewed = &source;
      drawable = Drawable(destination, source);
      if (drawable) src = SourceView(source);
    }
    if (drawable) ComposeRuns(destination, source, src, area, ClampT(b->T), runs, count, k);
  }
}

void SurfaceComposeRunsPrefetch(const Surface& destination, const Surface& source, const SurfaceBlitArea& area,
                                const SurfaceRun* runs, size_t count) {
  constexpr int32_t kPrefetchRunMax = 256;
  // A small source (a glyph sheet) stays in the cache anyway.
  constexpr int64_t kPrefetchSourceMin = 256 * 1024;
  if (!Drawable(destination, source) || int64_t{source.Width} * source.Height * 4 < kPrefetchSourceMin) return;
  const bool narrow = KindNeedsMask(source.Kind) && source.MaskNarrowFormGet() != MaskNarrowForm::None;
  const bool mask = KindNeedsMask(source.Kind) && !narrow;
  auto lines = [](const void* from, size_t bytes) {
    const char* p = static_cast<const char*>(from);
    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
    __builtin_prefetch(p + bytes - 1);
  };
  for (size_t i = 0; i < count; ++i) {
    BlitArea a;
    // Long runs stream well on their own.
    if (!RunArea(area, runs[i], a) || a.columns > kPrefetchRunMax) continue;
    const size_t bytes = static_cast<size_t>(a.columns) * 4;
    for (int32_t row = 0; row < a.rows; ++row) {
      const int32_t top = a.top + row;
      lines(destination.ColorRow(a.y + row) + a.x, bytes);
      lines(source.ColorRow(top) + a.left, bytes);
      if (mask) lines(source.MaskRow(top) + a.left, bytes);
      if (narrow) {
        const MaskRowSpan& span = source.MaskNarrowSpan(top);
        __builtin_prefetch(&span);
        if (span.End > span.Begin) __builtin_prefetch(source.MaskNarrowGreys() + span.Greys);
      }
    }
  }
}

SurfaceOpaqueRows SurfaceOpaqueRowsOf(const Surface& source, int32_t t) {
  SurfaceOpaqueRows rows;
  rows.Source = &source;
  t = ClampT(t);
  const MaskNarrowForm narrow = KindNeedsMask(source.Kind) ? source.MaskNarrowFormGet() : MaskNarrowForm::None;
  switch (source.Kind) {
    case kSurfaceOpaque:
      if (OpaqueWeight(t) == 0) rows.What = SurfaceOpaqueRows::Form::Whole;
      break;
    case kSurfaceMasked:
      // An opaque grey at t 0 or 1 gives the source (its fourth byte
      // cleared in the alpha form); at higher t it blends.
      if (narrow != MaskNarrowForm::None && t <= 1) rows.What = SurfaceOpaqueRows::Form::NarrowRuns;
      break;
    case kSurfaceAdditive:
      // The alpha form's opaque word adds to the destination.
      if (narrow == MaskNarrowForm::Plain) rows.What = SurfaceOpaqueRows::Form::NarrowRuns;
      break;
    case kSurfaceSubtractive:
      if (narrow != MaskNarrowForm::None) rows.What = SurfaceOpaqueRows::Form::NarrowRuns;
      break;
    default:
      break;
  }
  return rows;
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
        for (int32_t j = 0; j < a.columns; ++j)
          d[j] = w == 0 ? 0 : scale(d[j], w, 0) | scale(d[j], w, 8) | scale(d[j], w, 16);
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

bool SurfaceStretchBlt(Surface& destination, int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source,
                       int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height) {
  if (source_x > source.Width || source_y > source.Height) return false;
  if (source.Kind != kSurfaceOpaque || !source.HasColor()) return false;
  if (!destination.HasColor() || width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0 || source_x < 0 ||
      source_y < 0) {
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
