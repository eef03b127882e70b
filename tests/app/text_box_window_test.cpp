// The text input box on SDL's offscreen driver: which keys reach the parent
// window and which edit, the parent's repaints, typed and composed Japanese
// read back as Shift-JIS, mouse selection, the text's colour over the
// picture, the selection colour rule, and the script's box replacing the
// one before.
#include "app/text_box_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "app/game_window.h"
#include "app/shell_door.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "platform/video_child.h"
#include "platform/video_sdl.h"
#include "shell/application.h"

namespace kiru {
namespace {

struct Seen {
  uint32_t msg;
  uintptr_t wParam;
};

// The box's parent: a window of its own that records every message.
class ParentWindow : public WindowBase {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    seen.push_back({msg, wParam});
    return WindowBaseProc(msg, wParam, lParam);
  }
  // The key messages it got, and whether it was repainted.
  std::vector<Seen> Keys() const {
    std::vector<Seen> keys;
    for (const Seen& s : seen) {
      if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP || s.msg == WM_SYSKEYDOWN || s.msg == WM_SYSKEYUP) keys.push_back(s);
    }
    return keys;
  }
  bool Repainted() const {
    return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.msg == WM_PAINT; });
  }
  std::vector<Seen> seen;
};

class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PlatformInit());
    ApplicationSettingsReset(nullptr);
    ApplicationGet().ApplicationWindow = ApplicationWindowCreate();
    ASSERT_TRUE(parent.WindowCreate()) << SDL_GetError();
    id = SDL_GetWindowID(VideoWindowSdl(*parent.Window));
  }
  void TearDown() override {
    box.reset();
    if (parent.Window != nullptr) parent.WindowDestroy();
    MessagePump();
  }

  TextBoxWindow& Box(uint32_t color = 0) {
    box = std::make_unique<TextBoxWindow>();
    box->TextBoxWindowCreate(&parent, kX, kY, 300, 24, color);
    EXPECT_NE(box->Field(), nullptr);
    return *box;
  }
  // Delivers the events as the main loop would, then what they posted.
  void Feed(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& e : events) VideoSdlEventDeliver(e);
    MessagePump();
  }
  SDL_Event Key(bool down, SDL_Keycode sym, uint16_t mod = KMOD_NONE) const {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
  }
  SDL_Event Typed(const char* utf8) const {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
  }
  SDL_Event Composing(const char* utf8, int cursor) const {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = id;
    std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
    e.edit.start = cursor;
    return e;
  }
  SDL_Event Button(bool down, int x, int y) const {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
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

  static constexpr int32_t kX = 40;
  static constexpr int32_t kY = 100;
  ParentWindow parent;
  std::unique_ptr<TextBoxWindow> box;
  uint32_t id = 0;
};

struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  uint16_t mod;
  size_t caret;                  // the caret before the key, in "abcd"
  std::vector<Seen> parentKeys;  // what the parent is posted
  bool repainted;
  std::string text;  // the box's text afterwards
  size_t caretAfter;
};

TEST_F(TextBoxTest, KeysReachTheParentOrEditByTheirKind) {
  const auto both = [](uint32_t down, uint32_t up, int vk) {
    return std::vector<Seen>{{down, static_cast<uintptr_t>(vk)}, {up, static_cast<uintptr_t>(vk)}};
  };
  const std::vector<KeyCase> cases = {
      {"a letter is posted too", SDLK_q, KMOD_NONE, 2, both(WM_KEYDOWN, WM_KEYUP, 'Q'), true, "abcd", 2},
      {"the decide key stays in the box", SDLK_RETURN, KMOD_NONE, 2, {}, true, "abcd", 2},
      {"Esc reaches the game window", SDLK_ESCAPE, KMOD_NONE, 2, both(WM_KEYDOWN, WM_KEYUP, VK_ESCAPE), true, "abcd",
       2},
      {"Ctrl is posted", SDLK_LCTRL, KMOD_NONE, 2, both(WM_KEYDOWN, WM_KEYUP, VK_CONTROL), true, "abcd", 2},
      {"a function key is posted", SDLK_F5, KMOD_NONE, 2, both(WM_KEYDOWN, WM_KEYUP, VK_F1 + 4), true, "abcd", 2},
      {"Backspace edits", SDLK_BACKSPACE, KMOD_NONE, 2, {}, true, "acd", 1},
      {"Delete edits", SDLK_DELETE, KMOD_NONE, 2, {}, true, "abd", 2},
      {"Space edits (its character comes as text)", SDLK_SPACE, KMOD_NONE, 2, {}, true, "abcd", 2},
      {"a keypad digit edits", SDLK_KP_5, KMOD_NUM, 2, {}, true, "abcd", 2},
      {"Left moves the caret: a changed selection repaints", SDLK_LEFT, KMOD_NONE, 2, {}, true, "abcd", 1},
      {"Right at the end changes nothing", SDLK_RIGHT, KMOD_NONE, 4, {}, false, "abcd", 4},
      {"Down moves like Right", SDLK_DOWN, KMOD_NONE, 2, {}, true, "abcd", 3},
      {"a key with Alt is a system key, posted", SDLK_x, KMOD_LALT, 2, both(WM_SYSKEYDOWN, WM_SYSKEYUP, 'X'), false,
       "abcd", 2},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextBoxWindow& b = Box();
    b.TextSet("abcd");
    b.Field()->SelectionSet(c.caret, c.caret);
    MessagePump();
    parent.seen.clear();
    SDL_Event down = Key(true, c.sym, c.mod);
    SDL_Event up = Key(false, c.sym, c.mod);
    if (c.sym == SDLK_KP_5) down.key.keysym.scancode = up.key.keysym.scancode = SDL_SCANCODE_KP_5;
    Feed({down, up});
    const std::vector<Seen> keys = parent.Keys();
    ASSERT_EQ(keys.size(), c.parentKeys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].msg, c.parentKeys[i].msg) << i;
      EXPECT_EQ(keys[i].wParam, c.parentKeys[i].wParam) << i;
    }
    EXPECT_EQ(parent.Repainted(), c.repainted);
    EXPECT_EQ(b.TextGet(), c.text);
    EXPECT_EQ(b.Field()->Caret(), c.caretAfter);
  }
}

TEST_F(TextBoxTest, TypedJapaneseIsReadBackAsShiftJis) {
  TextBoxWindow& b = Box();
  // The input method's composition shows in the box but is no text yet.
  Feed({Composing("やまだ", 3)});
  EXPECT_EQ(b.TextGet(), "");
  EXPECT_EQ(b.Field()->CompositionGet(), "やまだ");
  Feed({Composing("山田", 2)});
  EXPECT_EQ(b.Field()->CompositionGet(), "山田");
  // Committed, it is the box's text: 山田 is 8E 52 93 63 in Shift-JIS; a
  // character Shift-JIS lacks is kept as the '?' the script would read.
  Feed({Typed("山田"), Composing("", 0), Typed("\xF0\x9F\x98\x80"), Typed("x")});
  EXPECT_EQ(b.Field()->CompositionGet(), "");
  EXPECT_EQ(b.TextGet(), "\x8E\x52\x93\x63?x");

  // The script's text goes in and comes back as it was, bounded between
  // characters.
  b.TextSet("\x83\x65\x83\x58\x83\x67");  // テスト
  EXPECT_EQ(b.Field()->TextGet(), "テスト");
  EXPECT_EQ(b.TextGet(), "\x83\x65\x83\x58\x83\x67");
  std::string longText;
  for (int i = 0; i < 20000; ++i) longText += "\x82\xA0";  // あ x 20000
  b.TextSet(longText);
  const std::string back = b.TextGet();
  EXPECT_LE(back.size(), kTextBoxTextMax);
  EXPECT_EQ(back.size() % 2, 0u) << "never half a character";
  EXPECT_EQ(back, longText.substr(0, back.size()));
}

TEST_F(TextBoxTest, TypingStopsAtTheBoxsWidth) {
  TextBoxWindow& b = Box();
  std::vector<SDL_Event> typed(100, Typed("W"));
  Feed(typed);
  const std::string text = b.TextGet();
  EXPECT_GT(text.size(), 3u);
  EXPECT_LT(text.size(), 100u);
  EXPECT_LE(b.Field()->TextWidth(), 300.0f);
}

TEST_F(TextBoxTest, TheMouseSelectsAndEveryChangeRepaintsTheParent) {
  TextBoxWindow& b = Box();
  b.TextSet("abcdef");
  MessagePump();
  const float width = b.Field()->TextWidth();
  ASSERT_GT(width, 20.0f);
  const int end = kX + static_cast<int>(width) - 1;
  parent.seen.clear();
  Feed({Motion(kX + 1, kY + 5), Button(true, kX + 1, kY + 5)});
  EXPECT_EQ(b.Field()->Caret(), 0u);
  EXPECT_TRUE(parent.Repainted()) << "a press repaints";
  parent.seen.clear();
  Feed({Motion(end, kY + 5)});
  EXPECT_EQ(b.Field()->SelectionStart(), 0u);
  EXPECT_EQ(b.Field()->SelectionEnd(), 6u);
  EXPECT_TRUE(parent.Repainted()) << "each change repaints";
  // Beyond the text's width a move is not given to the box.
  Feed({Motion(kX + 290, kY + 5)});
  EXPECT_EQ(b.Field()->SelectionEnd(), 6u);
  Feed({Button(false, kX + 290, kY + 5)});
  EXPECT_EQ(b.TextGet(), "abcdef");
  // Outside the box the pointer is the parent's again.
  parent.seen.clear();
  Feed({Motion(5, 5)});
  EXPECT_TRUE(std::any_of(parent.seen.begin(), parent.seen.end(), [](const Seen& s) { return s.msg == WM_MOUSEMOVE; }));
}

TEST_F(TextBoxTest, LosingTheFocusCollapsesTheSelectionAndTheKeysGoToTheWindow) {
  TextBoxWindow& b = Box();
  b.TextSet("abcdef");
  b.Field()->SelectionSet(1, 4);
  MessagePump();
  parent.seen.clear();
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.windowID = id;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Feed({lost});
  EXPECT_EQ(b.Field()->SelectionStart(), 1u);
  EXPECT_EQ(b.Field()->SelectionEnd(), 1u);
  EXPECT_TRUE(parent.Repainted());
  // Without the focus the box takes no keys: Backspace reaches the window.
  parent.seen.clear();
  Feed({Key(true, SDLK_BACKSPACE), Key(false, SDLK_BACKSPACE)});
  EXPECT_EQ(parent.Keys().size(), 2u);
  EXPECT_EQ(b.TextGet(), "abcdef");
  // With the window's focus back the box has it again.
  SDL_Event gained = lost;
  gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  parent.seen.clear();
  Feed({gained, Key(true, SDLK_BACKSPACE), Key(false, SDLK_BACKSPACE)});
  EXPECT_TRUE(parent.Keys().empty());
  EXPECT_EQ(b.TextGet(), "bcdef");
}

TEST_F(TextBoxTest, TheTextShowsInItsColourOverThePicture) {
  ASSERT_TRUE(parent.Window->PictureCreate(640, 480));
  std::vector<uint32_t> green(640 * 480, 0x0000A000u);
  parent.Window->PictureUpload(0, 0, 640, 480, green.data(), 640);
  TextBoxWindow& b = Box(0x0000FF);  // 0x00BBGGRR: red
  b.TextSet("WWWW");
  std::vector<uint32_t> shown;
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(parent.Window->ShownPictureRead(shown, width, height));
  ASSERT_EQ(width, 640);
  int red = 0;
  int other = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = shown[static_cast<size_t>(y) * width + x];
      const bool inBox = x >= kX && x < kX + 300 && y >= kY && y < kY + 24;
      if (p == 0x0000A000u) continue;
      if (!inBox) {
        ++other;
      } else if (((p >> 16) & 0xFF) > 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x40) {
        ++red;
      }
    }
  }
  EXPECT_GT(red, 20) << "the letters are red";
  EXPECT_EQ(other, 0) << "nothing is drawn outside the box";
}

TEST(TextBoxSelectionColor, TheHighlightGivesWayToTextOfItsOwnColour) {
  struct Case {
    uint32_t text;
    uint32_t system;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 0xFFFFFF},                                  // black text on the highlight colour
      {0x0000FF, 0xFFFFFF, 0xFFFFFF}, {0xFFFFFF, 0xFFFFFF, 0xFF0000},  // text of the highlight colour: on 0xFF0000
      {0xFF0000, 0xFF0000, 0x000000},                                  // and where that is the text's colour: on 0
      {0xFF0000, 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(TextBoxSelectionColor(c.text, c.system), c.expected) << std::hex << c.text;
}

// The script's box belongs to the game window: a second one takes the place
// of the first, and with none the window has the pointer everywhere.
TEST(TextBoxDoor, ASecondBoxReplacesTheFirst) {
  ASSERT_TRUE(PlatformInit());
  ApplicationSettingsReset(nullptr);
  ApplicationGet().ApplicationWindow = ApplicationWindowCreate();
  GameWindow& window = GameWindowGet();
  ASSERT_TRUE(window.Create()) << SDL_GetError();
  const uint32_t id = SDL_GetWindowID(VideoWindowSdl(*window.Window));
  const auto click = [&](int x, int y) {
    const int32_t before = window.Input.LeftPress.load();
    for (bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = id;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
      VideoSdlEventDeliver(e);
    }
    MessagePump();
    return window.Input.LeftPress.load() > before;  // the game window got it
  };
  GameShellDoor door;
  door.TextBoxSet(10, 10, 100, 20, 0x00FF00);
  door.TextBoxTextSet("first");
  EXPECT_FALSE(click(20, 15));
  door.TextBoxSet(200, 300, 120, 30, 0);
  EXPECT_TRUE(click(20, 15)) << "the first box is gone";
  EXPECT_FALSE(click(210, 310));
  EXPECT_EQ(door.TextBoxTextGet(), "");
  door.TextBoxTextSet("\x96\xBC");  // 名
  EXPECT_EQ(door.TextBoxTextGet(), "\x96\xBC");
  door.TextBoxDelete();
  EXPECT_TRUE(click(210, 310));
  EXPECT_EQ(door.TextBoxTextGet(), "");
  EXPECT_FALSE(VideoChildrenShown(*window.Window));

  window.WindowDestroy();
  MessagePump();
  MessageLoopRun();  // takes the quit that the window's end posted
  ApplicationGet().QuitRequested = false;
}

}  // namespace
}  // namespace kiru
