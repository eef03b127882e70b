// A window door over a window a test made, installed while the object lives:
// the waits of the game thread register their listeners with that window and
// read its input.
#pragma once

#include "app/window.h"
#include "shell/doors.h"

namespace kiru::test {

class WindowBaseDoor : public WindowDoor {
 public:
  explicit WindowBaseDoor(WindowBase& window) : window_(window), use_(WindowDoorSlot(), this) {}
  WindowInput* Input() override { return &window_.Input; }
  bool ListenerAdd(WindowListener* listener) override { return window_.WindowListenerAdd(listener); }
  bool ListenerRemove(WindowListener* listener) override { return window_.WindowListenerRemove(listener); }
  bool CursorHidden() override { return window_.CursorHidden != 0; }
  void CursorShowSend(bool show) override { MessageSend(&window_, show ? CursorShowMessage : CursorHideMessage); }

 private:
  WindowBase& window_;
  ScopedDoor<WindowDoor> use_;
};

}  // namespace kiru::test
