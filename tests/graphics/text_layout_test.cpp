// Text placement with the box font: the cursor, wrap and page-full rules on
// the default text window's rectangle, line feeds, font glyphs, clearing a
// text window, and the sprite limit.
#include "graphics/text_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/sprite.h"
#include "platform/messagebox.h"
#include "shell/application.h"
#include "support/box_font.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::BoxFontScope;
using test::CellGroupsSet;
using test::ShowCell;
using test::SolidFill;

// Two bytes in Shift-JIS. Its cell is 24 wide in the default slot, twice that of a single-byte
// letter.
const char* const kKanji = "\x8A\xBF";  // 漢

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationSettingsReset();
    FontSlotSettingsReset();
    layer = LayerCreate(list, 10);
    layer->X = 24;
    layer->Y = 382;
    layer->TextRect = {10, 5, 586, 78};
    // Must follow the setting of TextRect, since it puts the cursor at that rectangle's top-left
    // corner.
    LayerTextCursorReset(*layer);
  }
  void TearDown() override {
    // The layers go first, because their font glyph sprites point at the global images released
    // next.
    LayerListClear(list);
    GraphicFontSurface.SurfaceRelease();
    GraphicFontSurface.Cells.CellTableFree();
    OriginalFontSurface.SurfaceRelease();
    OriginalFontSurface.Cells.CellTableFree();
    FontSlotSettingsReset();
  }

  // Slots can be empty after LayerTextClear, which does not compact the array, so each pointer is
  // tested before use.
  int32_t CountKind(int32_t kind) const {
    int32_t n = 0;
    for (int32_t i = 0; i < layer->SpriteCount; ++i) n += layer->Sprites[i] && layer->Sprites[i]->Kind == kind;
    return n;
  }
  // The sprite in the highest slot, which is the newest one as long as no slot has been emptied.
  // After a clear new glyphs go into the gaps. The layer must have at least one sprite.
  Sprite* Last() const { return layer->Sprites[layer->SpriteCount - 1].get(); }

  // Declared before list and so destroyed after it: the box font is in place for as long as layers
  // exist.
  BoxFontScope box;
  LayerList list;
  GraphicLayer* layer = nullptr;
};

TEST_F(TextLayoutTest, CursorRulesOnTheTextRectangle) {
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->CursorY, 5);
  struct Step {
    const char* character;
    int32_t x;  // CursorX after the character
  };
  // The cursor starts at 10 and moves on 24 for a double-byte character and 12 for a letter: 34,
  // 46, 58, 82.
  for (const Step& s : {Step{kKanji, 34}, Step{"A", 46}, Step{"b", 58}, Step{kKanji, 82}}) {
    ASSERT_TRUE(LayerTextCharPutDefault(*layer, s.character));
    EXPECT_EQ(layer->CursorX, s.x) << s.character;
    EXPECT_EQ(layer->EndX, s.x);
    EXPECT_EQ(layer->CursorY, 5);
  }
  // The glyph sits where the cursor was, shown, and is marked dirty.
  const Sprite& last = *Last();
  EXPECT_EQ(last.X, 58);
  EXPECT_EQ(last.Y, 5);
  EXPECT_EQ(last.Visible, 1);
  EXPECT_EQ(last.Kind, kSpriteTextGlyph);
  EXPECT_EQ(last.Owner, layer);
  EXPECT_EQ(last.CharCode[0], 0x8A);
  EXPECT_EQ(last.CharCode[1], 0xBF);
  EXPECT_EQ(last.TextColor, 0xFFFFFF);
  EXPECT_EQ(last.ShadowColor, -1);
  const ScreenRect glyph = SpriteScreenRect(*layer, last);
  EXPECT_EQ(glyph, (ScreenRect{24 + 58, 382 + 5, 24 + 58 + 24, 382 + 5 + 24}));
  // The union with the dirty area leaves it unchanged, so the glyph's rectangle lies within it.
  EXPECT_EQ(RectUnion(list.DirtyRect, glyph), list.DirtyRect);
}

TEST_F(TextLayoutTest, WrapsAndFillsThePage) {
  // 23 double-byte characters fill a line: after the 23rd the cursor is at
  // 562 and 562 + 24 >= 586 wraps.
  std::vector<int32_t> line_starts = {layer->CursorY};
  for (int line = 0; line < 4; ++line) {
    for (int i = 0; i < 23; ++i) {
      // Checked before each put: the flag rises when the cursor arrives on the fourth line, yet
      // the characters put there are still accepted. TextFull is a signal to the caller, not a
      // lock.
      ASSERT_EQ(layer->TextFull, line == 3 ? 1 : 0) << line << " " << i;
      ASSERT_TRUE(LayerTextCharPutDefault(*layer, kKanji));
      if (i < 22) {
        EXPECT_EQ(layer->CursorY, line_starts.back());
      }
    }
    EXPECT_EQ(layer->CursorX, 10);
    // EndX and EndY stay where the last glyph ended, 10 + 23 * 24 = 562 on the old line, while the
    // cursor is already on the next.
    EXPECT_EQ(layer->EndX, 562);
    EXPECT_EQ(layer->EndY, line_starts.back());
    line_starts.push_back(layer->CursorY);
  }
  EXPECT_EQ(line_starts, (std::vector<int32_t>{5, 29, 53, 77, 101}));
  EXPECT_EQ(layer->TextFull, 1);
}

TEST_F(TextLayoutTest, PageFullOnlyFromTheLineReachingTheBottom) {
  struct Case {
    int32_t line_feeds;
    int32_t y;
    uint8_t full;
  };
  // What counts is whether the line's lower edge reaches the bottom at 78, not its top. At y = 53
  // a line of 24 ends at 77 and still fits; at 77 it would end at 101, so the page is full.
  for (const Case& c : {Case{1, 29, 0}, Case{2, 53, 0}, Case{3, 77, 1}}) {
    LayerTextClear(*layer);
    for (int32_t i = 0; i < c.line_feeds; ++i) LayerTextLineFeed(*layer);
    EXPECT_EQ(layer->CursorY, c.y);
    EXPECT_EQ(layer->TextFull, c.full) << c.y;
  }
}

TEST_F(TextLayoutTest, LineFeeds) {
  // Right after a wrap a line feed adds no blank line and no marker.
  for (int i = 0; i < 23; ++i) LayerTextCharPutDefault(*layer, kKanji);
  ASSERT_EQ(layer->CursorY, 29);
  LayerTextLineFeed(*layer);
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->CursorY, 29);
  // The line feed that adds no line still brings the end position up to the cursor, from 562, 5 to
  // 10, 29.
  EXPECT_EQ(layer->EndX, 10);
  EXPECT_EQ(layer->EndY, 29);
  EXPECT_EQ(CountKind(kSpriteLineBreak), 0);

  // Two line feeds in a row give one empty line, each with its marker at the
  // new cursor.
  LayerTextCharPutDefault(*layer, "A");
  LayerTextLineFeed(*layer);
  EXPECT_EQ(layer->CursorY, 53);
  // Unlike a line feed right after a wrap, one after another line feed does move down.
  LayerTextLineFeed(*layer);
  EXPECT_EQ(layer->CursorY, 77);
  EXPECT_EQ(layer->TextFull, 1);
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->EndY, 77);
  ASSERT_EQ(CountKind(kSpriteLineBreak), 2);
  const Sprite& mark = *Last();
  EXPECT_EQ(mark.Kind, kSpriteLineBreak);
  EXPECT_EQ(mark.X, 10);
  EXPECT_EQ(mark.Y, 77);
  EXPECT_EQ(mark.W, 0);
  EXPECT_EQ(mark.H, 0);
  EXPECT_EQ(mark.Visible, 0);
}

TEST_F(TextLayoutTest, AdvanceByGlyphWidthWithoutCellAdvance) {
  // A CellAdvance of 0 makes the glyph's own width count. The steps run 10 + 12 = 22, + 24 = 46
  // and + 12 = 58; in style 3 the double-byte glyph takes 26, two more than its plain width, which
  // gives 84. The slot settings are global, and TearDown restores them.
  FontSlotSettingsGet(0)->CellAdvance = 0;
  struct Step {
    const char* character;
    int32_t style;
    int32_t x;
  };
  // Box font at height 24: a letter 12 wide, a double-byte character 24.
  for (const Step& s : {Step{"A", 1, 22}, Step{kKanji, 1, 46}, Step{"A", 2, 58}, Step{kKanji, 3, 84}}) {
    layer->TextStyle = s.style;
    ASSERT_TRUE(LayerTextCharPutDefault(*layer, s.character));
    EXPECT_EQ(layer->CursorX, s.x) << s.character << " " << s.style;
  }
  // With no advance the wrap comes when the cursor reaches the right edge.
  layer->TextStyle = 1;
  // 575 + 12 = 587 passes the right edge at 586. With a cell advance the line would wrap earlier,
  // as soon as one more cell no longer fits.
  layer->CursorX = 575;
  LayerTextCharPutDefault(*layer, "A");
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->CursorY, 29);
  EXPECT_EQ(layer->EndX, 587);
}

TEST_F(TextLayoutTest, NoTextRectNeverWraps) {
  // An empty rectangle puts the start at 0, 0 and sets no right or bottom edge: 100 * 24 = 2400.
  layer->TextRect = {};
  LayerTextCursorReset(*layer);
  for (int i = 0; i < 100; ++i) LayerTextCharPutDefault(*layer, kKanji);
  EXPECT_EQ(layer->CursorX, 2400);
  EXPECT_EQ(layer->CursorY, 0);
  EXPECT_EQ(layer->TextFull, 0);
}

TEST_F(TextLayoutTest, SlotColoursAndStyleOfEachPut) {
  layer->FontSlot = 2;
  layer->TextColor = 0x112233;
  layer->TextStyle = 4;
  layer->ShadowColor = 0x445566;
  layer->BorderColor = 0x778899;
  // CellAdvance is the step of a double-byte character, and a single-byte one takes half. Slot 2
  // moves the cursor from 10 to 40; the letter in slot 5 then adds 10 / 2 = 5, which gives 45.
  FontSlotSettingsGet(2)->CellAdvance = 30;
  FontSlotSettingsGet(5)->CellAdvance = 10;
  ASSERT_TRUE(LayerTextCharPutDefault(*layer, kKanji));
  const Sprite& d = *Last();
  EXPECT_EQ(d.FontSlot, 2);
  EXPECT_EQ(d.TextColor, 0x112233);
  EXPECT_EQ(d.TextStyle, 4);
  EXPECT_EQ(d.ShadowColor, 0x445566);
  EXPECT_EQ(d.BorderColor, 0x778899);
  EXPECT_EQ(layer->CursorX, 40);
  // Ruby text: another slot, the layer's colours.
  ASSERT_TRUE(LayerTextCharPutFont(*layer, "a", 5));
  EXPECT_EQ(Last()->FontSlot, 5);
  EXPECT_EQ(Last()->TextColor, 0x112233);
  EXPECT_EQ(layer->CursorX, 45);
  // Colours and style passed in the call win over those of the layer.
  ASSERT_TRUE(LayerTextCharPut(*layer, "a", 2, 0x0000FF, 1, -1, -1));
  EXPECT_EQ(Last()->TextColor, 0x0000FF);
  EXPECT_EQ(Last()->TextStyle, 1);
}

TEST_F(TextLayoutTest, RefusedCharactersLeaveTheCursor) {
  const int32_t count = layer->SpriteCount;
  for (int32_t slot : {-1, 10, 1000}) {
    layer->FontSlot = slot;
    EXPECT_FALSE(LayerTextCharPutDefault(*layer, "A")) << slot;
    EXPECT_FALSE(LayerGraphicFontCharPut(*layer, 0)) << slot;
    EXPECT_FALSE(LayerOriginalFontCharPut(*layer, 0)) << slot;
    EXPECT_FALSE(LayerTextCharPutFont(*layer, "A", slot)) << slot;
    EXPECT_EQ(LayerTextSpriteCreate(*layer, "A", slot, 0, 0, 0, 1, -1, -1), nullptr);
  }
  // Back to a valid slot, so the two refusals that follow are due to the text alone.
  layer->FontSlot = 0;
  EXPECT_FALSE(LayerTextCharPutDefault(*layer, ""));
  EXPECT_FALSE(LayerTextCharPutDefault(*layer, nullptr));
  EXPECT_EQ(layer->SpriteCount, count);
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->EndX, 10);
}

TEST_F(TextLayoutTest, AtTheSpriteLimitTheGlyphIsLostButTheCursorMovesOn) {
  // Graphic font glyph 0 is 40 x 30; original font glyph 0 is 20 x 20.
  SolidFill(GraphicFontSurface, 64, 64, 0x00FF0000);
  CellGroupsSet(GraphicFontSurface, {{ShowCell(0, 0, 40, 30, 0)}});
  SolidFill(OriginalFontSurface, 64, 64, 0x00FFFFFF);
  CellGroupsSet(OriginalFontSurface, {{ShowCell(0, 0, 20, 20, 0)}});
  // Break marks fill the slots without moving the cursor, so the single character after them ends
  // at 10 + 24 = 34.
  for (int32_t i = 0; i < kLayerSpriteLimit - 1; ++i) LayerTextBreakMark(*layer);
  ASSERT_TRUE(LayerTextCharPutDefault(*layer, kKanji));  // the 1000th
  ASSERT_EQ(layer->SpriteCount, kLayerSpriteLimit);
  ASSERT_EQ(layer->CursorX, 34);
  // Empties the record of message boxes, so that the count below covers just the refused puts.
  MessageBoxRecordsTake();

  struct Case {
    const char* name;
    std::function<bool()> put;
    int32_t advance;
  };
  // The advance has to be worked out even though no sprite is added. A graphic or original font
  // glyph moves the cursor by its width or the cell advance, whichever is larger: 40 for the wide
  // one, 24 for the one 20 wide.
  const Case cases[] = {
      {"double-byte character", [&] { return LayerTextCharPutDefault(*layer, kKanji); }, 24},
      {"single-byte character", [&] { return LayerTextCharPutDefault(*layer, "A"); }, 12},
      {"ruby character", [&] { return LayerTextCharPutFont(*layer, "A", 1); }, 12},
      {"graphic font glyph wider than the cell", [&] { return LayerGraphicFontCharPut(*layer, 0); }, 40},
      {"original font glyph", [&] { return LayerOriginalFontCharPut(*layer, 0); }, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer->CursorX = layer->EndX = 34;
    EXPECT_FALSE(c.put());
    EXPECT_EQ(layer->CursorX, 34 + c.advance);
    EXPECT_EQ(layer->EndX, 34 + c.advance);
    EXPECT_EQ(layer->SpriteCount, kLayerSpriteLimit);
  }
  // The box comes once while the layer stays full.
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);

  // Lost characters still wrap and fill the page, so the page wait comes
  // and its clearing makes room again.
  layer->CursorX = layer->EndX = 562;
  // The last line that still fits, at its last column: the lost character ends at 562 + 24 = 586,
  // wraps to y = 77 and so fills the page.
  layer->CursorY = layer->EndY = 53;
  EXPECT_FALSE(LayerTextCharPutDefault(*layer, kKanji));
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->CursorY, 77);
  EXPECT_EQ(layer->EndX, 586);
  EXPECT_EQ(layer->TextFull, 1);
  EXPECT_FALSE(LayerTextBreakMark(*layer));
  EXPECT_EQ(LayerTextSpriteCreate(*layer, "AB", 0, 0, 5, 5, 1, -1, -1), nullptr);
  LayerTextClear(*layer);
  EXPECT_TRUE(LayerTextCharPutDefault(*layer, "A"));
  EXPECT_EQ(layer->CursorX, 22);
}

TEST_F(TextLayoutTest, GraphicAndOriginalFontGlyphs) {
  // Graphic font: glyph 0 is 40 x 30, glyph 1 is 10 x 10.
  SolidFill(GraphicFontSurface, 64, 64, 0x00FF0000);
  // Each glyph is a cell group of its own, so glyph 1 is the second group.
  CellGroupsSet(GraphicFontSurface, {{ShowCell(0, 0, 40, 30, 0)}, {ShowCell(0, 40, 10, 10, 0)}});
  SolidFill(OriginalFontSurface, 64, 64, 0x00FFFFFF);
  CellGroupsSet(OriginalFontSurface, {{ShowCell(0, 0, 20, 20, 0)}});

  ASSERT_TRUE(LayerGraphicFontCharPut(*layer, 0));
  EXPECT_EQ(Last()->Kind, kSpriteGraphicFont);
  EXPECT_EQ(Last()->Visible, 1);
  EXPECT_EQ(Last()->X, 10);
  EXPECT_EQ(layer->CursorX, 50);  // wider than the cell advance: its width
  ASSERT_TRUE(LayerGraphicFontCharPut(*layer, 1));
  EXPECT_EQ(layer->CursorX, 74);  // narrower: the cell advance
  layer->TextColor = 0x00ABCDEF;
  ASSERT_TRUE(LayerOriginalFontCharPut(*layer, 0));
  EXPECT_EQ(Last()->Kind, kSpriteOriginalFont);
  EXPECT_EQ(Last()->TextColor, 0x00ABCDEF);
  EXPECT_EQ(Last()->FontSlot, 0);
  EXPECT_EQ(layer->CursorX, 98);
  EXPECT_EQ(layer->EndX, 98);

  // The wrap of a tall glyph moves down by its height.
  layer->CursorX = 560;
  // 560 + 40 = 600 passes the edge at 586. The next line starts 30 lower instead of the usual 24,
  // so the tall glyph is not overlapped.
  ASSERT_TRUE(LayerGraphicFontCharPut(*layer, 0));
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->CursorY, 5 + 30);
  EXPECT_EQ(layer->EndX, 600);
}

TEST_F(TextLayoutTest, ClearKeepsIcons) {
  SolidFill(GraphicFontSurface, 64, 64, 0x00FF0000);
  CellGroupsSet(GraphicFontSurface, {{ShowCell(0, 0, 20, 20, 0)}});
  GraphicLayer* icons = LayerCreate(list, 20);
  SolidFill(icons->Image, 32, 32, 0x0000FF00);
  CellGroupsSet(icons->Image, {{ShowCell(0, 0, 16, 16, 0)}});

  auto icon = std::make_unique<Sprite>();
  SpriteCharacterSet(*icon, &icons->Image, 0, 300, 60, 0, 1);
  icon->Kind = kSpriteLayerImage;
  Sprite* kept = LayerSpriteAdd(*layer, std::move(icon));
  ASSERT_NE(kept, nullptr);
  LayerTextCharPutDefault(*layer, kKanji);
  LayerTextLineFeed(*layer);
  LayerGraphicFontCharPut(*layer, 0);
  auto owned = std::make_unique<Sprite>();
  // Nothing but the kind is set here: the clear keeps this sprite and the icon by kind, not by
  // image or position.
  owned->Kind = kSpriteOwnedImage;
  Sprite* second = LayerSpriteAdd(*layer, std::move(owned));
  LayerOriginalFontCharPut(*layer, 0);
  for (int i = 0; i < 30; ++i) LayerTextCharPutDefault(*layer, kKanji);
  // Set by hand so that the reset to 0 by the clear can be seen.
  layer->HistoryRecorded = 1;
  const int32_t count = layer->SpriteCount;
  list.DirtyRect = {};

  LayerTextClear(*layer);
  EXPECT_EQ(layer->Sprites[0].get(), kept);
  // Slots 1 to 3 held the character, the line break mark and the graphic font glyph. They are
  // emptied, but the kept sprites do not move up, so SpriteCount goes on counting slots, not
  // sprites.
  EXPECT_EQ(layer->Sprites[4].get(), second);
  EXPECT_EQ(kept->X, 300);
  EXPECT_EQ(layer->SpriteCount, count);  // not compacted
  int32_t left = 0;
  for (int32_t i = 0; i < layer->SpriteCount; ++i) left += layer->Sprites[i] != nullptr;
  EXPECT_EQ(left, 2);
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->CursorY, 5);
  EXPECT_EQ(layer->EndX, 10);
  EXPECT_EQ(layer->EndY, 5);
  EXPECT_EQ(layer->TextFull, 0);
  EXPECT_EQ(layer->HistoryRecorded, 0);
  // The first glyph's place is marked for redrawing.
  EXPECT_EQ(RectUnion(list.DirtyRect, ScreenRect{34, 387, 58, 411}), list.DirtyRect);
  // The next glyph takes the lowest empty slot.
  LayerTextCharPutDefault(*layer, "A");
  EXPECT_EQ(layer->Sprites[1]->Kind, kSpriteTextGlyph);
}

TEST_F(TextLayoutTest, TextSpriteOfAWholeText) {
  list.DirtyRect = {};
  // One sprite holds the entire string at a position given by the caller, so the text cursor is
  // neither used nor moved. Its width is 12 + 12 + 24 = 48. It starts hidden, yet its area is
  // marked dirty at once: 24 + 100 = 124 and 382 + 40 = 422, with 48 x 24 pixels.
  Sprite* sprite = LayerTextSpriteCreate(*layer, "AB\x8A\xBF", 0, 0x123456, 100, 40, 1, -1, -1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->Visible, 0);
  EXPECT_EQ(sprite->Kind, kSpriteTextGlyph);
  ASSERT_TRUE(sprite->Text.has_value());
  EXPECT_EQ(*sprite->Text, "AB\x8A\xBF");
  EXPECT_EQ(sprite->W, 48);
  EXPECT_EQ(sprite->X, 100);
  EXPECT_EQ(layer->CursorX, 10);
  EXPECT_EQ(layer->EndX, 10);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{124, 422, 172, 446}));
}

}  // namespace
}  // namespace kiru
