// The accelerated road without OpenGL: what the screen update records for
// the main thread (the batches of a scene, their programs, filters, diffuse
// alphas, world matrices and tints), and the scene capture handed to the
// main thread and back, which the transitions' overlay takes.
#include "graphics/accelerated.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/tiles.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::SolidFill;

class AcceleratedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(window, 64, 48));
    AcceleratedRoadInstall(true);
    Drain();
  }
  void TearDown() override {
    AcceleratedRoadInstall(false);
    Drain();
  }
  static void Drain() {
    std::vector<TileSetUpload> uploads;
    std::vector<TileSetRelease> releases;
    DrawTilesGet().Take(uploads, releases);
  }

  LayerList& list() { return *window.Layers; }
  GraphicLayer* Layer(int32_t number, int32_t w, int32_t h, double x = 0, double y = 0) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerCreate(list(), number);
    if (w > 0) SolidFill(layer->Image, w, h, 0x808080);
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return layer;
  }
  GraphicLayer* Filter(int32_t number, int32_t kind, bool visible = true) {
    GraphicLayer* layer = Layer(number, 0, 0);
    layer->Image.Kind = kind;
    layer->Visible = visible ? 1 : 0;
    return layer;
  }
  Sprite* SpriteOn(GraphicLayer& layer, int32_t x, int32_t y) {
    auto sprite = std::make_unique<Sprite>();
    SpriteSurfaceOwn(*sprite, test::SolidSurface(4, 4, 0x00FF00));
    sprite->Kind = kSpriteOwnedImage;
    sprite->X = x;
    sprite->Y = y;
    sprite->W = sprite->H = 4;
    sprite->SourceRect = {0, 0, 4, 4};
    sprite->Visible = 1;
    return LayerSpriteAdd(layer, std::move(sprite));
  }
  // One update of the screen: the list it handed over.
  std::shared_ptr<const DrawList> Frame() {
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      DirtyRectAll(list());
      ScreenUpdate(window);
    }
    std::shared_ptr<const DrawList> drawn;
    window.Presented.AcceleratedTake(drawn, capture);
    return drawn;
  }

  WindowScreen window;
  std::shared_ptr<DrawCapture> capture;
};

TEST_F(AcceleratedTest, EachLayerTakesTheProgramOfTheNearestVisibleFilterAboveIt) {
  GraphicLayer* low = Layer(10, 8, 8);
  SpriteOn(*low, 1, 1);
  Filter(20, kSurfaceFilterGrey);
  GraphicLayer* turned = Layer(30, 8, 8);
  turned->Angle = 250;
  Filter(40, kSurfaceFilterNone);  // the no-filter mark keeps the grey of 50 from 30
  Filter(50, kSurfaceFilterGrey);
  Layer(60, 8, 8);
  Filter(65, kSurfaceFilterSepia, /*visible=*/false);
  GraphicLayer* rule = Layer(70, 8, 8);
  rule->Image.DrawType = kDrawTypeRuleHard;
  GraphicLayer* negative = Layer(80, 8, 8);
  Filter(90, kSurfaceFilterNegative);
  negative->Scaled = 1;
  negative->ScaleX = negative->ScaleY = 2;

  const std::shared_ptr<const DrawList> drawn = Frame();
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->width, 64);
  EXPECT_EQ(drawn->height, 48);
  struct Expected {
    DrawProgram program;
    int32_t filter;
  };
  const Expected expected[] = {
      {DrawProgram::Grey, 1},      // layer 10
      {DrawProgram::Grey, 1},      // its sprite, through the same program
      {DrawProgram::Default, 2},   // 30: blocked by 40; turned by 250: linear
      {DrawProgram::Negative, 1},  // 60: the sepia at 65 is hidden; the negative at 90 is the nearest
      {DrawProgram::RuleHard, 1},  // 70: a rule image
      {DrawProgram::Negative, 2},  // 80: scaled
  };
  ASSERT_EQ(drawn->batches.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn->batches[i].program, expected[i].program);
    EXPECT_EQ(drawn->batches[i].filter, expected[i].filter);
  }
  // Filter layers draw nothing themselves; the filters ran on no pixels.
  EXPECT_EQ(test::PixelAt(window.NewFrame, 0, 0), 0xFFFFFFu);
}

TEST_F(AcceleratedTest, SpritesTakeTheirLayersTransmittanceAndTransform) {
  GraphicLayer* layer = Layer(5, 40, 40, 3.5, 4);
  layer->Transmittance = 500;
  layer->Scaled = 1;
  layer->ScaleX = 2;
  layer->ScaleY = 3;
  layer->ScaleCenterX = 10;
  layer->ScaleCenterY = 0;
  SpriteOn(*layer, 6, 7);
  GraphicLayer* opaque = Layer(6, 4, 4);
  opaque->Transmittance = 1000;
  opaque->SpritesOpaque = 1;
  SpriteOn(*opaque, 0, 0);

  const std::shared_ptr<const DrawList> drawn = Frame();
  ASSERT_NE(drawn, nullptr);
  ASSERT_EQ(drawn->batches.size(), 4u);
  const DrawBatch& image = drawn->batches[0];
  const DrawBatch& sprite = drawn->batches[1];
  EXPECT_EQ(image.diffuse >> 24, 127u);
  EXPECT_EQ(sprite.diffuse >> 24, 127u);
  EXPECT_EQ(image.quadCount, 4u);  // 40 x 40: 2 x 2 tiles
  EXPECT_FLOAT_EQ(drawn->quads[image.firstQuad].x0, 3.5f);
  const DrawQuad& q = drawn->quads[sprite.firstQuad];
  EXPECT_FLOAT_EQ(q.x0, 9.5f);  // the layer's position plus the sprite's
  EXPECT_FLOAT_EQ(q.y0, 11);
  // Scaled about the screen point (10, 0): it stays, (20, 5) goes to (30, 15).
  EXPECT_EQ(sprite.world, image.world);
  const std::array<float, 4> fixed = DrawMatrixApply(image.world, 10, 0, 0);
  const std::array<float, 4> moved = DrawMatrixApply(image.world, 20, 5, 0);
  EXPECT_FLOAT_EQ(fixed[0], 10);
  EXPECT_FLOAT_EQ(fixed[1], 0);
  EXPECT_FLOAT_EQ(moved[0], 30);
  EXPECT_FLOAT_EQ(moved[1], 15);
  // A layer at 1000 draws its image invisible; its sprites opaque as asked.
  EXPECT_EQ(drawn->batches[2].diffuse >> 24, 0u);
  EXPECT_EQ(drawn->batches[3].diffuse >> 24, 255u);
}

TEST_F(AcceleratedTest, AQuarterTurnIsClockwiseAboutTheRotationCentre) {
  GraphicLayer layer;
  layer.Angle = 500;
  layer.RotateCenterX = 100;
  layer.RotateCenterY = 50;
  const std::array<float, 4> p = DrawMatrixApply(LayerWorldMatrix(layer), 110, 50, 0);
  EXPECT_NEAR(p[0], 100, 1e-3);
  EXPECT_NEAR(p[1], 60, 1e-3);  // right of the centre turns to below it
}

TEST_F(AcceleratedTest, OriginalFontGlyphsShareTheirTilesAndBringTheirOwnColour) {
  SolidFill(OriginalFontSurface, 16, 8, 0xFFFFFF);
  test::MaskAdd(OriginalFontSurface, 0, kSurfaceMasked);
  test::CellGroupsSet(OriginalFontSurface, {{test::ShowCell(0, 0, 8, 8, 0)}, {test::ShowCell(8, 0, 8, 8, 0)}});
  GraphicLayer* layer = Layer(1, 0, 0);
  for (const auto& [x, color] : {std::pair{0, 0x336699}, std::pair{20, 0xCC0000}}) {
    auto sprite = std::make_unique<Sprite>();
    SpriteOriginalFontCharSet(*sprite, 1, x, 0, color, 0, 0, 0);
    LayerSpriteAdd(*layer, std::move(sprite));
  }
  const std::shared_ptr<const DrawList> drawn = Frame();
  ASSERT_NE(drawn, nullptr);
  ASSERT_EQ(drawn->batches.size(), 2u);
  EXPECT_EQ(drawn->batches[0].tileSet, drawn->batches[1].tileSet);
  EXPECT_TRUE(drawn->batches[0].tinted);
  EXPECT_EQ(drawn->batches[0].tint, 0x336699u);
  EXPECT_EQ(drawn->batches[1].tint, 0xCC0000u);
  // The glyph's tiles were handed over once, for both.
  std::vector<TileSetUpload> uploads;
  std::vector<TileSetRelease> releases;
  DrawTilesGet().Take(uploads, releases);
  EXPECT_EQ(uploads.size(), 1u);
  OriginalFontSurface.SurfaceRelease();
  OriginalFontSurface.Cells.CellTableFree();
}

TEST_F(AcceleratedTest, TheViewOffsetGoesWithTheListAndAMovedViewIsRedrawn) {
  Layer(1, 8, 8);
  Frame();
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  EXPECT_FALSE(ScreenRedrawWanted(window));
  list().ViewOffset[1] = 10;
  EXPECT_TRUE(ScreenRedrawWanted(window));
  const std::shared_ptr<const DrawList> drawn = Frame();
  EXPECT_FLOAT_EQ(drawn->viewOffset[1], 10);
  EXPECT_FALSE(ScreenRedrawWanted(window));
  DrawTilesGet().DropAll();  // every tile gone: the scene comes again
  EXPECT_TRUE(ScreenRedrawWanted(window));
}

TEST_F(AcceleratedTest, TheCaptureGoesToTheMainThreadAndTheOverlayTakesIt) {
  Layer(1, 64, 48);
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    list().CaptureRequested = 1;
  }
  Frame();
  const std::shared_ptr<DrawCapture> first = capture;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->List().width, 64);
  EXPECT_EQ(first->List().batches.size(), 1u);
  Frame();  // not back yet: the request stays, nothing is handed over twice
  EXPECT_EQ(capture, nullptr);
  EXPECT_EQ(list().CaptureRequested, 1);
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_EQ(CapturedPicture(w, h), nullptr);

  // The main thread draws and reads it back; the next update keeps it.
  std::vector<uint32_t> picture(64 * 48, 0x00102030);
  picture[5 * 64 + 7] = 0x00ABCDEF;
  first->Complete(picture, 64, 48);
  Frame();
  EXPECT_EQ(list().CaptureRequested, 0);
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    const std::vector<uint32_t>* kept = CapturedPicture(w, h);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, picture);
  }

  // The overlay: the captured picture in front, its alpha the pattern.
  Surface pattern;
  SolidFill(pattern, 64, 48, 200);
  test::PixelSet(pattern, 7, 5, 30);
  TransitionOverlay* overlay = TransitionOverlayGet();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(overlay->Begin(window, &pattern, kDrawTypeRuleHard));
  overlay->TransmittanceSet(500);
  const std::shared_ptr<const DrawList> drawn = Frame();
  ASSERT_NE(drawn, nullptr);
  ASSERT_EQ(drawn->batches.size(), 2u);
  EXPECT_EQ(drawn->batches[1].program, DrawProgram::RuleHard);
  EXPECT_EQ(drawn->batches[1].diffuse >> 24, 127u);
  std::vector<TileSetUpload> uploads;
  std::vector<TileSetRelease> releases;
  DrawTilesGet().Take(uploads, releases);
  ASSERT_FALSE(uploads.empty());
  const TileSetUpload& tiles = uploads.back();
  EXPECT_EQ(tiles.id, drawn->batches[1].tileSet);
  EXPECT_EQ(tiles.Texel(7, 5), 0x1EABCDEFu);
  EXPECT_EQ(tiles.Texel(8, 5), 0xC8102030u);
  // Made anew from the overlay's planes, the tiles are the same.
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerFind(list(), kTransitionOverlayLayer);
    ASSERT_NE(layer, nullptr);
    std::vector<uint32_t> again;
    ASSERT_TRUE(TileTexelsFill(layer->Image, tiles.columns, tiles.rows, again));
    EXPECT_EQ(again, tiles.texels);
  }
  // Used once: a second transition finds no fresh capture.
  overlay->End();
  EXPECT_FALSE(overlay->Begin(window, nullptr, kDrawTypeNormal));
}

}  // namespace
}  // namespace kiru
