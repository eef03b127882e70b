// The objects a window feeds with the messages it does not consume itself.
//
// A wait of the game thread (a key wait, a choice, the erased text window)
// registers a listener with the game window through the window door
// (shell/doors.h) and blocks on its own event; the listener's OnMessage runs
// on the main thread and sets that event when the player has answered.
#pragma once

#include <cstdint>

namespace kiru {

// Kinds of listeners.
inline constexpr int kListenerKindMovie = 1;     // the movie player
inline constexpr int kListenerKindAreaList = 2;  // the click areas of a running wait

// Most listeners a window holds at once.
inline constexpr int kWindowListenerSlots = 16;

class WindowListener {
 public:
  explicit WindowListener(int kind = 0) : Kind(kind) {}
  virtual ~WindowListener() = default;
  // One message the window passed on (main thread); the result is ignored.
  virtual int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
  int Kind;
};

}  // namespace kiru
