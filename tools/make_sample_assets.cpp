// Writes the images of the bundled sample game, all drawn here:
//
//   make_sample_assets GAME_DIR
//
//   back.bmp    640 x 480 background: an evening sky over a hill
//   cloud.png   1280 x 160 band of soft clouds with alpha, two equal halves,
//               so that a wrapping scroll over 640 pixels shows no seam
//   chara.krg   a graphic container: a 200 x 320 figure with its mask
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace {

using namespace kiru::test;

uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

std::vector<uint8_t> Background() {
  BmpSpec spec;
  spec.width = 640;
  spec.height = 480;
  spec.bits = 24;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const double t = y / 479.0;
      // The hill: a wide arc over the lower third.
      const double hill = 360 - 80 * std::cos((x - 320) / 640.0 * 3.14159);
      if (y > hill) {
        spec.pixels.push_back(Rgb(40 + 20 * t, 90 + 40 * t, 50));
      } else {
        spec.pixels.push_back(Rgb(60 + 190 * t, 80 + 90 * t, 170 - 60 * t));
      }
    }
  }
  return BmpEncode(spec);
}

std::vector<uint8_t> Clouds() {
  PngSpec spec;
  spec.width = 1280;
  spec.height = 160;
  spec.color_type = 6;
  spec.bit_depth = 8;
  // Puffs of one 640-pixel period, repeated.
  struct Puff {
    double x, y, r;
  };
  const Puff puffs[] = {{80, 70, 40},  {130, 60, 50}, {180, 80, 35}, {330, 50, 30}, {370, 45, 40},
                        {410, 60, 30}, {520, 90, 45}, {575, 85, 35}, {620, 95, 25}};
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      double a = 0;
      for (const Puff& p : puffs) {
        for (double shift : {-640.0, 0.0, 640.0}) {
          const double dx = static_cast<double>(x % 640) - p.x - shift;
          const double dy = y - p.y;
          const double d = std::sqrt(dx * dx + dy * dy) / p.r;
          if (d < 1) a = std::max(a, 1 - d * d);
        }
      }
      spec.samples.insert(spec.samples.end(), {255, 255, 255, static_cast<uint16_t>(a * 230)});
    }
  }
  return PngEncode(spec);
}

// A figure: head, body and arms in warm colours; the mask is black where it
// is opaque, white around it.
std::vector<uint8_t> Figure() {
  const int w = 200, h = 320;
  BmpSpec color, mask;
  color.width = mask.width = w;
  color.height = mask.height = h;
  color.bits = mask.bits = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double hx = x - 100, hy = y - 60;
      const bool head = hx * hx + hy * hy < 45 * 45;
      const double half = 30 + (y - 100) * 0.25;  // the dress widens downward
      const bool body = y >= 100 && y < 310 && std::fabs(x - 100.0) < half;
      const bool hair = head && y < 45;
      uint32_t px = 0;
      if (hair) {
        px = Rgb(90, 50, 30);
      } else if (head) {
        px = Rgb(250, 215, 190);
      } else if (body) {
        px = Rgb(200 - (y - 100) * 0.3, 60, 90 + (y - 100) * 0.3);
      }
      color.pixels.push_back(px);
      mask.pixels.push_back(head || body ? 0u : 0x00FFFFFFu);
    }
  }
  return KrgEncode({BmpEncode(color), BmpEncode(mask), {}, 0, 64, false});
}

bool Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  if (bytes.empty() || !FixtureFileWrite(path, bytes)) {
    std::fprintf(stderr, "make_sample_assets: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_assets GAME_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = Write(dir, "back.bmp", Background());
  ok &= Write(dir, "cloud.png", Clouds());
  ok &= Write(dir, "chara.krg", Figure());
  return ok ? 0 : 1;
}
