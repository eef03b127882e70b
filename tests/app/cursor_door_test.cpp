// The cursor door over the process's game window on the offscreen driver:
// the window takes the normal cursor and shows it at once, WM_SETCURSOR
// with the system arrow puts the arrow back, the work of another thread runs
// on the main thread, the pointer is read where the window last saw it and
// is not moved while the window is not the foreground window, the cursor
// shows and hides on request, and a switch of the screen mode reloads the
// cursors.
#include "app/cursor_door.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/game_window.h"
#include "platform/cursor.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "platform/video_sdl.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "support/cursor_fixtures.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

class CursorDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PlatformInit());
    ComponentArchivesReset();
    ASSERT_TRUE(window.Create()) << SDL_GetError();
  }
  void TearDown() override {
    if (window.Window != nullptr) window.WindowDestroy();
    MessagePump();
    MessageLoopRun();  // takes the quit that the window's end posted
    ApplicationGet().QuitRequested = false;
    CursorShow(true);
    ComponentArchivesReset();
  }

  void Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(VideoWindowSdl(*window.Window));
    e.motion.x = x;
    e.motion.y = y;
    VideoSdlEventDeliver(e);
    MessagePump();
  }

  test::TempDir game{"kiru-cursor-door"};
  test::ScopedCurrentDirectory cd{game.path()};
  test::ScopedApplication application;
  GameCursorDoor door;
  ScopedDoor<CursorDoor> use{CursorDoorSlot(), &door};
  GameWindow& window = GameWindowGet();
};

TEST_F(CursorDoorTest, TheWindowTakesTheNormalCursorAndTheArrowComesBack) {
  const std::vector<uint8_t> bytes = test::CursorFileSolid(32, 32, 0xFF123456u);
  game.Write("hand.cur", bytes);
  PlatformCursor* hand = door.CursorLoad("hand.cur");
  ASSERT_NE(hand, nullptr);
  Application& app = ApplicationGet();
  app.NormalCursorHandle = hand;
  door.NormalCursorApply();
  EXPECT_EQ(window.Cursor, hand);
  EXPECT_EQ(CursorCurrent(), hand);

  window.Cursor = nullptr;
  MessageSend(&window, WM_SETCURSOR, 0, 1);
  EXPECT_EQ(CursorCurrent(), nullptr) << "the system arrow";

  // A switch of the screen mode reloads the cursors from their names.
  game.Write("other.cur", test::CursorFileSolid(32, 32, 0xFF654321u));
  app.CursorFileNames[kCursorCurrentNormal] = "other.cur";
  window.ScreenModeSet(false);
  ASSERT_NE(app.NormalCursorHandle, hand);
  EXPECT_EQ(PlatformCursorImage(app.NormalCursorHandle)->frames[0].pixels[0], 0xFF654321u);
}

// Starts a thread from inside the main loop, which the thread ends.
class Starter : public MessageTarget {
 public:
  std::function<void()> work;
  std::thread thread;
  intptr_t WindowProc(uint32_t msg, uintptr_t, intptr_t) override {
    if (msg == WM_APP + 9)
      thread = std::thread([this] {
        work();
        MessageQuitPost(0);
      });
    return 0;
  }
};

TEST_F(CursorDoorTest, WorkOfAnotherThreadRunsOnTheMainThread) {
  std::atomic<bool> onMain{false};
  Starter starter;
  starter.work = [&] { door.MainThreadRun([&] { onMain = IsMainThread(); }); };
  MessagePost(&starter, WM_APP + 9);
  MessageLoopRun();
  starter.thread.join();
  EXPECT_TRUE(onMain);
}

TEST_F(CursorDoorTest, ThePointerIsReadInGameCoordinatesAndNotMovedWithoutTheFocus) {
  Motion(10, 20);
  int32_t x = -1;
  int32_t y = -1;
  ASSERT_TRUE(door.PointerPosition(x, y));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // The offscreen window never has the keyboard's focus.
  ASSERT_FALSE(WindowHasFocus(*window.Window));
  door.PointerMove(100, 200);
  MessagePump();
  ASSERT_TRUE(door.PointerPosition(x, y));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(window.MouseX(), 10);

  door.CursorShowRequest(false);
  EXPECT_FALSE(CursorShown());
  door.CursorShowRequest(true);
  EXPECT_TRUE(CursorShown());
}

TEST(CursorDoorWithoutWindow, ThePointerIsUnknown) {
  GameCursorDoor door;
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_EQ(GameWindowGet().Window, nullptr);
  EXPECT_FALSE(door.PointerPosition(x, y));
}

}  // namespace
}  // namespace kiru
