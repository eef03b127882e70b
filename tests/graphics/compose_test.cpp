/*
 * Composes small hand-made scenes into a target surface and reads single pixels back, to pin down
 * layer order, clipping, filters, transparency, transforms, caches and the split between software
 * and accelerated drawing. A scene holds a layer list and its target. A test sets fields on the
 * layers, composes, and compares pixels with constants or with what the blits and filters give for
 * one pixel. The target is not cleared between compositions, so tests that compose repeatedly
 * refill it where old pixels would mislead. The effect layer table, the original font surface and
 * the registered renderer are global and outlive a scene, so the tests that change them put them
 * back at the end.
 */
#include "graphics/compose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/blit.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::PixelAt;
using test::PixelSet;
using test::SolidFill;

// Far larger than the targets used here, the biggest being 128 x 96, so composition has to cut the
// clip to the target itself.
constexpr ScreenRect kWhole{0, 0, 9999, 9999};

// What one source pixel drawn over one destination pixel gives, through the
// blits themselves.
uint32_t Drawn(uint32_t source, uint32_t destination, int32_t t) {
  // The expected colour comes from SurfaceCompose on 1 x 1 surfaces, so a test using it checks
  // which blend step composition chose and not the blend arithmetic.
  Surface s, d;
  SolidFill(s, 1, 1, source);
  SolidFill(d, 1, 1, destination);
  SurfaceCompose(d, 0, 0, s, 0, 0, 1, 1, t);
  return PixelAt(d, 0, 0);
}

// Applies the filters to one pixel in the order given. The order matters where filters stack, and
// a kind other than these three changes nothing.
uint32_t Filtered(uint32_t color, std::initializer_list<int32_t> kinds) {
  Surface s;
  SolidFill(s, 1, 1, color);
  for (int32_t kind : kinds) {
    if (kind == kSurfaceFilterGrey) SurfaceGrey(s, {0, 0, 1, 1});
    if (kind == kSurfaceFilterSepia) SurfaceSepia(s, {0, 0, 1, 1});
    if (kind == kSurfaceFilterNegative) SurfaceNegative(s, {0, 0, 1, 1});
  }
  return PixelAt(s, 0, 0);
}

// The layer pointers handed out stay in use while further layers are added to the list, and the
// tests change layers through them between compositions.
struct Scene {
  LayerList list;
  Surface target;
  explicit Scene(int32_t w = 16, int32_t h = 16, uint32_t background = 0x000080) {
    SolidFill(target, w, h, background);
  }

  GraphicLayer* Layer(int32_t number, int32_t w, int32_t h, uint32_t color, double x = 0, double y = 0) {
    GraphicLayer* layer = LayerCreate(list, number);
    // A width of 0 leaves the image empty, which gives a layer that shows only its sprites.
    if (w > 0) SolidFill(layer->Image, w, h, color);
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return layer;
  }
  GraphicLayer* Filter(int32_t number, int32_t kind) {
    GraphicLayer* layer = LayerCreate(list, number);
    // A filter layer has no pixels of its own; the kind on its image is all that marks it.
    layer->Image.Kind = kind;
    layer->Visible = 1;
    return layer;
  }
  // The band is given with its highest number first and its lowest second, the order
  // LayerListCompose takes them in.
  bool Compose(int32_t flags = 0, ScreenRect clip = kWhole, int32_t highest = kLayerNumberMax,
               int32_t lowest = kLayerNumberMin) {
    return LayerListCompose(list, target, clip, highest, lowest, flags);
  }
  uint32_t At(int32_t x, int32_t y) const { return PixelAt(target, x, y); }
};

// An opaque sprite of its own w x h image.
Sprite* SpriteAdd(GraphicLayer& layer, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
  // The sprite owns its surface and the layer takes over the sprite, so the returned pointer is
  // only for looking at it or changing it. The source rectangle is the whole image, so nothing is
  // cut before the clip is applied.
  auto sprite = std::make_unique<Sprite>();
  SpriteSurfaceOwn(*sprite, test::SolidSurface(w, h, color));
  sprite->Kind = kSpriteOwnedImage;
  sprite->X = x;
  sprite->Y = y;
  sprite->W = w;
  sprite->H = h;
  sprite->SourceRect = {0, 0, w, h};
  sprite->Visible = 1;
  return LayerSpriteAdd(layer, std::move(sprite));
}

// Layer 1 stands at (2.9, 3.0) and is drawn from (2, 3), covering columns 2 to 5 and rows 3 to 6.
// The hidden green layer above it is as large as the target, so it would show at every point read
// if it were drawn.
TEST(ComposeTest, UntransformedLayersBlitClippedInTheirBand) {
  Scene scene;
  scene.Layer(1, 4, 4, 0xFF0000, 2.9, 3.0);
  GraphicLayer* hidden = scene.Layer(2, 16, 16, 0x00FF00);
  hidden->Visible = 0;
  scene.Layer(9, 1, 1, 0xFFFFFF, 0, 0);
  // An empty clip is reported as false and leaves the target untouched.
  EXPECT_FALSE(scene.Compose(0, ScreenRect{}));
  EXPECT_EQ(scene.At(2, 3), 0x000080u);

  // The band is 8 down to 0, which leaves out layer 9. The clip ends before column 4, so of layer
  // 1 only columns 2 and 3 are painted.
  EXPECT_TRUE(scene.Compose(0, ScreenRect{0, 0, 4, 16}, 8, 0));
  EXPECT_EQ(scene.At(2, 3), 0xFF0000u);  // position truncated
  EXPECT_EQ(scene.At(3, 6), 0xFF0000u);
  EXPECT_EQ(scene.At(4, 3), 0x000080u);  // outside the clip
  EXPECT_EQ(scene.At(3, 7), 0x000080u);
  EXPECT_EQ(scene.At(0, 0), 0x000080u);  // layer 9 is above the band
  // This call takes no band, so layer 9 now appears, and the wider clip lets the rest of layer 1
  // through up to its corner at (5, 6).
  EXPECT_TRUE(LayerListComposeLocked(scene.list, scene.target, kWhole));
  EXPECT_EQ(scene.At(5, 6), 0xFF0000u);
  EXPECT_EQ(scene.At(0, 0), 0xFFFFFFu);
}

// The layers are created in the order 0, 51, 50, so the result must follow their numbers and not
// the order of creation: the filter at 50 changes layer 0 and leaves layer 51 alone. A hidden
// filter layer neither filters nor draws its sprites.
TEST(ComposeTest, FilterLayerFiltersWhatLiesBelow) {
  const uint32_t a = 0x20A0E0, b = 0xC04010, c = 0x30C050;
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    Scene scene;
    scene.Layer(0, 8, 16, a);
    scene.Layer(51, 8, 16, b, 8, 0);
    GraphicLayer* grey = scene.Filter(50, kSurfaceFilterGrey);
    grey->Visible = visible;
    SpriteAdd(*grey, 2, 2, 2, 2, c);
    scene.Compose();
    EXPECT_EQ(scene.At(0, 0), visible ? Filtered(a, {kSurfaceFilterGrey}) : a);
    EXPECT_EQ(scene.At(8, 0), b);
    EXPECT_EQ(scene.At(2, 2), visible ? c : a);  // its sprites are drawn unfiltered
  }
}

// Layer 10 lies under both filters and gets grey, then sepia. Layer 30 is painted after the grey
// filter has run, so it gets sepia only. The filter of kind none at 60 must change nothing.
TEST(ComposeTest, FiltersStackOnWhatIsComposedSoFar) {
  const uint32_t a = 0x20A0E0;
  Scene scene;
  scene.Layer(10, 16, 16, a);
  scene.Filter(20, kSurfaceFilterGrey);
  scene.Layer(30, 4, 4, 0x00FF00);
  scene.Filter(50, kSurfaceFilterSepia);
  scene.Filter(60, kSurfaceFilterNone);
  scene.Compose(0, ScreenRect{0, 0, 8, 8});
  EXPECT_EQ(scene.At(5, 5), Filtered(a, {kSurfaceFilterGrey, kSurfaceFilterSepia}));
  EXPECT_EQ(scene.At(0, 0), Filtered(0x00FF00, {kSurfaceFilterSepia}));
  EXPECT_EQ(scene.At(9, 9), 0x000080u);  // outside the clip nothing is drawn
}

// Transmittance counts in thousandths and is turned into a blend step from 0 (opaque) to 255. The
// image is skipped altogether from 1000 on, while the sprites follow the layer's value or, with
// SpritesOpaque set, are drawn opaque even when the image is not drawn.
TEST(ComposeTest, TransmittanceOfImageAndSprites) {
  struct Case {
    double transmittance;
    uint8_t sprites_opaque;
    int32_t image_t;  // -1 = image not drawn
    int32_t sprite_t;
  };
  // The steps are t * 255 / 1000 with the fraction dropped: 500 gives 127.5 and so 127, and 999.9
  // gives 254.97 and so 254. Values outside 0 to 1000 are held to the ends.
  const Case cases[] = {
      {0, 0, 0, 0},       {-5, 0, 0, 0},    {500, 0, 127, 127}, {999.9, 0, 254, 254},
      {1000, 0, -1, 255}, {1000, 1, -1, 0}, {2000, 0, -1, 255}, {500, 1, 127, 0},
  };
  const uint32_t bg = 0x000080, red = 0xFF0000, green = 0x00FF00;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transmittance);
    Scene scene(16, 16, bg);
    GraphicLayer* layer = scene.Layer(1, 4, 4, red);
    layer->Transmittance = c.transmittance;
    layer->SpritesOpaque = c.sprites_opaque;
    SpriteAdd(*layer, 8, 8, 2, 2, green);
    scene.Compose();
    EXPECT_EQ(scene.At(1, 1), c.image_t < 0 ? bg : Drawn(red, bg, c.image_t));
    EXPECT_EQ(scene.At(8, 8), Drawn(green, bg, c.sprite_t));
  }
}

TEST(ComposeTest, ScaleAboutACentreKeepsThatPointInPlace) {
  // Every source pixel is a different colour.
  auto paint = [](Surface& image) {
    // The factor starts at 1, so no pixel is black like the background; the last one, at (3, 2),
    // gets 12 and is 0xC0C0C0.
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x) PixelSet(image, x, y, 0x101010u * static_cast<uint32_t>(1 + x + 4 * y));
  };
  {
    // With the centre at (0, 0) the corner stays at (100, 50) and the 4 x 3 image becomes 8 x 6,
    // filling columns 100 to 107 and rows 50 to 55. The four points after the loop lie just
    // outside each edge.
    Scene scene(128, 96, 0);
    GraphicLayer* layer = scene.Layer(1, 4, 3, 0, 100, 50);
    paint(layer->Image);
    layer->Scaled = 1;
    layer->ScaleX = layer->ScaleY = 2.0;
    scene.Compose();
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(scene.At(100 + x, 50 + y), PixelAt(layer->Image, x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(scene.At(99, 50), 0u);
    EXPECT_EQ(scene.At(108, 50), 0u);
    EXPECT_EQ(scene.At(100, 56), 0u);
    EXPECT_EQ(scene.At(100, 49), 0u);
  }
  {
    // With the centre at (2, 1) the corner moves to 10 + 2 - 2 * 2 = 8 across and 10 + 1 - 1 * 2 =
    // 9 down. Source pixel (2, 1) still begins at (12, 11) and now covers two columns and two
    // rows.
    Scene scene(32, 32, 0);
    GraphicLayer* layer = scene.Layer(1, 4, 3, 0, 10, 10);
    paint(layer->Image);
    layer->Scaled = 1;
    layer->ScaleX = layer->ScaleY = 2.0;
    layer->ScaleCenterX = 2;
    layer->ScaleCenterY = 1;
    scene.Compose();
    EXPECT_EQ(scene.At(12, 11), PixelAt(layer->Image, 2, 1));
    EXPECT_EQ(scene.At(13, 12), PixelAt(layer->Image, 2, 1));
    EXPECT_EQ(scene.At(8, 9), PixelAt(layer->Image, 0, 0));
    EXPECT_EQ(scene.At(7, 9), 0u);
    EXPECT_EQ(scene.At(8, 8), 0u);
  }
}

// Only the right one of the two pixels is masked out. Doubled, the image is 4 x 2: columns 0 and 1
// are red and columns 2 and 3 must let the background through, which needs the mask to be scaled
// along with the colours.
TEST(ComposeTest, ScaledMaskStaysTransparent) {
  Scene scene(8, 4, 0x000080);
  GraphicLayer* layer = scene.Layer(1, 2, 1, 0xFF0000);
  test::MaskAdd(layer->Image, 0, kSurfaceMasked);
  test::MaskSet(layer->Image, 1, 0, 0x00FFFFFF);
  layer->Scaled = 1;
  layer->ScaleX = layer->ScaleY = 2.0;
  scene.Compose();
  EXPECT_EQ(scene.At(0, 0), 0xFF0000u);
  EXPECT_EQ(scene.At(1, 1), 0xFF0000u);
  EXPECT_EQ(scene.At(2, 0), 0x000080u);
  EXPECT_EQ(scene.At(3, 1), 0x000080u);
}

// The scale and rotation caches made from a grey-masked image carry a narrow
// mask in step with their own mask planes, also when a new transform
// rebuilds them in place.
TEST(ComposeTest, TransformCachesKeepTheNarrowMaskInStep) {
  Scene scene(32, 32, 0x000080);
  GraphicLayer* layer = scene.Layer(1, 6, 5, 0xFF0000, 3, 4);
  test::MaskAdd(layer->Image, 0, kSurfaceMasked);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      // The greys differ from pixel to pixel, so a mask out of step by a row or column would be
      // noticed. At (1, 2) the grey is 51 + 26 = 77 and the top byte 178; at (5, 4) the sum 307
      // wraps to 51.
      const uint32_t g = (x * 51 + y * 13) & 0xFF;
      test::MaskSet(layer->Image, x, y, g * 0x010101u | (255u - g) << 24);  // as a PNG alpha channel gives
    }
  }
  ASSERT_TRUE(layer->Image.MaskNarrowBuild());
  layer->Scaled = 1;
  // The centre changes while the factor stays the same, so the narrow mask is checked after a move
  // as well as after a change of size.
  for (double factor : {2.0, 1.5}) {
    for (int32_t center : {0, 2}) {
      layer->ScaleX = layer->ScaleY = factor;
      layer->ScaleCenterX = center;
      scene.Compose();
      EXPECT_NE(layer->ScaleCache.MaskNarrowFormGet(), MaskNarrowForm::None) << factor << " " << center;
      EXPECT_TRUE(test::MaskNarrowInStep(layer->ScaleCache)) << factor << " " << center;
    }
  }
  // The layer is still scaled by 1.5 here, so these turns are made with scale and rotation in
  // force together.
  for (double angle : {250.0, 300.0, 1000.0}) {
    layer->Angle = angle;
    scene.Compose();
    EXPECT_NE(layer->RotateCache.MaskNarrowFormGet(), MaskNarrowForm::None) << angle;
    EXPECT_TRUE(test::MaskNarrowInStep(layer->RotateCache)) << angle;
  }
}

// A 5 x 5 image with every pixel its own colour.
void PaintGrid(Surface& image) {
  // Red tells the column and green the row, so a pixel names its own place: column 1, row 3 is
  // 0x50A000. No pixel is black, which keeps the image apart from a black background. The highest
  // value, 200 in the fifth column or row, still fits its byte.
  for (int32_t r = 0; r < image.Height; ++r)
    for (int32_t c = 0; c < image.Width; ++c)
      PixelSet(image, c, r,
               0x010000u * static_cast<uint32_t>(40 * (c + 1)) + 0x000100u * static_cast<uint32_t>(40 * (r + 1)));
}

// An angle counts in thousandths of a half turn, so 500 is a quarter turn and 1000 a half.
TEST(ComposeTest, QuarterTurnIsClockwiseWithTransparentCorners) {
  Scene scene(40, 40, 0);
  GraphicLayer* layer = scene.Layer(1, 5, 5, 0, 20, 20);
  PaintGrid(layer->Image);
  layer->Angle = 500;
  layer->RotateCenterX = layer->RotateCenterY = 2;
  scene.Compose();
  ASSERT_EQ(layer->RotateCache.Width, 8);  // sqrt(50) + 1, truncated
  // The cache is larger than the image, so its corner in the target is the layer's position less
  // the cache offset. The turned image fills columns 2 to 6 and rows 1 to 5 of the 8 x 8 cache;
  // source pixel (0, 0) lands at (6, 1) and (4, 0) at (6, 5).
  const int32_t ox = static_cast<int32_t>(layer->X - layer->CacheOffsetX);
  const int32_t oy = static_cast<int32_t>(layer->Y - layer->CacheOffsetY);
  // The top row of the image becomes its right-hand column, read downward.
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 5; ++c)
      EXPECT_EQ(scene.At(ox + 6 - r, oy + 1 + c), PixelAt(layer->Image, c, r)) << c << "," << r;
  EXPECT_EQ(scene.At(ox, oy), 0u);
  EXPECT_EQ(scene.At(ox + 7, oy), 0u);
  EXPECT_EQ(scene.At(ox, oy + 7), 0u);
}

TEST(ComposeTest, RotationCentreIsAPointOfTheImage) {
  struct Case {
    double angle;
    int32_t cx, cy;
    uint8_t scaled;
  };
  // Corners, inner points, negative angles and turns past a half are all tried. The last case is
  // scaled as well, and its centre (1, 1) is still a point of the unscaled image, so it is looked
  // for at 30 + 1 * 2 = 32.
  const Case cases[] = {{500, 0, 0, 0},  {500, 4, 4, 0},  {1000, 1, 3, 0}, {250, 2, 2, 0},
                        {-500, 4, 0, 0}, {1500, 3, 1, 0}, {500, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.angle << " about " << c.cx << "," << c.cy);
    Scene scene(64, 64, 0);
    GraphicLayer* layer = scene.Layer(1, 5, 5, 0, 30, 30);
    PaintGrid(layer->Image);
    layer->Angle = c.angle;
    layer->RotateCenterX = c.cx;
    layer->RotateCenterY = c.cy;
    int32_t f = 1;
    if (c.scaled) {
      layer->Scaled = 1;
      layer->ScaleX = layer->ScaleY = 2.0;
      f = 2;
    }
    scene.Compose();
    // The centre pixel is found where the untransformed (scaled) image had
    // it, give or take the two pixels of the turn's sampling.
    const uint32_t centre = PixelAt(layer->Image, c.cx, c.cy);
    // A match can only be the centre pixel itself, because the colours of the grid are all
    // different and none is the background.
    bool found = false;
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx) found |= scene.At(30 + c.cx * f + dx, 30 + c.cy * f + dy) == centre;
    EXPECT_TRUE(found);
  }
}

// The key colour is not set here, so the test depends on 0xFF00FF being the key the surface
// already has. The key must not show at any angle, including those where source and target pixels
// do not line up.
TEST(ComposeTest, TurnedColourKeyedLayerKeepsItsKeyTransparent) {
  const uint32_t key = 0xFF00FF, ink = 0x00FF00, bg = 0x404040;
  Scene scene(32, 32, bg);
  GraphicLayer* layer = scene.Layer(1, 6, 6, key, 10, 10);
  for (int32_t i = 1; i < 5; ++i) {  // a bar of ink on the key
    PixelSet(layer->Image, i, 2, ink);
    PixelSet(layer->Image, i, 3, ink);
  }
  layer->Image.Kind = kSurfaceColorKey;
  for (double angle : {250.0, 500.0, 1000.0, 333.0}) {
    SCOPED_TRACE(angle);
    // Ink left from the previous angle would otherwise be counted again for this one.
    scene.target.SurfaceFill(bg);
    layer->Angle = angle;
    layer->RotateCenterX = layer->RotateCenterY = 3;
    scene.Compose();
    int ink_pixels = 0;
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        EXPECT_NE(scene.At(x, y), key) << x << "," << y;
        ink_pixels += scene.At(x, y) == ink;
      }
    }
    // The bar has eight pixels of ink. Sampling at an odd angle may lose some of them, so half is
    // enough to show that the ink itself was not taken as transparent.
    EXPECT_GE(ink_pixels, 4);
  }
}

TEST(ComposeTest, TurnedAdditiveLayerIsDrawnAsColourAndMask) {
  Scene scene(32, 32, 0x646464);
  GraphicLayer* layer = scene.Layer(1, 6, 6, 0x323232, 10, 10);
  test::MaskAdd(layer->Image, 0x00101010, kSurfaceAdditive);
  scene.Compose();
  // The sum is 0x64 + 0x32 = 0x96; the mask grey of 0x10 plays no part in it.
  EXPECT_EQ(scene.At(12, 12), 0x969696u);  // untransformed: added
  scene.target.SurfaceFill(0x646464);
  layer->Angle = 1000;
  layer->RotateCenterX = layer->RotateCenterY = 3;
  scene.Compose();
  // The rotation cache is of the masked kind, so the turned image is blended by its mask grey
  // where the unturned one was added. The same layer therefore changes its look once it is turned.
  EXPECT_EQ(layer->RotateCache.Kind, kSurfaceMasked);
  EXPECT_EQ(scene.At(12, 12), 0x353535u);  // 0x32 + ((0x64 - 0x32) * 16 >> 8)
}

// The caches are renewed when the transform values differ, not when the pixels do. Code that
// repaints a layer's image in place must call LayerCachesDrop, or the old picture goes on being
// shown.
TEST(ComposeTest, TransformCachesAreReusedUntilTheTransformOrImageChanges) {
  Scene scene(32, 32, 0);
  GraphicLayer* layer = scene.Layer(1, 4, 4, 0xFF0000, 8, 8);
  layer->Scaled = 1;
  layer->ScaleX = layer->ScaleY = 2.0;
  scene.Compose();
  EXPECT_EQ(scene.At(8, 8), 0xFF0000u);
  layer->Image.SurfaceFill(0x00FF00);  // changed in place: the cache still shows red
  scene.Compose();
  EXPECT_EQ(scene.At(8, 8), 0xFF0000u);
  layer->ScaleX = 3.0;  // a new transform value renews it
  scene.Compose();
  EXPECT_EQ(scene.At(8, 8), 0x00FF00u);
  layer->Image.SurfaceFill(0x0000FF);
  // The scale is the same as in the last composition, so without this call the pixel would stay
  // green.
  LayerCachesDrop(*layer);  // as after loading another image
  scene.Compose();
  EXPECT_EQ(scene.At(8, 8), 0x0000FFu);
}

TEST(ComposeTest, TransformsThatCannotBeDrawnDrawNothing) {
  struct Case {
    const char* name;
    uint8_t scaled;
    double sx, sy, angle;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A factor of 1e7 would make the 8 x 8 image 80 million pixels wide, and 5000 makes it 40000
  // wide before it is turned. NaN is tried as a factor and as an angle, since it compares false
  // with everything and slips past simple range checks.
  const Case cases[] = {
      {"huge", 1, 1e7, 1e7, 0},     {"negative", 1, -2, 2, 0},   {"zero", 1, 0, 0, 0},
      {"nan factor", 1, nan, 1, 0}, {"nan angle", 0, 1, 1, nan}, {"huge and turned", 1, 5000, 5000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(16, 16, 0);
    GraphicLayer* layer = scene.Layer(1, 8, 8, 0xFF0000);
    layer->Scaled = c.scaled;
    layer->ScaleX = c.sx;
    layer->ScaleY = c.sy;
    layer->Angle = c.angle;
    SpriteAdd(*layer, 10, 10, 2, 2, 0x00FF00);
    // An image that cannot be drawn does not make the composition fail. Red at (0, 0) would mean
    // the image was drawn in spite of its transform.
    EXPECT_TRUE(scene.Compose());
    EXPECT_EQ(scene.At(0, 0), 0u);
    EXPECT_EQ(scene.At(10, 10), 0x00FF00u);  // the sprites still are
    EXPECT_TRUE(LayerInvalidate(*layer));
  }
}

TEST(ComposeTest, ParticleLayersLeftOutWithTheirSprites) {
  EffectLayerTableClear();
  // The slots of the table hold layer numbers, and a layer counts as a particle layer when its
  // number is in one of them. Layer 31 is not listed, so it is drawn with either flag.
  EffectLayerTable[2] = 30;
  for (int32_t flags : {int32_t{0}, int32_t{kComposeNoEffectLayers}}) {
    SCOPED_TRACE(flags);
    Scene scene(16, 16, 0);
    GraphicLayer* particles = scene.Layer(30, 2, 2, 0xFF0000);
    SpriteAdd(*particles, 8, 8, 2, 2, 0x00FF00);
    scene.Layer(31, 2, 2, 0x0000FF, 4, 4);
    scene.Compose(flags);
    EXPECT_EQ(scene.At(0, 0), flags ? 0u : 0xFF0000u);
    EXPECT_EQ(scene.At(8, 8), flags ? 0u : 0x00FF00u);
    EXPECT_EQ(scene.At(4, 4), 0x0000FFu);
  }
  EffectLayerTableClear();
}

// The target starts white and whatever is drawn turns it to 0, whatever its own colour. Images and
// sprites both count. If the negative filter ran, it would turn the drawn pixels white and the
// rest black.
TEST(ComposeTest, MaskBuildingDrawsOpacityAndIgnoresFilters) {
  Scene scene(8, 8, 0xFFFFFF);
  scene.Layer(1, 2, 2, 0x123456, 1, 1);
  GraphicLayer* above = scene.Layer(2, 0, 0, 0);
  SpriteAdd(*above, 5, 5, 1, 1, 0xABCDEF);
  scene.Filter(3, kSurfaceFilterNegative);
  scene.Compose(kComposeMaskBuild);
  EXPECT_EQ(scene.At(1, 1), 0u);
  EXPECT_EQ(scene.At(2, 2), 0u);
  EXPECT_EQ(scene.At(5, 5), 0u);
  EXPECT_EQ(scene.At(0, 0), 0xFFFFFFu);  // a negative filter does not invert the mask
  EXPECT_EQ(scene.At(3, 3), 0xFFFFFFu);
}

// The sprite covers the whole target, but the buffer decides where it shows: it comes through in
// full where the buffer is white, on the left half, and not at all where it is black.
TEST(ComposeTest, EffectLayersDrawTheirSpritesThroughTheEffectBuffer) {
  EffectLayerTableClear();
  EffectLayerTable[0] = 40;
  Scene scene(8, 4, 0x000080);
  scene.Layer(1, 8, 4, 0xFFFFFF);  // not a particle layer: not drawn here
  GraphicLayer* particles = scene.Layer(40, 0, 0, 0);
  SpriteAdd(*particles, 0, 0, 8, 4, 0xFF0000);
  LayerEffectBufferCreate(*particles, 8, 4);
  particles->EffectBuffer.SurfaceFill(0xFFFFFF);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 4; x < 8; ++x) PixelSet(particles->EffectBuffer, x, y, 0);
  // The cache reaches up to layer 10 and so holds the white layer 1. Were it used here, the right
  // half would come out white and not as the background.
  LayerCacheCreate(scene.list, 10, 8, 4);  // a cache of the lower layers stays out of it
  ASSERT_NE(scene.list.Cache, nullptr);
  LayerListEffectLayersCompose(scene.list, scene.target, kWhole);
  // The flag has to be off once the buffer has been used for this composition.
  EXPECT_EQ(particles->EffectBufferInUse, 0);
  EXPECT_EQ(scene.At(0, 0), 0xFF0000u);
  EXPECT_EQ(scene.At(3, 3), 0xFF0000u);
  EXPECT_EQ(scene.At(4, 0), 0x000080u);
  EXPECT_EQ(scene.At(7, 3), 0x000080u);
  EffectLayerTableClear();
}

// The cache is a finished picture of the layers up to number 20, used in place of drawing them.
// Repainting layer 15 therefore goes unseen until the cache is deleted, while layer 25 is drawn
// afresh over it.
TEST(ComposeTest, CompositeCacheHoldsTheLayersUpToItsLimit) {
  Scene scene(8, 8, 0);
  GraphicLayer* low = scene.Layer(15, 8, 8, 0xFF0000);
  GraphicLayer* high = scene.Layer(25, 2, 2, 0x00FF00);
  EXPECT_TRUE(LayerCacheCreate(scene.list, 20, 8, 8));
  EXPECT_EQ(scene.list.CacheLimit, 20);
  low->Image.SurfaceFill(0x0000FF);
  high->Image.SurfaceFill(0xFFFF00);
  scene.Compose();
  EXPECT_EQ(scene.At(5, 5), 0xFF0000u);  // layer 15 as it was cached
  EXPECT_EQ(scene.At(0, 0), 0xFFFF00u);  // layer 25 shows its change at once

  // A band that starts above the cache, or a mask, does not take the cache.
  scene.target.SurfaceFill(0);
  // The lowest layer is 21, so layer 15 is outside the band and the red of the cache must not
  // appear at (5, 5).
  scene.Compose(0, kWhole, kLayerNumberMax, 21);
  EXPECT_EQ(scene.At(5, 5), 0u);
  scene.target.SurfaceFill(0xFFFFFF);
  // The mask needs 0 where layer 15 is drawn; taking the cached picture would put its red there.
  scene.Compose(kComposeMaskBuild);
  EXPECT_EQ(scene.At(5, 5), 0u);
  // Nor a composition without the particle layers when one is cached.
  EffectLayerTableClear();
  // Layer 15 becomes a particle layer after it was cached. The cached picture cannot be separated
  // from it, so leaving it out means passing the cache over.
  EffectLayerTable[0] = 15;
  scene.target.SurfaceFill(0);
  scene.Compose(kComposeNoEffectLayers);
  EXPECT_EQ(scene.At(5, 5), 0u);
  EffectLayerTableClear();

  EXPECT_TRUE(LayerCacheDelete(scene.list));
  EXPECT_EQ(scene.list.Cache, nullptr);
  // With the cache gone, layer 15 is drawn from its image again and the blue painted earlier is
  // seen at last.
  scene.Compose();
  EXPECT_EQ(scene.At(5, 5), 0x0000FFu);
}

// The right and bottom edges of the clip are exclusive: (5, 5) is painted, while column 6 and row
// 6 are not, although the sprite goes on past them.
TEST(ComposeTest, SpritesAreCutToTheClip) {
  Scene scene(16, 16, 0);
  GraphicLayer* layer = scene.Layer(1, 0, 0, 0, 2, 2);
  SpriteAdd(*layer, 2, 2, 6, 6, 0xFF0000);
  scene.Compose(0, ScreenRect{0, 0, 6, 6});
  EXPECT_EQ(scene.At(4, 4), 0xFF0000u);
  EXPECT_EQ(scene.At(5, 5), 0xFF0000u);
  EXPECT_EQ(scene.At(6, 4), 0u);
  EXPECT_EQ(scene.At(4, 6), 0u);
}

TEST(ComposeTest, OriginalFontGlyphIsTintedWithItsColour) {
  SolidFill(OriginalFontSurface, 16, 8, 0xFFFFFF);
  test::MaskAdd(OriginalFontSurface, 0x00FFFFFF, kSurfaceMasked);
  // The sheet has two 8 x 8 glyphs side by side, so (9, 1) is the point (1, 1) of glyph 1. With
  // the sprite at (2, 2) it lands on (3, 3), the only pixel that takes the tint.
  test::MaskSet(OriginalFontSurface, 9, 1, 0);  // one opaque pixel of glyph 1
  test::CellGroupsSet(OriginalFontSurface, {{test::ShowCell(0, 0, 8, 8, 0)}, {test::ShowCell(8, 0, 8, 8, 0)}});
  Scene scene(8, 8, 0);
  GraphicLayer* layer = scene.Layer(1, 0, 0, 0);
  auto sprite = std::make_unique<Sprite>();
  SpriteOriginalFontCharSet(*sprite, 1, 2, 2, 0x336699, 0, 0, 0);
  LayerSpriteAdd(*layer, std::move(sprite));
  scene.Compose();
  EXPECT_EQ(scene.At(3, 3), 0x336699u);
  EXPECT_EQ(scene.At(2, 2), 0u);
  OriginalFontSurface.SurfaceRelease();
  OriginalFontSurface.Cells.CellTableFree();
}

// Records what the accelerated renderer is asked to draw.
class FakeRenderer : public LayerRenderer3D {
 public:
  struct Call {
    int32_t layer;
    LayerShader shader;
    int32_t filter;
    bool sprite;
  };
  std::vector<Call> calls;
  LayerShader shader = LayerShader::None;
  // The shader is kept until the next call and copied into each draw record, so one left over from
  // an earlier layer would show up in the list.
  void PixelShaderSet(LayerShader s) override { shader = s; }
  bool LayerDraw3D(GraphicLayer& layer, int32_t filter) override {
    calls.push_back({layer.Number, shader, filter, false});
    return true;
  }
  void SpriteDraw3D(GraphicLayer& layer, Sprite&, int32_t filter) override {
    calls.push_back({layer.Number, shader, filter, true});
  }
};

TEST(ComposeTest, AcceleratedDrawingTakesTheNearestFilterAbove) {
  FakeRenderer renderer;
  // While a renderer is registered, a composition without a flag returns false and draws nothing;
  // the caller has to ask for Direct3D or software.
  LayerRenderer3DSet(&renderer);
  Scene scene(8, 8, 0);
  scene.Layer(10, 2, 2, 0xFF0000);
  scene.Filter(20, kSurfaceFilterGrey);
  GraphicLayer* middle = scene.Layer(30, 2, 2, 0xFF0000, 5, 5);
  middle->Angle = 250;
  SpriteAdd(*middle, 0, 0, 1, 1, 0);
  scene.Filter(50, kSurfaceFilterSepia);
  GraphicLayer* hidden_negative = scene.Filter(55, kSurfaceFilterNegative);
  hidden_negative->Visible = 0;
  GraphicLayer* top = scene.Layer(60, 2, 2, 0xFF0000, 6, 0);
  top->Image.DrawType = kDrawTypeRuleSoft;

  EXPECT_FALSE(scene.Compose(0));  // software composition stands aside
  // Making the cache reports success but creates none while the renderer is registered.
  EXPECT_TRUE(LayerCacheCreate(scene.list, 100, 8, 8));
  EXPECT_EQ(scene.list.Cache, nullptr);
  EXPECT_TRUE(scene.Compose(kComposeDirect3D));
  // Layer 10, layer 30, the sprite of layer 30 and layer 60 make the four calls. Filter layers are
  // not drawn themselves; they only choose the shader of what lies below them. No visible filter
  // lies above layer 60, so its shader comes from its draw type.
  ASSERT_EQ(renderer.calls.size(), 4u);
  EXPECT_EQ(renderer.calls[0].layer, 10);
  EXPECT_EQ(renderer.calls[0].shader, LayerShader::Grey);  // grey only: not sepia as well
  EXPECT_EQ(renderer.calls[0].filter, kTextureFilterPoint);
  EXPECT_EQ(renderer.calls[1].layer, 30);
  EXPECT_EQ(renderer.calls[1].shader, LayerShader::Sepia);
  EXPECT_EQ(renderer.calls[1].filter, kTextureFilterLinear);
  EXPECT_TRUE(renderer.calls[2].sprite);
  EXPECT_EQ(renderer.calls[3].layer, 60);
  EXPECT_EQ(renderer.calls[3].shader, LayerShader::RuleSoft);
  EXPECT_EQ(scene.At(0, 0), 0u);  // nothing drawn or filtered by software

  // Software composition is still available on request, and there the filters stack: layer 10 gets
  // grey and then sepia, where the renderer was given grey alone.
  EXPECT_TRUE(scene.Compose(kComposeSoftware));  // thumbnails
  EXPECT_EQ(scene.At(0, 0), Filtered(0xFF0000, {kSurfaceFilterGrey, kSurfaceFilterSepia}));
  // The renderer is a local of this test, so it has to be unregistered before it is destroyed.
  LayerRenderer3DSet(nullptr);
}

TEST(ComposeTest, TextureFilterByAlignment) {
  struct Case {
    double angle;
    uint8_t scaled;
    int32_t scroll;
    int32_t filter;
  };
  // Whole quarter turns keep source pixels on target pixels, so point sampling is enough. The
  // angle 500.7 counts as 500. The scaled flag is enough to bring linear filtering, with no factor
  // set, and so is scroll mode 2.
  const Case cases[] = {{0, 0, 0, kTextureFilterPoint},     {500, 0, 0, kTextureFilterPoint},
                        {250, 0, 0, kTextureFilterLinear},  {-1000, 0, 0, kTextureFilterPoint},
                        {500.7, 0, 0, kTextureFilterPoint}, {0, 1, 0, kTextureFilterLinear},
                        {0, 0, 2, kTextureFilterLinear}};
  for (const Case& c : cases) {
    GraphicLayer layer;
    layer.Angle = c.angle;
    layer.Scaled = c.scaled;
    layer.ScrollMode = c.scroll;
    EXPECT_EQ(LayerTextureFilter(layer), c.filter) << c.angle;
  }
}

TEST(ComposeTest, TransmittanceToBlendTable) {
  // The fraction is dropped: 3.9 gives 0.99 and so 0, while 4 gives 1.02 and so 1. Below 0 and
  // above 1000 the result stays at the ends, so it fits the 0 to 255 range.
  const std::pair<double, int32_t> cases[] = {{-1, 0},    {0, 0},     {3.9, 0},    {4, 1},
                                              {500, 127}, {999, 254}, {1000, 255}, {5000, 255}};
  for (const auto& [t, blend] : cases) EXPECT_EQ(TransmittanceToBlend(t), blend) << t;
}

}  // namespace
}  // namespace kiru
