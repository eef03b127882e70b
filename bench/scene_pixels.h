// Pixels for the benches' scenes: a hash for noise and the grey of a
// soft-edged ellipse for masks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kiru::bench {

inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Grey mask value (0 opaque .. 255 transparent) of a soft-edged ellipse.
inline uint32_t EllipseMask(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double dx = (x + 0.5 - w / 2.0) / (w / 2.0);
  const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
  const double r = std::sqrt(dx * dx + dy * dy);
  const double edge = 6.0 / std::min(w, h);  // a few pixels of soft edge
  const double opacity = std::clamp((1.0 - r) / edge, 0.0, 1.0);
  return 255u - static_cast<uint32_t>(opacity * 255.0 + 0.5);
}

}  // namespace kiru::bench
