/*
 * Gives a window its life on the main thread, its input state and its listeners. WindowCreate
 * builds the platform window, lets WM_CREATE refuse it, and only then makes the screen surfaces.
 * Messages enter through the virtual WindowProc; WindowBaseProc updates Input or answers them, and
 * what it does not answer goes to the listeners and then to DefaultProc. dispatchMutex_ covers
 * slot changes and the in-flight list but is released during a listener's call, which lets another
 * thread remove a listener and wait until its call is over. The title has a mutex of its own.
 */
#include "app/window.h"

#include <algorithm>

#include "graphics/layer.h"
#include "platform/messagebox.h"
#include "platform/text.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

constexpr intptr_t kHitClient = 1;  // WM_SETCURSOR: the pointer is over the client area

// Until the display size is known the desktop counts as 640 by 480, so a window built early still
// gets a usable position.
int32_t DesktopWidth() {
  const Application& app = ApplicationGet();
  return app.DisplayBits.width > 0 ? app.DisplayBits.width : 640;
}

int32_t DesktopHeight() {
  const Application& app = ApplicationGet();
  return app.DisplayBits.height > 0 ? app.DisplayBits.height : 480;
}

uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value) & 0xFFFF; }

}  // namespace

// A 640 wide window on a 1280 wide screen starts at 320; one larger than the screen gets a
// negative position, as 800 on 640 gives -80.
int32_t WindowCentre(int32_t screen, int32_t size) { return (screen - size) / 2; }

WindowBase::WindowBase() {
  X = WindowCentre(DesktopWidth(), Width);
  Y = WindowCentre(DesktopHeight(), Height);
}

WindowBase::~WindowBase() {
  // The main thread destroys a window that still exists (the request does
  // nothing once the message loop has ended).
  if (Window != nullptr) {
    if (IsMainThread()) {
      // Virtual calls made from this destructor end at WindowBase, so a derived class that must
      // see WM_DESTROY in its own WindowProc has to destroy the window earlier.
      WindowDestroy();
    } else {
      WindowDestroyRequest(this);
    }
  }
  WindowListenersClear();
  TextBox.reset();
}

intptr_t WindowBase::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return WindowBaseProc(msg, wParam, lParam);
}

bool WindowBase::WindowCreate() {
  if (!IsMainThread() || Window != nullptr) return false;
  if (!PlatformInit()) return false;
  if (Cursor == nullptr) Cursor = ApplicationGet().NormalCursorHandle;
  // The client area is the picture: the system adds its frame around it.
  VideoWindowStyle style;
  // WS_CAPTION consists of more than one bit, so the whole mask is compared; a style with only
  // part of it gets no frame.
  style.frame = (Style & WS_CAPTION) == WS_CAPTION;
  style.taskbar = (ExStyle & WS_EX_TOOLWINDOW) == 0;
  style.accelerated = AcceleratedWanted;
  VideoWindow* window = VideoWindow::Create(this, SjisToUtf8Title(), X, Y, Width, Height, style);
  if (window == nullptr) return false;
  // Window is set before WM_CREATE so that the handler can already use it. An answer of -1 undoes
  // the creation through WindowDestroy, which means the WM_DESTROY handling runs as well.
  Window = window;
  Destroyed = 0;
  if (WindowProc(WM_CREATE, 0, 0) == -1) {
    WindowDestroy();
    return false;
  }
  WindowScreenSurfacesCreate(*this, Width, Height);
  return true;
}

bool WindowBase::WindowDestroy() {
  if (!IsMainThread() || Window == nullptr) return false;
  // The handler runs while the window still exists. The member is cleared before the delete, so
  // anything that runs during the deletion finds no window and a nested WindowDestroy returns
  // false.
  WindowProc(WM_DESTROY, 0, 0);
  VideoWindow* window = Window;
  Window = nullptr;
  delete window;
  return true;
}

bool WindowBase::WindowShow(bool show) {
  if (!IsMainThread() || Window == nullptr) return false;
  if (show) {
    Window->Show();
    Window->Raise();
  } else {
    Window->Hide();
  }
  return true;
}

std::string WindowBase::SjisToUtf8Title() const {
  // The lock covers the conversion too, since TitleStore may replace the string from another
  // thread.
  std::lock_guard<std::mutex> lock(titleMutex_);
  return SjisToUtf8(Title);
}

void WindowBase::TitleStore(const std::string& sjis) {
  std::lock_guard<std::mutex> lock(titleMutex_);
  Title = sjis;
}

std::string WindowBase::TitleCopy() const {
  std::lock_guard<std::mutex> lock(titleMutex_);
  return Title;
}

// ---- listeners -------------------------------------------------------------

bool WindowBase::WindowListenerAdd(WindowListener* listener) {
  if (listener == nullptr) return false;
  std::lock_guard<std::mutex> lock(dispatchMutex_);
  int free = -1;
  for (int i = 0; i < kWindowListenerSlots; ++i) {
    WindowListener* slot = slots_[i].load(std::memory_order_acquire);
    // The scan goes on after a free slot is found, because the same listener may sit in a later
    // one and a duplicate has to be refused.
    if (slot == listener) return false;
    if (slot == nullptr && free < 0) free = i;
  }
  if (free < 0) return false;
  slots_[free].store(listener, std::memory_order_release);
  // Each registration gets a new number, which lets ListenersCloseWaits tell a reused slot from
  // the one it noted.
  registrations_[free] = ++registrationCount_;
  // The count is the highest used slot plus one, not the number of listeners: slots 0 and 3 in use
  // give 4. Removal does not lower it; the dispatch skips empty slots.
  int highest = 0;
  for (int i = 0; i < kWindowListenerSlots; ++i) {
    if (slots_[i].load(std::memory_order_acquire) != nullptr) highest = i + 1;
  }
  listenerCount_.store(highest, std::memory_order_release);
  return true;
}

bool WindowBase::WindowListenerRemove(WindowListener* listener) {
  if (listener == nullptr) return false;
  {
    std::unique_lock<std::mutex> lock(dispatchMutex_);
    bool found = false;
    for (auto& slot : slots_) {
      if (slot.load(std::memory_order_acquire) == listener) {
        slot.store(nullptr, std::memory_order_release);
        found = true;
      }
    }
    if (!found) return false;
    // A dispatch that has already taken the listener finishes its call
    // first; the main thread cannot wait for a dispatch further up its own
    // stack.
    if (!IsMainThread()) {
      // The wait releases the mutex, which the dispatching thread needs to take its mark off the
      // list. The slot is already empty, so no later dispatch picks up this registration.
      dispatchEnded_.wait(lock,
                          [&] { return std::find(inFlight_.begin(), inFlight_.end(), listener) == inFlight_.end(); });
    }
  }
  MessagePost(this, ListenerWakeMessage);
  return true;
}

// Empties the slots without waiting for calls in flight, so WM_DESTROY handling can use it from
// inside a dispatch without blocking on itself.
void WindowBase::WindowListenersClear() {
  std::lock_guard<std::mutex> lock(dispatchMutex_);
  for (auto& slot : slots_) slot.store(nullptr, std::memory_order_release);
}

bool WindowBase::ListenerKindRegistered(int kind) const {
  std::lock_guard<std::mutex> lock(dispatchMutex_);
  for (const auto& slot : slots_) {
    const WindowListener* listener = slot.load(std::memory_order_acquire);
    if (listener != nullptr && listener->Kind == kind) return true;
  }
  return false;
}

WindowListener* WindowBase::ListenerSlot(int index) const {
  if (index < 0 || index >= kWindowListenerSlots) return nullptr;
  return slots_[index].load(std::memory_order_acquire);
}

void WindowBase::ListenersDispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // The count is read once. A listener added during the loop gets this message only if its slot
  // lies ahead and below that count.
  const int count = ListenerCount();
  for (int i = 0; i < count && i < kWindowListenerSlots; ++i) {
    WindowListener* listener;
    {
      // Taking the listener and marking it in flight is one step under the
      // lock, so a removal either sees the mark and waits, or has cleared
      // the slot before and the listener is skipped here.
      std::lock_guard<std::mutex> lock(dispatchMutex_);
      listener = slots_[i].load(std::memory_order_acquire);
      if (listener == nullptr) continue;
      inFlight_.push_back(listener);
    }
    // The mutex is not held here, as it is not recursive: a listener may add or remove listeners,
    // itself included, from within its call.
    listener->OnMessage(msg, wParam, lParam);
    {
      std::lock_guard<std::mutex> lock(dispatchMutex_);
      // Only one mark is erased. A nested dispatch can have the same listener in flight twice, and
      // a removal has to wait until both calls are over.
      inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), listener));
    }
    dispatchEnded_.notify_all();
  }
}

// Wakes the waiting game code and sends WM_DESTROY to the listeners registered at that moment. It
// notes slot and registration number first, then looks each slot up again under the lock, since
// listeners may come and go between the calls.
void WindowBase::ListenersCloseWaits() {
  struct Registered {
    int slot;
    uint64_t registration;
  };
  std::vector<Registered> registered;
  {
    // The wake and the list of who listens are one step, so a wait that
    // registers after the wake is not on the list.
    std::lock_guard<std::mutex> lock(dispatchMutex_);
    // This runs with dispatchMutex_ held, so GameWaitsWake must not call back into functions that
    // lock this window's listeners.
    GameWaitsWake();
    for (int i = 0; i < kWindowListenerSlots; ++i) {
      if (slots_[i].load(std::memory_order_acquire) != nullptr) registered.push_back({i, registrations_[i]});
    }
  }
  for (const Registered& r : registered) {
    WindowListener* listener;
    {
      std::lock_guard<std::mutex> lock(dispatchMutex_);
      listener = slots_[r.slot].load(std::memory_order_acquire);
      // If slot 2 was noted with registration 7 and now holds registration 8, the wait that was
      // noted has ended and the newcomer is left alone, even if it is the same object.
      if (listener == nullptr || registrations_[r.slot] != r.registration) continue;
      inFlight_.push_back(listener);
    }
    listener->OnMessage(WM_DESTROY, 0, 0);
    {
      std::lock_guard<std::mutex> lock(dispatchMutex_);
      inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), listener));
    }
    dispatchEnded_.notify_all();
  }
}

// ---- base message handling -------------------------------------------------

void WindowBase::HeldFlagsClearForInactive() {
  Input.SkipHeld = false;
  Input.DecideHeld = false;
  Input.EraseHeld = false;
  Input.LeftHeld = false;
}

// Follow-up messages go through the virtual WindowProc rather than being handled in place, so a
// derived class and the listeners can see the WM_CLOSE or WM_CONTEXTMENU that a key produced.
intptr_t WindowBase::DefaultProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_CLOSE:
      WindowDestroy();
      return 0;
    case WM_SYSKEYDOWN:
      if (static_cast<int>(wParam) == VK_F1 + 3) return WindowProc(WM_CLOSE, 0, 0);  // Alt+F4
      return 0;
    case WM_KEYUP:
      if (static_cast<int>(wParam) == VK_APPS) return WindowProc(WM_CONTEXTMENU, 0, -1);
      return 0;
    case WM_SYSKEYUP:
      if (static_cast<int>(wParam) == VK_F1 + 9 && KeyModifierHeld(VK_SHIFT)) {
        return WindowProc(WM_CONTEXTMENU, 0, -1);  // Shift+F10
      }
      return 0;
    case WM_ENDSESSION:
      // A wParam of 0 means that the session is not ending after all, so the loop keeps running.
      if (wParam != 0) MessageQuitPost(0);
      return 0;
    default:
      return 0;
  }
}

// A case that returns has dealt with the message completely; one that breaks passes it on to the
// listeners and DefaultProc. Changing one into the other changes what the listeners see.
intptr_t WindowBase::WindowBaseProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const Application& app = ApplicationGet();
  WindowInput& in = Input;
  switch (msg) {
    case WM_DESTROY:
      // The listeners are dropped before any dispatch, so they get no WM_DESTROY from here;
      // ListenersCloseWaits is the function that delivers it.
      WindowListenersClear();
      Destroyed = 1;
      return 0;
    case WM_MOVE:
      X = LParamX(lParam);
      Y = LParamY(lParam);
      return 0;
    case WM_ACTIVATE:
      if (LowWord(wParam) == WA_INACTIVE) HeldFlagsClearForInactive();
      break;
    case WM_PAINT:
      // While a movie shows, the picture is not painted over it, and the message goes on to the
      // listeners.
      if (!MovieShowing) {
        Paint();
        return 0;
      }
      HeldFlagsClearForInactive();
      break;
    case WM_SETCURSOR:
      // The window's cursor, the system arrow (null) included.
      if ((lParam & 0xFFFF) == kHitClient) {
        CursorSet(Cursor);
        return 0;
      }
      break;
    case WM_KEYDOWN: {
      // A key held down counts as one press, but its repeats still reach the listeners.
      if ((lParam & KF_PREVIOUS_STATE_BIT) != 0) break;  // auto-repeat: no press
      const int key = static_cast<int>(wParam);
      struct KeyCount {
        int code;
        std::atomic<bool>* held;
        InputCounter* press;
      };
      const KeyCount keys[] = {{app.SkipKey, &in.SkipHeld, &in.SkipPress},
                               {app.DecideKey, &in.DecideHeld, &in.DecidePress},
                               {app.EraseKey, &in.EraseHeld, &in.ErasePress},
                               {app.BackKey, &in.BackHeld, &in.BackPress},
                               {app.ForwardKey, &in.ForwardHeld, &in.ForwardPress}};
      // The loop does not stop at the first match, so a key assigned to two functions sets both
      // flags and raises both counters.
      for (const KeyCount& k : keys) {
        if (k.code != key) continue;
        k.held->store(true);
        k.press->fetch_add(1);
      }
      break;
    }
    case WM_KEYUP: {
      // The back and forward keys keep their held flags.
      const int key = static_cast<int>(wParam);
      if (key == app.SkipKey) in.SkipHeld = false;
      if (key == app.DecideKey) in.DecideHeld = false;
      if (key == app.EraseKey) in.EraseHeld = false;
      break;
    }
    case WM_LBUTTONDOWN:
      in.LeftHeld = true;
      in.LeftPress.fetch_add(1);
      break;
    case WM_MBUTTONDOWN:
      in.MiddleHeld = true;
      in.MiddlePress.fetch_add(1);
      break;
    case WM_LBUTTONUP:
      in.LeftHeld = false;
      break;
    case WM_MBUTTONUP:
      in.MiddleHeld = false;
      break;
    case WM_RBUTTONUP:
      in.RightHeld = false;
      break;
    case WM_RBUTTONDOWN:
      in.RightHeld = true;
      in.RightPress.fetch_add(1);
      // With a popup menu the press is still counted, but the listeners do not get it.
      if (PopupMenu.load() != nullptr) {
        PopupMenuOpenAt(LParamX(lParam), LParamY(lParam));
        return 0;
      }
      break;
    case WM_CONTEXTMENU:
      if (PopupMenu.load() != nullptr) {
        // An lParam of -1 marks a request from the keyboard, which has no position, so the menu
        // opens at the pointer. Other requests are only swallowed, because the right button press
        // has already opened the menu.
        if (lParam == -1) PopupMenuOpenAt(MousePositionX(), MousePositionY());
        return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      // The high word is signed: 0xFF88 is -120, one step back with the usual WHEEL_DELTA of 120.
      // A turn of 60 adds 0 and is not carried over.
      const int16_t delta = static_cast<int16_t>((static_cast<uint32_t>(wParam) >> 16) & 0xFFFF);
      in.Wheel.fetch_add(delta / WHEEL_DELTA);  // rounded toward zero
      break;
    }
    case WM_EXITMENULOOP:
      // The picture under the menu is composed and shown again.
      if (Layers != nullptr) ScreenRefreshRequest(*this);
      break;
    case MovieCreateMessage: {
      MediaDoorGet().MovieGraphCreate(app.ApplicationWindow);
      break;
    }
    case MovieReleaseMessage: {
      MediaDoorGet().MovieGraphRelease();
      break;
    }
    case ConfirmMessage:
      // Both parameters are pointers to strings, which the sender has to keep alive until the box
      // is closed. An answer other than OK gives 0.
      return MessageBoxShow(this, reinterpret_cast<const char*>(lParam), reinterpret_cast<const char*>(wParam),
                            MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST) == IDOK
                 ? 1
                 : 0;
    case NoticeMessage:
      MessageBoxShow(this, reinterpret_cast<const char*>(lParam), reinterpret_cast<const char*>(wParam),
                     MB_OK | MB_ICONWARNING | MB_TOPMOST);
      return 1;
    case YesNoMessage:
      return MessageBoxShow(this, reinterpret_cast<const char*>(lParam), reinterpret_cast<const char*>(wParam),
                            MB_YESNO | MB_ICONWARNING | MB_TOPMOST) == IDYES
                 ? 1
                 : 0;
    case CursorShowMessage:
      CursorShow(true);
      CursorHidden = 0;
      return 0;
    case CursorHideMessage:
      CursorShow(false);
      CursorHidden = 1;
      return 0;
    default:
      break;
  }
  // Listeners come before the default handling, so they see WM_CLOSE while the window still
  // exists.
  ListenersDispatch(msg, wParam, lParam);
  return DefaultProc(msg, wParam, lParam);
}

}  // namespace kiru
