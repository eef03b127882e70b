/*
 * Turns pixels into darkness values, draws a reference text through the font layer, and slides
 * that reference over a picture region to score the likeness. Both sides go through the same
 * darkness measure, so their values can be compared directly. A text that leaves no ink gives an
 * empty map, which the matcher scores 0.
 */
#include "support/ink_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/font.h"
#include "platform/text.h"

namespace kiru::test {

namespace {

// Weighs the channels into a luma of 0 to 255 and drops light tones: grey 128 gives 1 - 128/240,
// about 0.47, and stays, while grey 160 gives 0.33 and becomes 0.
float Darkness(uint32_t pixel) {
  const float r = static_cast<float>((pixel >> 16) & 0xFF);
  const float g = static_cast<float>((pixel >> 8) & 0xFF);
  const float b = static_cast<float>(pixel & 0xFF);
  const float dark = 1.0f - (0.299f * r + 0.587f * g + 0.114f * b) / 240.0f;
  return dark < 0.4f ? 0.0f : std::min(dark, 1.0f);
}

}  // namespace

InkMap InkOf(const Surface& s, int32_t left, int32_t top, int32_t width, int32_t height) {
  InkMap m;
  m.width = width;
  m.height = height;
  m.ink.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      m.ink[static_cast<size_t>(y) * width + x] = Darkness(s.ColorRow(top + y)[left + x]);
    }
  }
  return m;
}

InkMap FontLayerText(const std::string& utf8, const char* face, int32_t em) {
  Surface canvas;
  if (!canvas.SurfaceCreate(em * 40, em * 3, 32)) return {};
  canvas.SurfaceFill(0xFFFFFF);
  LogFontRecord font;
  font.Height = -em;
  font.CharSet = 128;
  std::snprintf(font.FaceName, sizeof font.FaceName, "%s", face);
  FreeTypeRasterizerCreate()->Draw(font, Utf8ToSjis(utf8), canvas, em, em / 2, 0x000000);
  const InkMap all = InkOf(canvas, 0, 0, canvas.Width, canvas.Height);
  // The box starts inside out, so x1 still at -1 after the scan means no ink. Both ends are
  // inclusive: ink in columns 10 to 14 gives a width of 5.
  int32_t x0 = all.width, y0 = all.height, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < all.height; ++y) {
    for (int32_t x = 0; x < all.width; ++x) {
      if (all.at(x, y) == 0.0f) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return InkOf(canvas, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

double BestMatch(const InkMap& region, const InkMap& ref) {
  if (ref.width == 0 || ref.width > region.width || ref.height > region.height) return 0.0;
  const double n = static_cast<double>(ref.width) * ref.height;
  double refSum = 0, refSquares = 0;
  for (float v : ref.ink) {
    refSum += v;
    refSquares += static_cast<double>(v) * v;
  }
  // Sum of squared deviations from the mean; working with deviations keeps an even offset in
  // darkness from changing the score.
  const double refVar = refSquares - refSum * refSum / n;
  double best = 0.0;
  for (int32_t oy = 0; oy + ref.height <= region.height; ++oy) {
    for (int32_t ox = 0; ox + ref.width <= region.width; ++ox) {
      double sum = 0, squares = 0, cross = 0;
      for (int32_t y = 0; y < ref.height; ++y) {
        const float* a = &region.ink[static_cast<size_t>(oy + y) * region.width + ox];
        const float* b = &ref.ink[static_cast<size_t>(y) * ref.width];
        for (int32_t x = 0; x < ref.width; ++x) {
          sum += a[x];
          squares += static_cast<double>(a[x]) * a[x];
          cross += static_cast<double>(a[x]) * b[x];
        }
      }
      const double var = squares - sum * sum / n;
      // A flat patch has no variance, and the quotient below would divide by zero.
      if (var <= 0 || refVar <= 0) continue;
      best = std::max(best, (cross - sum * refSum / n) / std::sqrt(var * refVar));
    }
  }
  return best;
}

}  // namespace kiru::test
