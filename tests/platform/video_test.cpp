// The platform's windows: SDL keys as virtual-key codes (the keypad with and
// without NumLock), and what the platform tells a bound window: the end of
// the session, and input queued as a player's.
#include "platform/video.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/video_sdl.h"

namespace kiru {
namespace {

TEST(VideoKeys, SdlKeysMapToVirtualKeyCodes) {
  const struct {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    int vk;
  } cases[] = {
      {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
      {SDLK_a, SDL_SCANCODE_A, 'A'},
      {SDLK_z, SDL_SCANCODE_Z, 'Z'},
      {SDLK_0, SDL_SCANCODE_0, '0'},
      {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
      {SDLK_F13, SDL_SCANCODE_F13, VK_F1 + 12},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},
      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
      {SDLK_KP_4, SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4},
      {SDLK_KP_8, SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},
      {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},
      {SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},
      {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VirtualKeyFromSdl(c.sym, c.scancode), c.vk) << SDL_GetKeyName(c.sym);
    if (c.vk != 0) {
      const SDL_Keycode back = SdlKeycodeFromVirtualKey(c.vk);
      EXPECT_EQ(VirtualKeyFromSdl(back, SDL_SCANCODE_UNKNOWN), c.vk) << c.vk;
    }
  }
}

// The keypad's keys follow NumLock: with it on the numpad codes, with it
// off the keys printed under the digits (the default back key, the Left
// arrow, is keypad 4 then).
TEST(VideoKeys, TheKeypadFollowsNumLock) {
  const struct {
    SDL_Scancode scancode;
    int numLockOn;
    int numLockOff;
  } cases[] = {
      {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},
      {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
      {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},
      {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
      {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},
      {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x0C},
      {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},
      {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
      {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},
      {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
      {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
      {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN},
      {SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD},
      {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, VK_SUBTRACT},
      {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, VK_MULTIPLY},
      {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, VK_DIVIDE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    const SDL_Keycode sym = SDL_SCANCODE_TO_KEYCODE(c.scancode);
    EXPECT_EQ(VirtualKeyFromSdl(sym, c.scancode, true), c.numLockOn);
    EXPECT_EQ(VirtualKeyFromSdl(sym, c.scancode, false), c.numLockOff);
  }
}

class Recorder : public MessageTarget {
 public:
  struct Seen {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    seen.push_back({msg, wParam, lParam});
    return 0;
  }
  std::vector<Seen> seen;
};

class VideoWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(PlatformInit());
  }
  void SetUp() override {
    window = VideoWindow::Create(&target, "test", 0, 0, 64, 48, VideoWindowStyle{});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->PictureCreate(64, 48));
  }
  void TearDown() override { delete window; }

  Recorder target;
  VideoWindow* window = nullptr;
};

// Rows stored bottom-up are uploaded through a negative pitch; a present of
// a changed rectangle draws it over the rest that the (software) output kept.
TEST_F(VideoWindowTest, AChangedRectangleIsShownOverWhatTheOutputKept) {
  std::vector<uint32_t> rows(64 * 48);
  for (int32_t m = 0; m < 48; ++m) std::fill_n(rows.begin() + m * 64, 64, static_cast<uint32_t>(47 - m) * 0x010203u);
  window->PictureUpload(0, 0, 64, 48, rows.data() + 47 * 64, -64);
  window->Present();
  const std::vector<uint32_t> patch(10 * 6, 0xA0B0C0);
  window->PictureUpload(5, 7, 10, 6, patch.data(), 10);
  window->PresentChanged(5, 7, 10, 6);
  std::vector<uint32_t> shown(64 * 48);
  ASSERT_EQ(SDL_RenderReadPixels(VideoWindowRenderer(*window), nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(), 64 * 4),
            0);
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const bool inPatch = x >= 5 && x < 15 && y >= 7 && y < 13;
      ASSERT_EQ(shown[y * 64 + x] & 0xFFFFFF, inPatch ? 0xA0B0C0u : static_cast<uint32_t>(y) * 0x010203u)
          << x << "," << y;
    }
  }
}

// The picture scaled into a larger output (full screen): at a whole factor
// every game pixel is a block of one colour, so the shown picture read back
// is the picture itself; at 2.25 it is filtered, so columns of one pixel
// come out as blends of their neighbours.
TEST_F(VideoWindowTest, TheScaledPictureIsFilteredUnlessTheFactorIsWhole) {
  const struct {
    int32_t width, height;
    bool filtered;
  } cases[] = {{1920, 1080, true}, {1280, 1024, false}, {640, 480, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::unique_ptr<VideoWindow> big(VideoWindow::Create(&target, "big", 0, 0, c.width, c.height, VideoWindowStyle{}));
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(big->PictureCreate(640, 480));
    std::vector<uint32_t> columns(640 * 480);
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = (i % 2 == 0) ? 0xFFFFFFu : 0x000000u;
    big->PictureUpload(0, 0, 640, 480, columns.data(), 640);
    big->Present();
    std::vector<uint32_t> shown;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(big->ShownPictureRead(shown, width, height));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    size_t blends = 0;
    for (uint32_t p : shown) blends += (p != 0xFFFFFFu && p != 0u) ? 1 : 0;
    if (c.filtered) {
      EXPECT_GT(blends, shown.size() / 2);
    } else {
      EXPECT_EQ(shown, columns);
    }
  }
}

// A keypad key with NumLock off reaches the window as the arrow key.
TEST_F(VideoWindowTest, KeypadKeysWithNumLockOffArriveAsTheirArrowKeys) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(VideoWindowSdl(*window));
  e.key.keysym.scancode = SDL_SCANCODE_KP_4;
  e.key.keysym.sym = SDLK_KP_4;
  e.key.keysym.mod = KMOD_NONE;
  VideoSdlEventDeliver(e);
  e.key.keysym.mod = KMOD_NUM;
  VideoSdlEventDeliver(e);
  ASSERT_EQ(target.seen.size(), 2u);
  EXPECT_EQ(target.seen[0].msg, WM_KEYDOWN);
  EXPECT_EQ(target.seen[0].wParam, static_cast<uintptr_t>(VK_LEFT));
  EXPECT_EQ(target.seen[1].wParam, static_cast<uintptr_t>(VK_NUMPAD0 + 4));
}

// The process asked to end (a signal): the bound window hears of it; with
// no bound window the main loop ends.
TEST_F(VideoWindowTest, TheProcessQuitReachesTheBoundWindows) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  VideoSdlEventDeliver(quit);
  ASSERT_EQ(target.seen.size(), 1u);
  EXPECT_EQ(target.seen[0].msg, WM_ENDSESSION);
  EXPECT_EQ(target.seen[0].wParam, 1u);
  delete window;
  window = nullptr;
  VideoSdlEventDeliver(quit);
  EXPECT_FALSE(MessagePump());  // the quit is pending
  EXPECT_EQ(MessageLoopRun(), 0);
}

// Queued input comes out of the main loop as the window messages of a
// player's: the pointer's position in the wheel message and the button
// flags after each change.
TEST_F(VideoWindowTest, QueuedInputArrivesAsWindowMessages) {
  const auto queue = [&](VideoInputKind kind, int key, int32_t x = 0, int32_t y = 0, int32_t notches = 0,
                         bool repeat = false) {
    VideoInput input;
    input.kind = kind;
    input.virtualKey = key;
    input.x = x;
    input.y = y;
    input.notches = notches;
    input.repeat = repeat;
    ASSERT_TRUE(VideoInputQueue(*window, input));
  };
  queue(VideoInputKind::kMouseMove, 0, 7, 9);
  queue(VideoInputKind::kButtonDown, kVideoButtonLeft, 7, 9);
  queue(VideoInputKind::kWheel, 0, 0, 0, -2);
  queue(VideoInputKind::kButtonUp, kVideoButtonLeft, 8, 9);
  queue(VideoInputKind::kKeyDown, 'A');
  queue(VideoInputKind::kKeyDown, 'A', 0, 0, 0, true);
  queue(VideoInputKind::kKeyUp, 'A');
  queue(VideoInputKind::kClose, 0);
  MessagePump();
  std::vector<uint32_t> messages;
  for (const Recorder::Seen& s : target.seen) messages.push_back(s.msg);
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEWHEEL, WM_LBUTTONUP,
                                             WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_CLOSE}));
  ASSERT_EQ(target.seen.size(), 9u);
  EXPECT_EQ(target.seen[1].lParam, PointToLParam(7, 9));
  EXPECT_EQ(target.seen[2].wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(static_cast<int16_t>(target.seen[3].wParam >> 16), -2 * WHEEL_DELTA);
  EXPECT_EQ(target.seen[3].wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(target.seen[3].lParam, PointToLParam(7, 9));
  EXPECT_EQ(target.seen[4].wParam & MK_LBUTTON, 0u);
  EXPECT_EQ(target.seen[5].lParam & KF_PREVIOUS_STATE_BIT, 0);
  EXPECT_NE(target.seen[6].lParam & KF_PREVIOUS_STATE_BIT, 0);
}

}  // namespace
}  // namespace kiru
