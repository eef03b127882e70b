#include "graphics/blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/image_fixtures.h"

namespace kiru {
namespace {

// A w x h Surface of one kind, colour plane filled with `color`, mask plane
// (when `mask` is given) with `*mask`.
std::unique_ptr<Surface> Make(int w, int h, int32_t kind, uint32_t color, const uint32_t* mask = nullptr) {
  auto s = std::make_unique<Surface>();
  EXPECT_TRUE(s->SurfaceCreate(w, h, 32));
  s->SurfaceFill(color);
  if (mask) {
    EXPECT_TRUE(s->SurfaceMaskCreate());
    std::fill_n(s->MaskBits, w * h, *mask);
  }
  s->Kind = kind;
  return s;
}

uint32_t Px(const Surface& s, int x, int y) { return s.ColorRow(y)[x]; }

const char* PathName(BlitPath path) {
  switch (path) {
    case BlitPath::Scalar:
      return "Scalar";
    case BlitPath::Sse2:
      return "Sse2";
    case BlitPath::Avx2:
      return "Avx2";
  }
  return "?";
}

// Every blend path, so every expectation holds for each.
class BlitPaths : public ::testing::TestWithParam<BlitPath> {
 protected:
  void SetUp() override {
    if (!BlitPathSupported(GetParam())) GTEST_SKIP() << "no " << PathName(GetParam()) << " path";
    previous_ = BlitPathGet();
    ASSERT_EQ(BlitPathSet(GetParam()), GetParam());
  }
  void TearDown() override { BlitPathSet(previous_); }
  BlitPath previous_ = BlitPath::Scalar;
};

TEST_P(BlitPaths, OpaqueTransmittance) {
  // s = 0x00C86400 onto d = 0x00000064 (a row of 5 so the vector body runs).
  struct Case {
    int32_t t;
    uint32_t expected;
  } cases[] = {
      {0, 0x00C86400},    // copy
      {1, 0x00C86400},    // weight 0: copy
      {2, 0x00C76300},    // weight 1
      {128, 0x00643231},  // weight 127
      {255, 0x00010063},  // weight 254: the source still shows
      {256, 0x00000064},  // weight 255: the destination stays
      {300, 0x00000064},
  };
  for (const Case& c : cases) {
    auto src = Make(5, 1, kSurfaceOpaque, 0x00C86400);
    auto dst = Make(5, 1, kSurfaceOpaque, 0x00000064);
    SurfaceCompose(*dst, 0, 0, *src, 0, 0, 5, 1, c.t);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Px(*dst, x, 0), c.expected) << "t " << c.t;
  }
}

TEST_P(BlitPaths, MaskedWeights) {
  struct Case {
    uint32_t mask;
    int32_t t;
    uint32_t src, dst, expected;
  } cases[] = {
      {0x00000000, 0, 0xAA102030, 0x00FFFFFF, 0xAA102030},    // opaque: whole source word
      {0x00FFFFFF, 0, 0x00102030, 0x33405060, 0x33405060},    // transparent: destination stays
      {0xFF000000, 0, 0xAA102030, 0x00FFFFFF, 0x00102030},    // alpha-mask opaque: blended, fourth byte 0
      {0x00808080, 0, 0x00000000, 0x00FFFFFF, 0x007F7F7F},    // half: 0 + (255 x 128 >> 8)
      {0x00FF0000, 0, 0x00000000, 0x00FFFFFF, 0x00FE0000},    // per channel: red transparent (255 x 255 >> 8)
      {0x00000000, 128, 0x00000000, 0x00FFFFFF, 0x007E7E7E},  // weight 127
      {0x00808080, 128, 0x00000000, 0x00FFFFFF, 0x00BEBEBE},  // weight 128 + (127 x 128 >> 8) = 191
      {0x00000000, 256, 0x00000000, 0x00123456, 0x00123456},  // every weight 255
      {0x00000040, 0, 0x000000FF, 0x00000000, 0x000000BF},    // negative difference: 255 + (-255 x 64 >> 8)
      {0x00000001, 0, 0x000000FF, 0x00000000, 0x000000FE},    // arithmetic shift rounds down
  };
  for (const Case& c : cases) {
    auto src = Make(6, 1, kSurfaceMasked, c.src, &c.mask);
    auto dst = Make(6, 1, kSurfaceOpaque, c.dst);
    SurfaceCompose(*dst, 0, 0, *src, 0, 0, 6, 1, c.t);
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(Px(*dst, x, 0), c.expected) << std::hex << "mask " << c.mask << " t " << std::dec << c.t;
    }
  }
}

TEST_P(BlitPaths, AdditiveAndSubtractive) {
  struct Case {
    int32_t kind;
    uint32_t mask, src, dst, expected;
  } cases[] = {
      {kSurfaceAdditive, 0x00010101, 0x00646464, 0x00C8C8C8, 0x00FFFFFF},  // 200 + 100 -> 255
      {kSurfaceAdditive, 0x00010101, 0x00010203, 0x00102030, 0x00112233},
      {kSurfaceAdditive, 0xFF000000, 0x00010203, 0x00102030, 0x00112233},  // alpha-mask opaque adds
      {kSurfaceAdditive, 0x00FFFFFF, 0x00646464, 0x00C8C8C8, 0x00C8C8C8},
      {kSurfaceAdditive, 0x00000000, 0x55646464, 0x00C8C8C8, 0x55646464},     // black mask copies
      {kSurfaceAdditive, 0xFFFFFFFF, 0x00010101, 0x00020202, 0x00030303},     // not exactly white: adds
      {kSurfaceSubtractive, 0x00010101, 0x00646464, 0x00C8C8C8, 0x002D2D2D},  // 200 + 100 - 255 = 45
      {kSurfaceSubtractive, 0x00010101, 0x00646464, 0x00646464, 0x00000000},  // 100 + 100 - 255 -> 0
      {kSurfaceSubtractive, 0xFFFFFFFF, 0x00646464, 0x00C8C8C8, 0x00C8C8C8},  // low bits all ones: stays
      {kSurfaceSubtractive, 0xFF000000, 0x00646464, 0x00C8C8C8, 0x00646464},  // low bits zero: copies
  };
  for (const Case& c : cases) {
    auto src = Make(7, 2, c.kind, c.src, &c.mask);
    auto dst = Make(7, 2, kSurfaceOpaque, c.dst);
    SurfaceCompose(*dst, 0, 0, *src, 0, 0, 7, 2, 200);  // t is not applied
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(Px(*dst, x, 1), c.expected) << "kind " << c.kind << std::hex << " mask " << c.mask;
  }
}

TEST_P(BlitPaths, ColourKeyRuns) {
  // Key runs of every length around the vector widths, at every start.
  const uint32_t key = 0x00FF00FF;
  for (int run = 1; run <= 17; ++run) {
    for (int start = 0; start < 9; ++start) {
      auto src = Make(40, 1, kSurfaceColorKey, 0xAA102030);
      uint32_t* row = src->ColorRow(0);
      row[0] = key;  // the key is the bottom-left pixel
      for (int x = start; x < std::min(40, start + run); ++x) row[x] = (x & 1) ? key : 0x11000000 | key;
      auto dst = Make(40, 1, kSurfaceOpaque, 0x00000001);
      SurfaceCompose(*dst, 0, 0, *src, 0, 0, 40, 1, 0);
      for (int x = 0; x < 40; ++x) {
        const bool keyed = x == 0 || (x >= start && x < start + run);
        EXPECT_EQ(Px(*dst, x, 0), keyed ? 1u : 0xAA102030u) << "run " << run << " start " << start << " x " << x;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BlitPaths, ::testing::Values(BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2),
                         [](const auto& info) { return std::string(PathName(info.param)); });

TEST(Blit, ColourKeyIgnoresTransmittance) {
  auto src = Make(3, 2, kSurfaceColorKey, 0x00FF00FF);
  src->ColorRow(0)[1] = 0xAA123456;  // bottom-left (row 1, column 0) stays magenta: the key
  auto dst = Make(3, 2, kSurfaceOpaque, 0x00000001);
  SurfaceCompose(*dst, 0, 0, *src, 0, 0, 3, 2, 200);
  EXPECT_EQ(Px(*dst, 1, 0), 0xAA123456u);  // copied whole, opaque at any t
  EXPECT_EQ(Px(*dst, 0, 0), 1u);
  EXPECT_EQ(Px(*dst, 0, 1), 1u);
  // The key compares the low 24 bits only.
  src->ColorRow(0)[2] = 0x77FF00FF;
  SurfaceCompose(*dst, 0, 0, *src, 0, 0, 3, 2, 0);
  EXPECT_EQ(Px(*dst, 2, 0), 1u);
}

TEST(Blit, Clipping) {
  // Source: column index in blue, row index in green.
  auto src = Make(20, 4, kSurfaceOpaque, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 20; ++x) src->ColorRow(y)[x] = static_cast<uint32_t>(x | (y << 8) | 0x00800000);
  }
  struct Case {
    const char* name;
    int32_t x, y, left, top, right, bottom;
    int dst_x, dst_y;   // a destination pixel that must be drawn ...
    uint32_t expected;  // ... with this source pixel, or 0 when nothing is drawn at all
  } cases[] = {
      {"negative x", -10, 0, 0, 0, 20, 4, 0, 0, 0x0080000A},
      {"negative y", 0, -2, 0, 0, 20, 4, 3, 0, 0x00800203},
      {"negative left", 2, 0, -3, 0, 5, 1, 5, 0, 0x00800000},
      {"past the source", 0, 0, 15, 0, 40, 1, 4, 0, 0x00800013},
      {"right equals left", 0, 0, 5, 0, 5, 4, 0, 0, 0},
      {"right before left", 0, 0, 6, 0, 5, 4, 0, 0, 0},
      {"past the destination", 7, 2, 0, 0, 20, 4, 7, 3, 0x00800100},
      {"beyond the destination", 8, 0, 0, 0, 20, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto dst = Make(8, 4, kSurfaceOpaque, 0);
    SurfaceCompose(*dst, c.x, c.y, *src, c.left, c.top, c.right, c.bottom, 0);
    if (c.expected == 0) {
      for (int i = 0; i < 32; ++i) EXPECT_EQ(dst->ColorBits[i], 0u) << c.name;
    } else {
      EXPECT_EQ(Px(*dst, c.dst_x, c.dst_y), c.expected) << c.name;
    }
  }
  // Negative x draws source column 10 at destination column 0 and the row
  // after it follows on.
  auto dst = Make(8, 4, kSurfaceOpaque, 0);
  SurfaceCompose(*dst, -10, 0, *src, 0, 0, 20, 4, 0);
  EXPECT_EQ(Px(*dst, 7, 3), 0x00800311u);

  // Clipped variant: the clip rectangle cuts the destination; the source moves along.
  auto clipped = Make(8, 4, kSurfaceOpaque, 0);
  SurfaceBltClipped(*clipped, 1, 0, *src, 0, 0, 20, 4, SurfaceRect{3, 1, 6, 3}, 0);
  EXPECT_EQ(Px(*clipped, 3, 1), 0x00800102u);
  EXPECT_EQ(Px(*clipped, 5, 2), 0x00800204u);
  EXPECT_EQ(Px(*clipped, 6, 2), 0u);
  EXPECT_EQ(Px(*clipped, 3, 0), 0u);
  EXPECT_EQ(Px(*clipped, 3, 3), 0u);
  EXPECT_EQ(Px(*clipped, 2, 1), 0u);

  // Extreme positions do not overflow.
  SurfaceCompose(*dst, INT32_MIN, INT32_MIN, *src, INT32_MIN, 0, INT32_MAX, INT32_MAX, 0);
  SurfaceCompose(*dst, INT32_MAX, INT32_MAX, *src, 0, 0, INT32_MAX, INT32_MAX, 0);
  SurfaceBltClipped(*dst, INT32_MAX, 0, *src, INT32_MIN, 0, INT32_MAX, 4, SurfaceRect{INT32_MIN, 0, INT32_MAX, 4}, 0);
}

TEST(Blit, SameSurfaceOverlap) {
  auto s = Make(6, 1, kSurfaceOpaque, 0);
  for (int x = 0; x < 6; ++x) s->ColorRow(0)[x] = static_cast<uint32_t>(x + 1);
  SurfaceCompose(*s, 1, 0, *s, 0, 0, 5, 1, 0);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(Px(*s, x, 0), static_cast<uint32_t>(x));
  s->Kind = kSurfaceColorKey;  // key = pixel 0 (value 1)
  for (int x = 0; x < 6; ++x) s->ColorRow(0)[x] = static_cast<uint32_t>(x + 1);
  SurfaceCompose(*s, 1, 0, *s, 0, 0, 5, 1, 0);
  EXPECT_EQ(Px(*s, 1, 0), 2u);  // key pixel not drawn
  for (int x = 2; x < 6; ++x) EXPECT_EQ(Px(*s, x, 0), static_cast<uint32_t>(x));
}

// A batch draws as SurfaceComposeRuns of each of its blits in turn, with
// the same runs: sources alternating (the view of one is kept only while the
// blits read it), one without the mask its kind needs (nothing), the
// destination itself (read as it was before that blit), and one with no row
// in [y0, y1), left out though a run reaches it.
TEST(Blit, BatchDrawsAsEachBlitInTurn) {
  const uint32_t grey = 0x00808080u;
  auto glyphs = Make(8, 4, kSurfaceMasked, 0x00FFFFFFu, &grey);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) glyphs->MaskRow(y)[x] = static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) * 0x010101u;
  }
  ASSERT_TRUE(glyphs->MaskNarrowBuild());
  auto opaque = Make(4, 4, kSurfaceOpaque, 0x00102030u);
  auto maskless = Make(4, 4, kSurfaceMasked, 0x00405060u);
  auto expected = Make(20, 10, kSurfaceOpaque, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) expected->ColorRow(y)[x] = static_cast<uint32_t>(x * 0x0B0D0F + y * 0x030507);
  }
  auto target = Make(20, 10, kSurfaceOpaque, 0);
  std::copy_n(expected->ColorBits, 200, target->ColorBits);
  auto blit = [](const Surface& destination, const Surface& source, int x, int y, int left, int columns) {
    SurfaceBatchBlit b;
    b.Source = &source;
    // The maskless source has no area to get; it is given the one it would have.
    if (!SurfaceBlitAreaGet(destination, x, y, source, left, 0, left + columns, 4, nullptr, b.Area)) {
      b.Area = {x, y, left, 0, columns, 4};
    }
    return b;
  };
  std::vector<SurfaceBatchBlit> blits = {blit(*target, *glyphs, 0, 0, 0, 4), blit(*target, *opaque, 4, 1, 0, 4),
                                         blit(*target, *glyphs, 8, 0, 4, 4), blit(*target, *maskless, 12, 0, 0, 4),
                                         blit(*target, *target, 1, 2, 0, 4), blit(*target, *glyphs, 5, 6, 0, 4)};
  blits[2].T = 128;
  const SurfaceRun runs[] = {{0, 3, 1, 19}, {3, 7, 0, 10}};
  SurfaceComposeBatch(*target, blits.data(), blits.size(), runs, 2, 0, 6, false);
  for (const SurfaceBatchBlit& b : blits) {
    if (b.Area.Y >= 6) continue;
    const Surface& source = b.Source == target.get() ? *expected : *b.Source;
    SurfaceComposeRuns(*expected, source, b.Area, b.T, runs, 2);
  }
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Px(*target, x, y), Px(*expected, x, y)) << x << "," << y;
  }
  EXPECT_NE(Px(*target, 3, 1), static_cast<uint32_t>(3 * 0x0B0D0F + 1 * 0x030507));  // a glyph drew
  EXPECT_EQ(Px(*target, 7, 7), static_cast<uint32_t>(7 * 0x0B0D0F + 7 * 0x030507));  // the last did not
}

TEST(Blit, MissingPlanesAndUnknownKindsDrawNothing) {
  const uint32_t zero = 0;
  struct Case {
    const char* name;
    std::unique_ptr<Surface> src;
  };
  std::vector<Case> cases;
  cases.push_back({"additive without mask", Make(2, 2, kSurfaceAdditive, 0x00101010)});
  cases.push_back({"subtractive without mask", Make(2, 2, kSurfaceSubtractive, 0x00101010)});
  cases.push_back({"masked without mask", Make(2, 2, kSurfaceMasked, 0x00101010)});
  cases.push_back({"filter mark", Make(2, 2, kSurfaceFilterSepia, 0x00101010, &zero)});
  cases.push_back({"empty", std::make_unique<Surface>()});
  for (Case& c : cases) {
    auto dst = Make(2, 2, kSurfaceOpaque, 0x00505050);
    SurfaceCompose(*dst, 0, 0, *c.src, 0, 0, 2, 2, 0);
    SurfaceMaskBuild(*dst, 0, 0, *c.src, 0, 0, 2, 2, 0);
    SurfaceRuleBlend(*dst, 0, 0, *c.src, 0, 0, 2, 2, 0, *dst);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dst->ColorBits[i], 0x00505050u) << c.name;
  }
  Surface empty;
  auto src = Make(2, 2, kSurfaceOpaque, 1);
  SurfaceCompose(empty, 0, 0, *src, 0, 0, 2, 2, 0);  // no destination plane
}

TEST(Blit, RuleMixAndRuleBlend) {
  struct Case {
    uint32_t d, n, r, expected;
  } cases[] = {
      {0x00000000, 0x00FFFFFF, 0x00808080, 0x007F7F7F},
      {0x00102030, 0x00405060, 0x00000000, 0x00102030},
      {0x00102030, 0xAA405060, 0x00FFFFFF, 0xAA405060},
      {0x00FF0000, 0x00000000, 0x00800000, 0x007F0000},  // d + ((0 - 255) x 128 >> 8) = 127
      {0x11000000, 0x22000000, 0x00010101, 0x00000000},  // fourth byte 0
  };
  for (const Case& c : cases) EXPECT_EQ(PixelRuleMix(c.d, c.n, c.r), c.expected) << std::hex << c.r;

  auto src = Make(4, 4, kSurfaceOpaque, 0x00FFFFFF);
  auto dst = Make(4, 4, kSurfaceOpaque, 0);
  // A rule smaller than the destination is not read outside its plane.
  auto rule = Make(2, 2, kSurfaceOpaque, 0x00808080);
  SurfaceRuleBlend(*dst, 0, 0, *src, 0, 0, 4, 4, 0, *rule);
  EXPECT_EQ(Px(*dst, 1, 1), 0x007F7F7Fu);
  EXPECT_EQ(Px(*dst, 2, 0), 0u);
  EXPECT_EQ(Px(*dst, 0, 2), 0u);
  // t = 256 on an opaque source skips every pixel.
  auto full = Make(4, 4, kSurfaceOpaque, 0x00FFFFFF);
  auto dst2 = Make(4, 4, kSurfaceOpaque, 0x00010101);
  SurfaceRuleBlend(*dst2, 0, 0, *src, 0, 0, 4, 4, 256, *full);
  EXPECT_EQ(Px(*dst2, 0, 0), 0x00010101u);
  // Masked source: a transparent mask pixel is skipped, an opaque one mixed.
  const uint32_t opaque = 0;
  auto masked = Make(2, 1, kSurfaceMasked, 0x00FFFFFF, &opaque);
  masked->MaskRow(0)[1] = 0x00FFFFFF;
  auto dst3 = Make(2, 1, kSurfaceOpaque, 0);
  auto rule3 = Make(2, 1, kSurfaceOpaque, 0x00FFFFFF);
  SurfaceRuleBlend(*dst3, 0, 0, *masked, 0, 0, 2, 1, 0, *rule3);
  EXPECT_EQ(Px(*dst3, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Px(*dst3, 1, 0), 0u);
}

TEST(Blit, MaskBuild) {
  struct Case {
    const char* name;
    int32_t kind;
    uint32_t mask;
    int32_t t;
    uint32_t expected;  // destination starts white
  } cases[] = {
      {"opaque", kSurfaceOpaque, 0, 0, 0},
      {"opaque half", kSurfaceOpaque, 0, 129, 0x007F7F7F},  // 255 x 128 >> 8
      {"opaque invisible", kSurfaceOpaque, 0, 256, 0x00FFFFFF},
      {"mask opaque", kSurfaceMasked, 0, 0, 0},
      {"mask transparent", kSurfaceMasked, 0x00FFFFFF, 0, 0x00FFFFFF},
      {"mask per channel", kSurfaceMasked, 0x00FF8000, 0, 0x00FE7F00},
      {"additive unchanged", kSurfaceAdditive, 0, 0, 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    auto src = Make(3, 1, c.kind, 0x00123456, &c.mask);
    auto dst = Make(3, 1, kSurfaceOpaque, 0x00FFFFFF);
    SurfaceMaskBuild(*dst, 0, 0, *src, 0, 0, 3, 1, c.t);
    EXPECT_EQ(Px(*dst, 2, 0), c.expected) << c.name;
  }
  auto key = Make(3, 1, kSurfaceColorKey, 0x00FF00FF);
  key->ColorRow(0)[2] = 1;
  auto dst = Make(3, 1, kSurfaceOpaque, 0x00FFFFFF);
  SurfaceMaskBuildClipped(*dst, 0, 0, *key, 0, 0, 3, 1, SurfaceRect{0, 0, 3, 1}, 0);
  EXPECT_EQ(Px(*dst, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Px(*dst, 2, 0), 0u);
}

TEST(Blit, Filters) {
  auto s = Make(3, 2, kSurfaceOpaque, 0);
  s->ColorRow(0)[0] = 0x00FF0000;  // red
  s->ColorRow(0)[1] = 0x99123456;  // blue 0x56, green 0x34, red 0x12
  s->ColorRow(0)[2] = 0x00FFFFFF;
  s->ColorRow(1)[0] = 0x00000000;
  auto g = Make(3, 2, kSurfaceOpaque, 0);
  std::copy_n(s->ColorBits, 6, g->ColorBits);
  SurfaceGrey(*g, SurfaceRect{-5, -5, 50, 50});
  EXPECT_EQ(Px(*g, 0, 0), 0x004C4C4Cu);  // (3 x 255) / 10 = 76
  EXPECT_EQ(Px(*g, 1, 0), 0x992D2D2Du);  // (6 x 52 + 3 x 18 + 86) / 10 = 45; fourth byte kept
  auto n = Make(3, 2, kSurfaceOpaque, 0);
  std::copy_n(s->ColorBits, 6, n->ColorBits);
  SurfaceNegative(*n, SurfaceRect{1, 0, 2, 1});
  EXPECT_EQ(Px(*n, 1, 0), 0x99EDCBA9u);
  EXPECT_EQ(Px(*n, 0, 0), 0x00FF0000u);  // outside the rectangle
  SurfaceSepia(*s, SurfaceRect{0, 0, 3, 2});
  EXPECT_EQ(Px(*s, 2, 0), 0x00FFFCD5u);  // white: 1.0785 -> 255, 0.99132 -> 252, 0.83875 -> 213
  EXPECT_EQ(Px(*s, 0, 1), 0x00140000u);  // black: 0.078512 -> 20, the others clamp to 0
  EXPECT_EQ(Px(*s, 0, 0), 0x00604A23u);  // red: Y 0.299 -> 96, 74, 35
}

TEST(Blit, StretchBlt) {
  // 4 x 2 -> 2 x 1 averages each 2 x 2 block.
  auto src = Make(4, 2, kSurfaceOpaque, 0);
  const uint32_t values[2][4] = {{0x00000000, 0x00FF0000, 0x00101010, 0x00101010},
                                 {0x000000FF, 0x0000FF00, 0x00101010, 0x00303030}};
  for (int y = 0; y < 2; ++y) std::copy_n(values[y], 4, src->ColorRow(y));
  auto dst = Make(3, 2, kSurfaceOpaque, 0x00ABABAB);
  EXPECT_TRUE(SurfaceStretchBlt(*dst, 0, 0, 2, 1, *src, 0, 0, 4, 2));
  EXPECT_EQ(Px(*dst, 0, 0), 0x00404040u);  // (255 / 4 rounded) in each channel
  EXPECT_EQ(Px(*dst, 1, 0), 0x00181818u);
  EXPECT_EQ(Px(*dst, 2, 0), 0x00ABABABu);
  // Same size: a plain copy; enlarging repeats pixels.
  auto same = Make(4, 2, kSurfaceOpaque, 0);
  EXPECT_TRUE(SurfaceStretchBlt(*same, 0, 0, 4, 2, *src, 0, 0, 4, 2));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(same->ColorBits[i], src->ColorBits[i]);
  auto big = Make(8, 4, kSurfaceOpaque, 0);
  EXPECT_TRUE(SurfaceStretchBlt(*big, 0, 0, 8, 4, *src, 0, 0, 4, 2));
  EXPECT_EQ(Px(*big, 3, 1), 0x00FF0000u);
  EXPECT_EQ(Px(*big, 7, 3), 0x00303030u);
  // Three to two: pixel 0 covers source 0 and half of 1.
  auto row = Make(3, 1, kSurfaceOpaque, 0);
  row->ColorRow(0)[0] = 0x000000FF;
  row->ColorRow(0)[1] = 0;
  row->ColorRow(0)[2] = 0x00000030;
  auto two = Make(2, 1, kSurfaceOpaque, 0);
  EXPECT_TRUE(SurfaceStretchBlt(*two, 0, 0, 2, 1, *row, 0, 0, 3, 1));
  EXPECT_EQ(Px(*two, 0, 0), 0x000000AAu);  // (2 x 255 + 0) / 3
  EXPECT_EQ(Px(*two, 1, 0), 0x00000020u);  // (0 + 2 x 48) / 3
  // Partly outside the destination: clipped.
  auto small = Make(2, 2, kSurfaceOpaque, 0);
  EXPECT_TRUE(SurfaceStretchBlt(*small, -1, -1, 4, 4, *src, 0, 0, 4, 2));
  EXPECT_EQ(Px(*small, 0, 0), 0x00FF0000u);

  // Not a kind-1 source, or an origin beyond the source: false, nothing drawn.
  const uint32_t m = 0;
  auto masked = Make(4, 2, kSurfaceMasked, 0x00FFFFFF, &m);
  auto keep = Make(2, 1, kSurfaceOpaque, 0x00123456);
  EXPECT_FALSE(SurfaceStretchBlt(*keep, 0, 0, 2, 1, *masked, 0, 0, 4, 2));
  EXPECT_FALSE(SurfaceStretchBlt(*keep, 0, 0, 2, 1, *src, 5, 0, 4, 2));
  EXPECT_FALSE(SurfaceStretchBlt(*keep, 0, 0, 2, 1, *src, 0, 3, 4, 2));
  EXPECT_EQ(Px(*keep, 0, 0), 0x00123456u);
  EXPECT_EQ(Px(*keep, 1, 0), 0x00123456u);
}

// Mask words in runs, so that whole vector blocks are transparent, opaque or
// mixed, and runs start and end at every position within a block.
std::vector<uint32_t> MaskRuns(test::FixtureRandom& rnd, size_t n) {
  const uint32_t special[] = {0x00000000, 0x00FFFFFF, 0xFF000000, 0xFFFFFFFF, 0x01FFFFFF,
                              0x00FFFFFE, 0x00FF00FF, 0x80808080, 0x00000001, 0xFF000001};
  std::vector<uint32_t> out;
  while (out.size() < n) {
    const uint32_t r = rnd.Next();
    const size_t length = 1 + (r >> 8) % 20;
    for (size_t i = 0; i < length && out.size() < n; ++i) {
      switch (r % 6) {
        case 0:
          out.push_back(0x00FFFFFF);
          break;  // transparent
        case 1:
          out.push_back(0);
          break;  // opaque
        case 2:
          out.push_back(0x010101u * (rnd.Next() & 0xFF));
          break;  // grey
        case 3:
          out.push_back(special[rnd.Next() % 10]);
          break;
        case 4:
          out.push_back(rnd.Next());
          break;
        default:
          out.push_back(rnd.Next() & 3 ? 0x00FFFFFF : 0);
          break;  // transparent, a few opaque
      }
    }
  }
  return out;
}

// Composes columns 0 .. w - 1 (from a random one of the first 8) of
// `reference` on the scalar path and of `tried` on `path`, at the same random
// place, each onto a copy of one random (w + 8) x h picture. Returns the
// first pixel where the two results differ, or -1 (0 when `path` cannot be
// taken). Leaves `path` in use.
ptrdiff_t ComposeDifference(test::FixtureRandom& rnd, BlitPath path, const Surface& reference, const Surface& tried,
                            int w, int h, int32_t t) {
  const size_t n = static_cast<size_t>(w + 8) * h;
  auto a = Make(w + 8, h, kSurfaceOpaque, 0);
  for (size_t i = 0; i < n; ++i) a->ColorBits[i] = rnd.Next();
  auto b = Make(w + 8, h, kSurfaceOpaque, 0);
  std::copy_n(a->ColorBits, n, b->ColorBits);
  const int left = static_cast<int>(rnd.Next() % 8);
  const int x = static_cast<int>(rnd.Next() % 8);
  BlitPathSet(BlitPath::Scalar);
  SurfaceCompose(*a, x, 0, reference, left, 0, left + w, h, t);
  if (BlitPathSet(path) != path) return 0;
  SurfaceCompose(*b, x, 0, tried, left, 0, left + w, h, t);
  const auto [at, _] = std::mismatch(a->ColorBits, a->ColorBits + n, b->ColorBits);
  return at == a->ColorBits + n ? -1 : at - a->ColorBits;
}

// Every vector path gives the scalar path's pixels exactly, for every kind,
// on random pixels, masks in runs and transmittances, at every offset and
// at widths around the vector widths.
TEST(Blit, VectorPathsMatchScalarBitForBit) {
  const BlitPath previous = BlitPathGet();
  test::FixtureRandom rnd(99);
  bool any = false;
  for (BlitPath path : {BlitPath::Sse2, BlitPath::Avx2}) {
    if (!BlitPathSupported(path)) continue;
    any = true;
    for (int32_t kind : {kSurfaceOpaque, kSurfaceMasked, kSurfaceColorKey, kSurfaceAdditive, kSurfaceSubtractive}) {
      const bool masked = kind != kSurfaceOpaque && kind != kSurfaceColorKey;
      for (int32_t t : {0, 1, 2, 3, 64, 127, 128, 129, 200, 254, 255, 256, 257, 1000, -5}) {
        for (int w : {1, 3, 4, 7, 8, 9, 15, 16, 17, 24, 37, 70}) {
          const int h = 4;
          const uint32_t zero = 0;
          auto src = Make(w + 8, h, kind, 0, masked ? &zero : nullptr);
          const size_t n = static_cast<size_t>(w + 8) * h;
          for (size_t i = 0; i < n; ++i) src->ColorBits[i] = rnd.Next();
          if (masked) {
            const std::vector<uint32_t> m = MaskRuns(rnd, n);
            std::copy(m.begin(), m.end(), src->MaskBits);
          }
          if (kind == kSurfaceColorKey) {
            // Key colours in runs, some with another fourth byte.
            const std::vector<uint32_t> runs = MaskRuns(rnd, n);
            for (size_t i = 0; i < n; ++i) {
              if (runs[i] == 0x00FFFFFF) src->ColorBits[i] = (src->ColorBits[0] & 0x00FFFFFF) | (rnd.Next() << 24);
            }
          }
          const ptrdiff_t i = ComposeDifference(rnd, path, *src, *src, w, h, t);
          ASSERT_LT(i, 0) << PathName(path) << " kind " << kind << " t " << t << " width " << w << " pixel " << i
                          << std::hex << " source " << src->ColorBits[i] << " mask "
                          << (masked ? src->MaskBits[i] : 0u);
        }
      }
    }
  }
  BlitPathSet(previous);
  if (!any) GTEST_SKIP() << "no vector path";
}

// Grey values in runs: transparent, opaque, one level off either, and any.
std::vector<uint8_t> GreyRuns(test::FixtureRandom& rnd, size_t n) {
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const uint32_t r = rnd.Next();
    const size_t length = 1 + (r >> 8) % 20;
    const uint8_t fixed[] = {255, 0, 254, 1, 128};
    for (size_t i = 0; i < length && out.size() < n; ++i) {
      out.push_back(r % 6 < 5 ? fixed[r % 6] : static_cast<uint8_t>(rnd.Next()));
    }
  }
  return out;
}

// A source with a narrow mask draws exactly what the same source with only
// its 32-bit mask plane draws on the scalar path, on every path, for the
// kinds with a mask, both forms of grey mask, every transmittance, at every
// offset and at widths around the vector widths.
TEST(Blit, NarrowMasksMatchTheScalarPlaneBitForBit) {
  const BlitPath previous = BlitPathGet();
  test::FixtureRandom rnd(7);
  for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
    if (!BlitPathSupported(path)) continue;
    for (int32_t kind : {kSurfaceMasked, kSurfaceAdditive, kSurfaceSubtractive}) {
      for (MaskNarrowForm form : {MaskNarrowForm::Plain, MaskNarrowForm::Alpha}) {
        for (int32_t t : {0, 1, 2, 64, 128, 254, 255, 256, 1000}) {
          for (int w : {1, 3, 4, 5, 8, 9, 15, 16, 17, 33}) {
            const int h = 3;
            const uint32_t zero = 0;
            auto wide = Make(w + 8, h, kind, 0, &zero);
            auto narrow = Make(w + 8, h, kind, 0, &zero);
            const size_t n = static_cast<size_t>(w + 8) * h;
            const std::vector<uint8_t> greys = GreyRuns(rnd, n);
            for (size_t i = 0; i < n; ++i) {
              const uint32_t g = greys[i];
              wide->ColorBits[i] = narrow->ColorBits[i] = rnd.Next();
              wide->MaskBits[i] = narrow->MaskBits[i] =
                  g * 0x010101u | (form == MaskNarrowForm::Alpha ? (255u - g) << 24 : 0u);
            }
            ASSERT_TRUE(narrow->MaskNarrowBuild());
            // An all-transparent alpha mask is also plain.
            if (std::count(greys.begin(), greys.end(), 255) != static_cast<ptrdiff_t>(n)) {
              ASSERT_EQ(narrow->MaskNarrowFormGet(), form);
            }
            const ptrdiff_t i = ComposeDifference(rnd, path, *wide, *narrow, w, h, t);
            ASSERT_LT(i, 0) << PathName(path) << " kind " << kind << " alpha form " << (form == MaskNarrowForm::Alpha)
                            << " t " << t << " width " << w << " pixel " << i << std::hex << " mask "
                            << wide->MaskBits[i];
          }
        }
      }
    }
  }
  BlitPathSet(previous);
}

// Glyphs are drawn as small rectangles cut from a sheet whose rows' spans
// and opaque runs are those of the whole sheet row: the drawn columns may
// hold the run whole, cut it at either side, lie inside it, or miss it on
// either side, and leave soft greys of any length on either side. Every
// such rectangle draws on every path exactly what the same sheet with only
// its 32-bit mask plane draws on the scalar path.
TEST(Blit, NarrowMaskSheetCutsMatchTheScalarPlaneBitForBit) {
  const BlitPath previous = BlitPathGet();
  constexpr int kWidth = 72;
  struct Row {
    int begin, opaque_begin, opaque_end, end;  // no run: opaque_begin == opaque_end
  } rows[] = {
      {0, 16, 40, 72},  // a run in the middle
      {5, 13, 29, 53},  // soft greys on both sides of the run, transparent ones outside
      {0, 0, 0, 0},     // transparent
      {3, 0, 0, 70},    // soft greys only
      {0, 0, 32, 48},   // the run from the left edge
      {8, 24, 72, 72},  // the run to the right edge
      {1, 17, 25, 33},  // a run of one block
  };
  const int h = static_cast<int>(std::size(rows));
  test::FixtureRandom rnd(5);
  for (MaskNarrowForm form : {MaskNarrowForm::Plain, MaskNarrowForm::Alpha}) {
    const uint32_t zero = 0;
    auto wide = Make(kWidth, h, kSurfaceMasked, 0, &zero);
    auto narrow = Make(kWidth, h, kSurfaceMasked, 0, &zero);
    for (int y = 0; y < h; ++y) {
      const Row& row = rows[y];
      for (int x = 0; x < kWidth; ++x) {
        // Soft greys avoid 0, so that the only opaque run is the row's own;
        // 255, 254 and 1 come in runs of their own.
        const uint32_t r = rnd.Next();
        uint32_t g = (x / 3) % 4 == 0 ? 255 : (x / 3) % 4 == 1 ? 1 + (r % 254) : (r & 1) ? 254 : 1;
        if (x == row.begin || x == row.end - 1) g = 128;  // the span's own ends
        if (x < row.begin || x >= row.end) g = 255;
        if (x >= row.opaque_begin && x < row.opaque_end) g = 0;
        wide->ColorRow(y)[x] = narrow->ColorRow(y)[x] = rnd.Next();
        wide->MaskRow(y)[x] = narrow->MaskRow(y)[x] =
            g * 0x010101u | (form == MaskNarrowForm::Alpha ? (255u - g) << 24 : 0u);
      }
    }
    ASSERT_TRUE(narrow->MaskNarrowBuild());
    ASSERT_EQ(narrow->MaskNarrowFormGet(), form);
    for (int y = 0; y < h; ++y) {
      const MaskRowSpan& span = narrow->MaskNarrowSpan(y);
      ASSERT_EQ(span.OpaqueEnd - span.OpaqueBegin, rows[y].opaque_end - rows[y].opaque_begin) << "row " << y;
      ASSERT_EQ(span.End - span.Begin, rows[y].end - rows[y].begin) << "row " << y;
    }
    // All the rows, and runs of rows that a rectangle of whole blocks may
    // hold whole in every row (the last two), or only in some.
    const std::pair<int, int> row_ranges[] = {{0, h}, {5, h}, {3, 6}};
    for (int32_t t : {0, 1, 2, 128, 255, 256}) {
      for (const auto& [top, bottom] : row_ranges) {
        for (int left = 0; left < kWidth; ++left) {
          for (int w = 1; left + w <= kWidth && w <= 40; ++w) {
            const size_t n = static_cast<size_t>(w + 2) * h;
            auto start = Make(w + 2, h, kSurfaceOpaque, 0);
            for (size_t i = 0; i < n; ++i) start->ColorBits[i] = rnd.Next();
            auto expected = Make(w + 2, h, kSurfaceOpaque, 0);
            std::copy_n(start->ColorBits, n, expected->ColorBits);
            BlitPathSet(BlitPath::Scalar);
            SurfaceCompose(*expected, 1, 0, *wide, left, top, left + w, bottom, t);
            for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
              if (BlitPathSet(path) != path) continue;
              auto drawn = Make(w + 2, h, kSurfaceOpaque, 0);
              std::copy_n(start->ColorBits, n, drawn->ColorBits);
              SurfaceCompose(*drawn, 1, 0, *narrow, left, top, left + w, bottom, t);
              const auto [at, _] = std::mismatch(expected->ColorBits, expected->ColorBits + n, drawn->ColorBits);
              ASSERT_EQ(at, expected->ColorBits + n)
                  << PathName(path) << " alpha form " << (form == MaskNarrowForm::Alpha) << " t " << t << " rows "
                  << top << "-" << bottom << " left " << left << " width " << w << " pixel "
                  << (at - expected->ColorBits);
            }
          }
        }
      }
    }
  }
  BlitPathSet(previous);
}

// The fastest path the processor has is the one in use from the start.
TEST(Blit, WidestPathChosenAtStart) {
  const BlitPath expected = BlitPathSupported(BlitPath::Avx2)   ? BlitPath::Avx2
                            : BlitPathSupported(BlitPath::Sse2) ? BlitPath::Sse2
                                                                : BlitPath::Scalar;
  EXPECT_EQ(BlitPathGet(), expected);
  EXPECT_TRUE(BlitPathSupported(BlitPath::Scalar));
  // An unsupported path leaves the current one.
  if (!BlitPathSupported(BlitPath::Avx2)) {
    EXPECT_EQ(BlitPathSet(BlitPath::Avx2), expected);
  }
}

}  // namespace
}  // namespace kiru
