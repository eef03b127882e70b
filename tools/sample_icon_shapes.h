// The shapes of the bundled game's mode buttons, shared by the text window
// (tools/make_sample_text, the dim buttons) and the mode icons
// (tools/make_sample_system, the lit icons that cover them).
#pragma once

#include <cmath>
#include <initializer_list>

namespace kiru::sample {

inline constexpr int kIconW = 24;
inline constexpr int kIconH = 20;
// Where the buttons lie in the text window (window.png, layer 40).
inline constexpr int kAutoButtonX = 552;
inline constexpr int kAutoButtonY = 12;
inline constexpr int kSkipButtonX = 552;
inline constexpr int kSkipButtonY = 38;

// 1 on a triangle's rim, 2 inside, 0 outside, within a 24 x 20 icon: a
// triangle pointing right, 10 wide, starting at each of `lefts`.
inline int TriangleAt(int x, int y, std::initializer_list<int> lefts) {
  for (int left : lefts) {
    const int dx = x - left;
    const double half = 6.5 - 6.5 * dx / 10.0;  // half height at dx
    const double dy = std::fabs(y + 0.5 - kIconH / 2.0);
    if (dx < 0 || dx > 9 || dy >= half) continue;
    return dx == 0 || dy >= half - 1.2 ? 1 : 2;
  }
  return 0;
}

// The auto icon: one triangle; the skip icon: two.
inline int AutoIconAt(int x, int y) { return TriangleAt(x, y, {8}); }
inline int SkipIconAt(int x, int y) { return TriangleAt(x, y, {3, 12}); }

}  // namespace kiru::sample
