// Click areas against the messages the game window passes on: hit tests and
// their precedence, keys, key sequences, focus movement, buttons, the wheel,
// window messages, the looks and sounds, and the wait with its early returns,
// time-out and closing. The window and sound doors are test doors: a pointer
// the test places, held flags it sets, cursors and sounds it records.
#include "script/area.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_window.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "script/area_setting.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/scene_fixtures.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

// Packs a point the way mouse messages carry it in lParam; negative coordinates are used too.
intptr_t At(int32_t x, int32_t y) { return PointToLParam(x, y); }
// The wheel delta travels signed in the high word of wParam. Going through uint16_t keeps a
// negative turn from spreading its sign into higher bits: -240 becomes 0xFF10, then 0xFF100000.
uintptr_t WheelTurn(int16_t delta) { return static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16; }
// Set in a key-down's lParam when the key was already down, which is how an auto-repeat is told
// from a first press.
constexpr intptr_t kRepeat = KF_PREVIOUS_STATE_BIT;

// The game window's listeners, with the test's own input, pointer, cursor
// and sounds.
class AreaDoors : public GameWindowDoor, public SoundDoor {
 public:
  // Places this object in both door slots, so window and sound calls made through them arrive at
  // the overrides below.
  AreaDoors() : window_(WindowDoorSlot(), this), sound_(SoundDoorSlot(), this) {}
  // Hands out the test's own struct, so a flag set in input, such as LeftHeld, is what the next
  // reader finds.
  WindowInput* Input() override { return &input; }
  // Without a pointer it returns false and leaves x and y untouched.
  bool MousePosition(int32_t& x, int32_t& y) override {
    if (!pointer) return false;
    x = pointerX;
    y = pointerY;
    return true;
  }
  void CursorSet(PlatformCursor* cursor) override { cursors.push_back(cursor); }
  // The prefix keeps the two ways of playing apart: the tests expect "shot" for select, disabled
  // and refresh focus sounds, and "once" for hover zones.
  void OneShotPlay(int32_t n) override { Record("shot " + std::to_string(n)); }
  void PlayOnceQueue(int32_t n) override { Record("once " + std::to_string(n)); }

  // Swapping empties the record, so each call gives the sounds since the call before, in the order
  // they were played.
  std::vector<std::string> SoundsTaken() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(sounds_);
    return out;
  }

  WindowInput input;
  // Atomic, because a wait begun by Start reads the pointer on the game thread. The default place,
  // -100, -100, lies outside the rectangles used here.
  std::atomic<bool> pointer{true};
  std::atomic<int32_t> pointerX{-100};
  std::atomic<int32_t> pointerY{-100};
  std::vector<PlatformCursor*> cursors;

 private:
  // Locked because a wait may play sounds on the game thread while the test thread takes the
  // record.
  void Record(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    sounds_.push_back(s);
  }
  std::mutex mutex_;
  std::vector<std::string> sounds_;
  // Declared last, so they are destroyed first: the slots' holders are gone before the record and
  // its mutex are.
  ScopedDoor<WindowDoor> window_;
  ScopedDoor<SoundDoor> sound_;
};

// Drives one list in two ways. Send and its helpers call OnMessage directly on the test's thread,
// with no wait running; Start runs a real wait on a second thread, which then gets its messages
// through the game window's listeners.
class AreaTest : public ::testing::Test {
 protected:
  // A failed assertion can leave a test while its wait still runs. WM_DESTROY given straight to
  // the list ends that wait, and the join must follow, since destroying a joinable std::thread
  // terminates the program.
  void TearDown() override {
    if (game.joinable()) {
      list.OnMessage(WM_DESTROY, 0, 0);
      game.join();
    }
  }

  // Makes a new area on each call, even for an id already in the list. The reference points into
  // the list and is good until the area is deleted or the list cleared.
  Area& Rect(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) {
    Area* a = list.AreaCreate(id);
    AreaRectSet(*a, l, t, r, b);
    return *a;
  }
  Area& Button(int32_t id, int32_t button) {
    Area* a = list.AreaCreate(id);
    AreaButtonSet(*a, button);
    return *a;
  }
  Area& Key(int32_t id, int32_t key, bool repeat = false) {
    Area* a = list.AreaCreate(id);
    AreaKeyRepeatSet(*a, key, repeat);
    return *a;
  }
  void Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0) { list.OnMessage(msg, wParam, lParam); }
  void Click(int32_t x, int32_t y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, At(x, y)); }
  void Move(int32_t x, int32_t y) { Send(WM_MOUSEMOVE, 0, At(x, y)); }
  // The 1 is the repeat count in lParam's low word; flags such as kRepeat are added above it.
  void Press(int32_t key, intptr_t flags = 0) { Send(WM_KEYDOWN, static_cast<uintptr_t>(key), 1 | flags); }
  // The id chosen so far, -1 for none.
  int32_t ChosenId() const { return list.Chosen != nullptr ? list.Chosen->Id : -1; }
  int32_t FocusedId() const { return list.Focused != nullptr ? list.Focused->Id : -1; }
  // A fresh message round: nothing chosen or focused, the event reset.
  void Reset() {
    // KeyHistory, Closed and WaitResult are left as they are; a test that depends on them sets
    // them itself.
    list.Chosen = nullptr;
    list.Focused = nullptr;
    list.WaitEvent.Reset();
  }

  // Runs the wait on a game thread of its own.
  void Start(uint32_t ms = kInfinite) {
    // The earlier thread must have been joined, because assigning over a joinable std::thread
    // terminates. done is set after answer is stored, so a true done means the answer is there.
    done = false;
    game = std::thread([this, ms] {
      answer = list.AreaWaitTimeout(ms);
      done = true;
    });
  }
  // Polls until the wait has registered its listener. A message dispatched before that would not
  // reach the list, and a wait without a time limit would then hang the test.
  bool Listening() {
    return test::Eventually([] { return GameWindowGet().ListenerKindRegistered(kListenerKindAreaList); });
  }

  // Comes first because app refers into it; the doors and the list, declared later, are destroyed
  // before the engine.
  test::FreshEngine fresh;
  Application& app = fresh.app;
  AreaDoors doors;
  AreaList list;
  std::thread game;
  std::atomic<bool> done{false};
  std::atomic<int32_t> answer{0};
};

// Areas stand in ascending id, and one with an id already present goes behind the earlier one.
// Finding and deleting by id take the first of them, while a click on an overlap goes to the area
// that stands last.
TEST_F(AreaTest, AreasKeepIdOrderAndLaterOnesWinAnOverlap) {
  Rect(3, 0, 0, 0, 0);
  Rect(1, 0, 0, 0, 0).Code = 10;
  Rect(2, 0, 0, 0, 0);
  Rect(1, 0, 0, 0, 0).Code = 11;
  std::vector<int32_t> order;
  // Id and code in one number: id 1 with code 10 gives 110, and id 2 with code 0 gives 200.
  for (Area* a = list.Head; a != nullptr; a = a->Next) order.push_back(a->Id * 100 + a->Code);
  EXPECT_EQ(order, (std::vector<int32_t>{110, 111, 200, 300}));
  EXPECT_EQ(list.AreaFind(1)->Code, 10);
  EXPECT_TRUE(list.AreaDelete(1));
  EXPECT_EQ(list.AreaFind(1)->Code, 11);
  EXPECT_TRUE(list.AreaDelete(7));  // none: true all the same
  list.AreaListClear();
  EXPECT_EQ(list.Head, nullptr);

  Rect(1, 0, 0, 100, 100);
  Rect(2, 50, 50, 150, 150);
  struct Case {
    int32_t x, y, chosen;
  };
  // Right and bottom edges belong to the rectangle: 150, 150 still hits area 2 and 100, 0 still
  // hits area 1, but x = 151 misses. At 60, 60 both match and the later one, 2, wins.
  const Case cases[] = {{60, 60, 2}, {10, 10, 1}, {150, 150, 2}, {100, 0, 1}, {151, 10, -1}, {-1, 5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    Reset();
    Click(c.x, c.y);
    EXPECT_EQ(ChosenId(), c.chosen);
    // The event that wakes a wait is set exactly when something was chosen.
    EXPECT_EQ(list.WaitEvent.IsSet(), c.chosen != -1);
    if (c.chosen != -1) {
      EXPECT_EQ(list.ChoiceMessage, WM_LBUTTONDOWN);
    }
  }
}

TEST_F(AreaTest, KeysKeySequencesAndTheDecideKey) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, intptr_t>> presses;  // key, lParam flags
    int32_t chosen;
  };
  // A sequence needs its keys next to each other and last: X Q R S ends in Q R S and matches, Q R
  // X S does not. An auto-repeat adds nothing to the history, so Q R (R held) S still counts as Q
  // R S.
  const Case cases[] = {
      {"key without repeat ignores the repeat", {{'A', kRepeat}}, -1},
      {"key without repeat takes the first press", {{'A', 0}}, 1},
      {"key with repeat takes the repeat", {{'B', kRepeat}}, 2},
      {"sequence after other keys", {{'X', 0}, {'Q', 0}, {'R', 0}, {'S', 0}}, 3},
      {"sequence broken", {{'Q', 0}, {'R', 0}, {'X', 0}, {'S', 0}}, -1},
      {"a repeat is not typed again", {{'Q', 0}, {'R', 0}, {'R', kRepeat}, {'S', 0}}, 3},
      {"decide key without a focus", {{VK_RETURN, 0}}, -1},
  };
  app.DecideKey = VK_RETURN;
  Key(1, 'A');
  Key(2, 'B', true);
  // Five values are passed, but reading stops at the 0, so Z is no part of the sequence.
  const int32_t sequence[] = {'Q', 'R', 'S', 0, 'Z'};
  Area* s = list.AreaCreate(3);
  AreaKeySequenceSet(*s, sequence, 5);
  EXPECT_EQ(s->KeySequence[0], 'S');  // stored the other way round, up to the first 0
  EXPECT_EQ(s->KeySequence[2], 'Q');
  EXPECT_EQ(s->KeySequence[3], 0);
  Rect(4, 0, 0, 10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Reset does not touch the history, and keys left from one case could otherwise complete the
    // sequence in the next.
    list.KeyHistory.fill(0);
    for (const auto& [key, flags] : c.presses) Press(key, flags);
    EXPECT_EQ(ChosenId(), c.chosen);
  }
  // With the pointer on the rectangle the decide key chooses it; not as a repeat.
  Reset();
  Move(5, 5);
  ASSERT_EQ(FocusedId(), 4);
  Press(VK_RETURN, kRepeat);
  EXPECT_EQ(ChosenId(), -1);
  Press(VK_RETURN);
  EXPECT_EQ(ChosenId(), 4);

  // More than 16 keys: the first 16 make the sequence, nothing is read beyond.
  int32_t many[17];
  // The keys are A to Q. The first 16, A to P, are kept in reverse, so slot 0 holds P and slot 15
  // holds A, and Q is dropped.
  for (int32_t i = 0; i < 17; ++i) many[i] = 'A' + i;
  AreaKeySequenceSet(*s, many, 17);
  EXPECT_EQ(s->KeySequence[0], 'A' + 15);
  EXPECT_EQ(s->KeySequence[15], 'A');
}

// Down, right and numpad 2 and 6 go to the next area; up, left and numpad 8 and 4 go to the one
// before. Areas 4 (not navigable), 5 (disabled) and 6 (a key) are passed over, so area 3 is the
// far end and the focus stays there.
TEST_F(AreaTest, FocusKeysMoveThroughTheNavigableRectanglesWithoutWrapping) {
  Rect(1, 0, 0, 9, 9);
  Rect(2, 10, 0, 19, 9);
  Rect(3, 20, 0, 29, 9);
  Rect(4, 30, 0, 39, 9).NotNavigable = 1;
  Rect(5, 40, 0, 49, 9).Disabled = 1;
  Key(6, 'K');  // not a rectangle
  struct Step {
    int32_t key;
    int32_t focused;
  };
  const Step steps[] = {{VK_DOWN, 1}, {VK_RIGHT, 2}, {VK_NUMPAD0 + 2, 3}, {VK_NUMPAD0 + 6, 3}, {VK_DOWN, 3},
                        {VK_UP, 2},   {VK_LEFT, 1},  {VK_NUMPAD0 + 8, 1}, {VK_NUMPAD0 + 4, 1}, {'X', 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    Press(s.key);
    EXPECT_EQ(FocusedId(), s.focused);
  }
  EXPECT_EQ(ChosenId(), -1);
  // Without a focus, the earlier keys start from the tail.
  list.Focused = nullptr;
  // The search runs backwards from area 6 and passes 6, 5 and 4 before it finds 3.
  Press(VK_UP);
  EXPECT_EQ(FocusedId(), 3);
}

// Area 2 lies over area 1. Being disabled, it still takes the hit, so the click sounds but does
// not fall through to area 1.
TEST_F(AreaTest, ClicksOnDisabledAreasOnlySoundAndButtonAreasStillChoose) {
  Rect(1, 0, 0, 100, 100);
  Area& disabled = Rect(2, 0, 0, 50, 50);
  disabled.Disabled = 1;
  disabled.DisabledSound = 7;
  // Also on top of area 1: a click here chooses neither of the two and sets no focus.
  Area& notChoosable = Rect(3, 60, 60, 70, 70);
  notChoosable.NotChoosable = 1;
  Click(10, 10);
  EXPECT_EQ(ChosenId(), -1);
  EXPECT_EQ(FocusedId(), -1);
  EXPECT_FALSE(list.WaitEvent.IsSet());
  EXPECT_EQ(doors.SoundsTaken(), std::vector<std::string>{"shot 7"});
  Click(65, 65);  // focused, not chosen
  EXPECT_EQ(ChosenId(), -1);
  EXPECT_EQ(FocusedId(), -1);

  // This area has no rectangle, so a click anywhere is its own, even over the disabled area. Both
  // sounds are heard, the disabled area's first.
  Button(4, kAreaButtonLeft).SelectSound = 9;
  Click(10, 10);
  EXPECT_EQ(ChosenId(), 4);
  EXPECT_EQ(doors.SoundsTaken(), (std::vector<std::string>{"shot 7", "shot 9"}));
}

// With DropFocusOnLeave set, the focus goes once the pointer is over no area at all. Over the
// disabled area 2 it stays with area 1, although the pointer has left that rectangle.
TEST_F(AreaTest, ThePointerMovesTheFocusButNeverOntoADisabledArea) {
  Rect(1, 0, 0, 50, 50);
  Rect(2, 100, 100, 150, 150).Disabled = 1;
  list.DropFocusOnLeave = 1;
  Move(10, 10);
  EXPECT_EQ(FocusedId(), 1);
  Move(120, 120);
  EXPECT_EQ(FocusedId(), 1);
  Move(300, 300);
  EXPECT_EQ(FocusedId(), -1);
  EXPECT_EQ(list.LastMouseX, 300);
  list.DropFocusOnLeave = 0;
  Move(10, 10);
  Move(300, 300);
  EXPECT_EQ(FocusedId(), 1);
}

// A button area with a rectangle answers inside it only; one without answers wherever the pointer
// is, as the left click at 900, 9 and the wheel turns at 500, 500 and -500, 9 show.
TEST_F(AreaTest, ButtonsWheelAndWindowMessagesChoose) {
  Area& right = Button(1, kAreaButtonRight);
  right.Rect = {0, 0, 10, 10};
  Area& middle = Button(2, kAreaButtonMiddle);
  middle.Rect = {20, 20, 30, 30};
  Button(3, kAreaWheelUp);
  Button(4, kAreaWheelDown);
  list.AreaCreate(5)->Kind = kAreaMessage;
  list.AreaFind(5)->MessageNumber = static_cast<int32_t>(TextWindowEraseMessage);
  Area* passing = list.AreaCreate(6);
  // Listens for the same message as area 7 and stands before it, so the click has to get past this
  // area to choose 7.
  AreaMessageSet(*passing, WM_LBUTTONDOWN);
  passing->NotChoosable = 1;
  Button(7, kAreaButtonLeft);
  struct Case {
    const char* name;
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    int32_t chosen;
  };
  const Case cases[] = {
      {"right inside its rectangle", WM_RBUTTONDOWN, MK_RBUTTON, At(5, 5), 1},
      {"right outside it", WM_RBUTTONDOWN, MK_RBUTTON, At(15, 5), -1},
      {"middle inside", WM_MBUTTONDOWN, MK_MBUTTON, At(25, 25), 2},
      {"middle outside", WM_MBUTTONDOWN, MK_MBUTTON, At(5, 5), -1},
      {"wheel away", WM_MOUSEWHEEL, WheelTurn(120), At(500, 500), 3},
      {"wheel toward", WM_MOUSEWHEEL, WheelTurn(-240), At(-500, 9), 4},
      {"the erase message", TextWindowEraseMessage, 0, 0, 5},
      {"a message area that may not be chosen lets the click through", WM_LBUTTONDOWN, MK_LBUTTON, At(900, 9), 7},
      {"a button up is nothing", WM_RBUTTONUP, 0, At(5, 5), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Send(c.msg, c.wParam, c.lParam);
    EXPECT_EQ(ChosenId(), c.chosen);
  }
}

// Four changes are expected from five messages: select over area 1, nothing for the repeated
// place, normal over area 2, normal again over empty ground, and normal for the click, which
// chooses area 1 although the pointer is back over it.
TEST_F(AreaTest, TheSelectCursorShowsOverItsAreas) {
  // Only the addresses matter: they give two distinct handles, which the door records and the test
  // compares.
  int normal = 0, select = 0;
  app.NormalCursorHandle = reinterpret_cast<PlatformCursor*>(&normal);
  app.SelectCursorHandle = reinterpret_cast<PlatformCursor*>(&select);
  Rect(1, 0, 0, 10, 10).SelectCursor = 1;
  Rect(2, 20, 0, 30, 10);
  Move(5, 5);
  Move(5, 5);  // the same place: no change
  Move(25, 5);
  Move(50, 50);
  Click(5, 5);
  EXPECT_EQ(doors.cursors, (std::vector<PlatformCursor*>{app.SelectCursorHandle, app.NormalCursorHandle,
                                                         app.NormalCursorHandle, app.NormalCursorHandle}));
}

// Looks and sounds on a small scene: layer 20 holds three sprites per area.
class AreaLookTest : public AreaTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, 64, 48));
    GameScreenSet(&screen);
    layer = LayerCreate(*screen.Layers, 20);
    layer->Visible = 1;
    test::SolidFill(image, 8, 8, 0x00FF00);
    // One pattern of two cells, so a sprite's CellIndex can stand at 1 and show whether its
    // animation was started over.
    test::CellGroupsSet(image, {{test::ShowCell(0, 0, 4, 4, 50), test::ShowCell(4, 0, 4, 4, 50)}});
  }
  // The wait's thread has to end before the global screen pointer is cleared, and the pointer must
  // be cleared before the screen member it refers to is destroyed.
  void TearDown() override {
    AreaTest::TearDown();
    GameScreenSet(nullptr);
  }
  // Gives an area its three looks, hidden.
  void Looks(Area& a) {
    // The layer takes ownership of each sprite; the area keeps plain pointers.
    for (Sprite** look : {&a.NormalSprite, &a.FocusSprite, &a.DisabledSprite}) {
      auto s = std::make_unique<Sprite>();
      ASSERT_TRUE(SpriteCharacterSet(*s, &image, 0, 0, 0, 4, 0));
      *look = LayerSpriteAdd(*layer, std::move(s));
    }
  }
  // Which of the normal, focus and disabled looks show ("v") or not ("-").
  static std::string Shown(const Area& a) {
    std::string out;
    for (const Sprite* s : {a.NormalSprite, a.FocusSprite, a.DisabledSprite}) out += s->Visible ? "v" : "-";
    return out;
  }

  Surface image;
  WindowScreen screen;
  GraphicLayer* layer = nullptr;
};

// Each enabled area shows its focus look if focused and its normal look if not; a disabled one
// shows its disabled look. The cell index serves as a marker for whether a look was restarted.
TEST_F(AreaLookTest, TheRefreshShowsEachStateAndSoundsTheFocus) {
  Area& a = Rect(1, 0, 0, 9, 9);
  Area& b = Rect(2, 10, 0, 19, 9);
  Area& c = Rect(3, 20, 0, 29, 9);
  c.Disabled = 1;
  a.FocusSound = 5;
  for (Area* x : {&a, &b, &c}) Looks(*x);
  list.Focused = &a;
  list.AreaStatesRefresh();
  EXPECT_EQ(Shown(a), "-v-");
  EXPECT_EQ(Shown(b), "v--");
  EXPECT_EQ(Shown(c), "--v");
  EXPECT_EQ(a.LookState, kAreaLookFocused);
  EXPECT_EQ(b.LookState, kAreaLookNormal);
  EXPECT_EQ(c.LookState, kAreaLookDisabled);
  EXPECT_TRUE(screen.Layers->DirtyRect.Empty());  // redrawn
  // Set by hand: if the refresh started the look over, this would be back at 0.
  a.FocusSprite->CellIndex = 1;
  list.AreaStatesRefresh();  // the focus sound on every refresh; a look already shown is not restarted
  EXPECT_EQ(a.FocusSprite->CellIndex, 1);
  EXPECT_EQ(doors.SoundsTaken(), (std::vector<std::string>{"shot 5", "shot 5"}));
  list.Focused = &b;
  list.AreaStatesRefresh();
  EXPECT_EQ(Shown(a), "v--");
  EXPECT_EQ(Shown(b), "-v-");
  list.Focused = &a;
  list.AreaStatesRefresh();
  EXPECT_EQ(a.FocusSprite->CellIndex, 0);  // shown again: its animation starts over
  // Empties the record, so that the check after the quiet start sees that wait's sounds alone.
  doors.SoundsTaken();

  // A quiet start plays no focus sound at the wait's first refresh.
  list.Focused = nullptr;
  list.QuietStart = 1;
  doors.pointerX = 5;
  doors.pointerY = 5;
  EXPECT_EQ(list.AreaWaitTimeout(0), 1);  // the area under the pointer took the focus
  EXPECT_EQ(list.WaitResult, kAreaWaitTimedOut);
  EXPECT_TRUE(doors.SoundsTaken().empty());
}

// A zone's looks follow the point passed in, or the centre of the focused area. The sound comes on
// entering, not on each update inside.
TEST_F(AreaLookTest, HoverZonesLightUnderThePointerOrTheFocusedCentre) {
  Area& zone = Rect(1, 0, 0, 9, 9);
  zone.Kind = kAreaHover;
  zone.FocusSound = 4;
  Looks(zone);
  Area& far = Rect(2, 100, 100, 120, 120);
  list.AreaHoverUpdate(50, 50);
  EXPECT_EQ(Shown(zone), "v-v");  // outside: normal and disabled looks together
  list.AreaHoverUpdate(3, 3);
  EXPECT_EQ(Shown(zone), "-v-");
  EXPECT_EQ(zone.LookState, kAreaLookFocused);
  list.AreaHoverUpdate(4, 4);  // no second sound while inside
  EXPECT_EQ(doors.SoundsTaken(), std::vector<std::string>{"once 4"});
  // The focused area's centre counts as the pointer, unless it says not to.
  far.Rect = {-10, -10, 20, 20};  // centre (5, 5)
  list.Focused = &far;
  // The pointer at 50, 50 is outside the zone, but the focused area's centre, 5, 5, is inside 0 to
  // 9, so the zone stays lit.
  list.AreaHoverUpdate(50, 50);
  EXPECT_EQ(zone.LookState, kAreaLookFocused);
  far.NoHoverFromFocus = 1;
  list.AreaHoverUpdate(50, 50);
  EXPECT_EQ(zone.LookState, kAreaLookNormal);
  // The refresh leaves hover zones alone.
  list.AreaStatesRefresh();
  EXPECT_EQ(Shown(zone), "v-v");
}

TEST_F(AreaLookTest, AButtonIsMadeFromItsSettingAndItsSpritesGoWithTheWait) {
  ScriptEngine& engine = fresh.engine;
  engine.LayerList = screen.Layers.get();
  GraphicLayer* base = LayerCreate(*screen.Layers, 30);
  test::SolidFill(base->Image, 8, 8, 0xFF0000);
  // Two patterns of one cell each, unlike the fixture's image, so that pattern 1 can be chosen for
  // the focus look.
  test::CellGroupsSet(base->Image, {{test::ShowCell(0, 0, 4, 4, 50)}, {test::ShowCell(4, 4, 4, 4, 50)}});
  // Fractions on both axes, one of them negative, show the rounding: the layer's position is cut
  // toward zero before it is added. So -3.5 becomes -3 and the rectangle runs from -3 + 2 = -1 to
  // -3 + 12 = 9; cutting the sum 8.5 would give 8.
  layer->X = 24.9;
  layer->Y = -3.5;
  AreaSetting s;
  s.Enabled = 1;
  s.Layer = 20;
  s.X1 = 1;
  s.Y1 = 2;
  s.X2 = 11;
  s.Y2 = 12;
  s.SpriteBaseLayer = 30;
  s.SpriteX = 5;
  s.SpriteY = 6;
  s.NormalPattern = 0;
  s.FocusPattern = 1;
  // A pattern of -1 makes no sprite, which is why two sprites, not three, are expected below.
  s.DisabledPattern = -1;
  s.FocusSound = 3;
  s.SelectSound = -1;
  s.DisabledSound = 8;
  std::vector<AreaSprite> sprites;
  const int32_t before = layer->SpriteCount;
  Area* a = AreaItemCreate(s, 6, true, false, engine, list, sprites, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Id, 6);
  EXPECT_EQ(a->Kind, kAreaRect);
  EXPECT_EQ(a->Rect, (ScreenRect{25, -1, 35, 9}));  // moved by the layer's position, truncated
  EXPECT_EQ(a->NotNavigable, 1);
  EXPECT_EQ(a->Disabled, 0);
  EXPECT_EQ(a->SelectCursor, 1);
  ASSERT_NE(a->NormalSprite, nullptr);
  ASSERT_NE(a->FocusSprite, nullptr);
  EXPECT_EQ(a->DisabledSprite, nullptr);
  EXPECT_EQ(a->FocusSprite->Character, 1);
  EXPECT_EQ(a->FocusSprite->X, 5);
  EXPECT_EQ(a->FocusSprite->Visible, 0);
  EXPECT_EQ(a->FocusSprite->Surface, &base->Image);
  EXPECT_EQ(a->FocusSound, 3);
  EXPECT_EQ(a->SelectSound, -1);
  EXPECT_EQ(a->DisabledSound, 8);
  EXPECT_EQ(sprites.size(), 2u);
  EXPECT_EQ(layer->SpriteCount, before + 2);

  EXPECT_EQ(AreaItemCreate(s, 7, false, true, engine, list, sprites, true)->Kind, kAreaHover);
  // A setting that is off, a layer that does not exist and a hidden layer each give null, and no
  // area 8 is left in the list.
  AreaSetting off = s;
  off.Enabled = 0;
  EXPECT_EQ(AreaItemCreate(off, 8, false, false, engine, list, sprites, false), nullptr);
  AreaSetting elsewhere = s;
  elsewhere.Layer = 99;
  EXPECT_EQ(AreaItemCreate(elsewhere, 8, false, false, engine, list, sprites, false), nullptr);
  layer->Visible = 0;
  EXPECT_EQ(AreaItemCreate(s, 8, false, false, engine, list, sprites, false), nullptr);
  EXPECT_EQ(list.AreaFind(8), nullptr);

  AreaSpritesDelete(engine, sprites);
  EXPECT_TRUE(sprites.empty());
  // Counts the slots that still hold a sprite instead of trusting SpriteCount, since a deleted
  // sprite may leave an empty slot behind.
  int32_t left = 0;
  for (int32_t i = 0; i < layer->SpriteCount; ++i) left += layer->Sprites[i] ? 1 : 0;
  EXPECT_EQ(left, before);
  // The engine belongs to the base fixture and outlives the screen, so it must not keep a pointer
  // to the screen's layers.
  engine.LayerList = nullptr;
}

// ---- the wait ----

TEST_F(AreaTest, AWaitEndsOnAChoiceOrTheWindowClosingIt) {
  // The pointer is placed before Start because the wait reads it as it begins, to set the first
  // focus.
  Rect(1, 0, 0, 100, 100);
  Rect(2, 200, 0, 300, 100);
  doors.pointerX = 50;
  doors.pointerY = 50;
  Start();
  ASSERT_TRUE(Listening());
  EXPECT_FALSE(done);
  EXPECT_EQ(FocusedId(), 1);  // under the pointer at the start
  // The click lands on area 2 while area 1 has the focus: the choice decides the answer, not the
  // focus.
  GameWindowGet().ListenersDispatch(WM_LBUTTONDOWN, MK_LBUTTON, At(250, 50));
  game.join();
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(list.WaitResult, 0u);
  EXPECT_FALSE(GameWindowGet().ListenerKindRegistered(kListenerKindAreaList));

  // Clears what the first wait left, so the second begins with no choice or focus.
  list.Chosen = list.Focused = nullptr;
  Start();
  ASSERT_TRUE(Listening());
  GameWindowGet().ListenersDispatch(WM_DESTROY, 0, 0);
  game.join();
  // The pointer is still over area 1, but a closed wait answers -1, not the focused id. Closed
  // tells this end from a time-out, which sets WaitResult instead.
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(list.WaitResult, 0u);
  EXPECT_EQ(list.Closed, 1);
}

// The held flag is looked at as the wait begins, so no message is needed: the answer comes back
// although Chosen stays null.
TEST_F(AreaTest, AHeldButtonUnderThePointerAnswersAtOnce) {
  Rect(1, 0, 0, 100, 100);
  Area& held = Button(2, kAreaButtonLeft);
  held.RepeatOrHeld = 1;
  held.Rect = {0, 0, 20, 20};
  doors.pointerX = 10;
  doors.pointerY = 10;
  doors.input.LeftHeld = true;
  // A value the wait would not give by itself, so the 0 below shows that it was written.
  list.WaitResult = 77;
  EXPECT_EQ(list.AreaWait(), 2);
  EXPECT_EQ(list.WaitResult, 0u);
  EXPECT_EQ(list.Chosen, nullptr);
  // Elsewhere, or released, it does not.
  doors.input.LeftHeld = false;
  // With the button released the wait runs into its zero limit and gives the focused area, 1,
  // which is under the pointer.
  EXPECT_EQ(list.AreaWaitTimeout(0), 1);
  EXPECT_EQ(list.WaitResult, kAreaWaitTimedOut);
  // An empty list returns at once.
  AreaList empty;
  EXPECT_EQ(empty.AreaWait(), -1);
}

// The limit is exact: after 499 of the 500 milliseconds the wait still runs, and one more ends it.
TEST_F(AreaTest, ATimeOutGivesTheFocusedIdOnTheVirtualClock) {
  test::TestClock clock;
  Rect(4, 0, 0, 10, 10);
  doors.pointerX = 5;
  doors.pointerY = 5;
  Start(500);
  // Time may be moved only once the waiting thread has come to rest; otherwise it might take its
  // start time after the advance and wait too long.
  ASSERT_TRUE(clock.Settle());
  clock.Advance(499);
  ASSERT_TRUE(clock.Settle());  // it has looked at the time and waits on
  EXPECT_FALSE(done);
  clock.Advance(1);
  game.join();
  EXPECT_EQ(answer, 4);
  EXPECT_EQ(list.WaitResult, kAreaWaitTimedOut);
  EXPECT_EQ(list.Closed, 0);
}

// A list remembers wakes from its first wait on. One that comes before it is ignored; one between
// two waits closes the next.
TEST_F(AreaTest, AWakeWhileNothingListenedClosesTheNextWaitOfTheList) {
  Rect(1, 0, 0, 100, 100);
  GameWaitsWake();  // before the list's first wait: not this list's
  // Hides the fixture's engine of the same name for the rest of this test. The Rect helper still
  // adds to the fixture's list, so this list gets its area by hand.
  AreaList fresh;
  Rect(1, 0, 0, 100, 100);
  Area* a = fresh.AreaCreate(1);
  AreaRectSet(*a, 0, 0, 100, 100);
  EXPECT_EQ(fresh.AreaWaitTimeout(0), -1);  // nothing under the pointer, timed out
  EXPECT_EQ(fresh.WaitResult, kAreaWaitTimedOut);
  EXPECT_EQ(fresh.Closed, 0);

  // Between two waits: the menu changed a mode and woke every wait. (Not
  // closed, the wait would only time out.)
  GameWaitsWake();
  EXPECT_EQ(fresh.AreaWaitTimeout(0), -1);
  EXPECT_EQ(fresh.Closed, 1);
  EXPECT_EQ(fresh.WaitResult, 0u);

  // A request flag that is up ends the wait at once too.
  app.QuitRequested = true;
  EXPECT_EQ(list.AreaWait(), -1);
  EXPECT_EQ(list.Closed, 1);
}

}  // namespace
}  // namespace kiru
