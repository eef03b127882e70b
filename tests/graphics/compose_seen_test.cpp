// Composition paints only what is seen: over random scenes, every pixel it
// gives is the one that painting every layer in full, one over another
// (kComposeEveryLayer), gives, with every blit path the processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/blit.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace kiru {
namespace {

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int32_t Range(int32_t lo, int32_t hi) {  // [lo, hi]
    return std::uniform_int_distribution<int32_t>(lo, hi)(engine_);
  }
  bool OneIn(int32_t n) { return Range(0, n - 1) == 0; }
  uint32_t Word() { return static_cast<uint32_t>(engine_()); }
  template <class T, size_t N>
  T Pick(const T (&values)[N]) {
    return values[static_cast<size_t>(Range(0, static_cast<int32_t>(N) - 1))];
  }

 private:
  std::mt19937 engine_;
};

// How a random image's mask is made.
enum class MaskForm { Plain, Alpha, Colored };

// A row of mask greys: transparent outside [begin, end), opaque in a run
// inside it (wide enough to hide what lies below), soft greys between.
uint32_t MaskWord(uint32_t grey, MaskForm form, Random& random) {
  if (form == MaskForm::Alpha) return grey * 0x010101u | ((255u - grey) << 24);
  if (form == MaskForm::Colored && random.OneIn(3)) return random.Word() & 0x00FFFFFFu;
  return grey * 0x010101u;
}

// A rounded mask is an ellipse over the image or a rectangle inside it, as
// a character's or a picture's is, with a soft edge or a hard one: rows
// whose spans and opaque runs change little from one to the next.
void ImageMake(Surface& image, int32_t w, int32_t h, int32_t kind, MaskForm form, Random& random,
               bool rounded = false) {
  image.SurfaceCreate(w, h, 32);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = image.ColorRow(y);
    for (int32_t x = 0; x < w; ++x) row[x] = random.Word();
  }
  if (kind == kSurfaceColorKey) {
    const uint32_t key = image.ColorKey();
    // Runs of the key colour and runs of others.
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* row = image.ColorRow(y);
      for (int32_t x = random.Range(0, w); x < w; x += random.Range(1, 40)) {
        const int32_t n = random.Range(1, 24);
        for (int32_t i = x; i < std::min(w, x + n); ++i) row[i] = (row[i] & 0xFF000000u) | key;
        x += n;
      }
    }
    image.Kind = kind;
    return;
  }
  if (kind == kSurfaceMasked || kind == kSurfaceAdditive || kind == kSurfaceSubtractive) {
    image.SurfaceMaskCreate();
    const int32_t soft = !rounded || random.OneIn(3) ? 0 : random.Range(1, 12);
    const bool ellipse = rounded && random.OneIn(2);
    const int32_t inset_x = rounded ? random.Range(0, w / 4) : 0, inset_y = rounded ? random.Range(0, h / 4) : 0;
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* mask = image.MaskRow(y);
      int32_t begin = random.Range(0, w / 3);
      int32_t end = random.Range(w - w / 3, w);
      int32_t opaque_begin = random.Range(begin, (begin + end) / 2);
      int32_t opaque_end = random.Range(opaque_begin, end);
      if (ellipse) {
        const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
        const auto half = static_cast<int32_t>(w / 2.0 * std::sqrt(std::max(0.0, 1.0 - dy * dy)));
        begin = w / 2 - half;
        end = w / 2 + half;
      } else if (rounded) {
        const bool inside = y >= inset_y && y < h - inset_y;
        begin = inside ? inset_x : 0;
        end = inside ? w - inset_x : 0;
      }
      if (rounded) {
        opaque_begin = std::min(end, begin + soft);
        opaque_end = std::max(opaque_begin, end - soft);
      }
      for (int32_t x = 0; x < w; ++x) {
        uint32_t grey = 255;
        if (x >= opaque_begin && x < opaque_end && (rounded || !random.OneIn(200))) {
          grey = 0;
        } else if (x >= begin && x < end) {
          grey = random.OneIn(4) ? random.Pick({0u, 255u, 1u, 254u}) : static_cast<uint32_t>(random.Range(0, 255));
        }
        mask[x] = MaskWord(grey, form, random);
      }
    }
    image.Kind = kind;
    if (!random.OneIn(5)) image.MaskNarrowBuild();  // most decoders make one; some images have none
    return;
  }
  image.Kind = kind;
}

constexpr int32_t kImageKinds[] = {kSurfaceOpaque,      kSurfaceOpaque,     kSurfaceMasked,         kSurfaceMasked,
                                   kSurfaceMasked,      kSurfaceColorKey,   kSurfaceAdditive,       kSurfaceSubtractive,
                                   kSurfaceFilterSepia, kSurfaceFilterGrey, kSurfaceFilterNegative, kSurfaceFilterNone,
                                   kSurfaceEmpty};
// Large frames: mostly images that hide what lies below them, and a filter
// now and then (a filter layer reads the whole frame below it).
constexpr int32_t kLargeFrameKinds[] = {kSurfaceOpaque,   kSurfaceMasked,      kSurfaceMasked,        kSurfaceMasked,
                                        kSurfaceAdditive, kSurfaceSubtractive, kSurfaceColorKey,      kSurfaceMasked,
                                        kSurfaceOpaque,   kSurfaceMasked,      kSurfaceFilterNegative};
constexpr double kTransmittances[] = {0, 0, 0, 3, 7.8, 8, 300, 700, 999, 1000, 1500, -20};
constexpr MaskForm kMaskForms[] = {MaskForm::Plain, MaskForm::Alpha, MaskForm::Colored};

struct RandomScene {
  LayerList list;
  std::vector<std::unique_ptr<Surface>> sources;  // what the sprites show
  int32_t width = 0, height = 0;
  ScreenRect clip;
  int32_t highest = kLayerNumberMax, lowest = kLayerNumberMin, flags = 0;
  bool rounded = false;

  explicit RandomScene(Random& random) {
    width = random.Range(8, 120);
    height = random.Range(8, 90);
    Fill(random);
  }
  // A frame of the given size whose layer images have rounded masks.
  RandomScene(Random& random, int32_t frame_width, int32_t frame_height) : rounded(true) {
    width = frame_width;
    height = frame_height;
    Fill(random);
  }

  void Fill(Random& random) {
    for (int32_t i = 0, n = random.Range(0, 4); i < n; ++i) {
      sources.push_back(std::make_unique<Surface>());
      const int32_t kind = random.Pick(
          {kSurfaceOpaque, kSurfaceMasked, kSurfaceMasked, kSurfaceColorKey, kSurfaceAdditive, kSurfaceSubtractive});
      ImageMake(*sources.back(), random.Range(1, 70), random.Range(1, 50), kind, random.Pick(kMaskForms), random);
    }
    // The glyph sheet of original-font sprites, tinted by each one's colour.
    ImageMake(OriginalFontSurface, 48, 16, kSurfaceMasked, MaskForm::Plain, random);
    EffectLayerTableClear();
    if (rounded) {
      // A large frame has a background under its layers, as a game's has:
      // an opaque image, or a masked one whose mask is opaque all over in
      // either form.
      GraphicLayer* background = LayerCreate(list, 0);
      Surface& image = background->Image;
      ImageMake(image, width, height, kSurfaceOpaque, MaskForm::Plain, random);
      if (const int32_t form = random.Range(0, 2); form > 0) {
        image.SurfaceMaskCreate();
        for (int32_t y = 0; y < height; ++y) {
          uint32_t* mask = image.MaskRow(y);
          for (int32_t x = 0; x < width; ++x) mask[x] = form == 2 ? 0xFF000000u : 0u;
        }
        image.Kind = kSurfaceMasked;
        image.MaskNarrowBuild();
      }
      background->Visible = 1;
    }
    const int32_t layers = random.Range(1, 9);
    for (int32_t i = 0; i < layers; ++i) LayerAdd(random, (rounded ? i + 1 : i) * 10 + random.Range(0, 9));
    clip = random.OneIn(3) ? ScreenRect{0, 0, width, height}
                           : ScreenRect{random.Range(-10, width / 2), random.Range(-10, height / 2),
                                        random.Range(width / 2, width + 10), random.Range(height / 2, height + 10)};
    // Now and then a clip with nothing of the frame in it: past an edge, or
    // turned inside out (a window placed off the screen).
    if (random.OneIn(12)) {
      clip = random.Pick({ScreenRect{0, height + 5, width, height + 20}, ScreenRect{0, -3000, width, -2000},
                          ScreenRect{width + 5, 0, width + 3000, height}, ScreenRect{-3000, 0, -5, height},
                          ScreenRect{width / 2, height + 2000, width / 4, -2000}});
    }
    if (random.OneIn(4)) {
      lowest = random.Range(0, 40);
      highest = random.Range(lowest, 99);
    }
    if (random.OneIn(4)) flags |= kComposeNoEffectLayers;
  }

  void LayerAdd(Random& random, int32_t number) {
    GraphicLayer* layer = LayerCreate(list, number);
    const int32_t kind = rounded ? random.Pick(kLargeFrameKinds) : random.Pick(kImageKinds);
    const bool whole = random.OneIn(3);  // a background over the whole frame
    const int32_t w = whole ? width : random.Range(1, width + 20);
    const int32_t h = whole ? height : random.Range(1, height + 20);
    if (kind >= kSurfaceFilterSepia) {
      layer->Image.Kind = kind;
    } else if (kind != kSurfaceEmpty) {
      ImageMake(layer->Image, w, h, kind, random.Pick(kMaskForms), random, rounded);
    }
    layer->Visible = random.OneIn(8) ? 0 : 1;
    if (!whole) {
      layer->X = random.Range(-w, width) + (random.OneIn(2) ? 0.75 : 0.0);
      layer->Y = random.Range(-h, height) - (random.OneIn(2) ? 0.25 : 0.0);
    }
    layer->Transmittance = random.Pick(kTransmittances);
    if (random.OneIn(5)) {
      layer->Scaled = 1;
      layer->ScaleX = random.Pick({0.5, 1.5, 2.0, 0.75, 1.0});
      layer->ScaleY = random.Pick({0.5, 1.5, 2.0, 0.75, 1.0});
      layer->ScaleCenterX = random.Range(0, w);
      layer->ScaleCenterY = random.Range(0, h);
    }
    if (random.OneIn(5)) {
      layer->Angle = random.Pick({500.0, 1000.0, 250.0, 37.5, -120.0});
      layer->RotateCenterX = random.Range(0, w);
      layer->RotateCenterY = random.Range(0, h);
    }
    if (random.OneIn(4)) {
      // A scrolling layer stands at a fractional place between two ticks.
      layer->ScrollMode = 2;
      layer->X += 0.5;
    }
    layer->SpritesOpaque = random.OneIn(4) ? 1 : 0;
    if (random.OneIn(6)) {
      const int slot = random.Range(0, kEffectLayerCount - 1);
      EffectLayerTable[slot] = number;
      if (random.OneIn(2)) {
        ImageMake(layer->EffectBuffer, width, height, kSurfaceOpaque, MaskForm::Plain, random);
        layer->EffectBufferInUse = 1;
      }
    }
    // Now and then a line of text: many narrow sprites one after another.
    const int32_t sprites = random.OneIn(5) ? random.Range(8, 40) : random.Range(0, 5);
    for (int32_t i = 0; i < sprites; ++i) SpriteAdd(random, *layer);
  }

  void SpriteAdd(Random& random, GraphicLayer& layer) {
    auto sprite = std::make_unique<Sprite>();
    Surface* source = nullptr;
    if (random.OneIn(4)) {
      sprite->Kind = kSpriteOriginalFont;
      sprite->TextColor = static_cast<int32_t>(random.Word() & 0x00FFFFFF);
      source = &OriginalFontSurface;
      // Neighbouring glyphs of the sheet, sometimes the same one.
      const int32_t g = random.Range(0, 2);
      sprite->SourceRect = {g * 16, 0, g * 16 + 16, 16};
    } else if (!sources.empty()) {
      source = sources[static_cast<size_t>(random.Range(0, static_cast<int32_t>(sources.size()) - 1))].get();
      const int32_t left = random.Range(0, source->Width - 1), top = random.Range(0, source->Height - 1);
      sprite->SourceRect = {left, top, random.Range(left + 1, source->Width + 4),
                            random.Range(top + 1, source->Height + 4)};
    } else {
      return;
    }
    sprite->Surface = source;
    sprite->X = random.Range(-20, width);
    sprite->Y = random.Range(-20, height);
    sprite->Visible = random.OneIn(6) ? 0 : 1;
    LayerSpriteAdd(layer, std::move(sprite));
  }
};

std::vector<uint32_t> Pixels(const Surface& s) {
  return std::vector<uint32_t>(s.ColorBits, s.ColorBits + static_cast<size_t>(s.Width) * s.Height);
}

// Composes the scene into a copy of `start` and gives the picture and the
// glyph sheet afterwards.
struct Result {
  std::vector<uint32_t> picture;
  std::vector<uint32_t> glyphs;
};
Result Composed(RandomScene& scene, const std::vector<uint32_t>& start, const std::vector<uint32_t>& glyphs,
                int32_t flags) {
  Surface target;
  target.SurfaceCreate(scene.width, scene.height, 32);
  std::memcpy(target.ColorBits, start.data(), start.size() * 4);
  std::memcpy(OriginalFontSurface.ColorBits, glyphs.data(), glyphs.size() * 4);
  LayerListCompose(scene.list, target, scene.clip, scene.highest, scene.lowest, scene.flags | flags);
  return {Pixels(target), Pixels(OriginalFontSurface)};
}

TEST(ComposeSeenTest, RandomScenesComeOutAsPaintingEveryLayer) {
  const BlitPath kept = BlitPathGet();
  for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
    if (!BlitPathSupported(path)) continue;
    BlitPathSet(path);
    for (uint32_t seed = 1; seed <= 250; ++seed) {
      Random random(seed * 7919u + static_cast<uint32_t>(path));
      RandomScene scene(random);
      if (random.OneIn(6)) LayerCacheCreate(scene.list, random.Range(0, 60), scene.width, scene.height);
      std::vector<uint32_t> start(static_cast<size_t>(scene.width) * scene.height);
      for (uint32_t& p : start) p = random.Word();
      const std::vector<uint32_t> glyphs = Pixels(OriginalFontSurface);
      // Twice, in both orders: the first composition of a transformed layer
      // makes its caches, the second draws from them.
      const bool seen_first = random.OneIn(2);
      for (int pass = 0; pass < 2; ++pass) {
        const bool seen = (pass == 0) == seen_first;
        const Result a = Composed(scene, start, glyphs, seen ? 0 : kComposeEveryLayer);
        const Result b = Composed(scene, start, glyphs, seen ? kComposeEveryLayer : 0);
        ASSERT_EQ(a.picture, b.picture) << "seed " << seed << " path " << static_cast<int>(path) << " pass " << pass;
        ASSERT_EQ(a.glyphs, b.glyphs) << "seed " << seed << " path " << static_cast<int>(path);
      }
    }
  }
  BlitPathSet(kept);
  EffectLayerTableClear();
  OriginalFontSurface.SurfaceRelease();
}

// A frame too large for the processor's cache, painted in bands of fewer
// rows. Scenes of a background and rounded images, most of which hide what
// lies below them.
TEST(ComposeSeenTest, RandomScenesOnALargeFrameComeOutAsPaintingEveryLayer) {
  const BlitPath kept = BlitPathGet();
  for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
    if (!BlitPathSupported(path)) continue;
    BlitPathSet(path);
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      Random random(seed * 104729u + static_cast<uint32_t>(path));
      RandomScene scene(random, 1200 + random.Range(0, 5), 1000);
      scene.clip = {random.Range(0, 40), random.Range(0, 40), scene.width - random.Range(0, 40),
                    scene.height - random.Range(0, 40)};
      std::vector<uint32_t> start(static_cast<size_t>(scene.width) * scene.height);
      for (uint32_t& p : start) p = random.Word();
      const std::vector<uint32_t> glyphs = Pixels(OriginalFontSurface);
      const Result a = Composed(scene, start, glyphs, 0);
      const Result b = Composed(scene, start, glyphs, kComposeEveryLayer);
      // Not ASSERT_EQ: a million pixels printed would say nothing.
      ASSERT_TRUE(a.picture == b.picture) << "seed " << seed << " path " << static_cast<int>(path);
      ASSERT_EQ(a.glyphs, b.glyphs) << "seed " << seed << " path " << static_cast<int>(path);
    }
  }
  BlitPathSet(kept);
  EffectLayerTableClear();
  OriginalFontSurface.SurfaceRelease();
}

// A scene where the upper layers hide most of the lower ones in the ways
// they can: an opaque layer, the opaque runs of grey masks in both forms, a
// subtractive image, and over a filter layer.
TEST(ComposeSeenTest, HiddenLayersLeaveThePictureAsPaintedInFull) {
  for (int32_t top_kind : {kSurfaceOpaque, kSurfaceMasked, kSurfaceAdditive, kSurfaceSubtractive}) {
    for (MaskForm form : {MaskForm::Plain, MaskForm::Alpha}) {
      Random random(static_cast<uint32_t>(top_kind) * 31u + static_cast<uint32_t>(form));
      RandomScene scene(random);
      // Rebuild the list: background, a filter, a middle masked layer, and
      // the top layer over nearly all of it.
      LayerListClear(scene.list);
      scene.width = 96;
      scene.height = 40;
      GraphicLayer* bg = LayerCreate(scene.list, 0);
      ImageMake(bg->Image, scene.width, scene.height, kSurfaceOpaque, form, random);
      bg->Visible = 1;
      GraphicLayer* filter = LayerCreate(scene.list, 1);
      filter->Image.Kind = kSurfaceFilterNegative;
      filter->Visible = 1;
      GraphicLayer* middle = LayerCreate(scene.list, 2);
      ImageMake(middle->Image, scene.width, scene.height, kSurfaceMasked, form, random);
      middle->Visible = 1;
      GraphicLayer* top = LayerCreate(scene.list, 3);
      ImageMake(top->Image, scene.width + 4, scene.height + 4, top_kind, form, random);
      top->X = -2;
      top->Y = -2;
      top->Visible = 1;
      scene.clip = {0, 0, scene.width, scene.height};
      scene.highest = kLayerNumberMax;
      scene.lowest = kLayerNumberMin;
      scene.flags = 0;
      std::vector<uint32_t> start(static_cast<size_t>(scene.width) * scene.height, 0x00123456);
      const std::vector<uint32_t> glyphs = Pixels(OriginalFontSurface);
      EXPECT_EQ(Composed(scene, start, glyphs, 0).picture, Composed(scene, start, glyphs, kComposeEveryLayer).picture)
          << top_kind << " " << static_cast<int>(form);
    }
  }
  EffectLayerTableClear();
  OriginalFontSurface.SurfaceRelease();
}

}  // namespace
}  // namespace kiru
