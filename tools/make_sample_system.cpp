// Writes the system images of the bundled sample game, drawn here:
//
//   make_sample_system GAME_DIR
//
//   system.krg  a graphic container of 64 x 16 pixels with its mask: cell
//               group 0 is the key-wait icon, a pale gold arrow pointing
//               down that bobs in four frames of 16 x 16, looping
//   icons.krg   the mode icons, 48 x 20 with a mask: cell group 0 the auto
//               icon (one gold triangle), group 1 the skip icon (two); each
//               lights up the dim button of window.png it covers
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/image_fixtures.h"
#include "tools/sample_icon_shapes.h"

namespace {

using namespace kiru::test;
using namespace kiru::sample;

constexpr int kFrame = 16;
constexpr int kFrames = 4;
constexpr uint32_t kGold = 0xF0D070;
constexpr uint32_t kRim = 0x806020;

// The arrow of one frame: a triangle 12 wide and 8 high, `drop` pixels
// lower in each frame; 1 on its rim, 2 inside, 0 outside.
int ArrowAt(int x, int y, int drop) {
  const int top = 3 + drop;
  const int row = y - top;
  if (row < 0 || row >= 8) return 0;
  const double half = 6.0 * (8 - row) / 8.0;
  const double dx = std::fabs(x + 0.5 - kFrame / 2.0);
  if (dx >= half) return 0;
  return dx >= half - 1.2 || row == 0 ? 1 : 2;
}

std::vector<uint8_t> SystemImages() {
  const int drops[kFrames] = {0, 1, 2, 1};
  BmpSpec color, mask;
  color.width = mask.width = kFrame * kFrames;
  color.height = mask.height = kFrame;
  color.bits = mask.bits = 24;
  for (int y = 0; y < kFrame; ++y) {
    for (int x = 0; x < kFrame * kFrames; ++x) {
      const int look = ArrowAt(x % kFrame, y, drops[x / kFrame]);
      color.pixels.push_back(look == 2 ? kGold : look == 1 ? kRim : 0u);
      mask.pixels.push_back(look != 0 ? 0u : 0x00FFFFFFu);  // black: opaque
    }
  }
  std::vector<CellSpec> cells;
  for (int i = 0; i < kFrames; ++i) cells.push_back(CellSpec{i * kFrame, 0, kFrame, kFrame, 160, 0, 0, 0});
  cells.push_back(CellSpec{0, 0, 0, 0, 0, 0, 0, 1});  // back to the first frame
  return KrgEncode({BmpEncode(color), BmpEncode(mask), CellTableEncode(cells), 0, 64, false});
}

// The mode icons in gold with a dark rim; they cover the text window's
// buttons of the same shape.
constexpr uint32_t kIconGold = 0xF0C040;

std::vector<uint8_t> ModeIcons() {
  BmpSpec color, mask;
  color.width = mask.width = kIconW * 2;
  color.height = mask.height = kIconH;
  color.bits = mask.bits = 24;
  for (int y = 0; y < kIconH; ++y) {
    for (int x = 0; x < kIconW * 2; ++x) {
      const int look = x < kIconW ? AutoIconAt(x, y) : SkipIconAt(x - kIconW, y);
      color.pixels.push_back(look == 2 ? kIconGold : look == 1 ? kRim : 0u);
      mask.pixels.push_back(look != 0 ? 0u : 0x00FFFFFFu);  // black: opaque
    }
  }
  const std::vector<CellSpec> cells = {CellSpec{0, 0, kIconW, kIconH, 0, 0, 0, 0}, CellSpec{},
                                       CellSpec{kIconW, 0, kIconW, kIconH, 0, 0, 0, 0}};
  return KrgEncode({BmpEncode(color), BmpEncode(mask), CellTableEncode(cells), 0, 64, false});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_system GAME_DIR\n");
    return 2;
  }
  const std::pair<const char*, std::vector<uint8_t>> files[] = {{"system.krg", SystemImages()},
                                                                {"icons.krg", ModeIcons()}};
  for (const auto& [name, bytes] : files) {
    const std::string path = std::string(argv[1]) + "/" + name;
    if (!FixtureFileWrite(path, bytes)) {
      std::fprintf(stderr, "make_sample_system: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
