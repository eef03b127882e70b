// The save-data commands: the date formatter, the display settings, saving
// inside and outside choices, load requests, and a slot drawn into a layer.
#include "script/cmd_save_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.h"
#include "graphics/font.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "script/save_data.h"
#include "script_fixture.h"
#include "support/box_font.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::Call;
using test::Operands;

TEST(SaveDataDateFormatTest, IntegersOnlyThroughOurOwnFormatter) {
  // Integer conversions and %c take a value, while %s, %n, %p and %f come out as written and use
  // none up. In the fourth row the single 5 therefore still reaches %d. A precision of 0 prints
  // nothing for the value 0, as in C.
  const struct {
    const char* format;
    std::vector<int32_t> values;
    std::string want;
  } cases[] = {
      {kSaveDataDefaultDateFormat, {2007, 3, 4, 9, 5}, "2007/03/04 09:05"},
      {"%2.2d/%2.2d", {3, 4}, "03/04"},
      {"%d %d", {1}, "1 0"},  // values run out: 0
      {"%s %n %p %f %d %%", {5}, "%s %n %p %f 5 %"},
      {"%-5d|%5d|%05d|%.3d|%.0d", {42, 42, -42, 7, 0}, "42   |   42|-0042|007|"},
      {"%x %X %#x %#o %o %u", {255, 255, 255, 8, 8, -1}, "ff FF 0xff 010 10 4294967295"},
      {"%+d % d %ld %lld %hd %c", {5, 5, 6, 7, 8, 'A'}, "+5  5 6 7 8 A"},
      {"%d", {INT32_MIN}, "-2147483648"},
      {"%", {1}, "%"},
      {"\x82\xa0%d\x82\xa2",
       {1},
       "\x82\xa0"
       "1\x82\xa2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaveDataDateFormat(c.format, c.values.data(), static_cast<int32_t>(c.values.size())), c.want) << c.format;
  }
  const int32_t one = 1;
  // The width asks for far more than the limit, so the result stops at 255 bytes instead of
  // growing to the requested size.
  EXPECT_EQ(SaveDataDateFormat("%999999999d", &one, 1).size(), 255u) << "a field is at most 255 wide";
  std::string wide;
  // These are 200 two-byte characters, 400 bytes in all. The limit of 255 falls inside the 128th,
  // so 127 whole characters remain, which is 254 bytes.
  for (int i = 0; i < 200; ++i) wide += "\x82\xa0";
  EXPECT_EQ(SaveDataDateFormat(wide, nullptr, 0).size(), 254u) << "cut before a character the limit splits";
}

TEST(SaveDataDateFormatTest, EachCodeGivesItsField) {
  SaveDataDisplaySettings s;
  // Codes 1 to 4 give the year, the year within its century (2007 gives 7), the month and the day.
  // Codes 11 to 14 give the hour on a 12-hour clock (15 gives 3), the hour on a 24-hour clock, the
  // minute and the second. An unknown code such as 99 gives 0.
  s.DateCodes = {1, 2, 3, 4, 11, 12, 13, 14, 99};
  s.DateFormat = "%d %d %d %d %d %d %d %d %d";
  LocalDateTime t;
  t.year = 2007;
  t.month = 3;
  t.day = 4;
  t.hour = 15;
  t.minute = 6;
  t.second = 7;
  EXPECT_EQ(SaveDataDateText(s, t), "2007 7 3 4 3 15 6 7 0");
  // The 4 behind the 0 is not read, so the second conversion has no value left and prints 00.
  s.DateCodes = {3, 0, 4};  // the list ends at the first 0
  s.DateFormat = "%2.2d/%2.2d";
  EXPECT_EQ(SaveDataDateText(s, t), "03/00");
}

// Members are destroyed in reverse order, so screen goes before the engine inside fresh. That is
// why TearDown clears the engine's pointers first. cd comes after dir for the same reason: the
// working directory is left before its folder goes.
class CmdSaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FontSlotSettingsReset();
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 640, 480));
    // SaveDataWriteSlot is given no screen, so the picture for its thumbnail has to be reachable
    // through this global one.
    GameScreenSet(&screen);
    engine.LayerList = screen.Layers.get();
  }
  void TearDown() override {
    engine.Stack.Clear();
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
    FontSlotSettingsReset();
    // The display settings and the thumbnail size are shared by the whole process and kept apart
    // from each other, so each is put back to its default.
    SaveDataDisplayGet() = SaveDataDisplaySettings{};
    SaveDataThumbnailSizeSet(kSaveDataThumbnailWidth, kSaveDataThumbnailHeight);
  }
  // -1 stands for a missing or non-integer result; the commands tested here answer 0 or 1.
  int32_t IntOf(const ScriptResult& r) { return r && r->type == kValueInt ? r->value : -1; }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::TempDir dir{"kiru-save-cmd"};
  test::ScopedCurrentDirectory cd{dir.path()};
  test::BoxFontScope box;
  WindowScreen screen;
};

TEST_F(CmdSaveDataTest, TheDisplaySettingsCommands) {
  // This refers to the live settings, so each command's effect shows in s without fetching them
  // again.
  SaveDataDisplaySettings& s = SaveDataDisplayGet();
  // Without operands the command hides the thumbnail by clearing its bit in Parts. With four it
  // sets the bit, the position and the size.
  Call(engine, CommandSaveDataDisplaySetToGraphic, Operands());
  EXPECT_EQ(s.Parts & kSaveDataShowThumbnail, 0u);
  Call(engine, CommandSaveDataDisplaySetToGraphic, Operands().Int(1).Int(2).Int(160).Int(120));
  EXPECT_NE(s.Parts & kSaveDataShowThumbnail, 0u);
  EXPECT_EQ(s.ThumbnailX, 1);
  int32_t w = 0;
  int32_t h = 0;
  SaveDataThumbnailSizeGet(w, h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  // Width and height are accepted or refused together: the height 99999 is out of bounds, so the
  // earlier 160 x 120 stays.
  Call(engine, CommandSaveDataDisplaySetToGraphic, Operands().Int(0).Int(0).Int(0).Int(99999));
  SaveDataThumbnailSizeGet(w, h);
  EXPECT_EQ(w, 160) << "a size out of bounds leaves the size";
  // Later saves store thumbnails of the size.
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, ""));
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(SaveDataThumbnailRead(1, bmp));
  // A BMP file keeps its width at byte 18 and its height at byte 22, both as little-endian 32-bit
  // numbers.
  EXPECT_EQ(LeI32At(bmp.data() + 18), 160);
  EXPECT_EQ(LeI32At(bmp.data() + 22), 120);

  // The operands are x, y, the format and then the date codes. Unused places in the array of 16
  // stay 0, and a 0 ends the list.
  Call(engine, CommandSaveDataDisplaySetToDate, Operands().Int(7).Int(8).Text("%2.2d-%2.2d").Int(3).Int(4));
  EXPECT_EQ(s.DateX, 7);
  EXPECT_EQ(*s.DateFormat, "%2.2d-%2.2d");
  EXPECT_EQ(s.DateCodes, (std::array<int32_t, 16>{3, 4}));
  Call(engine, CommandSaveDataDisplaySetToDate, Operands().Int(1));
  EXPECT_EQ(s.Parts & kSaveDataShowDate, 0u);
  EXPECT_EQ(*s.DateFormat, "%2.2d-%2.2d") << "a format stays until replaced";

  Call(engine, CommandSaveDataDisplaySetToComment2, Operands().Int(1).Int(2).Int(30).Int(40));
  EXPECT_EQ(s.Line2Rect, (ScreenRect{1, 2, 30, 40}));
  // Two operands give a position without a rectangle. The rectangle from the call before is
  // emptied, while the line stays shown.
  Call(engine, CommandSaveDataDisplaySetToComment2, Operands().Int(1).Int(2));
  EXPECT_TRUE(s.Line2Rect.Empty());
  EXPECT_NE(s.Parts & kSaveDataShowLine2, 0u);
  Call(engine, CommandSaveDataDisplaySetToComment1, Operands().Int(3));
  EXPECT_EQ(s.Parts & kSaveDataShowLine1, 0u);
  Call(engine, CommandSaveDataDisplaySetToComment1Font, Operands().Int(2));
  EXPECT_EQ(s.Line1Font.Slot, 2);
  // Only the slot was given, and -1 marks the effect as not set.
  EXPECT_EQ(s.Line1Font.Effect, -1);
  Call(engine, CommandSaveDataDisplaySetToFont, Operands().Int(1).Int(3).Int(0x123456));
  EXPECT_EQ(s.Font.Color, 0x123456);
}

TEST_F(CmdSaveDataTest, SavingInsideAChoiceOrAButtonScriptCopiesTheStateFromBefore) {
  EXPECT_EQ(IntOf(Call(engine, CommandSaveDataCheck, Operands())), 0);
  // It gives no value: a script's assignment of it stores nothing.
  engine.Flag[1] = 7;
  // The assignment runs in a real script because the point is what the interpreter does with a
  // command that returns no value: Flag[1] must keep its 7.
  test::PushCompiled(engine, test::CompileText("Flag[1] = SaveDataSave(3, \"fresh\")\n"));
  ScriptStackRun(engine);
  EXPECT_EQ(engine.Flag[1], 7);
  std::string comment;
  ASSERT_TRUE(SaveDataCommentRead(3, comment));
  EXPECT_EQ(comment, "fresh");

  // The three rounds cover the states in which a save must not take the live engine: WaitKind 1,
  // WaitKind 2 and a script marked as subMenuScript.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    Script* top = test::PushCompiled(engine, test::CompileText("Wait(1)\n"));
    engine.WaitKind = way == 0 ? 1 : way == 1 ? 2 : 0;
    top->subMenuScript = way == 2 ? 1 : 0;
    // Removes the copy left by the round before, so the first save of this round finds none.
    HostFileRemove("savedata.---");
    const std::string before = comment;
    // The command returns no value here either, so a script cannot tell a save that did nothing
    // from one that worked. The test has to look at the slot's comment.
    EXPECT_FALSE(Call(engine, CommandSaveDataSave, Operands().Int(3).Text("no copy")).has_value());
    ASSERT_TRUE(SaveDataCommentRead(3, comment));
    EXPECT_EQ(comment, before) << "without a whole copy the slot keeps its comment";
    engine.Flag[1] = way + 10;
    // The copy is written while Flag[1] is way + 10, and the flag is then zeroed. Reading slot 3
    // back can give way + 10 only if the slot came from the copy; the live state would give 0.
    ASSERT_TRUE(SaveDataWriteNamed(kSaveDataButtonFile, engine, nullptr));
    engine.Flag[1] = 0;
    EXPECT_FALSE(Call(engine, CommandSaveDataSave, Operands().Int(3).Text("copied")).has_value());
    ASSERT_TRUE(SaveDataCommentRead(3, comment));
    EXPECT_EQ(comment, "copied");
    // The stack and the wait are cleared before the slot is read, so what the engine holds
    // afterwards does not come from this round's setup.
    engine.Stack.Clear();
    engine.WaitKind = 0;
    ASSERT_TRUE(SaveDataReadSlot(3, engine));
    EXPECT_EQ(engine.Flag[1], way + 10) << "the state before the choice or the button";
  }
}

TEST_F(CmdSaveDataTest, ALoadIsAskedForOnlyForASlotThatIsThere) {
  // Neither slot -1 nor the unwritten slot 4 may raise the request. The same call for slot 4
  // succeeds once the file exists.
  Call(engine, CommandSaveDataLoad, Operands().Int(-1));
  Call(engine, CommandSaveDataLoad, Operands().Int(4));
  EXPECT_FALSE(app.LoadRequest);
  ASSERT_TRUE(SaveDataWriteSlot(4, engine, ""));
  Call(engine, CommandSaveDataLoad, Operands().Int(4));
  // The command does not load by itself; it leaves a request flag and the slot number in the
  // application.
  EXPECT_TRUE(app.LoadRequest);
  EXPECT_EQ(app.LoadRequestSlot, 4);
}

TEST_F(CmdSaveDataTest, TheSmallSlotCommands) {
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, "one"));
  Call(engine, CommandSaveDataCopy, Operands().Int(1).Int(2));
  // Slot 5 does not exist, so the copy must not leave an empty slot 6 behind.
  Call(engine, CommandSaveDataCopy, Operands().Int(5).Int(6));
  EXPECT_TRUE(dir.Exists("savedata.002"));
  EXPECT_FALSE(dir.Exists("savedata.006"));
  Call(engine, CommandSaveDataCommentChange, Operands().Int(2).Text("two"));
  std::string comment;
  SaveDataCommentRead(2, comment);
  EXPECT_EQ(comment, "two");
  Call(engine, CommandSaveDataDelete, Operands().Int(2));
  EXPECT_FALSE(dir.Exists("savedata.002"));
  EXPECT_EQ(IntOf(Call(engine, CommandSaveDataCheck, Operands().Int(1))), 1);
}

// The new frame, whether it is the shown picture or a transition has taken
// it apart.
TEST_F(CmdSaveDataTest, TheThumbnailIsTheScreen) {
  screen.BackBuffer.SurfaceFill(0x336699);
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, ""));
  // Now the frame lives in the split surface and the back buffer is black. Slot 2 can get the
  // colour only from the split, and its thumbnail must equal the one of slot 1.
  NewFrameSplit(screen).SurfaceFill(0x336699);
  screen.BackBuffer.SurfaceFill(0);
  ASSERT_TRUE(SaveDataWriteSlot(2, engine, ""));
  std::vector<uint8_t> second;
  ASSERT_TRUE(SaveDataThumbnailRead(2, second));
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(SaveDataThumbnailRead(1, bmp));
  // 54 bytes of header plus 80 x 60 pixels of 3 bytes: 54 + 14400 = 14454. A row is 240 bytes, a
  // multiple of 4, so BMP adds no padding.
  ASSERT_EQ(bmp.size(), 14454u);
  // BMP stores blue first, so 0x336699 reads as 99, 66, 33.
  EXPECT_EQ(bmp[54], 0x99);
  EXPECT_EQ(bmp[55], 0x66);
  EXPECT_EQ(bmp[56], 0x33);
  EXPECT_EQ(second, bmp);
}

TEST_F(CmdSaveDataTest, ASlotIsDrawnIntoAFreshLayer) {
  GraphicLayer* old = LayerCreate(*engine.LayerList, 70);
  // The sprite at X 999 marks the old contents. Had it survived the drawing, the count of four
  // sprites below would be wrong.
  auto stale = std::make_unique<Sprite>();
  stale->X = 999;
  LayerSpriteAdd(*old, std::move(stale));
  EXPECT_EQ(IntOf(Call(engine, CommandGraphicCreateSaveData, Operands().Int(70).Int(1).Int(0))), 0);
  EXPECT_EQ(LayerFind(*engine.LayerList, 70), old) << "three operands: the layer is left alone";
  EXPECT_EQ(IntOf(Call(engine, CommandGraphicCreateSaveData, Operands().Int(70).Int(1).Int(0).Int(0))), 0)
      << "no such slot";

  engine.IndexText = "XXindex";
  // The first two characters of the index text are left out when it is drawn, so "XXindex" shows
  // as "index".
  app.SaveDataIndexCommentStartLength = 2;
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, "comment"));
  // The effect is remembered because drawing a slot must not leave the application's default text
  // effect changed.
  const int32_t effect = app.DefaultTextEffect;
  EXPECT_EQ(IntOf(Call(engine, CommandGraphicCreateSaveData, Operands().Int(70).Int(1).Int(100).Int(200))), 1);
  EXPECT_EQ(app.DefaultTextEffect, effect);
  // The layer is looked up again after each drawing, since the command replaces it and the old
  // pointer may no longer be valid.
  GraphicLayer* layer = LayerFind(*engine.LayerList, 70);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->X, 100);
  EXPECT_EQ(layer->Y, 200);
  EXPECT_EQ(layer->Visible, 1);
  ASSERT_EQ(layer->SpriteCount, 4);  // thumbnail, date, line 1, line 2
  const Sprite& thumb = *layer->Sprites[0];
  EXPECT_EQ(thumb.Kind, kSpriteOwnedImage);
  EXPECT_EQ(thumb.X, 5);
  EXPECT_EQ(thumb.W, 80);
  EXPECT_EQ(thumb.H, 60);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(layer->Sprites[i]->Kind, kSpriteTextGlyph);
  EXPECT_EQ(layer->Sprites[2]->Text, std::string("index"));
  EXPECT_EQ(layer->Sprites[3]->Text, std::string("comment"));
  EXPECT_EQ(layer->Sprites[1]->X, 140);

  // Line 2 wrapped in a rectangle too small for it ends with an ellipsis.
  Call(engine, CommandSaveDataDisplaySetToComment2, Operands().Int(140).Int(45).Int(200).Int(70));
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, std::string(60, 'w')));
  EXPECT_EQ(IntOf(Call(engine, CommandGraphicCreateSaveData, Operands().Int(70).Int(1).Int(0).Int(0))), 1);
  layer = LayerFind(*engine.LayerList, 70);
  const Sprite& last = *layer->Sprites[layer->SpriteCount - 1];
  // 0x81 0x63 is the ellipsis in Shift-JIS.
  EXPECT_EQ(last.CharCode[0], 0x81);
  EXPECT_EQ(last.CharCode[1], 0x63);
  EXPECT_LT(layer->SpriteCount, 3 + 60);
  EXPECT_EQ(layer->CursorX, 0) << "the layer's cursor is given back";
}

}  // namespace
}  // namespace kiru
