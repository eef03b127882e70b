// The engine's window message model.
//
// Objects that receive messages derive from MessageTarget and are created and
// destroyed on the main thread. Any thread may post a message (queued) or
// send one (the sender waits for the result); the main thread runs every
// handler from MessageLoopRun(), or from MessagePump() / MessagePumpWait()
// while it sits in a modal box or menu. Timers deliver WM_TIMER on the main
// thread, on the platform clock.
//
// Order: each pass of the loop hands out the sent messages, then the posted
// ones, then the input of the windows (platform/video.h) one event at a time
// with whatever that input sent or posted handed out before the next event,
// and fires the due timers last, once the queue is served. A pass serves the
// posted messages that were queued when it came to them; what their handlers
// post waits for the next pass, so a handler that keeps posting holds up
// neither the input nor the timers.
#pragma once

#include <cstdint>
#include <string>

namespace kiru {

// ---- System message numbers -------------------------------------------
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_ENDSESSION = 0x0016;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_CONTEXTMENU = 0x007B;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;
constexpr uint32_t WM_WTSSESSION_CHANGE = 0x02B1;
constexpr uint32_t MM_MCINOTIFY = 0x03B9;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// WM_ACTIVATE wParam (low word).
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;
constexpr uintptr_t WA_CLICKACTIVE = 2;

// WM_WTSSESSION_CHANGE wParam.
constexpr uintptr_t WTS_CONSOLE_CONNECT = 1;
constexpr uintptr_t WTS_CONSOLE_DISCONNECT = 2;
constexpr uintptr_t WTS_SESSION_LOCK = 7;
constexpr uintptr_t WTS_SESSION_UNLOCK = 8;

// Mouse messages: button state bits of wParam; the wheel step.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// Key messages: lParam bit 30 is set when the key was already down (repeat).
constexpr intptr_t KF_PREVIOUS_STATE_BIT = intptr_t{1} << 30;

// Virtual-key codes (the key codes of the engine's settings and scripts).
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F24
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// ---- The engine's private messages (sent or posted to the main thread) ----
constexpr uint32_t WindowCreateMessage = 0x8001;   // app window; lParam = window object
constexpr uint32_t WindowDestroyMessage = 0x8002;  // app window; lParam = window object
constexpr uint32_t SaveMenuMessage = 0x8003;       // game window; wParam flags, lParam point
constexpr uint32_t LoadMenuMessage = 0x8004;       // game window; as SaveMenuMessage
constexpr uint32_t FontMenuMessage = 0x8005;       // game window; as SaveMenuMessage
constexpr uint32_t ListenerWakeMessage = 0x8007;   // game window; reaches the listeners
constexpr uint32_t MovieCreateMessage = 0x8008;    // app window (sent)
constexpr uint32_t MovieReleaseMessage = 0x8009;   // app window (posted)
constexpr uint32_t ConfirmMessage = 0x800A;        // wParam caption, lParam text; 1 for OK
constexpr uint32_t CursorShowMessage = 0x800B;
constexpr uint32_t CursorHideMessage = 0x800C;
constexpr uint32_t SystemDataSaveMessage = 0x800D;   // app window; 1 or 0
constexpr uint32_t AlreadyDataSaveMessage = 0x800E;  // app window; 1 or 0
constexpr uint32_t SaveFileDialogMessage = 0x800F;   // game window; wParam = request
constexpr uint32_t NoticeMessage = 0x8010;           // wParam caption, lParam text; 1
constexpr uint32_t YesNoMessage = 0x8011;            // wParam caption, lParam text; 1 for Yes
constexpr uint32_t TextWindowEraseMessage = 0x8064;  // game window (posted); reaches the listeners

// Packing of a client point into lParam (x low word, y high word; signed).
inline intptr_t PointToLParam(int x, int y) {
  return static_cast<intptr_t>(
      static_cast<uint32_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF)));
}
inline int LParamX(intptr_t l) { return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF); }
inline int LParamY(intptr_t l) { return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF); }

// ---- Message targets ----------------------------------------------------
class MessageTarget {
 public:
  // Registers the target; from now on messages may be posted and sent to it.
  MessageTarget();
  // Unregisters the target: its queued messages and timers are dropped and
  // senders still waiting on it get 0.
  virtual ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  // Handles one message on the main thread.
  virtual intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
};

// Queues a message for the target; any thread. False when the target is not
// registered (the message is dropped).
bool MessagePost(MessageTarget* target, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

// Runs the target's handler and returns its result. On the main thread the
// handler is called directly; from another thread the message is queued, the
// main loop is woken and the caller blocks until the main thread has run it.
// Returns 0 at once when the target is not registered, when the message loop
// has ended, or when the target goes away before the message is handled.
intptr_t MessageSend(MessageTarget* target, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

// The main loop: serves window input, posted and sent messages and timers until
// MessageQuitPost() is called; returns the quit code. Main thread only; runs
// PlatformInit() first if that has not been done. Sends that arrive before
// the loop first runs wait for it; when it returns, sends still waiting get
// 0, and later sends return 0 at once until it runs again (so a thread that
// sends is best started before the first run or from inside the loop). A
// quit posted while no loop runs ends the next run at once.
int MessageLoopRun();

// Serves everything that is pending (window input, sent and posted
// messages, due timers) without blocking; modal code on the main thread calls
// it while its box or menu is up. Returns false once a quit has been posted
// (the quit stays pending for the main loop). Main thread only.
bool MessagePump();
// The same after waiting, at most `maxWaitMs` (real time), for something to
// serve; what modal code calls between its frames.
bool MessagePumpWait(uint32_t maxWaitMs);

// Asks the main loop to end with `code`; any thread.
void MessageQuitPost(int code);
// Drops a quit that is pending while no loop runs (shutdown posts one when it
// destroys the windows after the loop has ended).
void MessageQuitDrop();

// Starts (or restarts) timer `id` of the target: WM_TIMER with wParam = id
// every `ms` milliseconds of the platform clock, on the main thread, until
// TimerKill(). False when the target is not registered.
bool TimerSet(MessageTarget* target, uintptr_t id, uint32_t ms);
// Stops the timer; false when it did not exist.
bool TimerKill(MessageTarget* target, uintptr_t id);

// Whether the caller runs on the main thread (the thread that runs the
// message loop and every video call of the platform).
bool IsMainThread();

// Initialises the platform's video, events and timers on the main thread;
// works without a display on the offscreen video driver. True when it is
// ready (also when it already was).
bool PlatformInit();
// What the libraries wrote while the last PlatformInit() that failed tried
// to start the video system (kept off the terminal while it tried).
std::string PlatformInitLibraryMessages();
// Ends what PlatformInit() started.
void PlatformShutdown();
// The engine's executable asks for its leak check (in sanitizer builds) to run
// inside PlatformShutdown(), while the display libraries are still loaded.
void PlatformLeakCheckAtShutdownSet(bool on);
// Whether PlatformInit() has succeeded and PlatformShutdown() not yet run.
bool PlatformReady();

}  // namespace kiru
