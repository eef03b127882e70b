// The key wait: the script stops until the player advances the text (a
// click anywhere, the decide key, the wheel turned down, the skip key, or the
// auto-mode time running out). It passes at once while skipping. While it
// waits it shows the key-wait icon and the layers listed for key waits, and
// lets the player erase the text window and toggle skip, auto and
// already-read skip. Text output runs it when a page is full.
//
// The page feed ends a page: the text windows' page goes to the history,
// then the text of the given layers is cleared.
//
// Everything here runs on the game thread, except KeyWaitListener::OnMessage.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "shell/listener.h"

namespace kiru {

class ScriptEngine;

// Waits for the player (see above). Returns when the wait is answered, or at
// once when a request flag (a load, a return to the title, the end of the
// game) is up or comes up meanwhile.
void KeyWaitRun(ScriptEngine& engine);

// Page feed: the page of the text-window group goes to the history; then the
// text of each listed layer that exists is cleared (count 0: of every layer
// of the scene); then the screen is redrawn unless the player is skipping.
void PageFeed(ScriptEngine& engine, const int32_t* layers, int32_t count);

// Bits of the key wait's button flag word that the listener reads.
inline constexpr int32_t kKeyWaitEraseBit = 1 << 1;     // the text window may be erased
inline constexpr int32_t kKeyWaitEraseKeyBit = 1 << 7;  // ... with the erase key too

// What answers a key wait, fed with the messages the game window passes on
// (main thread):
//  - kAdvance: a left click anywhere, the wheel turned down, or the first
//    press of the decide key;
//  - kErase (flag word bit 1): TextWindowEraseMessage, and with bit 7 also
//    the first press of the erase key (it wins over the skip key when both
//    are the same key);
//  - kSkipKey: the first press of the skip key;
//  - kClosed: the window closing the wait (WM_DESTROY).
// The first answer stays until Clear.
class KeyWaitListener : public WindowListener {
 public:
  enum Answer : int32_t {
    kNone = -1,
    kAdvance = 1,
    kErase = 2,
    kSkipKey = 3,
    kClosed = 4,
  };

  KeyWaitListener(int32_t flagWord, int32_t decideKey, int32_t eraseKey, int32_t skipKey);

  int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  // No answer and the event reset (game thread, while not registered).
  void Clear();

  // Set when the wait is answered.
  Event Answered{true, false};
  Answer Result() const { return static_cast<Answer>(answer_.load(std::memory_order_acquire)); }

 private:
  void Choose(Answer answer);

  bool eraseOffered_;
  bool eraseKeyOffered_;
  int32_t decideKey_;
  int32_t eraseKey_;
  int32_t skipKey_;
  std::atomic<int32_t> answer_{kNone};
};

}  // namespace kiru
