// Cursor files of a game: read from "_s02.dat" or from the folder, parsed
// in memory (the folder gains no file on the way), the same bytes giving
// the same cursor; files that are no cursor, or lie outside the folder, give
// none; and the reload's rules for the current and the configured names.
#include "shell/cursor_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/cursor.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "shell/doors.h"
#include "support/archive_builder.h"
#include "support/cursor_fixtures.h"
#include "support/fresh_engine.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

// Sends loads made through the door to CursorFileLoad, so handles set by a reload can be compared
// with those a test loads itself.
struct FileCursors : CursorDoor {
  PlatformCursor* CursorLoad(const std::string& name) override { return CursorFileLoad(name); }
};

// Full paths, subfolders included. The set is sorted, so two snapshots compare equal whatever
// order the directory is walked in.
std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(entry.path().string());
  }
  return names;
}

class CursorFilesTest : public ::testing::Test {
 protected:
  // The archive indexes belong to the process and not to the folder, so without this a test could
  // get the entries of the previous test's folder.
  void SetUp() override { ComponentArchivesReset(); }
  void TearDown() override { ComponentArchivesReset(); }

  // Gives 0 for a cursor without an image or frames. The colours used in the tests have a nonzero
  // top byte, so 0 can't be mistaken for one of them.
  uint32_t FirstPixel(PlatformCursor* cursor) {
    const CursorImage* image = PlatformCursorImage(cursor);
    return image != nullptr && !image->frames.empty() ? image->frames[0].pixels[0] : 0;
  }

  // Declaration order counts: cd needs the folder's path, and door points at files, so door has to
  // be built after files and destroyed before it.
  test::TempDir game{"kiru-cursors"};
  test::ScopedCurrentDirectory cd{game.path()};
  test::ScopedApplication application;
  FileCursors files;
  ScopedDoor<CursorDoor> door{CursorDoorSlot(), &files};
};

TEST_F(CursorFilesTest, CursorsComeFromTheArchivesAndTheFolderWithoutTemporaryFiles) {
  const std::vector<uint8_t> archived = test::CursorFileSolid(32, 32, 0xFF00FF00u, 7, 9);
  test::AniSpec ani;
  ani.frames = {test::CursorFileSolid(32, 32, 0xFFFF0000u), test::CursorFileSolid(32, 32, 0xFF0000FFu)};
  const std::vector<uint8_t> loose = test::AniFileEncode(ani);
  ASSERT_TRUE(test::ArchiveWrite(game.Path("_s02.dat"), {{"pointer.cur", archived}}));
  game.Write("Walk.ANI", loose);
  // Taken before the first load, so a file that any load leaves behind shows up in the comparison
  // at the end.
  const std::set<std::string> before = FolderNames(game.path());

  PlatformCursor* fromArchive = CursorFileLoad("POINTER.cur");
  ASSERT_NE(fromArchive, nullptr);
  EXPECT_EQ(FirstPixel(fromArchive), 0xFF00FF00u);
  EXPECT_EQ(PlatformCursorImage(fromArchive)->frames[0].hotX, 7);
  EXPECT_EQ(PlatformCursorImage(fromArchive)->frames[0].hotY, 9);

  // The file on disk is "Walk.ANI": names in the folder are matched without regard to case, as
  // archive names are.
  PlatformCursor* fromFolder = CursorFileLoad("walk.ani");
  ASSERT_NE(fromFolder, nullptr);
  EXPECT_EQ(PlatformCursorImage(fromFolder)->steps.size(), 2u);
  EXPECT_EQ(FirstPixel(fromFolder), 0xFFFF0000u);

  // The same bytes again give the cursor made before.
  game.Write("copy.cur", archived);
  // The pointers themselves are compared. "copy.cur" differs from the archived entry in name and
  // place, so only equal contents can lead to the same handle.
  EXPECT_EQ(CursorFileLoad("copy.cur"), fromArchive);
  EXPECT_EQ(CursorFileLoad("pointer.cur"), fromArchive);
  std::set<std::string> after = FolderNames(game.path());
  // The test wrote this file itself, after the first snapshot.
  after.erase(game.Path("copy.cur"));
  EXPECT_EQ(after, before);
}

TEST_F(CursorFilesTest, NoCursorFromFilesThatAreNoneOrLieOutsideTheFolder) {
  game.Write("picture.cur", test::BmpSolid(32, 32, 0xFF0000));
  game.Write("empty.cur", "");
  test::TempDir outside("kiru-outside");
  outside.Write("far.cur", test::CursorFileSolid(32, 32, 0xFFFFFFFFu));
  // Leads from the game folder up to its parent and down into the other temporary folder, with the
  // backslashes a game would use.
  const std::string climb = "..\\" + std::filesystem::path(outside.path()).filename().string() + "\\far.cur";
  // Without this check a wrong path would also give nullptr, and the case would pass merely
  // because the file is missing.
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(game.path()) / ".." /
                                      std::filesystem::path(outside.path()).filename() / "far.cur"));
  // The braces need a single element type, so climb is passed as a const char* like the literals;
  // name is then a fresh string in each round.
  for (const std::string name : {"picture.cur", "empty.cur", "missing.cur", "", climb.c_str()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CursorFileLoad(name), nullptr);
  }
}

TEST_F(CursorFilesTest, TheReloadTakesTheCurrentNameElseTheConfiguredOneAndKeepsAHandleOnFailure) {
  game.Write("a.cur", test::CursorFileSolid(32, 32, 0xFFAA0000u));
  game.Write("b.cur", test::CursorFileSolid(32, 32, 0xFF00BB00u));
  game.Write("bad.cur", test::BmpSolid(8, 8, 0));
  PlatformCursor* a = CursorFileLoad("a.cur");
  PlatformCursor* b = CursorFileLoad("b.cur");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The address serves as a handle that differs from a, b and nullptr; the test only compares it.
  static int previousToken;
  PlatformCursor* previous = reinterpret_cast<PlatformCursor*>(&previousToken);

  // A current name that fails to load doesn't fall back to the configured one: "bad.cur" with
  // "a.cur" leaves previous in place, not a. The configured name counts only when the current one
  // is empty.
  const struct {
    const char* name;
    const char* current;
    const char* configured;
    PlatformCursor* before;
    PlatformCursor* after;
  } cases[] = {
      {"no names keep the system arrow", "", "", nullptr, nullptr},
      {"no current name: the configured one", "", "a.cur", previous, a},
      {"the current name before the configured one", "b.cur", "a.cur", previous, b},
      {"a current name that is no cursor keeps the handle", "bad.cur", "a.cur", previous, previous},
      {"a missing configured file keeps the handle", "", "missing.cur", previous, previous},
  };
  Application& app = ApplicationGet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same rules for both cursors, each on its own names.
    app.CursorFileNames = {c.current, "", c.configured, ""};
    app.NormalCursorHandle = c.before;
    app.SelectCursorHandle = nullptr;
    CursorReload(app);
    EXPECT_EQ(app.NormalCursorHandle, c.after);
    EXPECT_EQ(app.SelectCursorHandle, nullptr);

    // The four names are the current normal and select ones, then the configured normal and select
    // ones. The cursor not under test gets empty names and a null handle, which must stay null, so
    // a mix-up of the two would show.
    app.CursorFileNames = {"", c.current, "", c.configured};
    app.NormalCursorHandle = nullptr;
    app.SelectCursorHandle = c.before;
    CursorReload(app);
    EXPECT_EQ(app.SelectCursorHandle, c.after);
    EXPECT_EQ(app.NormalCursorHandle, nullptr);
  }
}

TEST(CursorFileNames, NamesAreCutTo259BytesBetweenCharacters) {
  const std::string ascii(300, 'a');
  EXPECT_EQ(CursorFileNameCut(ascii), std::string(259, 'a'));
  // 258 bytes, then a double-byte character that would end at byte 260.
  const std::string sjis = std::string(258, 'a') + "\x83\x4A" + "b";
  // Cutting at 259 would keep the lead byte 0x83 without its trail byte, so the whole character
  // goes and 258 bytes remain.
  EXPECT_EQ(CursorFileNameCut(sjis), std::string(258, 'a'));
  EXPECT_EQ(CursorFileNameCut("c.cur"), "c.cur");
}

}  // namespace
}  // namespace kiru
