// Font slots on the real FreeType path with the installed Japanese font: the
// sizes of glyphs in each style, that they carry ink, that different
// characters differ, face matching and fallback, synthesised styles. No
// bitmap is compared with a stored one (those depend on the FreeType
// version); glyphs are only compared with each other.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/sprite.h"
#include "platform/text.h"
#include "shell/application.h"

namespace kiru {
namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;

struct Mask {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const Mask&) const = default;
};

Mask MaskOf(const Sprite& sprite) {
  Mask m;
  if (!sprite.Surface || !sprite.Surface->HasMask()) return m;
  m.w = sprite.Surface->Width;
  m.h = sprite.Surface->Height;
  for (int32_t y = 0; y < m.h; ++y) {
    const uint32_t* row = sprite.Surface->MaskRow(y);
    for (int32_t x = 0; x < m.w; ++x) m.pixels.push_back(row[x] & kWhite);
  }
  return m;
}

int32_t InkCount(const Mask& m) {
  int32_t n = 0;
  for (uint32_t p : m.pixels) n += p != kWhite ? 1 : 0;
  return n;
}

class FreeTypeFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationSettingsReset();
    FontSlotSettingsReset();
    TextRasterizerOverride(nullptr);
  }
  void TearDown() override {
    ApplicationSettingsReset();
    FontSlotSettingsReset();
  }

  static void FaceSet(int32_t slot, const char* utf8_face, uint8_t charset = 128, int32_t weight = 0,
                      uint8_t italic = 0) {
    LogFontRecord& font = FontSlotSettingsGet(slot)->Font;
    std::memset(font.FaceName, 0, sizeof font.FaceName);
    const std::string face = Utf8ToSjis(utf8_face);
    std::memcpy(font.FaceName, face.data(), std::min(face.size(), sizeof font.FaceName - 1));
    font.CharSet = charset;
    font.Weight = weight;
    font.Italic = italic;
  }

  static Mask Glyph(int32_t slot, const char* utf8, int32_t style) {
    Sprite sprite;
    sprite.TextColor = 0xFFFFFF;
    sprite.TextStyle = style;
    sprite.ShadowColor = 0x000000;
    sprite.BorderColor = 0x000000;
    const std::string text = Utf8ToSjis(utf8);
    EXPECT_TRUE(FontGlyphRender(slot, sprite, text)) << utf8;
    EXPECT_EQ(sprite.W, sprite.Surface ? sprite.Surface->Width : 0);
    return MaskOf(sprite);
  }

  // The font's own extent of the text at a factor, as the slot renders it.
  static TextExtent Extent(int32_t slot, const char* utf8, int32_t factor) {
    auto rasterizer = FreeTypeRasterizerCreate();
    LogFontRecord font = FontSlotSettingsGet(slot)->Font;
    font.Height *= factor;
    font.Width = font.Width * factor / 2;
    TextExtent extent;
    EXPECT_TRUE(rasterizer->Measure(font, Utf8ToSjis(utf8), extent));
    return extent;
  }
};

TEST_F(FreeTypeFontTest, JapaneseTextInEachStyle) {
  ApplicationGet().FontShadowThickSize = 2;
  ApplicationGet().FontBorderThickSize = 3;
  const char* text = "日本語のテキスト、かなとカナ。";
  const TextExtent one = Extent(0, text, 1);
  const TextExtent four = Extent(0, text, 4);
  EXPECT_EQ(one.cy, 24);  // the height is the cell height
  EXPECT_EQ(four.cy, 96);
  // Full-width characters of a 24-pixel cell are about 24 pixels apart.
  EXPECT_GT(one.cx, 15 * 20);
  EXPECT_LT(one.cx, 15 * 28);

  struct Case {
    int32_t style;
    int32_t w;
    int32_t h;
  };
  const int32_t cx4 = (four.cx + 3) / 4 * 4;
  const Case cases[] = {
      {kTextStylePlain, one.cx, one.cy},
      {kTextStyleAntialiased, four.cx / 4, four.cy / 4},
      {kTextStyleShadow, four.cx / 4 + 2, four.cy / 4 + 2},
      {kTextStyleBorder, cx4 / 4 + 3, 96 / 4 + 3},
  };
  for (const Case& c : cases) {
    const Mask m = Glyph(0, text, c.style);
    EXPECT_EQ(m.w, c.w) << c.style;
    EXPECT_EQ(m.h, c.h) << c.style;
    const int32_t ink = InkCount(m);
    EXPECT_GT(ink, m.w * m.h / 20) << c.style;
    EXPECT_LT(ink, m.w * m.h) << c.style;
    std::set<uint32_t> levels(m.pixels.begin(), m.pixels.end());
    if (c.style == kTextStylePlain) {
      // One bit per pixel: opaque or transparent only.
      EXPECT_EQ(levels, (std::set<uint32_t>{0, kWhite}));
    } else {
      // The 4:1 reduction of one-bit ink: grey levels k x 255 / 16, and more
      // than the two ends.
      EXPECT_GT(levels.size(), 2u) << c.style;
      for (uint32_t v : levels) {
        const uint32_t b = v & 0xFF;
        EXPECT_EQ(v, b | (b << 8) | (b << 16));
        bool level = false;
        for (uint32_t k = 0; k <= 16; ++k) level = level || b == ((k * 255) >> 4);
        EXPECT_TRUE(level) << b;
      }
    }
  }
  // The border grows the ink and the shadow adds some.
  EXPECT_GT(InkCount(Glyph(0, text, kTextStyleBorder)), InkCount(Glyph(0, text, kTextStyleShadow)));
  EXPECT_GT(InkCount(Glyph(0, text, kTextStyleShadow)), InkCount(Glyph(0, text, kTextStyleAntialiased)));
}

TEST_F(FreeTypeFontTest, DifferentCharactersDiffer) {
  const char* chars[] = {"あ", "漢", "Ａ", "A"};
  for (int32_t style : {kTextStylePlain, kTextStyleAntialiased}) {
    std::vector<Mask> masks;
    for (const char* c : chars) {
      masks.push_back(Glyph(0, c, style));
      EXPECT_GT(InkCount(masks.back()), 10) << c;
    }
    for (size_t i = 0; i < masks.size(); ++i) {
      for (size_t j = i + 1; j < masks.size(); ++j) EXPECT_FALSE(masks[i] == masks[j]) << chars[i] << chars[j];
    }
    // The half-width letter is narrower than the full-width one.
    EXPECT_LT(masks[3].w, masks[2].w) << style;
  }
  // Rendering again gives the same glyph.
  EXPECT_EQ(Glyph(0, "漢", kTextStyleAntialiased), Glyph(0, "漢", kTextStyleAntialiased));
}

TEST_F(FreeTypeFontTest, FaceMatchingAndFallback) {
  FaceSet(1, "IPAGothic");
  FaceSet(2, "IPAPGothic");
  const Mask fixed = Glyph(1, "Aあi", kTextStyleAntialiased);
  const Mask proportional = Glyph(2, "Aあi", kTextStyleAntialiased);
  ASSERT_GT(InkCount(fixed), 0);
  EXPECT_FALSE(fixed == proportional);

  struct Case {
    const char* face;
    uint8_t charset;
    const Mask* same_as;
  };
  const Case cases[] = {
      {"", 128, &fixed},               // no face: the Japanese font
      {"ＭＳ ゴシック", 128, &fixed},  // a Windows face the host lacks
      {"ＭＳ ゴシック", 1, &fixed},    // Japanese by its name
      {"MS Gothic", 0, &fixed},
      {"ＭＳ Ｐゴシック", 128, &proportional},
      {"MS PGothic", 128, &proportional},
      {"メイリオ", 128, &proportional},
      {"NoSuchFace", 128, &fixed},  // any face the host lacks, Japanese character set
      {"ipagothic", 0, &fixed},     // letter case and blanks do not matter
      {"IPA Gothic", 0, &fixed},
  };
  for (const Case& c : cases) {
    FaceSet(3, c.face, c.charset);
    EXPECT_EQ(Glyph(3, "Aあi", kTextStyleAntialiased), *c.same_as) << c.face << " " << int{c.charset};
  }
  // A Western face keeps its own letters and takes the Japanese ones from the
  // Japanese font.
  FaceSet(4, "DejaVu Sans", 0);
  EXPECT_FALSE(Glyph(4, "A", kTextStyleAntialiased) == Glyph(1, "A", kTextStyleAntialiased));
  EXPECT_GT(InkCount(Glyph(4, "漢", kTextStyleAntialiased)), 20);
}

TEST_F(FreeTypeFontTest, SynthesisedWeightAndSlant) {
  FaceSet(1, "IPAGothic", 128, 400);
  FaceSet(2, "IPAGothic", 128, 700);
  FaceSet(3, "IPAGothic", 128, 400, 1);
  const Mask regular = Glyph(1, "漢字A", kTextStyleAntialiased);
  const Mask bold = Glyph(2, "漢字A", kTextStyleAntialiased);
  const Mask italic = Glyph(3, "漢字A", kTextStyleAntialiased);
  EXPECT_GT(InkCount(bold), InkCount(regular) * 11 / 10);
  EXPECT_FALSE(italic == regular);
  EXPECT_GE(bold.w, regular.w);
  EXPECT_EQ(italic.h, regular.h);
}

TEST_F(FreeTypeFontTest, HeightsAndWidths) {
  struct Case {
    int32_t height;
    int32_t width;
    int32_t cy_min;
    int32_t cy_max;
    int32_t a_min;  // advance of "A"
    int32_t a_max;
  };
  const Case cases[] = {
      {24, 0, 24, 24, 10, 14},  {48, 0, 48, 48, 20, 28}, {-24, 0, 24, 40, 10, 14},  // the em height: the cell is larger
      {0, 0, 16, 16, 6, 10},                                                        // a default size
      {24, 40, 24, 24, 18, 22},  // the stored width is a full-width character's
      {7, 0, 7, 7, 2, 5},
  };
  for (const Case& c : cases) {
    FontSlotSettings& settings = *FontSlotSettingsGet(5);
    settings.Font.Height = c.height;
    settings.Font.Width = c.width;
    settings.CellAdvance = 0;
    TextExtent extent;
    ASSERT_TRUE(FontTextMeasure(5, "A", extent)) << c.height;
    EXPECT_GE(extent.cy, c.cy_min) << c.height;
    EXPECT_LE(extent.cy, c.cy_max) << c.height;
    EXPECT_GE(extent.cx, c.a_min) << c.height << " " << c.width;
    EXPECT_LE(extent.cx, c.a_max) << c.height << " " << c.width;
    // The plain glyph is the measured extent.
    const Mask m = Glyph(5, "A", kTextStylePlain);
    EXPECT_EQ(m.w, extent.cx);
    EXPECT_EQ(m.h, extent.cy);
  }
}

// A character drawn partly off a canvas shows exactly the part of it that a
// larger canvas shows whole, at every side and with rows of one to several
// 64-bit words of image.
TEST_F(FreeTypeFontTest, CharactersAreCutAtTheCanvasSides) {
  auto rasterizer = FreeTypeRasterizerCreate();
  LogFontRecord font;
  font.CharSet = 128;
  const std::string text = Utf8ToSjis("鬱");
  for (int32_t height : {24, 96, 250}) {
    font.Height = height;
    TextExtent extent;
    ASSERT_TRUE(rasterizer->Measure(font, text, extent));
    const int32_t margin = extent.cx + extent.cy;
    Surface whole;
    ASSERT_TRUE(whole.SurfaceCreate(extent.cx + 2 * margin, extent.cy + 2 * margin, 32));
    whole.SurfaceFill(kWhite);
    rasterizer->Draw(font, text, whole, margin, margin, 0);
    int32_t ink = 0;
    for (size_t i = 0; i < static_cast<size_t>(whole.Width) * static_cast<size_t>(whole.Height); ++i) {
      ink += whole.ColorBits[i] != kWhite ? 1 : 0;
    }
    ASSERT_GT(ink, height) << height;
    for (int32_t width : {1, 9, 63, 64, 65, extent.cx - 3, extent.cx + 70}) {
      for (int32_t x : {-extent.cx + 2, -65, -64, -63, -9, -1, 0, 5, width / 2, width - 1}) {
        for (int32_t y : {-extent.cy / 2, -1, 0, 3}) {
          if (width <= 0 || x >= width) continue;
          Surface part;
          ASSERT_TRUE(part.SurfaceCreate(width, extent.cy, 32));
          part.SurfaceFill(kWhite);
          rasterizer->Draw(font, text, part, x, y, 0);
          for (int32_t py = 0; py < part.Height; ++py) {
            for (int32_t px = 0; px < part.Width; ++px) {
              const int32_t wx = px - x + margin;
              const int32_t wy = py - y + margin;
              const bool inside = wx >= 0 && wy >= 0 && wx < whole.Width && wy < whole.Height;
              ASSERT_EQ(part.ColorRow(py)[px], inside ? whole.ColorRow(wy)[wx] : kWhite)
                  << "height " << height << " canvas " << width << " at " << x << "," << y << " pixel " << px << ","
                  << py;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kiru
