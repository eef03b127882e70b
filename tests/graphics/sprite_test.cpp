/*
 * Steps sprites through the cells of an image as time passes, and checks what setting, copying and
 * releasing a sprite does to its state. A typical test paints a small Surface, gives it cell
 * groups, sets a sprite on one of them and feeds it elapsed times, reading the cell on show back
 * from SourceRect. A sprite may borrow its image or own it, and the copy tests turn on that
 * difference. The font images and the glyph renderer are global, so tests that fill them clear
 * them afterwards.
 */
#include "graphics/sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::GroupCell;
using test::JumpCell;
using test::ShowCell;

// Cell k of a strip shows the 10-pixel column at x = 10 k.
CellRecord Strip(int32_t k, int32_t duration, int32_t mode = 0) { return ShowCell(10 * k, 0, 10, 10, duration, mode); }
// Undoes Strip: a source rectangle starting at x = 30 gives cell 3. It fits cells built by Strip
// and no others.
int32_t Shown(const Sprite& s) { return s.SourceRect.left / 10; }

// The tick is the time elapsed since the step before, not a clock reading. The steps of a case run
// on one sprite, so each starts from the state the last one left.
struct Step {
  uint32_t tick;
  int32_t cell;       // strip cell shown after the tick
  int32_t cell_time;  // CellTime after the tick
};

struct ModeCase {
  const char* name;
  int32_t mode;
  std::vector<CellRecord> group;
  // Kept apart from the steps because the set itself picks a cell: mode 5 begins on the last one,
  // and leading zero-duration cells are passed before the first tick.
  int32_t first_cell;  // shown right after SpriteCharacterSet
  std::vector<Step> steps;
};

constexpr int32_t kStop = kCellTimeStopped;

// Modes 2 and 4 drop the time by which a tick overshoots, while 102 to 107 carry it on. With cells
// of 100, a tick of 250 in mode 2 shows cell 1 with a full 100. In mode 102 it pays 100 each for
// cells 0 and 1, and the remaining 50 leaves cell 2 with 50. Mode 103 goes backward, from 0 over 2
// to 1, which has 50 left.
TEST(CellAnimationTest, SequencesPerMode) {
  const std::vector<CellRecord> three = {Strip(0, 100), Strip(1, 100), Strip(2, 100)};
  // The later rows cover control records and odd data. In mode 8 CellTime runs down to 0 and then
  // -50 while the cell stays. A cell carrying mode 5 turns playback round once shown: 0, 1, back
  // to 0, stop. A jump as the last record keeps mode 4 from reaching the end of its group, so it
  // loops.
  const ModeCase cases[] = {
      {"2 loops forward", 2, three, 0, {{100, 1, 100}, {100, 2, 100}, {100, 0, 100}, {30, 0, 70}}},
      {"6 loops forward", 6, three, 0, {{100, 1, 100}, {100, 2, 100}, {100, 0, 100}}},
      {"3 loops backward", 3, three, 0, {{100, 2, 100}, {100, 1, 100}, {100, 0, 100}, {100, 2, 100}}},
      {"7 loops backward", 7, three, 0, {{100, 2, 100}, {100, 1, 100}}},
      {"4 once forward stops on the last",
       4,
       three,
       0,
       {{100, 1, 100}, {100, 2, 100}, {100, 2, kStop}, {5000, 2, kStop}}},
      {"5 once backward starts on the last",
       5,
       three,
       2,
       {{100, 1, 100}, {100, 0, 100}, {100, 0, kStop}, {5000, 0, kStop}}},
      {"2 late tick: the next cell gets its whole time", 2, three, 0, {{250, 1, 100}}},
      {"4 late tick", 4, three, 0, {{130, 1, 100}}},
      {"104 late tick shortens the next cell", 104, three, 0, {{130, 1, 70}, {70, 2, 100}, {100, 2, kStop}}},
      {"102 late tick plays every cell that ran out", 102, three, 0, {{250, 2, 50}, {50, 0, 100}}},
      {"106 as 102", 106, three, 0, {{250, 2, 50}}},
      {"103 backward with carry", 103, three, 0, {{250, 1, 50}}},
      {"107 as 103", 107, three, 0, {{250, 1, 50}}},
      {"105 once backward with carry", 105, three, 2, {{150, 1, 50}, {50, 0, 100}, {100, 0, kStop}}},
      {"0 stays", 0, three, 0, {{100, 0, 100}, {1000, 0, 100}}},
      {"1 stays", 1, three, 0, {{100, 0, 100}}},
      {"unknown mode keeps the cell", 8, three, 0, {{100, 0, 0}, {50, 0, -50}}},
      {"a cell that sets a new mode",
       2,
       {Strip(0, 100), Strip(1, 100, 5), Strip(2, 100)},
       0,
       {{100, 1, 100}, {100, 0, 100}, {100, 0, kStop}}},
      {"one show cell never changes", 2, {Strip(3, 100)}, 3, {{100, 3, kStop}, {100000, 3, kStop}}},
      {"zero-duration cells are passed at once", 2, {Strip(0, 0), Strip(1, 0), Strip(2, 100)}, 2, {{100, 2, 100}}},
      {"a jump to cell 0 loops a once-forward group",
       4,
       {Strip(0, 100), Strip(1, 100), JumpCell(0)},
       0,
       {{100, 1, 100}, {100, 0, 100}, {100, 1, 100}}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface sheet;
    test::SolidFill(sheet, 64, 16, 0);
    test::CellGroupsSet(sheet, {c.group});
    Sprite sprite;
    ASSERT_TRUE(SpriteCharacterSet(sprite, &sheet, 0, 0, 0, c.mode, 1));
    EXPECT_EQ(Shown(sprite), c.first_cell);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      SpriteAnimationTick(sprite, c.steps[i].tick);
      EXPECT_EQ(Shown(sprite), c.steps[i].cell);
      EXPECT_EQ(sprite.CellTime, c.steps[i].cell_time);
    }
  }
}

// A group cell hands playback to another group of the same image when the cell before it has run
// out, and Character follows. Group 0 gives way to group 1 after 100; group 2 names group 7,
// though the sheet ends at 2.
TEST(CellAnimationTest, GroupSwitches) {
  Surface sheet;
  test::SolidFill(sheet, 64, 16, 0);
  test::CellGroupsSet(sheet,
                      {{Strip(0, 100), GroupCell(1)}, {Strip(5, 100), Strip(6, 100)}, {Strip(0, 100), GroupCell(7)}});
  Sprite sprite;
  ASSERT_TRUE(SpriteCharacterSet(sprite, &sheet, 0, 0, 0, 2, 1));
  SpriteAnimationTick(sprite, 100);
  EXPECT_EQ(sprite.Character, 1);
  EXPECT_EQ(Shown(sprite), 5);
  SpriteAnimationTick(sprite, 100);
  EXPECT_EQ(Shown(sprite), 6);
  SpriteAnimationTick(sprite, 100);
  EXPECT_EQ(Shown(sprite), 5);  // loops inside the new group

  // A switch to a group the image lacks leaves no cells; nothing changes after.
  ASSERT_TRUE(SpriteCharacterSet(sprite, &sheet, 2, 0, 0, 2, 1));
  SpriteAnimationTick(sprite, 100);
  EXPECT_EQ(sprite.CellCount(), 0);
  EXPECT_EQ(sprite.Character, 7);
  // A copy, so the check below compares with the rectangle as it stood when the cells ran out.
  const ScreenRect look = sprite.SourceRect;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(SpriteAnimationTick(sprite, 100));
  EXPECT_EQ(sprite.SourceRect, look);
}

// These records would keep an unbounded walk going forever or lead it out of the group: a jump to
// 1 in cell 0 and a jump to 0 in cell 1 never reach a show cell. The set must still return true
// and playback must end stopped. Without a bound on the walk this test hangs rather than fails.
TEST(CellAnimationTest, BrokenCellDataNeverHangs) {
  struct Case {
    const char* name;
    std::vector<std::vector<CellRecord>> groups;
    int32_t mode;
  };
  const Case cases[] = {
      {"jump past the cells", {{Strip(0, 100), JumpCell(9)}}, 2},
      {"jump below the cells", {{Strip(0, 100), JumpCell(-1)}}, 2},
      {"jump cycle", {{JumpCell(1), JumpCell(0)}}, 2},
      {"jump to itself", {{Strip(0, 100), JumpCell(1)}}, 2},
      {"group switch cycle", {{GroupCell(1)}, {GroupCell(0)}}, 2},
      {"zero-duration loop", {{Strip(0, 0), Strip(1, 0)}}, 2},
      {"zero-duration loop with carry", {{Strip(0, 0), Strip(1, 0)}}, 102},
      {"negative durations", {{Strip(0, -5), Strip(1, -5)}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface sheet;
    test::SolidFill(sheet, 64, 16, 0);
    test::CellGroupsSet(sheet, c.groups);
    Sprite sprite;
    ASSERT_TRUE(SpriteCharacterSet(sprite, &sheet, 0, 0, 0, c.mode, 1));
    // Rows that begin with a cell of 100 meet their bad record once that time has run out, so the
    // set alone would not reach it.
    for (int i = 0; i < 3; ++i) SpriteAnimationTick(sprite, 100);
    EXPECT_EQ(sprite.CellTime, kCellTimeStopped);
  }
}

// Mode 102 pays for each cell that ran out, which with cells of 1 would mean billions of steps
// here. The walk gives up the remaining debt but keeps playing, unlike the broken data above.
TEST(CellAnimationTest, VeryLateTickDropsTheTimeOwed) {
  Surface sheet;
  test::SolidFill(sheet, 64, 16, 0);
  test::CellGroupsSet(sheet, {{Strip(0, 1), Strip(1, 1), Strip(2, 1)}});
  Sprite sprite;
  ASSERT_TRUE(SpriteCharacterSet(sprite, &sheet, 0, 0, 0, 102, 1));
  // Fits uint32_t but lies above 2147483647; read as a signed 32-bit number it would be
  // -294967296, a negative elapsed time.
  EXPECT_TRUE(SpriteAnimationTick(sprite, 4000000000u));
  EXPECT_GT(sprite.CellTime, 0);
  EXPECT_NE(sprite.CellTime, kCellTimeStopped);
  const int32_t shown = Shown(sprite);
  EXPECT_TRUE(SpriteAnimationTick(sprite, 1));  // and it goes on normally
  EXPECT_EQ(Shown(sprite), (shown + 1) % 3);
}

// Each condition is set alone and undone before the next, so one cannot hide another. A tick of
// 500 against a cell time of 100 would change the cell if it counted.
TEST(CellAnimationTest, TickSkipsHeldHiddenAndImagelessSprites) {
  Surface sheet;
  test::SolidFill(sheet, 64, 16, 0);
  test::CellGroupsSet(sheet, {{Strip(0, 100), Strip(1, 100)}});
  Sprite sprite;
  ASSERT_TRUE(SpriteCharacterSet(sprite, &sheet, 0, 0, 0, 2, 1));
  sprite.AnimationHold = 1;
  EXPECT_FALSE(SpriteAnimationTick(sprite, 500));
  sprite.AnimationHold = 0;
  sprite.Visible = 0;
  EXPECT_FALSE(SpriteAnimationTick(sprite, 500));
  sprite.Visible = 1;
  sprite.Surface = nullptr;
  EXPECT_FALSE(SpriteAnimationTick(sprite, 500));
  EXPECT_EQ(Shown(sprite), 0);
  EXPECT_EQ(sprite.CellTime, 100);
}

// With the layer at x = 100 and the sprite at 5, 5, the old cell covers 105, 5 to 145, 45 and the
// new one 105, 5 to 115, 15. The new area lies inside the old, so their union is the old one.
TEST(CellAnimationTest, TickMarksTheOldAndTheNewLookDirty) {
  Surface sheet;
  test::SolidFill(sheet, 64, 64, 0);
  test::CellGroupsSet(sheet, {{ShowCell(0, 0, 40, 40, 100), ShowCell(0, 0, 10, 10, 100)}});
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  layer->X = 100;
  auto owned = std::make_unique<Sprite>();
  ASSERT_TRUE(SpriteCharacterSet(*owned, &sheet, 0, 5, 5, 2, 1));
  EXPECT_EQ(owned->W, 40);
  // The layer takes ownership and owned is empty from here on, so the returned pointer is the one
  // to use.
  Sprite* sprite = LayerSpriteAdd(*layer, std::move(owned));
  list.DirtyRect = {};
  EXPECT_FALSE(SpriteAnimationTick(*sprite, 99));
  EXPECT_TRUE(list.DirtyRect.Empty());
  EXPECT_TRUE(SpriteAnimationTick(*sprite, 1));
  EXPECT_EQ(sprite->W, 10);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{105, 5, 145, 45}));
}

// Two groups make 0 and 1 the valid numbers, so -1 and 2 lie just outside. A refused set leaves
// the sprite as it was: X keeps 77, not the 1 passed.
TEST(SpriteSetTest, CharacterSetRefusesMissingImageOrGroup) {
  Surface sheet;
  test::SolidFill(sheet, 64, 16, 0);
  test::CellGroupsSet(sheet, {{Strip(0, 100)}, {Strip(1, 100)}});
  Sprite sprite;
  sprite.X = 77;
  EXPECT_FALSE(SpriteCharacterSet(sprite, nullptr, 0, 1, 1, 2, 1));
  EXPECT_FALSE(SpriteCharacterSet(sprite, &sheet, -1, 1, 1, 2, 1));
  EXPECT_FALSE(SpriteCharacterSet(sprite, &sheet, 2, 1, 1, 2, 1));
  EXPECT_EQ(sprite.X, 77);
  EXPECT_EQ(sprite.Surface, nullptr);
  EXPECT_TRUE(SpriteCharacterSet(sprite, &sheet, 1, 3, 4, 0, 0));
  EXPECT_EQ(sprite.Character, 1);
  EXPECT_EQ(Shown(sprite), 1);
  EXPECT_EQ(sprite.CellTime, kCellTimeStopped);
  EXPECT_EQ(sprite.Visible, 0);
  EXPECT_EQ(sprite.X, 3);
  EXPECT_EQ(sprite.Y, 4);
}

// The caller brings the records, so no group of the image is involved and Character is -1. Unlike
// SpriteCharacterSet, a null image still returns true, but the sprite ends up without cells.
TEST(SpriteSetTest, CellsSetCopiesTheRecordsOnlyWithAnImage) {
  Surface sheet;
  test::SolidFill(sheet, 64, 16, 0);
  const CellRecord cells[] = {Strip(2, 100), Strip(4, 100)};
  Sprite sprite;
  EXPECT_TRUE(SpriteCellsSet(sprite, &sheet, 1, 2, 2, 1, cells, 2));
  EXPECT_EQ(sprite.Character, -1);
  EXPECT_EQ(sprite.CellCount(), 2);
  EXPECT_EQ(Shown(sprite), 2);
  SpriteAnimationTick(sprite, 100);
  EXPECT_EQ(Shown(sprite), 4);
  EXPECT_TRUE(SpriteCellsSet(sprite, nullptr, 1, 2, 2, 1, cells, 2));
  EXPECT_EQ(sprite.CellCount(), 0);
}

// Renders a glyph as a 12 x 24 image and remembers what it was asked.
int32_t g_rendered_slot = -1;
bool g_rendered_whole = false;
// Gives the sprite an image of its own and sets its size and source rectangle to match. The flag
// is false for one character from SpriteCharSet and true for a text from SpriteTextSet.
bool FakeGlyph(int32_t slot, Sprite& sprite, bool whole_text) {
  g_rendered_slot = slot;
  g_rendered_whole = whole_text;
  auto glyph = test::SolidSurface(12, 24, 0xFFFFFF);
  test::MaskAdd(*glyph, 0, kSurfaceMasked);
  SpriteSurfaceOwn(sprite, std::move(glyph));
  sprite.W = 12;
  sprite.H = 24;
  sprite.SourceRect = {0, 0, 12, 24};
  return true;
}

TEST(SpriteSetTest, TextGlyphs) {
  SpriteGlyphRendererSet(FakeGlyph);
  Sprite sprite;
  EXPECT_FALSE(SpriteCharSet(sprite, nullptr, 0, 0, 0, 0, 0, 0, 0));
  // In Shift-JIS 0x82 opens a two-byte character, so both bytes are kept. Of "Ab" below, A stands
  // alone and the second entry is 0.
  ASSERT_TRUE(SpriteCharSet(sprite, "\x82\xA0", 10, 20, 3, 0x123456, 2, -1, -1));
  EXPECT_EQ(sprite.CharCode[0], 0x82);
  EXPECT_EQ(sprite.CharCode[1], 0xA0);
  EXPECT_EQ(sprite.Kind, kSpriteTextGlyph);
  EXPECT_EQ(g_rendered_slot, 3);
  EXPECT_FALSE(g_rendered_whole);
  EXPECT_EQ(sprite.X, 10);
  EXPECT_EQ(sprite.TextColor, 0x123456);
  ASSERT_NE(sprite.Surface, nullptr);
  EXPECT_EQ(sprite.Surface, sprite.OwnedSurface.get());
  ASSERT_TRUE(SpriteCharSet(sprite, "Ab", 0, 0, 1, 0, 0, 0, 0));
  EXPECT_EQ(sprite.CharCode[0], 'A');
  EXPECT_EQ(sprite.CharCode[1], 0);
  EXPECT_FALSE(sprite.Text.has_value());

  ASSERT_TRUE(SpriteTextSet(sprite, nullptr, 0, 0, 4, 0, 0, 0, 0));
  EXPECT_EQ(sprite.Text, std::optional<std::string>(" "));
  EXPECT_TRUE(g_rendered_whole);
  ASSERT_TRUE(SpriteTextSet(sprite, "choice", 0, 0, 4, 0, 0, 0, 0));
  EXPECT_EQ(*sprite.Text, "choice");

  SpriteRelease(sprite);
  EXPECT_EQ(sprite.Surface, nullptr);
  EXPECT_EQ(sprite.OwnedSurface, nullptr);
  EXPECT_FALSE(sprite.Text.has_value());
  SpriteGlyphRendererSet(nullptr);
}

// A glyph number is the index of a cell group in the font image: glyph 1 of the first image shows
// strip cell 3.
TEST(SpriteSetTest, FontGlyphsShowTheirGroupOfTheFontImage) {
  test::SolidFill(OriginalFontSurface, 64, 16, 0);
  test::CellGroupsSet(OriginalFontSurface, {{Strip(0, 0)}, {Strip(3, 0)}});
  test::SolidFill(GraphicFontSurface, 64, 16, 0);
  test::CellGroupsSet(GraphicFontSurface, {{Strip(1, 0)}, {Strip(2, 0)}, {Strip(5, 0)}});
  Sprite original;
  EXPECT_TRUE(SpriteOriginalFontCharSet(original, 1, 7, 8, 0xFF0000, 2, 3, 4));
  EXPECT_EQ(original.Kind, kSpriteOriginalFont);
  EXPECT_EQ(original.Surface, &OriginalFontSurface);
  // The 1 is the glyph number from the call, which FontSlot carries for this kind of sprite.
  EXPECT_EQ(original.FontSlot, 1);
  EXPECT_EQ(original.Visible, 1);
  EXPECT_EQ(original.AnimMode, 0);
  EXPECT_EQ(original.TextColor, 0xFF0000);
  EXPECT_EQ(original.BorderColor, 4);
  EXPECT_EQ(Shown(original), 3);
  Sprite graphic;
  EXPECT_TRUE(SpriteGraphicFontCharSet(graphic, 2, 0, 0));
  EXPECT_EQ(graphic.Kind, kSpriteGraphicFont);
  EXPECT_EQ(graphic.Surface, &GraphicFontSurface);
  EXPECT_EQ(Shown(graphic), 5);
  // Both images outlive the test. SurfaceRelease keeps the cell table, so that needs its own call.
  OriginalFontSurface.SurfaceRelease();
  OriginalFontSurface.Cells.CellTableFree();
  GraphicFontSurface.SurfaceRelease();
  GraphicFontSurface.Cells.CellTableFree();
}

TEST(SpriteCopyTest, OwnedImageAndTextAreDuplicatedSharedOnesAreNot) {
  Surface shared;
  test::SolidFill(shared, 4, 4, 0x010203);
  auto source = std::make_unique<Sprite>();
  auto image = test::SolidSurface(3, 2, 0xA0B0C0);
  test::MaskAdd(*image, 0x00808080, kSurfaceMasked);
  test::PixelSet(*image, 2, 1, 0x0000FF);
  SpriteSurfaceOwn(*source, std::move(image));
  source->Kind = kSpriteOwnedImage;
  source->Text = "text";
  source->Cells = {Strip(1, 10), Strip(2, 10)};
  source->X = 9;
  source->Sequence = 4;

  Sprite copy;
  SpriteSurfaceOwn(copy, test::SolidSurface(1, 1, 0));  // freed by the copy
  SpriteCopy(copy, *source);
  ASSERT_NE(copy.Surface, nullptr);
  // Equal content at another address: had both sprites owned one image, both would free it.
  EXPECT_NE(copy.Surface, source->Surface);
  EXPECT_EQ(copy.Surface->Kind, kSurfaceMasked);
  EXPECT_EQ(test::PixelAt(*copy.Surface, 2, 1), 0x0000FFu);
  EXPECT_EQ(copy.Surface->MaskRow(0)[0], 0x00808080u);
  EXPECT_EQ(copy.Text, source->Text);
  EXPECT_EQ(copy.CellCount(), 2);
  EXPECT_EQ(copy.X, 9);
  EXPECT_EQ(copy.Sequence, 4);
  source.reset();  // the copy lives on with its own image
  EXPECT_EQ(test::PixelAt(*copy.Surface, 0, 0), 0xA0B0C0u);

  Sprite borrower;
  // Setting the pointer without SpriteSurfaceOwn makes this sprite a borrower, and a copy of it
  // receives the same pointer.
  borrower.Surface = &shared;
  Sprite second;
  SpriteCopy(second, borrower);
  EXPECT_EQ(second.Surface, &shared);
  SpriteRelease(second);
  // A released Surface would have the kind kSurfaceEmpty.
  EXPECT_EQ(shared.Kind, kSurfaceOpaque);  // not the copy's to free
}

// A copied image has a narrow mask in step with its mask plane when its
// source had one, and none when the source had none.
TEST(SpriteCopyTest, CopiedImageKeepsTheNarrowMaskOfItsSource) {
  for (bool narrow : {true, false}) {
    auto source = std::make_unique<Sprite>();
    auto image = test::SolidSurface(3, 2, 0xA0B0C0);
    test::MaskAdd(*image, 0x00808080, kSurfaceMasked);
    test::MaskSet(*image, 1, 1, 0x00FFFFFF);
    if (narrow) {
      // Built after the last write to the mask, because it holds a copy of the greys.
      ASSERT_TRUE(image->MaskNarrowBuild());
    }
    SpriteSurfaceOwn(*source, std::move(image));
    source->Kind = kSpriteOwnedImage;
    Sprite copy;
    SpriteCopy(copy, *source);
    ASSERT_NE(copy.Surface, nullptr);
    EXPECT_EQ(copy.Surface->MaskNarrowFormGet(), narrow ? MaskNarrowForm::Plain : MaskNarrowForm::None);
    EXPECT_TRUE(test::MaskNarrowInStep(*copy.Surface));
  }
}

}  // namespace
}  // namespace kiru
