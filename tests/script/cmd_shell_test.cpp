// The shell commands: the confirmation kinds, the settings they set and
// return, the index text, the icon number, the text box commands without a
// window, the writes of the system files, and file extraction: only archive
// entries, only inside the game folder unless the player chose the file,
// whole or not at all.
#include "script/cmd_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/window.h"
#include "command_fixture.h"
#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/text.h"
#include "script/cmd_text_box.h"
#include "script/key_wait.h"
#include "script/save_data.h"
#include "shell/archive.h"
#include "shell/doors.h"
#include "support/archive_builder.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::Call;
using test::Operands;

// A shell door over a window without a system window (its boxes are the
// headless ones), recording what the commands ask for.
class RecordingShellDoor : public ShellDoor {
 public:
  // The message goes straight into the window's procedure on the calling thread, so the answer is
  // there when the command returns and no message loop is needed.
  intptr_t GameWindowSend(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    return window.WindowProc(msg, wParam, lParam);
  }
  // The request is recorded before it is judged, so numbers the door refuses show up in icons too.
  bool WindowIconSet(int32_t resource) override {
    icons.push_back(resource);
    return resource == 216;
  }
  // The request is recorded even when the player cancels. In that case chosen stays as it was and
  // the result is false.
  bool SaveFileDialog(const std::string& title, const std::string& proposed, std::string& chosen) override {
    dialogs.push_back({title, proposed});
    if (!answer) return false;
    chosen = *answer;
    return true;
  }
  void TextBoxSet(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) override {
    boxes.push_back({x, y, width, height, static_cast<int32_t>(color)});
  }
  void TextBoxTextSet(const std::string& sjis) override { texts.push_back(sjis); }

  WindowBase window;
  std::vector<int32_t> icons;
  std::vector<std::pair<std::string, std::string>> dialogs;
  std::optional<std::string> answer;  // the dialog's answer; none: cancelled
  std::vector<std::vector<int32_t>> boxes;
  std::vector<std::string> texts;
};

// use points at door and is declared after it, so the door is withdrawn before it is destroyed. A
// test may put another ScopedDoor over it for a while.
class ShellCommandTest : public ::testing::Test {
 protected:
  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  RecordingShellDoor door;
  ScopedDoor<ShellDoor> use{ShellDoorSlot(), &door};
};

// -1 marks a missing or non-integer result, which keeps it apart from the 0 of a refusal or a
// cancelled box.
int32_t IntOf(const ScriptResult& r) { return r && r->type == kValueInt ? r->value : -1; }

// answers is the button pressed in the headless box, box tells whether one may appear at all, and
// result is what the script gets.
struct ConfirmCase {
  const char* name;
  Operands args;
  const char* answers;
  bool box;
  std::string caption;
  uint32_t buttons;
  int32_t result;
};

TEST_F(ShellCommandTest, ConfirmationShowsTheBoxOfItsKind) {
  const std::string kakunin = SjisLiteral("確認");
  // With one operand the text stands alone under a fixed caption; with two the caption comes
  // first. Kind 1 has a single button and gives 1. An unknown kind gives 0 without asking, even
  // though "ok" is waiting as the answer.
  const std::vector<ConfirmCase> cases = {
      {"one argument: OK and Cancel, captioned 確認", Operands().Text("go?"), "ok", true, "確認", MB_OKCANCEL, 1},
      {"Cancel gives 0", Operands().Text("go?"), "cancel", true, "確認", MB_OKCANCEL, 0},
      {"caption and text: kind 0", Operands().Text("cap").Text("go?"), "ok", true, "cap", MB_OKCANCEL, 1},
      {"kind 0 given", Operands().Text("cap").Text("go?").Int(0), "cancel", true, "cap", MB_OKCANCEL, 0},
      {"kind 1: OK alone", Operands().Text("cap").Text("note").Int(1), "", true, "cap", MB_OK, 1},
      {"kind 2: Yes", Operands().Text("cap").Text("go?").Int(2), "yes", true, "cap", MB_YESNO, 1},
      {"kind 2: No", Operands().Text("cap").Text("go?").Int(2), "no", true, "cap", MB_YESNO, 0},
      {"another kind: no box", Operands().Text("cap").Text("go?").Int(3), "ok", false, "", 0, 0},
      {"no argument: no box", Operands(), "ok", false, "", 0, 0},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxAnswersSet(c.answers);
    // Throws away records from before this call, so the count below belongs to this case alone.
    MessageBoxRecordsTake();
    EXPECT_EQ(IntOf(Call(engine, CommandConfirmation, c.args)), c.result);
    const std::vector<MessageBoxRecord> shown = MessageBoxRecordsTake();
    // This has to be an ASSERT, because the lines below read shown[0].
    ASSERT_EQ(shown.size(), c.box ? 1u : 0u);
    if (!c.box) continue;
    EXPECT_EQ(shown[0].caption, c.caption);
    EXPECT_EQ(shown[0].flags & MB_TYPEMASK, c.buttons);
    EXPECT_EQ(shown[0].flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_NE(shown[0].flags & MB_TOPMOST, 0u);
  }
}

TEST_F(ShellCommandTest, TheSettingCommandsSetAndReturnTheirValues) {
  Application& app = fresh.app;
  struct Case {
    const char* name;
    CommandHandler handler;
    Operands args;
    int32_t result;
  };
  // The rows run in order on one engine. The getter rows and the row without an operand pass only
  // because of the value the row before them stored.
  const std::vector<Case> cases = {
      {"key presses leave voices", CommandDefaultKeyinSoundStopSet, Operands().Int(0), 0},
      {"the getter agrees", CommandDefaultKeyinSoundStopGet, Operands(), 0},
      {"no argument only reads", CommandDefaultKeyinSoundStopSet, Operands(), 0},
      {"any other value stops them", CommandDefaultKeyinSoundStopSet, Operands().Int(7), 1},
      {"no-wait mode on", CommandAlreadyNoWaitModeSet, Operands().Int(5), 1},
      {"its getter", CommandAlreadyNoWaitModeGet, Operands(), 1},
      {"no-wait mode off", CommandAlreadyNoWaitModeSet, Operands().Int(0), 0},
      {"debug mode is never on", CommandDebugModeCheck, Operands(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IntOf(Call(engine, c.handler, c.args)), c.result) << c.name;
  // The application keeps this setting the other way round: the command's 1 means that voices
  // stop, so KeyinSoundNoStop is false, and 0 makes it true.
  EXPECT_FALSE(app.KeyinSoundNoStop);
  EXPECT_EQ(engine.AlreadyNoWaitMode, 0);
  Call(engine, CommandDefaultKeyinSoundStopSet, Operands().Int(0));
  EXPECT_TRUE(app.KeyinSoundNoStop);
  // The state is a global, and going from 1 to 0 leaves it at 0 for later tests.
  for (int32_t state : {1, 0}) {
    NowScriptState = state;
    EXPECT_EQ(IntOf(Call(engine, CommandNowScriptStateGet, Operands())), state);
  }
}

TEST_F(ShellCommandTest, IndexSetsAndClearsTheIndexTextOfSaveFiles) {
  test::ScriptFolder folder;
  Call(engine, CommandIndex, Operands().Text("chapter"));
  EXPECT_EQ(engine.IndexText, "chapter");
  Call(engine, CommandIndex, Operands());
  // The index text is optional: no operand removes it, while an empty operand keeps a text of
  // length 0. The two must differ in the save file as well.
  EXPECT_FALSE(engine.IndexText.has_value());
  // An empty index text is an index text: the file carries its NUL alone.
  Call(engine, CommandIndex, Operands().Text(""));
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, "c"));
  std::vector<uint8_t> file;
  ASSERT_TRUE(HostFileRead("savedata.001", file));
  // The fields read below end at byte 32, so a shorter file has to stop the test here.
  ASSERT_GE(file.size(), 32u);
  EXPECT_NE(LeU32At(file.data() + 24), 0u);
  // The field at byte 28 counts the text's bytes with the NUL, so an empty text gives 1. Without
  // an index text this field and the one at 24 are both 0.
  EXPECT_EQ(LeU32At(file.data() + 28), 1u);
  Call(engine, CommandIndex, Operands());
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, "c"));
  ASSERT_TRUE(HostFileRead("savedata.001", file));
  EXPECT_EQ(LeU32At(file.data() + 24), 0u);
  EXPECT_EQ(LeU32At(file.data() + 28), 0u);
}

TEST_F(ShellCommandTest, TheIconNumberIsItsLowWord) {
  Call(engine, CommandWindowIconChange, Operands().Int(216));
  // 0x100D8 has the low word 0xD8, which is 216, so the door sees the same number as in the first
  // call. The call without an operand does not reach it.
  Call(engine, CommandWindowIconChange, Operands().Int(0x100D8));
  Call(engine, CommandWindowIconChange, Operands());
  EXPECT_EQ(door.icons, (std::vector<int32_t>{216, 216}));
}

TEST_F(ShellCommandTest, TextBoxCommandsNeedTheirArguments) {
  // Three operands are too few and nothing reaches the door. With four the colour defaults to 0.
  Call(engine, CommandTextBoxSet, Operands().Int(1).Int(2).Int(3));
  Call(engine, CommandTextBoxSet, Operands().Int(1).Int(2).Int(3).Int(4));
  Call(engine, CommandTextBoxSet, Operands().Int(1).Int(2).Int(3).Int(4).Int(0xFF));
  EXPECT_EQ(door.boxes, (std::vector<std::vector<int32_t>>{{1, 2, 3, 4, 0}, {1, 2, 3, 4, 0xFF}}));
  Call(engine, CommandTextBoxStringSet, Operands());
  Call(engine, CommandTextBoxStringSet, Operands().Text("name"));
  EXPECT_EQ(door.texts, std::vector<std::string>{"name"});
  // Without a box the text is the empty string, never no value.
  ScopedDoor<ShellDoor> none(ShellDoorSlot(), nullptr);
  // With no door in place the getter must still return a text value, so that a script's assignment
  // has something to store.
  const ScriptResult text = Call(engine, CommandTextBoxStringGet, Operands());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->type, kValueText);
  EXPECT_EQ(text->text, "");
}

TEST_F(ShellCommandTest, TheSystemFilesAreWrittenOnTheWindowThreadsSide) {
  EXPECT_EQ(IntOf(Call(engine, CommandSystemDataWrite, Operands())), 0) << "no application window";
  // The application window's answer is the result: 1 written, 0 not.
  struct AppWindow : MessageTarget {
    // The window says yes to one message and no to the other. The differing results show that the
    // commands pass its answer on instead of making up their own.
    intptr_t WindowProc(uint32_t msg, uintptr_t, intptr_t) override {
      asked.push_back(msg);
      return msg == SystemDataSaveMessage ? 1 : 0;
    }
    std::vector<uint32_t> asked;
  } window;
  fresh.app.ApplicationWindow = &window;
  EXPECT_EQ(IntOf(Call(engine, CommandSystemDataWrite, Operands())), 1);
  EXPECT_EQ(IntOf(Call(engine, CommandAlreadyDataWrite, Operands())), 0);
  EXPECT_EQ(window.asked, (std::vector<uint32_t>{SystemDataSaveMessage, AlreadyDataSaveMessage}));
  // The window is local to this test while the application outlives it, so the pointer is taken
  // back before the function ends.
  fresh.app.ApplicationWindow = nullptr;
}

TEST_F(ShellCommandTest, FileExistCheckFindsFilesNotFolders) {
  test::ScriptFolder folder;
  std::filesystem::create_directory(folder.Path() + "/dir");
  folder.Write("sub/b.txt", "x");
  // Backslashes count as separators, letter case is ignored and a pattern may stand for the name.
  // A folder gives 0 whether it is empty, like dir, or has a file in it, like sub.
  const struct {
    Operands args;
    int32_t result;
  } cases[] = {
      {Operands().Text("sub\\b.txt"), 1},
      {Operands().Text("SUB\\B.TXT"), 1},
      {Operands().Text("sub\\*.txt"), 1},
      {Operands().Text("dir"), 0},
      {Operands().Text("sub"), 0},
      {Operands().Text("missing.txt"), 0},
      {Operands(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IntOf(Call(engine, CommandFileExistCheck, c.args)), c.result);

  // A file above the game folder is not looked for, by its absolute path or
  // by climbing; from a game folder it lies in it is found.
  test::TempDir above("kiru-exist-above");
  above.Write("there.txt", "x");
  const std::string there = Utf8ToSjis(above.Path("there.txt"));
  // The working directory is the game folder for these checks. Moving it from above/game up to
  // above turns the same file from outside to inside.
  std::filesystem::current_path(above.MakeDir("game"));
  EXPECT_EQ(IntOf(Call(engine, CommandFileExistCheck, Operands().Text(there.c_str()))), 0);
  EXPECT_EQ(IntOf(Call(engine, CommandFileExistCheck, Operands().Text("..\\there.txt"))), 0);
  std::filesystem::current_path(above.path());
  EXPECT_EQ(IntOf(Call(engine, CommandFileExistCheck, Operands().Text("there.txt"))), 1);
  // Leaves the temporary folder before above is destroyed at the end of the test, since the
  // working directory should not be a folder that is being removed.
  std::filesystem::current_path(folder.Path());
}

// A game folder with an archive holding "data.bin", and a folder beside it
// that the game folder's link "out" leads to.
class FileExtractTest : public ShellCommandTest {
 protected:
  // The archives are reset before each test and after it, because each test builds its own archive
  // in its own folder and must not read through one opened earlier.
  void SetUp() override {
    ComponentArchivesReset();
    ASSERT_TRUE(test::ArchiveWrite(game.Path() + "/_s01.dat", {{"data.bin", kData}}));
    game.Write("plain.txt", "on the disk only");
    std::filesystem::create_directory(game.Path() + "/sub");
    std::filesystem::create_directory_symlink(outside.path(), game.Path() + "/out");
    // The link's target does not exist yet. A write that followed the link would create it, and
    // the check of the outside folder would find it.
    std::filesystem::create_symlink(outside.Path("target.bin"), game.Path() + "/leak.bin");
  }
  void TearDown() override { ComponentArchivesReset(); }

  // Temporary paths are UTF-8, while the file layer takes Shift-JIS names, so the path is
  // converted first.
  std::vector<uint8_t> Read(const std::string& hostPath) {
    std::vector<uint8_t> bytes;
    HostFileRead(Utf8ToSjis(hostPath), bytes);
    return bytes;
  }
  // Names in the folder that are neither the fixture's nor `kept`.
  std::vector<std::string> Strays(const std::string& folder, const std::vector<std::string>& kept) {
    std::vector<std::string> strays;
    // Lists one folder without going down into it, so the tests check sub and the outside folder
    // separately.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) strays.push_back(name);
    }
    return strays;
  }

  const std::vector<uint8_t> kData = test::Bytes("archive bytes");
  test::TempDir outside{"kiru-extract-outside"};
  test::ScriptFolder game;
};

TEST_F(FileExtractTest, OnlyTargetsInsideTheGameFolderAreWritten) {
  // What counts is where a path ends up. sub/../up.bin climbs but stays inside, while
  // sub\..\..\copy.bin ends one level above. Drive letters and leading separators are refused
  // outright. SUB finds the existing sub, and a missing folder is not created.
  const struct {
    const char* target;  // nullptr: no path, the name is the target
    int32_t result;
    const char* written;  // host path below the game folder, or nullptr
  } cases[] = {
      {nullptr, 1, "data.bin"},
      {"copy.bin", 1, "copy.bin"},
      {"sub\\copy.bin", 1, "sub/copy.bin"},
      {"sub/../up.bin", 1, "up.bin"},
      {"SUB\\case.bin", 1, "sub/case.bin"},
      {"C:\\copy.bin", 0, nullptr},
      {"c:copy.bin", 0, nullptr},
      {"\\copy.bin", 0, nullptr},
      {"/copy.bin", 0, nullptr},
      {"..\\copy.bin", 0, nullptr},
      {"sub\\..\\..\\copy.bin", 0, nullptr},
      {"out\\copy.bin", 0, nullptr},  // a link to a folder outside
      {"leak.bin", 0, nullptr},       // a link to a file outside
      {"missing\\copy.bin", 0, nullptr},
      {"sub", 0, nullptr},  // a folder
      {"", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target != nullptr ? c.target : "(name)");
    Operands args = Operands().Text("data.bin");
    // A null target leaves the operand out, and the entry's own name is used. An empty text is
    // still an operand and is refused.
    if (c.target != nullptr) args.Text(c.target);
    EXPECT_EQ(IntOf(Call(engine, CommandFileExtract, args)), c.result);
    if (c.written != nullptr) {
      EXPECT_EQ(Read(game.Path() + "/" + c.written), kData);
      // Removes the written file so the stray check, in this round and the next, finds just the
      // fixture's own names.
      std::filesystem::remove(game.Path() + "/" + c.written);
    }
    EXPECT_TRUE(Strays(game.Path(), {"_s01.dat", "plain.txt", "sub", "out", "leak.bin"}).empty());
    EXPECT_TRUE(Strays(game.Path() + "/sub", {}).empty());
    EXPECT_TRUE(Strays(outside.path(), {}).empty()) << "nothing written outside";
  }
  // A refused target gives 0 silently. A box is shown for a missing archive entry instead, as the
  // next test checks.
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(FileExtractTest, APlainFileIsNoArchiveEntry) {
  // plain.txt lies in the game folder, but extraction looks in the archives alone and so does not
  // find it.
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtract, Operands().Text("plain.txt").Text("copy.txt"))), 0);
  const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ComponentFile Access Error");
  EXPECT_EQ(boxes[0].text, "filename:plain.txt\n");
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_OK);
  EXPECT_FALSE(std::filesystem::exists(game.Path() + "/copy.txt"));
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtract, Operands())), 0);
}

TEST_F(FileExtractTest, AFailedWriteLeavesTheOldFileWhole) {
  game.Write("copy.bin", "old contents");
  // From here each write reports a full disk. The first call would replace an existing file and
  // the second would create a new one; neither may leave a trace.
  HostWriteFaultSet([](const std::string&, size_t) { return ENOSPC; });
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtract, Operands().Text("data.bin").Text("copy.bin"))), 0);
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtract, Operands().Text("data.bin").Text("new.bin"))), 0);
  // The fault is process-wide and has to be lifted again, or writes in later tests would fail too.
  HostWriteFaultSet(nullptr);
  EXPECT_EQ(Read(game.Path() + "/copy.bin"), test::Bytes("old contents"));
  EXPECT_TRUE(Strays(game.Path(), {"_s01.dat", "plain.txt", "sub", "out", "leak.bin", "copy.bin"}).empty())
      << "no half file, no temporary";
}

TEST_F(FileExtractTest, TheDialogWritesWhereThePlayerChose) {
  // Cancelled: nothing written.
  door.answer.reset();
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtractDialog, Operands().Text("data.bin").Text("save\\x.bin"))), 0);
  // The dialogs are counted with an ASSERT, since the next lines index into the list.
  ASSERT_EQ(door.dialogs.size(), 1u);
  EXPECT_EQ(door.dialogs[0].first, SjisLiteral("ファイル出力先の選択"));
  // The proposed path reaches the dialog as the script wrote it, backslash included.
  EXPECT_EQ(door.dialogs[0].second, "save\\x.bin");
  EXPECT_TRUE(Strays(outside.path(), {}).empty());

  // The player may choose a file outside the game folder.
  door.answer = Utf8ToSjis(outside.Path("chosen.bin"));
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtractDialog, Operands().Text("data.bin"))), 1);
  EXPECT_EQ(door.dialogs[1].second, "data.bin") << "without a path the name is proposed";
  EXPECT_EQ(Read(outside.Path("chosen.bin")), kData);

  // A chosen path of 256 characters or more is refused.
  std::string deep = outside.path() + "/";
  while (deep.size() < 300) deep += "d";
  door.answer = Utf8ToSjis(deep);
  // The path has at least 300 characters, so the command must give 0 even though the player
  // confirmed the dialog.
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtractDialog, Operands().Text("data.bin"))), 0);

  // The proposed file is cut to the dialog's buffer between characters.
  std::string proposed = "a";
  // The single "a" shifts the two-byte characters so that they end at odd lengths: 3, 5, 7 and so
  // on. The text has 2201 bytes in all, and the part that is kept must end on such a boundary.
  for (int i = 0; i < 1100; ++i) proposed += "\x82\xA0";
  door.answer.reset();
  Call(engine, CommandFileExtractDialog, Operands().Text("data.bin").Text(proposed));
  EXPECT_EQ(door.dialogs.back().second, proposed.substr(0, kFileDialogPathMax - 1));

  // Only archive entries, as without the dialog.
  const size_t asked = door.dialogs.size();
  EXPECT_EQ(IntOf(Call(engine, CommandFileExtractDialog, Operands().Text("plain.txt"))), 0);
  // The entry is looked up before the player is asked, so a missing one costs no dialog, just the
  // error box counted below.
  EXPECT_EQ(door.dialogs.size(), asked) << "no dialog for a missing entry";
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);
}

}  // namespace
}  // namespace kiru
