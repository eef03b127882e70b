// The application window: a hidden message target of the main (window)
// thread that never shows. Other threads send it the requests that must run
// on the main thread (create or destroy a window object, build or release
// the movie graph, write "System.dat" or "Already.dat"); the game thread posts
// it WM_DESTROY when the engine has ended. It also receives the session
// notifications (lock, unlock, console connect and disconnect), on which it
// pauses and resumes the game's sounds and CD playback.
#pragma once

#include <cstdint>

#include "platform/messages.h"

namespace kiru {

// A window object whose system window the application window creates and
// destroys on the main thread (WindowCreateMessage, WindowDestroyMessage with
// the object as lParam).
class WindowObject {
 public:
  virtual ~WindowObject() = default;
  virtual bool Create() = 0;
  virtual bool Destroy() = 0;
};

// Has the main thread run the object's Create or Destroy (sent; the caller
// waits). True.
bool WindowCreateRequest(WindowObject* object);
bool WindowDestroyRequest(WindowObject* object);

class ApplicationWindowTarget : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
};

// Creates the application window (once per process; later calls return the
// same window). Main thread only. Null when it cannot be made.
MessageTarget* ApplicationWindowCreate();

// ---- Session notifications ---------------------------------------------

// Registers the window for the session notifications of its own session:
// the login manager's lock, unlock and active-session changes arrive as
// WM_WTSSESSION_CHANGE (platform/session_watch.h), and so does
// SessionNotificationDeliver while the window is registered.
bool SessionNotificationRegister(MessageTarget* window);
bool SessionNotificationUnregister(MessageTarget* window);

// Delivers a session notification (WTS_CONSOLE_CONNECT, ...) to the
// registered window as WM_WTSSESSION_CHANGE, sent on the main thread and
// waited for from others. False when no window is registered.
bool SessionNotificationDeliver(uintptr_t code);

// The session pause state.
struct SessionPauseState {
  int32_t rememberedCdTrack = 0;  // 0 = none
  bool consoleDisconnected = false;
  bool paused = false;
};
SessionPauseState SessionPauseStateGet();
// Back to the start state (all clear); tests.
void SessionPauseStateReset();

}  // namespace kiru
