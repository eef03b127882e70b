// Writers of image files for tests, fuzz seeds and sample assets: BMP (every
// depth, bottom-up or top-down), PNG (every colour type, depth and
// interlace, through libpng) and the graphic container with its cell table.
// Free of test-framework code, so tools may compile it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiru::test {

// ---- BMP ----
struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;
  int bits = 24;          // 1, 4, 8, 16, 24 or 32
  bool top_down = false;  // negative height
  // Pixels top-down, row after row: palette indices for 1, 4 and 8 bits,
  // 0x00RRGGBB words for 24, the raw 32-bit word for 32, the raw 16-bit
  // word for 16.
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> palette;  // 0x00RRGGBB; written as the colour table (colors used = its size, 0 = full)
  bool palette_full = false;      // write colors used = 0 and a full table
  uint32_t compression = 0;       // 0 plain, 3 bit fields (masks below)
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue masks for compression 3
};
std::vector<uint8_t> BmpEncode(const BmpSpec& spec);
// A 24-bit BMP of w x h in one colour (0x00RRGGBB).
std::vector<uint8_t> BmpSolid(int32_t w, int32_t h, uint32_t color);

// ---- PNG ----
struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int color_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bit_depth = 8;   // 1, 2, 4, 8, 16
  bool interlace = false;
  // Samples top-down: channels per pixel in file order (R, G, B[, A]; grey[,
  // A]; palette index), each 0 .. 2^depth - 1.
  std::vector<uint16_t> samples;
  std::vector<uint32_t> palette;  // 0x00RRGGBB (colour type 3)
  bool srgb = false;              // write an sRGB chunk
};
int PngChannels(int color_type);
std::vector<uint8_t> PngEncode(const PngSpec& spec);

// ---- graphic container ----
struct KrgSpec {
  std::vector<uint8_t> color;  // embedded image, or empty
  std::vector<uint8_t> mask;   // embedded image, or empty
  std::vector<uint8_t> cells;  // raw cell table, or empty
  uint16_t color_key_flag = 0;
  uint32_t header_size = 64;
  bool png_as_gnp = false;  // store embedded PNG signatures as "GNP"
};
std::vector<uint8_t> KrgEncode(const KrgSpec& spec);

// One 32-byte cell record: x (or target), y, width, height, duration, mode,
// unused, type.
struct CellSpec {
  int32_t x = 0, y = 0, width = 0, height = 0, duration = 0, mode = 0, unused = 0, type = 0;
};
std::vector<uint8_t> CellTableEncode(const std::vector<CellSpec>& cells);

// Deterministic pseudo-random numbers for fixtures.
class FixtureRandom {
 public:
  explicit FixtureRandom(uint32_t seed) : state_(seed ? seed : 1u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

// Writes bytes to a host path; false when it cannot.
bool FixtureFileWrite(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kiru::test
