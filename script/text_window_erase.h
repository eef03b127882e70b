// The erased text window: the player hides the text windows to look at the
// picture, and brings them back with a click, the erase key or the right
// button.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "shell/listener.h"

namespace kiru {

class ScriptEngine;

// Hides every visible layer of the text-window group and waits until the
// player brings them back; menu saves are off meanwhile, and with
// PopmenuDisableViewMode the pop-up menu is too. A wait that hid nothing
// does not block. A load, a return to the title or the end of the game ends
// the wait as well.
void TextWindowEraseWait(ScriptEngine& engine);

// What ends the erase wait, fed with the messages the game window passes on
// (main thread): a left click inside the game area (0, 0) to (width,
// height), edges included; the decide key while the pointer is over that
// area; the first press of the erase key; the right button; the window
// closing the wait (WM_DESTROY).
class EraseWaitListener : public WindowListener {
 public:
  enum Answer : int32_t {
    kNone = -1,
    kArea = 0,
    kEraseKey = 1,
    kRightButton = 2,
    kClosed = 3,
  };

  // `pointerInside`: the pointer rests over the game area as the wait starts.
  EraseWaitListener(int32_t width, int32_t height, int32_t decideKey, int32_t eraseKey, bool pointerInside);

  int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  // Set when the wait is answered.
  Event Answered{true, false};
  Answer Result() const { return static_cast<Answer>(answer_.load(std::memory_order_acquire)); }

 private:
  bool Inside(int32_t x, int32_t y) const;
  void Choose(int32_t answer);

  int32_t width_;
  int32_t height_;
  int32_t decideKey_;
  int32_t eraseKey_;
  std::atomic<bool> focused_;
  std::atomic<int32_t> answer_{kNone};
};

}  // namespace kiru
