// Where the game picture lies on the display, and the mapping of pointer
// positions onto it.
//
// The picture (game size w x h) is shown in an output area: the client area
// of the game window, or the whole desktop in full screen. When the output
// area has another size, the picture is scaled by one factor for both axes
// (the largest that lets the whole picture fit) about the centres, and the
// rest of the area shows bars (the letterbox of the aspect-keeping scale that
// the presentation uses). A pointer at output pixel (x, y) then lies over the
// game point
//
//   game x = (x - W / 2) / k + w / 2,   game y = (y - H / 2) / k + h / 2,
//   k = min(W / w, H / h),
//
// computed in floating point and truncated toward zero; an output area of the
// game size maps every point to itself. Points over the bars map outside the
// picture (below 0 or at and above the game size).
//
// Client positions are relative to the output area's top-left; screen
// positions are desktop pixels, the output area lying at (OutputLeft,
// OutputTop) on the desktop (0, 0 in full screen).
#pragma once

#include <cstdint>

namespace kiru {

struct DisplayMap {
  int32_t GameWidth = 640;
  int32_t GameHeight = 480;
  int32_t OutputWidth = 640;  // client size in a window, desktop size in full screen
  int32_t OutputHeight = 480;
  int32_t OutputLeft = 0;  // the output area's top-left on the desktop
  int32_t OutputTop = 0;
};

struct GamePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const GamePoint&) const = default;
};

// An output-area (client) pixel to the game point under it. A map with a
// size that is not positive changes nothing.
GamePoint ClientToGamePoint(const DisplayMap& map, int32_t x, int32_t y);
// A desktop pixel to the game point under it.
GamePoint ScreenToGamePoint(const DisplayMap& map, int32_t x, int32_t y);
// The inverse of ClientToGamePoint: the client pixel that shows the game
// point (for moving the pointer onto a point of the picture).
GamePoint GameToClientPoint(const DisplayMap& map, int32_t x, int32_t y);

// How the scaled picture is sampled. At a whole factor (1 included) every
// game pixel becomes a block of k x k output pixels, sampled nearest; at any
// other factor nearest sampling would make some pixels (and strokes of the
// text) wider than others, so the picture is filtered linearly. The mapping
// above is the same either way.
enum class PictureSampling { kNearest, kLinear };
PictureSampling PictureSamplingFor(const DisplayMap& map);

}  // namespace kiru
