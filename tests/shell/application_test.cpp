// The default.ini parser (one table of lines and the settings they give),
// the defaults of the Application, and ConfigFileRead on real folders.
#include "shell/application.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/messagebox.h"
#include "shell/archive.h"
#include "shell/doors.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using Check = std::function<void(const ConfigSettings&, const std::vector<ConfigAction>&)>;

// Runs configuration text through the parser and compares the settings and the queued actions,
// then resets the global Application and reads real default.ini files into it. Parsing only fills
// a ConfigSettings and a list of ConfigAction, so the table needs no folder or message box. The
// ConfigFileRead tests cover what follows from the actions: asking for a missing save folder,
// creating it, and loading cursors through a replaceable door. These tests share one Application,
// so the fixture resets it around each of them.
struct ParseCase {
  const char* name;
  std::string text;
  Check check;
};

// Starts from a default ConfigSettings on each call, so a key the text leaves out shows its
// default. The length is passed along with the pointer, which lets a case hold a NUL inside its
// text. Actions are collected only when a vector is given.
ConfigSettings Parse(const std::string& text, std::vector<ConfigAction>* actions = nullptr) {
  ConfigSettings s;
  ConfigTextParse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), s, actions);
  return s;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Puts a blank before each number and includes both ends: Values(1, 3) gives " 1 2 3".
std::string Values(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += " " + std::to_string(i);
  return out;
}

// Built once, on the first call. Each check gets the settings and the actions of its own text;
// most look at the settings alone.
const std::vector<ParseCase>& Cases() {
  static const std::vector<ParseCase> cases = {
      {"crlf lf cr and blank lines mix", "WindowSize=800 600\r\nHistoryRowsMargin=40\n\n\r\rSkipDrawSmooth=1\r",
       [](const ConfigSettings& s, auto&) {
         EXPECT_EQ(s.WindowSize.width, 800);
         EXPECT_EQ(s.WindowSize.height, 600);
         EXPECT_EQ(s.HistoryRowsMargin, 40);
         EXPECT_TRUE(s.SkipDrawSmooth);
       }},
      {"one size value keeps the default", "WindowSize=800",
       [](const ConfigSettings& s, auto&) {
         // Width and height are taken together or not at all: the lone 800 does not give 800 by
         // 480.
         EXPECT_EQ(s.WindowSize.width, 640);
         EXPECT_EQ(s.WindowSize.height, 480);
       }},
      {"comma separator and hexadecimal", "WindowSize=0x320,0X258",
       [](const ConfigSettings& s, auto&) {
         // 0x320 is 3 * 256 + 2 * 16 = 800 and 0X258 is 600; the prefix works in either case.
         EXPECT_EQ(s.WindowSize.width, 800);
         EXPECT_EQ(s.WindowSize.height, 600);
       }},
      {"leading zero is octal, tabs separate", "WindowSize\t=\t0100\t0777",
       [](const ConfigSettings& s, auto&) {
         // 0100 is 64 and 0777 is 7 * 64 + 7 * 8 + 7 = 511, so a size padded with zeros is not
         // read as decimal.
         EXPECT_EQ(s.WindowSize.width, 64);
         EXPECT_EQ(s.WindowSize.height, 511);
       }},
      {"signs, trailing text, no digits, bad octal digit",
       "HistoryRowsMargin=-12px\nFontShadowThickSize=+0x1g\nFontBorderThickSize=abc\nTransitionWaitType=09\n"
       "SaveDataIndexCommentStartLength=0x",
       [](const ConfigSettings& s, auto&) {
         // A number ends at the first character that does not fit its base: "-12px" gives -12 and
         // "+0x1g" gives 1. Without a usable digit the result is 0 and not the default, as for
         // "abc", "0x" and "09", where the leading 0 selects octal and 9 is no octal digit.
         EXPECT_EQ(s.HistoryRowsMargin, -12);
         EXPECT_EQ(s.FontShadowThickSize, 1);
         EXPECT_EQ(s.FontBorderThickSize, 0);
         EXPECT_EQ(s.TransitionWaitType, 0);
         EXPECT_EQ(s.SaveDataIndexCommentStartLength, 0);
       }},
      {"integers out of range saturate", "HistoryRowsMargin=99999999999\nHistorySoundIconPositionType=-0x80000001",
       [](const ConfigSettings& s, auto&) {
         // 99999999999 is above 2147483647, and -0x80000001 is one below the smallest 32-bit
         // value; neither may wrap around.
         EXPECT_EQ(s.HistoryRowsMargin, INT32_MAX);
         EXPECT_EQ(s.HistorySoundIconPositionType, INT32_MIN);
       }},
      {"flag alone or with empty value is 0",
       "SkipDrawSmooth=1\nSkipDrawSmooth\nSaveDataIntoHistoryData=\nSelectIDAutoSet=0x10\nSoundVolumeType=abc",
       [](const ConfigSettings& s, auto&) {
         // The second line turns off what the first turned on. SaveDataIntoHistoryData is on by
         // default, so its empty value really changes it; 0x10 counts as on because it is not 0.
         EXPECT_FALSE(s.SkipDrawSmooth);
         EXPECT_FALSE(s.SaveDataIntoHistoryData);
         EXPECT_TRUE(s.SelectIDAutoSet);
         EXPECT_FALSE(s.SoundVolumeType);
       }},
      {"integer key without value keeps its value", "HistoryRowsMargin=\nFontShadowThickSize",
       [](const ConfigSettings& s, auto&) {
         // Unlike a flag, an integer key with nothing after it leaves the setting alone, here at
         // the defaults 30 and 2.
         EXPECT_EQ(s.HistoryRowsMargin, 30);
         EXPECT_EQ(s.FontShadowThickSize, 2);
       }},
      {"two tokens before = or = first are ignored",
       "HistoryRowsMargin 5 = 7\n= HistoryRowsMargin 8\nFontBorderThickSize 9\nFontShadowThickSize==4",
       [](const ConfigSettings& s, auto&) {
         // None of the first three lines has exactly one token before an "=", so the 7, 8 and 9
         // are dropped.
         EXPECT_EQ(s.HistoryRowsMargin, 30);
         EXPECT_EQ(s.FontBorderThickSize, 2);
         EXPECT_EQ(s.FontShadowThickSize, 0);  // value "=4" reads as 0
       }},
      {"17 values use the first 16", "SaveDataWithoutGraphicLayer =" + Values(1, 17),
       [](const ConfigSettings& s, auto&) {
         // The 17th value is left out without the line being refused.
         std::vector<int32_t> expect;
         for (int i = 1; i <= 16; ++i) expect.push_back(i);
         EXPECT_EQ(s.SaveDataWithoutGraphicLayer, expect);
       }},
      {"list keys append",
       "SaveDataWithoutGraphicLayer=1 2\nSaveDataWithoutGraphicLayer=3\n"
       "SpriteWithoutGraphicAttribute=5\nSaveDataWithoutGraphicTransmittance",
       [](const ConfigSettings& s, auto&) {
         // The second line adds to the list instead of replacing it, unlike keys with a single
         // value. A list key without values adds nothing.
         EXPECT_EQ(s.SaveDataWithoutGraphicLayer, (std::vector<int32_t>{1, 2, 3}));
         EXPECT_EQ(s.SpriteWithoutGraphicAttribute, (std::vector<int32_t>{5}));
         EXPECT_TRUE(s.SaveDataWithoutGraphicTransmittance.empty());
       }},
      {"comments",
       "// HistoryRowsMargin=5\nHistoryRowsMargin=6 // 7\nFontShadowThickSize=8//9\n"
       "FontBorderThickSize=3 /4",
       [](const ConfigSettings& s, auto&) {
         // "//" needs no blank before it, so "8//9" gives 8. A single slash starts no comment:
         // "/4" is just a further value that this key does not use.
         EXPECT_EQ(s.HistoryRowsMargin, 6);
         EXPECT_EQ(s.FontShadowThickSize, 8);
         EXPECT_EQ(s.FontBorderThickSize, 3);
       }},
      {"keys are case-sensitive; unknown keys ignored", "historyrowsmargin=5\nHISTORYROWSMARGIN=6\nNoSuchKey=1",
       [](const ConfigSettings& s, auto&) { EXPECT_EQ(s.HistoryRowsMargin, 30); }},
      {"later line overrides", "HistoryRowsMargin=5\nHistoryRowsMargin=6",
       [](const ConfigSettings& s, auto&) { EXPECT_EQ(s.HistoryRowsMargin, 6); }},
      {"lone lead byte at the end", "HistoryRowsMargin=5\r\nFontShadowThickSize=7\x81",
       [](const ConfigSettings& s, auto&) {
         // The text stops in the middle of a double-byte character. The 7 before the lone byte
         // still counts, and the line before it is not affected.
         EXPECT_EQ(s.HistoryRowsMargin, 5);
         EXPECT_EQ(s.FontShadowThickSize, 7);
       }},
      {"text ends at a NUL",
       std::string("HistoryRowsMargin=5\n\0\nFontShadowThickSize=7",
                   sizeof "HistoryRowsMargin=5\n\0\nFontShadowThickSize=7" - 1),
       [](const ConfigSettings& s, auto&) {
         // The sizeof expression keeps the NUL inside the string, where a plain literal would end
         // at it. The line behind the NUL is not read, so the thickness stays 2.
         EXPECT_EQ(s.HistoryRowsMargin, 5);
         EXPECT_EQ(s.FontShadowThickSize, 2);
       }},
      {"double-byte character at the line end; trail bytes are no separators",
       "NomalCursor=\x83\x5c\x82\x2c\nSelectCursor=a=b\r\nHistoryRowsMargin=9",
       [](const ConfigSettings& s, const std::vector<ConfigAction>& actions) {
         // The trail bytes 0x5C and 0x2C are a backslash and a comma when taken alone. The name
         // must come through whole, so the parser has to step over both bytes of a character.
         EXPECT_EQ(s.CursorFileNames[kCursorConfiguredNormal], "\x83\x5c\x82\x2c");
         // Only the first "=" separates key and value; later ones belong to the file name.
         EXPECT_EQ(s.CursorFileNames[kCursorConfiguredSelect], "a=b");
         EXPECT_EQ(s.HistoryRowsMargin, 9);
         ASSERT_EQ(actions.size(), 2u);
         // Cursor keys also queue an action that carries the file name, in the order of the lines.
         EXPECT_EQ(actions[0].kind, ConfigAction::kNormalCursorLoad);
         EXPECT_EQ(actions[1].kind, ConfigAction::kSelectCursorLoad);
         EXPECT_EQ(actions[1].text, "a=b");
       }},
      {"line longer than 1023 bytes is cut there",
       Repeat(' ', 1010) + "HistoryRowsMargin=5\nFontShadowThickSize=" + Repeat(' ', 1003) +
           "7\n"
           "FontBorderThickSize=6",
       [](const ConfigSettings& s, auto&) {
         // 1010 blanks leave room for 13 bytes, so the key is cut to "HistoryRowsMa", which
         // matches nothing.
         EXPECT_EQ(s.HistoryRowsMargin, 30);
         // The key with its "=" takes 20 bytes and the blanks 1003, 1023 together. The 7 is the
         // next byte and is lost, which leaves a key without a value.
         EXPECT_EQ(s.FontShadowThickSize, 2);
         // The rest of a cut line is dropped up to its line end, so the following line is read
         // normally.
         EXPECT_EQ(s.FontBorderThickSize, 6);
       }},
      {"volume name absent, empty, set", "FileSearchVolumeName\n",
       [](const ConfigSettings& s, auto&) {
         // The key alone gives an empty name that is set, which differs from a key that does not
         // occur at all.
         ASSERT_TRUE(s.FileSearchVolumeName.has_value());
         EXPECT_EQ(*s.FileSearchVolumeName, "");
         EXPECT_FALSE(Parse("HistoryRowsMargin=1").FileSearchVolumeName.has_value());
         EXPECT_EQ(Parse("FileSearchVolumeName=DISC_01").FileSearchVolumeName.value_or("?"), "DISC_01");
       }},
      {"alias of the select point key; icon position needs two values",
       "SaveDataIntoSelectPointData=1\nHistorySoundIconPositionSet=3\nHistorySoundIconPositionSet=4,5,6\n"
       "DebugMode_SaveDataWithoutScriptData=1",
       [](const ConfigSettings& s, auto&) {
         // The key SaveDataIntoSelectPointData switches on the setting of another name.
         EXPECT_TRUE(s.SelectPointSaveDataEnable);
         // The line with the single 3 changes nothing; "4,5,6" gives its first two values.
         EXPECT_EQ(s.HistorySoundIconPositionSet.x, 4);
         EXPECT_EQ(s.HistorySoundIconPositionSet.y, 5);
         // The key with the DebugMode_ prefix leaves this flag off although its value is 1.
         EXPECT_FALSE(s.SaveDataWithoutScriptData);
       }},
      {"empty text changes nothing", "",
       [](const ConfigSettings& s, const std::vector<ConfigAction>& actions) {
         EXPECT_EQ(s.HistoryRowsMargin, 30);
         EXPECT_TRUE(s.SaveDataIntoHistoryData);
         EXPECT_TRUE(actions.empty());
       }},
  };
  return cases;
}

TEST(ConfigTextParse, Table) {
  for (const ParseCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<ConfigAction> actions;
    const ConfigSettings s = Parse(c.text, &actions);
    c.check(s, actions);
  }
}

TEST(ConfigTextParse, SaveDirectoryBackslash) {
  struct Row {
    std::string value;
    std::string expect;
  };
  const Row rows[] = {
      {"save", "save\\"},
      {"save\\", "save\\"},
      {"..\\data\\save", "..\\data\\save\\"},
      // A trail byte 0x5C ends a double-byte character, not the path.
      {"\x83\x5c", "\x83\x5c\\"},
      {Repeat('a', 300), Repeat('a', 259) + "\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    std::vector<ConfigAction> actions;
    const ConfigSettings s = Parse("SaveDataDirectory=" + row.value, &actions);
    // A path of 300 letters is cut to 259 before the backslash is added, 260 bytes in all. A
    // backslash already at the end is not doubled.
    EXPECT_EQ(s.SaveDataDirectory, row.expect);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, ConfigAction::kSaveDirectoryCheck);
    // The action carries the finished path with its backslash, the same text as the setting.
    EXPECT_EQ(actions[0].text, row.expect);
  }
  std::vector<ConfigAction> actions;
  // An empty value neither clears the folder set by the line before nor queues a second check, so
  // one action remains.
  EXPECT_EQ(Parse("SaveDataDirectory=a\nSaveDataDirectory=", &actions).SaveDataDirectory, "a\\");
  EXPECT_EQ(actions.size(), 1u);
}

TEST(ApplicationSettingsReset, Defaults) {
  // Has to stand before the reset, which takes the play time start from the clock.
  test::TestClock clock(test::TestClock::kByHand, 123456);
  Application& app = ApplicationGet();
  // Values other than the defaults go in first; otherwise a reset that skipped these fields would
  // pass unnoticed.
  app.HistoryRowsMargin = 1;
  app.SaveDataWithoutGraphicLayer = {1};
  app.TextSpeed = 5;
  app.SkipModeCancelByClick = false;
  app.HeroName = "x";
  app.CursorFileNames[kCursorCurrentSelect] = "c.cur";
  EXPECT_TRUE(ApplicationSettingsReset());
  EXPECT_EQ(app.HistoryRowsMargin, 30);
  EXPECT_TRUE(app.SaveDataWithoutGraphicLayer.empty());
  EXPECT_EQ(app.TextSpeed, 30);
  EXPECT_EQ(app.AutoSpeed, 1000);
  EXPECT_EQ(app.TransitionModeValue, 2);
  EXPECT_TRUE(app.SkipModeCancelByClick);
  EXPECT_EQ(app.TextAlreadyColorValue, -1);
  EXPECT_EQ(app.DefaultTextEffect, 2);
  EXPECT_EQ(app.WindowSize.width, 640);
  EXPECT_EQ(app.WindowSize.height, 480);
  EXPECT_EQ(app.SelectModeSettings[0], 0x030303);
  EXPECT_EQ(app.SelectModeSettings[2], -1);
  EXPECT_EQ(app.SelectPositionSettings[4], 30);
  EXPECT_EQ(app.SkipKey, 0x11);
  EXPECT_EQ(app.PageDownKey, 0x22);
  EXPECT_EQ(app.HeroName, "");
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentSelect], "");
  EXPECT_EQ(app.PlayTimeStart, 123456u);
  app.PlayTimeSeconds = 100;
  clock.Advance(2999);
  // The milliseconds since the reset count as whole seconds on top of the stored ones: 100 + 2999
  // / 1000 = 102, rounded down.
  EXPECT_EQ(app.PlayTimeNow(), 102u);
}

// Archives, settings, box answers and box records outlive a single test, so they are put back
// before or after each one. The folder belongs to the fixture object, which googletest creates
// anew for each test.
class ConfigFileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentArchivesReset();
    ApplicationSettingsReset();
    // Taking the records also empties them, so boxes left by earlier tests do not count in this
    // one.
    MessageBoxRecordsTake();
  }
  void TearDown() override {
    MessageBoxAnswersSet("");
    ComponentArchivesReset();
    ApplicationSettingsReset();
  }
  test::TempDir dir_;
};

TEST_F(ConfigFileReadTest, NoFileKeepsDefaults) {
  test::ScopedCurrentDirectory cd(dir_.path());
  EXPECT_FALSE(ConfigFileRead());
  EXPECT_EQ(ApplicationGet().HistoryRowsMargin, 30);
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(ConfigFileReadTest, ArchiveBeforeFolder) {
  dir_.Write("default.ini", "HistoryRowsMargin=11\n");
  test::ScopedCurrentDirectory cd(dir_.path());
  EXPECT_TRUE(ConfigFileRead());
  EXPECT_EQ(ApplicationGet().HistoryRowsMargin, 11);

  // Both resets are needed for the second read: the 22 must not be mixed up with the 11 left from
  // the first, and the archive is written only after the first read looked for one.
  ApplicationSettingsReset();
  ComponentArchivesReset();
  // The folder still holds the file with 11, so 22 proves that the archive wins. The entry name in
  // capitals shows that case does not matter there.
  ASSERT_TRUE(test::ArchiveWrite(dir_.Path("_s02.dat"), {{"DEFAULT.INI", test::Bytes("HistoryRowsMargin=22")}}));
  EXPECT_TRUE(ConfigFileRead());
  EXPECT_EQ(ApplicationGet().HistoryRowsMargin, 22);
}

TEST_F(ConfigFileReadTest, MissingSaveDirectoryAsksToCreate) {
  dir_.Write("default.ini", "SaveDataDirectory=save\\deep\r\n");
  test::ScopedCurrentDirectory cd(dir_.path());

  MessageBoxAnswersSet("cancel");
  // Refusing the folder does not make the read fail: the result is true and the path stays set,
  // only nothing is created.
  EXPECT_TRUE(ConfigFileRead());
  auto boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].text, "save\\deep\\が存在しません。フォルダを作成しますか？");
  EXPECT_EQ(boxes[0].flags, MB_OKCANCEL | MB_ICONINFORMATION);
  EXPECT_EQ(ApplicationGet().SaveDataDirectory, "save\\deep\\");
  EXPECT_FALSE(std::filesystem::is_directory(dir_.Path("save/deep")));

  MessageBoxAnswersSet("ok");
  // The setting is still there from the first read, but the folder is not, so the question comes
  // again. Neither "save" nor "deep" exists yet, so both levels are created.
  EXPECT_TRUE(ConfigFileRead());
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("save/deep")));

  // Present now: no box.
  EXPECT_TRUE(ConfigFileRead());
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(ConfigFileReadTest, FailedCreationIsReported) {
  dir_.Write("blocker", "a file where a folder should be");
  dir_.Write("default.ini", "SaveDataDirectory=blocker\\save");
  test::ScopedCurrentDirectory cd(dir_.path());
  MessageBoxAnswersSet("ok");
  EXPECT_TRUE(ConfigFileRead());
  auto boxes = MessageBoxRecordsTake();
  // The first box is the question, answered with ok; the second reports that the folder could not
  // be made below a plain file. The read still succeeds and keeps the path.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[1].text, "Directory Create Error [blocker\\save\\]");
  EXPECT_EQ(boxes[1].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(ApplicationGet().SaveDataDirectory, "blocker\\save\\");
}

// Stands in for the platform's cursor loader and knows one name. The address of a static variable
// serves as the handle: it is not null and stays valid after the door is gone, but nothing may
// read a cursor through it.
struct FakeCursors : CursorDoor {
  PlatformCursor* CursorLoad(const std::string& name) override {
    static int token;
    return name == "good.cur" ? reinterpret_cast<PlatformCursor*>(&token) : nullptr;
  }
};

TEST_F(ConfigFileReadTest, CursorsLoadThroughTheCursorDoor) {
  dir_.Write("default.ini", "NomalCursor=good.cur\nSelectCursor=bad.cur\n");
  test::ScopedCurrentDirectory cd(dir_.path());
  {
    FakeCursors cursors;
    // Declared after the fake, so it is destroyed first and the slot does not outlast the object
    // it points to. The read has to happen inside this block.
    ScopedDoor<CursorDoor> use(CursorDoorSlot(), &cursors);
    EXPECT_TRUE(ConfigFileRead());
  }
  const Application& app = ApplicationGet();
  EXPECT_NE(app.NormalCursorHandle, nullptr);
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "good.cur");
  EXPECT_EQ(app.CursorFileNames[kCursorConfiguredNormal], "good.cur");
  EXPECT_EQ(app.SelectCursorHandle, nullptr);
  // A failed load leaves the current name empty and the handle null, while the configured name
  // keeps what the file asked for.
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentSelect], "");
  EXPECT_EQ(app.CursorFileNames[kCursorConfiguredSelect], "bad.cur");
}

}  // namespace
}  // namespace kiru
