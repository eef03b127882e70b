// Text on a captured picture compared with the same text drawn by the font
// layer: how dark each pixel is against a light background, and the best
// normalised cross-correlation of the font layer's text anywhere in a
// region (1: the same picture). A box or dialog whose Japanese text shows as
// the font layer draws it scores near 1; the same text read in another
// encoding, or drawn as empty boxes, scores far lower.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace kiru::test {

struct InkMap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> ink;
  float at(int32_t x, int32_t y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

// How dark each pixel of a region is, 0 (a light background, or the light
// colours of buttons and title bars) to 1 (black).
InkMap InkOf(const Surface& s, int32_t left, int32_t top, int32_t width, int32_t height);

// The text (UTF-8) drawn by the font layer in black on white with the face
// at `em` pixels, cut to its ink.
InkMap FontLayerText(const std::string& utf8, const char* face, int32_t em);

// The best match of the reference anywhere in the region.
double BestMatch(const InkMap& region, const InkMap& ref);

// The best match of the text at any of the sizes from emLow to emHigh.
double BestTextMatch(const InkMap& region, const std::string& utf8, const char* face, int32_t emLow, int32_t emHigh);

}  // namespace kiru::test
