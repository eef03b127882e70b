// The window wrapper: one system window together with what the engine draws
// into it (the screen surfaces and the scene), the objects that listen to its
// messages and the input counters.
//
// A WindowBase is a message target of the main (window) thread. Its system
// window is a platform window (platform/video.h), created and destroyed on
// the main thread only: other threads ask the application window for it
// (WindowCreateRequest, WindowDestroyRequest of app/app_window.h, sent
// so that they wait). What the player does with the window reaches its
// WindowProc as the engine's window messages.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "graphics/screen.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "shell/input.h"
#include "shell/listener.h"

namespace kiru {

class WindowBase;

// Window styles (the game window switches between the two sets when it goes
// to full screen and back).
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000u;

// The menu key of the keyboard.
constexpr int VK_APPS = 0x5D;

// The screen part (client size, surfaces, scene, presented picture and the
// drawing flags) is the WindowScreen of graphics/screen.h.
class WindowBase : public MessageTarget, public WindowObject, public WindowScreen {
 public:
  // The defaults: a 640 x 480 pop-up tool window centred on the screen, the
  // three surfaces empty, a new empty layer list, no listeners.
  WindowBase();
  // Has the main thread destroy the window (WindowDestroyRequest; nothing
  // when it is gone already or the message loop has ended), then frees the
  // layer list and the surfaces.
  ~WindowBase() override;

  // The kind's message handling; the base kind's is WindowBaseProc.
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  // WindowCreate and WindowDestroy (main thread only).
  bool Create() override { return WindowCreate(); }
  bool Destroy() override { return WindowDestroy(); }

  // Main thread only. Creates the system window (hidden) at the position with
  // the client size, runs WM_CREATE through WindowProc (a result of -1 fails
  // the creation and the window goes again), then makes the three surfaces at
  // the client size, the new frame and the back buffer white
  // (WindowScreenSurfacesCreate). Returns whether a window was made.
  bool WindowCreate();
  // Main thread only. Runs WM_DESTROY through WindowProc, then destroys the
  // system window; false when there was none.
  bool WindowDestroy();

  // The base handling of every window message (see window.cpp); messages
  // that reach its end go to the listeners.
  intptr_t WindowBaseProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // Any thread. False when the listener is registered already or all 16
  // slots are used; else it takes the first empty slot.
  bool WindowListenerAdd(WindowListener* listener);
  // Any thread. Clears the listener's slot and posts ListenerWakeMessage to
  // the window, so the remaining listeners get a message. Returns only after
  // any call of the listener's OnMessage in flight on the main thread has
  // ended (when called on the main thread itself, from inside a dispatch, it
  // cannot wait for that dispatch and returns at once), so the caller may
  // free the listener afterwards. Must not be called while holding a lock
  // that OnMessage takes. True when the listener was registered.
  bool WindowListenerRemove(WindowListener* listener);
  // Unregisters every listener without telling them (the window's own
  // destruction).
  void WindowListenersClear();
  // Whether a listener of that kind is registered.
  bool ListenerKindRegistered(int kind) const;
  // Highest used slot + 1 as of the last addition (may be above the highest
  // used slot after removals).
  int ListenerCount() const { return listenerCount_.load(std::memory_order_acquire); }
  WindowListener* ListenerSlot(int index) const;
  // Gives the message to every registered listener in slot order (main
  // thread); a listener removed meanwhile is skipped.
  void ListenersDispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Ends the waits that run now (main thread): every game wait is woken
  // (GameWaitsWake) and the listeners registered at that moment get
  // WM_DESTROY. A wait that registers its listener afterwards began after
  // this and goes on, so one call ends one round of waits, never the next.
  void ListenersCloseWaits();

  // Main thread. show: shows the window above the others and gives it the
  // input focus; else hides it. False without a window.
  bool WindowShow(bool show);

  // ---- fields ----
  VideoWindow* Window = nullptr;  // the system window (owned)
  int32_t MenuId = 0;
  // The right-click pop-up menu; null: none, and the right click reaches the
  // listeners. Subsystems may take it away for a while and put it back.
  std::atomic<void*> PopupMenu{nullptr};
  uint32_t Style = WS_POPUP;
  uint32_t ExStyle = WS_EX_TOOLWINDOW;
  // The system window is made for the accelerated picture (drawing mode 1;
  // VideoWindowStyle::accelerated).
  bool AcceleratedWanted = false;
  int32_t X = 0;  // centred on the screen at construction
  int32_t Y = 0;
  WindowBase* Parent = nullptr;
  std::string ClassName = "KiruWindowClass";
  std::string Title;                 // Shift-JIS; read and written through TitleStore / TitleCopy
  PlatformCursor* Cursor = nullptr;  // shown over the client area; null: the system arrow
  // The cursor was hidden by CursorHideMessage and not shown since (main
  // thread writes, any thread reads).
  std::atomic<uint8_t> CursorHidden{0};
  std::unique_ptr<WindowBase> TextBox;  // the script's text input box, if any
  WindowInput Input;

  // The title under its lock (the game thread sets it, the main thread shows
  // it).
  void TitleStore(const std::string& sjis);
  std::string TitleCopy() const;

 protected:
  // WM_PAINT without a movie: show the picture again (main thread).
  virtual void Paint() {}
  // Opens the pop-up menu at a client point (main thread).
  virtual void PopupMenuOpenAt(int32_t x, int32_t y) {}
  // The pointer's last client position.
  virtual int32_t MousePositionX() const { return 0; }
  virtual int32_t MousePositionY() const { return 0; }
  // What the system does with a message nobody consumed: WM_CLOSE destroys
  // the window, Alt+F4 closes it, the menu key and Shift+F10 ask for the
  // context menu, the end of the session ends the main loop.
  intptr_t DefaultProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Deactivation: the skip, decide and erase keys and the left button are no
  // longer held.
  void HeldFlagsClearForInactive();
  std::string SjisToUtf8Title() const;

 private:
  mutable std::mutex titleMutex_;
  std::array<std::atomic<WindowListener*>, kWindowListenerSlots> slots_{};
  // Each slot's registration, numbered (guarded by dispatchMutex_): a
  // listener registered again is another registration.
  std::array<uint64_t, kWindowListenerSlots> registrations_{};
  uint64_t registrationCount_ = 0;
  std::atomic<int> listenerCount_{0};
  // Dispatch bookkeeping: the listeners whose OnMessage runs now (a listener
  // may appear more than once when a modal loop inside OnMessage dispatches
  // again), guarded by dispatchMutex_.
  mutable std::mutex dispatchMutex_;
  std::condition_variable dispatchEnded_;
  std::vector<WindowListener*> inFlight_;
};

// Centred position of a window of that size on a screen of that size
// (halves rounded toward zero).
int32_t WindowCentre(int32_t screen, int32_t size);

}  // namespace kiru
