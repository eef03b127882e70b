/*
 * Builds BMP, PNG and container images in memory from small specs, loads them into a Surface and
 * compares pixels, mask words, cell records and the resulting kind with values worked out
 * independently. Images go from a spec through a fixture encoder to Load, which hands a private
 * copy to the decoder; Px and Mk then read single words back. Failure tests start from a valid
 * file, damage one spot and require the load to fail with the Surface left empty. PNG decoding is
 * also held against libpng's own simplified reader, using random images from fixed seeds so that a
 * failure repeats.
 */
#include "graphics/image_decode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::BmpEncode;
using test::BmpSpec;
using test::FixtureRandom;
using test::KrgEncode;
using test::KrgSpec;
using test::PngEncode;
using test::PngSpec;

uint32_t Px(const Surface& s, int x, int y) { return s.ColorRow(y)[x]; }
uint32_t Mk(const Surface& s, int x, int y) { return s.MaskRow(y)[x]; }

// The vector is taken by value because the loader needs a writable buffer and may change it, as it
// does with embedded "GNP" data. The caller's bytes stay as they were; a test that wants to see
// such a change has to call SurfaceLoadMemory itself.
bool Load(Surface& s, std::vector<uint8_t> bytes) { return s.SurfaceLoadMemory(bytes.data(), bytes.size()); }

// Stretches a sample of the given width to 8 bits by repeating its bit pattern and keeping the top
// 8 bits, so 0 stays 0 and the largest value becomes 255. For v = 17 (10001) and bits = 5, two
// rounds give 1000110001 with 10 bits filled; shifting right by 2 leaves 10001100, or 0x8C. v must
// fit in bits, and bits must be above zero or the loop would not end.
uint32_t Widen(uint32_t v, int bits) {
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | v;
    filled += bits;
  }
  return (out >> (filled - 8)) & 0xFF;
}

// ---------------------------------------------------------------- BMP

TEST(BmpDecode, EveryDepthOddWidthsBothRowOrders) {
  FixtureRandom rnd(7);
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    // BMP rows are padded to 4 bytes, so these widths vary the padding, and at 1 and 4 bits per
    // pixel they also end rows in the middle of a byte. 33 pixels at 1 bit need 5 bytes, padded to
    // 8.
    for (int width : {1, 3, 5, 7, 9, 33}) {
      for (bool top_down : {false, true}) {
        BmpSpec spec;
        spec.width = width;
        spec.height = 3;
        spec.bits = bits;
        spec.top_down = top_down;
        if (bits <= 8) {
          // The palette gets one entry for each possible index, so no pixel can fall outside it.
          // The top byte is cleared because the expected pixel is the entry itself with a zero
          // fourth byte.
          for (int i = 0; i < (1 << bits); ++i) spec.palette.push_back(rnd.Next() & 0x00FFFFFF);
        }
        for (int i = 0; i < width * 3; ++i) {
          const uint32_t r = rnd.Next();
          // Each value is cut to what its depth can store: an index, 15 bits of 5-5-5 colour, or
          // 24 bits. At 32 bits the whole word stays, since the test expects the fourth byte to
          // survive decoding as well.
          spec.pixels.push_back(bits <= 8    ? r % (1u << bits)
                                : bits == 16 ? (r & 0x7FFF)
                                : bits == 24 ? (r & 0xFFFFFF)
                                             : r);
        }
        Surface s;
        ASSERT_TRUE(Load(s, BmpEncode(spec))) << bits << " bits, width " << width;
        EXPECT_EQ(s.Kind, kSurfaceOpaque);
        ASSERT_EQ(s.Width, width);
        ASSERT_EQ(s.Height, 3);
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < width; ++x) {
            // The spec lists pixels from the top row down whatever top_down says, so one index
            // formula serves both row orders. A decoder that ignored the order would swap rows 0
            // and 2.
            const uint32_t v = spec.pixels[static_cast<size_t>(y * width + x)];
            uint32_t expected = v;
            if (bits <= 8) expected = spec.palette[v];
            if (bits == 16) {
              // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. For example 0x4000
              // has red 16, which widens to 0x84, so the pixel must be 0x00840000.
              expected = (Widen((v >> 10) & 31, 5) << 16) | (Widen((v >> 5) & 31, 5) << 8) | Widen(v & 31, 5);
            }
            ASSERT_EQ(Px(s, x, y), expected) << bits << " bits, width " << width << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(BmpDecode, BitFieldsAndShortPalettes) {
  BmpSpec spec;
  spec.width = 2;
  spec.bits = 16;
  // Compression 3 means the channel layout comes from the three masks, in the order red, green,
  // blue. Here it is 5-6-5, so green has 6 bits and 0x07E0, all green bits set, must reach the
  // full 0xFF.
  spec.compression = 3;
  spec.masks[0] = 0xF800;
  spec.masks[1] = 0x07E0;
  spec.masks[2] = 0x001F;
  spec.pixels = {0xFFFF, 0x07E0};
  Surface s;
  ASSERT_TRUE(Load(s, BmpEncode(spec)));
  EXPECT_EQ(Px(s, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Px(s, 1, 0), 0x0000FF00u);

  BmpSpec b32;
  b32.width = 1;
  b32.bits = 32;
  b32.compression = 3;
  b32.masks[0] = 0x000000FF;
  b32.masks[1] = 0x0000FF00;
  b32.masks[2] = 0x00FF0000;
  // The masks put red in the lowest byte, the reverse of the usual order, so 0x11 is red, 0x22
  // green and 0x33 blue. The 0xAA lies under no mask and must not appear in the result, unlike the
  // fourth byte of a 32-bit file without masks.
  b32.pixels = {0xAA332211};
  ASSERT_TRUE(Load(s, BmpEncode(b32)));
  EXPECT_EQ(Px(s, 0, 0), 0x00112233u);

  // An index beyond a two-entry colour table reads as black.
  BmpSpec p;
  p.width = 3;
  p.bits = 8;
  p.palette = {0x00FF0000, 0x0000FF00};
  p.pixels = {0, 1, 200};
  ASSERT_TRUE(Load(s, BmpEncode(p)));
  EXPECT_EQ(Px(s, 0, 0), 0x00FF0000u);
  EXPECT_EQ(Px(s, 1, 0), 0x0000FF00u);
  EXPECT_EQ(Px(s, 2, 0), 0u);
}

// Overwrites four bytes at the given offset in little-endian order, the byte order of the BMP and
// container headers. The vector is not grown, so at + 3 must already lie inside it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(BmpDecode, HostileHeadersFailCleanly) {
  BmpSpec spec;
  spec.width = 5;
  spec.height = 4;
  spec.bits = 8;
  spec.palette_full = true;
  const std::vector<uint8_t> good = BmpEncode(spec);
  struct Case {
    const char* name;
    // Changes a copy of the valid file in place. The offsets are BMP header fields: 10 is the
    // start of the pixels, 14 the info header size, 18 the width, 22 the height, 28 the bit depth
    // and 30 the compression. 0xFFFFFFFB is -5 as a signed width, and 0x80000000 is a height whose
    // sign cannot be flipped in 32 bits. In the palette case the info header ends at 14 + (size -
    // 50), so it still fits, but only 36 bytes remain for the colour table.
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"truncated rows", [](auto& b) { b.resize(b.size() - 1); }},
      {"truncated header", [](auto& b) { b.resize(40); }},
      {"pixel offset past end", [](auto& b) { Put32(b, 10, 0xFFFFFFF0u); }},
      {"info header past end", [](auto& b) { Put32(b, 14, 0x7FFFFFFFu); }},
      {"info header too small", [](auto& b) { Put32(b, 14, 12); }},
      {"zero width", [](auto& b) { Put32(b, 18, 0); }},
      {"negative width", [](auto& b) { Put32(b, 18, 0xFFFFFFFBu); }},
      {"width over cap", [](auto& b) { Put32(b, 18, kSurfaceMaxSide + 1); }},
      {"zero height", [](auto& b) { Put32(b, 22, 0); }},
      {"most negative height", [](auto& b) { Put32(b, 22, 0x80000000u); }},
      {"huge height", [](auto& b) { Put32(b, 22, 0x7FFFFFFFu); }},
      {"2 bits per pixel", [](auto& b) { b[28] = 2; }},
      {"run-length compression", [](auto& b) { Put32(b, 30, 1); }},
      {"palette past end", [](auto& b) { Put32(b, 14, static_cast<uint32_t>(b.size() - 14 - 40 + 4)); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the damages from adding up, so a refusal can only come from
    // the one named.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    Surface s;
    EXPECT_FALSE(Load(s, bytes)) << c.name;
    EXPECT_EQ(s.Kind, kSurfaceEmpty) << c.name;
    EXPECT_FALSE(s.HasColor()) << c.name;
  }
}

TEST(BmpEncode, ThumbnailRoundTripsWithRowPadding) {
  FixtureRandom rnd(3);
  // At 3 bytes per pixel, widths 1 to 4 need 1, 2, 3 and 0 padding bytes, which covers each
  // possible remainder.
  for (int width : {1, 2, 3, 4, 5, 80}) {
    Surface s;
    ASSERT_TRUE(s.SurfaceCreate(width, 3, 32));
    // Filling by one running index relies on the colour plane having no gap between rows. The
    // random fourth byte is there to show that it gets dropped.
    for (int i = 0; i < width * 3; ++i) s.ColorBits[i] = rnd.Next();
    std::vector<uint8_t> bmp = s.SurfaceBmpEncode();
    // Rounds the row up to a multiple of 4: width 5 gives 15 bytes, and (15 + 3) / 4 * 4 is 16.
    // The 54 added below is the 14-byte file header plus the 40-byte info header.
    const size_t row_bytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), 54 + row_bytes * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    uint32_t file_size, offset, info, bits;
    // The fields at offsets 2, 10 and 14 are not 4-byte aligned, hence memcpy. Comparing the
    // copied values directly assumes a little-endian host.
    std::memcpy(&file_size, bmp.data() + 2, 4);
    std::memcpy(&offset, bmp.data() + 10, 4);
    std::memcpy(&info, bmp.data() + 14, 4);
    bits = bmp[28];
    EXPECT_EQ(file_size, bmp.size());
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(info, 40u);
    EXPECT_EQ(bits, 24u);
    // Row padding is zero.
    for (size_t r = 0; r < 3; ++r) {
      for (size_t p = static_cast<size_t>(width) * 3; p < row_bytes; ++p) EXPECT_EQ(bmp[54 + r * row_bytes + p], 0);
    }
    Surface back;
    ASSERT_TRUE(Load(back, bmp));
    // The file has only 24 bits per pixel, so the fourth byte cannot return and must read as zero
    // after loading.
    for (int i = 0; i < width * 3; ++i) EXPECT_EQ(back.ColorBits[i], s.ColorBits[i] & 0x00FFFFFF);
  }
  // With no image to encode, the result is an empty vector rather than a header with zero size.
  Surface empty;
  EXPECT_TRUE(empty.SurfaceBmpEncode().empty());
}

// ---------------------------------------------------------------- PNG

// Random samples for one colour type and depth. 16-bit samples repeat their
// byte so that every 16-to-8-bit reduction agrees; with alpha, every other
// pixel of a 16-bit image is opaque.
PngSpec RandomPng(int color_type, int depth, bool interlace, uint32_t w, uint32_t h, uint32_t seed) {
  FixtureRandom rnd(seed);
  PngSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color_type = color_type;
  spec.bit_depth = depth;
  spec.interlace = interlace;
  const uint32_t top = (1u << depth) - 1;
  if (color_type == 3) {
    // 2^depth entries make each possible sample a valid index, so the random pixels never point
    // outside the palette.
    for (uint32_t i = 0; i <= top; ++i) spec.palette.push_back(rnd.Next() & 0x00FFFFFF);
  }
  const int channels = test::PngChannels(color_type);
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
    for (int c = 0; c < channels; ++c) {
      // Multiplying by 257 copies the byte into both halves, as 0xAB * 257 is 0xABAB. Taking the
      // high byte and dividing by 257 then both give 0xAB.
      uint32_t v = depth == 16 ? (rnd.Next() & 0xFF) * 257 : rnd.Next() & top;
      // Colour type bit 4 marks an alpha channel, which comes last. Forced full alpha on even
      // pixels guarantees some pixels whose 16-bit colour can be compared; random alpha would be
      // opaque only about once in 256.
      if (depth == 16 && (color_type & 4) && c == channels - 1 && p % 2 == 0) v = 0xFFFF;
      spec.samples.push_back(static_cast<uint16_t>(v));
    }
  }
  return spec;
}

// The pixels of a PNG file image as libpng's simplified reader gives them:
// 8-bit files as 8-bit blue, green, red, alpha; 16-bit files (which that
// reader takes as linear light) in its linear 16-bit format, reduced to
// their high bytes (colour premultiplied by alpha there, so only opaque
// colours are comparable).
struct ReferencePixels {
  std::vector<uint32_t> bgra;  // 0xAARRGGBB per pixel, top-down
  // Set for 16-bit files with alpha. The caller must then compare colour only where alpha is 255,
  // since at lower alpha the reference colour has been scaled.
  bool colour_premultiplied = false;
};

bool ReferenceRead(const std::vector<uint8_t>& file, int color_type, int depth, ReferencePixels& out) {
  png_image ref;
  // libpng requires the structure to be zeroed and its version set before reading begins.
  std::memset(&ref, 0, sizeof ref);
  ref.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&ref, file.data(), file.size())) return false;
  const size_t count = static_cast<size_t>(ref.width) * ref.height;
  out.bgra.assign(count, 0);
  bool ok;
  if (depth != 16) {
    // The format has to be chosen after the header is read and before PNG_IMAGE_SIZE, which
    // derives the buffer size from it. The zero row stride passed below means tightly packed rows,
    // which the 4 * i indexing relies on.
    ref.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(ref));
    ok = png_image_finish_read(&ref, nullptr, px.data(), 0, nullptr) != 0;
    for (size_t i = 0; i < count; ++i) {
      // The bytes arrive as blue, green, red, alpha. Alpha is cast to unsigned before the shift by
      // 24 because a value of 128 or more would otherwise reach the sign bit of int.
      out.bgra[i] =
          px[4 * i] | (px[4 * i + 1] << 8) | (px[4 * i + 2] << 16) | (static_cast<uint32_t>(px[4 * i + 3]) << 24);
    }
  } else {
    // Colour type bit 2 means the file has colour. Alpha is requested for both layouts, so a file
    // without it reads as 255 and the caller can treat all types alike.
    const bool grey = (color_type & 2) == 0;
    ref.format = grey ? PNG_FORMAT_LINEAR_Y_ALPHA : PNG_FORMAT_LINEAR_RGB_ALPHA;
    // PNG_IMAGE_SIZE counts bytes, and the linear formats use two per component, so half of it is
    // the number of elements.
    std::vector<uint16_t> px(PNG_IMAGE_SIZE(ref) / 2);
    ok = png_image_finish_read(&ref, nullptr, px.data(), 0, nullptr) != 0;
    for (size_t i = 0; i < count; ++i) {
      uint32_t r, g, b, a;
      if (grey) {
        r = g = b = px[2 * i] >> 8;
        a = px[2 * i + 1] >> 8;
      } else {
        r = px[4 * i] >> 8;
        g = px[4 * i + 1] >> 8;
        b = px[4 * i + 2] >> 8;
        a = px[4 * i + 3] >> 8;
      }
      out.bgra[i] = b | (g << 8) | (r << 16) | (a << 24);
    }
    out.colour_premultiplied = (color_type & 4) != 0;
  }
  png_image_free(&ref);
  return ok;
}

TEST(PngDecode, KindsMasksAndReductions) {
  // The initialisers below start with width, height, colour type and bit depth; the samples follow
  // in file channel order, then the palette. The Surface is reused, so each load also has to
  // replace the image before it.
  Surface s;
  // RGB: kind 1, colours in place.
  PngSpec rgb{2, 1, 2, 8, false, {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(rgb)));
  EXPECT_EQ(s.Kind, kSurfaceOpaque);
  EXPECT_FALSE(s.HasMask());
  EXPECT_EQ(Px(s, 0, 0), 0x00123456u);
  EXPECT_EQ(Px(s, 1, 0), 0x00FF0080u);
  // RGBA: kind 2, grey mask 255 - alpha with the alpha in the fourth byte.
  PngSpec rgba{1, 2, 6, 8, false, {1, 2, 3, 0, 4, 5, 6, 200}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(rgba)));
  EXPECT_EQ(s.Kind, kSurfaceMasked);
  ASSERT_TRUE(s.HasMask());
  // The colour of a fully transparent pixel must be kept. The comparison with libpng cannot check
  // this, as the reference loses such colours.
  EXPECT_EQ(Px(s, 0, 0) & 0x00FFFFFF, 0x00010203u);
  EXPECT_EQ(Mk(s, 0, 0), 0x00FFFFFFu);
  // Alpha 200 is 0xC8 and 255 - 200 is 55, or 0x37, which is repeated in the three lower bytes.
  EXPECT_EQ(Mk(s, 0, 1), 0xC8373737u);
  // 16-bit RGB: the high byte of each sample.
  PngSpec rgb16{1, 1, 2, 16, false, {0xABCD, 0x1234, 0xFF01}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(rgb16)));
  // The last sample tells truncation from scaling: 0xFF01 has the high byte 0xFF, while dividing
  // by 257 and rounding would give 0xFE.
  EXPECT_EQ(Px(s, 0, 0), 0x00AB12FFu);
  // Low-depth grey spreads over the full range.
  PngSpec grey1{2, 1, 0, 1, false, {0, 1}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(grey1)));
  EXPECT_EQ(Px(s, 0, 0), 0u);
  EXPECT_EQ(Px(s, 1, 0), 0x00FFFFFFu);
  PngSpec grey2{4, 1, 0, 2, false, {0, 1, 2, 3}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(grey2)));
  // A 2-bit sample is multiplied by 85, so 1 becomes 0x55 and 2 becomes 0xAA. The 4-bit sample
  // further down is multiplied by 17, so 3 becomes 0x33.
  EXPECT_EQ(Px(s, 1, 0), 0x00555555u);
  EXPECT_EQ(Px(s, 2, 0), 0x00AAAAAAu);
  PngSpec grey4{1, 1, 0, 4, false, {3}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(grey4)));
  EXPECT_EQ(Px(s, 0, 0), 0x00333333u);
  // 2-bit palette.
  PngSpec pal2{3, 1, 3, 2, false, {3, 0, 2}, {0x00010203, 0x00040506, 0x00070809, 0x000A0B0C}, false};
  ASSERT_TRUE(Load(s, PngEncode(pal2)));
  EXPECT_EQ(Px(s, 0, 0), 0x000A0B0Cu);
  EXPECT_EQ(Px(s, 1, 0), 0x00010203u);
  EXPECT_EQ(Px(s, 2, 0), 0x00070809u);
  // Grey with alpha becomes a masked image.
  PngSpec ga{1, 1, 4, 8, false, {0x40, 0x10}, {}, false};
  ASSERT_TRUE(Load(s, PngEncode(ga)));
  EXPECT_EQ(s.Kind, kSurfaceMasked);
  EXPECT_EQ(Px(s, 0, 0) & 0x00FFFFFF, 0x00404040u);
  EXPECT_EQ(Mk(s, 0, 0), 0x10EFEFEFu);
}

// Every colour type, depth and interlace against libpng's simplified reader.
TEST(PngDecode, ConformsToLibpngSimplifiedReader) {
  // These are the bit depths that PNG allows for each colour type: 15 pairs, which with two
  // interlace settings and three sizes give 90 files.
  const std::pair<int, std::vector<int>> combos[] = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}},
  };
  uint32_t seed = 11;
  for (const auto& [type, depths] : combos) {
    for (int depth : depths) {
      for (bool interlace : {false, true}) {
        // A 1x1 interlaced image leaves all but the first pass empty. Widths 7 and 13 end
        // low-depth rows in the middle of a byte.
        for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {7, 5}, {13, 9}}) {
          const std::vector<uint8_t> file = PngEncode(RandomPng(type, depth, interlace, w, h, seed++));
          ASSERT_FALSE(file.empty());
          const std::string what = "type " + std::to_string(type) + " depth " + std::to_string(depth) +
                                   (interlace ? " interlaced " : " ") + std::to_string(w) + "x" + std::to_string(h);
          ReferencePixels ref;
          ASSERT_TRUE(ReferenceRead(file, type, depth, ref)) << what;
          Surface s;
          ASSERT_TRUE(Load(s, file)) << what;
          ASSERT_EQ(s.Width, static_cast<int32_t>(w));
          ASSERT_EQ(s.Height, static_cast<int32_t>(h));
          const bool alpha = (type & 4) != 0;
          EXPECT_EQ(s.Kind, alpha ? kSurfaceMasked : kSurfaceOpaque) << what;
          for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
              const int xi = static_cast<int>(x), yi = static_cast<int>(y);
              const uint32_t expected = ref.bgra[static_cast<size_t>(y) * w + x];
              const uint32_t a = expected >> 24;
              // Colour under a fully transparent pixel is not kept by the
              // reference, and premultiplied colour only matches when opaque.
              if (a == 255 || (a != 0 && !ref.colour_premultiplied)) {
                ASSERT_EQ(Px(s, xi, yi) & 0x00FFFFFF, expected & 0x00FFFFFF) << what << " at " << x << "," << y;
              }
              if (alpha) {
                const uint32_t m = 255 - a;
                ASSERT_EQ(Mk(s, xi, yi), m | (m << 8) | (m << 16) | (a << 24)) << what << " at " << x << "," << y;
              } else {
                // Proves that the reference treats the pixel as opaque, so the colour check above
                // really ran for it.
                ASSERT_EQ(a, 255u) << what;
              }
            }
          }
        }
      }
    }
  }
}

TEST(PngDecode, BrokenDataFailsCleanly) {
  const std::vector<uint8_t> good = PngEncode(RandomPng(2, 8, false, 9, 7, 5));
  struct Case {
    const char* name;
    // The first 8 bytes are the signature, and the header chunk follows: its type at 12, its data
    // at 16 to 28 and its checksum at 29 to 32. Cutting 20 bytes removes the 12-byte end chunk and
    // 8 bytes before it.
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"signature only", [](auto& b) { b.resize(8); }},
      {"four bytes", [](auto& b) { b.resize(4); }},
      {"half the data", [](auto& b) { b.resize(b.size() / 2); }},
      {"no end chunk", [](auto& b) { b.resize(b.size() - 20); }},
      {"header checksum", [](auto& b) { b[29] ^= 0xFF; }},
      {"bad signature byte", [](auto& b) { b[5] = 0; }},
      {"width over cap",
       [](auto& b) {
         // The width is stored big-endian at 16 to 19, so these bytes make it 0x4001, or 16385.
         b[16] = 0;
         b[17] = 0;
         b[18] = 0x40;
         b[19] = 0x01;
         // A PNG checksum covers the chunk type and data, here 4 + 13 = 17 bytes from offset 12.
         // It is recomputed so that the file is refused for its width and not for a wrong
         // checksum.
         const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + 12, 17));
         b[29] = static_cast<uint8_t>(crc >> 24);
         b[30] = static_cast<uint8_t>(crc >> 16);
         b[31] = static_cast<uint8_t>(crc >> 8);
         b[32] = static_cast<uint8_t>(crc);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    Surface s;
    EXPECT_FALSE(Load(s, bytes)) << c.name;
    EXPECT_EQ(s.Kind, kSurfaceEmpty) << c.name;
  }
  // The read function refuses to serve past the end.
  Surface s;
  EXPECT_FALSE(s.SurfacePngDecode(good.data(), good.size() - 30));
  EXPECT_FALSE(s.SurfacePngDecode(nullptr, 0));
}

// ---------------------------------------------------------------- container

std::vector<uint8_t> SmallBmp(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  // The four colours are top-left, top-right, bottom-left and bottom-right.
  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.bits = 24;
  spec.pixels = {c0, c1, c2, c3};
  return BmpEncode(spec);
}

TEST(ContainerDecode, ColourMaskCellsAndKey) {
  // Three records, of which the all-zero one in the middle splits the table into two groups. The
  // fifth value is the duration. The container specs below list the colour image, mask image, cell
  // table, flags, header size and whether PNGs are stored as "GNP".
  const std::vector<uint8_t> cells = test::CellTableEncode({{0, 0, 2, 2, 100, 0, 0, 0}, {}, {0, 0, 1, 1, 50, 0, 0, 0}});
  Surface s;
  // BMP colour, BMP mask, cells.
  ASSERT_TRUE(Load(s, KrgEncode({SmallBmp(1, 2, 3, 4), SmallBmp(0xFFFFFF, 0, 0x808080, 0), cells, 0, 64, false})));
  EXPECT_EQ(s.Kind, kSurfaceMasked);
  EXPECT_EQ(Px(s, 1, 0), 2u);
  EXPECT_EQ(Mk(s, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Mk(s, 0, 1), 0x00808080u);
  EXPECT_EQ(s.Cells.RecordCount(), 3);
  ASSERT_EQ(s.Cells.GroupCount(), 2);
  EXPECT_EQ(s.Cells.Records[2].Duration, 50);

  // Header size 48: the cell fields read as zero.
  ASSERT_TRUE(Load(s, KrgEncode({SmallBmp(1, 2, 3, 4), {}, cells, 0, 48, false})));
  EXPECT_EQ(s.Cells.RecordCount(), 0);

  // Colour key flag with a BMP: kind 3, key = bottom-left pixel.
  ASSERT_TRUE(Load(s, KrgEncode({SmallBmp(1, 2, 0xFF00FF, 4), {}, {}, kKrgColorKeyOn, 64, false})));
  EXPECT_EQ(s.Kind, kSurfaceColorKey);
  // The third colour passed to SmallBmp is the pixel at (0, 1), the bottom-left corner of the 2x2
  // image.
  EXPECT_EQ(s.ColorKey(), 0x00FF00FFu);

  // Embedded PNGs stored as "GNP": decoded, and the buffer now says "PNG".
  PngSpec rgba{1, 1, 6, 8, false, {9, 8, 7, 255}, {}, false};
  std::vector<uint8_t> gnp = KrgEncode({PngEncode(rgba), PngEncode(rgba), {}, 0, 64, true});
  uint32_t color_at;
  // Offset 40 of the container header holds the position of the colour image. The tag starts one
  // byte into the image because a PNG signature begins with a non-letter byte.
  std::memcpy(&color_at, gnp.data() + 40, 4);
  ASSERT_EQ(std::memcmp(gnp.data() + color_at + 1, "GNP", 3), 0);
  // Called directly instead of through Load, which would decode a copy and hide the rewritten tag
  // from the next check.
  ASSERT_TRUE(s.SurfaceLoadMemory(gnp.data(), gnp.size()));
  EXPECT_EQ(std::memcmp(gnp.data() + color_at + 1, "PNG", 3), 0);
  EXPECT_EQ(s.Kind, kSurfaceMasked);
  EXPECT_EQ(Px(s, 0, 0) & 0x00FFFFFF, 0x00090807u);

  // An unknown colour format inside is skipped, without failure.
  ASSERT_TRUE(Load(s, KrgEncode({{'X', 'Y', 'Z', 'W'}, {}, cells, 0, 64, false})));
  EXPECT_EQ(s.Kind, kSurfaceEmpty);
  EXPECT_EQ(s.Cells.GroupCount(), 2);
  // ... and the colour key flag does not mark a Surface without a colour plane.
  ASSERT_TRUE(Load(s, KrgEncode({{'X', 'Y', 'Z', 'W'}, {}, {}, kKrgColorKeyOn, 64, false})));
  EXPECT_EQ(s.Kind, kSurfaceEmpty);
}

TEST(ContainerDecode, BrokenContainersFail) {
  const std::vector<uint8_t> bmp = SmallBmp(1, 2, 3, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"mask without colour", KrgEncode({{}, bmp, {}, 0, 64, false})},
      {"broken colour image", KrgEncode({{'B', 'M', 0, 0}, {}, {}, 0, 64, false})},
      {"broken mask image", KrgEncode({bmp, {'B', 'M', 1}, {}, 0, 64, false})},
      {"too short", {'K', 'R', 'G', 0, 0, 0, 0, 0}},
  };
  // Builds a container with valid colour, mask and cell parts, then overwrites one header field,
  // so nothing else can cause the refusal. The offset and size pairs sit at 40 and 44 for colour,
  // 48 and 52 for the mask, and 56 and 60 for the cells.
  auto damaged = [&](size_t field, uint32_t value) {
    std::vector<uint8_t> b = KrgEncode({bmp, bmp, test::CellTableEncode({{1}}), 0, 64, false});
    Put32(b, field, value);
    return b;
  };
  // Such values catch a bounds check done in 32 bits: 0xFFFFFFF0 plus the 70 bytes of the small
  // BMP wraps round to 54, which looks as if it were inside the file.
  cases.push_back({"colour offset past end", damaged(40, 0xFFFFFFF0u)});
  cases.push_back({"colour size past end", damaged(44, 0x7FFFFFFFu)});
  cases.push_back({"mask offset past end", damaged(48, 0xFFFFFFFFu)});
  cases.push_back({"mask size past end", damaged(52, 0xFFFFFFFFu)});
  cases.push_back({"cell offset past end", damaged(56, 0x80000000u)});
  cases.push_back({"cell size past end", damaged(60, 0xFFFFFFE0u)});
  for (Case& c : cases) {
    Surface s;
    EXPECT_FALSE(s.SurfaceLoadMemory(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(s.Kind, kSurfaceEmpty) << c.name;
    // In the broken mask and cell cases the colour image itself is valid, so this also requires
    // that a later failure leaves no colour plane behind.
    EXPECT_FALSE(s.HasColor()) << c.name;
  }
}

TEST(ContainerDecode, LoadingAnotherImageFreesTheCells) {
  Surface s;
  ASSERT_TRUE(Load(s, KrgEncode({SmallBmp(1, 2, 3, 4), {}, test::CellTableEncode({{1, 1, 1, 1, 1}}), 0, 64, false})));
  EXPECT_EQ(s.Cells.RecordCount(), 1);
  // A plain BMP carries no cells, so records still present after this load could only be left over
  // from the container.
  ASSERT_TRUE(Load(s, SmallBmp(1, 2, 3, 4)));
  EXPECT_EQ(s.Cells.RecordCount(), 0);
  EXPECT_EQ(s.Cells.GroupCount(), 0);
}

// ---------------------------------------------------------------- masks

TEST(MaskDecode, NeedsColourPlaneAndIsPlacedTopLeft) {
  Surface s;
  const std::vector<uint8_t> mask = SmallBmp(0x111111, 0x222222, 0x333333, 0x444444);
  // A mask needs a colour plane to cover. Without one the call fails and must not create a mask or
  // change the kind.
  EXPECT_FALSE(s.SurfaceMaskBmpDecode(mask.data(), mask.size()));
  EXPECT_EQ(s.Kind, kSurfaceEmpty);
  EXPECT_FALSE(s.HasMask());
  const std::vector<uint8_t> pmask = PngEncode({2, 2, 0, 8, false, {1, 2, 3, 4}, {}, false});
  EXPECT_FALSE(s.SurfaceMaskPngDecode(pmask.data(), pmask.size()));

  // A smaller mask sits at the top-left; the rest stays opaque.
  BmpSpec big;
  big.width = 3;
  big.height = 3;
  big.bits = 24;
  ASSERT_TRUE(Load(s, BmpEncode(big)));
  ASSERT_TRUE(s.SurfaceMaskBmpDecode(mask.data(), mask.size()));
  EXPECT_EQ(s.Kind, kSurfaceMasked);
  EXPECT_EQ(Mk(s, 0, 0), 0x111111u);
  EXPECT_EQ(Mk(s, 1, 1), 0x444444u);
  EXPECT_EQ(Mk(s, 2, 0), 0u);
  EXPECT_EQ(Mk(s, 0, 2), 0u);
  // A second mask replaces the first where they overlap: (1, 0) goes from 0x222222 to grey 2,
  // spread to 0x020202.
  ASSERT_TRUE(s.SurfaceMaskPngDecode(pmask.data(), pmask.size()));
  EXPECT_EQ(Mk(s, 1, 0), 0x020202u);
  EXPECT_EQ(Mk(s, 1, 1), 0x040404u);

  // A larger mask is cut at the plane's edges.
  Surface one;
  ASSERT_TRUE(Load(one, SmallBmp(1, 2, 3, 4)));
  BmpSpec wide;
  wide.width = 40;
  wide.height = 40;
  wide.bits = 8;
  wide.palette = {0x00ABCDEF};
  const std::vector<uint8_t> wide_mask = BmpEncode(wide);
  ASSERT_TRUE(one.SurfaceMaskBmpDecode(wide_mask.data(), wide_mask.size()));
  // The mask word keeps the palette colour as it is; a BMP mask is not turned into grey.
  EXPECT_EQ(Mk(one, 1, 1), 0x00ABCDEFu);
}

// Every decoder that writes a mask leaves a narrow mask in step with it: of
// the form its words have, and none for a mask that is not grey.
TEST(MaskDecode, DecodersLeaveTheNarrowMaskInStep) {
  const PngSpec rgba{3, 1, 6, 8, false, {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 200}, {}, false};
  const PngSpec grey_alpha{2, 1, 4, 8, false, {0x40, 0x10, 0x80, 0xFF}, {}, false};
  const std::vector<uint8_t> grey_bmp = SmallBmp(0xFFFFFF, 0, 0x808080, 0x010101);
  // One pixel that is not grey, 0x123456, is enough to rule out a narrow form for the whole mask.
  const std::vector<uint8_t> colour_bmp = SmallBmp(0xFFFFFF, 0, 0x123456, 0);
  const std::vector<uint8_t> grey_png = PngEncode({2, 2, 0, 8, false, {0, 255, 3, 4}, {}, false});
  struct Case {
    const char* name;
    std::function<bool(Surface&)> load;
    // The form expected after loading: Alpha when the mask came from a PNG's own alpha channel,
    // Plain for a separate grey mask, None when some word is not grey.
    MaskNarrowForm form;
  } cases[] = {
      {"rgba png", [&](Surface& s) { return Load(s, PngEncode(rgba)); }, MaskNarrowForm::Alpha},
      {"grey-alpha png", [&](Surface& s) { return Load(s, PngEncode(grey_alpha)); }, MaskNarrowForm::Alpha},
      {"bmp mask",
       [&](Surface& s) {
         return Load(s, SmallBmp(1, 2, 3, 4)) && s.SurfaceMaskBmpDecode(grey_bmp.data(), grey_bmp.size());
       },
       MaskNarrowForm::Plain},
      {"colour bmp mask",
       [&](Surface& s) {
         return Load(s, SmallBmp(1, 2, 3, 4)) && s.SurfaceMaskBmpDecode(colour_bmp.data(), colour_bmp.size());
       },
       MaskNarrowForm::None},
      {"png mask after an rgba png",
       [&](Surface& s) { return Load(s, PngEncode(rgba)) && s.SurfaceMaskPngDecode(grey_png.data(), grey_png.size()); },
       MaskNarrowForm::Plain},
      {"bmp mask on a larger image",
       [&](Surface& s) {
         // The 5x3 plane is larger than the 2x2 mask, so the narrow mask must also agree in the
         // area the BMP does not reach.
         BmpSpec big;
         big.width = 5;
         big.height = 3;
         return Load(s, BmpEncode(big)) && s.SurfaceMaskBmpDecode(grey_bmp.data(), grey_bmp.size());
       },
       MaskNarrowForm::Plain},
      {"container",
       [&](Surface& s) {
         return Load(s, KrgEncode({SmallBmp(1, 2, 3, 4), grey_bmp, {}, 0, 64, false}));
       },
       MaskNarrowForm::Plain},
      {"container of pngs",
       [&](Surface& s) {
         // The colour PNG brings a mask from its own alpha, yet Plain is expected: the container's
         // separate mask takes its place.
         return Load(s, KrgEncode({PngEncode(rgba), grey_png, {}, 0, 64, false}));
       },
       MaskNarrowForm::Plain},
      {"rgba png as a mask",  // its colours are the mask words, not grey
       [&](Surface& s) {
         return Load(s, KrgEncode({PngEncode(rgba), PngEncode(rgba), {}, 0, 64, false}));
       },
       MaskNarrowForm::None},
  };
  for (const Case& c : cases) {
    Surface s;
    ASSERT_TRUE(c.load(s)) << c.name;
    EXPECT_EQ(s.MaskNarrowFormGet(), c.form) << c.name;
    // The form alone could be right while the narrow values are stale, so the contents are checked
    // as well.
    EXPECT_TRUE(test::MaskNarrowInStep(s)) << c.name;
  }
}

TEST(LoadMemory, UnknownFormatsFail) {
  const std::vector<std::vector<uint8_t>> cases = {
      {}, {'B'}, {'K', 'R'}, {'x', 'P', 'N'}, {'G', 'I', 'F', '8', '9', 'a'}};
  // Copied because the loader needs a writable pointer and the list is const.
  for (auto bytes : cases) {
    Surface s;
    // Starting with a real colour plane shows that a failed load clears the earlier image; on a
    // new Surface the checks below would hold anyway.
    ASSERT_TRUE(s.SurfaceCreate(2, 2, 32));
    EXPECT_FALSE(s.SurfaceLoadMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(s.Kind, kSurfaceEmpty);
    EXPECT_FALSE(s.HasColor());
  }
  Surface s;
  // A null pointer must be refused even when the size claims there are bytes to read.
  EXPECT_FALSE(s.SurfaceLoadMemory(nullptr, 10));
}

}  // namespace
}  // namespace kiru
