// Writers of cursor files for tests and fuzz seeds: still cursors (".cur",
// also as icon files) with bitmap images of every depth or PNG images, and
// animated cursors (RIFF "ACON" with "anih", "rate", "seq " and the frames'
// LIST "fram"). Free of test-framework code, so tools may compile it too.
#pragma once

#include <cstdint>
#include <vector>

namespace kiru::test {

struct CursorImageSpec {
  int32_t width = 32;
  int32_t height = 32;
  std::vector<uint32_t> argb;  // top-down, 0xAARRGGBB; alpha 0 is transparent
  int32_t hotX = 0;
  int32_t hotY = 0;
  // 1, 4, 8, 24 or 32 bits per pixel (a bitmap with its mask; below 32 bits
  // a pixel is opaque or transparent), or 0 for a PNG image.
  int bits = 32;
};

// A cursor file (type 2) or an icon file (type 1) of these images.
std::vector<uint8_t> CursorFileEncode(const std::vector<CursorImageSpec>& images, uint16_t type = 2);
// A cursor of one image of w x h in one colour, its hot spot at (hotX, hotY).
std::vector<uint8_t> CursorFileSolid(int32_t w, int32_t h, uint32_t argb, int32_t hotX = 0, int32_t hotY = 0,
                                     int bits = 32);

struct AniSpec {
  std::vector<std::vector<uint8_t>> frames;  // each a cursor file
  std::vector<uint32_t> rates;               // jiffies per step; empty: no "rate" chunk
  std::vector<uint32_t> sequence;            // frame per step; empty: no "seq " chunk
  uint32_t defaultRate = 6;                  // "anih" display rate, in jiffies (1/60 s)
  uint32_t flags = 1;                        // 1: frames are cursor files; 2: a sequence (set when given)
  int64_t frameCount = -1;                   // "anih" frame count; -1: the frames given
  int64_t stepCount = -1;                    // "anih" step count; -1: the sequence's, else the frames'
};
std::vector<uint8_t> AniFileEncode(const AniSpec& spec);

}  // namespace kiru::test
