// The mode commands and the mode icons, and the setting, time and menu
// commands, on an engine of their own with a small scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "script/cmd_mode.h"
#include "script/cmd_setting.h"
#include "script/engine.h"
#include "script/mode_icons.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "shell/util.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::Operands;

// What the commands ask of the game window.
struct RecordingWindow : WindowDoor {
  // Both sides share this one object: a test plants press counts in it and reads back what the
  // commands marked as consumed.
  WindowInput* Input() override { return &input; }
  void ScreenModeCommand(bool fullScreen) override { calls.push_back(fullScreen ? "full" : "window"); }
  // The three numbers go into one string, so a single comparison checks the message and both of
  // its parameters.
  void MenuPopRequest(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    calls.push_back(std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
  }
  WindowInput input;
  std::vector<std::string> calls;
};

// The engine and the window door hold plain pointers to scene and window. useWindow is declared
// after window and so is destroyed first, which keeps the door from pointing at a dead window.
class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings behind ApplicationGet outlive a test, so they are reset here and again in
    // TearDown. Otherwise a mode left on by one test would change the next.
    ApplicationSettingsReset();
    engine->LayerList = &scene;
    // Layer 30 holds the icons' picture: cell group 0 is 4 x 4 at (0, 0).
    GraphicLayer* images = LayerCreate(scene, 30);
    test::SolidFill(images->Image, 8, 8, 0x00FF00);
    test::CellGroupsSet(images->Image, {{test::ShowCell(0, 0, 4, 4, 50)}});
    // The icons' host layer starts empty, so SpritesIn(20) counts icons and nothing else.
    LayerCreate(scene, 20);
    // Gives the engine a running script. The commands store skipMode and subMenuEnable in it, and
    // the tests read them back through Stack.Top().
    engine->Stack.Push();
  }
  void TearDown() override { ApplicationSettingsReset(); }

  ScriptResult Run(CommandHandler handler, Operands ops = Operands()) {
    return handler(*engine, ops.Count(), ops.Data());
  }
  // INT32_MIN marks a missing or non-integer result. -1 would not do, because
  // CommandTransitionModeGet can return -1 and -2 as real values.
  int32_t IntOf(CommandHandler handler, Operands ops = Operands()) {
    const ScriptResult r = Run(handler, std::move(ops));
    return r && r->type == kValueInt ? r->value : INT32_MIN;
  }
  // Counts the occupied slots, since a slot below SpriteCount may be null. A missing layer gives
  // -1, which keeps it apart from an empty one, which gives 0.
  int32_t SpritesIn(int32_t layer) {
    GraphicLayer* l = LayerFind(scene, layer);
    if (l == nullptr) return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < l->SpriteCount; ++i) n += l->Sprites[i] != nullptr;
    return n;
  }
  // Icon n configured in host layer 20 at (5, 6) from layer 30's group 0.
  void Configure(CommandHandler setter) { Run(setter, Operands().Int(20).Int(5).Int(6).Int(30).Int(0)); }

  std::unique_ptr<ScriptEngine> engine = std::make_unique<ScriptEngine>();
  LayerList scene;
  RecordingWindow window;
  ScopedDoor<WindowDoor> useWindow{WindowDoorSlot(), &window};
  Application& app = ApplicationGet();
};

TEST_F(ModeTest, IconsFollowTheModesOnceEachAndComeBackWithTheirHostLayer) {
  Configure(CommandIconSetSkip);
  Configure(CommandIconSetAutoMode);
  // Fewer than five operands leave the setting as it was.
  Run(CommandIconSetAlreadySkip, Operands().Int(20).Int(5).Int(6).Int(30));
  // The setter above got four operands where Configure passes five, so this mode has no icon for
  // the rest of the test.
  EXPECT_FALSE(engine->ModeIcons.Settings[kModeIconAlreadySkip].Configured());

  Run(CommandSkipModeSet);
  Run(CommandSkipModeSet);  // already on: still one icon
  EXPECT_TRUE(app.SkipMode);
  EXPECT_EQ(SpritesIn(20), 1);
  const Sprite* icon = LayerFind(scene, 20)->Sprites[0].get();
  EXPECT_EQ(icon->X, 5);
  EXPECT_EQ(icon->Y, 6);
  EXPECT_EQ(icon->Visible, 1);

  Run(CommandAutoModeReset);  // off already: nothing hidden
  EXPECT_EQ(SpritesIn(20), 1);
  Run(CommandAutoModeSet);
  EXPECT_EQ(SpritesIn(20), 2);
  // The mode itself still turns on without an icon: the count stays at 2 while AlreadySkipMode
  // becomes true.
  Run(CommandAlreadySkipModeSet);  // no icon configured: nothing more
  EXPECT_EQ(SpritesIn(20), 2);
  EXPECT_TRUE(app.AlreadySkipMode);

  // The host layer goes with its sprites; the refresh makes the icons again.
  LayerDelete(scene, 20);
  LayerCreate(scene, 20);
  // The new layer 20 has the same number but no sprites, so the icon must count as not shown. If
  // it still counted as shown, a refresh would have no reason to make it again.
  EXPECT_FALSE(ModeIconShownCheck(*engine, kModeIconSkip));
  // The flags go in the order auto, already-skip, skip. All three modes are on here, but two icons
  // are configured, so two sprites come back.
  ModeIconRefresh(*engine, app.AutoMode, app.AlreadySkipMode, app.SkipMode);
  EXPECT_EQ(SpritesIn(20), 2);

  // This command ends auto mode as well as the two skip modes, and both icons leave the host layer
  // with them.
  Run(CommandAllSkipModeReset);
  EXPECT_FALSE(app.SkipMode || app.AutoMode || app.AlreadySkipMode);
  EXPECT_EQ(SpritesIn(20), 0);
}

TEST_F(ModeTest, SwitchesTakeThePressesAndTheSkipKey) {
  WindowInput& in = window.input;
  // Each button gets a different count, so a command that copied one button's count to another
  // would be noticed. The consumed counts go back to 0, which leaves the presses pending.
  const auto press = [&] {
    in.DecidePress = 3;
    in.ErasePress = 4;
    in.LeftPress = 5;
    in.RightPress = 6;
    in.DecideConsumed = in.EraseConsumed = in.LeftConsumed = in.RightConsumed = 0;
    in.SkipHeld = true;
  };
  // A press counts as taken when its consumed count has caught up with its press count, for
  // example DecideConsumed going from 0 to 3.
  const auto taken = [&] {
    return in.DecideConsumed == 3 && in.EraseConsumed == 4 && in.LeftConsumed == 5 && in.RightConsumed == 6;
  };
  // takes tells whether the four presses are consumed, releasesSkip whether SkipHeld drops to
  // false, and skipAfter what SkipMode is afterwards.
  struct Case {
    const char* name;
    CommandHandler handler;
    bool takes;
    bool releasesSkip;
    bool skipAfter;
  };
  // The AutoModeSet row is the contrast: it leaves the presses, the held skip key and the skip
  // mode alone.
  const Case cases[] = {
      {"SkipModeSet", CommandSkipModeSet, true, true, true},
      {"SkipModeReset", CommandSkipModeReset, true, true, false},
      {"AllSkipModeReset", CommandAllSkipModeReset, true, true, false},
      {"AutoModeSet", CommandAutoModeSet, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with skip mode on. The SkipModeSet row therefore shows that presses are
    // taken even when the mode does not change.
    app.SkipMode = true;
    press();
    Run(c.handler);
    EXPECT_EQ(taken(), c.takes);
    EXPECT_EQ(in.SkipHeld.load(), !c.releasesSkip);
    EXPECT_EQ(app.SkipMode.load(), c.skipAfter);
  }
}

TEST_F(ModeTest, ScriptSkipModeByValue) {
  Configure(CommandIconSetSkip);
  struct Case {
    std::vector<int32_t> operands;
    int32_t skipMode;  // of the running script afterwards
    bool skipping;     // SkipMode and AlreadySkipMode afterwards
  };
  // 0, 1 and 2 are stored in the running script. For 3, -1, no operand or two operands the planted
  // 7 survives, which shows that nothing was stored. The modes start on, so 0 is the one value
  // that visibly changes them.
  const Case cases[] = {
      {{1}, 1, true}, {{2}, 2, true}, {{0}, 0, false}, {{3}, 7, true}, {{-1}, 7, true}, {{}, 7, true}, {{1, 1}, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.operands));
    engine->Stack.Top()->skipMode = 7;
    app.SkipMode = app.AlreadySkipMode = app.AutoMode = true;
    // Puts the skip icon up before the command runs. The count of 1 afterwards then shows that the
    // command with 0 clears the mode without touching the icon.
    ModeIconRefresh(*engine, false, false, true);
    Operands ops;
    for (int32_t v : c.operands) ops.Int(v);
    Run(CommandScriptSkipMode, std::move(ops));
    EXPECT_EQ(engine->Stack.Top()->skipMode, c.skipMode);
    EXPECT_EQ(app.SkipMode.load(), c.skipping);
    EXPECT_EQ(app.AlreadySkipMode.load(), c.skipping);
    EXPECT_TRUE(app.AutoMode);                      // auto mode stays
    EXPECT_EQ(SpritesIn(20), 1) << "icons stay";  // and so does the skip icon
  }
}

TEST_F(ModeTest, CancelSettersAndEnableSwitches) {
  EXPECT_EQ(IntOf(CommandSkipModeCancelLKey), 1) << "no operand only reads";
  EXPECT_EQ(IntOf(CommandSkipModeCancelLKey, Operands().Int(0)), 0);
  // Any nonzero operand is stored as 1, so 5 reads back as 1.
  EXPECT_EQ(IntOf(CommandAutoModeCancelLKey, Operands().Int(5)), 1);
  EXPECT_EQ(IntOf(CommandAlreadySkipModeCancelLKey, Operands().Int(0)), 0);
  EXPECT_FALSE(app.SkipModeCancelByClick);
  EXPECT_FALSE(app.AlreadySkipModeCancelByClick);
  EXPECT_EQ(IntOf(CommandSkipModeCancelLKey, Operands().Int(1).Int(0)), 0) << "two operands only read";

  struct Case {
    std::vector<int32_t> operands;
    bool after;
  };
  // The rows build on each other: the flags are false after {0}, and the empty and two-operand
  // rows must leave them so. Reordering the rows changes what they prove.
  for (const Case& c : {Case{{1}, true}, Case{{2}, true}, Case{{0}, false}, Case{{}, false}, Case{{1, 1}, false}}) {
    // Two lists are needed because each one is moved into its own Run call.
    Operands save, load;
    for (int32_t v : c.operands) {
      save.Int(v);
      load.Int(v);
    }
    Run(CommandSaveEnableMode, std::move(save));
    Run(CommandLoadEnableMode, std::move(load));
    EXPECT_EQ(app.SaveEnable.load(), c.after);
    EXPECT_EQ(app.LoadEnable.load(), c.after);
  }
  Run(CommandSubMenuEnableMode, Operands().Int(1));
  EXPECT_EQ(engine->Stack.Top()->subMenuEnable, 1);
  // The 4 is not stored as given; the field still reads 1.
  Run(CommandSubMenuEnableMode, Operands().Int(4));
  EXPECT_EQ(engine->Stack.Top()->subMenuEnable, 1);
}

// ---- settings, time, menus ---------------------------------------------------

TEST_F(ModeTest, TransitionModeClampsAndSetsTheFrameSkip) {
  struct Case {
    std::vector<int32_t> operands;
    int32_t value;  // TransitionModeValue
    int32_t skip;   // ParticleFrameSkip
  };
  // The stored value is the operand plus one, held between -1 and 2: 0 gives 1, -7 gives -1 and 5
  // gives 2. INT32_MAX must be limited before the addition, or it would overflow. The frame skip
  // is 2 minus the value, at most 2, so value 1 gives 1 and value -1 gives 2.
  const Case cases[] = {
      {{5}, 2, 0}, {{1}, 2, 0}, {{0}, 1, 1}, {{-1}, 0, 2}, {{-7}, -1, 2}, {{INT32_MIN}, -1, 2}, {{INT32_MAX}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands[0]);
    FrameThreadGet().Interval = 40;
    Operands ops;
    for (int32_t v : c.operands) ops.Int(v);
    Run(CommandTransitionMode, std::move(ops));
    EXPECT_EQ(app.TransitionModeValue, c.value);
    // The getter goes back to the script's scale by subtracting one, so operand 5 reads back as 1
    // and -7 as -2.
    EXPECT_EQ(IntOf(CommandTransitionModeGet), c.value - 1);
    EXPECT_EQ(ParticleState.FrameSkip, c.skip);
    EXPECT_EQ(FrameThreadGet().Interval, kFrameIntervalMs);
  }
  // Without an operand the value stays and the interval is still reset.
  FrameThreadGet().Interval = 40;
  Run(CommandTransitionMode);
  // The 2 is left over from the last row of the table, INT32_MAX.
  EXPECT_EQ(app.TransitionModeValue, 2);
  EXPECT_EQ(FrameThreadGet().Interval, kFrameIntervalMs);
}

TEST_F(ModeTest, FullScreenActsOnlyOnAChangeAndMenusPackTheirPoint) {
  // The recording window does not switch anything, so the test sets the flag by hand to stand for
  // the current mode. With it true, operand 1 and no operand ask for nothing, and 0 asks for
  // "window".
  app.FullScreen = true;
  Run(CommandFullScreenMode, Operands().Int(1));
  Run(CommandFullScreenMode, Operands());
  Run(CommandFullScreenMode, Operands().Int(0));
  app.FullScreen = false;
  Run(CommandFullScreenMode, Operands().Int(0));
  // Any nonzero operand means full screen, so 7 asks for "full".
  Run(CommandFullScreenMode, Operands().Int(7));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"window", "full"}));
  // The request alone does not change the flag; the getter still reports the false set above.
  EXPECT_EQ(IntOf(CommandFullScreenModeGet), 0);

  window.calls.clear();
  app.WindowSize.width = 800;
  Run(CommandSavePopMenu, Operands().Int(10).Int(20));
  Run(CommandLoadPopMenu);
  Run(CommandFontPopMenu, Operands().Int(-1).Int(3));
  const std::string save = std::to_string(SaveMenuMessage), load = std::to_string(LoadMenuMessage),
                    font = std::to_string(FontMenuMessage);
  // A point is packed with y in the high 16 bits and x in the low ones: (10, 20) gives 10 +
  // 1310720 = 1310730. Without operands the point is (800, 0), taken from the window width. For x
  // = -1 only the low word 0xFFFF may go in, or its sign bits would overwrite the 3.
  EXPECT_EQ(window.calls, (std::vector<std::string>{save + " 0 " + std::to_string(10 + (20 << 16)), load + " 8 800",
                                                    font + " 0 " + std::to_string((3 << 16) | 0xFFFF)}));
}

TEST_F(ModeTest, SpeedsPlayTimeAndNumbers) {
  Run(CommandTextSpeedSet, Operands().Int(45));
  Run(CommandTextSpeedSet, Operands().Int(1).Int(2));  // two operands: nothing
  Run(CommandAutoSpeedSet, Operands().Int(2500));
  EXPECT_EQ(IntOf(CommandTextSpeedGet), 45);
  EXPECT_EQ(IntOf(CommandAutoSpeedGet), 2500);
  // The setting is kept as 0 or 1, so 9 reads back as 1.
  Run(CommandTransitionSkip, Operands().Int(9));
  EXPECT_EQ(IntOf(CommandTransitionSkipGet), 1);

  // The play time runs across the wrap of the millisecond clock.
  VirtualClock clock(0xFFFFF000u);
  ScopedClockOverride over(&clock);
  Run(CommandPlayTimeReset);
  EXPECT_EQ(IntOf(CommandPlayTime), 0);
  // The clock starts 0x1000 ms before its 32-bit wrap. It advances 4096 + 7000 = 11096 ms, which
  // is 11 whole seconds, provided the difference is taken in unsigned arithmetic.
  clock.Advance(0x1000 + 7000);  // past the wrap
  EXPECT_EQ(IntOf(CommandPlayTime), 11);
  // PlayTimeSeconds is added to the seconds since the reset: 100 + 11 = 111.
  app.PlayTimeSeconds = 100;
  EXPECT_EQ(IntOf(CommandPlayTime), 111);

  const ScriptResult text = Run(CommandNumberToString, Operands().Int(-42));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->type, kValueText);
  EXPECT_EQ(text->text, "-42");
  EXPECT_FALSE(Run(CommandNumberToString).has_value());
}

TEST_F(ModeTest, TheDateIsTheLocalOne) {
  LocalDateTime now;
  ASSERT_TRUE(LocalTimeGet(now));
  const int32_t year = IntOf(CommandYear);
  // The year may turn between the two readings, so the following year is accepted too. The other
  // fields can change just as quickly and are checked by range alone.
  EXPECT_GE(year, now.year);
  EXPECT_LE(year, now.year + 1);
  const int32_t month = IntOf(CommandMonth), day = IntOf(CommandDay), week = IntOf(CommandWeek);
  EXPECT_TRUE(month >= 1 && month <= 12);
  EXPECT_TRUE(day >= 1 && day <= 31);
  EXPECT_TRUE(week >= 0 && week <= 6);
  // One loose range serves all four commands. It is the limit for milliseconds and does not pin
  // hours, minutes or seconds to their own ranges.
  for (CommandHandler h : {CommandHour, CommandMinute, CommandSecond, CommandMillisecond}) {
    const int32_t v = IntOf(h);
    EXPECT_TRUE(v >= 0 && v <= 999) << v;
  }
}

}  // namespace
}  // namespace kiru
