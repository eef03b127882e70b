// The cursor door over cursor files and the game window: cursors are loaded
// from the game's files, and whatever touches the cursors or the pointer is
// carried to the main thread and waited for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "shell/doors.h"

namespace kiru {

class GameCursorDoor : public CursorDoor {
 public:
  // Main thread (the door's messages are handled there).
  GameCursorDoor() = default;

  PlatformCursor* CursorLoad(const std::string& fileName) override;
  // On the main thread at once; from another thread sent there. When the
  // main loop has ended, nothing runs.
  void MainThreadRun(const std::function<void()>& work) override;
  void NormalCursorApply() override;
  void CursorShowRequest(bool show) override;
  // The desktop's pointer mapped onto the game picture; where the platform
  // cannot read it (no display), the last position the game window saw.
  bool PointerPosition(int32_t& x, int32_t& y) override;
  void PointerMove(int32_t x, int32_t y) override;

 private:
  class Carrier : public MessageTarget {
   public:
    intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  };
  Carrier carrier_;
};

}  // namespace kiru
