// Writes images of our own making: BMP files of every depth, PNG files of
// every colour type, and graphic containers with masks, cells and a colour
// key.
//
//   make_images samples OUT_DIR   a small set of sample assets
//   make_images seeds CORPUS_DIR  seed files for the image fuzz targets
//                                 (CORPUS_DIR/bmp_fuzz, png_fuzz, krg_fuzz)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace {

using namespace kiru::test;

// A w x h gradient with a diagonal band, as 0x00RRGGBB words.
std::vector<uint32_t> Gradient(int w, int h) {
  std::vector<uint32_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Dividing by w - 1 lets the last column reach full red: with w = 64, x = 63 gives 63 * 255
      // / 63 = 255. A picture one pixel wide divides by 1 instead of 0 and stays at 0.
      const uint32_t r = static_cast<uint32_t>(x * 255 / (w > 1 ? w - 1 : 1));
      const uint32_t g = static_cast<uint32_t>(y * 255 / (h > 1 ? h - 1 : 1));
      // The bands run along x + y, 8 steps each: sums 0 to 7 give 0x40, 8 to 15 give 0xC0.
      const uint32_t b = ((x + y) / 8) % 2 ? 0xC0u : 0x40u;
      px.push_back((r << 16) | (g << 8) | b);
    }
  }
  return px;
}

// The length of px is not checked against w * h; the callers here pass exactly that many words,
// row by row.
std::vector<uint8_t> Bmp24(int w, int h, const std::vector<uint32_t>& px) {
  BmpSpec spec;
  spec.width = w;
  spec.height = h;
  spec.bits = 24;
  spec.pixels = px;
  return BmpEncode(spec);
}

// Pixels are palette indices here, drawn as noise and reduced modulo 16 so that each one has an
// entry among the 16 greys.
std::vector<uint8_t> Bmp8(int w, int h, uint32_t seed) {
  BmpSpec spec;
  spec.width = w;
  spec.height = h;
  spec.bits = 8;
  for (int i = 0; i < 16; ++i) spec.palette.push_back(static_cast<uint32_t>(i * 0x00101010));
  FixtureRandom rnd(seed);
  for (int i = 0; i < w * h; ++i) spec.pixels.push_back(rnd.Next() % 16);
  return BmpEncode(spec);
}

std::vector<uint8_t> PngOf(int type, int depth, bool interlace, uint32_t w, uint32_t h, uint32_t seed) {
  PngSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color_type = type;
  spec.bit_depth = depth;
  spec.interlace = interlace;
  // Largest value a sample of this depth can hold: depth 2 gives 3, depth 16 gives 65535, which
  // still fits uint16_t. For type 3 it is also the last palette index, hence the inclusive loop
  // below.
  const uint32_t top = (1u << depth) - 1;
  FixtureRandom rnd(seed);
  if (type == 3) {
    // The palette draws from the same generator as the samples, so swapping the two steps would
    // change the output for a given seed.
    for (uint32_t i = 0; i <= top; ++i) spec.palette.push_back(rnd.Next() & 0x00FFFFFF);
  }
  const size_t n = static_cast<size_t>(w) * h * static_cast<size_t>(PngChannels(type));
  for (size_t i = 0; i < n; ++i) spec.samples.push_back(static_cast<uint16_t>(rnd.Next() & top));
  return PngEncode(spec);
}

// A round alpha shape: opaque in the middle, fading out to the edges.
std::vector<uint8_t> PngDisc(uint32_t size, uint32_t rgb) {
  PngSpec spec;
  spec.width = size;
  spec.height = size;
  spec.color_type = 6;
  spec.bit_depth = 8;
  const double c = (size - 1) / 2.0;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // Squared distance over squared radius, so no root is needed. Halfway out d is 0.25 and
      // alpha 0.75 * 255, stored as 191; the corners lie beyond 1 and become fully transparent.
      // The size must be at least 2, as c is a divisor.
      const double d = ((x - c) * (x - c) + (y - c) * (y - c)) / (c * c);
      const double a = d >= 1.0 ? 0.0 : 1.0 - d;
      spec.samples.push_back(static_cast<uint16_t>((rgb >> 16) & 0xFF));
      spec.samples.push_back(static_cast<uint16_t>((rgb >> 8) & 0xFF));
      spec.samples.push_back(static_cast<uint16_t>(rgb & 0xFF));
      spec.samples.push_back(static_cast<uint16_t>(a * 255.0));
    }
  }
  return PngEncode(spec);
}

// Cells: `frames` frames of w x h side by side, one group, looping.
std::vector<uint8_t> Strip(int frames, int w, int h, int duration) {
  std::vector<CellSpec> cells;
  // Cell i starts at x = i * w, so the picture must be frames * w wide: three cells of 32 fill the
  // 96-pixel sheet in Samples.
  for (int i = 0; i < frames; ++i) cells.push_back(CellSpec{i * w, 0, w, h, duration, 0, 0, 0});
  cells.push_back(CellSpec{0, 0, 0, 0, 0, 0, 0, 1});  // back to cell 0
  return CellTableEncode(cells);
}

// Empty bytes count as a failure and never reach the file writer. The message is printed here, so
// callers only need to combine the results.
bool Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  if (bytes.empty() || !FixtureFileWrite(path, bytes)) {
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool Samples(const std::string& dir) {
  bool ok = true;
  // With &= instead of && the remaining files are still attempted after a failure, and one run
  // reports each file that failed.
  ok &= Write(dir, "gradient.bmp", Bmp24(64, 48, Gradient(64, 48)));
  ok &= Write(dir, "palette.bmp", Bmp8(33, 17, 1));
  ok &= Write(dir, "disc.png", PngDisc(48, 0x00FFE0A0));
  ok &= Write(dir, "noise.png", PngOf(2, 8, true, 40, 30, 2));
  // A keyed sprite sheet: magenta background, three frames.
  std::vector<uint32_t> sheet(96 * 32, 0x00FF00FF);
  for (int f = 0; f < 3; ++f) {
    for (int y = 8; y < 24; ++y) {
      // The left edge moves 4 pixels per frame while the right stays at 24, so the boxes are 16,
      // 12 and 8 wide. Their colours, 0xFFFFFF, 0xCFCFCF and 0x9F9F9F, never equal the magenta
      // background.
      for (int x = 8 + f * 4; x < 24; ++x)
        sheet[static_cast<size_t>(y * 96 + f * 32 + x)] = 0x00FFFFFFu - static_cast<uint32_t>(f) * 0x00303030u;
    }
  }
  ok &= Write(dir, "keyed.krg", KrgEncode({Bmp24(96, 32, sheet), {}, Strip(3, 32, 32, 150), 2, 64, false}));
  // A masked container: gradient colour, disc mask (grey BMP).
  std::vector<uint32_t> mask;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int dx = x - 32, dy = y - 24;
      // Black marks the visible part: a circle of radius 20 around (32, 24).
      mask.push_back(dx * dx + dy * dy < 20 * 20 ? 0u : 0x00FFFFFFu);
    }
  }
  ok &= Write(dir, "masked.krg", KrgEncode({Bmp24(64, 48, Gradient(64, 48)), Bmp24(64, 48, mask), {}, 0, 64, false}));
  ok &= Write(dir, "petal.krg", KrgEncode({PngDisc(16, 0x00FFC0D0), {}, Strip(1, 16, 16, 100), 0, 64, true}));
  return ok;
}

bool Seeds(const std::string& corpus) {
  bool ok = true;
  const std::string bmp = corpus + "/bmp_fuzz", png = corpus + "/png_fuzz", krg = corpus + "/krg_fuzz";
  // The result is ignored, so folders left by an earlier run do no harm. Just one level is made;
  // the corpus folder itself must exist.
  for (const std::string& d : {bmp, png, krg}) mkdir(d.c_str(), 0777);
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    BmpSpec spec;
    // Five pixels leave a row short of a multiple of 4 bytes at each depth but 32, so row padding
    // is covered: at 24 bits, 15 bytes become 16.
    spec.width = 5;
    spec.height = 3;
    // One depth stores its rows from the top, so both row orders occur among the seeds.
    spec.top_down = bits == 8;
    spec.bits = bits;
    if (bits <= 8) spec.palette = {0x00FF0000, 0x0000FF00, 0x000000FF};
    FixtureRandom rnd(static_cast<uint32_t>(bits));
    for (int i = 0; i < 15; ++i) spec.pixels.push_back(bits <= 8 ? rnd.Next() % 3 : rnd.Next());
    ok &= Write(bmp, "depth" + std::to_string(bits) + ".bmp", BmpEncode(spec));
  }
  // Pairs of colour type and bit depth, the 15 that the PNG standard allows.
  const int combos[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const auto& c : combos) {
    for (bool interlace : {false, true}) {
      const std::string name =
          "type" + std::to_string(c[0]) + "_" + std::to_string(c[1]) + (interlace ? "_i" : "") + ".png";
      // Type 3 at depth 8 gets seed 308. The plain and interlaced files share a seed and so hold
      // the same samples, and 9 x 5 is large enough to put pixels in all seven interlace passes.
      ok &= Write(png, name, PngOf(c[0], c[1], interlace, 9, 5, static_cast<uint32_t>(c[0] * 100 + c[1])));
    }
  }
  const std::vector<uint8_t> cells =
      CellTableEncode({{0, 0, 2, 2, 100}, {}, {1, 0, 0, 0, 0, 0, 0, 1}, {3, 3, 1, 1, 20}});
  ok &= Write(krg, "bmp_mask_cells.krg", KrgEncode({Bmp8(6, 4, 3), Bmp8(6, 4, 4), cells, 0, 64, false}));
  ok &=
      Write(krg, "png_gnp.krg", KrgEncode({PngOf(6, 8, false, 4, 4, 5), PngOf(0, 8, false, 4, 4, 6), {}, 0, 64, true}));
  ok &= Write(krg, "keyed.krg", KrgEncode({Bmp8(3, 3, 7), {}, {}, 2, 48, false}));
  return ok;
}

}  // namespace

// Exits with 0 when everything was written, 1 when some file failed, and 2 for an unknown mode or
// a wrong argument count.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "samples") == 0) return Samples(argv[2]) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]) ? 0 : 1;
  std::fprintf(stderr, "usage: make_images samples OUT_DIR | seeds CORPUS_DIR\n");
  return 2;
}
