// The default text style and the font-slot setting commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "graphics/font.h"
#include "script/cmd_setting.h"
#include "shell/application.h"
#include "shell/system_data.h"

namespace kiru {
namespace {

using test::Call;
using test::Operands;

// The font slots are shared by the process, so they are reset on both sides of a test. The fresh
// engine and application do not cover them.
class SettingTest : public ::testing::Test {
 protected:
  void SetUp() override { FontSlotSettingsReset(); }
  void TearDown() override { FontSlotSettingsReset(); }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
};

TEST_F(SettingTest, DefaultStyleAndColours) {
  EXPECT_EQ(app.DefaultTextEffect, kTextStyleAntialiased);
  // The command's numbers 0 to 3 are stored as 1 to 4. That keeps 0 free for FontStyleResolve,
  // where it asks for the default style, so operand 2 is stored as 3 and resolves to 3.
  for (int32_t effect = 0; effect < 4; ++effect) {
    Call(engine, CommandDefaultFontEffect, Operands().Int(effect));
    EXPECT_EQ(app.DefaultTextEffect, effect + 1);
    EXPECT_EQ(FontStyleResolve(0), effect + 1);
  }
  Call(engine, CommandDefaultFontEffect, Operands());
  // The value is still the 4 stored by the last round of the loop.
  EXPECT_EQ(app.DefaultTextEffect, kTextStyleBorder) << "no operand changes nothing";
  Call(engine, CommandDefaultFontEffect, Operands().Int(INT32_MAX));
  EXPECT_EQ(FontStyleResolve(0), kTextStylePlain) << "an unknown style draws plain";

  struct Case {
    int32_t given;
    int32_t stored;
  };
  // Colours from 0 to 0xFFFFFF are kept as they are. Anything outside, such as 0x1000000 or -5, is
  // stored as -1, so no stray high bits reach the drawing.
  for (const Case c : {Case{0x123456, 0x123456}, Case{0, 0}, Case{0xFFFFFF, 0xFFFFFF}, Case{0x1000000, -1},
                       Case{-5, -1}, Case{-1, -1}}) {
    SCOPED_TRACE(c.given);
    Call(engine, CommandDefaultTextShadowColor, Operands().Int(c.given));
    Call(engine, CommandDefaultTextBorderColor, Operands().Int(c.given));
    EXPECT_EQ(app.DefaultTextShadowColor, c.stored);
    EXPECT_EQ(app.DefaultTextBorderColor, c.stored);
  }
}

TEST_F(SettingTest, DefaultFontSetByOperandCount) {
  struct Case {
    const char* name;
    std::vector<int32_t> numbers;  // after slot and face
    int32_t height, width, weight, advance, lineHeight;
  };
  // The operand count, slot and face included, decides the meaning. Four give height and weight;
  // five put a width between them; six give height, weight, advance and line height; seven add the
  // width. Without an advance the height is used. With five, the line height is the width, 18, or
  // the height when the width is 0.
  const Case cases[] = {
      {"four", {20, 700}, 20, 0, 700, 20, 20},
      {"five", {20, 18, 400}, 20, 18, 400, 20, 18},
      {"five, width 0", {20, 0, 400}, 20, 0, 400, 20, 20},
      {"six", {22, 400, 26, 30}, 22, 0, 400, 26, 30},
      {"seven", {22, 12, 400, 26, 30}, 22, 12, 400, 26, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the default slots, so a field the command leaves out cannot pass with a
    // value from the row before.
    FontSlotSettingsReset();
    Operands ops;
    ops.Int(3).Text("IPAGothic");
    for (int32_t n : c.numbers) ops.Int(n);
    Call(engine, CommandDefaultFontSet, ops);
    const FontSlotSettings& s = *FontSlotSettingsGet(3);
    EXPECT_EQ(s.Font.Height, c.height);
    EXPECT_EQ(s.Font.Width, c.width);
    EXPECT_EQ(s.Font.Weight, c.weight);
    EXPECT_STREQ(s.Font.FaceName, "IPAGothic");
    // No operand carries the character set; the 128 comes from the reset settings and must survive
    // the command.
    EXPECT_EQ(s.Font.CharSet, 128) << "the other fields stay";
    EXPECT_EQ(FontSlotCellAdvance(3), c.advance);
    EXPECT_EQ(FontSlotLineHeight(3), c.lineHeight);
  }
}

TEST_F(SettingTest, DefaultFontSetRefusesBadSlotsAndCountsAndCutsTheFace) {
  // This has to be a copy: a reference would follow the slot, and the comparisons below would hold
  // whatever the commands did.
  const FontSlotSettings before = *FontSlotSettingsGet(0);
  Call(engine, CommandDefaultFontSet, Operands().Int(10).Text("x").Int(30).Int(400));
  Call(engine, CommandDefaultFontSet, Operands().Int(-1).Text("x").Int(30).Int(400));
  // Three operands are too few and the eight of the next call too many; four to seven are
  // accepted.
  Call(engine, CommandDefaultFontSet, Operands().Int(0).Text("x").Int(30));
  Call(engine, CommandDefaultFontSet, Operands().Int(0).Text("x").Int(30).Int(1).Int(2).Int(3).Int(4).Int(5));
  EXPECT_EQ(FontSlotSettingsGet(0)->Font.Height, before.Font.Height);
  EXPECT_STREQ(FontSlotSettingsGet(0)->Font.FaceName, before.Font.FaceName);
  EXPECT_EQ(FontSlotSettingsGet(0)->CellAdvance, before.CellAdvance);

  const std::string longFace(40, 'F');
  Call(engine, CommandDefaultFontSet, Operands().Int(0).Text(longFace).Int(16).Int(400));
  // The face name field holds 32 bytes with its closing NUL, so 31 of the 40 letters remain.
  EXPECT_EQ(std::string(FontSlotSettingsGet(0)->Font.FaceName), longFace.substr(0, 31));
}

}  // namespace
}  // namespace kiru
