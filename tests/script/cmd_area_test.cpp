// The text-window button commands, run through the step loop: the flag
// words, the operand forms of the button settings with their box, the
// numbered and hover buttons, and the sub-menu script.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "script/area_setting.h"
#include "script/engine.h"
#include "shell/doors.h"

namespace kiru {
namespace {

// Copies the whole setting as 17 integers in declaration order, so one comparison covers every
// field and a failure prints all of them. The copy is sized by the struct, not by the array, so
// AreaSetting must stay trivially copyable and no larger than 17 int32_t.
std::array<int32_t, 17> Fields(const AreaSetting& s) {
  std::array<int32_t, 17> out{};
  std::memcpy(out.data(), &s, sizeof s);
  return out;
}

// The pop-up menu as the sub-menu script takes it away and gives it back.
class MenuRecorder : public WindowDoor {
 public:
  // Members are built in declaration order, so calls exists before use_ receives this, and it
  // outlives use_ on destruction. Keep use_ declared last.
  MenuRecorder() : use_(WindowDoorSlot(), this) {}
  bool PopupMenuTakeAway() override {
    calls.push_back("take");
    return true;
  }
  void PopupMenuGiveBack() override { calls.push_back("give"); }
  std::vector<std::string> calls;

 private:
  ScopedDoor<WindowDoor> use_;
};

class AreaCommandTest : public ::testing::Test {
 protected:
  // Runs a script text to its end; the results of the statements go into
  // Flag elements.
  void Run(const std::string& text) {
    // The engine is shared by successive Run calls of one test, so settings and flags left by one
    // script are what the next one starts from.
    test::PushCompiled(engine, test::CompileText(text));
    ScriptStackRun(engine);
  }
  // Each operand's value is its own position, so an expected field value tells which operand it
  // came from. With n = 3 the text is "AreaSetSkip(1, 2, 3)"; with n = 0 the operand list is
  // empty.
  static std::string Counting(const char* command, int32_t n) {
    std::string text = std::string(command) + "(";
    for (int32_t i = 1; i <= n; ++i) text += (i > 1 ? ", " : "") + std::to_string(i);
    return text + ")";
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
};

TEST_F(AreaCommandTest, TheFlagWordsStartAtTheirDefaultsAndAreSetAndRead) {
  Run("Flag[1] = SelectFunctionGet() Flag[2] = MouseSelectFunctionGet() Flag[3] = KeyWaitFunctionGet()");
  EXPECT_EQ(engine.Flag[1], 0x7F);
  EXPECT_EQ(engine.Flag[2], 0);
  EXPECT_EQ(engine.Flag[3], 0x7FF);
  // The Get command given an operand stores it first and then returns it, so both the word and
  // Flag[3] become 7.
  Run("SelectFunctionSet(5) MouseSelectFunctionSet(6) Flag[3] = KeyWaitFunctionGet(7)");
  EXPECT_EQ(engine.SelectButtonFlagWord, 5);
  EXPECT_EQ(engine.MouseSelectButtonFlagWord, 6);
  EXPECT_EQ(engine.KeyWaitButtonFlagWord, 7);
  EXPECT_EQ(engine.Flag[3], 7);
}

TEST_F(AreaCommandTest, ButtonSettingsTakeTheirOperandCounts) {
  // Marks a field for which the operand form supplies no value.
  constexpr int32_t N = -1;
  struct Case {
    int32_t count;
    std::array<int32_t, 17> fields;  // enabled, layer, x1, y1, x2, y2, base, sx, sy, normal, focus, fourth,
                                     // disabled, focus sound, select sound, disabled sound, flags
    bool box;
  };
  // Operands do not map straight onto the fields: the eleventh is the disabled look and the
  // twelfth the fourth look, so 12 comes before 11 in the row for 12 operands. With 14 operands
  // there is no fourth look, and 12 to 14 are the sounds instead. Seven operands show the box yet
  // still apply the first five, while a sixteenth is dropped silently.
  const Case cases[] = {
      {0, {0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, false},  // switched off, the rest kept
      {3, {0, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, 0}, true},
      {5, {1, 1, 2, 3, 4, 5, N, N, N, N, N, N, N, N, N, N, 0}, false},
      {7, {1, 1, 2, 3, 4, 5, N, N, N, N, N, N, N, N, N, N, 0}, true},
      {11, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, N, 11, N, N, N, 0}, false},
      {12, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, N, N, N, 0}, false},
      {14, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, N, 11, 12, 13, 14, 0}, false},
      {15, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14, 15, 0}, false},
      {16, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14, 15, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    AreaSetting& skip = engine.AreaSettings[kAreaSetSkip];
    std::array<int32_t, 17> sevens;
    // A 7 left in a field shows that the command did not write it. Only the call without operands
    // may leave any; the other forms overwrite all 17 fields.
    sevens.fill(7);
    std::memcpy(static_cast<void*>(&skip), sevens.data(), sizeof skip);
    Run(Counting("AreaSetSkip", c.count) + " Flag[1] = AreaSetSkipCheck()");
    EXPECT_EQ(Fields(skip), c.fields);
    EXPECT_EQ(engine.Flag[1], c.fields[0]);
    // The case with 5 operands expects no box right after the one with 3 got its own, so this
    // fetch must run on every pass and empty the record.
    const std::vector<std::string> boxes = test::BoxesTaken();
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{"error: Command parameter counts no support\n\nCommand         "
                                                ":AreaSetSkip()\nparameter counts:" +
                                                std::to_string(c.count)});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  // Every setting has its command.
  const char* commands[] = {"AreaSetHistoryMode",     "AreaSetSkip",        "AreaSetAlreadySkip",
                            "AreaSetAutoMode",        "AreaSetWindowErase", "AreaSetHistoryNext",
                            "AreaSetHistoryPageNext", "AreaSetHistoryPrev", "AreaSetHistoryPagePrev",
                            "AreaSetHistoryLast",     "AreaSetHistoryHead", "AreaSetHistoryExit",
                            "AreaSetHistoryMouseR"};
  // The names must stand in the index order of AreaSettings. Each command writes its own layer,
  // for example 101 through AreaSetSkip at index 1, so a command bound to the wrong setting is
  // noticed.
  for (int32_t i = 0; i < kAreaSettingCount; ++i) {
    Run(std::string(commands[i]) + "(" + std::to_string(100 + i) + ", 1, 2, 3, 4)");
    EXPECT_EQ(engine.AreaSettings[i].Layer, 100 + i) << commands[i];
  }
  // The loop has just switched this setting on, so the 0 read back comes from the call without
  // operands. The page size command stores its operand and returns it; without one it returns the
  // stored 5.
  Run("AreaSetAlreadySkip() Flag[2] = AreaSetAlreadySkipCheck() Flag[3] = AreaSetHistoryPageSize(5) "
      "Flag[4] = AreaSetHistoryPageSize()");
  EXPECT_EQ(engine.Flag[2], 0);
  EXPECT_EQ(engine.Flag[3], 5);
  EXPECT_EQ(engine.Flag[4], 5);
}

TEST_F(AreaCommandTest, NumberedButtonsAreDefinedSwitchedOffAndKept) {
  std::vector<MouseLeftScriptArea>& nodes = engine.MouseLeftScriptAreas;
  // A number not seen before gets an entry even when the call only switches it off.
  Run("AreaSetMouseLeftScript(3)");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].Number, 3);
  EXPECT_EQ(nodes[0].Setting.Enabled, 0);
  // Button 4 is appended, while button 3 is redefined in place, so the list keeps the order of
  // first definition.
  Run("AreaSetMouseLeftScript(4, \"four.krs\", 10, 1, 2, 3, 4) AreaSetMouseLeftScript(3, \"b.krs\", 10, 5, 6, 7, 8)");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].ScriptName, "b.krs");
  EXPECT_EQ(Fields(nodes[0].Setting)[0], 1);
  EXPECT_EQ(nodes[0].Setting.X1, 5);
  EXPECT_EQ(nodes[1].Number, 4);
  // Too few operands, or the number alone: off, its place and name kept.
  Run("AreaSetMouseLeftScript(3, \"c.krs\", 10) AreaSetMouseLeftScript()");
  // The call without operands adds no entry, and "c.krs" is not taken over because its form lacks
  // a rectangle.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Setting.Enabled, 0);
  EXPECT_EQ(nodes[0].ScriptName, "b.krs");
  EXPECT_TRUE(test::BoxesTaken().empty());
}

TEST_F(AreaCommandTest, HoverButtonsTakeTheirForms) {
  constexpr int32_t N = -1;
  struct Case {
    const char* name;
    int32_t count;
    std::array<int32_t, 17> fields;
  };
  // The first operand is the button number, not a field, so the values start at 2 with the layer.
  // The twelfth operand lands in the focus sound, and the disabled look stays -1.
  const Case cases[] = {
      {"the rectangle", 6, {1, 2, 3, 4, 5, 6, N, N, N, N, N, N, N, N, N, N, 0}},
      {"the looks", 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, N, N, N, N, N, 0}},
      {"and the hover sound", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, N, N, 12, N, N, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without button 1 in the list, no field can be a leftover from the previous form.
    engine.MouseLeftScriptAreas.clear();
    Run(Counting("AreaSetIndicate", c.count));
    ASSERT_EQ(engine.MouseLeftScriptAreas.size(), 1u);
    EXPECT_EQ(engine.MouseLeftScriptAreas[0].Number, 1);
    EXPECT_EQ(engine.MouseLeftScriptAreas[0].ScriptName, "");
    EXPECT_EQ(Fields(engine.MouseLeftScriptAreas[0].Setting), c.fields);
    EXPECT_TRUE(test::BoxesTaken().empty());
  }
  // The history form marks its button; a count beyond the forms is the box
  // and changes nothing.
  Run(Counting("AreaSetHistoryIndicate", 6));
  EXPECT_EQ(engine.MouseLeftScriptAreas[0].Setting.Flags, kAreaSettingHistoryOnly);
  // Taken by value after the history form, so the comparison also notices a refused command that
  // resets Flags.
  const AreaSetting before = engine.MouseLeftScriptAreas[0].Setting;
  Run(Counting("AreaSetIndicate", 13));
  EXPECT_EQ(Fields(engine.MouseLeftScriptAreas[0].Setting), Fields(before));
  EXPECT_EQ(test::BoxesTaken(),
            std::vector<std::string>{"error: Command parameter counts no support\n\nCommand         "
                                     ":AreaSetIndicate()\nparameter counts:13"});
}

TEST_F(AreaCommandTest, TheSubMenuScriptTakesThePopupMenuAwayAndGivesItBack) {
  MenuRecorder menu;
  // Only the low eight bits of the value are kept: 511 is 0x1FF and becomes 0xFF.
  Run("SubMenuScript(\"menu.krs\", 511)");
  EXPECT_EQ(engine.SubMenuScriptName, "menu.krs");
  EXPECT_EQ(engine.SubMenuScriptValue, 0xFF);
  Run("SubMenuScript(\"\")");  // no script, and still no pop-up menu
  EXPECT_EQ(engine.SubMenuScriptName, "");
  EXPECT_EQ(engine.SubMenuScriptValue, 0);
  Run("SubMenuScript()");
  // A script name, even an empty one, takes the menu away again without a give between; only the
  // call without operands gives it back.
  EXPECT_EQ(menu.calls, (std::vector<std::string>{"take", "take", "give"}));
}

}  // namespace
}  // namespace kiru
