// The SYSTEM CONFIG dialog: its procedure over the drawing modes 0, 1 and 2
// with OK, Cancel, "既定値に戻す", WM_NOTIFY and the close box; the engine
// started with "-systemconfig" and the dialog answered headless, which
// changes what "System.dat" holds only on OK; and the dialog drawn under a
// virtual X server, its Japanese texts as the font layer draws them,
// answered from the keyboard through the test driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_config_dialog.h"
#include "graphics/surface.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "shell/application.h"
#include "shell/system_data.h"
#include "support/engine_runner.h"
#include "support/fresh_engine.h"
#include "support/ink_match.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

using test::EngineRunOptions;
using test::EngineRunResult;
using test::TempDir;

// One step a test case plays on the dialog. Only kClick and kNotify read id, which names the
// control. The other kinds act on the dialog as a whole and leave id at 0.
struct Act {
  enum Kind { kClick, kNotify, kClose, kEscape, kReturn } kind;
  int id = 0;
};

// The member order is the order of the braces in the test table's opened column and of ChecksOf
// below, so all three must change together. All members are bool, and a swapped pair would still
// compile.
struct Checks {
  bool normal, direct3d, keepResolution, waitVSync, fullScreen;
  bool operator==(const Checks&) const = default;
};

// Takes the five marks in one snapshot, so a case can compare the dialog's whole state at once and
// a mark set by mistake fails too.
Checks ChecksOf(const Dialog& d) {
  return {d.Checked(kSystemConfigNormal), d.Checked(kSystemConfigDirect3D), d.Checked(kSystemConfigKeepResolution),
          d.Checked(kSystemConfigWaitVSync), d.Checked(kSystemConfigFullScreen)};
}

// Compares all four settings. A field added to SystemConfigValues has to be added here as well, or
// the tests below would stop noticing when it differs.
bool operator==(const SystemConfigValues& a, const SystemConfigValues& b) {
  return a.drawingMode == b.drawingMode && a.keepResolution == b.keepResolution && a.waitVSync == b.waitVSync &&
         a.startFullScreen == b.startFullScreen;
}

// Each row opens a new dialog on its own copy of the settings, checks the marks before anything is
// pressed, plays the acts in order, then checks the result code and the settings left behind. The
// result and the settings are checked apart because a cancelled dialog can still have changed its
// copy, as the row for WM_NOTIFY with normal drawing checked shows: mode 1 becomes 0 and the
// result is kSystemConfigCancel.
TEST(SystemConfigDialog, TheProcedureFollowsItsTable) {
  constexpr Act kOk{Act::kClick, IDOK};
  constexpr Act kCancel{Act::kClick, IDCANCEL};
  constexpr Act kDefaults{Act::kClick, kSystemConfigDefaults};
  const struct {
    const char* name;
    // The braces here and in out stand for drawing mode, keep resolution, wait for vertical sync
    // and start full screen. That differs from the order of Checks, which has two marks for the
    // mode: {1, false, true, false} opens as {false, true, false, true, false}.
    SystemConfigValues in;
    std::vector<Act> acts;
    Checks opened;
    int result;
    SystemConfigValues out;
  } cases[] = {
      {"mode 0 opens on normal drawing; OK keeps everything",
       {0, true, false, true},
       {kOk},
       {true, false, true, false, true},
       kSystemConfigOk,
       {0, true, false, true}},
      {"mode 1 opens on Direct3D; the defaults then OK: normal, no resolution kept, no vertical sync, full "
       "screen as it was",
       {1, true, true, true},
       {kDefaults, kOk},
       {false, true, true, true, true},
       kSystemConfigOk,
       {0, false, false, true}},
      {"another mode leaves both buttons clear, and OK leaves the mode",
       {2, false, false, false},
       {kOk},
       {false, false, false, false, false},
       kSystemConfigOk,
       {2, false, false, false}},
      {"from another mode Direct3D is chosen",
       {2, false, false, false},
       {{Act::kClick, kSystemConfigDirect3D}, {Act::kClick, kSystemConfigWaitVSync}, kOk},
       {false, false, false, false, false},
       kSystemConfigOk,
       {1, false, true, false}},
      {"Return is OK",
       {1, false, false, false},
       {{Act::kClick, kSystemConfigNormal}, {Act::kClick, kSystemConfigFullScreen}, {Act::kReturn}},
       {false, true, false, false, false},
       kSystemConfigOk,
       {0, false, false, true}},
      {"Cancel takes nothing",
       {0, false, false, false},
       {{Act::kClick, kSystemConfigKeepResolution},
        {Act::kClick, kSystemConfigWaitVSync},
        {Act::kClick, kSystemConfigFullScreen},
        kCancel},
       {true, false, false, false, false},
       kSystemConfigCancel,
       {0, false, false, false}},
      {"the defaults then Cancel take nothing",
       {1, true, true, true},
       {kDefaults, kCancel},
       {false, true, true, true, true},
       kSystemConfigCancel,
       {1, true, true, true}},
      {"the close box takes nothing",
       {1, false, true, false},
       {{Act::kClick, kSystemConfigNormal}, {Act::kClose}},
       {false, true, false, true, false},
       kSystemConfigCancel,
       {1, false, true, false}},
      {"Esc is Cancel",
       {1, false, false, false},
       {{Act::kEscape}},
       {false, true, false, false, false},
       kSystemConfigCancel,
       {1, false, false, false}},
      // WM_NOTIFY writes the dialog's own copy of the drawing mode; start-up
      // takes the copy only after OK.
      {"WM_NOTIFY with normal drawing checked sets the mode",
       {1, false, false, false},
       {{Act::kClick, kSystemConfigNormal}, {Act::kNotify, kSystemConfigWaitVSync}, {Act::kClose}},
       {false, true, false, false, false},
       kSystemConfigCancel,
       {0, false, false, false}},
      {"WM_NOTIFY with Direct3D checked changes nothing",
       {1, false, false, false},
       {{Act::kNotify, kSystemConfigDirect3D}, {Act::kClose}},
       {false, true, false, false, false},
       kSystemConfigCancel,
       {1, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The procedure writes through a reference to this copy, so the row itself stays unchanged. It
    // is declared before the dialog because the dialog's lambda refers to it and must not outlive
    // it.
    SystemConfigValues values = c.in;
    Dialog dialog(SystemConfigDialogTemplate(), [&values](Dialog& d, uint32_t msg, uintptr_t w, intptr_t l) {
      return SystemConfigDialogProc(values, d, msg, w, l);
    });
    // The marks are read straight after Init and before the first act, so they show how the
    // incoming settings were put on the controls.
    dialog.Init();
    EXPECT_TRUE(ChecksOf(dialog) == c.opened);
    for (const Act& a : c.acts) {
      switch (a.kind) {
        case Act::kClick:
          dialog.Click(a.id);
          break;
        case Act::kNotify:
          dialog.Notify(a.id);
          break;
        case Act::kClose:
          dialog.CloseBox();
          break;
        case Act::kEscape:
          dialog.Escape();
          break;
        case Act::kReturn:
          dialog.Return();
          break;
      }
    }
    // Each row's last act is one that closes the dialog: OK, Cancel, the close box, Esc or Return.
    // A new row without such an act fails here.
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Result(), c.result);
    // On failure the four values are printed with nothing between them, so mode 1 with only
    // vertical sync set reads 1010.
    EXPECT_TRUE(values == c.out) << values.drawingMode << values.keepResolution << values.waitVSync
                                 << values.startFullScreen;
  }
}

// Controls are compared by position and not looked up by id, so a changed order in the template
// fails even when each control is otherwise right.
TEST(SystemConfigDialog, TheResourceHoldsItsTextsAndRectangles) {
  const DialogTemplate& t = SystemConfigDialogTemplate();
  EXPECT_EQ(t.caption, "SYSTEM CONFIG");
  EXPECT_EQ(t.width, 274);
  EXPECT_EQ(t.height, 165);
  const struct {
    int id;
    const char* text;
    int32_t x, y, width, height;
  } items[] = {
      {1, "OK", 102, 138, 50, 14},
      {2, "キャンセル", 210, 138, 50, 14},
      {-1, "描写モード", 7, 7, 257, 59},
      {1011, "通常（Direct3Dは使用しません）", 18, 24, 140, 10},
      {1012, "Direct3Dモード", 18, 42, 144, 10},
      {1010, "フルスクリーンモード時に解像度を変更しない(3Dモード時のみ使用)", 18, 78, 222, 10},
      {1014, "垂直同期を待って描写する", 18, 96, 132, 10},
      {1015, "既定値に戻す", 156, 138, 50, 14},
      {1016, "フルスクリーンにて起動する", 18, 114, 186, 10},
  };
  // This has to be an ASSERT: the loop runs to the template's count and would read past the end of
  // items if the template held more controls.
  ASSERT_EQ(t.controls.size(), std::size(items));
  for (size_t i = 0; i < t.controls.size(); ++i) {
    SCOPED_TRACE(items[i].text);
    const DialogControl& c = t.controls[i];
    EXPECT_EQ(c.id, items[i].id);
    EXPECT_EQ(c.text, items[i].text);
    EXPECT_EQ(c.x, items[i].x);
    EXPECT_EQ(c.y, items[i].y);
    EXPECT_EQ(c.width, items[i].width);
    EXPECT_EQ(c.height, items[i].height);
  }
}

// ---- the engine with "-systemconfig" ---------------------------------------------

// The four values as "System.dat" holds them.
std::optional<SystemConfigValues> Stored(const TempDir& game) {
  // Gives nullopt when the read yields no bytes or SystemDataApply refuses them. Callers assert
  // that a value is there before they dereference it.
  const std::vector<uint8_t> bytes = game.Read("System.dat");
  // The file is applied to a fresh Application, so settings left by earlier tests in this process
  // cannot pass for stored ones.
  test::ScopedApplication fresh;
  if (bytes.empty() || !SystemDataApply(bytes, fresh.Get())) return std::nullopt;
  const Application& app = fresh.Get();
  return SystemConfigValues{app.DisplayMode, app.KeepResolution, app.WaitVSync, app.FullScreen.load()};
}

// Runs the engine once on the given folder with the dialog's answers in the environment. The game
// folder belongs to the caller, so "System.dat" lasts from one run to the next, while the runtime
// folder, where the instance lock goes, is new for each run and lives until the engine has
// returned.
EngineRunResult RunWithDialog(const TempDir& game, const char* answers, bool withOption = true) {
  TempDir runtime("kiru-runtime");
  EngineRunOptions options;
  if (withOption) options.args.push_back("-SystemConfig");
  options.args.push_back(game.path());
  options.env["KIRU_DIALOG_ANSWERS"] = answers;
  options.env["XDG_RUNTIME_DIR"] = runtime.path();
  options.timeLimitSeconds = 60;
  return test::RunEngine(options);
}

// Counts how often the dialog's prefix occurs in the error output. Each search starts one byte
// after the last hit, so the loop moves on and ends at npos.
size_t DialogLines(const EngineRunResult& r) {
  size_t n = 0;
  for (size_t at = r.err.find("dialog: SYSTEM CONFIG: "); at != std::string::npos;
       at = r.err.find("dialog: SYSTEM CONFIG: ", at + 1)) {
    ++n;
  }
  return n;
}

// The runs share one game folder and depend on their order, as each opens on what the one before
// stored. The first finds no "System.dat" and opens on normal drawing; it stores mode 1 with
// vertical sync, and the next four must leave that alone. The last ticks keep resolution and full
// screen, then takes the defaults, which clear the mode, the resolution and the sync but not full
// screen: {0, false, false, true}.
TEST(SystemConfigProcess, TheHeadlessDialogChangesSystemDatOnlyOnOk) {
  TempDir game("kiru-systemconfig");
  game.Write("default.ini", "");
  game.Write("start.krs", "");
  const struct {
    const char* name;
    const char* answers;
    bool withOption;
    const char* opened;  // the state line after WM_INITDIALOG; null: no dialog
    SystemConfigValues stored;
  } runs[] = {
      {"Direct3D and vertical sync chosen",
       "direct3d,vsync,ok",
       true,
       "normal=on direct3d=off keepresolution=off vsync=off fullscreen=off",
       {1, false, true, false}},
      {"normal drawing chosen, then Cancel",
       "normal,cancel",
       true,
       "normal=off direct3d=on keepresolution=off vsync=on fullscreen=off",
       {1, false, true, false}},
      {"normal drawing chosen, then the close box",
       "normal,close",
       true,
       "normal=off direct3d=on keepresolution=off vsync=on fullscreen=off",
       {1, false, true, false}},
      {"no answers: Return takes OK as the dialog stands",
       "",
       true,
       "normal=off direct3d=on keepresolution=off vsync=on fullscreen=off",
       {1, false, true, false}},
      {"without the option no dialog opens", "normal,ok", false, nullptr, {1, false, true, false}},
      {"the defaults, then OK",
       "keepresolution,fullscreen,defaults,ok",
       true,
       "normal=off direct3d=on keepresolution=off vsync=on fullscreen=off",
       {0, false, false, true}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const EngineRunResult r = RunWithDialog(game, run.answers, run.withOption);
    ASSERT_TRUE(r.ExitedWith(0)) << r.Describe();
    if (run.opened == nullptr) {
      EXPECT_EQ(DialogLines(r), 0u) << r.err;
    } else {
      EXPECT_EQ(DialogLines(r), 2u) << r.err;
      // The newline in the searched text ties the match to the end of the line, so further text
      // after the fullscreen state would fail.
      EXPECT_NE(r.err.find(std::string("dialog: SYSTEM CONFIG: ") + run.opened + "\n"), std::string::npos) << r.err;
    }
    const std::optional<SystemConfigValues> stored = Stored(game);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == run.stored) << stored->drawingMode << stored->keepResolution << stored->waitVSync
                                       << stored->startFullScreen;
  }
}

// On a real X server the dialog is drawn in its own window before the game
// window exists: its Japanese texts are there as the font layer draws them,
// and the keys a player would press choose Direct3D (Tab to Cancel, Tab to
// the drawing mode, Down) and take it (Return).
TEST(SystemConfigProcess, TheDrawnDialogShowsItsTextsAndTakesTheKeys) {
  if (test::XvfbRunPath().empty()) {
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the real X window run is skipped";
  }
  TempDir game("kiru-systemconfig-drawn");
  game.Write("default.ini", "");
  game.Write("start.krs", "Wait(300)\r\n");
  // The two "key 9" steps are the Tabs. The first picture is taken before any key and the second
  // after Down but before Return, while the dialog is still open.
  game.Write("drive.txt", "capture dialog.png\nkey 9\nkey 9\nkey DOWN\ncapture chosen.png\nkey RETURN\n");
  TempDir runtime("kiru-runtime");
  EngineRunOptions options;
  options.args = {"-systemconfig", game.path()};
  options.env["KIRU_MESSAGEBOX"] = std::nullopt;
  options.env["KIRU_DRIVER"] = game.Path("drive.txt");
  options.env["XDG_RUNTIME_DIR"] = runtime.path();
  options.timeLimitSeconds = 90;
  const EngineRunResult r = test::RunEngine(test::UnderXvfb(options));
  ASSERT_TRUE(r.ExitedWith(0)) << r.Describe();
  EXPECT_NE(r.err.find("driver: done"), std::string::npos) << r.Describe();
  EXPECT_EQ(DialogLines(r), 0u) << "drawn, not written: " << r.err;
  const std::optional<SystemConfigValues> stored = Stored(game);
  ASSERT_TRUE(stored.has_value());
  // A folder without "System.dat" opens on normal drawing, as the headless test shows, so mode 1
  // here means that Down moved the choice and Return took it.
  EXPECT_EQ(stored->drawingMode, 1);

  Surface shot;
  const std::vector<uint8_t> png = game.Read("dialog.png");
  ASSERT_TRUE(shot.SurfacePngDecode(png.data(), png.size())) << r.Describe();
  // The dialog's client area holds its 274 x 165 dialog units.
  EXPECT_GE(shot.Width, 274);
  EXPECT_GE(shot.Height, 165);
  // Each text is looked for in the part of the dialog its control's dialog
  // units put it in (hundredths of the width and the height).
  const struct {
    // The part searched also keeps similar texts out. The resolution check box begins with the
    // same word as the full-screen one, but it ends at unit 88 of 165, about 53 percent down,
    // above the 60 percent where the second part starts.
    const char* text;
    const char* otherEncoding;  // the same text's bytes read as another encoding
    int left, top, right, bottom;
  } texts[] = {
      {"描写モード", "IA<L%b!<%I", 0, 0, 50, 25},
      {"フルスクリーンにて起動する", "%U%k%9%/%j!<%s$K$F5/F0$9$k", 0, 60, 80, 85},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    // Multiplying before dividing keeps the integer result exact to the pixel. With a height of
    // 165, 60 and 85 percent give rows 99 and 140, and InkOf is passed the difference, 41, as the
    // height.
    const int32_t x0 = shot.Width * t.left / 100;
    const int32_t y0 = shot.Height * t.top / 100;
    const test::InkMap part =
        test::InkOf(shot, x0, y0, shot.Width * t.right / 100 - x0, shot.Height * t.bottom / 100 - y0);
    const double text = test::BestTextMatch(part, t.text, "IPAGothic", 13, 15);
    const double garbage = test::BestTextMatch(part, t.otherEncoding, "IPAGothic", 13, 15);
    EXPECT_GT(text, 0.75) << "the other encoding scores " << garbage;
    // The margin matters as well as the score: 0.80 against 0.65 passes the check above but fails
    // here, since the picture then fits the wrong bytes nearly as well.
    EXPECT_GT(text, garbage + 0.2);
  }
  // Down on the drawing mode moved its mark (and the focus with it) inside
  // the group box, the upper part of the dialog.
  Surface chosen;
  const std::vector<uint8_t> chosenPng = game.Read("chosen.png");
  ASSERT_TRUE(chosen.SurfacePngDecode(chosenPng.data(), chosenPng.size()));
  // Equal sizes are needed because the loop below uses the same row and column in both pictures.
  ASSERT_EQ(chosen.Width, shot.Width);
  ASSERT_EQ(chosen.Height, shot.Height);
  int differ = 0;
  // Four tenths of the height is where the group box ends: it starts at unit 7 and is 59 high,
  // which gives 66 of 165. The buttons at unit 138 lie below, so the focus leaving them does not
  // add to the count.
  for (int32_t y = 0; y < shot.Height * 4 / 10; ++y) {
    for (int32_t x = 0; x < shot.Width; ++x) differ += shot.ColorRow(y)[x] != chosen.ColorRow(y)[x] ? 1 : 0;
  }
  EXPECT_GT(differ, 50);
}

}  // namespace
}  // namespace kiru
