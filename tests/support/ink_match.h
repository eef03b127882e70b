// Text read back from pictures: how dark each pixel of a region is, the same
// text drawn by the font layer, and how well the one matches the other. For
// tests that check a drawn box or menu shows its Japanese text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace kiru::test {

// How dark each pixel of a region is against a light background, 0
// (background, or light colours) to 1 (black).
struct InkMap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> ink;
  float at(int32_t x, int32_t y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

InkMap InkOf(const Surface& s, int32_t left, int32_t top, int32_t width, int32_t height);

// The text drawn by the font layer in black on white, cut to its ink.
InkMap FontLayerText(const std::string& utf8, const char* face, int32_t em);

// The best normalised cross-correlation of the reference anywhere in the
// region (1: the same picture).
double BestMatch(const InkMap& region, const InkMap& ref);

}  // namespace kiru::test
