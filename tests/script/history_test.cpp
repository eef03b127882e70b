// The history: the ring, the capture and the page feed, the voice icon's
// place, history mode on a small scene (the player's input fed to its wait
// the way the game window passes it on), the history commands, the voices
// carried over a full page, and the save file's history block.
#include "script/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/game_window.h"
#include "command_fixture.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "graphics/text_layout.h"
#include "platform/messages.h"
#include "script/area_setting.h"
#include "script/cmd_history.h"
#include "script/cmd_text_output.h"
#include "script/cmd_text_window.h"
#include "script/engine.h"
#include "script_fixture.h"
#include "shell/game_wait.h"
#include "sound/sound.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using Lock = std::lock_guard<RecursiveLock>;

intptr_t At(int32_t x, int32_t y) { return PointToLParam(x, y); }

std::unique_ptr<Sprite> Glyph(int32_t kind, int32_t x, int32_t y, uint8_t visible = 1, uint8_t lead = 'A') {
  auto s = std::make_unique<Sprite>();
  s->Kind = kind;
  s->X = x;
  s->Y = y;
  s->W = s->H = 4;
  s->Visible = visible;
  if (kind == kSpriteTextGlyph) s->CharCode[0] = lead;
  return s;
}

HistoryPiece Piece(int32_t layer, int32_t kind, int32_t x, int32_t y, uint8_t c0 = 0, int32_t slot = 0,
                   int32_t color = 0) {
  HistoryPiece p;
  p.Layer = layer;
  p.Kind = kind;
  p.X = x;
  p.Y = y;
  p.CharCode[0] = c0;
  p.FontSlot = slot;
  p.Color = color;
  return p;
}

// A page of graphic-font glyph g (8 x 16) at x 100 g, one per line at these y.
HistoryEntry Page(int32_t g, std::vector<int32_t> lines = {0}, std::string voices = {}) {
  HistoryEntry e;
  for (int32_t y : lines) {
    if (!e.Pieces.empty()) e.Pieces.push_back(Piece(10, kSpriteLineBreak, 0, y));
    e.Pieces.push_back(Piece(10, kSpriteGraphicFont, 100 * g, y, 0, g));
  }
  e.VoiceNames = std::move(voices);
  return e;
}

// The doors of the window (counting the waits' listeners) and of the click
// areas' sounds (recording them).
class HistoryDoors : public test::RecordingDoors {
 public:
  bool ListenerAdd(WindowListener* listener) override {
    const bool added = RecordingDoors::ListenerAdd(listener);
    if (added) ++adds;
    return added;
  }
  void OneShotPlay(int32_t number) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sounds_.push_back("oneshot " + std::to_string(number));
  }
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(sounds_);
    return out;
  }

  std::atomic<int> adds{0};

 private:
  std::mutex mutex_;
  std::vector<std::string> sounds_;
};

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 640, 480));
    GameScreenSet(&screen);
    engine.LayerList = screen.Layers.get();
    GraphicLayer& text = Make(10);
    text.X = 24;
    text.Y = 382;
    text.TextRect = {10, 5, 586, 78};
    engine.TextWindowLayer = &text;
    engine.TextWindowNumber = 10;
    app.TextWindowGroup[0] = 10;
    app.TextWindowGroupCount = 1;
    HistoryWindowGet() = {};
    HistoryTextColorGet() = {};
    // Glyphs 0 to 3 of the graphic font: 8 x 16 each.
    test::SolidFill(GraphicFontSurface, 8, 16, 0xFFFFFF);
    const CellRecord cell = test::ShowCell(0, 0, 8, 16, 0);
    test::CellGroupsSet(GraphicFontSurface, {{cell}, {cell}, {cell}, {cell}});
  }
  void TearDown() override {
    if (game.joinable()) {
      app.QuitRequested = true;
      GameWaitsWake();
      game.join();
    }
    GraphicFontSurface.SurfaceRelease();
    GraphicFontSurface.Cells.CellTableParse(nullptr, 0);
    HistoryWindowGet() = {};
    HistoryTextColorGet() = {};
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
  }

  GraphicLayer* Layer(int32_t n) { return LayerFind(*screen.Layers, n); }
  GraphicLayer& Make(int32_t n) {
    GraphicLayer* l = LayerCreate(*screen.Layers, n);
    test::SolidFill(l->Image, 4, 3, 0x00FF00);
    l->Visible = 1;
    return *l;
  }
  void Capture(std::vector<int32_t> layers) {
    HistoryPageCapture(engine, static_cast<int32_t>(layers.size()), layers.data());
  }

  // History mode on a game thread of its own.
  void Start() {
    done = false;
    waits = doors.adds.load();
    game = std::thread([this] {
      HistoryModeRun(engine);
      done = true;
    });
  }
  // Until the next wait of history mode listens (false when it has ended).
  bool NextWait() {
    const int seen = waits;
    const bool listening = test::Eventually([&] {
      return done || (doors.adds.load() > seen && GameWindowGet().ListenerKindRegistered(kListenerKindAreaList));
    });
    waits = doors.adds.load();
    return listening && !done;
  }
  void Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    GameWindowGet().ListenersDispatch(msg, wParam, lParam);
  }
  void Key(int32_t key) { Send(WM_KEYDOWN, static_cast<uintptr_t>(key), 1); }
  void Wheel(int32_t notches) {
    Send(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(notches * 120)) << 16, At(320, 240));
  }
  void Click(int32_t x, int32_t y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, At(x, y)); }
  bool Ended() {
    game.join();
    return done;
  }

  // The graphic-font glyphs of a layer: x (or, `number`, the glyph), y and
  // whether they show; in that order (the layer reuses free slots).
  std::vector<std::tuple<int32_t, int32_t, int>> Glyphs(int32_t n, bool number = false) {
    Lock hold(GraphicsLockGet());
    std::vector<std::tuple<int32_t, int32_t, int>> out;
    const GraphicLayer* l = Layer(n);
    for (int32_t i = 0; l != nullptr && i < l->SpriteCount; ++i) {
      const Sprite* s = l->Sprites[i].get();
      if (s != nullptr && s->Kind == kSpriteGraphicFont)
        out.emplace_back(number ? s->FontSlot : s->X, s->Y, s->Visible);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A rectangle-only button of the layer at (x, y) to (x + 9, y + 9) from its
  // top-left, with a disabled sound.
  static AreaSetting ButtonAt(int32_t layer, int32_t x, int32_t y, int32_t disabledSound) {
    AreaSetting s;
    s.Enabled = 1;
    s.Layer = layer;
    s.X1 = x;
    s.Y1 = y;
    s.X2 = x + 9;
    s.Y2 = y + 9;
    s.SpriteBaseLayer = -1;
    s.FocusSound = s.SelectSound = -1;
    s.DisabledSound = disabledSound;
    return s;
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  WindowScreen screen;
  HistoryDoors doors;
  std::thread game;
  std::atomic<bool> done{false};
  int waits = 0;
};

TEST_F(HistoryTest, TheRingKeeps999PagesOnceItHasWrapped) {
  GraphicLayer& text = *Layer(10);
  int32_t captured = 0;
  struct Case {
    int32_t captures;  // in all, so far
    bool wrapped;
    int32_t write, start, oldest, newest;
  };
  const Case cases[] = {
      {999, false, 999, 0, 0, 998},
      {1000, true, 0, 1, 1, 999},  // the oldest page goes
      {1001, true, 1, 2, 2, 1000},
  };
  const HistoryRing& ring = engine.History.Ring;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captures);
    for (; captured < c.captures; ++captured) {
      LayerTextClear(text);
      LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, text.TextRect.left + captured, 5));
      Capture({10});
    }
    EXPECT_EQ(ring.Count(), 999);
    EXPECT_EQ(ring.Wrapped(), c.wrapped);
    EXPECT_EQ(ring.WritePosition(), c.write);
    EXPECT_EQ(ring.StartIndex(), c.start);
    EXPECT_EQ(ring.Page(0).Pieces.at(0).X, c.oldest);
    EXPECT_EQ(ring.Page(998).Pieces.at(0).X, c.newest);
  }
  HistoryClear(engine);
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_FALSE(ring.Wrapped());
}

TEST_F(HistoryTest, TheCaptureTakesVisibleGlyphsAndEveryLineBreakOfLayersNotCapturedYet) {
  GraphicLayer& text = *Layer(10);
  GraphicLayer& other = Make(11);
  other.TextRect = {100, 50, 200, 90};
  GraphicLayer& captured = Make(12);
  captured.HistoryRecorded = 1;
  LayerSpriteAdd(captured, Glyph(kSpriteTextGlyph, 0, 0));

  auto a = Glyph(kSpriteTextGlyph, 12, 9);
  a->CharCode[1] = 'b';
  a->FontSlot = 2;
  a->TextColor = 0x123456;
  LayerSpriteAdd(text, std::move(a));
  LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, 20, 9, 1, 0));  // a whole-text sprite: no character
  LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, 30, 9, 0));     // hidden
  LayerSpriteAdd(text, Glyph(kSpriteOriginalFont, 30, 9, 0));  // hidden
  auto original = Glyph(kSpriteOriginalFont, 40, 9);
  original->FontSlot = 7;
  original->TextColor = 0xABCDEF;
  LayerSpriteAdd(text, std::move(original));
  LayerSpriteAdd(text, Glyph(kSpriteLineBreak, 60, 29, 0));  // hidden, as they are
  LayerSpriteAdd(text, Glyph(kSpriteCellGroup, 0, 0));       // the frame
  auto graphic = Glyph(kSpriteGraphicFont, 104, 52);
  graphic->FontSlot = 3;
  LayerSpriteAdd(other, std::move(graphic));
  engine.PageVoiceNames = "v1\tv2";

  Capture({11, 10, 12, 99});
  const HistoryRing& ring = engine.History.Ring;
  ASSERT_EQ(ring.Count(), 1);
  HistoryPiece ab = Piece(10, kSpriteTextGlyph, 2, 4, 'A', 2, 0x123456);
  ab.CharCode[1] = 'b';
  const std::vector<HistoryPiece> expected = {
      Piece(11, kSpriteGraphicFont, 4, 2, 0, 3, 0),
      ab,
      Piece(10, kSpriteOriginalFont, 30, 4, 0, 7, 0xABCDEF),
      Piece(10, kSpriteLineBreak, 50, 24),
  };
  EXPECT_EQ(ring.Page(0).Pieces, expected);
  EXPECT_EQ(ring.Page(0).VoiceNames, "v1\tv2");
  EXPECT_EQ(engine.PageVoiceNames, "");
  EXPECT_EQ(text.HistoryRecorded, 1);
  EXPECT_EQ(other.HistoryRecorded, 1);

  // Hidden glyphs alone give no page: the layer counts as captured, the
  // voices wait for the next page.
  GraphicLayer& hidden = Make(13);
  LayerSpriteAdd(hidden, Glyph(kSpriteGraphicFont, 0, 0, 0));
  engine.PageVoiceNames = "v3";
  Capture({13});
  EXPECT_EQ(ring.Count(), 1);
  EXPECT_EQ(hidden.HistoryRecorded, 1);
  EXPECT_EQ(engine.PageVoiceNames, "v3");
  // A layer without text is not even marked.
  GraphicLayer& empty = Make(14);
  LayerSpriteAdd(empty, Glyph(kSpriteCellGroup, 0, 0));
  Capture({14});
  EXPECT_EQ(empty.HistoryRecorded, 0);
}

TEST_F(HistoryTest, APageFeedCapturesTheTextWindowsOnceUntilTheirTextIsCleared) {
  GraphicLayer& text = *Layer(10);
  GraphicLayer& name = Make(11);  // a name window, fed with the text window only
  app.TextWindowGroup[1] = 11;
  app.TextWindowGroupCount = 2;
  LayerSpriteAdd(name, Glyph(kSpriteTextGlyph, 0, 0));
  LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, 10, 5));
  const HistoryRing& ring = engine.History.Ring;

  const int32_t window[] = {10};
  PageFeed(engine, window, 1);
  ASSERT_EQ(ring.Count(), 1);
  EXPECT_EQ(ring.Page(0).Pieces.size(), 2u);
  EXPECT_EQ(text.HistoryRecorded, 0);  // cleared with its text
  EXPECT_EQ(name.HistoryRecorded, 1);

  // The name window kept its text: a second feed adds nothing.
  PageFeed(engine, window, 1);
  EXPECT_EQ(ring.Count(), 1);
  // New text in the window is a page of its own.
  LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, 30, 5));
  test::Call(engine, CommandPF, test::Operands());  // every layer
  ASSERT_EQ(ring.Count(), 2);
  EXPECT_EQ(ring.Page(1).Pieces, (std::vector<HistoryPiece>{Piece(10, kSpriteTextGlyph, 20, 0, 'A')}));
  EXPECT_EQ(name.HistoryRecorded, 0);
  EXPECT_EQ(name.SpriteCount == 0 || name.Sprites[0] == nullptr, true);
}

TEST_F(HistoryTest, TheVoiceIconIsPlacedByItsTypeWithDivisionsTowardZero) {
  // Bounds top 10, right 100, bottom 35 with the margin 30; icon 7 x 3; the
  // first line ends at 50, the last glyph at 60; offsets (1, 2). centre =
  // (35 - 30 - 10) / 2 - 3 / 2 = -2 - 1; bottom = 35 - 3 - 30.
  const int32_t centre = -3 + 2;
  const int32_t bottom = 2 + 2;
  const std::tuple<int32_t, int32_t, int32_t> cases[] = {
      {0, 1, 2},        {1, 1, centre},   {2, 1, bottom},   {3, 101, 2},
      {4, 101, centre}, {5, 101, bottom}, {6, 51, 2},       {7, 61, bottom},
      {8, -6, 2},       {9, -6, centre},  {10, -6, bottom}, {11, 1, 2},  // unknown types: the top-left
  };
  for (auto [type, x, y] : cases) {
    SCOPED_TRACE(type);
    int32_t gx = 0;
    int32_t gy = 0;
    HistorySoundIconPlace(type, 10, 100, 35, 30, 7, 3, 50, 60, 1, 2, &gx, &gy);
    EXPECT_EQ(gx, x);
    EXPECT_EQ(gy, y);
  }
}

TEST_F(HistoryTest, InTheTextWindowsTheKeysAndTheWheelPageThroughAndTheFlagLeavesPastTheLast) {
  GraphicLayer& text = *Layer(10);
  LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, 10, 5));
  const uint64_t frame = LayerSpriteAdd(text, Glyph(kSpriteCellGroup, 0, 0))->Id;
  text.CursorX = 44;
  text.HistoryRecorded = 1;
  for (int32_t page = 1; page <= 3; ++page) engine.History.Ring.Store(Page(page));
  // Without a history window the next button stays off.
  engine.AreaSettings[kAreaSetHistoryNext] = ButtonAt(10, 300, 0, 51);
  doors.input.LeftPress = 3;
  doors.input.DecidePress = 4;
  // Page p shows its glyph at the left of the text rectangle plus 100 p.
  auto shows = [&](int32_t page) {
    return Glyphs(10) == std::vector<std::tuple<int32_t, int32_t, int>>{{10 + 100 * page, 5, 1}};
  };

  for (bool exitToNext : {false, true}) {
    SCOPED_TRACE(exitToNext);
    app.HistoryExitToNextFlag = exitToNext;
    app.SaveEnable = true;
    Start();
    ASSERT_TRUE(NextWait());
    EXPECT_TRUE(shows(3));  // the newest page
    EXPECT_FALSE(app.SaveEnable);
    {
      // The window's text went aside, its frame shows as a copy.
      Lock hold(GraphicsLockGet());
      EXPECT_EQ(LayerSpriteFindById(text, frame), nullptr);
      EXPECT_EQ(text.Visible, 1);
    }
    Key(VK_UP);
    ASSERT_TRUE(NextWait());
    EXPECT_TRUE(shows(2));
    doors.Taken();
    Click(24 + 305, 382 + 5);  // the next button: its disabled sound, and the wait goes on
    EXPECT_EQ(doors.Taken(), std::vector<std::string>{"oneshot 51"});
    Wheel(1);
    ASSERT_TRUE(NextWait());
    EXPECT_TRUE(shows(1));
    Send(WM_KEYDOWN, app.BackKey, 1 | KF_PREVIOUS_STATE_BIT);  // held: the repeats count too
    ASSERT_TRUE(NextWait());
    EXPECT_TRUE(shows(1));  // the first page stays
    Key(VK_DOWN);
    ASSERT_TRUE(NextWait());
    EXPECT_TRUE(shows(2));
    Wheel(-1);
    ASSERT_TRUE(NextWait());
    EXPECT_TRUE(shows(3));
    Key(app.PageDownKey);  // without a history window one page
    if (exitToNext) {
      EXPECT_TRUE(Ended());  // forward past the last page leaves
    } else {
      ASSERT_TRUE(NextWait());
      EXPECT_TRUE(shows(3));
      Click(5, 5);  // without an exit button a click anywhere leaves
      EXPECT_TRUE(Ended());
    }
    // Everything is back as it was.
    EXPECT_TRUE(Glyphs(10).empty());
    EXPECT_NE(LayerSpriteFindById(text, frame), nullptr);
    EXPECT_EQ(text.SpriteCount, 2);
    EXPECT_EQ(text.CursorX, 44);
    EXPECT_EQ(text.HistoryRecorded, 1);
    EXPECT_EQ(text.Visible, 1);
    EXPECT_TRUE(app.SaveEnable);
    EXPECT_EQ(doors.input.LeftConsumed.load(), 3);
    EXPECT_EQ(doors.input.DecideConsumed.load(), 4);
  }
}

TEST_F(HistoryTest, AHistoryWindowStacksThePagesClipsThemAndEnablesTheButtonsByPosition) {
  GraphicLayer& w = Make(20);
  w.TextRect = {0, 0, 600, 80};
  HistoryWindowGet() = {true, 20};
  app.HistoryRowsMargin = 10;
  app.HistoryExitToNextFlag = true;
  // Heights 26, 66 (two lines), 26 and 26: the last two fit, so the last
  // position is page 2.
  engine.History.Ring.Store(Page(0));
  engine.History.Ring.Store(Page(1, {0, 40}));
  engine.History.Ring.Store(Page(2));
  engine.History.Ring.Store(Page(3));
  // Previous, next, head and last at x 100, 120, 140 and 160; their disabled
  // sounds 50 to 53.
  const int32_t buttons[] = {kAreaSetHistoryPrev, kAreaSetHistoryNext, kAreaSetHistoryHead, kAreaSetHistoryLast};
  for (int32_t i = 0; i < 4; ++i) engine.AreaSettings[buttons[i]] = ButtonAt(20, 100 + 20 * i, 300, 50 + i);
  const auto press = [&](int32_t button) {
    Click(105 + 20 * button, 305);
    return doors.Taken();
  };
  using Stack = std::vector<std::tuple<int32_t, int32_t, int>>;  // glyph, y, shown
  const Stack atLast = {{2, 0, 1}, {3, 26, 1}};
  const Stack atOne = {{1, 0, 1}, {1, 40, 1}, {2, 66, 0}};  // page 2 ends below the window

  for (bool completeOnly : {false, true}) {
    SCOPED_TRACE(completeOnly);
    app.HistoryStringVisibleCompleteOnly = completeOnly;
    // Page 1's second line ends below the window at the head; page 2 starts
    // below it and is not laid out.
    const Stack atHead = {{0, 0, 1}, {1, 26, completeOnly ? 0 : 1}, {1, 66, 0}};
    doors.Taken();
    Start();
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atLast);
    EXPECT_EQ(press(1), std::vector<std::string>{"oneshot 51"});  // next and last are off
    EXPECT_EQ(press(3), std::vector<std::string>{"oneshot 53"});
    Key(VK_UP);
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atOne);
    EXPECT_TRUE(press(2).empty());  // head
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atHead);
    EXPECT_EQ(press(0), std::vector<std::string>{"oneshot 50"});  // previous and head are off
    EXPECT_EQ(press(2), std::vector<std::string>{"oneshot 52"});
    EXPECT_TRUE(press(1).empty());  // next
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atOne);
    EXPECT_TRUE(press(3).empty());  // last
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atLast);
    Key(app.PageUpKey);  // the page size, 2
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atHead);
    Key(app.PageDownKey);
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(Glyphs(20, true), atLast);
    if (completeOnly) {
      Send(WM_RBUTTONDOWN, 0, At(5, 5));
    } else {
      Key(VK_DOWN);  // past the last position
    }
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(Glyphs(20).empty());
    EXPECT_EQ(w.Visible, 0);  // the history window is hidden again
    w.Visible = 1;
  }
}

TEST_F(HistoryTest, APageWithVoicesIsDrawnInTheSecondColourAndReplaysThemWhenClicked) {
  GraphicLayer& icons = Make(30);
  test::SolidFill(icons.Image, 32, 16, 0xFF00FF);
  test::CellGroupsSet(icons.Image, {{test::ShowCell(0, 0, 16, 16, 0)}, {test::ShowCell(16, 0, 16, 16, 0)}});
  test::Call(engine, CommandHistorySoundIconSet, test::Operands().Int(30).Int(0).Int(1));
  HistoryEntry voiced;
  voiced.Pieces = {Piece(10, kSpriteTextGlyph, 0, 0, 'A'), Piece(10, kSpriteGraphicFont, 20, 0)};
  voiced.VoiceNames = "a.ogg\tb.ogg";
  engine.History.Ring.Store(Page(0));
  engine.History.Ring.Store(voiced);
  // A voice (group 0 cuts its sounds at text advance) still playing, and a
  // sound of another kind.
  SoundManager& m = engine.SoundManager;
  SoundManagerGroupRangeSet(m, 0, 100, 199);
  SoundManagerGroupAutomodeSkipSet(m, 0, 4);
  std::shared_ptr<SoundObject> voice = SoundManagerCreate(m, 150);
  std::shared_ptr<SoundObject> music = SoundManagerCreate(m, 300);
  const auto sounds = [&] {
    std::lock_guard<RecursiveLock> hold(SoundLockGet());
    std::vector<std::tuple<int32_t, std::string, int>> out;  // number, name, playing
    for (const std::shared_ptr<SoundObject>& s : m.Sounds) out.emplace_back(s->SoundNumber, s->Name, s->Playing);
    return out;
  };
  using Sounds = std::vector<std::tuple<int32_t, std::string, int>>;

  // Without a replay number the replay takes one above the highest in use;
  // with one, that number.
  for (int32_t number : {301, 500}) {
    SCOPED_TRACE(number);
    if (number == 500) test::Call(engine, CommandHistorySoundNumberSet, test::Operands().Int(500));
    {
      std::lock_guard<RecursiveLock> hold(SoundLockGet());
      voice->Playing = music->Playing = 1;
      voice->FadeRate = 0;
    }
    Start();
    ASSERT_TRUE(NextWait());
    if (number == 301) {
      const GraphicLayer& text = *Layer(10);
      Lock hold(GraphicsLockGet());
      std::vector<std::tuple<int32_t, int32_t, int32_t, int>> got;  // kind, x, y, visible
      int32_t color = 0;
      for (int32_t i = 0; i < text.SpriteCount; ++i) {
        const Sprite* s = text.Sprites[i].get();
        if (s == nullptr) continue;
        got.emplace_back(s->Kind, s->X, s->Y, s->Visible);
        if (s->Kind == kSpriteTextGlyph) color = s->TextColor;
      }
      // The glyphs, then the icons left of the text rectangle, the normal
      // one shown (type 9: centred on the page's lines, the icon 16 high).
      ASSERT_EQ(got.size(), 4u);
      const int32_t bottom = std::max<int32_t>(16, text.Sprites[0]->H);
      const int32_t iconY = 5 + (bottom + 30 - 30 - 0) / 2 - 8;
      EXPECT_EQ(got, (std::vector<std::tuple<int32_t, int32_t, int32_t, int>>{{kSpriteTextGlyph, 10, 5, 1},
                                                                              {kSpriteGraphicFont, 30, 5, 1},
                                                                              {kSpriteCellGroup, -6, iconY, 1},
                                                                              {kSpriteCellGroup, -6, iconY, 0}}));
      EXPECT_EQ(color, 0x0000FF);
    }
    Click(24 + 10 - 16, 382 + 5);  // the area reaches left over the icon
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(sounds(), (Sounds{{150, "", 1}, {300, "", 1}, {number, "a.ogg\tb.ogg", 1}}));
    {
      // The voice fades out over 100 ms; the other sound plays on.
      std::lock_guard<RecursiveLock> hold(SoundLockGet());
      EXPECT_EQ(voice->StopAfterFade, 1);
      EXPECT_EQ(voice->FadeRate, -10.0);
      EXPECT_EQ(music->FadeRate, 0.0);
    }
    Click(24 + 100, 382 + 20);  // again: the replay starts anew
    ASSERT_TRUE(NextWait());
    EXPECT_EQ(sounds(), (Sounds{{150, "", 1}, {300, "", 1}, {number, "a.ogg\tb.ogg", 1}}));
    // The page before has no voice: a click on it leaves, and the replay goes.
    Key(VK_UP);
    ASSERT_TRUE(NextWait());
    Click(24 + 100, 382 + 20);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(sounds(), (Sounds{{150, "", 1}, {300, "", 1}}));
    EXPECT_TRUE(Glyphs(10).empty());
  }
}

TEST_F(HistoryTest, HistoryModeWithNothingToShowReturnsAtOnce) {
  HistoryModeRun(engine);  // no pages, no history window
  HistoryWindowGet() = {true, 99};
  engine.History.Ring.Store(Page(0));
  HistoryModeRun(engine);  // the history window does not exist
  EXPECT_EQ(doors.adds.load(), 0);
}

TEST_F(HistoryTest, TheCommandsSetTheVoiceSettingsAndTheFlag) {
  using test::Call;
  using test::Operands;
  // HistoryExitToNext returns the flag, setting it first when given.
  EXPECT_EQ(Call(engine, CommandHistoryExitToNext, Operands())->value, 0);
  EXPECT_EQ(Call(engine, CommandHistoryExitToNext, Operands().Int(5))->value, 1);
  EXPECT_EQ(Call(engine, CommandHistoryExitToNext, Operands())->value, 1);
  EXPECT_EQ(Call(engine, CommandHistoryExitToNext, Operands().Int(0))->value, 0);
  // The sound groups: the first 32 replace the list, which goes to the sound
  // manager, also again without operands.
  Operands groups;
  for (int32_t i = 0; i < 40; ++i) groups.Int(i);
  Call(engine, CommandHistorySoundGroupSet, groups);
  EXPECT_EQ(engine.HistorySoundGroupCount, 32);
  EXPECT_EQ(engine.HistorySoundGroups[31], 31);
  Call(engine, CommandHistorySoundGroupSet, Operands().Int(3).Int(4));
  engine.SoundManager.HistoryGroupCount = 0;
  Call(engine, CommandHistorySoundGroupSet, Operands());
  EXPECT_EQ(engine.HistorySoundGroupCount, 2);
  EXPECT_EQ(engine.SoundManager.HistoryGroupCount, 2);
  EXPECT_EQ(engine.SoundManager.HistoryGroups[0], 3);
  EXPECT_EQ(engine.SoundManager.HistoryGroups[1], 4);
  // The replay number, and a free one.
  Call(engine, CommandHistorySoundNumberSet, Operands().Int(9));
  EXPECT_TRUE(app.HistorySoundNumberSet);
  EXPECT_EQ(app.HistorySoundNumber, 9);
  Call(engine, CommandHistorySoundNumberSet, Operands());
  EXPECT_FALSE(app.HistorySoundNumberSet);
  // HistoryRecord takes the first 16 layers; HistoryReset empties the history.
  GraphicLayer& late = Make(40);
  LayerSpriteAdd(late, Glyph(kSpriteTextGlyph, 0, 0));
  Operands many;
  for (int32_t i = 0; i < 16; ++i) many.Int(99);
  Call(engine, CommandHistoryRecord, many.Int(40));
  EXPECT_EQ(engine.History.Ring.Count(), 0);
  Call(engine, CommandHistoryRecord, Operands().Int(99).Int(40));
  EXPECT_EQ(engine.History.Ring.Count(), 1);
  engine.PageVoiceNames = "v";
  engine.VoiceCutPending = 1;
  Call(engine, CommandHistoryReset, Operands());
  EXPECT_EQ(engine.History.Ring.Count(), 0);
  EXPECT_EQ(engine.PageVoiceNames, "");
  EXPECT_EQ(engine.VoiceCutPending, 0);
}

TEST_F(HistoryTest, AFullPageKeepsItsVoicesForTheNextPage) {
  // Skipping passes the page's key wait at once.
  test::PushCompiled(engine, CompiledScript{})->skipMode = 1;
  app.SkipMode = true;
  GraphicLayer& text = *Layer(10);
  for (const char* voices : {"v1", ""}) {
    SCOPED_TRACE(voices);
    LayerSpriteAdd(text, Glyph(kSpriteTextGlyph, 10, 5));
    text.TextFull = 1;
    engine.PageVoiceNames = voices;
    StrOutChar(&text, "B", engine);
    const HistoryRing& ring = engine.History.Ring;
    ASSERT_GE(ring.Count(), 1);
    EXPECT_EQ(ring.Page(ring.Count() - 1).VoiceNames, voices);
    EXPECT_EQ(engine.PageVoiceNames, voices);
  }
}

// ---- the save file's history block ----

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

TEST_F(HistoryTest, TheHistoryBlockComesBackAsItWasWritten) {
  HistoryRing& ring = engine.History.Ring;
  HistoryPiece glyph = Piece(-3, kSpriteTextGlyph, -7, 9, 0x82, 2, 0xC0C090);
  glyph.CharCode[1] = 0xA0;
  for (int32_t i = 0; i < 1001; ++i) {  // wrapped: the block holds the 999 pages kept
    HistoryEntry e;
    e.Pieces = {glyph, Piece(i, kSpriteLineBreak, 1, 2)};
    if (i % 2 == 0) e.VoiceNames = "v" + std::to_string(i);
    ring.Store(e);
  }
  std::vector<uint8_t> block;
  HistoryBlockWrite(engine, block);
  // The first entry: two pieces, the line break of page 2, its voice names.
  ASSERT_GE(block.size(), 4u + 56u + 4u + 3u);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), U32s({2}));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.begin() + 32),
            (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 9,    0,
                                  0,    0,    0x82, 0xA0, 0, 0, 2, 0, 0,    0,    0x90, 0xC0, 0xC0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 60, block.begin() + 67),
            (std::vector<uint8_t>{3, 0, 0, 0, 'v', '2', 0}));

  auto loaded = std::make_unique<ScriptEngine>();
  EXPECT_TRUE(HistoryBlockRead(*loaded, block.data(), block.size()));
  const HistoryRing& back = loaded->History.Ring;
  ASSERT_EQ(back.Count(), 999);
  for (int32_t i = 0; i < 999; ++i) {
    EXPECT_EQ(back.Page(i).Pieces, ring.Page(i).Pieces);
    EXPECT_EQ(back.Page(i).VoiceNames, ring.Page(i).VoiceNames);
  }
  std::vector<uint8_t> again;
  HistoryBlockWrite(*loaded, again);
  EXPECT_EQ(again, block);
}

TEST_F(HistoryTest, AHistoryBlockIsReadOnlyAsFarAsItsCountsHold) {
  const std::vector<uint8_t> one = [] {
    std::vector<uint8_t> b = U32s({1, 10, 3, 4, 5, 'A', 7, 8, 2});
    b.push_back('x');
    b.push_back(0);
    return b;
  }();
  auto with = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> b = one;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // n x 28 wraps to 24 in 32 bits: 24 bytes of pieces would pass such a check.
  const uint32_t wraps = 0x0924924A;
  std::vector<uint8_t> wrapping = U32s({wraps});
  wrapping.resize(wrapping.size() + 24 + 4);
  std::vector<uint8_t> noNul = U32s({0, 3});
  noNul.insert(noNul.end(), {'a', 'b', 'c'});
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    bool whole;
    int32_t entries;
    std::string lastVoices;
  };
  const Case cases[] = {
      {"empty", {}, true, 0, ""},
      {"one entry", one, true, 1, "x"},
      {"a count cut short", with({1, 0}), false, 1, "x"},
      {"pieces beyond the block", with(U32s({2, 0, 0, 0, 0, 0, 0, 0})), false, 1, "x"},
      {"n x 28 beyond 32 bits", with(wrapping), false, 1, "x"},
      {"no voice length", with(U32s({0})), false, 1, "x"},
      {"voice names beyond the block", with(U32s({0, 5, 0})), false, 1, "x"},
      {"voice names without their NUL", with(noNul), true, 2, "abc"},
      {"voice names with a NUL inside", with(U32s({0, 4, 0x00630061})), true, 2, "a"},
      {"the largest count", with(U32s({0xFFFFFFFF})), false, 1, "x"},
  };
  const HistoryRing& ring = engine.History.Ring;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryClear(engine);
    EXPECT_EQ(HistoryBlockRead(engine, c.block.data(), c.block.size()), c.whole);
    ASSERT_EQ(ring.Count(), c.entries);
    if (c.entries > 0) {
      EXPECT_EQ(ring.Page(c.entries - 1).VoiceNames, c.lastVoices);
    }
  }
  // At most 1000 entries are read; the ring then keeps 999 of them.
  std::vector<uint8_t> many;
  for (int32_t i = 0; i < 1001; ++i) {
    const std::vector<uint8_t> e = U32s({0, 0});
    many.insert(many.end(), e.begin(), e.end());
  }
  HistoryClear(engine);
  EXPECT_FALSE(HistoryBlockRead(engine, many.data(), many.size()));
  EXPECT_TRUE(ring.Wrapped());
  EXPECT_EQ(ring.WritePosition(), 0);
  EXPECT_EQ(ring.Count(), 999);
  // The fields of a piece.
  HistoryClear(engine);
  EXPECT_TRUE(HistoryBlockRead(engine, one.data(), one.size()));
  EXPECT_EQ(ring.Page(0).Pieces, std::vector<HistoryPiece>{Piece(10, 3, 4, 5, 'A', 7, 8)});
}

}  // namespace
}  // namespace kiru
