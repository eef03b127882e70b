// Draws grey rule images for the rule-image transitions (UserTransition):
// light pixels change to the new scene first, dark ones last.
//
//   make_rule_image OUT.png [SHAPE [WIDTH HEIGHT]]
//
//   SHAPE   ramp      left (white) to right (black): a wipe from the left
//           diamond   from the centre outwards in a diamond
//           radial    from the centre outwards in a circle
//           clock     a hand sweeping clockwise from twelve o'clock
//           swirl     a spiral turning in from the edge
//           blinds    eight horizontal bands, each opening downwards
//   (default swirl, 640 x 480)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The grey of (x, y) as a fraction, 1 changing first and 0 last.
double Shape(const std::string& shape, int x, int y, int w, int h) {
  const double cx = (w - 1) / 2.0;
  const double cy = (h - 1) / 2.0;
  const double dx = x - cx;
  const double dy = y - cy;
  const double farthest = std::sqrt(cx * cx + cy * cy);
  if (shape == "ramp") return 1.0 - static_cast<double>(x) / std::max(w - 1, 1);
  if (shape == "diamond") return 1.0 - (std::abs(dx) / std::max(cx, 1.0) + std::abs(dy) / std::max(cy, 1.0)) / 2.0;
  if (shape == "radial") return 1.0 - std::sqrt(dx * dx + dy * dy) / std::max(farthest, 1.0);
  const double angle = std::atan2(dx, -dy);  // 0 at twelve o'clock, growing clockwise
  const double turn = (angle < 0 ? angle + 2 * kPi : angle) / (2 * kPi);
  if (shape == "clock") return 1.0 - turn;
  if (shape == "blinds") {
    const int band = std::max(h / 8, 1);
    return 1.0 - static_cast<double>(y % band) / band;
  }
  // swirl: three turns of a spiral, the outside first.
  const double r = std::sqrt(dx * dx + dy * dy) / std::max(farthest, 1.0);
  const double phase = std::fmod(turn + 3.0 * (1.0 - r), 1.0);
  return std::clamp(0.75 * r + 0.25 * phase, 0.0, 1.0);
}

bool Known(const std::string& shape) {
  for (const char* s : {"ramp", "diamond", "radial", "clock", "swirl", "blinds"}) {
    if (shape == s) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: make_rule_image OUT.png [ramp|diamond|radial|clock|swirl|blinds [WIDTH HEIGHT]]\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string shape = argc >= 3 ? argv[2] : "swirl";
  const int w = argc == 5 ? std::atoi(argv[3]) : 640;
  const int h = argc == 5 ? std::atoi(argv[4]) : 480;
  if (!Known(shape) || w < 1 || h < 1 || w > 16384 || h > 16384) {
    std::fprintf(stderr, "make_rule_image: unknown shape or size\n");
    return 2;
  }
  kiru::test::PngSpec spec;
  spec.width = static_cast<uint32_t>(w);
  spec.height = static_cast<uint32_t>(h);
  spec.color_type = 2;
  spec.samples.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double v = std::clamp(Shape(shape, x, y, w, h), 0.0, 1.0);
      const uint16_t g = static_cast<uint16_t>(std::lround(v * 255.0));
      spec.samples.insert(spec.samples.end(), {g, g, g});
    }
  }
  const std::vector<uint8_t> png = kiru::test::PngEncode(spec);
  FILE* file = std::fopen(out.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(png.data(), 1, png.size(), file) == png.size();
  if (file != nullptr && std::fclose(file) != 0) return 1;
  if (!written) {
    std::fprintf(stderr, "make_rule_image: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
