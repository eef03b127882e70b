// The game window on SDL's offscreen driver: SDL events turned into press
// counters, held flags and consumed marks; what reaches the listeners; the
// close box; Alt+Enter; the cursor auto-hide; title carrying and
// the hand-over of presented frames; the game thread's waits around a close.
#include "app/game_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/video.h"
#include "platform/video_sdl.h"
#include "shell/application.h"
#include "shell/game_wait.h"
#include "support/window_door.h"

namespace kiru {
namespace {

// One message exactly as a listener got it. lParam is kept with the code because the repeat and
// release bits of a key message can be checked nowhere else.
struct Seen {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

// A listener that logs what it is handed and returns 0. Its kind matters as much as its log: the
// default registers it as an area list, the kind the wait tests query, while the Alt+Enter test
// passes the movie kind. The log has no lock, so read it once the deliveries are over.
class RecordingListener : public WindowListener {
 public:
  explicit RecordingListener(int kind = kListenerKindAreaList) : WindowListener(kind) {}
  int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    seen.push_back({msg, wParam, lParam});
    return 0;
  }
  // Drops the parameters so that a case can state its expectation as a plain, ordered list of
  // message codes.
  std::vector<uint32_t> Messages() const {
    std::vector<uint32_t> out;
    for (const Seen& s : seen) out.push_back(s.msg);
    return out;
  }
  std::vector<Seen> seen;
};

// A marker event of the tables: WM_COMMAND with the code as its id.
constexpr uint32_t kCommandMarker = SDL_USEREVENT + 77;

// Gives each test its own created window while the application flags, message box answers and
// message queue are shared by the whole process. SetUp and TearDown therefore put that shared
// state back around each test; a test that changes another global has to restore it itself.
class GameWindowTest : public ::testing::Test {
 protected:
  // The platform comes up before the window is created. Taking the message box records discards
  // what earlier tests left, so a count of boxes starts from zero. The SDL window id is read last
  // because it exists only after Create, and the event builders stamp it on what they make.
  void SetUp() override {
    ASSERT_TRUE(PlatformInit());
    ApplicationSettingsReset(nullptr);
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
    ASSERT_TRUE(window.Create()) << SDL_GetError();
    id = SDL_GetWindowID(VideoWindowSdl(*window.Window));
  }
  // Listeners go first: they are locals of the test body, already destroyed here, and one left
  // registered after a failed assertion would be a dangling pointer when the window is destroyed.
  // The null check covers the test in which OK has already ended the window.
  void TearDown() override {
    window.WindowListenersClear();
    if (window.Window != nullptr) window.WindowDestroy();
    MessagePump();
    MessageLoopRun();  // takes the quit that the window's end posted
    Application& app = ApplicationGet();
    app.QuitRequested = false;
    app.TitleReturnRequest = false;
    app.SkipMode = false;
    app.FullScreen = false;
    MessageBoxAnswersSet("");
  }

  // Fills a key event the way SDL would. The modifiers travel in the event itself, so an Alt
  // combination must pass KMOD_LALT on the Enter event too; a preceding Alt key-down does not add
  // it.
  SDL_Event Key(bool down, SDL_Keycode sym, bool repeat = false, uint16_t mod = KMOD_NONE) const {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
  }
  // Sets the keypad scancode outright, so the event does not depend on the keymap lookup that Key
  // uses.
  SDL_Event PadEnter(bool down) const {
    SDL_Event e = Key(down, SDLK_KP_ENTER);
    e.key.keysym.scancode = SDL_SCANCODE_KP_ENTER;
    return e;
  }
  SDL_Event Button(bool down, uint8_t button, int x = 5, int y = 6) const {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  // The whole-notch field is cut toward zero while preciseY keeps the fraction: 100/120 gives y =
  // 0 with preciseY about 0.83, and -3.0 gives y = -3.
  SDL_Event Wheel(float preciseY) const {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = static_cast<int32_t>(preciseY);
    e.wheel.preciseY = preciseY;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
  }
  SDL_Event Motion(int x, int y) const {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  }
  SDL_Event WindowEvent(uint8_t which) const {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = which;
    return e;
  }
  // Wraps a window command in an SDL event so that it can stand at a chosen place in a list of
  // real events. Feed unwraps it; it carries no window id and is not handed to the SDL layer.
  SDL_Event Command(int code) const {
    SDL_Event e{};
    e.type = kCommandMarker;
    e.user.code = code;
    return e;
  }

  // Delivers the events one by one, in order, without going through SDL's own queue. What a
  // handler posts instead of doing at once, such as the close after Esc, still needs a MessagePump
  // afterwards.
  void Feed(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& e : events) {
      if (e.type == kCommandMarker) {
        window.WindowProc(WM_COMMAND, static_cast<uintptr_t>(e.user.code), 0);
      } else {
        VideoSdlEventDeliver(e);
      }
    }
  }

  // The input state's fields that are not 0.
  std::map<std::string, int> Snapshot() const {
    const WindowInput& in = window.Input;
    // Each field is read separately, so the result is one consistent state only when no event is
    // being delivered meanwhile. A new input field must be added here, or the cases cannot notice
    // it.
    const std::map<std::string, int> all = {
        {"SkipHeld", in.SkipHeld},         {"DecideHeld", in.DecideHeld},         {"EraseHeld", in.EraseHeld},
        {"BackHeld", in.BackHeld},         {"ForwardHeld", in.ForwardHeld},       {"LeftHeld", in.LeftHeld},
        {"RightHeld", in.RightHeld},       {"MiddleHeld", in.MiddleHeld},         {"SkipPress", in.SkipPress},
        {"DecidePress", in.DecidePress},   {"ErasePress", in.ErasePress},         {"BackPress", in.BackPress},
        {"ForwardPress", in.ForwardPress}, {"LeftPress", in.LeftPress},           {"RightPress", in.RightPress},
        {"MiddlePress", in.MiddlePress},   {"DecideConsumed", in.DecideConsumed}, {"EraseConsumed", in.EraseConsumed},
        {"LeftConsumed", in.LeftConsumed}, {"RightConsumed", in.RightConsumed},   {"Wheel", in.Wheel},
    };
    // Leaving out zeros lets a case name just what it expects to be set, while an unexpected count
    // still shows up as an extra entry and fails the comparison.
    std::map<std::string, int> out;
    for (const auto& [name, value] : all) {
      if (value != 0) out[name] = value;
    }
    return out;
  }

  GameWindow window;
  uint32_t id = 0;
};

// One row of the input table: the events fed, the nonzero input fields left afterwards, and the
// messages the listener gets, in order. With popup set, the window has a pop-up menu to open on a
// right click.
struct InputCase {
  const char* name;
  bool popup;
  std::vector<SDL_Event> events;
  std::map<std::string, int> expected;
  std::vector<uint32_t> listenerSees;
};

// Runs all the rows on one window, so each round starts by resetting the input state. Press
// counters add up and outlive the key-up; held flags describe the moment after the last event.
TEST_F(GameWindowTest, SdlEventsBecomeCountersHeldFlagsAndMarks) {
  const SDL_Event enterDown = Key(true, SDLK_RETURN), enterUp = Key(false, SDLK_RETURN);
  const SDL_Event enterRepeat = Key(true, SDLK_RETURN, true);
  const SDL_Event spaceDown = Key(true, SDLK_SPACE), spaceUp = Key(false, SDLK_SPACE);
  // Some rows pin down easily broken details. Two part notches of 100 make 200, more than the 120
  // of a full notch, yet Wheel stays 0 because parts are not summed. Back and forward remain held
  // after key-up. Losing focus drops four held flags but no press count. With a pop-up the
  // listener gets WM_RBUTTONUP without WM_RBUTTONDOWN, though the press is counted. The skip
  // toggle marks both erase presses consumed and leaves the decide press unconsumed.
  const std::vector<InputCase> cases = {
      {"decide key held", false, {enterDown}, {{"DecidePress", 1}, {"DecideHeld", 1}}, {WM_KEYDOWN}},
      {"auto-repeat counts once, key-up clears",
       false,
       {enterDown, enterRepeat, enterRepeat, enterUp},
       {{"DecidePress", 1}},
       {WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}},
      {"keypad Enter is the decide key",
       false,
       {PadEnter(true), PadEnter(false)},
       {{"DecidePress", 1}},
       {WM_KEYDOWN, WM_KEYUP}},
      {"both Ctrl keys are the skip key",
       false,
       {Key(true, SDLK_LCTRL), Key(false, SDLK_LCTRL), Key(true, SDLK_RCTRL)},
       {{"SkipPress", 2}, {"SkipHeld", 1}},
       {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN}},
      {"back and forward keep their held flags",
       false,
       {Key(true, SDLK_LEFT), Key(false, SDLK_LEFT), Key(true, SDLK_RIGHT), Key(false, SDLK_RIGHT)},
       {{"BackPress", 1}, {"BackHeld", 1}, {"ForwardPress", 1}, {"ForwardHeld", 1}},
       {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP}},
      {"an unconfigured key counts nothing",
       false,
       {Key(true, SDLK_q), Key(false, SDLK_q)},
       {},
       {WM_KEYDOWN, WM_KEYUP}},
      {"Alt+Enter is a system key, no decide press",
       false,
       {Key(true, SDLK_LALT, false, KMOD_LALT), Key(true, SDLK_RETURN, false, KMOD_LALT)},
       {},
       {WM_SYSKEYDOWN, WM_SYSKEYDOWN}},
      {"buttons",
       false,
       {Button(true, SDL_BUTTON_LEFT), Button(false, SDL_BUTTON_LEFT), Button(true, SDL_BUTTON_MIDDLE),
        Button(true, SDL_BUTTON_RIGHT), Button(false, SDL_BUTTON_RIGHT)},
       {{"LeftPress", 1}, {"MiddlePress", 1}, {"MiddleHeld", 1}, {"RightPress", 1}},
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {"a right click with a pop-up menu reaches no listener",
       true,
       {Button(true, SDL_BUTTON_RIGHT), Button(false, SDL_BUTTON_RIGHT)},
       {{"RightPress", 1}},
       {WM_RBUTTONUP}},
      {"deactivation clears skip, decide, erase and left only",
       false,
       {Key(true, SDLK_LCTRL), enterDown, spaceDown, Key(true, SDLK_LEFT), Key(true, SDLK_RIGHT),
        Button(true, SDL_BUTTON_LEFT), Button(true, SDL_BUTTON_RIGHT), Button(true, SDL_BUTTON_MIDDLE),
        WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
       {{"SkipPress", 1},
        {"DecidePress", 1},
        {"ErasePress", 1},
        {"BackPress", 1},
        {"BackHeld", 1},
        {"ForwardPress", 1},
        {"ForwardHeld", 1},
        {"LeftPress", 1},
        {"RightPress", 1},
        {"RightHeld", 1},
        {"MiddlePress", 1},
        {"MiddleHeld", 1}},
       {WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN,
        WM_ACTIVATE}},
      {"three notches toward the player", false, {Wheel(-3.0f)}, {{"Wheel", -3}}, {WM_MOUSEWHEEL}},
      {"a part notch of +100 adds nothing",
       false,
       {Wheel(100.0f / 120.0f), Wheel(100.0f / 120.0f)},
       {},
       {WM_MOUSEWHEEL, WM_MOUSEWHEEL}},
      {"two notches away", false, {Wheel(1.0f), Wheel(1.0f)}, {{"Wheel", 2}}, {WM_MOUSEWHEEL, WM_MOUSEWHEEL}},
      {"the skip toggle takes the erase presses and closes the waits",
       false,
       {spaceDown, spaceUp, spaceDown, spaceUp, enterDown, Command(kCommandSkipMode)},
       {{"ErasePress", 2}, {"EraseConsumed", 2}, {"DecidePress", 1}, {"DecideHeld", 1}},
       {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_DESTROY}},
  };
  // Stands in for the real menu: it checks that the menu is asked for at the position of the click
  // and reports that it opened.
  struct PopupMenu : MenuDoor {
    bool PopupMenuOpen(int32_t x, int32_t y) override {
      opened = true;
      EXPECT_EQ(x, 5);
      EXPECT_EQ(y, 6);
      return true;
    }
    bool opened = false;
  } menu;
  ScopedDoor<MenuDoor> useMenu(MenuDoorSlot(), &menu);
  bool& popupOpened = menu.opened;
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    window.Input.Reset();
    window.PopupMenu = c.popup ? &popupOpened : nullptr;
    popupOpened = false;
    RecordingListener listener;
    ASSERT_TRUE(window.WindowListenerAdd(&listener));
    Feed(c.events);
    // The listener lives for one round of the loop, so it has to be unregistered before the round
    // ends or the window would keep a pointer to a dead object.
    window.WindowListenerRemove(&listener);
    EXPECT_EQ(Snapshot(), c.expected);
    EXPECT_EQ(listener.Messages(), c.listenerSees);
    // Checks both directions: the pop-up row must open the menu, and the plain right clicks of
    // other rows must not.
    EXPECT_EQ(popupOpened, c.popup);
  }
  // The flag belongs to a local of this test, while the window lives on until the fixture is torn
  // down.
  window.PopupMenu = nullptr;
  EXPECT_TRUE(ApplicationGet().SkipMode);  // toggled once by the last case
}

// Feeds a press, an auto-repeat and a release of one key, and follows the lParam bits that tell a
// first press from a repeat.
TEST_F(GameWindowTest, KeyMessagesCarryTheRepeatAndReleaseBits) {
  RecordingListener listener;
  ASSERT_TRUE(window.WindowListenerAdd(&listener));
  Feed({Key(true, SDLK_a), Key(true, SDLK_a, true), Key(false, SDLK_a)});
  ASSERT_EQ(listener.seen.size(), 3u);
  // SDL's key code for this key is the lower-case letter, while the message carries the virtual
  // key code, which equals the upper-case one.
  EXPECT_EQ(listener.seen[0].wParam, uintptr_t{'A'});
  EXPECT_EQ(listener.seen[0].lParam & KF_PREVIOUS_STATE_BIT, 0);
  EXPECT_NE(listener.seen[1].lParam & KF_PREVIOUS_STATE_BIT, 0);
  EXPECT_EQ(listener.seen[2].msg, WM_KEYUP);
  // Bit 31 marks a release. The shift is done in intptr_t because shifting a 32-bit int that far
  // would reach its sign bit.
  EXPECT_NE(listener.seen[2].lParam & (intptr_t{1} << 31), 0);
}

// Asks twice, once through Esc with Cancel and once through the frame's close box with OK. The
// second half also has a game thread in an endless wait, to show that the end of the window does
// not leave it hanging.
TEST_F(GameWindowTest, TheCloseBoxAsksAndOnlyOkEndsTheGame) {
  Application& app = ApplicationGet();
  // Esc posts the close; Cancel keeps the game.
  MessageBoxAnswersSet("cancel");
  Feed({Key(true, SDLK_ESCAPE), Key(false, SDLK_ESCAPE)});
  MessagePump();
  // Taking the records also empties them, so the count after the second close covers that close
  // alone.
  std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].text, "終了します。よろしいですか？");
  // The mask leaves the button set of the box and ignores the other flags, such as the icon.
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_OKCANCEL);
  EXPECT_NE(window.Window, nullptr);
  EXPECT_FALSE(app.QuitRequested);

  // A wait of the game thread whose listener goes with the window is woken.
  Event never{true, false};
  RecordingListener listener;
  uint32_t result = 0;
  // Makes this window the one that the game thread's wait registers its listener with; the loop
  // below relies on it to see the registration.
  test::WindowBaseDoor door(window);
  std::thread game([&] {
    GameWait wait;
    // The event is not set anywhere in this test and the time is unlimited, so the wait can end
    // only through the close. If the wake-up were lost, the join below would hang.
    result = wait.ListenerWait(listener, never, kInfinite);
  });
  while (!window.ListenerKindRegistered(kListenerKindAreaList)) std::this_thread::yield();

  // The close box of the window frame; OK ends the game.
  MessageBoxAnswersSet("ok");
  // Unlike Esc, the frame's close is handled before Feed returns, so no pump is needed before the
  // join.
  Feed({WindowEvent(SDL_WINDOWEVENT_CLOSE)});
  game.join();
  EXPECT_EQ(result, kWaitRequested);
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);
  EXPECT_EQ(window.Window, nullptr);
  EXPECT_EQ(window.Destroyed.load(), 1);
  EXPECT_TRUE(app.QuitRequested);
  // The listener saw at most the close (the wait may already have ended on
  // the quit request by then), never its own unregistering.
  const std::vector<uint32_t> seen = listener.Messages();
  EXPECT_TRUE(seen.empty() || seen == std::vector<uint32_t>{WM_CLOSE}) << seen.size();
}

// The registered movie listener alone is what blocks the switch; no movie has to run.
TEST_F(GameWindowTest, AltEnterSwitchesTheScreenModeExceptWhileAMoviePlays) {
  Application& app = ApplicationGet();
  RecordingListener movie(kListenerKindMovie);
  ASSERT_TRUE(window.WindowListenerAdd(&movie));
  Feed({Key(true, SDLK_RETURN, false, KMOD_LALT), Key(false, SDLK_RETURN, false, KMOD_LALT)});
  EXPECT_FALSE(app.FullScreen);
  // Has to go before the second Alt+Enter, which is expected to switch.
  window.WindowListenerRemove(&movie);

  Feed({Key(true, SDLK_RETURN, false, KMOD_LALT), Key(false, SDLK_RETURN, false, KMOD_LALT)});
  EXPECT_TRUE(app.FullScreen);
  EXPECT_TRUE(window.DesktopFullScreen());
  int w = 0, h = 0;
  // Leaves full screen through the menu command rather than the keys, and the SDL window must be
  // back at the game's own size.
  window.WindowProc(WM_COMMAND, kCommandWindowMode, 0);
  EXPECT_FALSE(app.FullScreen);
  SDL_GetWindowSize(VideoWindowSdl(*window.Window), &w, &h);
  EXPECT_EQ(w, window.Width);
  EXPECT_EQ(h, window.Height);
}

// The play id travels in lParam. Of the three notices only the successful one, id 7, may reach the
// media door; the aborted 8 and the superseded 9 must not restart anything.
TEST_F(GameWindowTest, OnlyTheNoticeOfAMidiPlayThatEndedAsksForItsReplay) {
  struct ReplayLog : MediaDoor {
    void MidiFileReplay(intptr_t playId) override { ids.push_back(playId); }
    std::vector<intptr_t> ids;
  } media;
  ScopedDoor<MediaDoor> useMedia(MediaDoorSlot(), &media);
  window.WindowProc(MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 7);
  window.WindowProc(MM_MCINOTIFY, MCI_NOTIFY_ABORTED, 8);
  window.WindowProc(MM_MCINOTIFY, MCI_NOTIFY_SUPERSEDED, 9);
  EXPECT_EQ(media.ids, (std::vector<intptr_t>{7}));
}

// Works on a virtual clock, so the limit can be tested to the millisecond: movement at 1000 with a
// time of 3000 makes the hide due at 4000. At 3999 the cursor is still shown, and one more
// millisecond hides it.
TEST_F(GameWindowTest, TheCursorHidesAfterTheAutoHideTimeAndShowsOnMovement) {
  VirtualClock clock(1000);
  ScopedClockOverride over(&clock);
  ApplicationGet().CursorAutoHideTime = 3000;
  Feed({Motion(10, 20)});
  MessagePump();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(window.MouseX(), 10);
  EXPECT_EQ(window.MouseY(), 20);
  clock.Advance(2999);
  MessagePump();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  clock.Advance(1);
  // Two pumps are needed because the timer does not hide the cursor itself; it posts a message
  // that the next pump serves.
  MessagePump();  // the timer
  MessagePump();  // the hide it posted
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // The timer is stopped: no second hide after a new movement's show.
  Feed({Motion(11, 20)});
  MessagePump();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // The hide time is a process-wide setting and the timer is keyed by this window, so both are
  // cleared before the window goes.
  ApplicationGet().CursorAutoHideTime = 0;
  TimerKill(&window, kCursorHideTimer);
}

// TitleGet gives the new title at once, but the SDL window is changed by the pump on the main
// thread. The game's string is Shift-JIS and SDL holds UTF-8, so the comparison also covers the
// conversion.
TEST_F(GameWindowTest, TheTitleSetOnAnotherThreadReachesTheSdlWindow) {
  const std::string title = SjisLiteral("ゲーム 1");
  std::thread([&] { window.TitleSet(title); }).join();
  EXPECT_EQ(window.TitleGet(), title);
  MessagePump();
  EXPECT_STREQ(SDL_GetWindowTitle(VideoWindowSdl(*window.Window)), "ゲーム 1");
  // An unknown icon id is refused with false instead of being taken silently.
  EXPECT_FALSE(window.IconSet(12345));
  EXPECT_TRUE(window.IconSet(kGameIconResource));
}

// The other thread only publishes the picture; it stays pending until the main thread's pump takes
// it.
TEST_F(GameWindowTest, APresentedFrameIsTakenOnTheMainThread) {
  Surface picture;
  ASSERT_TRUE(picture.SurfaceCreate(window.Width, window.Height, 32));
  picture.SurfaceFill(0x00336699);
  const ScreenRect rect{10, 20, 30, 40};
  std::thread([&] { EXPECT_TRUE(window.Presented.Publish(picture, rect)); }).join();
  EXPECT_FALSE(window.Presented.Pending().Empty());
  MessagePump();  // the wake: upload and show
  EXPECT_TRUE(window.Presented.Pending().Empty());
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(window.Presented.Capture(pixels, w, h));
  // Pixels are stored row by row, so x = 10, y = 20 is at 20 * w + 10. It is the first corner of
  // the published rectangle and has the fill colour; the pixel one row above lies outside and
  // keeps the white that was there, which proves that only the rectangle was copied.
  EXPECT_EQ(pixels[20 * w + 10], 0x00336699u);
  EXPECT_EQ(pixels[19 * w + 10], 0x00FFFFFFu);
}

// The main loop hands out what was posted before the input, and what the
// input posts before the next input (Esc's close comes before the click that
// follows it); the timers fire once all that is served.
class OrderWindow : public GameWindow {
 public:
  // Notes the message before handling it, so the log shows arrival order even when the handling
  // posts more. Only the listed codes are logged; other messages the window receives would make an
  // exact comparison impossible.
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    switch (msg) {
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_CLOSE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_TIMER:
      case kMarker:
        seen.push_back(msg);
        break;
      default:
        break;
    }
    return GameWindowProc(msg, wParam, lParam);
  }
  // WM_APP and above is the range for an application's private messages, so the marker does not
  // collide with a system message.
  static constexpr uint32_t kMarker = WM_APP + 0x300;
  std::vector<uint32_t> seen;
};

// Everything is made ready before a single pump: a timer already due, four inputs, and last of all
// a posted message. The order in the log is then the main loop's choice, not that of the calls
// here.
TEST(GameWindowOrder, PostedMessagesGoBeforeInputAndTimersFireOnceTheQueueIsServed) {
  ASSERT_TRUE(PlatformInit());
  ApplicationSettingsReset(nullptr);
  VirtualClock clock(1000);
  ScopedClockOverride over(&clock);
  // Cancel keeps the window alive through the pump; with OK the click and the timer after the
  // close would have no window to arrive at.
  MessageBoxAnswersSet("cancel");
  MessageBoxRecordsTake();
  OrderWindow window;
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(TimerSet(&window, 5, 10));
  // The timer is due from here on, before any input is queued, and still has to come last.
  clock.Advance(10);
  const auto queue = [&](VideoInputKind kind, int key) {
    VideoInput input;
    input.kind = kind;
    input.virtualKey = key;
    input.x = 5;
    input.y = 6;
    // A failed ASSERT returns from this lambda only, not from the test, and it compiles because
    // the lambda returns nothing.
    ASSERT_TRUE(VideoInputQueue(*window.Window, input));
  };
  queue(VideoInputKind::kKeyDown, VK_ESCAPE);
  queue(VideoInputKind::kKeyUp, VK_ESCAPE);
  queue(VideoInputKind::kButtonDown, kVideoButtonLeft);
  queue(VideoInputKind::kButtonUp, kVideoButtonLeft);
  MessagePost(&window, OrderWindow::kMarker);
  MessagePump();
  // The marker was posted after the inputs were queued but comes first. WM_CLOSE stands between
  // Esc's key-down and key-up because the key-down posts it, and posted messages are served before
  // the next input.
  EXPECT_EQ(window.seen, (std::vector<uint32_t>{OrderWindow::kMarker, WM_KEYDOWN, WM_CLOSE, WM_KEYUP, WM_LBUTTONDOWN,
                                                WM_LBUTTONUP, WM_TIMER}));
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);  // the close was asked, and cancelled
  EXPECT_EQ(window.Input.LeftPress.load(), 1);
  // This test does not use the fixture, so it stops its timer, destroys the window and resets the
  // shared state by hand.
  TimerKill(&window, 5);
  window.WindowDestroy();
  MessagePump();
  MessageLoopRun();  // takes the quit that the window's end posted
  ApplicationGet().QuitRequested = false;
  MessageBoxAnswersSet("");
}

// ---- the game thread's waits ----------------------------------------------

class GameWaitTest : public ::testing::Test {
 protected:
  // These request flags are process-wide. One left set would end the next test's waits at once.
  void TearDown() override {
    Application& app = ApplicationGet();
    app.QuitRequested = false;
    app.LoadRequest = false;
    app.TitleReturnRequest = false;
    app.ApplicationClosing = false;
  }
};

// Each flag is raised before the wait exists, so no wake-up comes later; the wait has to look at
// the flags itself after registering.
TEST_F(GameWaitTest, ARequestSetBeforeTheWaitRegisteredIsNotLost) {
  ASSERT_TRUE(PlatformInit());
  WindowBase window;
  test::WindowBaseDoor door(window);
  RecordingListener listener;
  Event never{true, false};
  const struct {
    std::atomic<bool>* flag;
    uint32_t requests;
    uint32_t expected;
  } cases[] = {
      {&ApplicationGet().LoadRequest, kWaitOnAllRequests, kWaitRequested},
      {&ApplicationGet().TitleReturnRequest, kWaitOnAllRequests, kWaitRequested},
      {&ApplicationGet().QuitRequested, kWaitOnAllRequests, kWaitRequested},
      {&ApplicationGet().ApplicationClosing, kWaitOnAllRequests, kWaitRequested},
      // A wait that only ends on a load does not see the title request.
      {&ApplicationGet().TitleReturnRequest, kWaitOnLoad, kWaitTimeout},
  };
  for (const auto& c : cases) {
    *c.flag = true;
    {
      // The constructor argument chooses which requests end the wait. With kWaitOnLoad a title
      // request is ignored, so that row must run into its timeout.
      GameWait wait(c.requests);
      // The row that expects a timeout waits 1 ms; the others wait without limit, so a lost
      // request shows as a hang rather than passing by chance.
      EXPECT_EQ(wait.ListenerWait(listener, never, c.expected == kWaitTimeout ? 1 : kInfinite), c.expected);
      EXPECT_FALSE(window.ListenerKindRegistered(kListenerKindAreaList));
      // Sleep reports true when a request ended it and false when the time ran out, and must agree
      // with the listener wait for the same flag.
      EXPECT_EQ(wait.Sleep(c.expected == kWaitTimeout ? 1 : kInfinite), c.expected == kWaitRequested);
    }
    *c.flag = false;
  }
  MessagePump();
}

// Separates a bare wake, after which Sleep returns false, from a wake with the quit request set,
// after which it returns true. Both results start with the opposite of what is expected, so a
// value that was not written fails the test.
TEST_F(GameWaitTest, WakesEndSleepsAndListenerWaitsAtOnce) {
  VirtualClock clock;
  ScopedClockOverride over(&clock);
  std::atomic<int> phase{0};
  bool firstRequested = true;
  bool secondRequested = false;
  std::thread game([&] {
    GameWait wait;
    phase = 1;
    firstRequested = wait.Sleep(kInfinite);  // woken without a request
    phase = 2;
    secondRequested = wait.Sleep(kInfinite);  // ended by the quit
  });
  while (phase.load() != 1 || GameWaitCount() == 0) std::this_thread::yield();
  GameWaitsWake();
  while (phase.load() != 2) std::this_thread::yield();
  // The flag is raised before the wake, so the second sleep finds it even if the wake comes before
  // that sleep has begun.
  ApplicationGet().QuitRequested = true;
  GameWaitsWake();
  game.join();
  EXPECT_FALSE(firstRequested);
  EXPECT_TRUE(secondRequested);
  EXPECT_EQ(GameWaitCount(), 0);
}

TEST_F(GameWaitTest, ATimedSleepEndsOnThePlatformClock) {
  VirtualClock clock;
  ScopedClockOverride over(&clock);
  bool requested = true;
  std::thread game([&] {
    GameWait wait;
    requested = wait.Sleep(500);
  });
  // Time may move only once the thread is waiting on the clock. Advanced earlier, the 500 would be
  // counted from the new time, nothing would advance the clock again, and the join would hang.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(500);
  game.join();
  EXPECT_FALSE(requested);
}

}  // namespace
}  // namespace kiru
