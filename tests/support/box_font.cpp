/*
 * Measures and draws text as fixed cells. Both walk the text character by character and advance by
 * byte count times the half width, so the measured width matches the distance the pen travels.
 */
#include "box_font.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text.h"

namespace kiru::test {

namespace {

int32_t CellHeight(const LogFontRecord& font) { return font.Height == 0 ? 16 : std::abs(font.Height); }

// Integer division rounds down: height 15 gives 7 for a single byte and 14 for a double-byte
// character.
int32_t HalfAdvance(const LogFontRecord& font) { return font.Width != 0 ? std::abs(font.Width) : CellHeight(font) / 2; }

void RectInk(Surface& canvas, int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t color) {
  // Clips to the canvas, with right and bottom exclusive; a rectangle wholly outside leaves an
  // empty range and inks nothing.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, canvas.Width);
  bottom = std::min<int64_t>(bottom, canvas.Height);
  for (int64_t y = top; y < bottom; ++y) {
    uint32_t* line = canvas.ColorRow(static_cast<int32_t>(y));
    for (int64_t x = left; x < right; ++x) line[x] = color;
  }
}

}  // namespace

bool BoxRasterizer::Measure(const LogFontRecord& font, std::string_view text, TextExtent& extent) {
  ++measure_calls;
  int64_t width = 0;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const size_t length = SjisCharLength(p, end);
    width += static_cast<int64_t>(length) * HalfAdvance(font);
    p += length;
  }
  extent.cx = static_cast<int32_t>(width);
  extent.cy = CellHeight(font);
  return true;
}

void BoxRasterizer::Draw(const LogFontRecord& font, std::string_view text, Surface& canvas, int32_t x, int32_t y,
                         uint32_t color) {
  ++draw_calls;
  // The call is already counted, even when there is no colour plane to ink.
  if (!canvas.HasColor()) return;
  const int32_t height = CellHeight(font);
  int64_t pen = x;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const size_t length = SjisCharLength(p, end);
    const int64_t advance = static_cast<int64_t>(length) * HalfAdvance(font);
    // The pen moves a full cell in either mode. At height 16 with Width 0, a single-byte, a
    // double-byte and another single-byte character start at x, x + 8 and x + 24.
    if (ink_ == Ink::kCell) {
      RectInk(canvas, pen, y, pen + advance, static_cast<int64_t>(y) + height, color);
    } else {
      RectInk(canvas, pen, y, pen + 1, static_cast<int64_t>(y) + 1, color);
    }
    pen += advance;
    p += length;
  }
}

}  // namespace kiru::test
