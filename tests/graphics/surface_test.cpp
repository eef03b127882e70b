/*
 * Checks the pixel planes of a Surface, the narrow mask derived from its mask plane, the registry
 * of live Surfaces and the splitting of cell tables into groups. The colour plane has to exist
 * before a mask can be added. Rows fetched with ColorRow and MaskRow count from the top, while
 * ColorBits and MaskBits run from the bottom row up, and the tests use both views. The narrow mask
 * is a snapshot, so a change to the plane must be followed by a new build.
 */
#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "support/image_fixtures.h"

namespace kiru {
namespace {

TEST(Surface, CreateLaysOutRowsBottomUp) {
  Surface s;
  ASSERT_TRUE(s.SurfaceCreate(3, 4, 32));
  EXPECT_EQ(s.Kind, kSurfaceOpaque);
  EXPECT_NE(s.ColorBitmap, nullptr);
  // Pixel (x, y) from the top-left is at memory row h - 1 - y.
  s.ColorRow(0)[2] = 0x00112233;
  s.ColorRow(3)[0] = 0x00445566;
  // For width 3 and height 4, pixel (2, 0) is at index 3 * 3 + 2 = 11, the last one, and the
  // bottom row starts at index 0.
  EXPECT_EQ(s.ColorBits[(4 - 1 - 0) * 3 + 2], 0x00112233u);
  EXPECT_EQ(s.ColorBits[0], 0x00445566u);
  // The colour key is read from the first pixel in memory, which is the bottom-left one of the
  // picture.
  EXPECT_EQ(s.ColorKey(), 0x00445566u);
  // A new bitmap is zeroed.
  EXPECT_EQ(std::count(s.ColorBits, s.ColorBits + 12, 0u), 10);
}

// Width and Height hold the refused request afterwards, so they do not tell whether there are
// pixels; HasColor and Kind do.
TEST(Surface, CreateRejectsBadSizesButRecordsThem) {
  struct Case {
    int32_t w, h, bpp;
  } cases[] = {
      {0, 5, 32}, {5, 0, 32}, {-1, 5, 32}, {5, -3, 32}, {kSurfaceMaxSide + 1, 1, 32}, {1, kSurfaceMaxSide + 1, 32},
      {4, 4, 24}};
  for (const Case& c : cases) {
    Surface s;
    EXPECT_FALSE(s.SurfaceCreate(c.w, c.h, c.bpp)) << c.w << "x" << c.h << "@" << c.bpp;
    EXPECT_EQ(s.Kind, kSurfaceEmpty);
    EXPECT_FALSE(s.HasColor());
    EXPECT_EQ(s.Width, c.w);
    EXPECT_EQ(s.Height, c.h);
    EXPECT_EQ(s.BitsPerPixel, c.bpp);
    EXPECT_FALSE(s.SurfaceBufferCreate(c.w, c.h, c.bpp));
    EXPECT_EQ(s.Kind, kSurfaceEmpty);
  }
}

TEST(Surface, ReleaseKeepsCellsAndDropsPlanesNamesTiles) {
  Surface s;
  ASSERT_TRUE(s.SurfaceCreate(2, 2, 32));
  ASSERT_TRUE(s.SurfaceMaskCreate());
  s.FileName = "a.bmp";
  s.MaskFileName = "m.bmp";
  s.Tiles.resize(1);
  const auto table = test::CellTableEncode({{1, 2, 3, 4, 5, 0, 0, 0}});
  s.Cells.CellTableParse(table.data(), table.size());
  // The cell table is separate from the planes: it survives the release and goes with
  // CellTableFree.
  s.SurfaceRelease();
  EXPECT_EQ(s.Kind, kSurfaceEmpty);
  EXPECT_FALSE(s.HasColor());
  EXPECT_FALSE(s.HasMask());
  EXPECT_TRUE(s.FileName.empty());
  EXPECT_TRUE(s.MaskFileName.empty());
  EXPECT_TRUE(s.Tiles.empty());
  EXPECT_EQ(s.Cells.RecordCount(), 1);
  EXPECT_EQ(s.Cells.GroupCount(), 1);
}

// The cleared value depends on the memory behind the plane: 0x00FFFFFF in a bitmap, 0xFFFFFFFF in
// a plain buffer. Opaque and colour-keyed Surfaces keep the fill pattern even though they have a
// mask plane.
TEST(Surface, MaskClearOnlyForMaskedKinds) {
  struct Case {
    int32_t kind;
    bool bitmap;
    uint32_t expected;
  } cases[] = {
      {kSurfaceOpaque, true, 0x12345678u},      {kSurfaceColorKey, true, 0x12345678u},
      {kSurfaceMasked, true, 0x00FFFFFFu},      {kSurfaceAdditive, true, 0x00FFFFFFu},
      {kSurfaceSubtractive, true, 0x00FFFFFFu}, {kSurfaceMasked, false, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    Surface s;
    ASSERT_TRUE(c.bitmap ? s.SurfaceCreate(3, 2, 32) : s.SurfaceBufferCreate(3, 2, 32));
    ASSERT_TRUE(s.SurfaceMaskCreate());
    // The mask plane takes the colour plane's sort of memory: a bitmap beside a bitmap, a plain
    // buffer beside a buffer.
    EXPECT_EQ(s.MaskBitmap != nullptr, c.bitmap);
    std::fill_n(s.MaskBits, 6, 0x12345678u);
    s.Kind = c.kind;
    s.SurfaceMaskClear();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.MaskBits[i], c.expected) << "kind " << c.kind;
  }
  // No mask plane: nothing is written.
  Surface s;
  ASSERT_TRUE(s.SurfaceCreate(2, 2, 32));
  s.Kind = kSurfaceMasked;
  s.SurfaceMaskClear();
  EXPECT_FALSE(s.HasMask());
}

TEST(Surface, MaskCreateNeedsColourPlane) {
  Surface s;
  EXPECT_FALSE(s.SurfaceMaskCreate());
  EXPECT_FALSE(s.HasMask());
}

TEST(Surface, FillRectFillAndSwap) {
  Surface s;
  s.SurfaceFill(1);  // no plane: nothing happens
  ASSERT_TRUE(s.SurfaceCreate(4, 3, 32));
  s.SurfaceFill(0x00010203);
  EXPECT_EQ(std::count(s.ColorBits, s.ColorBits + 12, 0x00010203u), 12);
  // Measured from the top-left, cut at the plane's edges.
  s.SurfaceRectFill(2, 1, 5, 5, 0x00AABBCC);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(s.ColorRow(y)[x], (x >= 2 && y >= 1) ? 0x00AABBCCu : 0x00010203u) << x << "," << y;
    }
  }
  s.SurfaceRectFill(-10, -10, 5, 5, 0);  // entirely outside
  EXPECT_EQ(s.ColorRow(0)[0], 0x00010203u);
  // Colour-keyed Surfaces and plain buffers are not filled.
  s.Kind = kSurfaceColorKey;
  s.SurfaceRectFill(0, 0, 4, 3, 0);
  EXPECT_EQ(s.ColorRow(0)[0], 0x00010203u);
  Surface b;
  ASSERT_TRUE(b.SurfaceBufferCreate(2, 2, 32));
  // The whole-plane fill does reach a plain buffer, so 7 is there to be found; the rectangle fill
  // then leaves it alone.
  b.SurfaceFill(7);
  b.SurfaceRectFill(0, 0, 2, 2, 9);
  EXPECT_EQ(b.ColorBits[0], 7u);

  ASSERT_TRUE(s.SurfaceMaskCreate());
  uint32_t* color = s.ColorBits;
  uint32_t* mask = s.MaskBits;
  // Exchanges pointers, not pixels. The bitmap objects change places too, or ColorBitmap would no
  // longer match ColorBits.
  s.SurfacePlanesSwap();
  EXPECT_EQ(s.ColorBits, mask);
  EXPECT_EQ(s.MaskBits, color);
  EXPECT_EQ(s.ColorBitmap->Bits, mask);
  s.SurfacePlanesSwap();
  EXPECT_EQ(s.ColorBits, color);
}

// The narrow mask is made only for grey masks of one form, holds each
// pixel's grey, and is gone after every operation that changes the plane.
TEST(Surface, NarrowMaskFormsAndDrops) {
  // In the Plain form the fourth byte is 0; in the Alpha form it is 255 minus the grey, so grey
  // 0x80 goes with 0x7F and grey 0x01 with 0xFE. The word 0x00FFFFFF fits both, since 255 - 255 =
  // 0, and a mask of nothing else counts as Plain. The first None row mixes 0x00000000, which is
  // Plain alone, with 0xFF000000, which is Alpha alone.
  struct Case {
    uint32_t words[4];
    MaskNarrowForm form;
  } cases[] = {
      {{0x00000000, 0x00FFFFFF, 0x00808080, 0x00010101}, MaskNarrowForm::Plain},
      {{0xFF000000, 0x00FFFFFF, 0x7F808080, 0xFE010101}, MaskNarrowForm::Alpha},
      {{0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}, MaskNarrowForm::Plain},
      {{0x00000000, 0xFF000000, 0x00FFFFFF, 0x00FFFFFF}, MaskNarrowForm::None},  // both forms at once
      {{0x00000000, 0x00FF00FF, 0x00FFFFFF, 0x00FFFFFF}, MaskNarrowForm::None},  // not grey
      {{0x01FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}, MaskNarrowForm::None},  // neither fourth byte
      {{0xFF000000, 0x80808080, 0x00FFFFFF, 0x00FFFFFF}, MaskNarrowForm::None},  // 0x80 is not 255 - 0x80
  };
  for (bool bitmap : {true, false}) {
    for (const Case& c : cases) {
      Surface s;
      ASSERT_TRUE(bitmap ? s.SurfaceCreate(2, 2, 32) : s.SurfaceBufferCreate(2, 2, 32));
      ASSERT_TRUE(s.SurfaceMaskCreate());
      std::copy_n(c.words, 4, s.MaskBits);
      EXPECT_EQ(s.MaskNarrowBuild(), c.form != MaskNarrowForm::None) << c.words[0] << " " << c.words[1];
      EXPECT_EQ(s.MaskNarrowFormGet(), c.form);
      if (c.form == MaskNarrowForm::None) continue;
      for (int i = 0; i < 4; ++i) {
        // The words were copied in memory order, so word 0 is the bottom-left pixel (0, 1) and
        // word 3 the top-right pixel (1, 0).
        EXPECT_EQ(s.MaskNarrowGrey(i % 2, 1 - i / 2), c.words[i] & 0xFF) << i;
      }
    }
  }
  EXPECT_FALSE(Surface().MaskNarrowBuild());  // no mask plane

  // Every operation that replaces, clears or swaps the mask plane drops it.
  const std::function<void(Surface&)> drops[] = {
      [](Surface& s) { s.SurfaceMaskCreate(); },
      [](Surface& s) { s.SurfaceMaskClear(); },
      [](Surface& s) { s.SurfacePlanesSwap(); },
      [](Surface& s) {
        // Two swaps put the planes back where they were, but the narrow mask stays dropped.
        s.SurfacePlanesSwap();
        s.SurfacePlanesSwap();
      },
      [](Surface& s) { s.SurfaceRelease(); },
      [](Surface& s) { s.SurfaceCreate(2, 2, 32); },
      [](Surface& s) { s.SurfaceBufferCreate(2, 2, 32); },
      [](Surface& s) { s.MaskNarrowDrop(); },
  };
  for (const auto& drop : drops) {
    Surface s;
    ASSERT_TRUE(s.SurfaceCreate(2, 2, 32));
    ASSERT_TRUE(s.SurfaceMaskCreate());
    // Needed for the clear: on an opaque Surface SurfaceMaskClear does nothing and would drop
    // nothing.
    s.Kind = kSurfaceMasked;
    // Must succeed, or the check for None below would pass without the operation having done
    // anything.
    ASSERT_TRUE(s.MaskNarrowBuild());
    drop(s);
    EXPECT_EQ(s.MaskNarrowFormGet(), MaskNarrowForm::None);
  }
}

// Each row's spans: where it is not fully transparent, and its longest run of
// fully opaque pixels trimmed to whole blocks of 8 on either side; the greys
// of every pixel.
TEST(Surface, NarrowMaskSpans) {
  // Grey 255 is fully transparent and 0 fully opaque. In the first row the visible part is 2 to 37
  // and the opaque run 5 to 35. The stored parts on either side must be whole blocks of 8, so the
  // run shrinks to 2 + 8 = 10 and 37 - 8 = 29, leaving 8 + 8 = 16 greys to store. Where no run is
  // kept, both of its ends equal Begin, as in {3, 4, 3, 3}.
  struct Case {
    std::vector<std::pair<uint8_t, int>> runs;  // grey, count: 40 pixels
    MaskRowSpan span;
    int32_t stored;  // greys kept
  } cases[] = {
      {{{255, 2}, {128, 3}, {0, 30}, {64, 2}, {255, 3}}, {2, 37, 10, 29}, 16},
      {{{255, 40}}, {0, 0, 0, 0}, 0},
      {{{0, 40}}, {0, 40, 0, 40}, 0},
      {{{128, 4}, {0, 10}, {128, 26}}, {0, 40, 0, 0}, 40},  // too short to trim
      {{{255, 3}, {0, 1}, {255, 36}}, {3, 4, 3, 3}, 1},
      {{{0, 8}, {9, 1}, {0, 20}, {9, 11}}, {0, 40, 16, 24}, 32},  // the longer run
  };
  Surface s;
  ASSERT_TRUE(s.SurfaceCreate(40, static_cast<int32_t>(std::size(cases)), 32));
  ASSERT_TRUE(s.SurfaceMaskCreate());
  std::vector<std::vector<uint8_t>> greys;
  for (const Case& c : cases) {
    greys.emplace_back();
    for (auto [grey, count] : c.runs) greys.back().insert(greys.back().end(), static_cast<size_t>(count), grey);
    ASSERT_EQ(greys.back().size(), 40u);
  }
  for (int32_t y = 0; y < s.Height; ++y) {
    // The multiplication repeats the grey in the three low bytes, 0x80 giving 0x00808080, so the
    // mask has the Plain form.
    for (int32_t x = 0; x < s.Width; ++x) s.MaskRow(y)[x] = greys[y][static_cast<size_t>(x)] * 0x010101u;
  }
  ASSERT_TRUE(s.MaskNarrowBuild());
  for (int32_t y = 0; y < s.Height; ++y) {
    const MaskRowSpan& span = s.MaskNarrowSpan(y);
    EXPECT_EQ(span.Begin, cases[y].span.Begin) << y;
    EXPECT_EQ(span.End, cases[y].span.End) << y;
    EXPECT_EQ(span.OpaqueBegin, cases[y].span.OpaqueBegin) << y;
    EXPECT_EQ(span.OpaqueEnd, cases[y].span.OpaqueEnd) << y;
    // Greys that are not stored must be answered too: 255 outside the span and 0 inside the opaque
    // run.
    for (int32_t x = 0; x < s.Width; ++x) EXPECT_EQ(s.MaskNarrowGrey(x, y), greys[y][static_cast<size_t>(x)]) << y;
  }
  // Only the greys inside the spans and outside the opaque runs are stored,
  // row after row in the plane's bottom-up order.
  EXPECT_EQ(s.MaskNarrowSpan(s.Height - 1).Greys, 0u);
  // Greys is the offset of a row's first stored grey. The bottom row, 5, starts at 0 and stores
  // 32, so row 4 starts at 32, row 3 at 33 and row 2 at 73; rows 2 and 1 store none, so rows 1 and
  // 0 start at 73 as well.
  for (int32_t y = s.Height - 1; y > 0; --y) {
    EXPECT_EQ(s.MaskNarrowSpan(y - 1).Greys, s.MaskNarrowSpan(y).Greys + cases[y].stored) << y;
  }
}

TEST(SurfaceRegistry, KeepsConstructionOrderAndForgetsDestroyed) {
  // The global Surfaces are registered already, so the test counts from here and not from 0.
  const size_t before = SurfaceRegistry::Count();
  auto a = std::make_unique<Surface>();
  auto b = std::make_unique<Surface>();
  auto c = std::make_unique<Surface>();
  std::vector<Surface*> entries = SurfaceRegistry::Snapshot();
  ASSERT_EQ(entries.size(), before + 3);
  EXPECT_EQ(entries[before], a.get());
  b.reset();
  entries = SurfaceRegistry::Snapshot();
  ASSERT_EQ(entries.size(), before + 2);
  EXPECT_EQ(entries[before], a.get());
  EXPECT_EQ(entries[before + 1], c.get());
  // The global Surfaces are registered from the start.
  EXPECT_NE(std::find(entries.begin(), entries.end(), &SystemSurface), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), &GraphicFontSurface), entries.end());
}

TEST(SurfaceRegistry, SurvivesSurfacesMadeOnSeveralThreads) {
  const size_t before = SurfaceRegistry::Count();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        Surface s;
        s.SurfaceCreate(2, 2, 32);
      }
    });
  }
  // Until the threads are joined, Surfaces may still be coming and going and the count means
  // nothing.
  for (auto& t : threads) t.join();
  EXPECT_EQ(SurfaceRegistry::Count(), before);
}

struct CellCase {
  const char* name;
  std::vector<int> layout;  // 1 = a non-zero record, 0 = a zero record
  std::vector<std::pair<int, int>> groups;
};

// A zero record ends the group before it and belongs to none. Empty groups are not listed: the
// layout 1, 0, 0, 1 gives a group at 0 and one at 3, each one long.
TEST(CellTable, GroupsComeFromTheWalk) {
  const CellCase cases[] = {
      {"two groups", {1, 1, 1, 0, 1, 1}, {{0, 3}, {4, 2}}},
      {"trailing zero", {1, 1, 1, 0, 1, 1, 0}, {{0, 3}, {4, 2}}},
      {"leading zero", {0, 1, 1}, {{1, 2}}},
      {"double zero", {1, 0, 0, 1}, {{0, 1}, {3, 1}}},
      {"only zeros", {0, 0}, {}},
      {"single", {1}, {{0, 1}}},
  };
  for (const CellCase& c : cases) {
    std::vector<test::CellSpec> specs;
    for (size_t i = 0; i < c.layout.size(); ++i) {
      test::CellSpec spec;
      // The + 1 keeps record 0 from having a zero duration, which would make it a separator.
      if (c.layout[i]) spec.duration = static_cast<int32_t>(i + 1);
      specs.push_back(spec);
    }
    const auto bytes = test::CellTableEncode(specs);
    CellTable t;
    EXPECT_TRUE(t.CellTableParse(bytes.data(), bytes.size()));
    EXPECT_EQ(t.RecordCount(), static_cast<int32_t>(c.layout.size())) << c.name;
    ASSERT_EQ(t.GroupCount(), static_cast<int32_t>(c.groups.size())) << c.name;
    for (size_t g = 0; g < c.groups.size(); ++g) {
      EXPECT_EQ(t.GroupStarts[g], c.groups[g].first) << c.name;
      EXPECT_EQ(t.GroupLengths[g], c.groups[g].second) << c.name;
    }
  }
}

TEST(CellTable, ShortTablesHaveNoRecordsAndRemaindersAreIgnored) {
  const auto two = test::CellTableEncode({{1, 2, 3, 4, 100, 0, 0, 0}, {5, 6, 7, 8, 200, 1, 0, 0}});
  for (size_t size : {size_t{1}, size_t{31}}) {
    CellTable t;
    // Filling the table first shows that a parse too short for one record still throws the old
    // records away.
    t.CellTableParse(two.data(), two.size());
    EXPECT_TRUE(t.CellTableParse(two.data(), size));
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.GroupCount(), 0);
  }
  CellTable t;
  // A record is eight 4-byte values, 32 bytes, so 49 bytes hold one record and 17 bytes that are
  // ignored.
  EXPECT_TRUE(t.CellTableParse(two.data(), 32 + 17));
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.Records[0].X, 1);
  EXPECT_EQ(t.Records[0].Height, 4);
  EXPECT_EQ(t.Records[0].Duration, 100);
  t.CellTableFree();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.GroupCount(), 0);
}

}  // namespace
}  // namespace kiru
