/*
 * Carries cursor and pointer work to the main thread by sending a pointer to the caller's function
 * object to a small message target, which calls it there. The other methods either use that road
 * or send the game window a message of its own.
 */
#include "app/cursor_door.h"

#include "app/game_window.h"
#include "platform/cursor.h"
#include "shell/application.h"
#include "shell/cursor_files.h"

namespace kiru {

namespace {

constexpr uint32_t kRunMessage = WM_USER + 0x180;
constexpr intptr_t kHitClient = 1;  // WM_SETCURSOR: the client area

}  // namespace

intptr_t GameCursorDoor::Carrier::WindowProc(uint32_t msg, uintptr_t, intptr_t lParam) {
  if (msg != kRunMessage || lParam == 0) return 0;
  (*reinterpret_cast<const std::function<void()>*>(lParam))();
  return 1;
}

PlatformCursor* GameCursorDoor::CursorLoad(const std::string& fileName) { return CursorFileLoad(fileName); }

void GameCursorDoor::MainThreadRun(const std::function<void()>& work) {
  if (IsMainThread()) {
    work();
    return;
  }
  // Only the address of the caller's object is sent. It stays valid because the caller waits here
  // until the work has run.
  MessageSend(&carrier_, kRunMessage, 0, reinterpret_cast<intptr_t>(&work));
}

void GameCursorDoor::NormalCursorApply() {
  GameWindow& window = GameWindowGet();
  window.Cursor = ApplicationGet().NormalCursorHandle;
  if (window.Window != nullptr) MessageSend(&window, WM_SETCURSOR, 0, kHitClient);
}

void GameCursorDoor::CursorShowRequest(bool show) {
  MessageSend(&GameWindowGet(), show ? CursorShowMessage : CursorHideMessage);
}

bool GameCursorDoor::PointerPosition(int32_t& x, int32_t& y) {
  // Stays false when the work did not run or there is no window, and x and y are then left as they
  // were.
  bool known = false;
  MainThreadRun([&] {
    const GameWindow& window = GameWindowGet();
    if (window.Window == nullptr) return;
    known = true;
    if (PointerGamePosition(*window.Window, x, y)) return;
    x = window.MouseX();
    y = window.MouseY();
  });
  return known;
}

void GameCursorDoor::PointerMove(int32_t x, int32_t y) {
  MainThreadRun([&] {
    const GameWindow& window = GameWindowGet();
    // Without the focus test the pointer would be pulled away while the player works in another
    // window.
    if (window.Window != nullptr && WindowHasFocus(*window.Window)) PointerWarp(*window.Window, x, y);
  });
}

}  // namespace kiru
