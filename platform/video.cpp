/*
 * Turns SDL's events and windows into window messages for a MessageTarget and draws each window's
 * picture with what lies over it. SDL events enter at VideoSdlEventDeliver, become VideoInput and
 * pass through InputDeliver, which offers them to the top modal UI, then to the children, then to
 * the target. Input made by the program joins the same path, directly through VideoInputDeliver or
 * by way of SDL's queue through VideoInputQueue. Pixels go through PictureCreate and PictureUpload
 * into a texture that Present draws, unless the window is accelerated and its presenter does the
 * drawing. The list of living windows is the shared state: events and pointers are checked against
 * it before a window is used.
 */
#include "platform/video.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/display_map.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/movie_picture.h"
#include "platform/video_child.h"
#include "platform/video_gl.h"
#include "platform/video_sdl.h"

namespace kiru {

struct VideoWindow::Impl {
  // The window, renderer and texture are owned here and released in ~VideoWindow. Renderer and
  // texture stay null until a picture or a renderer is asked for, and for as long as the window is
  // accelerated.
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  uint32_t id = 0;
  uint32_t buttons = 0;  // MK_ bits of the buttons held
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  uint64_t shownSerial = 0;  // when the window was last shown (0: hidden)
  bool software = false;     // the renderer draws into the window's memory
  // The output holds the whole picture as the last present drew it, at this
  // output size; anything that may disturb it clears the mark.
  bool outputKept = false;
  // The output size at the time outputKept was set; PresentChanged compares it with the current
  // size to notice a resize.
  int outputWidth = 0;
  int outputHeight = 0;
  // The wish is kept apart from the renderer, because VerticalSyncSet may be called before
  // RendererEnsure has made one.
  bool verticalSync = false;
  // An accelerated window's side (platform/video_gl.h); null for the others.
  std::unique_ptr<VideoGlState> gl;
};

namespace {

constexpr intptr_t kHitClient = 1;
// In a WM_KEYUP's lParam, bit 30 says the key was down before and bit 31 that it is being
// released; both are set for every key-up.
constexpr intptr_t kKeyUpBits = (intptr_t{1} << 30) | (intptr_t{1} << 31);

// The windows alive, in the order they were made (main thread).
std::vector<VideoWindow*>& Windows() {
  // Allocated once and not deleted, so the list is still usable while static objects are being
  // destroyed at exit. It holds plain pointers and owns no window.
  static std::vector<VideoWindow*>* windows = new std::vector<VideoWindow*>;
  return *windows;
}

uint64_t g_showSerial = 0;

// The event type of input queued through VideoInputQueue; 0 until the first
// window registers it.
std::atomic<uint32_t> g_inputEventType{0};

// Gives null for an id whose window has been destroyed, which can happen because events wait in
// SDL's queue. Callers drop such events.
VideoWindow* WindowFromId(uint32_t id) {
  for (VideoWindow* w : Windows()) {
    if (w->impl().id == id) return w;
  }
  return nullptr;
}

bool IsHeadlessDriverName(const char* driver) {
  return driver != nullptr && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

// Counts the bits a pixel occupies, not those that carry colour: a 24-bit colour format stored in
// 4 bytes gives 32, and a 15-bit one in 2 bytes gives 16. Formats below 2 bytes keep SDL's own bit
// count, and an unknown format gives 0.
int32_t StoredBitsPerPixel(uint32_t format) {
  const int bytes = SDL_BYTESPERPIXEL(format);
  if (bytes >= 2) return bytes * 8;
  return SDL_BITSPERPIXEL(format);
}

// ---- key codes ----------------------------------------------------------------

struct KeyPair {
  int32_t sdl;
  int vk;
};

constexpr int kVkApps = 0x5D;
constexpr int kVkClear = 0x0C;

// Keys whose SDL key code names them (letters, digits and the function keys
// are computed).
constexpr KeyPair kKeys[] = {
    {SDLK_RETURN, VK_RETURN}, {SDLK_ESCAPE, VK_ESCAPE},  {SDLK_BACKSPACE, VK_BACK},   {SDLK_TAB, VK_TAB},
    {SDLK_SPACE, VK_SPACE},   {SDLK_LCTRL, VK_CONTROL},  {SDLK_RCTRL, VK_CONTROL},    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},  {SDLK_LALT, VK_MENU},      {SDLK_RALT, VK_MENU},        {SDLK_PAUSE, VK_PAUSE},
    {SDLK_PAGEUP, VK_PRIOR},  {SDLK_PAGEDOWN, VK_NEXT},  {SDLK_END, VK_END},          {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},     {SDLK_UP, VK_UP},          {SDLK_RIGHT, VK_RIGHT},      {SDLK_DOWN, VK_DOWN},
    {SDLK_INSERT, VK_INSERT}, {SDLK_DELETE, VK_DELETE},  {SDLK_APPLICATION, kVkApps}, {SDLK_MENU, kVkApps},
    {SDLK_CAPSLOCK, 0x14},    {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},     {SDLK_PRINTSCREEN, 0x2C},
    {SDLK_LGUI, 0x5B},        {SDLK_RGUI, 0x5C},         {SDLK_SEMICOLON, 0xBA},      {SDLK_EQUALS, 0xBB},
    {SDLK_COMMA, 0xBC},       {SDLK_MINUS, 0xBD},        {SDLK_PERIOD, 0xBE},         {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},   {SDLK_LEFTBRACKET, 0xDB},  {SDLK_BACKSLASH, 0xDC},      {SDLK_RIGHTBRACKET, 0xDD},
    {SDLK_QUOTE, 0xDE},       {SDLK_CLEAR, kVkClear},
};

// Keypad keys, by scan code: the code with NumLock on, and with it off (0:
// the same either way).
struct PadKey {
  SDL_Scancode scancode;
  int vk;
  int vkNumLockOff;
};
// VirtualKeyFromSdl searches this table before the others. A 0 in the last column makes NumLock
// irrelevant, so keypad Enter is VK_RETURN in both states.
constexpr PadKey kPad[] = {
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, VK_DOWN},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, VK_NEXT},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, VK_LEFT},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, kVkClear},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, VK_RIGHT},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, VK_UP},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, VK_PRIOR},
};

// ---- delivery -------------------------------------------------------------------

intptr_t Deliver(VideoWindow& window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // A window without a target swallows the message and answers 0.
  MessageTarget* target = window.Target();
  return target != nullptr ? MessageSend(target, msg, wParam, lParam) : 0;
}

// Buttons come from the window's own record and Shift and Control from SDL's current state, so the
// record must be updated before this is called.
uintptr_t MouseKeyFlags(const VideoWindow& window) {
  uintptr_t flags = window.impl().buttons;
  const SDL_Keymod mod = SDL_GetModState();
  if ((mod & KMOD_SHIFT) != 0) flags |= MK_SHIFT;
  if ((mod & KMOD_CTRL) != 0) flags |= MK_CONTROL;
  return flags;
}

// The window's input, as a player gives it: to the modal UI on top, else as
// window messages to the target. `altHeld`: Alt was down with the key.
void InputDeliver(VideoWindow& window, const VideoInput& input, bool altHeld) {
  VideoWindow::Impl& w = window.impl();
  // Buttons and the pointer are kept also while a modal UI has them, so the
  // flags and the wheel's position stay right afterwards.
  switch (input.kind) {
    case VideoInputKind::kMouseMove:
    case VideoInputKind::kButtonDown:
    case VideoInputKind::kButtonUp:
      w.mouseX = input.x;
      w.mouseY = input.y;
      break;
    default:
      break;
  }
  if (input.kind == VideoInputKind::kButtonDown) w.buttons |= VideoButtonKeyFlag(input.virtualKey);
  if (input.kind == VideoInputKind::kButtonUp) w.buttons &= ~VideoButtonKeyFlag(input.virtualKey);

  // A modal UI takes everything, the close request included, and neither children nor target hear
  // of it.
  if (ModalUi* ui = window.ModalUiTop()) {
    ui->InputAdd(input);
    return;
  }
  // A child that takes the input ends the delivery; only what it refuses becomes a message to the
  // target.
  if (VideoChildInput(window, input, altHeld)) return;
  switch (input.kind) {
    case VideoInputKind::kKeyDown:
    case VideoInputKind::kKeyUp: {
      // A key without a virtual key code has no message to be sent as.
      if (input.virtualKey == 0) return;
      const int vk = input.virtualKey;
      // Keys pressed with Alt held (and F10, and Alt itself) are system keys.
      const bool system = altHeld || vk == VK_MENU || vk == VK_F1 + 9;
      if (input.kind == VideoInputKind::kKeyDown) {
        // The low word of lParam is the repeat count, here 1 for every message. An auto-repeated
        // key is told apart by the previous-state bit.
        Deliver(window, system ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<uintptr_t>(vk),
                1 | (input.repeat ? KF_PREVIOUS_STATE_BIT : 0));
      } else {
        Deliver(window, system ? WM_SYSKEYUP : WM_KEYUP, static_cast<uintptr_t>(vk), 1 | kKeyUpBits);
      }
      return;
    }
    case VideoInputKind::kMouseMove:
      // The cursor message goes first, as on the system, so the target can choose the pointer's
      // shape before it handles the move. Its lParam holds the hit code in the low word and the
      // causing message in the high word.
      Deliver(window, WM_SETCURSOR, 0, kHitClient | (intptr_t{WM_MOUSEMOVE} << 16));
      Deliver(window, WM_MOUSEMOVE, MouseKeyFlags(window), PointToLParam(input.x, input.y));
      return;
    case VideoInputKind::kButtonDown:
    case VideoInputKind::kButtonUp: {
      const bool down = input.kind == VideoInputKind::kButtonDown;
      const uint32_t msg = VideoButtonMessage(input.virtualKey, down);
      if (msg == 0) return;
      // The flags name the buttons held after the change, as the system's do.
      Deliver(window, msg, MouseKeyFlags(window), PointToLParam(input.x, input.y));
      return;
    }
    case VideoInputKind::kWheel: {
      // The delta must fit the signed 16-bit high word of wParam. 273 notches give 32760 and fit;
      // 274 would give 32880 and are cut to 32767.
      const long delta = std::clamp<long>(static_cast<long>(input.notches) * WHEEL_DELTA, -32768L, 32767L);
      // The step through uint16_t stops a negative delta from spreading its sign over the upper
      // bits: one notch back, -120, becomes 0xFF88 in the high word and leaves the flags below
      // intact.
      const uintptr_t wParam =
          (static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | MouseKeyFlags(window);
      // A wheel input carries no position of its own, so the last one kept from a move or button
      // is used.
      Deliver(window, WM_MOUSEWHEEL, wParam, PointToLParam(w.mouseX, w.mouseY));
      return;
    }
    case VideoInputKind::kClose:
      Deliver(window, WM_CLOSE, 0, 0);
      return;
  }
}

// A wheel turned by a part of a notch keeps its part: the delta is rounded,
// not the notches.
void WheelDeliver(VideoWindow& window, double notches) {
  if (ModalUi* ui = window.ModalUiTop()) {
    VideoInput input;
    input.kind = VideoInputKind::kWheel;
    input.notches = static_cast<int32_t>(notches);
    ui->InputAdd(input);
    return;
  }
  VideoWindow::Impl& w = window.impl();
  // A quarter of a notch gives 30 here, where rounding the notches first would give 0. The result
  // is limited to the same 16-bit range as in InputDeliver.
  const long delta = std::clamp(std::lround(notches * WHEEL_DELTA), -32768L, 32767L);
  const uintptr_t wParam =
      (static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | MouseKeyFlags(window);
  Deliver(window, WM_MOUSEWHEEL, wParam, PointToLParam(w.mouseX, w.mouseY));
}

void KeyEventDeliver(VideoWindow& window, const SDL_KeyboardEvent& key) {
  VideoInput input;
  input.kind = key.type == SDL_KEYDOWN ? VideoInputKind::kKeyDown : VideoInputKind::kKeyUp;
  // NumLock and Alt are read from the event's own modifiers, so they are those of the moment of
  // the key press and not of its delivery.
  input.virtualKey = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode, (key.keysym.mod & KMOD_NUM) != 0);
  input.repeat = key.type == SDL_KEYDOWN && key.repeat != 0;
  if (input.virtualKey == 0) return;
  InputDeliver(window, input, (key.keysym.mod & KMOD_ALT) != 0);
}

// Buttons beyond these three give 0, which the caller takes as a sign to drop the event.
int ButtonFromSdl(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return kVideoButtonLeft;
    case SDL_BUTTON_RIGHT:
      return kVideoButtonRight;
    case SDL_BUTTON_MIDDLE:
      return kVideoButtonMiddle;
    default:
      return 0;
  }
}

void WindowEventDeliver(VideoWindow& window, const SDL_WindowEvent& event) {
  // Whatever happened to the window, the next present draws all of it.
  window.impl().outputKept = false;
  switch (event.event) {
    // The two directions mirror each other: on gaining the focus the target is activated before
    // the children, on losing it the children are deactivated before the target.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Deliver(window, WM_ACTIVATE, WA_ACTIVE, 0);
      VideoChildrenActivate(window, true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      VideoChildrenActivate(window, false);
      Deliver(window, WM_ACTIVATE, WA_INACTIVE, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // A target repaints in its own way on WM_PAINT; without one nobody would, so the window
      // presents what it already holds.
      if (window.Target() != nullptr) {
        Deliver(window, WM_PAINT, 0, 0);
      } else {
        window.Present();
      }
      break;
    // Sent through InputDeliver and not straight to the target, so that a modal UI on top receives
    // the close request instead.
    case SDL_WINDOWEVENT_CLOSE: {
      VideoInput input;
      input.kind = VideoInputKind::kClose;
      InputDeliver(window, input, false);
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      // In desktop full screen the move comes from the mode change, and the target is not told of
      // it as a new position.
      if (!window.DesktopFullScreen()) Deliver(window, WM_MOVE, 0, PointToLParam(event.data1, event.data2));
      break;
    default:
      break;
  }
}

// The process is asked to end: every bound window hears of it; without one
// the main loop ends.
void QuitDeliver() {
  // The targets are collected first because a handler may create or destroy windows, which would
  // change the list under a loop that walks it.
  std::vector<MessageTarget*> targets;
  for (VideoWindow* w : Windows()) {
    if (w->Target() != nullptr) targets.push_back(w->Target());
  }
  if (targets.empty()) {
    MessageQuitPost(0);
    return;
  }
  for (MessageTarget* target : targets) MessageSend(target, WM_ENDSESSION, 1, 0);
}

// Typed text goes to the modal UI on top, else to the focused child; the
// input method's composition only to a child (a UI leaves it to the input
// method's own window).
void TextEventDeliver(VideoWindow& window, const SDL_Event& event) {
  if (event.type == SDL_TEXTINPUT) {
    if (ModalUi* ui = window.ModalUiTop()) {
      ui->TextAdd(event.text.text);
    } else {
      VideoChildText(window, event.text.text);
    }
  } else if (window.ModalUiTop() == nullptr) {
    // While a modal UI is up, composition events are dropped here and do not reach the child below
    // it.
    VideoChildComposition(window, event.edit.text, event.edit.start);
  }
}

// Undoes the packing of VideoInputQueue: bits 0-3 of code are the kind, bit 4 is the repeat mark
// and bits 8-23 are the virtual key. A repeated key 0x41 thus arrives as 0x4110 plus its kind. The
// two must be changed together.
void QueuedInputDeliver(const SDL_UserEvent& event) {
  VideoWindow* window = WindowFromId(event.windowID);
  // The window may have been destroyed between queueing and delivery; the id then finds nothing.
  if (window == nullptr) return;
  VideoInput input;
  input.kind = static_cast<VideoInputKind>(event.code & 0xF);
  input.repeat = (event.code & 0x10) != 0;
  input.virtualKey = (event.code >> 8) & 0xFFFF;
  // The pointers carry plain numbers. Going through the signed intptr_t keeps negative coordinates
  // and notches negative.
  const intptr_t a = reinterpret_cast<intptr_t>(event.data1);
  const intptr_t b = reinterpret_cast<intptr_t>(event.data2);
  if (input.kind == VideoInputKind::kWheel) {
    input.notches = static_cast<int32_t>(a);
  } else {
    input.x = static_cast<int32_t>(a);
    input.y = static_cast<int32_t>(b);
  }
  // The queued event has no room for Alt, so its state is taken now, at delivery.
  InputDeliver(*window, input, KeyModifierHeld(VK_MENU));
}

}  // namespace

// ---- key codes -------------------------------------------------------------------

int VirtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode, bool numLock) {
  // A keypad key is recognised by its scan code or by the key code SDL derives from it, so a
  // caller that knows only one of them still gets a match. With NumLock off keypad 7 gives
  // VK_HOME, with it on VK_NUMPAD0 + 7.
  for (const PadKey& p : kPad) {
    if (p.scancode == sdlScancode || SDL_SCANCODE_TO_KEYCODE(p.scancode) == sdlKeycode) {
      return !numLock && p.vkNumLockOff != 0 ? p.vkNumLockOff : p.vk;
    }
  }
  // SDL names letters by their lower-case character and virtual keys by the upper-case one, so
  // SDLK_d, three after SDLK_a, becomes 'A' + 3 = 'D'.
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) return 'A' + (sdlKeycode - SDLK_a);
  if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) return '0' + (sdlKeycode - SDLK_0);
  if (sdlKeycode >= SDLK_F1 && sdlKeycode <= SDLK_F12) return VK_F1 + (sdlKeycode - SDLK_F1);
  // SDL's codes for F13 to F24 do not follow on from F12, while the virtual keys do, hence a
  // second range with an offset of 12.
  if (sdlKeycode >= SDLK_F13 && sdlKeycode <= SDLK_F24) return VK_F1 + 12 + (sdlKeycode - SDLK_F13);
  for (const KeyPair& k : kKeys) {
    if (k.sdl == sdlKeycode) return k.vk;
  }
  return 0;
}

// The reverse of VirtualKeyFromSdl, but not an exact one: several SDL keys share a virtual key and
// the first entry in the table wins, so VK_CONTROL gives the left Control key and VK_RETURN the
// main Enter. An unknown code gives 0.
int32_t SdlKeycodeFromVirtualKey(int vk) {
  if (vk >= 'A' && vk <= 'Z') return SDLK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return SDLK_0 + (vk - '0');
  if (vk >= VK_F1 && vk < VK_F1 + 12) return SDLK_F1 + (vk - VK_F1);
  if (vk >= VK_F1 + 12 && vk < VK_F1 + 24) return SDLK_F13 + (vk - VK_F1 - 12);
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.sdl;
  }
  // Only the NumLock-on codes are searched. The navigation codes were already answered from kKeys,
  // so VK_HOME gives the Home key and not keypad 7.
  for (const PadKey& p : kPad) {
    if (p.vk == vk) return SDL_SCANCODE_TO_KEYCODE(p.scancode);
  }
  return 0;
}

// ---- events ------------------------------------------------------------------------

void VideoSdlEventDeliver(const SDL_Event& event) {
  // The type is handed out by SDL at run time, so it cannot be a case of the switch. Main thread
  // only, since what follows walks the window list.
  const uint32_t inputType = g_inputEventType.load();
  if (inputType != 0 && event.type == inputType) {
    QueuedInputDeliver(event.user);
    return;
  }
  VideoWindow* window = nullptr;
  switch (event.type) {
    case SDL_QUIT:
      QuitDeliver();
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if ((window = WindowFromId(event.key.windowID)) != nullptr) KeyEventDeliver(*window, event.key);
      return;
    case SDL_MOUSEMOTION:
      if ((window = WindowFromId(event.motion.windowID)) != nullptr) {
        VideoInput input;
        input.kind = VideoInputKind::kMouseMove;
        input.x = event.motion.x;
        input.y = event.motion.y;
        // With a logical size set on an SDL renderer, SDL itself converts pointer positions to
        // picture coordinates. An accelerated window has no such renderer and must map them here.
        if (window->Accelerated()) VideoGlPointerMap(*window, window->impl().window, input.x, input.y);
        InputDeliver(*window, input, false);
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if ((window = WindowFromId(event.button.windowID)) != nullptr) {
        VideoInput input;
        input.kind = event.type == SDL_MOUSEBUTTONDOWN ? VideoInputKind::kButtonDown : VideoInputKind::kButtonUp;
        input.virtualKey = ButtonFromSdl(event.button.button);
        input.x = event.button.x;
        input.y = event.button.y;
        if (window->Accelerated()) VideoGlPointerMap(*window, window->impl().window, input.x, input.y);
        // An unknown button has to stop here, because VideoButtonKeyFlag would count 0 as the
        // middle button.
        if (input.virtualKey != 0) InputDeliver(*window, input, false);
      }
      return;
    case SDL_MOUSEWHEEL:
      if ((window = WindowFromId(event.wheel.windowID)) != nullptr) {
        // The precise value carries parts of a notch; when it is zero the whole-notch value is
        // used.
        double notches = event.wheel.preciseY != 0.0f ? event.wheel.preciseY : event.wheel.y;
        // With a flipped direction, as in natural scrolling, SDL reports the opposite sign;
        // negating brings it back to the usual one.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        WheelDeliver(*window, notches);
      }
      return;
    case SDL_WINDOWEVENT:
      if ((window = WindowFromId(event.window.windowID)) != nullptr) WindowEventDeliver(*window, event.window);
      return;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      if ((window = WindowFromId(event.type == SDL_TEXTINPUT ? event.text.windowID : event.edit.windowID)) != nullptr) {
        TextEventDeliver(*window, event);
      }
      return;
    default:
      return;
  }
}

void VideoInputDeliver(VideoWindow& window, const VideoInput& input) {
  // The order of the tests matters: the window list belongs to the main thread, so it may be
  // searched only once the thread is known. In any other case the input is dropped without notice.
  if (IsMainThread() && VideoWindowExists(&window)) InputDeliver(window, input, KeyModifierHeld(VK_MENU));
}

// Touches only the atomic type, the window's id and SDL's event queue, and not the window list.
// The caller must keep the window alive during the call; after it, only the id is stored. Returns
// false until a window has registered the event type.
bool VideoInputQueue(const VideoWindow& window, const VideoInput& input) {
  const uint32_t type = g_inputEventType.load();
  if (type == 0) return false;
  SDL_Event e{};
  e.type = type;
  e.user.windowID = window.impl().id;
  e.user.code = static_cast<Sint32>(static_cast<uint32_t>(input.kind) | (input.repeat ? 0x10u : 0u) |
                                    (static_cast<uint32_t>(input.virtualKey & 0xFFFF) << 8));
  if (input.kind == VideoInputKind::kWheel) {
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(input.notches));
  } else {
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(input.x));
    e.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(input.y));
  }
  // SDL answers 1 only for an event really queued; 0 means an event filter took it and a negative
  // value an error.
  if (SDL_PushEvent(&e) != 1) return false;
  // Woken after the push, so that the loop finds the event when it looks.
  MessageLoopWake();
  return true;
}

// ---- the window ------------------------------------------------------------------

VideoWindow* VideoWindow::Create(MessageTarget* target, const std::string& utf8Title, int32_t x, int32_t y,
                                 int32_t width, int32_t height, const VideoWindowStyle& style) {
  // Null off the main thread or when the platform cannot start; callers must test the result.
  if (!IsMainThread() || !PlatformInit()) return nullptr;
  // Registered once for the process. SDL answers the highest value when it has no types left; the
  // stored type then stays 0 and the next Create tries again.
  if (g_inputEventType.load() == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) g_inputEventType.store(type);
  }
  // Windows start hidden, so nothing appears before Show is called.
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (!style.frame) flags |= SDL_WINDOW_BORDERLESS;
  if (!style.taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
  std::unique_ptr<VideoGlState> gl;
  SDL_Window* sdl = nullptr;
  if (style.accelerated) {
    gl = std::make_unique<VideoGlState>();
    sdl = VideoGlWindowCreate(utf8Title.c_str(), x, y, std::max(width, 1), std::max(height, 1), flags, *gl);
  }
  // The way for plain windows and the fallback when no accelerated one could be made. Sizes below
  // 1 are raised to 1.
  if (sdl == nullptr) sdl = SDL_CreateWindow(utf8Title.c_str(), x, y, std::max(width, 1), std::max(height, 1), flags);
  if (sdl == nullptr) return nullptr;
  VideoWindow* window = new VideoWindow;
  window->impl_ = new Impl;
  window->impl_->window = sdl;
  // Moved in after the fallback too, so a non-null gl does not by itself mean an accelerated
  // window; Accelerated() looks at the presenter.
  window->impl_->gl = std::move(gl);
  window->impl_->id = SDL_GetWindowID(sdl);
  window->target_ = target;
  Windows().push_back(window);
  return window;
}

VideoWindow::~VideoWindow() {
  // A modal UI over the window ends with it; it lets go of what it drew with.
  while (!uis_.empty()) {
    ModalUi* ui = uis_.back();
    uis_.pop_back();
    ui->HostGone();
  }
  VideoChildrenWindowGone(*this);
  std::erase(Windows(), this);
  // The order is fixed: SDL frees a renderer's textures along with it, so the texture must go
  // before the renderer, and the renderer and the GL state must go before the window they draw
  // into.
  PictureDestroy();
  impl_->gl.reset();
  if (impl_->renderer != nullptr) SDL_DestroyRenderer(impl_->renderer);
  SDL_DestroyWindow(impl_->window);
  delete impl_;
}

namespace {

// Makes the renderer at first need and returns true at once when there is one, so it can be called
// before every use. False means there is nothing to draw with through SDL.
bool RendererEnsure(VideoWindow::Impl& w) {
  if (w.renderer != nullptr) return true;
  // An accelerated window draws through its own context.
  if (w.gl != nullptr && w.gl->presenter != nullptr) return false;
  // Without a display (the offscreen and dummy drivers) there is nothing to
  // accelerate: the software renderer draws into the window's memory.
  const bool headless = VideoDriverHeadless();
  // Has to be set before the renderer is created, as SDL reads it when it sets up the window's
  // memory.
  if (headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!headless) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  // Reached without a display, and also when no renderer could be made in the ordinary way.
  if (w.renderer == nullptr) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (w.renderer != nullptr) SDL_SetRenderDrawBlendMode(w.renderer, SDL_BLENDMODE_BLEND);
  if (w.renderer != nullptr && w.verticalSync) SDL_RenderSetVSync(w.renderer, 1);
  SDL_RendererInfo info;
  // Asked of SDL and not concluded from the branch taken, because the first call may also have
  // ended up with a software renderer. Present relies on this to know whether the output survives.
  w.software =
      w.renderer != nullptr && SDL_GetRendererInfo(w.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  w.outputKept = false;
  return w.renderer != nullptr;
}

}  // namespace

bool VideoWindow::PictureCreate(int32_t width, int32_t height) {
  // The old picture goes first, so after a failure the window has none and HasPicture() is false.
  PictureDestroy();
  if (Accelerated()) {
    pictureWidth_ = width;
    pictureHeight_ = height;
    // An accelerated window has no SDL texture; its picture exists as a size here and in the
    // presenter.
    impl_->gl->presenter->PictureSet(width, height);
    return true;
  }
  impl_->outputKept = false;
  if (!RendererEnsure(*impl_)) return false;
  // The picture keeps its size; a larger window (full screen) scales it
  // keeping its aspect, with black bars.
  SDL_RenderSetLogicalSize(impl_->renderer, width, height);
  // The format has 32 bits per pixel with the top byte unused, matching the uint32_t pixels that
  // PictureUpload copies unchanged.
  impl_->texture =
      SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (impl_->texture == nullptr) return false;
  // Set only once the texture exists, so a non-zero size on an unaccelerated window means a usable
  // picture.
  pictureWidth_ = width;
  pictureHeight_ = height;
  return true;
}

void VideoWindow::PictureDestroy() {
  if (impl_->texture != nullptr) SDL_DestroyTexture(impl_->texture);
  impl_->texture = nullptr;
  pictureWidth_ = 0;
  pictureHeight_ = 0;
}

bool VideoWindow::HasPicture() const { return Accelerated() ? pictureWidth_ > 0 : impl_->texture != nullptr; }

void VideoWindow::PictureUpload(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels,
                                ptrdiff_t pitch) {
  // Accelerated windows have no texture either, so for them the call does nothing.
  if (impl_->texture == nullptr || pixels == nullptr) return;
  // The rectangle is cut to the picture. With x = -10 and width = 30, left is 0 and right is 20,
  // so 20 pixels a row are copied, beginning with the source's eleventh.
  const int32_t left = std::max(x, 0);
  const int32_t top = std::max(y, 0);
  const int32_t right = std::min(x + width, pictureWidth_);
  const int32_t bottom = std::min(y + height, pictureHeight_);
  if (right <= left || bottom <= top) return;
  const SDL_Rect rect{left, top, right - left, bottom - top};
  // pitch counts pixels, not bytes, and may be negative for rows stored bottom up. The offset
  // skips the source rows and columns that were cut off.
  const uint32_t* first = pixels + static_cast<ptrdiff_t>(top - y) * pitch + (left - x);
  // The rows go straight into the texture's memory (the software renderer's
  // texture itself; a hardware renderer's upload buffer), whichever way the
  // source stores them.
  void* memory = nullptr;
  int memoryPitch = 0;
  // Locking gives memory at the rectangle's own top left, with contents that are not to be read.
  // Every locked pixel must therefore be written, as the loop does.
  if (SDL_LockTexture(impl_->texture, &rect, &memory, &memoryPitch) != 0) return;
  const size_t bytes = static_cast<size_t>(rect.w) * sizeof(uint32_t);
  auto* to = static_cast<uint8_t*>(memory);
  for (int32_t row = 0; row < rect.h; ++row) {
    // memoryPitch is in bytes and pitch in pixels, which is why one is added to a byte pointer and
    // the other to a pixel pointer. Rows are copied singly because the two strides may differ.
    std::memcpy(to + static_cast<ptrdiff_t>(row) * memoryPitch, first + static_cast<ptrdiff_t>(row) * pitch, bytes);
  }
  SDL_UnlockTexture(impl_->texture);
}

namespace {

// The picture's sampling for the output it is drawn into: nearest at a
// whole scale factor, linear at any other (platform/display_map.h).
void PictureSamplingApply(VideoWindow& window) {
  VideoWindow::Impl& w = window.impl();
  int outWidth = 0;
  int outHeight = 0;
  if (w.texture == nullptr || SDL_GetRendererOutputSize(w.renderer, &outWidth, &outHeight) != 0) return;
  const DisplayMap map{window.PictureWidth(), window.PictureHeight(), outWidth, outHeight, 0, 0};
  const SDL_ScaleMode wanted =
      PictureSamplingFor(map) == PictureSampling::kLinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  if (SDL_GetTextureScaleMode(w.texture, &mode) != 0 || mode != wanted) SDL_SetTextureScaleMode(w.texture, wanted);
}

// Draws back to front without presenting: black for the bars, the picture, the movie, the
// children, then the modal UIs from the bottom one to the top one. Present and ShownPictureRead
// both build on it.
void Draw(VideoWindow& window, const std::vector<ModalUi*>& uis) {
  VideoWindow::Impl& w = window.impl();
  SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
  SDL_RenderClear(w.renderer);
  PictureSamplingApply(window);
  if (w.texture != nullptr) SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
  // A playing movie over the scene.
  MoviePictureDraw(window);
  VideoChildrenRender(window);
  for (ModalUi* ui : uis) ui->Render();
}

}  // namespace

void VideoWindow::Present() {
  if (IsMainThread() && Accelerated()) {
    VideoGlPresent(*this, uis_);
    return;
  }
  if (!IsMainThread() || impl_->renderer == nullptr) return;
  Impl& w = *impl_;
  Draw(*this, uis_);
  SDL_RenderPresent(w.renderer);
  // The software renderer's output is the window's own memory, which keeps
  // the picture until something draws over it or the window changes size.
  w.outputKept = w.software && uis_.empty() && !VideoChildrenShown(*this) && w.texture != nullptr &&
                 SDL_GetRendererOutputSize(w.renderer, &w.outputWidth, &w.outputHeight) == 0;
}

void VideoWindow::PresentChanged(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Accelerated()) {
    Present();
    return;
  }
  if (!IsMainThread() || impl_->renderer == nullptr) return;
  Impl& w = *impl_;
  int outWidth = 0;
  int outHeight = 0;
  // Besides an undisturbed output this asks for one that is exactly the picture's size. A picture
  // of 800 by 600 in an 800 by 600 output qualifies; in full screen at 1920 by 1080 everything is
  // drawn again.
  const bool kept = w.outputKept && uis_.empty() && !VideoChildrenShown(*this) && w.texture != nullptr &&
                    SDL_GetRendererOutputSize(w.renderer, &outWidth, &outHeight) == 0 && outWidth == w.outputWidth &&
                    outHeight == w.outputHeight && outWidth == pictureWidth_ && outHeight == pictureHeight_;
  if (!kept) {
    Present();
    return;
  }
  const int32_t left = std::max(x, 0);
  const int32_t top = std::max(y, 0);
  const int32_t right = std::min(x + width, pictureWidth_);
  const int32_t bottom = std::min(y + height, pictureHeight_);
  if (right > left && bottom > top) {
    // Unscaled: the rectangle lands on the same pixels of the output.
    const SDL_Rect rect{left, top, right - left, bottom - top};
    SDL_RenderCopy(w.renderer, w.texture, &rect, &rect);
  }
  // Presents even when the rectangle was cut to nothing, so a call always shows the output.
  SDL_RenderPresent(w.renderer);
}

bool VideoWindow::ShownPictureRead(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  if (IsMainThread() && Accelerated()) return VideoGlShownRead(*this, uis_, pixels, width, height);
  if (!IsMainThread() || !RendererEnsure(*impl_)) return false;
  // Drawn afresh and read before any present, since a renderer's back buffer need not keep its
  // contents after presenting.
  Draw(*this, uis_);
  int outWidth = 0;
  int outHeight = 0;
  SDL_GetRendererOutputSize(impl_->renderer, &outWidth, &outHeight);
  // SDL gives the viewport in logical units, so it is multiplied by the scale. A picture of 800 by
  // 600 in a 1920 by 1080 output has scale 1.8 and covers 1440 by 1080 output pixels.
  SDL_Rect viewport;
  SDL_RenderGetViewport(impl_->renderer, &viewport);
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  SDL_RenderGetScale(impl_->renderer, &scaleX, &scaleY);
  // The picture's part of the output, in output pixels.
  const SDL_Rect area{
      static_cast<int>(std::lround(viewport.x * scaleX)), static_cast<int>(std::lround(viewport.y * scaleY)),
      static_cast<int>(std::lround(viewport.w * scaleX)), static_cast<int>(std::lround(viewport.h * scaleY))};
  if (area.w <= 0 || area.h <= 0) return false;
  std::vector<uint32_t> read(static_cast<size_t>(outWidth) * outHeight);
  // Read through the whole output: the renderer's read takes logical
  // coordinates only while a logical size is set.
  SDL_RenderSetLogicalSize(impl_->renderer, 0, 0);
  SDL_RenderSetScale(impl_->renderer, 1.0f, 1.0f);
  SDL_RenderSetViewport(impl_->renderer, nullptr);
  const int ok = SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, read.data(), outWidth * 4);
  // Restored before the result is tested, so a failed read does not leave the window drawing
  // unscaled.
  if (impl_->texture != nullptr) SDL_RenderSetLogicalSize(impl_->renderer, pictureWidth_, pictureHeight_);
  if (ok != 0) return false;
  // The result has the picture's own size whatever the window's scale; without a picture it has
  // the size of the area read.
  width = impl_->texture != nullptr ? pictureWidth_ : area.w;
  height = impl_->texture != nullptr ? pictureHeight_ : area.h;
  pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    // Takes the nearest output row: for row 300 of 600 in an area 1080 high, 300 * 1080 / 600 =
    // 540 below the area's top. The product is formed in 64 bits, and the clamp catches an area
    // that rounding pushed past the edge.
    const int sy = std::clamp(area.y + static_cast<int>(static_cast<int64_t>(y) * area.h / height), 0, outHeight - 1);
    for (int32_t x = 0; x < width; ++x) {
      const int sx = std::clamp(area.x + static_cast<int>(static_cast<int64_t>(x) * area.w / width), 0, outWidth - 1);
      pixels[static_cast<size_t>(y) * width + x] = read[static_cast<size_t>(sy) * outWidth + sx] & 0x00FFFFFFu;
    }
  }
  // The drawing above went to the back buffer with the settings changed meanwhile, so the window
  // is drawn and shown again in the regular way.
  Present();
  return true;
}

void VideoWindow::Show() {
  SDL_ShowWindow(impl_->window);
  // A counter and not a time: the highest value belongs to the window shown last, which
  // VideoWindowForBoxes looks for.
  impl_->shownSerial = ++g_showSerial;
}

void VideoWindow::Hide() {
  SDL_HideWindow(impl_->window);
  impl_->shownSerial = 0;
}

void VideoWindow::Raise() { SDL_RaiseWindow(impl_->window); }

void VideoWindow::Minimize() { SDL_MinimizeWindow(impl_->window); }

bool VideoWindow::Shown() const {
  // SDL can keep the shown flag on a minimized window, so both flags are tested.
  const uint32_t flags = SDL_GetWindowFlags(impl_->window);
  return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0;
}

void VideoWindow::PositionSet(int32_t x, int32_t y) { SDL_SetWindowPosition(impl_->window, x, y); }

void VideoWindow::Centre() { SDL_SetWindowPosition(impl_->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED); }

void VideoWindow::SizeSet(int32_t width, int32_t height) {
  impl_->outputKept = false;
  SDL_SetWindowSize(impl_->window, width, height);
}

void VideoWindow::SizeGet(int32_t& width, int32_t& height) const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  width = w;
  height = h;
}

void VideoWindow::TitleSet(const std::string& utf8Title) { SDL_SetWindowTitle(impl_->window, utf8Title.c_str()); }

std::string VideoWindow::TitleGet() const { return SDL_GetWindowTitle(impl_->window); }

void VideoWindow::IconSet(const uint32_t* pixels, int32_t side) {
  if (pixels == nullptr || side <= 0) return;
  // The surface only borrows the caller's pixels; freeing it leaves them alone. The cast is needed
  // because SDL's parameter is not const, and the pitch is in bytes.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), side, side, 32, side * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(impl_->window, icon);
  SDL_FreeSurface(icon);
}

bool VideoWindow::DesktopFullScreenSet(bool on) {
  // Asking for the present state succeeds without touching the window. On failure below,
  // fullScreen_ keeps its old value.
  if (on == fullScreen_) return true;
  impl_->outputKept = false;
  if (Accelerated()) {
    if (!VideoGlFullScreenSet(*this, impl_->window, on)) return false;
    fullScreen_ = on;
    return true;
  }
  if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  fullScreen_ = on;
  return true;
}

// A window under a modal UI is no longer the active one, as a window under
// its dialog: what it took for held it hears of no more until the UI goes.
void VideoWindow::ModalUiAdd(ModalUi* ui) {
  if (ui == nullptr || std::find(uis_.begin(), uis_.end(), ui) != uis_.end()) return;
  impl_->outputKept = false;
  uis_.push_back(ui);
  // Only the first UI deactivates the target. Further ones stack on a window that is already
  // inactive, and adding the same one twice is ignored above.
  if (uis_.size() == 1) Deliver(*this, WM_ACTIVATE, WA_INACTIVE, 0);
}

void VideoWindow::ModalUiRemove(ModalUi* ui) {
  impl_->outputKept = false;
  // The counterpart of ModalUiAdd: the target is activated again only when the last UI goes, and
  // removing one that is not listed sends nothing.
  if (std::erase(uis_, ui) != 0 && uis_.empty()) Deliver(*this, WM_ACTIVATE, WA_ACTIVE, 0);
}

ModalUi* VideoWindow::ModalUiTop() const { return uis_.empty() ? nullptr : uis_.back(); }

VideoWindow* VideoWindowOf(const MessageTarget* target) {
  if (target == nullptr) return nullptr;
  for (VideoWindow* w : Windows()) {
    if (w->Target() == target) return w;
  }
  return nullptr;
}

bool VideoWindowExists(const VideoWindow* window) {
  // Compares addresses without following the pointer, so it may be asked about a window that has
  // already been destroyed.
  return window != nullptr && std::find(Windows().begin(), Windows().end(), window) != Windows().end();
}

VideoWindow* VideoWindowForBoxes() {
  VideoWindow* best = nullptr;
  for (VideoWindow* w : Windows()) {
    // The serial rules out windows hidden or not yet shown through this class, Shown() those
    // minimized. Of windows with serials 2 and 5 the second wins; if it is minimized, the first
    // does.
    if (!w->HasPicture() || w->impl().shownSerial == 0 || !w->Shown()) continue;
    if (best == nullptr || w->impl().shownSerial > best->impl().shownSerial) best = w;
  }
  return best;
}

SDL_Window* VideoWindowSdl(const VideoWindow& window) { return window.impl().window; }

VideoGlState* VideoGlOf(const VideoWindow& window) { return window.impl().gl.get(); }

bool VideoWindow::Accelerated() const { return impl_->gl != nullptr && impl_->gl->presenter != nullptr; }

void VideoWindow::VerticalSyncSet(bool on) {
  // Remembered in every case, so that RendererEnsure can apply it to a renderer made later.
  impl_->verticalSync = on;
  if (impl_->gl != nullptr) impl_->gl->verticalSync = on;
  if (Accelerated()) {
    impl_->gl->presenter->VerticalSyncSet(on);
  } else if (impl_->renderer != nullptr) {
    SDL_RenderSetVSync(impl_->renderer, on ? 1 : 0);
  }
}

SDL_Renderer* VideoWindowRenderer(const VideoWindow& window) {
  // Makes the renderer if need be. The result is null for an accelerated window or when none could
  // be made.
  RendererEnsure(window.impl());
  return window.impl().renderer;
}

// ---- cursor and keyboard -----------------------------------------------------------

// CursorSet, CursorShow and CursorShown are in platform/cursor.cpp.

bool KeyModifierHeld(int virtualKey) {
  const SDL_Keymod mod = SDL_GetModState();
  switch (virtualKey) {
    case VK_SHIFT:
      return (mod & KMOD_SHIFT) != 0;
    case VK_CONTROL:
      return (mod & KMOD_CTRL) != 0;
    case VK_MENU:
      return (mod & KMOD_ALT) != 0;
    default:
      return false;
  }
}

// ---- the display -----------------------------------------------------------------

std::vector<VideoDisplayMode> VideoDisplayModes() {
  std::vector<VideoDisplayMode> modes;
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    // The first mode that cannot be read ends the list; those gathered so far are returned. A
    // negative count, SDL's error, gives an empty list.
    if (SDL_GetDisplayMode(0, i, &mode) != 0) break;
    // Headless drivers list a placeholder mode without a size.
    if (mode.w <= 0 || mode.h <= 0) continue;
    modes.push_back(VideoDisplayMode{mode.w, mode.h, StoredBitsPerPixel(mode.format)});
  }
  return modes;
}

bool VideoDesktopMode(VideoDisplayMode& out) {
  SDL_DisplayMode mode;
  // On failure out is left as it was.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
  out.width = mode.w;
  out.height = mode.h;
  out.bits = StoredBitsPerPixel(mode.format);
  // A headless desktop of no known format draws like a 32-bit one.
  if (out.bits == 0 && VideoDriverHeadless()) out.bits = 32;
  return true;
}

bool VideoDriverHeadless() { return IsHeadlessDriverName(SDL_GetCurrentVideoDriver()); }

bool VideoDisplayMissing() {
  // A driver named in the environment is a choice, so running headless with it does not count as a
  // missing display. An empty value counts as none.
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && chosen[0] != '\0') return false;
  return VideoDriverHeadless();
}

std::string PlatformErrorText() { return SDL_GetError(); }

uintptr_t VideoButtonKeyFlag(int button) {
  switch (button) {
    case kVideoButtonLeft:
      return MK_LBUTTON;
    case kVideoButtonRight:
      return MK_RBUTTON;
    default:
      return MK_MBUTTON;
  }
}

// Gives 0 for an unknown button, which InputDeliver takes as nothing to send.
uint32_t VideoButtonMessage(int button, bool down) {
  switch (button) {
    case kVideoButtonLeft:
      return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case kVideoButtonRight:
      return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case kVideoButtonMiddle:
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
      return 0;
  }
}

}  // namespace kiru
