// The key wait's answers: the ids its flag word gives, the areas it builds,
// what each answer does (the play-mode buttons, the history, the sub-menu and
// button scripts through their parts' doors), the voice steps, auto mode on
// the virtual clock, and the key-wait commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/game_window.h"
#include "command_fixture.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "script/area.h"
#include "script/cmd_key_wait.h"
#include "script/cmd_wait.h"
#include "script/engine.h"
#include "script/key_wait.h"
#include "script/mode_icons.h"
#include "script/text_window_erase.h"
#include "script_fixture.h"
#include "shell/game_wait.h"
#include "support/call_log.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/scene_fixtures.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

intptr_t At(int32_t x, int32_t y) { return PointToLParam(x, y); }

TEST(KeyWaitAnswerIds, FollowTheFlagWord) {
  constexpr int32_t N = kKeyWaitNoAnswer;
  struct Case {
    int32_t flagWord;
    // history, erase, skip, auto, already-skip, skip key, sub-menu, button base
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {0x7FF, {2, 3, 4, 5, 6, 7, 8, 9}}, {0, {N, N, N, N, N, 2, N, N}},     {0x1, {2, N, N, N, N, 3, N, N}},
      {0x2, {N, 2, N, N, N, 3, N, N}},   {0x8, {N, N, N, N, N, 2, N, 3}},   {0xC, {N, N, N, N, N, 2, 3, 4}},
      {0x70, {N, N, 2, 3, 4, 5, N, N}},  {0x780, {N, N, N, N, N, 2, N, N}},  // the key bits alone offer nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flagWord);
    const KeyWaitAnswerIds ids = KeyWaitAnswerIdsGet(c.flagWord);
    EXPECT_EQ((std::vector<int32_t>{ids.History, ids.Erase, ids.Skip, ids.AutoMode, ids.AlreadySkip, ids.SkipKey,
                                    ids.SubMenu, ids.ButtonBase}),
              c.ids);
  }
}

// The doors of sound and save files, recording; over the engine tests' doors.
class AnswerDoors : public SoundDoor, public SaveDoor, public test::CallLog {
 public:
  AnswerDoors() : sound_(SoundDoorSlot(), this), save_(SaveDoorSlot(), this) {}
  bool VoicePlaying() override {
    Record("VoicePlaying");
    std::lock_guard<std::mutex> lock(mutex_);
    if (voicePolls_ == 0) return false;
    --voicePolls_;
    return true;
  }
  void VoicesStop() override { Record("VoicesStop"); }
  void VoicesFadeOut(uint32_t ms, const int32_t* except, int32_t count) override {
    std::string s = "VoicesFadeOut " + std::to_string(ms);
    for (int32_t i = 0; i < count; ++i) s += " " + std::to_string(except[i]);
    Record(s);
  }
  void VoicesFadeOutBegin(uint32_t ms) override { Record("VoicesFadeOutBegin " + std::to_string(ms)); }
  void NamedFileWrite(ScriptEngine&, const std::string& name) override { Record("NamedFileWrite " + name); }
  void VoicePollsSet(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    voicePolls_ = n;
  }

 private:
  std::mutex mutex_;
  int voicePolls_ = 0;
  ScopedDoor<SoundDoor> sound_;
  ScopedDoor<SaveDoor> save_;
};

class KeyWaitAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NowScriptState = 5;
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 640, 480));
    GameScreenSet(&screen);
    engine.LayerList = screen.Layers.get();
    GraphicLayer* text = LayerCreate(*screen.Layers, 10);
    text->Visible = 1;
    text->X = 24;
    text->Y = 382;
    text->TextRect = {10, 5, 586, 78};
    engine.TextWindowLayer = text;
    engine.TextWindowNumber = 10;
    doors.Taken();
  }
  void TearDown() override {
    if (game.joinable()) {
      app.QuitRequested = true;
      GameWaitsWake();
      game.join();
    }
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
    NowScriptState = 0;
    TteTime = 0;
  }

  // A rectangle-only button of the text window at (x, x) to (x + 9, x + 9)
  // on the screen.
  static AreaSetting ButtonAt(int32_t x, int32_t sound = -1) {
    AreaSetting s;
    s.Enabled = 1;
    s.Layer = 10;
    s.X1 = x - 24;
    s.Y1 = x - 382;
    s.X2 = x - 24 + 9;
    s.Y2 = x - 382 + 9;
    s.SpriteBaseLayer = -1;
    s.FocusSound = sound;
    s.SelectSound = sound < 0 ? -1 : sound + 1;
    s.DisabledSound = -1;
    return s;
  }
  Script* Push(int32_t skipMode = 1, int32_t pc = 0) {
    Script* s = test::PushCompiled(engine, CompiledScript{});
    s->skipMode = skipMode;
    s->pc = pc;
    return s;
  }
  void Start() {
    done = false;
    game = std::thread([this] {
      KeyWaitRun(engine);
      done = true;
    });
  }
  static bool Eventually(const std::function<bool()>& f) { return test::Eventually(f); }
  // Whether the text window is shown, read as the frame thread would:
  // holding the graphics lock, while the game thread may be changing it.
  uint8_t TextWindowShown() {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    return engine.TextWindowLayer->Visible;
  }
  bool Listening() {
    return Eventually([] { return GameWindowGet().ListenerKindRegistered(kListenerKindAreaList); });
  }
  void Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    GameWindowGet().ListenersDispatch(msg, wParam, lParam);
  }
  void Click(int32_t x, int32_t y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, At(x, y)); }
  // After an answer that the wait goes on from: once `changed` shows the
  // answer was taken (the wait's listener is gone by then), the next wait
  // of the loop listens.
  bool GoesOn(const std::function<bool()>& changed) { return Eventually(changed) && Listening() && !done; }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  WindowScreen screen;
  test::RecordingDoors services;
  AnswerDoors doors;
  std::thread game;
  std::atomic<bool> done{false};
};

TEST_F(KeyWaitAnswerTest, TheAreasAreBuiltFromTheFlagWordAndTheButtons) {
  for (int32_t i : {kAreaSetHistoryMode, kAreaSetSkip, kAreaSetAlreadySkip, kAreaSetAutoMode, kAreaSetWindowErase}) {
    engine.AreaSettings[i] = ButtonAt(100 + 20 * i);
  }
  engine.MouseLeftScriptAreas.resize(3);
  engine.MouseLeftScriptAreas[0].Setting = ButtonAt(300);
  engine.MouseLeftScriptAreas[0].ScriptName = "b.krs";
  engine.MouseLeftScriptAreas[1].Setting = ButtonAt(320);  // no script: a hover button
  engine.MouseLeftScriptAreas[2].Setting = ButtonAt(340);
  engine.MouseLeftScriptAreas[2].Setting.Flags = kAreaSettingHistoryOnly;
  engine.SubMenuScriptName = "menu.krs";
  Push()->subMenuEnable = 1;

  struct Case {
    int32_t flagWord;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> areas;  // id, kind, code (or rectangle left)
  };
  const Case cases[] = {
      {0x7FF,
       {{1, kAreaRect, INT32_MIN},
        {1, kAreaButton, kAreaWheelDown},
        {2, kAreaRect, 100},
        {2, kAreaKey, 0x25},  // BackKey
        {2, kAreaKey, VK_UP},
        {2, kAreaButton, kAreaWheelUp},
        {2, kAreaKey, 0x21},  // PageUpKey
        {3, kAreaRect, 180},
        {3, kAreaKey, 0x20},  // EraseKey
        {3, kAreaMessage, static_cast<int32_t>(TextWindowEraseMessage)},
        {4, kAreaRect, 120},
        {5, kAreaRect, 160},
        {6, kAreaRect, 140},
        {7, kAreaKey, 0x11},  // SkipKey
        {8, kAreaButton, kAreaButtonRight},
        {9, kAreaRect, 300},
        {10, kAreaHover, 320}}},
      {0x3,
       {{1, kAreaRect, INT32_MIN},
        {1, kAreaButton, kAreaWheelDown},
        {2, kAreaRect, 100},
        {3, kAreaRect, 180},
        {3, kAreaMessage, static_cast<int32_t>(TextWindowEraseMessage)},
        {4, kAreaKey, 0x11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flagWord);
    AreaList list;
    std::vector<AreaSprite> sprites;
    KeyWaitAreasBuild(engine, c.flagWord, KeyWaitAnswerIdsGet(c.flagWord), list, sprites);
    std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
    for (const Area* a = list.Head; a != nullptr; a = a->Next) {
      const bool rect = a->Kind == kAreaRect || a->Kind == kAreaHover;
      got.emplace_back(a->Id, a->Kind, a->Kind == kAreaMessage ? a->MessageNumber : rect ? a->Rect.left : a->Code);
      if (a->Kind == kAreaKey) {
        EXPECT_EQ(a->RepeatOrHeld, a->Code == VK_UP ? 1 : 0);
      }
      if (rect && a->Id > 1) {
        EXPECT_EQ(a->NotNavigable, 1);
      }
    }
    EXPECT_EQ(got, c.areas);
    EXPECT_EQ(list.Head->Rect, (ScreenRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
  }
  // Without the running script's leave, the sub-menu takes no right button.
  engine.Stack.Top()->subMenuEnable = 0;
  AreaList list;
  std::vector<AreaSprite> sprites;
  KeyWaitAreasBuild(engine, 0x4, KeyWaitAnswerIdsGet(0x4), list, sprites);
  EXPECT_EQ(list.AreaFind(3), nullptr);
}

TEST_F(KeyWaitAnswerTest, ThePlayModeButtonsToggleTheirModes) {
  engine.KeyWaitButtonFlagWord = 0x70;  // skip 2, auto 3, already-skip 4, skip key 5
  engine.AreaSettings[kAreaSetSkip] = ButtonAt(100);
  engine.AreaSettings[kAreaSetAutoMode] = ButtonAt(120);
  engine.AreaSettings[kAreaSetAlreadySkip] = ButtonAt(140);
  Push(0);

  // The skip button turns skip mode on and ends the wait; the cancel by click
  // does not take it back.
  Start();
  ASSERT_TRUE(Listening());
  Click(105, 105);
  game.join();
  EXPECT_TRUE(app.SkipMode);
  app.SkipMode = false;

  // The auto button turns auto mode on and the wait goes on, now timed.
  app.AutoSpeed = 100000000;
  Start();
  ASSERT_TRUE(Listening());
  Click(125, 125);
  ASSERT_TRUE(GoesOn([&] { return app.AutoMode.load(); }));
  // In auto mode a click (here the already-skip button) only ends auto mode.
  Click(145, 145);
  ASSERT_TRUE(GoesOn([&] { return !app.AutoMode.load(); }));
  EXPECT_FALSE(app.AlreadySkipMode);
  // Read-text skip on new text: the wait goes on; on read text it ends.
  Click(145, 145);
  ASSERT_TRUE(GoesOn([&] { return app.AlreadySkipMode.load(); }));
  engine.CurrentAlready = 1;
  Click(145, 145);  // off again
  ASSERT_TRUE(GoesOn([&] { return !app.AlreadySkipMode.load(); }));
  Click(145, 145);  // on, on read text
  game.join();
  EXPECT_TRUE(app.AlreadySkipMode);
}

TEST_F(KeyWaitAnswerTest, TheHistoryAnswerFadesTheVoicesAndGoesOnUnlessAButtonScriptRuns) {
  engine.KeyWaitButtonFlagWord = 0x201;  // history 2 with the back key and Up
  for (uint8_t started : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(started));
    engine.Stack.Clear();
    Push()->subMenuScript = started;
    Start();
    ASSERT_TRUE(Listening());
    Send(WM_KEYDOWN, VK_UP, 1 | KF_PREVIOUS_STATE_BIT);  // Up takes its repeats too
    if (started == 0) {
      ASSERT_TRUE(GoesOn([&] { return doors.Has("VoicesFadeOutBegin 100"); }));
      Click(3, 3);
    }
    game.join();
    std::vector<std::string> calls = doors.Taken();
    if (started == 0) {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), "VoicesFadeOutBegin 100");  // set going, not waited for
    }
    EXPECT_EQ(calls.back(), "VoicesFadeOut 100");  // the voice stop at the end
  }
}

TEST_F(KeyWaitAnswerTest, TheSubMenuAndButtonScriptsStartTheirScriptsAndTheWaitRunsAgainAfterThem) {
  test::ScriptFolder folder;
  folder.Write("menu.krs", "Wait(1)\n");
  folder.Write("b.krs", "Wait(1)\n");
  engine.KeyWaitButtonFlagWord = 0xC;  // skip key 2, sub-menu 3, buttons from 4
  engine.MouseLeftScriptAreas.resize(2);
  engine.MouseLeftScriptAreas[0].Setting = ButtonAt(200, 30);
  engine.MouseLeftScriptAreas[1].Setting = ButtonAt(300);
  engine.MouseLeftScriptAreas[1].ScriptName = "b.krs";
  engine.SubMenuScriptName = "menu.krs";
  struct Case {
    const char* name;
    std::function<void()> answer;
    int32_t value;
    std::string started;
    bool voicesStopped;
  };
  const Case cases[] = {
      {"sub-menu", [&] { Send(WM_RBUTTONDOWN, MK_RBUTTON, At(9, 9)); }, 0, "menu.krs", true},
      {"sub-menu keeping the voices", [&] { Send(WM_RBUTTONDOWN, MK_RBUTTON, At(9, 9)); }, 1, "menu.krs", false},
      {"button script", [&] { Click(305, 305); }, 1, "b.krs", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.Stack.Clear();
    Script* waiting = Push(1, 12);
    waiting->subMenuEnable = 1;
    engine.SubMenuScriptValue = c.value;
    NowScriptState = 5;
    Start();
    ASSERT_TRUE(Listening());
    c.answer();
    game.join();
    ASSERT_NE(engine.Stack.Top(), waiting);
    EXPECT_EQ(engine.Stack.Top()->name, c.started);
    EXPECT_EQ(engine.Stack.Top()->subMenuScript, 1);
    EXPECT_EQ(waiting->nextPc, 12);  // the waiting instruction runs again
    EXPECT_EQ(NowScriptState, c.started == "b.krs" ? 0 : 5);
    std::vector<std::string> calls = doors.Taken();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "NamedFileWrite savedata.---");
    // The voice stop keeps the sounds of the enabled buttons.
    EXPECT_EQ(calls.back() == "VoicesFadeOut 100 30 31", c.voicesStopped) << calls.back();
  }
}

TEST_F(KeyWaitAnswerTest, SkippingStopsTheVoicesAtOnceUnlessTheyKeepPlaying) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    engine.Stack.Clear();
    Push(1);
    app.SkipMode = true;
    app.KeyinSoundNoStop = keep;
    KeyWaitRun(engine);
    EXPECT_EQ(doors.Taken(), keep ? std::vector<std::string>{} : std::vector<std::string>{"VoicesStop"});
  }
  // Skip mode in a script that is not skippable: no wait, the voices fade.
  engine.Stack.Clear();
  Push(0);
  app.KeyinSoundNoStop = false;
  KeyWaitRun(engine);
  EXPECT_EQ(doors.Taken(), std::vector<std::string>{"VoicesFadeOut 100"});
}

TEST_F(KeyWaitAnswerTest, AutoModeLooksAgainWhileAVoicePlaysThenWaitsTheAutoTime) {
  test::TestClock clock(test::TestClock::kRunning);
  app.AutoMode = true;
  app.AutoSpeed = 500;
  doors.VoicePollsSet(3);  // a voice plays for the first three looks
  KeyWaitRun(engine);
  EXPECT_EQ(clock.Elapsed(), 3u * 100u + 500u);
  const std::vector<std::string> calls = doors.Taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "VoicePlaying"), 4);
  EXPECT_TRUE(app.AutoMode);
}

TEST_F(KeyWaitAnswerTest, TheMenuChangingAModeDuringTheErasedWindowEndsTheKeyWait) {
  app.TextWindowGroupCount = 1;
  app.TextWindowGroup[0] = 10;
  Start();
  ASSERT_TRUE(Listening());
  Send(TextWindowEraseMessage);
  ASSERT_TRUE(Eventually([&] { return TextWindowShown() == 0; }));
  ASSERT_TRUE(Listening());
  // As the menu's toggle does: the mode, the close of the wait that listens
  // (the erased window's), the wake of every wait.
  app.SkipMode = true;
  Send(WM_DESTROY);
  GameWaitsWake();
  // The key wait does not wait for a click that would cancel the mode.
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  game.join();
  EXPECT_TRUE(app.SkipMode);
  EXPECT_EQ(TextWindowShown(), 1);
  app.TextWindowGroupCount = 0;
}

TEST_F(KeyWaitAnswerTest, TheReadTextIconShowsWhileAKeyWaitOnReadTextRuns) {
  GraphicLayer* image = LayerCreate(*screen.Layers, 50);
  test::SolidFill(image->Image, 8, 8, 0x0000FF);
  test::CellGroupsSet(image->Image, {{test::ShowCell(0, 0, 8, 8, 50)}});
  engine.ModeIcons.Settings[kModeIconAlreadyRead] = ModeIconSetting{10, 4, 4, 50, 0};
  for (uint8_t already : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(already));
    engine.CurrentAlready = already;
    Start();
    ASSERT_TRUE(Listening());
    EXPECT_EQ(AlreadyIconShownCheck(engine), already == 1);
    Click(3, 3);
    game.join();
    EXPECT_FALSE(AlreadyIconShownCheck(engine));
  }
}

TEST_F(KeyWaitAnswerTest, TheErasedWindowComesBackOnAClickTheEraseKeyOrTheRightButton) {
  app.TextWindowGroupCount = 1;
  app.TextWindowGroup[0] = 10;
  struct Case {
    const char* name;
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  const Case cases[] = {
      {"a click on the picture", WM_LBUTTONDOWN, MK_LBUTTON, At(10, 5)},
      {"a click on its far edge", WM_LBUTTONDOWN, MK_LBUTTON, At(640, 480)},
      {"the erase key", WM_KEYDOWN, 0x20, 1},
      {"the decide key with the pointer over the picture", WM_KEYDOWN, 0x0D, 1},
      {"the right button anywhere", WM_RBUTTONDOWN, MK_RBUTTON, At(900, 900)},
      {"the window closing the wait", WM_DESTROY, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    done = false;
    game = std::thread([this] {
      TextWindowEraseWait(engine);
      done = true;
    });
    ASSERT_TRUE(Listening());
    EXPECT_EQ(TextWindowShown(), 0);
    Send(c.msg, c.wParam, c.lParam);
    game.join();
    EXPECT_EQ(TextWindowShown(), 1);
  }
}

// ---- the commands ----

TEST_F(KeyWaitAnswerTest, KeyWaitNAWaitsOnlyOnNewText) {
  engine.CurrentAlready = 1;
  test::Call(engine, CommandKeyWaitNA, test::Operands{});
  EXPECT_FALSE(GameWindowGet().ListenerKindRegistered(kListenerKindAreaList));
  engine.CurrentAlready = 0;
  done = false;
  game = std::thread([this] {
    test::Call(engine, CommandKeyWaitNA, test::Operands{}.Int(3));
    done = true;
  });
  ASSERT_TRUE(Listening());
  EXPECT_FALSE(done);
  Click(3, 3);
  game.join();
}

TEST_F(KeyWaitAnswerTest, TheTimedKeyWaitsStoreTheTimeTheyTook) {
  test::TestClock clock;
  struct Case {
    CommandHandler handler;
    uint32_t took, stored;
  };
  const Case cases[] = {
      {CommandKeyWaitTTE, 20000, 20000},
      {CommandKeyWaitTTELoop, 20000, 0},
      {CommandKeyWaitTTELoop, 12345, 2345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took);
    TteTime = 7;
    game = std::thread([&] { test::Call(engine, c.handler, test::Operands{}); });
    ASSERT_TRUE(Listening());
    clock.Advance(c.took);
    Click(3, 3);
    game.join();
    EXPECT_EQ(TteTime.load(), c.stored);
  }
  TteTime = 0;
}

TEST_F(KeyWaitAnswerTest, TheLayerListAndIconCommands) {
  test::Operands many;
  for (int32_t i = 0; i < 17; ++i) many.Int(100 + i);
  test::Call(engine, CommandKeyWaitGraphicShow, many);
  EXPECT_EQ(engine.KeyWaitShownLayerCount, 16);  // the rest is ignored
  EXPECT_EQ(engine.KeyWaitShownLayers[15], 115);
  test::Call(engine, CommandKeyWaitGraphicHide, test::Operands{}.Int(4).Int(5));
  EXPECT_EQ(engine.KeyWaitHiddenLayerCount, 2);
  EXPECT_EQ(engine.KeyWaitHiddenLayers[1], 5);
  test::Call(engine, CommandKeyWaitGraphicShow, test::Operands{});
  EXPECT_EQ(engine.KeyWaitShownLayerCount, 0);

  struct IconCase {
    test::Operands ops;
    uint8_t enabled;
  };
  const IconCase icons[] = {
      {test::Operands{}.Int(1), 1}, {test::Operands{}.Int(2), 1}, {test::Operands{}, 1}, {test::Operands{}.Int(0), 0}};
  for (const IconCase& c : icons) {
    test::Call(engine, CommandKeyWaitIcon, c.ops);
    EXPECT_EQ(engine.KeyWaitIconEnabled, c.enabled);
  }
  test::Call(engine, CommandKeyWaitIconNumber, test::Operands{}.Int(3));
  EXPECT_EQ(engine.KeyWaitIconPattern, 3);
  test::Call(engine, CommandKeyWaitIconNumber, test::Operands{}.Int(4).Int(5));
  EXPECT_EQ(engine.KeyWaitIconPattern, 3);

  GraphicLayer& text = *engine.TextWindowLayer;
  test::Call(engine, CommandKeyWaitIconPositionSet, test::Operands{}.Int(10).Int(4).Int(-3).Int(7));
  EXPECT_EQ(text.KeyWaitIconType, 4);
  EXPECT_EQ(text.KeyWaitIconX, -3);
  EXPECT_EQ(text.KeyWaitIconY, 7);
  test::Call(engine, CommandKeyWaitIconPositionSet, test::Operands{}.Int(10).Int(1).Int(2));
  test::Call(engine, CommandKeyWaitIconPositionSet, test::Operands{}.Int(99).Int(1).Int(2).Int(3));
  EXPECT_EQ(text.KeyWaitIconType, 4);
}

}  // namespace
}  // namespace kiru
