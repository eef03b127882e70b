// The font and text-window commands, run as script text on a small scene
// with a box font.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_window.h"
#include "graphics/font.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "platform/text.h"
#include "script/cmd_text_window.h"
#include "script/compiler.h"
#include "script_fixture.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::ShowCell;

// Every character is a solid box of half the cell height per byte.
class BoxRasterizer : public TextRasterizer {
 public:
  // Width is bytes times half the height, so in Shift-JIS a double-byte character is as wide as it
  // is high. With a height of 24 or -24, "A" measures 12 x 24 and "あ" 24 x 24; the sign of the
  // height is dropped.
  bool Measure(const LogFontRecord& font, std::string_view text, TextExtent& extent) override {
    const int32_t h = std::abs(font.Height);
    extent = {static_cast<int32_t>(text.size()) * h / 2, h};
    return true;
  }
  void Draw(const LogFontRecord& font, std::string_view text, Surface& canvas, int32_t x, int32_t y,
            uint32_t color) override {
    TextExtent e;
    Measure(font, text, e);
    // Both loops are clipped to the canvas, so text that starts above or left of it, or runs past
    // its far edges, writes only the part inside. At y = -4 a 24-pixel box fills rows 0 to 19.
    for (int32_t row = std::max(0, y); row < std::min(canvas.Height, y + e.cy); ++row) {
      for (int32_t col = std::max(0, x); col < std::min(canvas.Width, x + e.cx); ++col)
        canvas.ColorRow(row)[col] = color;
    }
  }
};

// A glyph image of `groups` groups; glyph g is a (g + 1) x 20 cell.
void GlyphImageSet(Surface& surface, int groups) {
  test::SolidFill(surface, 64, 32, 0xFFFFFF);
  std::vector<std::vector<CellRecord>> cells;
  // One cell per group, so a glyph number is simply a group index from 0. With 13 groups the
  // widest glyph is 13 pixels, still narrower than the cell advance of 24.
  for (int g = 0; g < groups; ++g) cells.push_back({ShowCell(0, 0, g + 1, 20, 100)});
  test::CellGroupsSet(surface, cells);
}

std::vector<uint8_t> GlyphImageFile(int groups) {
  std::vector<test::CellSpec> cells;
  for (int g = 0; g < groups; ++g) {
    // The table is flat: an empty record separates two groups, with none before the first or after
    // the last. Three groups therefore take five records.
    if (g > 0) cells.push_back({});
    // Glyph g is 30 + g wide, so every glyph here is wider than the cell advance of 24, unlike
    // those of GlyphImageSet.
    cells.push_back({0, 0, 30 + g, 20, 100, 0, 0, 0});
  }
  test::BmpSpec bmp;
  bmp.width = 64;
  bmp.height = 32;
  bmp.pixels.assign(64 * 32, 0x808080);
  return test::KrgEncode({test::BmpEncode(bmp), {}, test::CellTableEncode(cells), 0, 64, false});
}

// A scene of two layers: 10 is the current text window with a rectangle, 20 starts without one.
// The rasterizer, font slots, glyph images and history window are global, so TearDown has to put
// them back for the next test.
class TextWindowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TextRasterizerOverride(&box);
    FontSlotSettingsReset();
    engine.LayerList = &list;
    window = LayerCreate(list, 10);
    window->Visible = 1;
    window->TextRect = {10, 5, 586, 78};
    // Comes after the rectangle is set, because the cursor takes its start from it: here (10, 5).
    LayerTextCursorReset(*window);
    engine.TextWindowNumber = 10;
    engine.TextWindowLayer = window;
    other = LayerCreate(list, 20);
    // Numbers count from 0, so 13 and 4 glyphs are just enough for the highest ones used below,
    // OriginalFont(12) and GraphicFont(3).
    GlyphImageSet(OriginalFontSurface, 13);
    GlyphImageSet(GraphicFontSurface, 4);
  }
  void TearDown() override {
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    // The layers go before the glyph images, since font glyph sprites hold pointers to those
    // surfaces.
    LayerListClear(list);
    OriginalFontSurface.SurfaceRelease();
    OriginalFontSurface.Cells.CellTableFree();
    GraphicFontSurface.SurfaceRelease();
    GraphicFontSurface.Cells.CellTableFree();
    // The override points at a member of this fixture, so it must be withdrawn before the fixture
    // is destroyed.
    TextRasterizerOverride(nullptr);
    FontSlotSettingsReset();
    HistoryWindowGet() = {};
  }

  // The text is compiled byte for byte, so anything beyond ASCII must already be Shift-JIS. A
  // compile error fails the test and leaves Run before a script is pushed, but the calling test
  // still goes on to its next statement.
  void Run(const std::string& text) {
    CompiledScript compiled;
    CompilerMessageLog log;
    ASSERT_TRUE(ScriptCompile(text.data(), text.size(), compiled, log)) << text;
    test::PushCompiled(engine, compiled);
    ScriptStackRun(engine);
  }
  // Places each character of a UTF-8 text in the layer as text output would.
  void Put(GraphicLayer& layer, const std::string& utf8) {
    const std::string sjis = Utf8ToSjis(utf8);
    // Each call gets the rest of the text, not a single character; SjisNext keeps a double-byte
    // character from being split.
    for (const char* p = sjis.c_str(); *p != '\0'; p = SjisNext(p)) ASSERT_TRUE(LayerTextCharPutDefault(layer, p));
  }
  std::vector<const Sprite*> Sprites(const GraphicLayer& layer) {
    std::vector<const Sprite*> out;
    for (int32_t i = 0; i < layer.SpriteCount; ++i) {
      // Empty slots are left out, so an index in the result can differ from the slot number. The
      // pointers are borrowed and hold only while the layer keeps its sprites.
      if (layer.Sprites[i]) out.push_back(layer.Sprites[i].get());
    }
    return out;
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  BoxRasterizer box;
  LayerList list;
  GraphicLayer* window = nullptr;
  GraphicLayer* other = nullptr;
  test::TempDir dir;
  // Built from dir, so it must be declared after it; being destroyed first, it is also gone before
  // the directory object is.
  test::ScopedCurrentDirectory cd{dir.path()};
};

// ---- StrIn ----

TEST_F(TextWindowCommandTest, StrInGivesCharactersAndFontGlyphTagsWithoutLineBreaks) {
  Put(*window, "あい");
  LayerTextLineFeed(*window);
  Run("OriginalFont(12) GraphicFont(3)");
  Put(*window, "A");
  // A whole-text glyph gives its text; an image sprite gives nothing.
  ASSERT_NE(LayerTextSpriteCreate(*window, "xy", 0, 0xFFFFFF, 0, 0, 1, -1, -1), nullptr);
  auto image = std::make_unique<Sprite>();
  image->Kind = kSpriteLayerImage;
  LayerSpriteAdd(*window, std::move(image));
  // Proves that the marker really stands between "い" and the glyph tags, so its absence from the
  // string below is the work of StrIn.
  ASSERT_EQ(Sprites(*window)[2]->Kind, kSpriteLineBreak);

  Run("String[1] = StrIn(10) String[2] = StrIn(99) String[3] = StrIn(20)");
  EXPECT_EQ(engine.String[1], Utf8ToSjis("あい") + "@o(12)@g(3)Axy");
  EXPECT_EQ(engine.String[2], "");
  EXPECT_EQ(engine.String[3], "");
  // Without an operand: no value at all.
  Operand none;
  // The operand count of 0 is what matters here. The result is present but typed as no value,
  // unlike the empty string given for the missing layer 99.
  const ScriptResult r = CommandStrIn(engine, 0, &none);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->type, kValueNone);
}

// ---- font glyphs ----

TEST_F(TextWindowCommandTest, FontGlyphsGoToTheCursorOfTheCurrentWindow) {
  // Glyph 12 is 13 pixels wide, so the cursor moves by the full advance: 10 + 24 = 34 for the
  // second glyph.
  Run("OriginalFont(12) GraphicFont(2)");
  const std::vector<const Sprite*> s = Sprites(*window);
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0]->Kind, kSpriteOriginalFont);
  EXPECT_EQ(s[0]->FontSlot, 12);
  EXPECT_EQ(s[0]->Surface, &OriginalFontSurface);
  EXPECT_EQ(s[0]->TextColor, window->TextColor);
  EXPECT_EQ(s[0]->X, 10);
  EXPECT_EQ(s[0]->Y, 5);
  EXPECT_EQ(s[1]->Kind, kSpriteGraphicFont);
  EXPECT_EQ(s[1]->Surface, &GraphicFontSurface);
  EXPECT_EQ(s[1]->X, 34);  // after a glyph narrower than the cell advance of 24

  // No current text window: nothing.
  engine.TextWindowLayer = nullptr;
  const size_t before = Sprites(*window).size();
  Run("OriginalFont(1) GraphicFont(1)");
  EXPECT_EQ(Sprites(*window).size(), before);
}

TEST_F(TextWindowCommandTest, FontImagesAreLoadedFromFiles) {
  dir.Write("gf.krg", GlyphImageFile(3));
  dir.Write("of.krg", GlyphImageFile(5));
  Run("GraphicFontSet(\"gf.krg\") OriginalFontSet(\"of.krg\")");
  // SetUp installed 4 and 13 groups, so counts of 3 and 5 can only come from the files.
  EXPECT_EQ(GraphicFontSurface.Cells.GroupCount(), 3);
  EXPECT_EQ(OriginalFontSurface.Cells.GroupCount(), 5);
  EXPECT_EQ(GraphicFontSurface.Width, 64);
  Run("GraphicFont(2)");
  const std::vector<const Sprite*> s = Sprites(*window);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]->W, 32);
  EXPECT_EQ(window->CursorX, 10 + 32);  // wider than the cell advance: its own width
}

// ---- font slots ----

TEST_F(TextWindowCommandTest, FontSetTakesOnlyTheTenSlots) {
  struct Case {
    const char* script;
    int32_t slot;
  };
  const Case cases[] = {
      {"FontSet(20, 3)", 3},  {"FontSet(20, 9)", 9},    {"FontSet(20, 0)", 0}, {"FontSet(20, 10)", 5},
      {"FontSet(20, -1)", 5}, {"FontSet(20, 1000)", 5}, {"FontSet(20)", 5},    {"FontSet(21, 2)", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Reset before each case, so a result of 5 means that the command left the slot alone: a slot
    // outside 0 to 9, a missing operand or a layer that does not exist.
    other->FontSlot = 5;
    Run(c.script);
    EXPECT_EQ(other->FontSlot, c.slot);
  }
}

TEST_F(TextWindowCommandTest, RubyFontSetSetsAndReturnsTheRubySlot) {
  app.RubyFont = 2;
  Run("Flag[0] = RubyFontSet()");
  EXPECT_EQ(engine.Flag[0], 2);
  EXPECT_EQ(app.RubyFont, 2);
  // Slots 10 and -3 are refused, and the call then returns the slot still in force, 7.
  Run("Flag[1] = RubyFontSet(7) Flag[2] = RubyFontSet(10) Flag[3] = RubyFontSet(-3)");
  EXPECT_EQ(engine.Flag[1], 7);
  EXPECT_EQ(engine.Flag[2], 7);
  EXPECT_EQ(engine.Flag[3], 7);
  EXPECT_EQ(app.RubyFont, 7);
}

// ---- text windows ----

TEST_F(TextWindowCommandTest, TextWindowSetSelectsTheWindowAndItsRectangle) {
  // Values no rectangle here would give, so any move of the cursor shows.
  other->CursorX = other->EndX = 99;
  other->CursorY = other->EndY = 98;
  Run("TextWindowSet(20)");
  EXPECT_EQ(engine.TextWindowNumber, 20);
  EXPECT_EQ(engine.TextWindowLayer, other);
  EXPECT_EQ(other->CursorX, 99);  // no rectangle: the cursor stays

  // With a rectangle, both the cursor and the end position jump to its top left corner.
  Run("TextWindowSet(20, 4, 6, 300, 60)");
  EXPECT_EQ(other->TextRect, (ScreenRect{4, 6, 300, 60}));
  EXPECT_EQ(other->CursorX, 4);
  EXPECT_EQ(other->EndX, 4);
  EXPECT_EQ(other->CursorY, 6);
  EXPECT_EQ(other->EndY, 6);

  // A layer that does not exist: the number changes, the text still goes to
  // the window chosen before.
  Run("TextWindowSet(99, 0, 0, 10, 10) OriginalFont(1)");
  EXPECT_EQ(engine.TextWindowNumber, 99);
  EXPECT_EQ(engine.TextWindowLayer, other);
  EXPECT_EQ(Sprites(*other).size(), 1u);
  EXPECT_TRUE(Sprites(*window).empty());
  EXPECT_EQ(other->TextRect, (ScreenRect{4, 6, 300, 60}));

  Run("TextWindowSet()");
  EXPECT_EQ(engine.TextWindowNumber, 99);
}

TEST_F(TextWindowCommandTest, DefaultTextWindowGroupKeepsTheFirstSixteen) {
  std::string script = "DefaultTextWindowGroup(";
  for (int i = 0; i < 20; ++i) script += (i ? ", " : "") + std::to_string(100 + i);
  // Twenty numbers, 100 to 119, are given; 100 to 115 are kept and the last four dropped.
  Run(script + ")");
  ASSERT_EQ(app.TextWindowGroupCount, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(app.TextWindowGroup[i], 100 + i);

  // Each call replaces the whole group rather than adding to it, and one without operands empties
  // it.
  Run("DefaultTextWindowGroup(10, 30)");
  EXPECT_EQ(app.TextWindowGroupCount, 2);
  EXPECT_EQ(app.TextWindowGroup[0], 10);
  EXPECT_EQ(app.TextWindowGroup[1], 30);
  Run("DefaultTextWindowGroup()");
  EXPECT_EQ(app.TextWindowGroupCount, 0);
}

TEST_F(TextWindowCommandTest, HistoryWindowSetTurnsTheWindowOnAndOff) {
  other->CursorX = 77;
  Run("HistoryWindowSet(20, 1, 2, 300, 400)");
  EXPECT_TRUE(HistoryWindowGet().On);
  EXPECT_EQ(HistoryWindowGet().Layer, 20);
  EXPECT_EQ(other->TextRect, (ScreenRect{1, 2, 300, 400}));
  EXPECT_EQ(other->CursorX, 77);  // the cursor stays

  Run("HistoryWindowSet(55, 1, 2, 3, 4)");  // no such layer yet: on all the same
  EXPECT_TRUE(HistoryWindowGet().On);
  EXPECT_EQ(HistoryWindowGet().Layer, 55);
  // The layer number alone selects the window and keeps the rectangle set earlier.
  Run("HistoryWindowSet(20)");
  EXPECT_EQ(HistoryWindowGet().Layer, 20);
  EXPECT_EQ(other->TextRect, (ScreenRect{1, 2, 300, 400}));
  Run("HistoryWindowSet()");
  EXPECT_FALSE(HistoryWindowGet().On);
}

TEST_F(TextWindowCommandTest, WindowNameSetTitlesTheGameWindow) {
  const std::string title = Utf8ToSjis("夏の終わり");
  GameWindowDoor window;
  // Declared after the door it points to, so it is destroyed first and the slot never outlasts its
  // door. The local window hides the fixture's layer of that name.
  ScopedDoor<WindowDoor> useWindow(WindowDoorSlot(), &window);
  Run("WindowNameSet(\"" + title + "\")");
  EXPECT_EQ(GameWindowGet().TitleGet(), title);
}

}  // namespace
}  // namespace kiru
