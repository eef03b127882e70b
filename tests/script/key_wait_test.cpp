// The key wait and the page feed, on a small scene with the text window
// layer 10; the player's input is fed to the wait's listener the way the game
// window passes it on.
#include "script/key_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/game_window.h"
#include "command_fixture.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/messages.h"
#include "script/engine.h"
#include "script/history.h"
#include "script_fixture.h"
#include "shell/game_wait.h"
#include "support/eventually.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

// The tests run KeyWaitRun and PageFeed against a small real screen whose layer 10 is the text
// window. A wait expected to end by itself runs on the test's own thread; one that needs an answer
// runs on a second thread through Start, then Listening, Send and Join. Listening has to come
// before Send, because a message dispatched before the wait has registered its listener reaches
// nobody. The two threads share the engine, the layers and the input counters, so layer visibility
// is read under the graphics lock and the end of the wait through an atomic flag.
constexpr int32_t kDecide = 0x0D;
constexpr int32_t kSkip = 0x11;

// Packs a point the way a mouse message carries it, y in the high word and x in the low one: At(3,
// 3) gives 0x00030003. The cast to unsigned comes before the shift so that a negative y is not
// shifted as a signed value.
intptr_t At(int32_t x, int32_t y) { return static_cast<intptr_t>((static_cast<uint32_t>(y) << 16) | (x & 0xFFFF)); }

struct Message {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

class KeyWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 64, 48));
    GameScreenSet(&screen);
    // The engine only borrows the layer list and the text layer from the screen, so TearDown has
    // to take both pointers back before the screen goes.
    engine.LayerList = screen.Layers.get();
    GraphicLayer& text = Make(10);
    text.TextRect = {10, 5, 586, 78};
    engine.TextWindowLayer = &text;
    engine.TextWindowNumber = 10;
    // Two icon patterns in the system image.
    test::SolidFill(SystemSurface, 8, 8, 0xFF0000);
    // Group 0 holds two cells and group 1 holds one, so 0 and 1 are the icon patterns that exist.
    // The tests use 2 and -1 as patterns that are not there.
    test::CellGroupsSet(SystemSurface, {{test::ShowCell(0, 0, 4, 4, 50), test::ShowCell(4, 0, 4, 4, 50)},
                                        {test::ShowCell(0, 4, 8, 4, 50)}});
    services.calls.clear();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test with the wait still blocked. Destroying a joinable
    // std::thread terminates the program, so the wait is told to quit, woken and joined here,
    // before the layers it works on are taken away.
    if (game.joinable()) {
      app.QuitRequested = true;
      GameWaitsWake();
      game.join();
    }
    SystemSurface.SurfaceRelease();
    SystemSurface.Cells.CellTableParse(nullptr, 0);
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
  }

  GraphicLayer* Layer(int32_t n) { return LayerFind(*screen.Layers, n); }
  // Whether layer n is shown, read as the frame thread would: holding the
  // graphics lock, while the game thread may be changing it.
  uint8_t Shown(int32_t n) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    return Layer(n)->Visible;
  }
  GraphicLayer& Make(int32_t n) {
    GraphicLayer* l = LayerCreate(*screen.Layers, n);
    test::SolidFill(l->Image, 4, 3, 0x00FF00);
    l->Visible = 1;
    return *l;
  }
  // A script of that skip mode on top of the stack.
  void Script(int32_t skipMode) { test::PushCompiled(engine, CompiledScript{})->skipMode = skipMode; }

  // Runs the key wait on a game thread of its own.
  void Start() {
    // Reset before the thread exists; set afterwards, it could overwrite the true of a wait that
    // has already ended.
    done = false;
    game = std::thread([this] {
      KeyWaitRun(engine);
      done = true;
    });
  }
  void Join() { game.join(); }
  // Polls until the wait has registered its listener, and gives false when that does not happen in
  // time.
  bool Listening() {
    return test::Eventually([] { return GameWindowGet().ListenerKindRegistered(kListenerKindAreaList); });
  }
  void Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    GameWindowGet().ListenersDispatch(msg, wParam, lParam);
  }
  // The sprites of kind 0 (the icon) in a layer.
  std::vector<const Sprite*> Icons(int32_t n) {
    std::vector<const Sprite*> out;
    const GraphicLayer* l = Layer(n);
    for (int32_t i = 0; l != nullptr && i < l->SpriteCount; ++i) {
      if (l->Sprites[i] && l->Sprites[i]->Kind == kSpriteCellGroup) out.push_back(l->Sprites[i].get());
    }
    return out;
  }
  // A press is still unread while its press counter differs from its consumed counter. Equal pairs
  // mean that the wait left no press behind for whatever reads the input next.
  void ExpectInputConsumed() {
    GameInput& in = services.input;
    EXPECT_EQ(in.DecideConsumed.load(), in.DecidePress.load());
    EXPECT_EQ(in.LeftConsumed.load(), in.LeftPress.load());
    EXPECT_EQ(in.RightConsumed.load(), in.RightPress.load());
  }

  // Declared first because engine and app refer into it. It is therefore destroyed last, after the
  // screen.
  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  WindowScreen screen;
  test::RecordingDoors services;
  std::thread game;
  std::atomic<bool> done{false};
};

// No answer is sent, so the test would hang if a case blocked. In the first three cases the script
// allows the skip and the right press stays unread: RightConsumed keeps its 0. In the last two the
// script has skip mode 0 and the right press is taken as well, giving 5.
TEST_F(KeyWaitTest, SkippingPassesAtOnce) {
  struct Case {
    const char* name;
    int32_t skipMode;  // of the running script
    bool skip, alreadySkip, already, skipHeld;
    bool consumesRight;  // the wait ran to its end rather than passing as a skip
  };
  const Case cases[] = {
      {"skip mode in a skippable script", 1, true, false, false, false, false},
      {"skip key held in a skippable script", 1, false, false, false, true, false},
      {"read text skipped in a skippable script", 2, false, true, true, false, false},
      {"skip mode in a script that is not skippable", 0, true, false, false, false, true},
      {"read text skipped in a script that is not skippable", 0, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.Stack.Clear();
    Script(c.skipMode);
    app.SkipMode = c.skip;
    app.AlreadySkipMode = c.alreadySkip;
    engine.CurrentAlready = c.already;
    engine.KeyWaitIconEnabled = 1;
    GameInput& in = services.input;
    in.SkipHeld = c.skipHeld;
    in.DecidePress = 3;
    in.LeftPress = 4;
    in.RightPress = 5;
    // Back to 0 so that the 3, 4 and 5 checked below can only come from this run.
    in.DecideConsumed = in.LeftConsumed = in.RightConsumed = 0;
    engine.VoiceCutPending = 0;
    KeyWaitRun(engine);
    EXPECT_EQ(in.DecideConsumed.load(), 3);
    EXPECT_EQ(in.LeftConsumed.load(), 4);
    EXPECT_EQ(in.RightConsumed.load(), c.consumesRight ? 5 : 0);
    EXPECT_EQ(engine.VoiceCutPending, 1);
    EXPECT_TRUE(Icons(10).empty());
    EXPECT_EQ(app.SkipMode.load(), c.skip);  // no answer cancelled it
    in.SkipHeld = false;
  }
}

TEST_F(KeyWaitTest, AClickEndsTheWaitWithTheIconLayersAndInputPutBack) {
  Script(1);
  Make(11);
  Make(12).Visible = 0;
  // Layer 12 starts hidden and 11 shown, so both have to change when the wait begins and change
  // back when it ends. The number without a layer has to be passed over.
  engine.KeyWaitShownLayers = {12, 13};  // 13 does not exist
  engine.KeyWaitShownLayerCount = 2;
  engine.KeyWaitHiddenLayers = {11};
  engine.KeyWaitHiddenLayerCount = 1;
  engine.KeyWaitIconEnabled = 1;
  engine.CurrentAlready = 1;
  GameInput& in = services.input;
  in.LeftPress = 7;  // the click that finished the text
  in.DecidePress = 2;
  in.RightPress = 1;
  Start();
  ASSERT_TRUE(Listening());
  EXPECT_FALSE(done);  // the earlier click is not the answer
  EXPECT_EQ(Icons(10).size(), 1u);
  EXPECT_EQ(Shown(12), 1);
  EXPECT_EQ(Shown(11), 0);
  // A click is both counted and dispatched, so the test does both. The wait must end with
  // LeftConsumed at 8, not at the 7 it found when it started.
  in.LeftPress = 8;
  Send(WM_LBUTTONDOWN, 0, At(3, 3));
  Join();
  EXPECT_TRUE(Icons(10).empty());
  EXPECT_EQ(Shown(12), 0);
  EXPECT_EQ(Shown(11), 1);
  ExpectInputConsumed();
  EXPECT_FALSE(GameWindowGet().ListenerKindRegistered(kListenerKindAreaList));
}

TEST_F(KeyWaitTest, AnAnswerCancelsTheModesAsConfigured) {
  struct Case {
    const char* name;
    Message answer;
    bool cancelByClick;
  };
  const Case cases[] = {
      {"click, cancelling", {WM_LBUTTONDOWN, 0, At(3, 3)}, true},
      {"skip key, cancelling", {WM_KEYDOWN, kSkip, 0}, true},
      {"decide key, not cancelling", {WM_KEYDOWN, kDecide, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.SkipModeCancelByClick = c.cancelByClick;
    app.AlreadySkipModeCancelByClick = c.cancelByClick;
    Start();
    ASSERT_TRUE(Listening());
    // Read-text skip on, but the text is new: the wait goes on.
    app.AlreadySkipMode = true;
    Send(c.answer.msg, c.answer.wParam, c.answer.lParam);
    Join();
    EXPECT_EQ(app.AlreadySkipMode.load(), !c.cancelByClick);
    // Put back before the next case, so that the next wait starts with the mode off.
    app.AlreadySkipMode = false;
  }
}

// The wait has to time out by itself on the running clock, as nobody answers it. Auto mode must
// survive that, and the presses must be consumed just as after a click.
TEST_F(KeyWaitTest, AutoModeEndsTheWaitAfterTheAutoSpeed) {
  test::TestClock clock(test::TestClock::kRunning);
  app.AutoMode = true;
  app.AutoSpeed = 300;
  KeyWaitRun(engine);
  EXPECT_GE(clock.Elapsed(), 300u);
  EXPECT_TRUE(app.AutoMode);  // a time-out is not a click
  ExpectInputConsumed();
}

TEST_F(KeyWaitTest, AClickInAutoModeEndsAutoModeOrTheWait) {
  struct Case {
    const char* name;
    bool cancelByClick;
    int clicks;  // to end the wait
    bool autoAfter;
  };
  const Case cases[] = {
      {"cancel by click", true, 2, false},
      {"no cancel by click", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.AutoMode = true;
    app.AutoSpeed = 100000000;  // no time-out within the test
    app.AutoModeCancelByClick = c.cancelByClick;
    Start();
    ASSERT_TRUE(Listening());
    // With cancel by click on, the first click only turns auto mode off and the wait goes on. The
    // test waits for that effect before the second click, so that the second one meets a wait
    // without auto mode.
    if (c.clicks == 2) {
      Send(WM_LBUTTONDOWN, 0, At(3, 3));
      ASSERT_TRUE(test::Eventually([&] { return !app.AutoMode; }));
      ASSERT_TRUE(Listening());
      EXPECT_FALSE(done);
    }
    Send(WM_LBUTTONDOWN, 0, At(3, 3));
    Join();
    EXPECT_EQ(app.AutoMode.load(), c.autoAfter);
  }
}

// Two clicks are needed: the first only brings the erased windows back, and the second answers the
// key wait itself.
TEST_F(KeyWaitTest, TheEraseMessageHidesTheTextWindowsUntilAClick) {
  Make(12);
  app.TextWindowGroupCount = 2;
  app.TextWindowGroup[0] = 10;
  app.TextWindowGroup[1] = 12;
  Start();
  ASSERT_TRUE(Listening());
  Send(TextWindowEraseMessage);
  // The windows of the group go one after the other: wait for both.
  ASSERT_TRUE(test::Eventually([&] { return Shown(10) == 0 && Shown(12) == 0; }));
  ASSERT_TRUE(Listening());  // the erased window's wait
  Send(WM_LBUTTONDOWN, 0, At(3, 3));
  ASSERT_TRUE(test::Eventually([&] { return Shown(10) == 1 && Shown(12) == 1; }));
  ASSERT_TRUE(Listening());  // the key wait goes on
  EXPECT_FALSE(done);
  Send(WM_LBUTTONDOWN, 0, At(3, 3));
  Join();
  EXPECT_EQ(Shown(10), 1);
}

TEST_F(KeyWaitTest, TheEraseAnswerEndsTheWaitWhenTheTextWindowIsHiddenAndOnlyEndsAutoMode) {
  struct Case {
    const char* name;
    bool textWindowVisible;
    bool autoMode;
    bool endsAtOnce;
  };
  const Case cases[] = {
      {"text window hidden", false, false, true},
      {"auto mode", true, true, false},
  };
  // Off, so that the end of auto mode in the second case comes from the erase message itself and
  // not from the click setting.
  app.AutoModeCancelByClick = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer(10)->Visible = c.textWindowVisible;
    app.AutoMode = c.autoMode;
    app.AutoSpeed = 100000000;
    Start();
    ASSERT_TRUE(Listening());
    Send(TextWindowEraseMessage);
    if (!c.endsAtOnce) {
      ASSERT_TRUE(test::Eventually([&] { return !app.AutoMode; }));
      ASSERT_TRUE(Listening());
      EXPECT_FALSE(done);
      EXPECT_EQ(Shown(10), 1);  // not erased
      Send(WM_LBUTTONDOWN, 0, At(3, 3));
    }
    Join();
  }
}

// Type 0 ignores the offsets and lies 30 in from the bottom right: 586 - 30 = 556, 78 - 30 = 48.
// Type 1 takes the offsets alone, type 2 adds them to the top left (10 + 3, 5 - 4), type 3 to the
// bottom right (586 + 3, 78 - 4) and type 4 to the cursor (40 + 3, 29 - 4). An unknown type, here
// 9, is placed like type 0.
TEST_F(KeyWaitTest, TheIconGoesWhereTheLayersIconTypeSays) {
  struct Case {
    int32_t type;
    int32_t x, y;
  };
  // Text rectangle (10, 5)-(586, 78), cursor (40, 29), offsets (3, -4).
  const Case cases[] = {
      {0, 556, 48}, {1, 3, -4}, {2, 13, 1}, {3, 589, 74}, {4, 43, 25}, {9, 556, 48},
  };
  GraphicLayer& text = *Layer(10);
  text.CursorX = 40;
  text.CursorY = 29;
  text.KeyWaitIconX = 3;
  text.KeyWaitIconY = -4;
  engine.KeyWaitIconEnabled = 1;
  engine.KeyWaitIconPattern = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    text.KeyWaitIconType = c.type;
    Start();
    ASSERT_TRUE(Listening());
    const std::vector<const Sprite*> icons = Icons(10);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]->X, c.x);
    EXPECT_EQ(icons[0]->Y, c.y);
    EXPECT_EQ(icons[0]->Surface, &SystemSurface);
    EXPECT_EQ(icons[0]->Character, 1);
    EXPECT_EQ(icons[0]->AnimMode, 2);
    EXPECT_EQ(icons[0]->Visible, 1);
    Send(WM_KEYDOWN, kDecide, 0);
    Join();
    EXPECT_TRUE(Icons(10).empty());
  }
}

TEST_F(KeyWaitTest, NoIconWhenDisabledOrThePatternIsMissing) {
  // The first pair has a pattern that exists but the icon switched off; the others have it
  // switched on with a pattern one past the last group and one below 0.
  for (auto [enabled, pattern] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{1, -1}}) {
    SCOPED_TRACE(pattern);
    engine.KeyWaitIconEnabled = static_cast<uint8_t>(enabled);
    engine.KeyWaitIconPattern = pattern;
    Start();
    ASSERT_TRUE(Listening());
    EXPECT_TRUE(Icons(10).empty());
    Send(WM_LBUTTONDOWN);
    Join();
  }
}

TEST_F(KeyWaitTest, ARequestFlagEndsTheWait) {
  engine.KeyWaitIconEnabled = 1;
  services.input.LeftPress = 3;
  Start();
  ASSERT_TRUE(Listening());
  app.TitleReturnRequest = true;
  // The wait is blocked when the flag goes up, so it has to be woken to look at it.
  GameWaitsWake();
  Join();
  EXPECT_TRUE(Icons(10).empty());
  ExpectInputConsumed();
  // Up before the wait: no block.
  KeyWaitRun(engine);
  EXPECT_TRUE(Icons(10).empty());
}

TEST_F(KeyWaitTest, TheWindowClosingTheWaitKeepsTheModeTheMenuChose) {
  // The menu turns auto mode on and closes the running wait.
  Start();
  ASSERT_TRUE(Listening());
  app.AutoMode = true;
  Send(WM_DESTROY);
  Join();
  EXPECT_TRUE(app.AutoMode);
}

TEST_F(KeyWaitTest, PageFeedClearsTheListedLayersAfterTheHistoryCapture) {
  Make(11);
  Make(12);
  auto glyphs = [&](int32_t n) {
    int count = 0;
    const GraphicLayer* l = Layer(n);
    for (int32_t i = 0; i < l->SpriteCount; ++i) count += l->Sprites[i] && l->Sprites[i]->Kind != kSpriteCellGroup;
    return count;
  };
  auto fill = [&] {
    for (int32_t n : {10, 11, 12}) {
      GraphicLayer& l = *Layer(n);
      // The case before left its own sprites, so each layer starts again with two text sprites and
      // one icon. A cleared layer loses the two and keeps the icon.
      LayerSpritesDeleteAll(l);
      for (int32_t kind : {kSpriteTextGlyph, kSpriteLineBreak, kSpriteCellGroup}) {
        auto s = std::make_unique<Sprite>();
        s->Kind = kind;
        s->W = s->H = 4;
        s->Visible = 1;
        LayerSpriteAdd(l, std::move(s));
      }
      l.CursorX = 50;
      l.HistoryRecorded = 1;
    }
  };
  struct Case {
    const char* name;
    std::vector<int32_t> layers;
    std::vector<int32_t> cleared;
  };
  const Case cases[] = {
      {"listed layers", {12, 10, 99}, {10, 12}},
      {"every layer", {}, {10, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    // Layer 99 does not exist and must be passed over. A count of 0 stands for all layers, not for
    // none.
    PageFeed(engine, c.layers.data(), static_cast<int32_t>(c.layers.size()));
    for (int32_t n : {10, 11, 12}) {
      SCOPED_TRACE(n);
      const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), n) != c.cleared.end();
      EXPECT_EQ(glyphs(n), cleared ? 0 : 2);
      EXPECT_EQ(Icons(n).size(), 1u);
      EXPECT_EQ(Layer(n)->HistoryRecorded, cleared ? 0 : 1);
      EXPECT_EQ(Layer(n)->CursorX, cleared ? Layer(n)->TextRect.left : 50);
    }
    EXPECT_TRUE(screen.Layers->DirtyRect.Empty());  // redrawn
  }
}

TEST_F(KeyWaitTest, PageFeedLeavesTheRedrawToTheSkipWhileSkipping) {
  Script(1);
  app.SkipMode = true;
  auto s = std::make_unique<Sprite>();
  s->Kind = kSpriteTextGlyph;
  s->W = s->H = 4;
  s->Visible = 1;
  LayerSpriteAdd(*Layer(10), std::move(s));
  // Draws the new sprite first, so that a dirty rectangle found after the page feed comes from the
  // page feed alone.
  GameScreenRedraw();
  const int32_t layers[] = {10};
  PageFeed(engine, layers, 1);
  EXPECT_FALSE(screen.Layers->DirtyRect.Empty());
}

}  // namespace
}  // namespace kiru
