// Text output on a small scene with a box font (cell advance 24, line
// height 24): steps, redraws and sleeps on the virtual clock, skip input,
// the line-start rule, tags, page-full waits, centring and the colour
// commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/game_window.h"
#include "command_fixture.h"
#include "graphics/font.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "script/cmd_text_output.h"
#include "script/key_wait.h"
#include "support/box_font.h"
#include "support/eventually.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::Operands;

struct Glyph {
  int32_t x;
  int32_t y;
  std::string text;  // UTF-8
  bool operator==(const Glyph&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Glyph& g) {
  return os << "(" << g.x << "," << g.y << " " << g.text << ")";
}

std::string Sjis(const std::string& utf8) { return Utf8ToSjis(utf8); }

class TextOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FontSlotSettingsReset();
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 640, 480));
    GameScreenSet(&screen);
    engine.LayerList = screen.Layers.get();
    window = Make(10, {10, 5, 586, 78});
    engine.TextWindowNumber = 10;
    engine.TextWindowLayer = window;
    app.TextSpeed = 0;
  }
  void TearDown() override {
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
    FontSlotSettingsReset();
    HistoryTextColorGet() = {};
  }

  GraphicLayer* Make(int32_t number, ScreenRect rect) {
    GraphicLayer* layer = LayerCreate(*screen.Layers, number);
    layer->Visible = 1;
    layer->TextRect = rect;
    LayerTextCursorReset(*layer);
    return layer;
  }

  // Compiles the text (UTF-8, given to the compiler as Shift-JIS) and runs it
  // in a script of that skip mode.
  void Run(const std::string& utf8, int32_t skipMode = 0) {
    test::PushCompiled(engine, test::CompileText(Sjis(utf8)))->skipMode = skipMode;
    ScriptStackRun(engine);
  }

  // Calls the handler as the step loop would, step after step, in a script
  // of that skip mode, until no text has characters left; returns the steps.
  int Steps(CommandHandler handler, Operands ops, int32_t skipMode = 0) {
    Script* script = test::PushCompiled(engine, CompiledScript{});
    script->skipMode = skipMode;
    int steps = 0;
    for (bool again = true; again && steps < 1000; ++steps) {
      const Operand* operands = ops.Data();
      handler(engine, ops.Count(), operands);
      again = false;
      for (int32_t i = 0; ops.Count() == 1 ? i < 1 : 2 * i + 1 < ops.Count() && i < kStrOutPositionCount; ++i) {
        const Operand& text = operands[ops.Count() == 1 ? 0 : 2 * i + 1];
        if (text.hasText && text.text[script->strOutPositions[i]] != '\0') again = true;
      }
    }
    engine.Stack.Pop(script);
    return steps;
  }

  std::vector<Glyph> Glyphs(const GraphicLayer& layer) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    std::vector<Glyph> out;
    for (int32_t i = 0; i < layer.SpriteCount; ++i) {
      const Sprite* s = layer.Sprites[i].get();
      if (s == nullptr || s->Kind != kSpriteTextGlyph) continue;
      std::string bytes(1, static_cast<char>(s->CharCode[0]));
      if (s->CharCode[1] != 0) bytes.push_back(static_cast<char>(s->CharCode[1]));
      out.push_back({s->X, s->Y, SjisToUtf8(bytes)});
    }
    return out;
  }
  size_t GlyphCount(const GraphicLayer& layer) { return Glyphs(layer).size(); }

  // The first n single-byte cells (12 x 24 from (10, 5)) of the current
  // window's top line in the picture handed to the window: '#' for a cell
  // that shows ink, '.' for one that does not. The window's text is black
  // for this (the picture is white).
  std::string Shown(int n) {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!screen.Presented.Capture(pixels, w, h)) return "no picture";
    std::string out;
    for (int i = 0; i < n; ++i) {
      const uint32_t centre = pixels[static_cast<size_t>(17 * w + 16 + 12 * i)] & 0xFFFFFF;
      out.push_back(centre != 0xFFFFFF ? '#' : '.');
    }
    return out;
  }
  // A cleared window whose black text the picture shows, over a white
  // background layer that paints out what was shown before.
  void FreshPage() {
    if (LayerFind(*screen.Layers, 0) == nullptr) test::SolidFill(Make(0, {})->Image, 640, 480, 0xFFFFFF);
    window->TextColor = 0x000000;
    LayerTextClear(*window);
    GameScreenRedraw();
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::RecordingDoors services;
  test::BoxFontScope font;
  WindowScreen screen;
  GraphicLayer* window = nullptr;
};

// ---- speed, redraws and skipping ----

TEST_F(TextOutputTest, EachStepShowsOneCharacterAtTheTextSpeedOrTheWholeTextAtItsEnd) {
  // A negative stored speed counts as no wait.
  for (int32_t speed : {30, 0, -5}) {
    SCOPED_TRACE(speed);
    FreshPage();
    app.TextSpeed = speed;
    test::TestClock clock(test::TestClock::kRunning);
    Script* script = test::PushCompiled(engine, CompiledScript{});
    Operands ops = Operands().Text("abc");
    for (int step = 1; step <= 3; ++step) {
      SCOPED_TRACE(step);
      CommandStrOut(engine, ops.Count(), ops.Data());
      EXPECT_EQ(GlyphCount(*window), static_cast<size_t>(step));
      EXPECT_EQ(script->strOutPositions[0], step);
      if (speed > 0) {
        // A redraw and a sleep of the text speed after every character.
        EXPECT_EQ(Shown(3), std::string(step, '#') + std::string(3 - step, '.'));
        EXPECT_EQ(clock.Elapsed(), static_cast<uint32_t>(30 * step));
        EXPECT_EQ(screen.DrawingSuspended.load(), 0);
      } else {
        // Built unseen; drawing resumes after the last character.
        EXPECT_EQ(Shown(3), "...");
        EXPECT_EQ(screen.DrawingSuspended.load(), step < 3 ? 1 : 0);
      }
    }
    engine.Stack.Pop(script);
    if (speed <= 0) {
      // The next frame shows the three characters at once.
      const ScreenRect dirty = screen.Layers->DirtyRect;
      EXPECT_LE(dirty.left, 10);
      EXPECT_GE(dirty.right, 10 + 3 * 12);
      EXPECT_TRUE(GameScreenRedraw());
      EXPECT_EQ(Shown(3), "###");
    }
  }
}

TEST_F(TextOutputTest, ClickOrWheelDuringTextSkipsTheRestOnlyInASkippableScript) {
  struct Case {
    const char* name;
    bool wheel;
    int32_t skipMode;
    uint32_t elapsed;   // one sleep of the text speed per character that waited
    const char* shown;  // the picture at the end: what was skipped waits for the next frame
  };
  const Case cases[] = {
      {"click, skippable", false, 1, 60, "##.."},
      {"wheel, skippable", true, 1, 60, "##.."},
      {"click, not skippable", false, 0, 120, "####"},
      {"wheel, not skippable", true, 0, 120, "####"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPage();
    services.input.LeftPress = services.input.LeftConsumed.load();
    services.input.DecidePress = services.input.DecideConsumed.load();
    app.TextSpeed = 30;
    test::TestClock clock(test::TestClock::kRunning);
    // The clock moves only while text sleeps: 45 ms falls in the second sleep.
    clock.At(45, [&] {
      if (c.wheel) {
        services.input.Wheel += 1;
      } else {
        services.input.LeftPress += 1;
      }
    });
    Run("StrOut(\"abcd\")", c.skipMode);
    EXPECT_EQ(GlyphCount(*window), 4u);
    EXPECT_EQ(clock.Elapsed(), c.elapsed);
    EXPECT_EQ(Shown(4), c.shown);
    if (c.wheel) {
      EXPECT_NE(services.input.DecidePress.load(), services.input.DecideConsumed.load());
    }
  }
}

TEST_F(TextOutputTest, AlreadyReadTextTakesItsColourAndWithNoWaitShowsAtOnce) {
  app.TextSpeed = 30;
  app.TextAlreadyColorValue = 0x123456;
  engine.AlreadyNoWaitMode = 1;
  engine.CurrentAlready = 1;
  Script* script = test::PushCompiled(engine, CompiledScript{});
  Operands ops = Operands().Text("ab");
  CommandStrOut(engine, ops.Count(), ops.Data());
  EXPECT_EQ(screen.DrawingSuspended.load(), 1);
  CommandStrOut(engine, ops.Count(), ops.Data());
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  engine.Stack.Pop(script);
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  ASSERT_EQ(window->SpriteCount, 2);
  EXPECT_EQ(window->Sprites[0]->TextColor, 0x123456);
  EXPECT_EQ(window->Sprites[1]->TextColor, 0x123456);
  EXPECT_EQ(window->TextColor, 0xFFFFFF);
}

TEST_F(TextOutputTest, InstantTextStoppedByARequestDoesNotLeaveTheScreenFrozen) {
  Script* script = test::PushCompiled(engine, CompiledScript{});
  Operands ops = Operands().Text("abc");
  CommandStrOutNW(engine, ops.Count(), ops.Data());
  EXPECT_EQ(screen.DrawingSuspended.load(), 1);
  app.TitleReturnRequest = true;
  CommandStrOutNW(engine, ops.Count(), ops.Data());
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);
  engine.Stack.Pop(script);
}

// ---- placement ----

TEST_F(TextOutputTest, LineStartCharactersHangAtTheEndOfTheWrappedLine) {
  struct Case {
    const char* text;
    std::vector<Glyph> glyphs;
  };
  // Three double-byte characters fill a line of (10, 5)-(106, 200).
  const Case cases[] = {
      // The full stop goes back to the end of the full line; the ideographic
      // spaces after it are consumed without output.
      {"あいう。　　え", {{10, 5, "あ"}, {34, 5, "い"}, {58, 5, "う"}, {82, 5, "。"}, {10, 29, "え"}}},
      // Two line-start characters in a row are not moved.
      {"あいう」。", {{10, 5, "あ"}, {34, 5, "い"}, {58, 5, "う"}, {10, 29, "」"}, {34, 29, "。"}}},
      // Without a wrap before it nothing hangs and spaces are drawn.
      {"あ。　い", {{10, 5, "あ"}, {34, 5, "。"}, {58, 5, "　"}, {10, 29, "い"}}},
      // A hung ideographic space.
      {"あいう　え", {{10, 5, "あ"}, {34, 5, "い"}, {58, 5, "う"}, {82, 5, "　"}, {10, 29, "え"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    window->TextRect = {10, 5, 106, 200};
    LayerTextClear(*window);
    Steps(CommandStrOutNW, Operands().Text(Sjis(c.text)));
    EXPECT_EQ(Glyphs(*window), c.glyphs);
  }
}

TEST_F(TextOutputTest, RubyIsCentredOverTheCharactersBeforeItsTag) {
  // Ruby in slot 1 with a 12-pixel cell: three ruby characters are 36 wide
  // and 12 high; the two characters before the tag span 10..58.
  FontSlotSettingsGet(1)->CellAdvance = 12;
  FontSlotSettingsGet(1)->LineHeight = 12;
  app.RubyFont = 1;
  Steps(CommandStrOutNW, Operands().Text(Sjis("漢字@r(2,かんじ)")));
  EXPECT_EQ(Glyphs(*window),
            (std::vector<Glyph>{{10, 5, "漢"}, {34, 5, "字"}, {16, -7, "か"}, {28, -7, "ん"}, {40, -7, "じ"}}));
  EXPECT_EQ(window->CursorX, 58);
  EXPECT_EQ(window->CursorY, 5);
  EXPECT_EQ(window->EndX, 58);
}

TEST_F(TextOutputTest, RubyNearTheRightEdgeNeitherWrapsNorFillsThePage) {
  // The last line of (10, 5)-(106, 78); five ruby characters of slot 0 run
  // past the point where a line would wrap and the page be taken as full.
  window->TextRect = {10, 5, 106, 78};
  window->CursorX = window->EndX = 34;
  window->CursorY = window->EndY = 53;
  Steps(CommandStrOutNW, Operands().Text(Sjis("字@r(1,かんじょう)")));
  EXPECT_EQ(Glyphs(*window),
            (std::vector<Glyph>{
                {34, 53, "字"}, {-14, 29, "か"}, {10, 29, "ん"}, {34, 29, "じ"}, {58, 29, "ょ"}, {82, 29, "う"}}));
  EXPECT_EQ(window->TextFull, 0);
  EXPECT_EQ(window->CursorX, 58);
  EXPECT_EQ(window->CursorY, 53);
  EXPECT_EQ(window->TextRect, (ScreenRect{10, 5, 106, 78}));
}

TEST_F(TextOutputTest, TagsAndLoneAtSigns) {
  struct Case {
    const char* name;
    std::string text;  // Shift-JIS
    std::vector<Glyph> glyphs;
  };
  window->TextRect = {10, 5, 106, 200};
  const Case cases[] = {
      // Four characters do not fit after the first one: the line breaks first.
      {"keep four together",
       Sjis("あ@m(4)いうえお"),
       {{10, 5, "あ"}, {10, 29, "い"}, {34, 29, "う"}, {58, 29, "え"}, {10, 53, "お"}}},
      {"keep one together", Sjis("あ@m(1)い"), {{10, 5, "あ"}, {34, 5, "い"}}},
      {"keep count in hex",
       Sjis("あ@m(0x4)いうえお"),
       {{10, 5, "あ"}, {10, 29, "い"}, {34, 29, "う"}, {58, 29, "え"}, {10, 53, "お"}}},
      {"lone @r and @m", "@rx@m", {{10, 5, "@"}, {22, 5, "r"}, {34, 5, "x"}, {46, 5, "@"}, {58, 5, "m"}}},
      {"unclosed tag runs to the end", Sjis("あ@r(1,か"), {{10, 5, "あ"}, {10, -19, "か"}}},
      {"tag ends before a line break", "a@m(9\nb", {{10, 5, "a"}, {22, 5, "\n"}, {34, 5, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerTextClear(*window);
    Steps(CommandStrOutNW, Operands().Text(c.text));
    EXPECT_EQ(Glyphs(*window), c.glyphs);
  }

  // Without a text rectangle nothing wraps, so nothing is kept together.
  window->TextRect = {};
  LayerTextClear(*window);
  Steps(CommandStrOutNW, Operands().Text("a@m(2)bc"));
  EXPECT_EQ(Glyphs(*window), (std::vector<Glyph>{{0, 0, "a"}, {12, 0, "b"}, {24, 0, "c"}}));
}

TEST_F(TextOutputTest, LongTagContentIsCutTo255Bytes) {
  window->TextRect = {};
  const std::string text = "@r(1," + std::string(300, 'a') + ")b";
  // One step for the tag, one for "b".
  EXPECT_EQ(Steps(CommandStrOutNW, Operands().Text(text)), 2);
  EXPECT_EQ(GlyphCount(*window), 255u - 2u + 1u);
}

TEST_F(TextOutputTest, PairsRunOneCharacterOfEachUnfinishedTextPerStep) {
  Make(11, {10, 5, 586, 78});
  Script* script = test::PushCompiled(engine, CompiledScript{});
  Operands ops = Operands().Int(10).Text("a").Int(11).Text("abc");
  const size_t expected[][2] = {{1, 1}, {1, 2}, {1, 3}};
  for (const auto& e : expected) {
    CommandStrOut(engine, ops.Count(), ops.Data());
    EXPECT_EQ(GlyphCount(*window), e[0]);
    EXPECT_EQ(GlyphCount(*LayerFind(*screen.Layers, 11)), e[1]);
  }
  EXPECT_EQ(script->strOutPositions[0], 1);
  EXPECT_EQ(script->strOutPositions[1], 3);
  engine.Stack.Pop(script);

  // An empty first text: the later steps are not first steps again, so the
  // instant text is shown at its end.
  EXPECT_EQ(Steps(CommandStrOutNW, Operands().Int(10).Text("").Int(11).Text("ab")), 2);
  EXPECT_EQ(screen.DrawingSuspended.load(), 0);

  // Seventeen pairs: the first sixteen are output; a missing layer's text
  // is consumed without output.
  Operands many = Operands().Int(99).Text("lost");
  for (int32_t n = 20; n < 36; ++n) {
    Make(n, {});
    many.Int(n).Text("x");
  }
  EXPECT_EQ(Steps(CommandStrOut, many), 1);
  for (int32_t n = 20; n < 36; ++n) EXPECT_EQ(GlyphCount(*LayerFind(*screen.Layers, n)), n < 35 ? 1u : 0u) << n;
}

TEST_F(TextOutputTest, FullPageWaitsForAClickThenGoesOnAtTheTopLeftOfAClearedWindow) {
  struct Case {
    const char* name;
    int32_t markers;  // line-break markers in the window before the text
    size_t glyphsWhileWaiting;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"room for every glyph", 0, 9, {}},
      // The glyphs are lost, but the page still fills and its wait clears
      // the window, so the next page is shown.
      {"the window's sprites used up",
       kLayerSpriteLimit,
       0,
       {"Sprite Error: Sprite Out of Limit\n\nGraphicLayerNumber[10]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three characters a line, three lines a page.
    window->TextRect = {10, 5, 106, 78};
    LayerTextClear(*window);
    for (int32_t i = 0; i < c.markers; ++i) ASSERT_TRUE(LayerTextBreakMark(*window));
    app.TextSpeed = 0;
    std::atomic<size_t> glyphsWhileWaiting{99};
    std::atomic<uint8_t> suspendedWhileWaiting{9};
    // The game on a thread of its own and the player's click from this one,
    // the main thread, as in the engine: the wait's end then waits for the
    // click's handling to finish before its list goes. With no main loop to
    // carry them, the game thread's boxes are answered at once.
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    std::thread game([&] { Run("StrOutNW(\"あいうえおかきくけこさ\")"); });
    GameWindow& gameWindow = GameWindowGet();
    test::Eventually([&] { return gameWindow.ListenerKindRegistered(kListenerKindAreaList); });
    glyphsWhileWaiting = GlyphCount(*window);
    suspendedWhileWaiting = screen.DrawingSuspended.load();
    app.TextSpeed = 60;  // chosen from the menu during the wait
    gameWindow.ListenersDispatch(WM_LBUTTONDOWN, 0, 0);
    game.join();
    EXPECT_EQ(glyphsWhileWaiting.load(), c.glyphsWhileWaiting);
    EXPECT_EQ(suspendedWhileWaiting.load(), 0);  // the full page is shown during the wait
    EXPECT_EQ(Glyphs(*window), (std::vector<Glyph>{{10, 5, "こ"}, {34, 5, "さ"}}));
    EXPECT_EQ(screen.DrawingSuspended.load(), 0);
    EXPECT_EQ(app.TextSpeed.load(), 60);
    EXPECT_EQ(test::BoxesTaken(), c.boxes);
  }
}

TEST_F(TextOutputTest, CentredTextAndTheBoxForAMissingLayer) {
  Steps(CommandStrOutNWC, Operands().Text("ab"));
  // (586 - 10 - 24) / 2 past the cursor.
  EXPECT_EQ(Glyphs(*window), (std::vector<Glyph>{{286, 5, "a"}, {298, 5, "b"}}));

  EXPECT_EQ(Steps(CommandStrOutNWC, Operands().Int(99).Text("xy")), 1);
  EXPECT_EQ(test::BoxesTaken(), std::vector<std::string>{"No Graphic Layer: String Output Graphic Layer Not Found\n\n"
                                                         "Command   :StrOutNWC()\nOutputText:xy"});
}

TEST_F(TextOutputTest, LineFeedOfTheCurrentWindowOrAGivenLayer) {
  GraphicLayer* other = Make(11, {0, 0, 300, 300});
  Run("LF() LF(11) LF(11) LF(99)");
  EXPECT_EQ(window->CursorY, 29);
  EXPECT_EQ(other->CursorY, 48);
}

// ---- colours ----

TEST_F(TextOutputTest, LayerColoursAreStoredOrNone) {
  struct Case {
    const char* script;
    int32_t GraphicLayer::*field;
    int32_t layer;
    int32_t expected;
  };
  const Case cases[] = {
      {"TextColor(-5)", &GraphicLayer::TextColor, 10, -1},
      {"TextColor(0xFFFFFF)", &GraphicLayer::TextColor, 10, 0xFFFFFF},
      {"TextColor(0x1000000)", &GraphicLayer::TextColor, 10, -1},
      {"TextColor(11, 0)", &GraphicLayer::TextColor, 11, 0},
      {"TextShadowColor(0x102030)", &GraphicLayer::ShadowColor, 10, 0x102030},
      {"TextShadowColor(11, -1)", &GraphicLayer::ShadowColor, 11, -1},
      {"TextBorderColor(11, 0xABCDEF)", &GraphicLayer::BorderColor, 11, 0xABCDEF},
      {"TextBorderColor(11, 5, 6)", &GraphicLayer::BorderColor, 11, 7},  // three operands: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    GraphicLayer* other = LayerFind(*screen.Layers, 11);
    if (other == nullptr) other = Make(11, {});
    window->*c.field = 7;
    other->*c.field = 7;
    Run(c.script);
    EXPECT_EQ(LayerFind(*screen.Layers, c.layer)->*c.field, c.expected);
    EXPECT_EQ(LayerFind(*screen.Layers, c.layer == 10 ? 11 : 10)->*c.field, 7);
  }
}

TEST_F(TextOutputTest, AlreadyReadAndHistoryColours) {
  Run("TextAlreadyColor(-5)");
  EXPECT_EQ(app.TextAlreadyColorValue, -5);
  Run("TextAlreadyColor(1, 2)");
  EXPECT_EQ(app.TextAlreadyColorValue, -5);
  Run("TextAlreadyColor()");
  EXPECT_EQ(app.TextAlreadyColorValue, -1);

  HistoryTextColorSetting& h = HistoryTextColorGet();
  EXPECT_EQ(h.Color, 0xC0C090);
  EXPECT_EQ(h.Color2, 0x0000FF);
  EXPECT_FALSE(h.Set);
  Run("HistoryTextColor(1, 2, 3)");
  EXPECT_FALSE(h.Set);
  Run("HistoryTextColor(0x111111)");
  EXPECT_EQ(h.Color, 0x111111);
  EXPECT_EQ(h.Color2, 0x0000FF);
  EXPECT_TRUE(h.Set);
  Run("HistoryTextColor(0x222222, 0x333333)");
  EXPECT_EQ(h.Color, 0x222222);
  EXPECT_EQ(h.Color2, 0x333333);
}

}  // namespace
}  // namespace kiru
