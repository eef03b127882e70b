// The accelerated road's tiles: their geometry, their texels by image kind,
// the fill from a capture with a pattern's alpha, the diffuse alpha of a
// transmittance, the clipped quads, and when tiles are made anew.
#include "graphics/tiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::MaskSet;
using test::PixelSet;
using test::SolidFill;

// What the store holds for the Surface's tile set after a build (and
// nothing else: the store is emptied).
std::vector<TileSetUpload> TakeUploads() {
  std::vector<TileSetUpload> uploads;
  std::vector<TileSetRelease> releases;
  DrawTilesGet().Take(uploads, releases);
  return uploads;
}

class TilesTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeUploads(); }
  void TearDown() override { TakeUploads(); }
};

TEST_F(TilesTest, AHundredByFiftyImageHasEightTilesAndBlankTexelsBeyondIt) {
  Surface image;
  SolidFill(image, 100, 50, 0x123456);
  ASSERT_TRUE(SurfaceTilesBuild(image));
  ASSERT_EQ(image.Tiles.size(), 8u);
  EXPECT_EQ(image.Tiles[3].X, 96);
  EXPECT_EQ(image.Tiles[3].Y, 0);
  EXPECT_EQ(image.Tiles[4].X, 0);
  EXPECT_EQ(image.Tiles[4].Y, 32);
  const std::vector<TileSetUpload> uploads = TakeUploads();
  ASSERT_EQ(uploads.size(), 1u);
  const TileSetUpload& up = uploads[0];
  EXPECT_EQ(up.columns, 4);
  EXPECT_EQ(up.rows, 2);
  EXPECT_EQ(up.Texel(99, 0), 0xFF123456u);
  EXPECT_EQ(up.Texel(99, 49), 0xFF123456u);
  EXPECT_EQ(up.Texel(100, 0), 0u);  // tile 3 beyond x 99
  EXPECT_EQ(up.Texel(127, 31), 0u);
  EXPECT_EQ(up.Texel(10, 50), 0u);  // below the image
  // Built once: the next build hands nothing over again.
  EXPECT_TRUE(SurfaceTilesBuild(image));
  EXPECT_TRUE(TakeUploads().empty());
}

TEST_F(TilesTest, TexelsByKind) {
  struct Case {
    const char* name;
    int32_t kind;
    uint32_t pixel;  // pixel (1, 0); (0, 0) holds 0x00FF00FF, the key of kind 3 (the bottom-left pixel)
    uint32_t mask;   // mask of (1, 0) for kind 2
    uint32_t texel;  // expected texel of (1, 0)
    bool textured;
  };
  const Case cases[] = {
      {"opaque", kSurfaceOpaque, 0x00102030, 0, 0xFF102030, true},
      {"masked: alpha from the blue byte", kSurfaceMasked, 0x00102030, 0x00FFFF40, 0xBF102030, true},
      {"masked, fully transparent", kSurfaceMasked, 0x00102030, 0x000000FF, 0x00102030, true},
      {"colour key", kSurfaceColorKey, 0x00FF00FF, 0, 0x00000000, true},
      {"colour key: the fourth byte counts", kSurfaceColorKey, 0x01FF00FF, 0, 0xFFFF00FF, true},
      {"additive: no textures", kSurfaceAdditive, 0x00102030, 0, 0, false},
      {"subtractive: no textures", kSurfaceSubtractive, 0x00102030, 0, 0, false},
      // Kinds no loader makes can still come back from a save file.
      {"an unknown kind: no textures", 6, 0x00102030, 0, 0, false},
      {"a negative kind: no textures", -3, 0x00102030, 0, 0, false},
      {"a kind past the filters: no textures", 77777, 0x00102030, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface image;
    SolidFill(image, 2, 1, 0x00FF00FF);
    PixelSet(image, 1, 0, c.pixel);
    if (c.kind != kSurfaceOpaque && c.kind != kSurfaceColorKey) {
      test::MaskAdd(image, 0, c.kind);
      MaskSet(image, 1, 0, c.mask);
    }
    image.Kind = c.kind;
    ASSERT_TRUE(SurfaceTilesBuild(image));
    ASSERT_EQ(image.Tiles.size(), 1u);
    EXPECT_EQ(image.Tiles[0].Filled, c.textured);
    const std::vector<TileSetUpload> uploads = TakeUploads();
    ASSERT_EQ(uploads.size(), c.textured ? 1u : 0u);
    if (c.textured) {
      EXPECT_EQ(uploads[0].Texel(1, 0), c.texel);
    }
    DrawList list;
    EXPECT_EQ(SurfaceTilesDraw(list, image, 0, 0, 0, TileDrawStyle{}), c.textured);
  }
}

TEST_F(TilesTest, DiffuseAlphaOfATransmittance) {
  const std::pair<double, uint32_t> cases[] = {{0, 0xFFFFFFFF},  {500, 0x7FFFFFFF},  {1000, 0x00FFFFFF},
                                               {-5, 0xFFFFFFFF}, {2000, 0x00FFFFFF}, {1, 0xFEFFFFFF}};
  for (const auto& [t, diffuse] : cases) EXPECT_EQ(TileDiffuse(t), diffuse) << t;
}

TEST_F(TilesTest, ClippedQuadsShowThePartInsideTheClip) {
  const ScreenRect clip{40, 0, 80, 32};
  Tile tile1;
  tile1.X = 32;
  Tile tile2;
  tile2.X = 64;
  DrawQuad q;
  ASSERT_TRUE(TileQuadClipped(tile1, 1, 100, 200, clip, q));
  EXPECT_FLOAT_EQ(q.u0, 0.25f);
  EXPECT_FLOAT_EQ(q.u1, 1.0f);
  EXPECT_FLOAT_EQ(q.x0, 100);
  EXPECT_FLOAT_EQ(q.x1, 124);
  EXPECT_FLOAT_EQ(q.v0, 0);
  EXPECT_FLOAT_EQ(q.v1, 1);
  ASSERT_TRUE(TileQuadClipped(tile2, 2, 100, 200, clip, q));
  EXPECT_FLOAT_EQ(q.u0, 0);
  EXPECT_FLOAT_EQ(q.u1, 0.5f);
  EXPECT_FLOAT_EQ(q.x0, 124);
  EXPECT_FLOAT_EQ(q.y0, 200);
  Tile tile0;
  EXPECT_FALSE(TileQuadClipped(tile0, 0, 100, 200, clip, q));

  // A sprite's source rectangle draws only the tiles it reaches.
  Surface image;
  SolidFill(image, 100, 50, 0x123456);
  ASSERT_TRUE(SurfaceTilesBuild(image));
  DrawList list;
  ASSERT_TRUE(SurfaceTilesDraw(list, image, 10, 20, 0, TileDrawStyle{}, &clip));
  ASSERT_EQ(list.quads.size(), 2u);
  EXPECT_EQ(list.quads[0].tile, 1);
  EXPECT_EQ(list.quads[1].tile, 2);
  EXPECT_FLOAT_EQ(list.quads[1].x0, 34);
}

TEST_F(TilesTest, CaptureFillWithAPatternAsAlpha) {
  Surface overlay;
  ASSERT_TRUE(overlay.SurfaceCreate(40, 3, 32));
  std::vector<uint32_t> capture(40 * 3);
  for (size_t i = 0; i < capture.size(); ++i) capture[i] = static_cast<uint32_t>(i) * 0x010203u & 0x00FFFFFFu;
  Surface pattern;
  SolidFill(pattern, 40, 3, 0);
  PixelSet(pattern, 35, 2, 0xABCDEF77);  // the low byte is the alpha
  SurfaceTilesFromCapture(overlay, capture.data(), 40, 3);
  SurfaceTilesAlphaSet(overlay, pattern);
  ASSERT_TRUE(SurfaceTilesBuild(overlay));
  const std::vector<TileSetUpload> uploads = TakeUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Texel(35, 2), 0x77000000u | capture[2 * 40 + 35]);
  EXPECT_EQ(uploads[0].Texel(3, 1), capture[40 + 3]);  // alpha 0 from the pattern
  EXPECT_EQ(uploads[0].Texel(45, 1), 0u);              // outside the image
}

TEST_F(TilesTest, OldTilesStayUntilTheImageGoesOrEveryTileIsDropped) {
  Surface image;
  SolidFill(image, 8, 8, 0x111111);
  ASSERT_TRUE(SurfaceTilesBuild(image));
  const uint64_t first = SurfaceTilesOf(image)->Id;
  TakeUploads();
  // New planes: the old tiles are still drawn.
  image.SurfaceFill(0x222222);
  ASSERT_TRUE(SurfaceTilesBuild(image));
  EXPECT_EQ(SurfaceTilesOf(image)->Id, first);
  EXPECT_TRUE(TakeUploads().empty());
  // Every tile dropped: made anew from the planes as they are now.
  DrawTilesGet().DropAll();
  ASSERT_TRUE(SurfaceTilesBuild(image));
  EXPECT_NE(SurfaceTilesOf(image)->Id, first);
  std::vector<TileSetUpload> uploads = TakeUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Texel(0, 0), 0xFF222222u);
  // A new image (the release drops them): made from it, the old set released.
  const uint64_t second = SurfaceTilesOf(image)->Id;
  SolidFill(image, 8, 8, 0x333333);
  EXPECT_EQ(SurfaceTilesOf(image), nullptr);
  std::vector<TileSetRelease> releases;
  DrawTilesGet().Take(uploads, releases);
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].id, second);
  ASSERT_TRUE(SurfaceTilesBuild(image));
  uploads = TakeUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Texel(7, 7), 0xFF333333u);
}

}  // namespace
}  // namespace kiru
