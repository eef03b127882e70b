// The cursor and mouse commands over a recording cursor door that loads
// real cursor files: CursorLoad's names, reloads and its fallback to the
// cursor of "default.ini", the operand counts each command takes, the
// auto-hide setting, and the pointer read and moved in game coordinates.
#include "script/cmd_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command_fixture.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "shell/cursor_files.h"
#include "shell/doors.h"
#include "support/cursor_fixtures.h"
#include "support/image_fixtures.h"

namespace kiru {
namespace {

using test::Call;
using test::Operands;

// Loading goes through the real CursorFileLoad, while requests that would reach a window are only
// recorded. A test can therefore compare the handles the commands store with handles it loaded
// itself, and read the calls back in order.
struct RecordingCursors : CursorDoor {
  PlatformCursor* CursorLoad(const std::string& name) override { return CursorFileLoad(name); }
  // The work runs inline on the calling thread, so a command's effects are complete when Call
  // returns. The counter shows whether a command got as far as asking for the main thread.
  void MainThreadRun(const std::function<void()>& work) override {
    ++mainThreadRuns;
    work();
  }
  // What is recorded is the handle in the application at this moment, so a command has to store
  // the new cursor before it asks for it to be applied.
  void NormalCursorApply() override { applied.push_back(ApplicationGet().NormalCursorHandle); }
  void CursorShowRequest(bool show) override { shows.push_back(show); }
  // With window set to false the outputs stay untouched and false is returned. The negative y
  // shows that a sign survives the trip through the command.
  bool PointerPosition(int32_t& x, int32_t& y) override {
    if (!window) return false;
    x = 12;
    y = -5;
    return true;
  }
  void PointerMove(int32_t x, int32_t y) override { moves.emplace_back(x, y); }

  bool window = true;
  int mainThreadRuns = 0;
  std::vector<PlatformCursor*> applied;
  std::vector<bool> shows;
  std::vector<std::pair<int32_t, int32_t>> moves;
};

class CursorCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ComponentArchivesReset(); }
  void TearDown() override { ComponentArchivesReset(); }

  // Writes three valid cursors in different colours, plus a BMP image under a .cur name, which
  // gives the tests a file that exists but does not load as a cursor.
  void Files() {
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
      folder.Write(name, std::string(bytes.begin(), bytes.end()));
    };
    write("a.cur", test::CursorFileSolid(32, 32, 0xFFAA0000u));
    write("b.cur", test::CursorFileSolid(32, 32, 0xFF00BB00u));
    write("s.cur", test::CursorFileSolid(32, 32, 0xFF0000CCu));
    write("bad.cur", test::BmpSolid(8, 8, 0));
    // The tests compare pointers, not pictures. That works because CursorFileLoad gives the same
    // handle when the same name is loaded again, here and through the door.
    a = CursorFileLoad("a.cur");
    b = CursorFileLoad("b.cur");
    s = CursorFileLoad("s.cur");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(s, nullptr);
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::ScriptFolder folder;
  RecordingCursors door;
  // Declared after door, so it is destroyed first and the slot stops pointing at door before door
  // goes away.
  ScopedDoor<CursorDoor> use{CursorDoorSlot(), &door};
  PlatformCursor* a = nullptr;
  PlatformCursor* b = nullptr;
  PlatformCursor* s = nullptr;
};

TEST_F(CursorCommandTest, CursorLoadSetsTheNameReloadsAndFallsBackToTheConfiguredCursor) {
  Files();
  // NomalCursor is the spelling the configuration reader takes: the assertion on
  // NormalCursorHandle below depends on it.
  folder.Write("default.ini", "NomalCursor=a.cur\r\nSelectCursor=s.cur\r\n");
  ASSERT_TRUE(ConfigFileRead());
  ASSERT_EQ(app.NormalCursorHandle, a);
  ASSERT_EQ(app.SelectCursorHandle, s);

  // Kind 0 selects the normal cursor and kind 1 the select cursor.
  Call(engine, CommandCursorLoad, Operands().Int(0).Text("b.cur"));
  EXPECT_EQ(app.NormalCursorHandle, b);
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "b.cur");
  EXPECT_EQ(door.applied, std::vector<PlatformCursor*>{b});

  // Without a name the cursor of "default.ini" comes back.
  Call(engine, CommandCursorLoad, Operands().Int(0));
  EXPECT_EQ(app.NormalCursorHandle, a);
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "");
  EXPECT_EQ(door.applied, (std::vector<PlatformCursor*>{b, a}));

  // A file that is no cursor keeps the cursor there is; the select cursor
  // is not applied to the window.
  Call(engine, CommandCursorLoad, Operands().Int(1).Text("bad.cur"));
  EXPECT_EQ(app.SelectCursorHandle, s);
  // The name is stored even though the file did not load, so name and handle can disagree after a
  // failed load.
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentSelect], "bad.cur");
  Call(engine, CommandCursorLoad, Operands().Int(1).Text("b.cur"));
  EXPECT_EQ(app.SelectCursorHandle, b);
  EXPECT_EQ(door.applied.size(), 2u);
  // The four calls so far, including the one with the bad file, each took one main-thread run, but
  // just the two of kind 0 applied a cursor.
  EXPECT_EQ(door.mainThreadRuns, 4);

  // A configured cursor that does not load leaves the current one.
  app.CursorFileNames[kCursorConfiguredNormal] = "bad.cur";
  Call(engine, CommandCursorLoad, Operands().Int(0));
  EXPECT_EQ(app.NormalCursorHandle, a);
}

TEST_F(CursorCommandTest, CursorLoadTakesOneOrTwoOperandsAndKindZeroOrOne) {
  Files();
  const struct {
    const char* name;
    Operands ops;
  } ignored[] = {
      {"no operand", Operands()},
      {"three operands", Operands().Int(0).Text("b.cur").Int(1)},
      {"kind 2", Operands().Int(2).Text("b.cur")},
      {"kind -1", Operands().Int(-1).Text("b.cur")},
  };
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.name);
    Call(engine, CommandCursorLoad, c.ops);
    // No "default.ini" is read in this test, so both handles start as null and any load would
    // show.
    EXPECT_EQ(app.NormalCursorHandle, nullptr);
    EXPECT_EQ(app.SelectCursorHandle, nullptr);
    EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "");
    EXPECT_EQ(app.CursorFileNames[kCursorCurrentSelect], "");
  }
  // The operand checks come before the main-thread request, so a rejected call leaves no trace in
  // the door.
  EXPECT_EQ(door.mainThreadRuns, 0);
  EXPECT_TRUE(door.applied.empty());

  // A name longer than a setting holds is cut between characters.
  Call(engine, CommandCursorLoad, Operands().Int(0).Text(std::string(258, 'x') + "\x83\x4A.cur"));
  // The two-byte character 83 4A starts right after the 258 letters. It is dropped whole, so the
  // stored name does not end in a lone lead byte.
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], std::string(258, 'x'));
}

TEST_F(CursorCommandTest, ShowHideAutoHideAndThePointer) {
  Call(engine, CommandCursorHide, Operands());
  // The surplus operand is accepted: the show request still arrives.
  Call(engine, CommandCursorShow, Operands().Int(5));
  EXPECT_EQ(door.shows, (std::vector<bool>{false, true}));

  ScriptResult r = Call(engine, CommandCursorAutoHide, Operands().Int(3000));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value, 3000);
  EXPECT_EQ(app.CursorAutoHideTime, 3000);
  r = Call(engine, CommandCursorAutoHide, Operands());
  EXPECT_EQ(r->value, 3000) << "without an operand: the setting, unchanged";
  EXPECT_EQ(Call(engine, CommandCursorAutoHide, Operands().Int(0))->value, 0);

  EXPECT_EQ(Call(engine, CommandMouseXPointGet, Operands())->value, 12);
  EXPECT_EQ(Call(engine, CommandMouseYPointGet, Operands())->value, -5);
  // Without a pointer position both getters give 0 rather than the last values read.
  door.window = false;
  EXPECT_EQ(Call(engine, CommandMouseXPointGet, Operands())->value, 0);
  EXPECT_EQ(Call(engine, CommandMouseYPointGet, Operands())->value, 0);

  Call(engine, CommandMousePointSet, Operands().Int(100).Int(50));
  Call(engine, CommandMousePointSet, Operands().Int(100));
  Call(engine, CommandMousePointSet, Operands().Int(1).Int(2).Int(3));
  // The calls with one and three operands are ignored, which leaves the single move.
  EXPECT_EQ(door.moves, (std::vector<std::pair<int32_t, int32_t>>{{100, 50}}));
}

}  // namespace
}  // namespace kiru
