/*
 * Turns messages into work on the main thread. A request travels as a message whose lParam holds
 * an object pointer, and WindowProc runs the work and answers with its return value. Session codes
 * take their own path: SessionNotificationDeliver sends them to the registered window, WindowProc
 * hands them to SessionChange, and that pauses or resumes the sound, MIDI and CD doors according
 * to the two flags in g_session.
 */
#include "app/app_window.h"

#include <atomic>

#include "platform/session_watch.h"
#include "shell/already_data.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/system_data.h"

namespace kiru {

namespace {

// Touched on the main thread only (the window procedure and the tests).
SessionPauseState g_session;

std::atomic<MessageTarget*> g_sessionWindow{nullptr};

// The playing track is read before the CD is stopped, because it is what SessionResume starts
// again. Track 0 means no CD was playing, so there is nothing to stop now or to restart later.
void SessionPause() {
  MediaDoor& media = MediaDoorGet();
  g_session.paused = true;
  g_session.rememberedCdTrack = media.CDAudioCurrentTrack();
  SoundDoorGet().SessionPause();
  media.MidiPause();
  if (g_session.rememberedCdTrack != 0) media.CDAudioStop();
}

void SessionResume(bool takeBackVolumes) {
  MediaDoor& media = MediaDoorGet();
  g_session.paused = false;
  if (g_session.rememberedCdTrack != 0) media.CDAudioPlay(g_session.rememberedCdTrack, media.CDAudioPlayModeGet());
  SoundDoorGet().SessionResume(takeBackVolumes);
  media.MidiResume();
}

// Both pausing causes share one paused flag, so a lock followed by a disconnect pauses once. A
// second SessionPause would read the track after the CD was stopped and overwrite the remembered
// one. Example: disconnect pauses, unlock is then ignored because consoleDisconnected is set, and
// connect resumes with false. A plain lock and unlock resumes with true.
void SessionChange(uintptr_t code) {
  switch (code) {
    case WTS_CONSOLE_CONNECT:
      g_session.consoleDisconnected = false;
      if (g_session.paused) SessionResume(false);
      break;
    case WTS_CONSOLE_DISCONNECT:
      g_session.consoleDisconnected = true;
      if (!g_session.paused) SessionPause();
      break;
    case WTS_SESSION_LOCK:
      if (!g_session.paused) SessionPause();
      break;
    case WTS_SESSION_UNLOCK:
      if (!g_session.consoleDisconnected && g_session.paused) SessionResume(true);
      break;
    default:
      break;
  }
}

}  // namespace

intptr_t ApplicationWindowTarget::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_DESTROY: {
      Application& app = ApplicationGet();
      // The save results are ignored here, so a failed write does not hold up the end.
      SystemDataSave(app);
      AlreadyDataSave(AlreadyDataListGet());
      app.ApplicationClosing = true;
      MessageQuitPost(0);
      return 0;
    }
    case WindowCreateMessage:
      if (lParam != 0) reinterpret_cast<WindowObject*>(lParam)->Create();
      return 0;
    case WindowDestroyMessage:
      if (lParam != 0) reinterpret_cast<WindowObject*>(lParam)->Destroy();
      return 0;
    case MovieCreateMessage:
      MediaDoorGet().MovieGraphCreate(this);
      return 0;
    case MovieReleaseMessage:
      MediaDoorGet().MovieGraphRelease();
      return 0;
    case SystemDataSaveMessage:
      return SystemDataSave(ApplicationGet()) ? 1 : 0;
    case AlreadyDataSaveMessage:
      return AlreadyDataSave(AlreadyDataListGet()) ? 1 : 0;
    case WM_WTSSESSION_CHANGE:
      SessionChange(wParam);
      return 0;
    default:
      return 0;
  }
}

MessageTarget* ApplicationWindowCreate() {
  // Lives until the process ends: the game window's destruction at exit still
  // goes through it.
  static ApplicationWindowTarget* window = new ApplicationWindowTarget;
  return window;
}

// True says only that the request was sent: WindowProc drops the result of Create, so the caller
// has to look at the object itself.
bool WindowCreateRequest(WindowObject* object) {
  MessageSend(ApplicationGet().ApplicationWindow, WindowCreateMessage, 0, reinterpret_cast<intptr_t>(object));
  return true;
}

bool WindowDestroyRequest(WindowObject* object) {
  MessageSend(ApplicationGet().ApplicationWindow, WindowDestroyMessage, 0, reinterpret_cast<intptr_t>(object));
  return true;
}

bool SessionNotificationRegister(MessageTarget* window) {
  g_sessionWindow.store(window, std::memory_order_release);
  SessionWatchStart(window);
  return true;
}

bool SessionNotificationUnregister(MessageTarget* window) {
  // A failed exchange writes the current pointer into its first argument, hence the copy. The
  // watch stops only if this very window was registered.
  MessageTarget* expected = window;
  if (g_sessionWindow.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) SessionWatchStop();
  return true;
}

bool SessionNotificationDeliver(uintptr_t code) {
  MessageTarget* window = g_sessionWindow.load(std::memory_order_acquire);
  if (window == nullptr) return false;
  MessageSend(window, WM_WTSSESSION_CHANGE, code, 0);
  return true;
}

SessionPauseState SessionPauseStateGet() { return g_session; }

void SessionPauseStateReset() { g_session = SessionPauseState{}; }

}  // namespace kiru
