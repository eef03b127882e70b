// Software blits and pixel filters over Surfaces.
//
// Source rectangles are left, top, right, bottom in the source's top-down
// pixel coordinates (right and bottom exclusive); destination positions are
// the top-down coordinates of the destination's top-left corner. Every blit
// clips the same way:
//   1. x < 0: left -= x, x = 0; y < 0: top -= y, y = 0.
//   2. left < 0: x -= left, left = 0; top < 0: y -= top, top = 0.
//   3. right and bottom are cut to the source size.
//   4. right and bottom are cut so the rectangle fits the destination.
//   5. An empty or inverted rectangle draws nothing.
//
// Transmittance t is 0 (opaque) to 255. Channel blends of a source byte s and
// a destination byte d with weight w (the destination's share, 0 to 255) are
// s + ((d - s) * w >> 8) with an arithmetic shift; the fourth byte of a
// blended pixel is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/surface.h"

namespace kiru {

struct SurfaceRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// Draws the source rectangle at (x, y) by the source's kind: 1 opaque with
// the transmittance, 2 through the per-channel mask, 3 colour key, 4 additive,
// 5 subtractive. Other kinds, and sources lacking a plane their kind needs,
// draw nothing.
void SurfaceCompose(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                    int32_t right, int32_t bottom, int32_t t);
// SurfaceCompose with t = 0.
void SurfaceBlt(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                int32_t right, int32_t bottom);
// The destination rectangle is first cut to `clip`, the source rectangle
// moved by the same amounts.
void SurfaceBltClipped(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                       int32_t right, int32_t bottom, const SurfaceRect& clip, int32_t t);

// The rectangle a blit draws after every clipping step: `columns` x `rows`
// destination pixels from (x, y), read from the source at (left, top), all
// top-down.
struct SurfaceBlitArea {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
};
// The area SurfaceCompose (clip null) or SurfaceBltClipped (with the clip)
// draws; false when it draws nothing (an empty area, or a source it cannot
// draw).
bool SurfaceBlitAreaGet(const Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, const SurfaceRect* clip, SurfaceBlitArea& area);

// A band of `Rows` destination rows from Y, columns [Begin, End).
struct SurfaceRun {
  int32_t Y = 0;
  int32_t Rows = 0;
  int32_t Begin = 0;
  int32_t End = 0;
};
// Draws the blit of `area` (from SurfaceBlitAreaGet) at transmittance t only
// within the runs, which lie inside the area: each pixel comes out exactly
// as the whole blit gives it.
void SurfaceComposeRuns(Surface& destination, const Surface& source, const SurfaceBlitArea& area, int32_t t,
                        const SurfaceRun* runs, size_t count);
// One blit of a batch: the area of the source (from SurfaceBlitAreaGet) at
// transmittance t.
struct SurfaceBatchBlit {
  const Surface* Source = nullptr;
  SurfaceBlitArea Area;
  int32_t T = 0;
};
// SurfaceComposeRuns of each blit in turn, all within the same runs, leaving
// out the blits with no row in [y0, y1); with `prefetch`, each blit's lines
// are asked for first as SurfaceComposeRunsPrefetch asks. What blits of one
// source share (a line's glyphs from one sheet) is made once for them.
void SurfaceComposeBatch(Surface& destination, const SurfaceBatchBlit* blits, size_t n, const SurfaceRun* runs,
                         size_t count, int32_t y0, int32_t y1, bool prefetch);
// Asks the processor to bring in the lines of both planes that
// SurfaceComposeRuns of the same runs will read, so that their misses
// overlap instead of coming one after another (runs of a few pixels on
// rows far apart). Changes nothing.
void SurfaceComposeRunsPrefetch(const Surface& destination, const Surface& source, const SurfaceBlitArea& area,
                                const SurfaceRun* runs, size_t count);
// Which pixels of the area the blit at t sets without reading the
// destination, as far as the source's kind and narrow mask tell it cheaply:
// for the area's row `row` (0 = its top row), the destination columns
// [begin, end) (empty when it knows none). A kind-1 source at t 0 or 1 sets
// every pixel; kinds 2 (at t 0 or 1), 4 (grey mask) and 5 set the opaque run
// of their narrow mask's rows.
struct SurfaceOpaqueRows {
  enum class Form : uint8_t { None, Whole, NarrowRuns };
  Form What = Form::None;
  const Surface* Source = nullptr;
};
SurfaceOpaqueRows SurfaceOpaqueRowsOf(const Surface& source, int32_t t);
// Only for the NarrowRuns form.
inline void SurfaceOpaqueRun(const SurfaceOpaqueRows& rows, const SurfaceBlitArea& area, int32_t row, int32_t& begin,
                             int32_t& end) {
  const MaskRowSpan& span = rows.Source->MaskNarrowSpan(area.Top + row);
  const int32_t shift = area.X - area.Left;
  const int32_t b = span.OpaqueBegin > area.Left ? span.OpaqueBegin : area.Left;
  const int32_t limit = area.Left + area.Columns;
  const int32_t e = span.OpaqueEnd < limit ? span.OpaqueEnd : limit;
  begin = b + shift;
  end = e > b ? e + shift : b + shift;
}

// Each channel of the result: d + ((n - d) * r >> 8) with the rule byte of the
// same channel; a rule of 0x00FFFFFF gives n, a rule of 0 gives d.
uint32_t PixelRuleMix(uint32_t destination, uint32_t next, uint32_t rule);

// Makes each new pixel by the source kind (1, 2 or 3) and mixes it into the
// destination through the rule Surface's pixel at the same position (the
// rule Surface has the destination's size; nothing is drawn outside it).
void SurfaceRuleBlend(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int32_t t, const Surface& rule);

// Multiplies the source's opacity into a transparency canvas (the
// destination's colour plane, white transparent and black opaque).
void SurfaceMaskBuild(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left, int32_t top,
                      int32_t right, int32_t bottom, int32_t t);
void SurfaceMaskBuildClipped(Surface& destination, int32_t x, int32_t y, const Surface& source, int32_t left,
                             int32_t top, int32_t right, int32_t bottom, const SurfaceRect& clip, int32_t t);

// Filters over a rectangle (cut to the Surface), in place on the colour
// plane. Software drawing only: hardware drawing applies its own filters and
// does not call these.
void SurfaceSepia(Surface& surface, const SurfaceRect& rect);
void SurfaceGrey(Surface& surface, const SurfaceRect& rect);
void SurfaceNegative(Surface& surface, const SurfaceRect& rect);

// Stretches the source rectangle of a kind-1 source onto the destination
// rectangle, each destination pixel the average of the source area it
// covers. False (nothing drawn) for another source kind or an origin beyond
// the source.
bool SurfaceStretchBlt(Surface& destination, int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source,
                       int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height);

// Which implementation runs the blends of kinds 1 to 5: the plain C++ rows,
// or vector rows on 4 (SSE2) or 8 (AVX2) pixels a step. Every path gives
// the plain rows' pixels exactly; the widest one the processor has is chosen
// at start.
enum class BlitPath { Scalar, Sse2, Avx2 };
bool BlitPathSupported(BlitPath path);
BlitPath BlitPathGet();
// Selects a path when supported (else keeps the current one); returns the
// path now in use.
BlitPath BlitPathSet(BlitPath path);

}  // namespace kiru
