// Font slots with the fixed box font: measuring, glyph sizes and pixels per
// style, the 4:1 reduction, the border spread, defaults and refusals; the
// glyph cache with a font whose ink depends on every field of the font
// description.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "platform/text.h"
#include "shell/application.h"
#include "support/box_font.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::BoxFontScope;
using test::BoxRasterizer;
using test::PixelAt;
using test::PixelSet;

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kTextColor = 0x00FF8000;
constexpr uint32_t kShadowColor = 0x00000080;

uint32_t MaskAt(const Surface& s, int32_t x, int32_t y) { return s.MaskRow(y)[x]; }

// The box font's cells, each pixel inked or not by a hash of the whole font
// description, the character and the pixel: a glyph differs whenever
// anything of the description differs.
class PatternRasterizer : public test::BoxRasterizer {
 public:
  void Draw(const LogFontRecord& font, std::string_view text, Surface& canvas, int32_t x, int32_t y,
            uint32_t color) override {
    ++draw_calls;
    TextExtent cell;
    int64_t pen = x;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
      const size_t length = SjisCharLength(p, end);
      Measure(font, std::string_view(p, length), cell);
      for (int32_t cy = 0; cy < cell.cy; ++cy) {
        for (int32_t cx = 0; cx < cell.cx; ++cx) {
          const int64_t px = pen + cx;
          const int64_t py = static_cast<int64_t>(y) + cy;
          if (px < 0 || py < 0 || px >= canvas.Width || py >= canvas.Height) continue;
          uint64_t h = 1469598103934665603ull;
          const auto mix = [&h](const void* data, size_t n) {
            for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
          };
          mix(&font, sizeof font);
          mix(p, length);
          mix(&cx, sizeof cx);
          mix(&cy, sizeof cy);
          if ((h >> 40) % 3 == 0) canvas.ColorRow(static_cast<int32_t>(py))[px] = color;
        }
      }
      pen += cell.cx;
      p += length;
    }
  }
};

// Both planes of a glyph, for comparing glyphs made at different times.
std::vector<uint32_t> GlyphPixels(const Sprite& sprite) {
  std::vector<uint32_t> pixels;
  if (!sprite.Surface) return pixels;
  const Surface& s = *sprite.Surface;
  pixels.push_back(static_cast<uint32_t>(s.Width));
  pixels.push_back(static_cast<uint32_t>(s.Height));
  pixels.push_back(static_cast<uint32_t>(s.Kind));
  for (int32_t y = 0; y < s.Height; ++y) {
    pixels.insert(pixels.end(), s.ColorRow(y), s.ColorRow(y) + s.Width);
    pixels.insert(pixels.end(), s.MaskRow(y), s.MaskRow(y) + s.Width);
  }
  return pixels;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationSettingsReset();
    FontSlotSettingsReset();
  }
  void TearDown() override {
    ApplicationSettingsReset();
    FontSlotSettingsReset();
  }

  // A glyph sprite of `text` rendered by slot 0.
  static void Render(Sprite& sprite, const std::string& text, int32_t style, int32_t shadow = -1, int32_t border = -1) {
    sprite.TextColor = static_cast<int32_t>(kTextColor);
    sprite.TextStyle = style;
    sprite.ShadowColor = shadow;
    sprite.BorderColor = border;
    ASSERT_TRUE(FontGlyphRender(0, sprite, text));
  }
};

// The slots' defaults and the default style and colours, before any test of
// this program renders (slot 9 is used by no other test).
TEST_F(FontTest, Defaults) {
  const FontSlotSettings& settings = FontSlotGet(9)->Settings();
  EXPECT_EQ(settings.Font.Height, 24);
  EXPECT_EQ(settings.Font.Width, 0);
  EXPECT_EQ(settings.Font.CharSet, 128);
  EXPECT_EQ(settings.Font.FaceName[0], '\0');
  EXPECT_EQ(settings.CellAdvance, 24);
  EXPECT_EQ(settings.LineHeight, 24);
  EXPECT_EQ(FontSlotGet(9)->Scale, 2);
  EXPECT_EQ(FontShadowThickness(), 2);
  EXPECT_EQ(FontBorderThickness(), 2);

  BoxFontScope box;
  // Style 0 with the default style unchanged renders antialiased.
  Sprite sprite;
  Render(sprite, "A", 0, -1);
  EXPECT_EQ(FontSlotGet(0)->Scale, 4);
  EXPECT_EQ(sprite.W, 12);
  EXPECT_EQ(sprite.H, 24);
  // Shadow colour -1 with no default set renders a black shadow.
  Sprite shadowed;
  Render(shadowed, "A", kTextStyleShadow, -1);
  EXPECT_EQ(PixelAt(*shadowed.Surface, 13, 25) & kWhite, 0u);
  EXPECT_EQ(MaskAt(*shadowed.Surface, 13, 25), 0u);
}

TEST_F(FontTest, StyleAndColourResolution) {
  struct Case {
    int32_t default_effect;
    int32_t style;
    int32_t drawn;
  };
  const Case cases[] = {{2, 0, 2}, {2, -7, 2},   {2, 1, 1}, {2, 2, 2}, {2, 3, 3}, {2, 4, 4},
                        {2, 5, 1}, {2, 1000, 1}, {4, 0, 4}, {7, 0, 1}, {0, 0, 1}, {4, 3, 3}};
  for (const Case& c : cases) {
    ApplicationGet().DefaultTextEffect = c.default_effect;
    EXPECT_EQ(FontStyleResolve(c.style), c.drawn) << c.default_effect << " " << c.style;
  }
  ApplicationGet().DefaultTextShadowColor = 0x123456;
  ApplicationGet().DefaultTextBorderColor = -1;
  EXPECT_EQ(FontShadowColorResolve(-1), 0x123456);
  EXPECT_EQ(FontShadowColorResolve(0xABCDEF), 0xABCDEF);
  EXPECT_EQ(FontBorderColorResolve(-1), -1);
  EXPECT_EQ(FontBorderColorResolve(0), 0);
}

TEST_F(FontTest, ThicknessesAreCutWhenRead) {
  struct Case {
    int32_t setting;
    int32_t used;
  };
  for (const Case& c :
       {Case{-5, 0}, Case{0, 0}, Case{3, 3}, Case{16, 16}, Case{17, 16}, Case{INT32_MAX, 16}, Case{INT32_MIN, 0}}) {
    ApplicationGet().FontShadowThickSize = c.setting;
    ApplicationGet().FontBorderThickSize = c.setting;
    EXPECT_EQ(FontShadowThickness(), c.used) << c.setting;
    EXPECT_EQ(FontBorderThickness(), c.used) << c.setting;
  }
  // A huge setting renders a glyph only 16 pixels larger.
  BoxFontScope box;
  ApplicationGet().FontShadowThickSize = 100000;
  Sprite sprite;
  Render(sprite, "A", kTextStyleShadow);
  EXPECT_EQ(sprite.W, 12 + 16);
  EXPECT_EQ(sprite.H, 24 + 16);
}

TEST_F(FontTest, MeasureTable) {
  BoxFontScope box;
  const std::string a = "\x82\xA0";      // あ
  const std::string kan = "\x8A\xBF";    // 漢
  const std::string space = "\x81\x40";  // ideographic space: its trail byte is "@"
  struct Case {
    const char* name;
    int32_t advance;
    int32_t stored_width;
    std::string text;
    int32_t cx;
    int32_t cy;
  };
  const Case cases[] = {
      {"two double-byte characters", 24, 0, a + kan, 48, 24},
      {"two letters", 24, 0, "AB", 24, 24},
      {"ruby group left out whole", 24, 0, "A@r(2,xyz)B", 24, 24},
      {"a ruby group alone", 24, 0, "@r(1,abc)", 0, 24},
      {"width tag left out", 24, 0, "@m(3)" + a + "B", 36, 24},
      {"tag without a parenthesis drops two bytes", 24, 0, "@rAB", 24, 24},
      {"group to the end of the text", 24, 0, "A@m(3", 12, 24},
      {"a double-byte character inside a group is stepped over", 24, 0, "@r(" + a + ")Z", 12, 24},
      {"other @ pairs are text", 24, 0, "@xA", 36, 24},
      {"an @ trail byte is no tag", 24, 0, space + "r(x)", 72, 24},
      {"an @ trail byte before m", 24, 0, space + "m", 36, 24},
      {"the line height is the height", 24, 0, "A", 12, 24},
      {"odd advance truncates", 25, 0, "A", 12, 24},
      {"cell advance 0 measures the font", 0, 0, "AB", 24, 24},
      {"cell advance 0 with a double-byte character", 0, 0, a + "A", 36, 24},
      {"the font is made with half the stored width", 0, 20, "AB", 20, 24},
      {"stored width, double-byte", 0, 20, a, 20, 24},
      {"tags are left out of the font's measure too", 0, 0, "A@r(1,abc)B", 24, 24},
      {"negative advance measures the font", -3, 0, "AB", 24, 24},
      {"1023 letters fit", 24, 0, std::string(1023, 'A'), 1023 * 12, 24},
      {"a length past 1023 is cut", 24, 0, std::string(1500, 'A'), 1023 * 12, 24},
      {"a double-byte character is not split at the limit", 24, 0,
       [&] {
         std::string s;
         for (int i = 0; i < 700; ++i) s += kan;
         return s;
       }(),
       511 * 24, 24},
      {"tags past the limit still go", 24, 0, std::string(1020, 'A') + "@r(1,abcdef)BCDE", 1023 * 12, 24},
  };
  for (const Case& c : cases) {
    FontSlotSettings& settings = *FontSlotSettingsGet(0);
    settings.CellAdvance = c.advance;
    settings.Font.Width = c.stored_width;
    TextExtent extent;
    box.box.measure_calls = 0;
    ASSERT_TRUE(FontTextMeasure(0, c.text.c_str(), extent)) << c.name;
    EXPECT_EQ(extent, (TextExtent{c.cx, c.cy})) << c.name << ": " << extent.cx << " x " << extent.cy;
    // With a cell advance the font's own measurement is never used.
    EXPECT_EQ(box.box.measure_calls, c.advance > 0 ? 0 : 1) << c.name;
  }
}

TEST_F(FontTest, MeasureRefusals) {
  BoxFontScope box;
  TextExtent extent{7, 7};
  EXPECT_FALSE(FontTextMeasure(0, "", extent));
  EXPECT_FALSE(FontTextMeasure(0, nullptr, extent));
  for (int32_t index : {-1, 10, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(FontTextMeasure(index, "A", extent)) << index;
    Sprite sprite;
    EXPECT_FALSE(FontGlyphRender(index, sprite, "A")) << index;
    EXPECT_EQ(sprite.Surface, nullptr);
    EXPECT_FALSE(FontSlotPrepare(index)) << index;
    EXPECT_EQ(FontSlotGet(index), nullptr) << index;
    EXPECT_EQ(FontSlotCellAdvance(index), 0);
    EXPECT_EQ(FontSlotLineHeight(index), 0);
  }
  EXPECT_EQ(extent, (TextExtent{7, 7}));
}

TEST_F(FontTest, GlyphSizesPerStyle) {
  BoxFontScope box;
  ApplicationGet().FontShadowThickSize = 2;
  ApplicationGet().FontBorderThickSize = 2;
  struct Case {
    const char* name;
    int32_t height;
    int32_t stored_width;
    std::string text;
    int32_t style;
    int32_t w;
    int32_t h;
    int32_t scale;
  };
  // Height 25: the plain extent is 12 x 25; at 4x it is 50 x 100.
  const Case cases[] = {
      {"plain is the text extent", 24, 0, "A", kTextStylePlain, 12, 24, 1},
      {"plain", 25, 0, "A", kTextStylePlain, 12, 25, 1},
      {"antialiased: a quarter of the 4x extent, truncated", 25, 0, "A", kTextStyleAntialiased, 12, 25, 4},
      {"shadow: K more than antialiased", 25, 0, "A", kTextStyleShadow, 14, 27, 4},
      {"border: K more than the rounded-up extent", 25, 0, "A", kTextStyleBorder, 15, 27, 4},
      {"any other style draws plain", 25, 0, "A", 9, 12, 25, 1},
      {"a double-byte character", 24, 0, "\x88\x9F", kTextStyleAntialiased, 24, 24, 4},
      {"a text", 24, 0, "AB\x88\x9F", kTextStyleBorder, 50, 26, 4},
      {"stored width at factor 1", 24, 20, "A", kTextStylePlain, 10, 24, 1},
      {"stored width at factor 4", 24, 20, "A", kTextStyleAntialiased, 10, 24, 4},
      {"stored width, shadow", 24, 20, "A", kTextStyleShadow, 12, 26, 4},
  };
  for (const Case& c : cases) {
    FontSlotSettings& settings = *FontSlotSettingsGet(0);
    settings.Font.Height = c.height;
    settings.Font.Width = c.stored_width;
    Sprite sprite;
    Render(sprite, c.text, c.style);
    ASSERT_NE(sprite.Surface, nullptr) << c.name;
    EXPECT_EQ(sprite.Surface->Kind, kSurfaceMasked) << c.name;
    EXPECT_EQ(sprite.Surface->Width, c.w) << c.name;
    EXPECT_EQ(sprite.Surface->Height, c.h) << c.name;
    EXPECT_EQ(sprite.W, c.w) << c.name;
    EXPECT_EQ(sprite.H, c.h) << c.name;
    EXPECT_EQ(sprite.SourceRect, (ScreenRect{0, 0, c.w, c.h})) << c.name;
    EXPECT_EQ(FontSlotGet(0)->Scale, c.scale) << c.name;
    EXPECT_EQ(FontSlotGet(0)->Canvas.Width, c.scale == 4 ? 4 * c.w : FontSlotGet(0)->Canvas.Width) << c.name;
  }
}

TEST_F(FontTest, GlyphPixelsPerStyle) {
  BoxFontScope box;
  // "A" at height 24: the text covers glyph pixels (0..11, 0..23).
  Sprite plain;
  Render(plain, "A", kTextStylePlain);
  Sprite smooth;
  Render(smooth, "A", kTextStyleAntialiased);
  for (const Sprite* s : {&plain, &smooth}) {
    for (int32_t y : {0, 23}) {
      for (int32_t x : {0, 11}) {
        EXPECT_EQ(PixelAt(*s->Surface, x, y), kTextColor);
        EXPECT_EQ(MaskAt(*s->Surface, x, y), 0u);
      }
    }
  }

  // Shadow, K = 2: the text at (0, 0), its shadow two glyph pixels lower right.
  Sprite shadow;
  Render(shadow, "A", kTextStyleShadow, static_cast<int32_t>(kShadowColor));
  struct Point {
    int32_t x;
    int32_t y;
    uint32_t color;
    uint32_t mask;
  };
  for (const Point& p : {Point{0, 0, kTextColor, 0}, Point{11, 23, kTextColor, 0}, Point{13, 25, kShadowColor, 0},
                         Point{12, 2, kShadowColor, 0}, Point{13, 0, kShadowColor, kWhite},
                         Point{0, 25, kShadowColor, kWhite}, Point{1, 24, kShadowColor, kWhite}}) {
    EXPECT_EQ(PixelAt(*shadow.Surface, p.x, p.y), p.color) << p.x << "," << p.y;
    EXPECT_EQ(MaskAt(*shadow.Surface, p.x, p.y), p.mask) << p.x << "," << p.y;
  }

  // Border, K = 2: the colour has the text one glyph pixel in; the spread of
  // a whole-cell box covers the glyph.
  Sprite border;
  Render(border, "A", kTextStyleBorder, -1, static_cast<int32_t>(kShadowColor));
  for (const Point& p : {Point{0, 0, kShadowColor, 0}, Point{1, 1, kTextColor, 0}, Point{12, 24, kTextColor, 0},
                         Point{13, 25, kShadowColor, 0}, Point{13, 0, kShadowColor, 0}}) {
    EXPECT_EQ(PixelAt(*border.Surface, p.x, p.y), p.color) << p.x << "," << p.y;
    EXPECT_EQ(MaskAt(*border.Surface, p.x, p.y), p.mask) << p.x << "," << p.y;
  }

  // With no shadow or border colour at all the text is drawn without one.
  ApplicationGet().DefaultTextShadowColor = -1;
  ApplicationGet().DefaultTextBorderColor = -1;
  Sprite bare_shadow;
  Render(bare_shadow, "A", kTextStyleShadow);
  EXPECT_EQ(bare_shadow.W, 14);
  EXPECT_EQ(MaskAt(*bare_shadow.Surface, 5, 5), 0u);
  EXPECT_EQ(MaskAt(*bare_shadow.Surface, 13, 25), kWhite);
  EXPECT_EQ(PixelAt(*bare_shadow.Surface, 5, 5), kTextColor);
  Sprite bare_border;
  Render(bare_border, "A", kTextStyleBorder);
  EXPECT_EQ(MaskAt(*bare_border.Surface, 0, 0), kWhite);
  EXPECT_EQ(MaskAt(*bare_border.Surface, 1, 1), 0u);
  EXPECT_EQ(MaskAt(*bare_border.Surface, 13, 25), kWhite);
  EXPECT_EQ(PixelAt(*bare_border.Surface, 1, 1), kTextColor);
}

TEST_F(FontTest, ReductionValues) {
  // One 4 x 4 block with k black pixels on white: each channel is
  // (16 - k) x 255 >> 4, 17 levels from 0 to 255.
  for (int32_t k = 0; k <= 16; ++k) {
    Surface source;
    ASSERT_TRUE(source.SurfaceCreate(4, 4, 32));
    source.SurfaceFill(kWhite);
    for (int32_t i = 0; i < k; ++i) PixelSet(source, i % 4, i / 4, 0);
    Surface destination;
    ASSERT_TRUE(destination.SurfaceBufferCreate(1, 1, 32));
    ASSERT_TRUE(SurfaceDownsample4x(destination, source));
    const uint32_t v = static_cast<uint32_t>((16 - k) * 255) >> 4;
    EXPECT_EQ(destination.ColorBits[0], v | (v << 8) | (v << 16)) << k;
  }

  struct Case {
    const char* name;
    uint32_t first;   // the first 8 pixels of the block
    uint32_t second;  // the other 8
    uint32_t reduced;
  };
  const Case cases[] = {
      {"every byte on its own", 0x00102030, 0x00102030, 0x00102030},
      {"halves", 0x00FF0000, 0x000000FF, 0x007F007F},
      {"the fourth byte too", 0xFF000000, 0xFF000000, 0xFF000000},
      {"sums past 8 bits", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {"truncated", 0x00000001, 0x00000000, 0x00000000},
  };
  for (const Case& c : cases) {
    Surface source;
    ASSERT_TRUE(source.SurfaceCreate(4, 4, 32));
    for (int32_t i = 0; i < 16; ++i) source.ColorBits[i] = i < 8 ? c.first : c.second;
    Surface destination;
    ASSERT_TRUE(destination.SurfaceCreate(1, 1, 32));
    ASSERT_TRUE(SurfaceDownsample4x(destination, source));
    EXPECT_EQ(destination.ColorBits[0], c.reduced) << c.name;
  }

  // Blocks keep their places: top-left, top-right, bottom-left (8 x 8 -> 2 x 2).
  Surface source;
  ASSERT_TRUE(source.SurfaceCreate(8, 8, 32));
  source.SurfaceFill(kWhite);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) PixelSet(source, x, y, 0);
  }
  for (int32_t x = 4; x < 8; ++x) PixelSet(source, x, 7, 0x00100000);
  Surface destination;
  ASSERT_TRUE(destination.SurfaceCreate(2, 2, 32));
  ASSERT_TRUE(SurfaceDownsample4x(destination, source));
  EXPECT_EQ(PixelAt(destination, 0, 0), 0u);
  EXPECT_EQ(PixelAt(destination, 1, 0), kWhite);
  EXPECT_EQ(PixelAt(destination, 0, 1), kWhite);
  EXPECT_EQ(PixelAt(destination, 1, 1), 0x00C3BFBFu);  // red (12 x 255 + 4 x 16) >> 4, the others 12 x 255 >> 4

  // Sizes that do not match and missing planes are refused untouched.
  Surface wrong;
  ASSERT_TRUE(wrong.SurfaceCreate(3, 2, 32));
  wrong.SurfaceFill(0x00123456);
  EXPECT_FALSE(SurfaceDownsample4x(wrong, source));
  EXPECT_EQ(PixelAt(wrong, 0, 0), 0x00123456u);
  Surface empty;
  EXPECT_FALSE(SurfaceDownsample4x(empty, source));
  EXPECT_FALSE(SurfaceDownsample4x(destination, empty));
}

TEST_F(FontTest, BorderSpreadOfOneInkPixelIsASquare) {
  for (int32_t k : {1, 2, 3}) {
    const int32_t reach = 4 * k;
    Surface canvas;
    ASSERT_TRUE(canvas.SurfaceCreate(40 + reach, 40 + reach, 32));
    canvas.SurfaceFill(kWhite);
    const int32_t ix = 25;
    const int32_t iy = 7;
    PixelSet(canvas, ix, iy, 0);
    FontBorderSpread(canvas, 40, 40, k);
    int32_t inked = 0;
    for (int32_t y = 0; y < canvas.Height; ++y) {
      for (int32_t x = 0; x < canvas.Width; ++x) {
        const bool in = x >= ix - reach && x <= ix && y >= iy && y <= iy + reach;
        const bool ink = (PixelAt(canvas, x, y) & kWhite) != kWhite;
        EXPECT_EQ(ink, in) << "k " << k << " at " << x << "," << y;
        inked += ink ? 1 : 0;
      }
    }
    EXPECT_EQ(inked, (reach + 1) * (reach + 1)) << k;
  }
  // K = 0 spreads nothing.
  Surface canvas;
  ASSERT_TRUE(canvas.SurfaceCreate(8, 8, 32));
  canvas.SurfaceFill(kWhite);
  PixelSet(canvas, 3, 3, 0);
  FontBorderSpread(canvas, 8, 8, 0);
  EXPECT_EQ(PixelAt(canvas, 2, 3), kWhite);
  EXPECT_EQ(PixelAt(canvas, 3, 4), kWhite);
}

// Canvas pixels as glyph drawing leaves them and worse: white paper (some
// with a fourth byte), black and coloured ink in runs and dots, colours one
// step from white.
void CanvasScribble(Surface& canvas, test::FixtureRandom& rnd) {
  const size_t n = static_cast<size_t>(canvas.Width) * static_cast<size_t>(canvas.Height);
  const uint32_t density = rnd.Next() % 4;  // 0 sparse .. 3 dense
  uint32_t run = 0;
  uint32_t ink = 0;
  for (size_t i = 0; i < n; ++i) {
    if (run == 0) {
      run = 1 + rnd.Next() % 12;
      const uint32_t pick = rnd.Next() % 8;
      const bool paper = pick >= 2 + 2 * density;
      ink = paper       ? kWhite | (rnd.Next() % 3 == 0 ? rnd.Next() << 24 : 0u)
            : pick == 0 ? 0u
            : pick == 1 ? 0x00FFFFFEu
                        : rnd.Next();
    }
    canvas.ColorBits[i] = ink;
    --run;
  }
}

// The vector paths of the border spread and the 4:1 reduction give the plain
// rows' pixels exactly: every thickness, canvas widths around the vector
// widths, text extents inside, at and past the canvas.
TEST_F(FontTest, VectorPathsMatchScalarBitForBit) {
  const BlitPath previous = FontPathGet();
  test::FixtureRandom rnd(2024);
  bool any = false;
  for (BlitPath path : {BlitPath::Sse2, BlitPath::Avx2}) {
    if (!BlitPathSupported(path)) continue;
    any = true;
    for (int32_t k = 1; k <= kFontThickMax; ++k) {
      const int32_t reach = 4 * k;
      for (int32_t w : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 40, 104}) {
        const int32_t width = w + (k % 3 == 0 ? reach : 0);
        const int32_t height = 1 + static_cast<int32_t>(rnd.Next() % 40) + (k % 2 == 0 ? reach : 0);
        for (int32_t cx : {-1, 0, 1, width - reach, width, width + 5}) {
          const int32_t cy = static_cast<int32_t>(rnd.Next() % static_cast<uint32_t>(height + 6)) - 2;
          Surface plain;
          ASSERT_TRUE(plain.SurfaceCreate(width, height, 32));
          CanvasScribble(plain, rnd);
          Surface vector;
          ASSERT_TRUE(vector.SurfaceCreate(width, height, 32));
          const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
          std::copy_n(plain.ColorBits, n, vector.ColorBits);
          FontPathSet(BlitPath::Scalar);
          FontBorderSpread(plain, cx, cy, k);
          ASSERT_EQ(FontPathSet(path), path);
          FontBorderSpread(vector, cx, cy, k);
          for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(plain.ColorBits[i], vector.ColorBits[i])
                << "spread " << static_cast<int>(path) << " k " << k << " canvas " << width << " x " << height
                << " extent " << cx << " x " << cy << " pixel " << i;
          }
        }
      }
    }
    for (int32_t w : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 26}) {
      for (int32_t h : {1, 2, 5}) {
        Surface source;
        ASSERT_TRUE(source.SurfaceCreate(4 * w, 4 * h, 32));
        CanvasScribble(source, rnd);
        for (size_t i = 0; i < static_cast<size_t>(16 * w * h); i += 1 + rnd.Next() % 3) {
          source.ColorBits[i] = rnd.Next();
        }
        Surface plain;
        ASSERT_TRUE(plain.SurfaceBufferCreate(w, h, 32));
        Surface vector;
        ASSERT_TRUE(vector.SurfaceBufferCreate(w, h, 32));
        FontPathSet(BlitPath::Scalar);
        ASSERT_TRUE(SurfaceDownsample4x(plain, source));
        ASSERT_EQ(FontPathSet(path), path);
        ASSERT_TRUE(SurfaceDownsample4x(vector, source));
        for (size_t i = 0; i < static_cast<size_t>(w * h); ++i) {
          ASSERT_EQ(plain.ColorBits[i], vector.ColorBits[i])
              << "reduction " << static_cast<int>(path) << " " << w << " x " << h << " pixel " << i;
        }
      }
    }
  }
  FontPathSet(previous);
  if (!any) GTEST_SKIP() << "no vector path";
}

TEST_F(FontTest, BorderGlyphOfOneDot) {
  // A font that inks one canvas pixel per character: the border mask is the
  // 9 x 9 square (K = 2) reduced 4:1.
  BoxFontScope box(BoxRasterizer::Ink::kDot);
  Sprite sprite;
  Render(sprite, "A", kTextStyleBorder, -1, 0x000000FF);
  ASSERT_NE(sprite.Surface, nullptr);
  const auto level = [](uint32_t inked) {
    const uint32_t v = ((16 - inked) * 255) >> 4;
    return v | (v << 8) | (v << 16);
  };
  EXPECT_EQ(MaskAt(*sprite.Surface, 0, 0), level(16));
  EXPECT_EQ(MaskAt(*sprite.Surface, 1, 1), level(16));
  EXPECT_EQ(MaskAt(*sprite.Surface, 2, 0), level(4));  // column 8 of the canvas
  EXPECT_EQ(MaskAt(*sprite.Surface, 0, 2), level(4));  // row 8
  EXPECT_EQ(MaskAt(*sprite.Surface, 2, 2), level(1));
  EXPECT_EQ(MaskAt(*sprite.Surface, 3, 3), level(0));
  // The text dot at canvas (4, 4): one pixel of the text colour in block (1, 1).
  const uint32_t blue = (15 * 0xFF) >> 4;
  const uint32_t red = 0xFF >> 4;
  const uint32_t green = 0x80 >> 4;
  EXPECT_EQ(PixelAt(*sprite.Surface, 1, 1), (red << 16) | (green << 8) | blue);
}

TEST_F(FontTest, TextSpritesRenderThroughTheGlyphHook) {
  BoxFontScope box;
  Sprite letter;
  ASSERT_TRUE(SpriteCharSet(letter, "AB", 3, 4, 0, static_cast<int32_t>(kTextColor), 2, -1, -1));
  ASSERT_NE(letter.Surface, nullptr);
  EXPECT_EQ(letter.W, 12);  // one byte only
  EXPECT_EQ(letter.Kind, kSpriteTextGlyph);
  Sprite kanji;
  ASSERT_TRUE(SpriteCharSet(kanji, "\x8A\xBF", 0, 0, 0, 0, 1, -1, -1));
  EXPECT_EQ(kanji.W, 24);
  Sprite text;
  ASSERT_TRUE(SpriteTextSet(text, "AB\x8A\xBF", 0, 0, 0, 0, 1, -1, -1));
  EXPECT_EQ(text.W, 48);
  Sprite null_text;
  ASSERT_TRUE(SpriteTextSet(null_text, nullptr, 0, 0, 0, 0, 1, -1, -1));
  EXPECT_EQ(null_text.W, 12);  // a single space
  // An empty text makes no glyph and succeeds.
  Sprite nothing;
  EXPECT_TRUE(FontGlyphRender(0, nothing, ""));
  EXPECT_EQ(nothing.Surface, nullptr);
  // A glyph that cannot be made leaves the sprite without one.
  FontSlotSettingsGet(0)->Font.Height = 20000;
  Sprite huge;
  EXPECT_FALSE(FontGlyphRender(0, huge, "A"));
  EXPECT_EQ(huge.Surface, nullptr);
  EXPECT_EQ(huge.W, 0);
}

TEST_F(FontTest, ChangedDescriptionRebuildsTheSlot) {
  BoxFontScope box;
  Sprite before;
  Render(before, "A", kTextStylePlain);
  EXPECT_EQ(before.H, 24);
  FontSlotSettingsGet(0)->Font.Height = 40;
  Sprite after;
  Render(after, "A", kTextStylePlain);
  EXPECT_EQ(after.H, 40);
  EXPECT_EQ(FontSlotGet(0)->PreparedFont.Height, 40);

  // Prepare: a square canvas of scale x height, none while the width is 0.
  FontSlotGet(3)->Scale = 4;
  FontSlotSettingsGet(3)->Font.Height = 10;
  FontSlotSettingsGet(3)->Font.Width = 0;
  ASSERT_TRUE(FontSlotPrepare(3));
  EXPECT_FALSE(FontSlotGet(3)->Canvas.HasColor());
  FontSlotSettingsGet(3)->Font.Width = 6;
  ASSERT_TRUE(FontSlotPrepare(3));
  EXPECT_EQ(FontSlotGet(3)->Canvas.Width, 40);
  EXPECT_EQ(FontSlotGet(3)->Canvas.Height, 40);
}

// The look of a glyph sprite that the cache tests start from and change.
struct Look {
  std::string text = "A";
  int32_t slot = 0;
  int32_t color = 0x00FF8000;
  int32_t style = kTextStyleAntialiased;
  int32_t shadow = -1;
  int32_t border = -1;
};

class GlyphCacheTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    TextRasterizerOverride(&pattern_);
  }
  void TearDown() override {
    TextRasterizerOverride(nullptr);
    FontGlyphCacheLimitSet(kFontGlyphCacheLimit);
    FontTest::TearDown();
  }

  static void Show(Sprite& sprite, const Look& look) {
    ASSERT_TRUE(
        SpriteCharSet(sprite, look.text.c_str(), 0, 0, look.slot, look.color, look.style, look.shadow, look.border));
    ASSERT_NE(sprite.Surface, nullptr);
  }
  // The glyph of the look rendered anew, with nothing cached.
  static std::vector<uint32_t> Fresh(const Look& look) {
    FontGlyphCacheClear();
    Sprite sprite;
    Show(sprite, look);
    return GlyphPixels(sprite);
  }

  PatternRasterizer pattern_;
};

// The same look again shows the same image; anything a glyph's pixels
// depend on, changed, gives the glyph of the new look and leaves the image
// of the first sprite as it was.
TEST_F(GlyphCacheTest, AChangedLookNeverShowsAnOldGlyph) {
  struct Case {
    const char* name;
    std::function<void(Look&)> look;
    std::function<void()> settings;
  };
  const auto font = [](const std::function<void(LogFontRecord&)>& change) {
    return [change] { change(FontSlotSettingsGet(0)->Font); };
  };
  const auto none = [](Look&) {};
  const Case cases[] = {
      {"text", [](Look& l) { l.text = "B"; }, [] {}},
      {"double-byte text", [](Look& l) { l.text = "\x88\x9F"; }, [] {}},
      {"text colour", [](Look& l) { l.color = 0x00FF8001; }, [] {}},
      {"style", [](Look& l) { l.style = kTextStylePlain; }, [] {}},
      {"default style", [](Look& l) { l.style = 0; }, [] { ApplicationGet().DefaultTextEffect = 4; }},
      {"face name (font menu, FontSet)", none, font([](LogFontRecord& f) { std::strcpy(f.FaceName, "MS Mincho"); })},
      {"height", none, font([](LogFontRecord& f) { f.Height = 26; })},
      {"width", none, font([](LogFontRecord& f) { f.Width = 14; })},
      {"weight", none, font([](LogFontRecord& f) { f.Weight = 700; })},
      {"italic", none, font([](LogFontRecord& f) { f.Italic = 1; })},
      {"character set", none, font([](LogFontRecord& f) { f.CharSet = 0; })},
      {"pitch and family", none, font([](LogFontRecord& f) { f.PitchAndFamily = 2; })},
      {"another slot, another font", [](Look& l) { l.slot = 3; }, [] { FontSlotSettingsGet(3)->Font.Height = 20; }},
  };
  const Case styled[] = {
      {"shadow colour", [](Look& l) { l.shadow = 0x0000FF; }, [] {}},
      {"default shadow colour", none, [] { ApplicationGet().DefaultTextShadowColor = 0x00FF00; }},
      {"no shadow colour at all", none, [] { ApplicationGet().DefaultTextShadowColor = -1; }},
      {"shadow thickness", none, [] { ApplicationGet().FontShadowThickSize = 3; }},
      {"border colour", [](Look& l) { l.border = 0x0000FF; }, [] {}},
      {"default border colour", none, [] { ApplicationGet().DefaultTextBorderColor = 0x00FF00; }},
      {"no border colour at all", none, [] { ApplicationGet().DefaultTextBorderColor = -1; }},
      {"border thickness", none, [] { ApplicationGet().FontBorderThickSize = 3; }},
  };
  const auto check = [](const Case& c, const Look& start) {
    ApplicationSettingsReset();
    FontSlotSettingsReset();
    FontGlyphCacheClear();
    Sprite first;
    Show(first, start);
    const std::vector<uint32_t> before = GlyphPixels(first);
    Sprite again;
    Show(again, start);
    EXPECT_EQ(again.Surface, first.Surface) << c.name;
    Look changed = start;
    c.look(changed);
    c.settings();
    Sprite next;
    Show(next, changed);
    const std::vector<uint32_t> shown = GlyphPixels(next);
    EXPECT_NE(shown, before) << c.name;
    EXPECT_EQ(GlyphPixels(first), before) << c.name;
    EXPECT_EQ(shown, Fresh(changed)) << c.name;
  };
  for (const Case& c : cases) check(c, Look{});
  for (const Case& c : styled) {
    Look start;
    start.style = std::string(c.name).find("shadow") != std::string::npos ? kTextStyleShadow : kTextStyleBorder;
    check(c, start);
  }
}

// Slots with the same description share glyphs; whatever is done to one
// sprite (a new look, a copy, its release) never changes the image another
// shows.
TEST_F(GlyphCacheTest, ASharedGlyphIsNeverChangedThroughAnotherSprite) {
  FontSlotSettingsGet(5)->Font = FontSlotSettingsGet(0)->Font;
  Look look;
  Sprite a;
  Show(a, look);
  look.slot = 5;
  Sprite b;
  Show(b, look);
  ASSERT_EQ(a.Surface, b.Surface);
  const std::vector<uint32_t> pixels = GlyphPixels(b);

  Sprite copy;
  SpriteCopy(copy, a);
  EXPECT_NE(copy.Surface, a.Surface);
  EXPECT_EQ(GlyphPixels(copy), pixels);
  ASSERT_TRUE(SpriteCharSet(a, "A", 0, 0, 0, 0x000080, kTextStyleAntialiased, -1, -1));  // another colour
  EXPECT_NE(a.Surface, b.Surface);
  SpriteRelease(copy);
  SpriteRelease(a);
  EXPECT_EQ(GlyphPixels(b), pixels);

  // Pushed out of the cache while b shows it, its image is drawn over by no
  // later glyph, of its size or another.
  FontGlyphCacheLimitSet(4096);
  for (int32_t i = 0; i < 40; ++i) {
    Sprite other;
    ASSERT_TRUE(SpriteCharSet(other, i % 2 ? "A" : "\x88\x9F", 0, 0, 0, i, kTextStyleAntialiased, -1, -1));
    EXPECT_NE(other.Surface, b.Surface);
  }
  EXPECT_EQ(GlyphPixels(b), pixels);
  // Shown again, the look is rendered anew, as it was.
  Sprite again;
  Show(again, Look{});
  EXPECT_NE(again.Surface, b.Surface);
  EXPECT_EQ(GlyphPixels(again), pixels);
}

TEST_F(GlyphCacheTest, MemoryIsBoundedLeastRecentlyUsedFirst) {
  size_t limit = kFontGlyphCacheLimit;
  // Renders plain "A" (or the text) in the colour: whether it was drawn,
  // and the sprite.
  const auto render = [this, &limit](int32_t color, const char* text = "A") {
    const int calls = pattern_.draw_calls;
    auto sprite = std::make_unique<Sprite>();
    EXPECT_TRUE(SpriteTextSet(*sprite, text, 0, 0, 0, color, kTextStylePlain, -1, -1));
    EXPECT_LE(FontGlyphCacheStatsGet().Bytes, limit) << color;
    return std::make_pair(pattern_.draw_calls != calls, std::move(sprite));
  };
  FontGlyphCacheClear();
  EXPECT_TRUE(render(0).first);
  EXPECT_FALSE(render(0).first);
  const size_t glyph = FontGlyphCacheStatsGet().Bytes;
  // Room for four glyphs of this size (a glyph takes at most a quarter).
  limit = 4 * glyph + glyph / 2;
  EXPECT_EQ(FontGlyphCacheLimitSet(limit), kFontGlyphCacheLimit);
  for (int32_t color : {1, 2, 3}) EXPECT_TRUE(render(color).first);
  EXPECT_EQ(FontGlyphCacheStatsGet().Glyphs, 4u);
  EXPECT_FALSE(render(0).first);  // 0 is now the most recent
  EXPECT_TRUE(render(4).first);   // 1 goes
  EXPECT_EQ(FontGlyphCacheStatsGet().Glyphs, 4u);
  for (int32_t color : {0, 2, 3, 4}) EXPECT_FALSE(render(color).first) << color;
  // Many more, against a list of the four most recent.
  std::vector<int32_t> recent = {4, 3, 2, 0};
  test::FixtureRandom rnd(7);
  for (int step = 0; step < 3000; ++step) {
    const int32_t color = static_cast<int32_t>(rnd.Next() % 11);
    const auto it = std::find(recent.begin(), recent.end(), color);
    const bool kept = it != recent.end();
    if (kept) recent.erase(it);
    recent.insert(recent.begin(), color);
    if (recent.size() > 4) recent.pop_back();
    ASSERT_EQ(render(color).first, !kept) << "step " << step << " colour " << color;
    ASSERT_EQ(FontGlyphCacheStatsGet().Glyphs, 4u);
  }
  // Sprites keep glyphs that have left the cache.
  std::vector<std::unique_ptr<Sprite>> shown;
  std::vector<std::vector<uint32_t>> pixels;
  for (int32_t color = 20; color < 40; ++color) {
    auto [drawn, sprite] = render(color);
    EXPECT_TRUE(drawn);
    pixels.push_back(GlyphPixels(*sprite));
    shown.push_back(std::move(sprite));
  }
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(GlyphPixels(*shown[i]), pixels[i]) << i;
  // A glyph larger than a quarter of the limit is never kept.
  EXPECT_EQ(FontGlyphCacheStatsGet().Glyphs, 4u);
  EXPECT_TRUE(render(50, "AB").first);
  EXPECT_TRUE(render(50, "AB").first);
  EXPECT_EQ(FontGlyphCacheStatsGet().Glyphs, 4u);
  // A lower limit drops glyphs at once; clearing drops them all.
  limit = 2 * glyph;
  FontGlyphCacheLimitSet(limit);
  EXPECT_EQ(FontGlyphCacheStatsGet().Glyphs, 2u);
  EXPECT_FALSE(render(39).first);
  FontGlyphCacheClear();
  EXPECT_EQ(FontGlyphCacheStatsGet().Glyphs, 0u);
  EXPECT_EQ(FontGlyphCacheStatsGet().Bytes, 0u);
}

// Text is placed on one thread while another reads the glyphs shown under
// the scene lock, as the frame thread does; with room for a few glyphs only,
// kept glyphs leave all the time and the spare is drawn over for new ones.
// No glyph the reader sees ever shows another look.
TEST_F(GlyphCacheTest, GlyphsShownOnTheFrameThreadAreNeverDrawnOver) {
  const char* const characters[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  // Each look has a colour of its own: character i, variant v.
  const auto color = [](int32_t i, int32_t v) { return i * 16 + v; };
  std::map<int32_t, std::vector<uint32_t>> expected;
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t v = 0; v < 5; ++v) {
      Look look;
      look.text = characters[i];
      look.color = color(i, v);
      expected[look.color] = Fresh(look);
    }
  }
  const size_t glyph = FontGlyphCacheStatsGet().Bytes;
  FontGlyphCacheLimitSet(4 * glyph + glyph / 2);

  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 10);
  ASSERT_NE(layer, nullptr);
  std::atomic<bool> done{false};
  int seen = 0;
  int wrong = 0;
  std::thread reader([&] {
    while (!done.load()) {
      {
        std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
        for (const std::unique_ptr<Sprite>& sprite : layer->Sprites) {
          if (!sprite || !sprite->Surface) continue;
          ++seen;
          const auto it = expected.find(sprite->TextColor);
          if (it == expected.end() || GlyphPixels(*sprite) != it->second) ++wrong;
        }
      }
      std::this_thread::yield();
    }
  });
  for (int32_t round = 0; round < 100; ++round) {
    LayerTextClear(*layer);
    for (int32_t i = 0; i < 8; ++i) {
      const bool placed =
          LayerTextCharPut(*layer, characters[i], 0, color(i, (round + i) % 5), kTextStyleAntialiased, -1, -1);
      EXPECT_TRUE(placed) << round << " " << i;
    }
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(wrong, 0) << "of " << seen;
  LayerListClear(list);
}

// A glyph drawn over in the image of one that left the cache keeps no
// narrow copy of the old mask.
TEST_F(GlyphCacheTest, ADrawnOverGlyphKeepsNoNarrowMaskOfTheLast) {
  Look look;
  look.style = kTextStylePlain;
  const std::vector<uint32_t> second = [&] {
    Look other = look;
    other.text = "B";
    return Fresh(other);
  }();
  FontGlyphCacheClear();
  Surface* first = nullptr;
  {
    Sprite a;
    Show(a, look);
    first = a.Surface;
    ASSERT_TRUE(first->MaskNarrowBuild());
  }
  FontGlyphCacheLimitSet(0);  // the glyph leaves and is kept aside
  FontGlyphCacheLimitSet(kFontGlyphCacheLimit);
  Sprite b;
  look.text = "B";
  Show(b, look);
  ASSERT_EQ(b.Surface, first);  // drawn in the same image
  EXPECT_EQ(b.Surface->MaskNarrowFormGet(), MaskNarrowForm::None);
  EXPECT_EQ(GlyphPixels(b), second);
}

TEST_F(GlyphCacheTest, AnotherRasteriserFindsNoGlyphOfTheLast) {
  Sprite pattern;
  Show(pattern, Look{});
  test::BoxFontScope box(test::BoxRasterizer::Ink::kDot);
  Sprite dot;
  Show(dot, Look{});
  EXPECT_EQ(box.box.draw_calls, 1);
  EXPECT_NE(GlyphPixels(dot), GlyphPixels(pattern));
}

}  // namespace
}  // namespace kiru
