/*
 * Converts points between output and game pixels by measuring from one area's centre, scaling, and
 * adding the other's centre. Screen positions first lose the output area's offset, then take the
 * client path. The sampling choice compares the same two ratios in integers, so rounding cannot
 * hide a whole factor.
 */
#include "platform/display_map.h"

#include <algorithm>

#include "platform/saturate.h"

namespace kiru {

namespace {

// Must hold before Scale or the remainders below, which divide by these sizes.
bool Usable(const DisplayMap& map) {
  return map.GameWidth > 0 && map.GameHeight > 0 && map.OutputWidth > 0 && map.OutputHeight > 0;
}

// Output pixels per game pixel.
double Scale(const DisplayMap& map) {
  return std::min(static_cast<double>(map.OutputWidth) / map.GameWidth,
                  static_cast<double>(map.OutputHeight) / map.GameHeight);
}

}  // namespace

GamePoint ClientToGamePoint(const DisplayMap& map, int32_t x, int32_t y) {
  if (!Usable(map)) return {x, y};
  if (map.OutputWidth == map.GameWidth && map.OutputHeight == map.GameHeight) return {x, y};
  const double k = Scale(map);
  // For 640 x 480 on 1920 x 1080, k is 2.25 and x = 240 gives (240 - 960) / 2.25 + 320 = 0, the
  // picture's left edge.
  return {TruncInt32((x - map.OutputWidth / 2.0) / k + map.GameWidth / 2.0),
          TruncInt32((y - map.OutputHeight / 2.0) / k + map.GameHeight / 2.0)};
}

GamePoint ScreenToGamePoint(const DisplayMap& map, int32_t x, int32_t y) {
  // Subtracting in 64 bits keeps extreme coordinates from overflowing before the clamp.
  return ClientToGamePoint(map, ClampInt32(static_cast<int64_t>(x) - map.OutputLeft),
                           ClampInt32(static_cast<int64_t>(y) - map.OutputTop));
}

GamePoint GameToClientPoint(const DisplayMap& map, int32_t x, int32_t y) {
  if (!Usable(map)) return {x, y};
  if (map.OutputWidth == map.GameWidth && map.OutputHeight == map.GameHeight) return {x, y};
  const double k = Scale(map);
  return {TruncInt32((x - map.GameWidth / 2.0) * k + map.OutputWidth / 2.0),
          TruncInt32((y - map.GameHeight / 2.0) * k + map.OutputHeight / 2.0)};
}

PictureSampling PictureSamplingFor(const DisplayMap& map) {
  if (!Usable(map)) return PictureSampling::kNearest;
  // k = min(W / w, H / h), compared exactly: W / w is the smaller when
  // W * h <= H * w.
  const bool widthDecides =
      static_cast<int64_t>(map.OutputWidth) * map.GameHeight <= static_cast<int64_t>(map.OutputHeight) * map.GameWidth;
  // For 640 x 480 on 1920 x 1080 the height decides, and 1080 % 480 leaves 120: linear.
  const bool whole = widthDecides ? map.OutputWidth % map.GameWidth == 0 : map.OutputHeight % map.GameHeight == 0;
  return whole ? PictureSampling::kNearest : PictureSampling::kLinear;
}

}  // namespace kiru
