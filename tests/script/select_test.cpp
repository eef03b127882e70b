// The choices: the lines of a choice block as areas and looks, their
// answers, the choice memory, the time entries on the virtual clock, the
// kinds of lines, the sub-menu and button scripts started from a choice,
// the waits that nothing could answer, and the choice commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/game_window.h"
#include "command_fixture.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "script/cmd_select.h"
#include "script/cmd_wait.h"
#include "script/engine.h"
#include "script/key_wait.h"
#include "script/select.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "shell/already_data.h"
#include "shell/game_wait.h"
#include "support/call_log.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/scene_fixtures.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

intptr_t At(int32_t x, int32_t y) { return PointToLParam(x, y); }

// TimerStart in the scripts below marks a moment: its operand and the time.
std::mutex gMarksMutex;
std::vector<std::pair<int32_t, uint32_t>> gMarks;

ScriptResult MarkTaken(ScriptEngine&, int32_t count, const Operand* operands) {
  std::lock_guard<std::mutex> lock(gMarksMutex);
  gMarks.emplace_back(OperandList(count, operands).Int(0), timeGetTime());
  return std::nullopt;
}

std::vector<std::pair<int32_t, uint32_t>> MarksTaken() {
  std::lock_guard<std::mutex> lock(gMarksMutex);
  std::vector<std::pair<int32_t, uint32_t>> out;
  out.swap(gMarks);
  return out;
}

// What a text line shows.
struct Look {
  std::string text;
  int32_t x, y, color;
  bool visible;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& l) {
  return out << "{" << l.text << " " << l.x << "," << l.y << " " << std::hex << l.color << std::dec
             << (l.visible ? " shown}" : " hidden}");
}

// The doors of save files, recording.
class SaveRecorder : public SaveDoor, public test::CallLog {
 public:
  SaveRecorder() : save_(SaveDoorSlot(), this) {}
  void NamedFileWrite(ScriptEngine&, const std::string& name) override { Record("named " + name); }
  void SlotWriteNoComment(ScriptEngine&, int32_t slot) override { Record("slot " + std::to_string(slot)); }

 private:
  ScopedDoor<SaveDoor> save_;
};

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The boxes the game thread shows are answered at once, without a main
    // loop to carry them.
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    MarksTaken();
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 640, 480));
    GameScreenSet(&screen);
    engine.LayerList = screen.Layers.get();
    window = LayerCreate(*screen.Layers, 10);
    window->Visible = 1;
    window->X = 24;
    window->Y = 382;
    window->TextRect = {10, 5, 586, 78};
    window->CursorX = 10;
    window->CursorY = 5;
    engine.TextWindowLayer = window;
    engine.TextWindowNumber = 10;
    app.SelectPositionSettings = {10, 0, 0, 0, 30};
    engine.SelectButtonFlagWord = 0;  // the lines alone unless a test offers buttons
    // An image layer with two cell groups for the graphic lines.
    GraphicLayer* base = LayerCreate(*screen.Layers, 30);
    test::SolidFill(base->Image, 8, 8, 0xFF0000);
    test::CellGroupsSet(base->Image, {{test::ShowCell(0, 0, 4, 4, 50)}, {test::ShowCell(4, 4, 4, 4, 50)}});
    display = LayerCreate(*screen.Layers, 20);
    display->Visible = 1;
  }
  void TearDown() override {
    if (game.joinable()) {
      app.QuitRequested = true;
      GameWaitsWake();
      game.join();
    }
    engine.Stack.Clear();
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    GameScreenSet(nullptr);
    NowScriptState = 0;
    TteTime = 0;
    TteTimingActive = 0;
  }

  // Runs the script on a game thread: all of it, or only until the first
  // instruction after the choice has been reached (`step`).
  void Start(const std::string& text, bool whole = true) {
    script = test::PushCompiled(engine, test::CompileText(text));
    Go(whole);
  }
  void Go(bool whole = true) {
    done = false;
    game = std::thread([this, whole] {
      if (whole) {
        ScriptStackRun(engine);
      } else {
        ScriptStepRun(engine);
      }
      done = true;
    });
  }
  void Join() { game.join(); }
  static bool Eventually(const std::function<bool()>& f) { return test::Eventually(f); }
  bool Listening() {
    return Eventually([] { return GameWindowGet().ListenerKindRegistered(kListenerKindAreaList); });
  }
  void Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    GameWindowGet().ListenersDispatch(msg, wParam, lParam);
  }
  void Click(int32_t x, int32_t y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, At(x, y)); }
  void Key(int32_t key) { Send(WM_KEYDOWN, static_cast<uintptr_t>(key), 1); }
  // After an answer that the choice waits on from: once `changed` shows the
  // answer was taken (its wait's listener is gone by then), the next wait
  // listens.
  bool WaitsAgain(const std::function<bool()>& changed) { return Eventually(changed) && Listening() && !done; }

  std::vector<Look> TextLooks(const GraphicLayer* layer) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    std::vector<Look> out;
    for (int32_t i = 0; i < layer->SpriteCount; ++i) {
      const Sprite* s = layer->Sprites[i].get();
      if (s == nullptr || !s->Text) continue;
      out.push_back(Look{*s->Text, s->X, s->Y, s->TextColor, s->Visible != 0});
    }
    return out;
  }
  int32_t SpritesIn(const GraphicLayer* layer) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    int32_t n = 0;
    for (int32_t i = 0; i < layer->SpriteCount; ++i) n += layer->Sprites[i] ? 1 : 0;
    return n;
  }
  std::vector<int32_t> Flags(int from, int to) const {
    return std::vector<int32_t>(engine.Flag.begin() + from, engine.Flag.begin() + to + 1);
  }
  // The "}" that closes the block opened by the first "{" at or after `at`.
  static int32_t BlockEnd(const CompiledScript& c, int32_t at) {
    for (int32_t p = at; p < c.CodeCount(); ++p) {
      const ScriptItem* item = c.ItemAt(p);
      if (item != nullptr && item->type == kItemSymbol && std::strcmp(c.ItemName(*item), "{") == 0) {
        return c.PoolIntGet(item->valueOffset);
      }
    }
    return -1;
  }
  // The jump targets of the lines of that name: the code index after each.
  static std::vector<int32_t> LineTargets(const CompiledScript& c, const char* name) {
    std::vector<int32_t> out;
    for (int32_t p = 0; p < c.CodeCount();) {
      const ScriptItem* item = c.ItemAt(p);
      const int32_t length = std::max<int32_t>(c.InstructionLength(p), 1);
      if (item != nullptr && item->type == kItemCommand && std::strcmp(c.ItemName(*item), name) == 0) {
        out.push_back(p + length);
      }
      p += length;
    }
    return out;
  }
  // The choice memory of an id: its size and its bytes.
  static std::vector<uint8_t> Memory(int32_t id) {
    const std::string key = ".SELECT:" + std::to_string(id);
    uint8_t* size = nullptr;
    if (!AlreadyDataEntryGet(AlreadyDataListGet(), key, 4, &size)) return {};
    int32_t m = 0;
    std::memcpy(&m, size, 4);
    uint8_t* bytes = nullptr;
    if (m < 5 || !AlreadyDataEntryGet(AlreadyDataListGet(), key, m, &bytes)) return {};
    return std::vector<uint8_t>(bytes, bytes + m);
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  WindowScreen screen;
  test::RecordingDoors services;
  SaveRecorder saves;
  test::HandlerSwap marks{"TimerStart", MarkTaken};
  GraphicLayer* window = nullptr;
  GraphicLayer* display = nullptr;
  Script* script = nullptr;
  std::thread game;
  std::atomic<bool> done{false};
};

// ---- text lines ----

TEST_F(SelectTest, ThreeCaseLinesAreDrawnUnderTheTextAndTheSecondAnswers) {
  window->CursorX = 50;  // text on the line: the choices begin on the next one
  Start(
      "SelectID(7001) Select() { Case(\"one\") { Flag[1] = 1 } Case(\"two\") { Flag[1] = 2 } "
      "Case(\"three\") { Flag[1] = 3 } } Flag[9] = 1");
  ASSERT_TRUE(Listening());
  EXPECT_EQ(window->CursorX, 10);
  EXPECT_EQ(window->CursorY, 5 + 24);  // the character height of slot 0
  const int32_t y0 = 29;
  EXPECT_EQ(TextLooks(window), (std::vector<Look>{{"one", 10, y0, 0x030303, true},
                                                  {"one", 10, y0, 0xFFFFFF, false},
                                                  {"two", 10, y0 + 30, 0x030303, true},
                                                  {"two", 10, y0 + 30, 0xFFFFFF, false},
                                                  {"three", 10, y0 + 60, 0x030303, true},
                                                  {"three", 10, y0 + 60, 0xFFFFFF, false}}));
  EXPECT_EQ(saves.Taken(), std::vector<std::string>{"slot 0"});  // the rollback save

  // Second line: (24, 382 + 59 - 5) to (610, 382 + 59 + 30); the first ends
  // at 382 + 29 + 30.
  Click(300, 382 + 59 + 9);
  Join();
  EXPECT_EQ(Flags(1, 9), (std::vector<int32_t>{2, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(TextLooks(window).empty());  // the lines go with the choice
  // Three lines and no buttons: position 1 of a record of five.
  EXPECT_EQ(Memory(7001), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
}

TEST_F(SelectTest, ACaseTwoLineWithAFalseConditionTakesNoPlace) {
  Start(
      "Select() { Case2(0, \"gone\") { Flag[1] = 1 } Case2(1, \"kept\") { Flag[1] = 2 } Case(\"last\") { Flag[1] = 3 } "
      "}");
  ASSERT_TRUE(Listening());
  const std::vector<Look> looks = TextLooks(window);
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_EQ(looks[0].text, "kept");
  EXPECT_EQ(looks[0].y, 5);  // index 0
  EXPECT_EQ(looks[2].text, "last");
  EXPECT_EQ(looks[2].y, 35);
  Click(300, 382 + 8);
  Join();
  EXPECT_EQ(engine.Flag[1], 2);
}

TEST_F(SelectTest, TheChoiceMemoryGrowsAndKeepsWhatWasTaken) {
  Start("SelectID(7002) Select() { Case(\"a\") { } Case(\"b\") { } Case(\"c\") { } }");
  ASSERT_TRUE(Listening());
  Click(300, 382 + 35 + 10);  // b
  Join();
  EXPECT_EQ(Memory(7002), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
  // Eight lines with a key sequence each; the choice id serves one choice.
  std::string lines;
  for (char c = 'A'; c < 'A' + 8; ++c) lines += "KeyTableCase(" + std::to_string(static_cast<int>(c)) + ") { } ";
  Start("SelectID(7002) Select() { " + lines + "} Flag[2] = SelectID()");
  ASSERT_TRUE(Listening());
  Key('F');
  Join();
  EXPECT_EQ(Memory(7002), (std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(engine.Flag[2], -1);
}

TEST_F(SelectTest, ReadBlocksAndTheChoiceMemoryDrawTakenLinesInTheirColours) {
  app.SelectModeSettings = {0x101010, 0x202020, 0x303030, -1, 0, 0, 0};
  // With the automatic memory the read flag of a line's block tells.
  app.SelectIDAutoSet = true;
  const CompiledScript compiled = test::CompileText("Select() { Case(\"a\") { } Case(\"b\") { } }");
  const std::vector<int32_t> targets = LineTargets(compiled, "Case");
  ASSERT_EQ(targets.size(), 2u);
  std::vector<uint8_t> read(static_cast<size_t>(compiled.CodeCount()));
  read[static_cast<size_t>(targets[1])] = 1;
  script = test::PushCompiled(engine, compiled);
  script->readFlags = read.data();
  Go();
  ASSERT_TRUE(Listening());
  std::vector<Look> looks = TextLooks(window);
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_EQ(looks[0].color, 0x101010);
  EXPECT_EQ(looks[1].color, 0x202020);
  EXPECT_EQ(looks[2].color, 0x303030);  // taken: its normal colour
  EXPECT_EQ(looks[3].color, 0x202020);  // -1 keeps the focus colour
  Click(300, 382 + 5);
  Join();
  script = nullptr;

  // By choice id: the memory, and the mark of AlreadyIndicatePreceding at
  // the taken line's place.
  app.SelectIDAutoSet = false;
  SelectMemorySet(7003, 5, 0, 1);
  Start(
      "SelectID(7003) Select() { Case(\"a\") { } AlreadyIndicatePreceding(20, 30, 0, 1) "
      "Case(\"b\") { } AlreadyIndicatePreceding(20, 30, 0, 1) }");
  ASSERT_TRUE(Listening());
  looks = TextLooks(window);
  ASSERT_EQ(looks.size(), 4u);
  EXPECT_EQ(looks[0].color, 0x303030);
  EXPECT_EQ(looks[2].color, 0x101010);  // index 2: the mark took index 1
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    std::vector<std::tuple<int32_t, int32_t, int32_t, int>> marks;
    for (int32_t i = 0; i < display->SpriteCount; ++i) {
      if (const Sprite* s = display->Sprites[i].get()) marks.emplace_back(s->Character, s->X, s->Y, s->Visible);
    }
    EXPECT_EQ(marks, (std::vector<std::tuple<int32_t, int32_t, int32_t, int>>{{1, 10, 5, 1}, {0, 10, 65, 1}}));
  }
  Click(300, 382 + 5);
  Join();
}

// ---- the first focus ----

// The game window's door with the pointer held at one point.
class PointerAt : public GameWindowDoor {
 public:
  PointerAt(int32_t x, int32_t y) : x_(x), y_(y), door_(WindowDoorSlot(), this) {}
  bool MousePosition(int32_t& x, int32_t& y) override {
    x = x_;
    y = y_;
    return true;
  }

 private:
  int32_t x_, y_;
  ScopedDoor<WindowDoor> door_;
};

// With the player's setting for the kind of choice the first line has the
// focus from the start; without it the focus is where the pointer is. The
// pointer rests outside the lines, where under Select the area of the
// clicks outside them lies: it takes the focus, which moves on only with
// Down.
TEST_F(SelectTest, TheFirstLineHasTheFocusWhenThePlayerKeepsItSo) {
  PointerAt pointer(5, 5);
  struct Case {
    const char* name;
    bool text;                 // Select, else MouseSelect
    std::array<bool, 2> kept;  // SelectSavedOptions: Select, MouseSelect
    std::vector<int32_t> keys;
    int32_t answer;
  };
  const Case cases[] = {
      {"Select kept", true, {true, false}, {VK_RETURN}, 1},
      {"Select kept, Down", true, {true, false}, {VK_DOWN, VK_RETURN}, 2},
      {"Select kept, Up", true, {true, false}, {VK_UP, VK_RETURN}, 1},
      {"Select, Down", true, {false, false}, {VK_DOWN, VK_RETURN}, 1},
      {"Select, Up: nothing before the pointer's area", true, {false, false}, {VK_UP, VK_DOWN, VK_RETURN}, 1},
      {"Select, MouseSelect's kept", true, {false, true}, {VK_UP, VK_DOWN, VK_RETURN}, 1},
      {"MouseSelect kept", false, {false, true}, {VK_RETURN}, 1},
      {"MouseSelect kept, Down", false, {false, true}, {VK_DOWN, VK_RETURN}, 2},
      {"MouseSelect kept, Up", false, {false, true}, {VK_UP, VK_RETURN}, 1},
      {"MouseSelect, Down", false, {false, false}, {VK_DOWN, VK_RETURN}, 1},
      {"MouseSelect, Up: from the last", false, {false, false}, {VK_UP, VK_RETURN}, 3},
      {"MouseSelect, Select's kept", false, {true, false}, {VK_UP, VK_RETURN}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.SelectSavedOptions = c.kept;
    engine.Flag[1] = 0;
    Start(c.text ? "Select() { Case(\"a\") { Flag[1] = 1 } Case(\"b\") { Flag[1] = 2 } Case(\"c\") { Flag[1] = 3 } }"
                 : "MouseSelect() { MouseCase(100, 100, 120, 120) { Flag[1] = 1 } MouseCase(100, 130, 120, 150) { "
                   "Flag[1] = 2 } MouseCase(100, 160, 120, 180) { Flag[1] = 3 } }");
    ASSERT_TRUE(Listening());
    if (c.text) {
      const std::vector<Look> looks = TextLooks(window);
      ASSERT_EQ(looks.size(), 6u);
      EXPECT_EQ(looks[1].visible, c.kept[0]) << "the first line's focus look";
      EXPECT_EQ(looks[0].visible, !c.kept[0]);
    }
    for (int32_t key : c.keys) Key(key);
    Join();
    EXPECT_EQ(engine.Flag[1], c.answer);
  }
}

// ---- time entries ----

TEST_F(SelectTest, TimeOutsAndInterruptsComeInTheOrderOfTheirTimes) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::pair<int32_t, uint32_t>> marks;  // operand, ms after the choice was shown (mark 0)
    bool endMarked;                                   // mark 9 after the choice
  };
  const Case cases[] = {
      {"a time-out",
       "Select(3000) { TimeInterrupt(0) { TimerStart(0) } Case(\"a\") { TimerStart(5) } } TimerStart(9)",
       {{0, 0}, {9, 3000}},
       true},
      {"interrupts written the other way round",
       "Select(3000) { TimeInterrupt(0) { TimerStart(0) } TimeInterrupt(2000) { TimerStart(1) } "
       "TimeInterrupt(500) { TimerStart(2) } Case(\"a\") { } } TimerStart(9)",
       {{0, 0}, {2, 500}, {1, 2000}, {9, 3000}},
       true},
      {"an interrupt at the time-out runs first",
       "Select(1000) { TimeInterrupt(0) { TimerStart(0) } TimeInterrupt(1000) { TimerStart(1) } Case(\"a\") { } } "
       "TimerStart(9)",
       {{0, 0}, {1, 1000}, {9, 1000}},
       true},
      // The time-out is sorted before the interrupt of equal time that came
      // before the later one: neither block runs.
      {"the sort's exchange",
       "Select(1000) { TimeInterrupt(0) { TimerStart(0) } TimeInterrupt(2000) { TimerStart(1) } "
       "TimeInterrupt(1000) { TimerStart(2) } Case(\"a\") { } } TimerStart(9)",
       {{0, 0}, {9, 1000}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestClock clock(test::TestClock::kRunning);
    script = test::PushCompiled(engine, test::CompileText(c.script));
    ScriptStackRun(engine);
    std::vector<std::pair<int32_t, uint32_t>> marks = MarksTaken();
    ASSERT_EQ(marks.size(), c.marks.size());
    const uint32_t shown = marks.front().second;
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].first, c.marks[i].first);
      // The end waits for one frame before the script goes on.
      const uint32_t after = marks[i].second - shown;
      if (marks[i].first == 9) {
        EXPECT_GE(after, c.marks[i].second);
        EXPECT_LE(after, c.marks[i].second + kFrameIntervalMs);
      } else {
        EXPECT_EQ(after, c.marks[i].second);
      }
    }
  }
}

TEST_F(SelectTest, ASelectWithoutLinesEndsAtOnceAndGoesOnAfterItsBlock) {
  test::TestClock clock(test::TestClock::kRunning);
  engine.SelectButtonFlagWord = 0x7F;
  Start("Select() { Flag[1] = 4 KeyCase(13) { Flag[2] = 1 } } Flag[3] = 1", false);
  Join();
  EXPECT_EQ(Flags(1, 3), (std::vector<int32_t>{4, 0, 1}));  // the assignment was worked out by the scan
}

// ---- the other lines ----

TEST_F(SelectTest, MouseButtonsAndKeySequencesAnswer) {
  struct Case {
    const char* name;
    const char* lines;
    std::function<void()> answer;
  };
  const Case cases[] = {
      {"the right button anywhere", "MouseKeyCase(2) { Flag[1] = 1 }",
       [&] { Send(WM_RBUTTONDOWN, MK_RBUTTON, At(600, 20)); }},
      {"a key sequence", "KeyTableCase(65, 66, 67) { Flag[1] = 1 }",
       [&] {
         for (int32_t k : {'C', 'A', 'B', 'C'}) Key(k);
       }},
      {"a graphic line", "MouseCase(100, 100, 120, 120, 20, 30, 3, 4, 0, 1) { Flag[1] = 1 }", [&] { Click(110, 110); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.Flag[1] = 0;
    Start(std::string("MouseSelect() { Case(\"a\") { Flag[1] = 5 } ") + c.lines + " }");
    ASSERT_TRUE(Listening());
    c.answer();
    Join();
    EXPECT_EQ(engine.Flag[1], 1);
  }
}

TEST_F(SelectTest, GraphicLinesWithAbsentLayersAreReported) {
  Start(
      "MouseSelect() { MouseCase(0, 0, 9, 9, 77, 30, 0, 0, 0, 1) { } MouseCase(0, 0, 9, 9, 20, 78, 0, 0, -1, -1) { } "
      "MouseCase2(1, 0, 0, 9, 9, 20, 79, 0, 0, -1, -1, 0) { } AlreadyIndicatePreceding(76, 30, -1, -1) }");
  ASSERT_TRUE(Listening());
  EXPECT_EQ(test::BoxesTaken(),
            (std::vector<std::string>{
                "Graphic Layer Error: Display Graphic Layer Not Found\n\nCommand[MouseCase]\nScripte[t.krs]\n\n"
                "GraphicLayerNumber[77]\nSelectLine[1]",
                "Graphic Layer Error: Sprite Base Graphic Layer Not Found\n\nCommand[MouseCase]\nScripte[t.krs]\n\n"
                "GraphicLayerNumber[79]\nSelectLine[3]",
                "Graphic Layer Error: Display Graphic Layer Not Found\n\nCommand[AlreadyIndicatePreceding]\n"
                "Scripte[t.krs]\n\nGraphicLayerNumber[76]\nSelectLine[4]"}));
  Click(3, 3);
  Join();
}

TEST_F(SelectTest, ATextAssignedToANumberInTheBlockIsASelectError) {
  Start("Select() { Flag[1] = \"text\" Flag[2] = 3 }", false);
  Join();
  EXPECT_EQ(test::BoxesTaken(), std::vector<std::string>{"Select Error: Select Calculate To String"});
  EXPECT_EQ(Flags(1, 2), (std::vector<int32_t>{0, 3}));
}

// ---- requests, buttons and scripts started from a choice ----

TEST_F(SelectTest, ALoadRequestEndsTheChoiceWithoutAnAnswer) {
  Start("Select() { Case(\"a\") { Flag[1] = 1 } } Flag[2] = 1", false);
  ASSERT_TRUE(Listening());
  app.SkipMode = true;
  app.LoadRequest = true;
  Send(WM_DESTROY);
  GameWaitsWake();
  Join();
  EXPECT_EQ(script->pc, BlockEnd(script->compiled, 0));  // past the choice block
  EXPECT_EQ(Flags(1, 2), (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(app.SkipMode);  // a choice ends skip mode
  app.LoadRequest = false;
}

TEST_F(SelectTest, ARequestSetInsideAnInterruptBlockEndsTheChoice) {
  static Application* requester = nullptr;
  requester = &app;
  test::HandlerSwap request("TimerGet", [](ScriptEngine&, int32_t, const Operand*) -> ScriptResult {
    requester->TitleReturnRequest = true;
    GameWaitsWake();
    return std::nullopt;
  });
  test::TestClock clock(test::TestClock::kRunning);
  Start("Select() { TimeInterrupt(100) { TimerGet(0) } Case(\"a\") { } } Flag[2] = 1", false);
  Join();
  EXPECT_EQ(script->pc, BlockEnd(script->compiled, 0));
  EXPECT_EQ(engine.Flag[2], 0);
}

TEST_F(SelectTest, AChoiceThatNothingCanAnswerBlocksUntilARequest) {
  engine.MouseSelectButtonFlagWord = 0;
  Start("MouseSelect() { } Flag[2] = 1", false);
  // Blocked in a wait of its own, not looping on a list with no areas.
  ASSERT_TRUE(Eventually([] { return GameWaitCount() == 1; }));
  EXPECT_FALSE(done);
  app.TitleReturnRequest = true;
  GameWaitsWake();
  Join();
  EXPECT_EQ(engine.Flag[2], 0);
  app.TitleReturnRequest = false;

  // With a time-out it waits that long.
  engine.Stack.Clear();
  test::TestClock clock(test::TestClock::kRunning);
  Start("MouseSelect(700) { } TimerStart(9)");
  Join();
  const auto marks = MarksTaken();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_GE(clock.Elapsed(), 700u);
}

TEST_F(SelectTest, TheButtonsOfTheFlagWordToggleThePlayModesAndTheChoiceGoesOn) {
  // Rectangle-only buttons of the text window: skip at (400, 390), auto at
  // (420, 390), already-skip at (440, 390), each 10 x 10 on the screen.
  const auto button = [](int32_t x) {
    AreaSetting s;
    s.Enabled = 1;
    s.Layer = 10;
    s.X1 = x - 24;
    s.Y1 = 8;
    s.X2 = x - 24 + 9;
    s.Y2 = 17;
    s.SpriteBaseLayer = -1;
    s.FocusSound = s.SelectSound = s.DisabledSound = -1;
    return s;
  };
  engine.AreaSettings[kAreaSetSkip] = button(400);
  engine.AreaSettings[kAreaSetAutoMode] = button(420);
  engine.AreaSettings[kAreaSetAlreadySkip] = button(440);
  engine.SelectButtonFlagWord = 0x70;
  // A choice id: its record counts the button ids (line 0, then 1 to 3).
  Start("SelectID(7004) Select() { Case(\"a\") { Flag[1] = 1 } }");
  ASSERT_TRUE(Listening());
  Click(402, 392);
  ASSERT_TRUE(WaitsAgain([&] { return app.SkipMode.load(); }));
  Click(422, 392);
  ASSERT_TRUE(WaitsAgain([&] { return app.AutoMode.load(); }));
  Click(442, 392);
  ASSERT_TRUE(WaitsAgain([&] { return app.AlreadySkipMode.load(); }));
  Click(300, 382 + 10);
  Join();
  EXPECT_EQ(engine.Flag[1], 1);
  EXPECT_FALSE(app.SkipMode);  // ended by the choice
  EXPECT_TRUE(app.AutoMode);
  EXPECT_EQ(Memory(7004), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
}

TEST_F(SelectTest, ASubMenuOrButtonScriptRunsOverTheChoiceWhichRunsAgainAfterIt) {
  test::ScriptFolder folder;
  folder.Write("menu.krs", "Flag[5] = Flag[5] + 1\n");
  folder.Write("button.krs", "Flag[6] = Flag[6] + 1\n");
  engine.SubMenuScriptName = "menu.krs";
  engine.MouseLeftScriptAreas.resize(1);
  AreaSetting& s = engine.MouseLeftScriptAreas[0].Setting;
  s.Enabled = 1;
  s.Layer = 10;
  s.X1 = 400 - 24;
  s.Y1 = 8;
  s.X2 = 409 - 24;
  s.Y2 = 17;
  s.SpriteBaseLayer = s.FocusSound = s.SelectSound = s.DisabledSound = -1;
  engine.SelectButtonFlagWord = 0xC;  // sub-menu and the numbered buttons
  struct Case {
    const char* name;
    std::string started;
    std::function<void()> answer;
    int32_t state;  // NowScriptState afterwards
  };
  const Case cases[] = {
      {"the sub-menu", "menu.krs", [&] { Send(WM_RBUTTONDOWN, MK_RBUTTON, At(5, 5)); }, 7},
      {"a numbered button", "button.krs", [&] { Click(402, 392); }, 1},
      {"a sub-menu that does not load", "missing.krs", [&] { Send(WM_RBUTTONDOWN, MK_RBUTTON, At(5, 5)); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.Stack.Clear();
    engine.Flag.fill(0);
    engine.MouseLeftScriptAreas[0].ScriptName = c.started == "button.krs" ? "button.krs" : "";
    engine.SubMenuScriptName = c.started == "button.krs" ? "menu.krs" : c.started;
    NowScriptState = 7;
    saves.Taken();
    MessageBoxAnswersSet("ignore");  // a script that does not load is left out
    script = test::PushCompiled(engine, test::CompileText("Select() { Case(\"a\") { Flag[1] = 1 } }"));
    script->subMenuEnable = 1;
    Go(false);
    ASSERT_TRUE(Listening());
    const int32_t shown = SpritesIn(window);
    EXPECT_EQ(shown, 2);
    c.answer();
    Join();
    ASSERT_NE(engine.Stack.Top(), script);
    Script* started = engine.Stack.Top();
    EXPECT_EQ(started->subMenuScript, 1);
    EXPECT_EQ(started->pc, 0);
    // Not marked as read before it has run; one that did not load has no
    // code and no marks.
    if (c.started == "missing.krs") {
      EXPECT_EQ(started->CodeCount(), 0);
      EXPECT_EQ(started->readFlags, nullptr);
    } else {
      EXPECT_EQ(started->name, c.started);
      ASSERT_NE(started->readFlags, nullptr);
      EXPECT_EQ(started->readFlags[0], 0);
    }
    EXPECT_EQ(script->pc, 0);  // the choice runs again
    EXPECT_EQ(NowScriptState, c.state);
    EXPECT_EQ(saves.Taken(), (std::vector<std::string>{"slot 0", "named savedata.---"}));
    EXPECT_EQ(SpritesIn(window), shown);  // the choice stays on screen

    // The script runs, then the choice anew, its old lines gone first.
    Go();
    ASSERT_TRUE(Listening());
    EXPECT_EQ(SpritesIn(window), shown);
    EXPECT_EQ(saves.Taken(), std::vector<std::string>{"slot 0"});
    Click(300, 382 + 10);
    Join();
    EXPECT_EQ(engine.Flag[1], 1);
    EXPECT_EQ(engine.Flag[5] + engine.Flag[6], c.started == "missing.krs" ? 0 : 1);
  }
}

// ---- the commands ----

TEST_F(SelectTest, TheTimedChoicesStoreTheTimeFromTheirLinesToTheAnswer) {
  struct Case {
    CommandHandler handler;
    uint32_t took, stored;
  };
  const Case cases[] = {
      {CommandSelectTTE, 2500, 2500},
      {CommandSelectTTELoop, 10000, 1},
      {CommandSelectTTELoop, 12345, 2345},
      {CommandMouseSelectTTE, 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.took);
    test::TestClock clock;
    engine.Stack.Clear();
    script = test::PushCompiled(engine, test::CompileText("Select() { Case(\"a\") { } }"));
    script->nextPc = 2;                     // after the instruction, at its block
    FrameThreadGet().FrameDoneEvent.Set();  // the frame that shows the lines
    game = std::thread([&] { test::Call(engine, c.handler, test::Operands{}); });
    ASSERT_TRUE(Listening());
    EXPECT_EQ(TteTimingActive, 1);
    clock.Advance(c.took);
    FrameThreadGet().FrameDoneEvent.Set();  // the frame after the answer
    Click(300, 382 + 10);
    Join();
    EXPECT_EQ(TteTime.load(), c.stored);
    EXPECT_EQ(TteTimingActive, 0);
  }
}

TEST_F(SelectTest, MouseSelectWritesTheRollbackSaveAndTheButtonSaveWhileSavingIsOn) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    app.SaveEnable = enabled;
    engine.Stack.Clear();
    Start("MouseSelect() { MouseKeyCase(1) { } }");
    ASSERT_TRUE(Listening());
    Click(3, 3);
    Join();
    const std::vector<std::string> written = enabled
                                                 ? std::vector<std::string>{"slot 0", "named savedata.---", "slot 0"}
                                                 : std::vector<std::string>{"slot 0"};
    EXPECT_EQ(saves.Taken(), written);
  }
}

TEST_F(SelectTest, TheSettingCommands) {
  using test::Call;
  using test::Operands;
  auto& mode = app.SelectModeSettings;
  Call(engine, CommandSelectMode, Operands().Int(0));
  EXPECT_EQ(mode, (std::array<int32_t, 7>{-1, 0xF2D51F, -1, -1, 0, 0, 0}));
  Call(engine, CommandSelectMode, Operands().Int(0).Int(1).Int(2).Int(3).Int(4));
  EXPECT_EQ(mode, (std::array<int32_t, 7>{2, 1, 4, 3, 0, 0, 0}));
  Call(engine, CommandSelectMode, Operands().Int(2).Int(30));  // the cursor only with three operands
  EXPECT_EQ(mode, (std::array<int32_t, 7>{2, 1, 4, 3, 2, 0, 0}));
  Call(engine, CommandSelectMode, Operands().Int(2).Int(30).Int(1));
  Call(engine, CommandSelectMode, Operands().Int(9));
  Call(engine, CommandSelectMode, Operands());
  EXPECT_EQ(mode, (std::array<int32_t, 7>{2, 1, 4, 3, 2, 30, 1}));
  Call(engine, CommandSelectMode, Operands().Int(1));
  EXPECT_EQ(mode[4], 1);

  auto& position = app.SelectPositionSettings;
  Call(engine, CommandSelectPosition, Operands().Int(20).Int(5));
  EXPECT_EQ(position, (std::array<int32_t, 5>{20, 0, 0, 0, 24}));
  Call(engine, CommandSelectPosition, Operands().Int(20).Int(5).Int(6).Int(7));
  EXPECT_EQ(position, (std::array<int32_t, 5>{20, 5, 6, 0, 24}));
  Call(engine, CommandSelectPosition, Operands().Int(20).Int(5).Int(6).Int(7).Int(8));
  EXPECT_EQ(position, (std::array<int32_t, 5>{20, 5, 6, 7, 8}));

  Call(engine, CommandSelectTransitionSet, Operands().Int(5).Int(300));
  EXPECT_EQ(std::pair(engine.ChoiceTransitionType, engine.ChoiceTransitionTime), std::pair(5, 300));
  Call(engine, CommandSelectTransitionSet, Operands().Int(1).Int(2).Int(3));
  EXPECT_EQ(std::pair(engine.ChoiceTransitionType, engine.ChoiceTransitionTime), std::pair(5, 300));
  Call(engine, CommandSelectTransitionSet, Operands().Int(7));
  EXPECT_EQ(std::pair(engine.ChoiceTransitionType, engine.ChoiceTransitionTime), std::pair(7, -1));
  Call(engine, CommandSelectTransitionSet, Operands());
  EXPECT_EQ(std::pair(engine.ChoiceTransitionType, engine.ChoiceTransitionTime), std::pair(0, -1));

  test::PushCompiled(engine, CompiledScript{});
  EXPECT_EQ(Call(engine, CommandSelectID, Operands())->value, -1);
  EXPECT_EQ(Call(engine, CommandSelectID, Operands().Int(12))->value, 12);
  EXPECT_EQ(Call(engine, CommandSelectID, Operands())->value, 12);
}

}  // namespace
}  // namespace kiru
