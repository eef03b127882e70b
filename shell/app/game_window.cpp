/*
 * Turns SDL events into Win32-style window messages, answers those messages and the menu commands,
 * and shows finished frames through an SDL renderer. An event goes from SdlEventRoute to
 * SdlEventHandle, is translated, and reaches GameWindowProc through WindowProc; what that does not
 * finish goes on to WindowBaseProc. Renderer, texture, title and icon are touched on the main
 * thread, so calls from other threads store their value and post a message that carries it over.
 * WM_CREATE makes the renderer before frames can be shown, and WM_DESTROY wakes the waits and
 * takes it down. The door classes forward to the one window of GameWindowGet, and the test
 * driver's host feeds made-up SDL events into the same path.
 */
#include "shell/app/game_window.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "graphics/compose.h"
#include "graphics/display.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/test_driver.h"
#include "platform/text.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

// The game window that receives the global SDL events (the quit request).
std::atomic<GameWindow*> gEventWindow{nullptr};

// The hit code for the client area, sent in the low word of WM_SETCURSOR's lParam.
constexpr intptr_t kHitClient = 1;
// Bits 30 and 31 of a key message's lParam: the key was down before, and it is now being released.
// With the repeat count of 1 a key-up message carries 0xC0000001.
constexpr intptr_t kKeyUpBits = (intptr_t{1} << 30) | (intptr_t{1} << 31);

// Each event type keeps its window id in its own part of the union, so the id is fetched by type.
// The quit event belongs to no window and goes to the registered one.
void SdlEventRoute(const SDL_Event& event) {
  uint32_t windowId = 0;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      windowId = event.key.windowID;
      break;
    case SDL_MOUSEMOTION:
      windowId = event.motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      windowId = event.button.windowID;
      break;
    case SDL_MOUSEWHEEL:
      windowId = event.wheel.windowID;
      break;
    case SDL_WINDOWEVENT:
      windowId = event.window.windowID;
      break;
    case SDL_QUIT: {
      GameWindow* window = gEventWindow.load();
      // If no window takes the quit event, the quit message is posted directly, so that the
      // request is not lost.
      if (window == nullptr || !window->SdlEventHandle(event)) MessageQuitPost(0);
      return;
    }
    default:
      return;
  }
  // The cast gives null for an unknown id as well as for a window of another class, and the event
  // is then dropped.
  if (auto* window = dynamic_cast<GameWindow*>(WindowBase::FromSdlWindowId(windowId))) {
    window->SdlEventHandle(event);
  }
}

// The built-in icon: a 32 x 32 picture drawn here (a dark blue tile with a
// light frame and a diagonal stripe).
std::vector<uint32_t> BuiltInIconPixels(int resource, int& side) {
  std::vector<uint32_t> pixels;
  // An empty result means an unknown resource number, and side is then left as it was. IconSet
  // relies on this to refuse the number.
  if (resource != kGameIconResource) return pixels;
  side = 32;
  pixels.resize(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint32_t color = 0xFF203060u;
      if (x < 2 || y < 2 || x >= side - 2 || y >= side - 2) color = 0xFFD0D8F0u;
      // Tested last, so the stripe lies over the frame: the pixel at (0, 0) meets both conditions
      // and gets the stripe's colour. The stripe takes five pixels of a row away from the edges.
      if (std::abs(x - y) <= 2) color = 0xFFF0C040u;
      pixels[static_cast<size_t>(y) * side + x] = color;
    }
  }
  return pixels;
}

}  // namespace

// ---- key codes -------------------------------------------------------------

namespace {

struct KeyPair {
  int32_t sdl;
  int vk;
};

// Keys whose SDL key code names them (letters, digits and the function keys
// are computed).
constexpr KeyPair kKeys[] = {
    {SDLK_RETURN, VK_RETURN}, {SDLK_ESCAPE, VK_ESCAPE},  {SDLK_BACKSPACE, VK_BACK},   {SDLK_TAB, VK_TAB},
    {SDLK_SPACE, VK_SPACE},   {SDLK_LCTRL, VK_CONTROL},  {SDLK_RCTRL, VK_CONTROL},    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},  {SDLK_LALT, VK_MENU},      {SDLK_RALT, VK_MENU},        {SDLK_PAUSE, VK_PAUSE},
    {SDLK_PAGEUP, VK_PRIOR},  {SDLK_PAGEDOWN, VK_NEXT},  {SDLK_END, VK_END},          {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},     {SDLK_UP, VK_UP},          {SDLK_RIGHT, VK_RIGHT},      {SDLK_DOWN, VK_DOWN},
    {SDLK_INSERT, VK_INSERT}, {SDLK_DELETE, VK_DELETE},  {SDLK_APPLICATION, VK_APPS}, {SDLK_MENU, VK_APPS},
    {SDLK_CAPSLOCK, 0x14},    {SDLK_NUMLOCKCLEAR, 0x90}, {SDLK_SCROLLLOCK, 0x91},     {SDLK_PRINTSCREEN, 0x2C},
    {SDLK_LGUI, 0x5B},        {SDLK_RGUI, 0x5C},         {SDLK_SEMICOLON, 0xBA},      {SDLK_EQUALS, 0xBB},
    {SDLK_COMMA, 0xBC},       {SDLK_MINUS, 0xBD},        {SDLK_PERIOD, 0xBE},         {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},   {SDLK_LEFTBRACKET, 0xDB},  {SDLK_BACKSLASH, 0xDC},      {SDLK_RIGHTBRACKET, 0xDD},
    {SDLK_QUOTE, 0xDE},
};

// Keypad keys, by scan code (their key codes follow the num-lock state).
struct PadPair {
  SDL_Scancode scancode;
  int vk;
};
constexpr PadPair kPad[] = {
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},   {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0},      {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1},     {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3},  {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4},     {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6},  {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7},     {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9},
};

}  // namespace

int VirtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode) {
  // The keypad comes first and matches by scan code or by the key code made from it, so an event
  // that carries only one of the two is still recognised. Keypad 5 therefore gives VK_NUMPAD0 + 5
  // whatever num lock does to its key code.
  for (const PadPair& p : kPad) {
    if (p.scancode == sdlScancode || SDL_SCANCODE_TO_KEYCODE(p.scancode) == sdlKeycode) return p.vk;
  }
  // Letters and digits have the same order in both code sets, so the distance from the first is
  // carried over: SDLK_c is 2 after SDLK_a and gives 'C'.
  if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) return 'A' + (sdlKeycode - SDLK_a);
  if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) return '0' + (sdlKeycode - SDLK_0);
  if (sdlKeycode >= SDLK_F1 && sdlKeycode <= SDLK_F12) return VK_F1 + (sdlKeycode - SDLK_F1);
  // SDL's codes for F13 to F24 do not follow on from F12, so they need a range of their own; the
  // virtual keys do run on without a gap.
  if (sdlKeycode >= SDLK_F13 && sdlKeycode <= SDLK_F24) return VK_F1 + 12 + (sdlKeycode - SDLK_F13);
  for (const KeyPair& k : kKeys) {
    if (k.sdl == sdlKeycode) return k.vk;
  }
  // Zero stands for a key without a virtual key code, and KeyTranslate drops such events.
  return 0;
}

// The reverse of VirtualKeyFromSdl. Several SDL keys can share one virtual key, and the first
// table entry wins: VK_CONTROL gives the left Ctrl key, and VK_RETURN gives the main Enter key
// because kKeys is searched before kPad. Zero means that no SDL key is known for the code.
int32_t SdlKeycodeFromVirtualKey(int vk) {
  if (vk >= 'A' && vk <= 'Z') return SDLK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return SDLK_0 + (vk - '0');
  if (vk >= VK_F1 && vk < VK_F1 + 12) return SDLK_F1 + (vk - VK_F1);
  if (vk >= VK_F1 + 12 && vk < VK_F1 + 24) return SDLK_F13 + (vk - VK_F1 - 12);
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.sdl;
  }
  for (const PadPair& p : kPad) {
    if (p.vk == vk) return SDL_SCANCODE_TO_KEYCODE(p.scancode);
  }
  return 0;
}

// ---- the window ------------------------------------------------------------

GameWindow::GameWindow() {
  Style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  ExStyle = WS_EX_APPWINDOW;
}

GameWindow::~GameWindow() {
  if (GameScreenGet() == this) GameScreenSet(nullptr);
  // The exchange clears the event target only if it is still this window, so another window
  // registered since then stays in place. It needs a variable because it writes the found value
  // back on failure.
  GameWindow* self = this;
  gEventWindow.compare_exchange_strong(self, nullptr);
  if (Window != nullptr && IsMainThread()) WindowDestroy();
}

GameWindow& GameWindowGet() {
  // Held through a pointer that is not deleted here, so the window's destructor does not run among
  // the static objects at exit, when others may still use it.
  static GameWindow* window = new GameWindow;
  return *window;
}

intptr_t GameWindow::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return GameWindowProc(msg, wParam, lParam);
}

bool GameWindow::PresentationCreate() {
  // Every SDL call here runs on the main thread (WM_CREATE).
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Without a display (the offscreen and dummy drivers) there is nothing to
  // accelerate: the software renderer draws into the window's memory.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool headless =
      driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!headless) renderer_ = SDL_CreateRenderer(Window, -1, 0);
  // Reached without a display, and also when the first renderer could not be made.
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "kiru: no renderer for the game window: %s\n", SDL_GetError());
    return false;
  }
  // The picture keeps its size; a larger window (full screen) scales it
  // keeping its aspect, with black bars.
  SDL_RenderSetLogicalSize(renderer_, Width, Height);
  // The texture takes the window's size at this moment and 4 bytes per pixel. FrameShow clips to
  // the stored size, so a frame of another size cannot write past it.
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, Width, Height);
  if (texture_ == nullptr) {
    std::fprintf(stderr, "kiru: no texture for the game window: %s\n", SDL_GetError());
    // Renderer and texture exist together or not at all, so a failed creation leaves nothing
    // behind.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  textureWidth_ = Width;
  textureHeight_ = Height;
  // The wake only posts a message. The drawing then happens in GameWindowProc, since FrameShow
  // refuses to work on any thread but the main one.
  Presented.WakeSet([this] { return MessagePost(this, kFrameArrivedMessage); });
  return true;
}

void GameWindow::PresentationDestroy() {
  // The wake is taken off first, so that no further frame messages are asked for. The texture goes
  // before the renderer, because SDL_DestroyRenderer frees the textures that belong to it and the
  // pointer would then be dead.
  Presented.WakeSet(nullptr);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  texture_ = nullptr;
  renderer_ = nullptr;
}

// Copies the changed part of the presented frame into the texture and draws the texture to the
// window. With whole set the window is drawn even when nothing new was uploaded, as is needed
// after a change of screen mode.
void GameWindow::FrameShow(bool whole) {
  if (!IsMainThread() || renderer_ == nullptr || texture_ == nullptr) return;
  const bool uploaded = Presented.Take(
      [this](const FrameView& view) {
        ScreenRect r = view.Changed;
        // Clipped to the frame and to the texture, as the two can differ in size. An empty rest
        // uploads nothing.
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min({r.right, view.Width, textureWidth_});
        r.bottom = std::min({r.bottom, view.Height, textureHeight_});
        if (r.Empty() || view.Pixels == nullptr) return;
        const SDL_Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
        // The source address is the first changed pixel and the pitch is a full frame row. In a
        // frame 800 wide, a change starting at left 10, top 5 begins at pixel 5 * 800 + 10 = 4010,
        // with a pitch of 3200 bytes.
        SDL_UpdateTexture(texture_, &rect, view.Pixels + static_cast<size_t>(r.top) * view.Width + r.left,
                          view.Width * 4);
      },
      whole);
  if (!uploaded && !whole) return;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // The whole target is cleared each time, because its contents are undefined after a present and
  // the picture does not cover the bars.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void GameWindow::TitleSet(const std::string& sjisTitle) {
  // Stored before the message is posted, so that TitleApply finds the new text when the main
  // thread gets to it.
  TitleStore(sjisTitle);
  if (IsMainThread()) {
    TitleApply();
  } else {
    MessagePost(this, kTitleCarryMessage);
  }
}

std::string GameWindow::TitleGet() const { return TitleCopy(); }

void GameWindow::TitleApply() {
  if (Window != nullptr) SDL_SetWindowTitle(Window, SjisToUtf8Title().c_str());
}

bool GameWindow::IconSet(int resource) {
  int side = 0;
  // An unknown number is refused before the pending icon is touched, so the present icon stays.
  if (BuiltInIconPixels(resource, side).empty()) return false;
  {
    std::lock_guard<std::mutex> lock(iconMutex_);
    // Only the latest number is kept. If two icons are set before the main thread handles the
    // messages, both messages apply the second one.
    pendingIcon_ = resource;
  }
  if (IsMainThread()) {
    IconApply();
  } else {
    MessagePost(this, kIconCarryMessage);
  }
  return true;
}

void GameWindow::IconApply() {
  int resource;
  {
    // The number is copied out under the lock and the SDL calls run without it, so a thread in
    // IconSet does not wait for them.
    std::lock_guard<std::mutex> lock(iconMutex_);
    resource = pendingIcon_;
  }
  if (Window == nullptr) return;
  int side = 0;
  std::vector<uint32_t> pixels = BuiltInIconPixels(resource, side);
  if (pixels.empty()) return;
  // The surface borrows the vector's memory, so pixels must live until the surface is freed. SDL
  // keeps a copy of its own for the window, which is why it can be freed right after the call.
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), side, side, 32, side * 4, SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(Window, icon);
  SDL_FreeSurface(icon);
}

void GameWindow::PopupMenuOpenAt(int32_t x, int32_t y) { MenuDoorGet().PopupMenuOpen(x, y); }

// ---- SDL events --------------------------------------------------------------

uintptr_t GameWindow::MouseKeyFlags() const {
  // The held buttons come from the window's input state and the modifier keys from SDL at the time
  // of the call. For a button event MouseTranslate corrects the bit of the button that has just
  // changed.
  uintptr_t flags = 0;
  if (Input.LeftHeld) flags |= MK_LBUTTON;
  if (Input.RightHeld) flags |= MK_RBUTTON;
  if (Input.MiddleHeld) flags |= MK_MBUTTON;
  const SDL_Keymod mod = SDL_GetModState();
  if ((mod & KMOD_SHIFT) != 0) flags |= MK_SHIFT;
  if ((mod & KMOD_CTRL) != 0) flags |= MK_CONTROL;
  return flags;
}

void GameWindow::KeyTranslate(const SDL_Event& event) {
  const SDL_KeyboardEvent& key = event.key;
  const int vk = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
  if (vk == 0) return;
  // Keys pressed with Alt held (and F10, and Alt itself) are system keys.
  const bool system = (key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU || vk == VK_F1 + 9;
  if (event.type == SDL_KEYDOWN) {
    // The low bits hold a repeat count of 1. The previous-state bit marks auto-repeat, so a
    // handler can tell a held key from a new press.
    const intptr_t lParam = 1 | (key.repeat != 0 ? KF_PREVIOUS_STATE_BIT : 0);
    WindowProc(system ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<uintptr_t>(vk), lParam);
  } else {
    WindowProc(system ? WM_SYSKEYUP : WM_KEYUP, static_cast<uintptr_t>(vk), 1 | kKeyUpBits);
  }
}

void GameWindow::MouseTranslate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION: {
      // The position is stored before the messages go out, so that a handler asking the window for
      // the mouse already gets the new one.
      mouseX_ = event.motion.x;
      mouseY_ = event.motion.y;
      // Sent before the move itself, the order Windows uses. The low word is the hit code and the
      // high word the mouse message that caused it, which makes 0x02000001.
      WindowProc(WM_SETCURSOR, 0, kHitClient | (intptr_t{WM_MOUSEMOVE} << 16));
      WindowProc(WM_MOUSEMOVE, MouseKeyFlags(), PointToLParam(event.motion.x, event.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      uint32_t msg;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT:
          msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
          break;
        case SDL_BUTTON_RIGHT:
          msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
          break;
        case SDL_BUTTON_MIDDLE:
          msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
          break;
        default:
          // Other buttons have no message here and leave the stored position alone.
          return;
      }
      mouseX_ = event.button.x;
      mouseY_ = event.button.y;
      uintptr_t flags = MouseKeyFlags();
      // The flags name the buttons held after the change, as the system's do.
      const uintptr_t bit = event.button.button == SDL_BUTTON_LEFT    ? MK_LBUTTON
                            : event.button.button == SDL_BUTTON_RIGHT ? MK_RBUTTON
                                                                      : MK_MBUTTON;
      // Set on a press and cleared on a release, whatever the input state says at this point.
      // Releasing the left button while the right is held gives MK_RBUTTON alone.
      flags = down ? (flags | bit) : (flags & ~bit);
      WindowProc(msg, flags, PointToLParam(event.button.x, event.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      // The precise value carries parts of a notch; the whole number serves when it is zero.
      double notches = event.wheel.preciseY != 0.0f ? event.wheel.preciseY : event.wheel.y;
      // SDL reports a reversed wheel with its sign turned round, so the sign is turned back.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      long delta = std::lround(notches * WHEEL_DELTA);
      // The delta has to fit the signed high word of wParam. One notch up gives 120 and half a
      // notch 60.
      delta = std::max(-32768L, std::min(32767L, delta));
      const uintptr_t wParam =
          (static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | MouseKeyFlags();
      WindowProc(WM_MOUSEWHEEL, wParam, PointToLParam(MouseX(), MouseY()));
      break;
    }
    default:
      break;
  }
}

void GameWindow::EndFromSignal() {
  // The process was asked to end (a signal): no box, the orderly end.
  ApplicationGet().QuitRequested = true;
  // Called after the flag is set, so that a woken wait sees the request and does not go back to
  // sleep.
  GameWaitsWake();
  // Destroying the window leads to WM_DESTROY, which posts the quit message. Without a window it
  // has to be posted here.
  if (Window != nullptr) {
    WindowDestroy();
  } else {
    MessageQuitPost(0);
  }
}

// Returns whether the event was taken. False for a quit event makes SdlEventRoute post the quit
// message itself, so this must not return true without having started the end.
bool GameWindow::SdlEventHandle(const SDL_Event& event) {
  if (!IsMainThread()) return false;
  if (event.type == SDL_QUIT) {
    if (Window == nullptr) return false;
    EndFromSignal();
    return true;
  }
  if (Window == nullptr) return false;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      KeyTranslate(event);
      return true;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      MouseTranslate(event);
      return true;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          WindowProc(WM_ACTIVATE, WA_ACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          WindowProc(WM_ACTIVATE, WA_INACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          WindowProc(WM_PAINT, 0, 0);
          break;
        case SDL_WINDOWEVENT_CLOSE:
          WindowProc(WM_CLOSE, 0, 0);
          break;
        case SDL_WINDOWEVENT_MOVED:
          // Moves reported while SDL has the window in full screen are not passed on as moves of
          // the window.
          if (!sdlFullScreen_) WindowProc(WM_MOVE, 0, PointToLParam(event.window.data1, event.window.data2));
          break;
        default:
          break;
      }
      return true;
    default:
      return false;
  }
}

// ---- screen mode -------------------------------------------------------------

bool GameWindow::ScreenModeSet(bool fullScreen) {
  Application& app = ApplicationGet();
  if (IsMainThread() && Window != nullptr) {
    if (!fullScreen) {
      if (app.DisplayBits.bits > 0 && app.DisplayBits.bits <= 8) {
        // A desktop of 256 colours cannot show the game in a window: it
        // stays in full screen and gives way to the other windows.
        SDL_MinimizeWindow(Window);
      } else if (!sdlFullScreen_ || SDL_SetWindowFullscreen(Window, 0) == 0) {
        sdlFullScreen_ = false;
        // A desktop size of 0 means that it is not known; the window's own size then stands in for
        // it.
        const int32_t screenWidth = app.DisplayBits.width > 0 ? app.DisplayBits.width : Width;
        const int32_t screenHeight = app.DisplayBits.height > 0 ? app.DisplayBits.height : Height;
        X = WindowCentre(screenWidth, Width);
        Y = WindowCentre(screenHeight, Height);
        // Size and position are set after full screen has been left, so they apply to the ordinary
        // window.
        SDL_SetWindowSize(Window, Width, Height);
        SDL_SetWindowPosition(Window, X, Y);
        SDL_ShowWindow(Window);
        app.FullScreen = false;
      }
    } else if (SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      // Falls back to the window when full screen cannot be had. The inner call takes the other
      // branch, so it goes no deeper than this.
      ScreenModeSet(false);
    } else {
      sdlFullScreen_ = true;
      SDL_ShowWindow(Window);
      app.FullScreen = true;
    }
    // The output may have changed size without a new frame arriving, so the last picture is drawn
    // again.
    FrameShow(true);
  } else {
    app.FullScreen = fullScreen;
  }
  if (Layers != nullptr) ScreenRefreshRequest(*this);
  return true;
}

// ---- messages ------------------------------------------------------------------

intptr_t GameWindow::CloseAsk(uintptr_t wParam, intptr_t lParam) {
  // A close request that arrives while the question is still open is dropped, so a second box does
  // not appear over the first.
  if (Window == nullptr || closeAsking_) return 0;
  closeAsking_ = true;
  const int answer = MessageBoxShow(this, SjisLiteral("終了します。よろしいですか？"), SjisLiteral("確認"),
                                    MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST);
  closeAsking_ = false;
  if (answer != IDOK) return 0;
  // Set before the waits are woken, and both before the base procedure closes the window, so that
  // script waits end in time.
  ApplicationGet().QuitRequested = true;
  GameWaitsWake();
  return WindowBaseProc(WM_CLOSE, wParam, lParam);
}

// Runs one menu command, whose id is the low word of wParam. handled is set to true first and
// taken back in the default case; the caller then offers the message to the menus.
intptr_t GameWindow::CommandRun(uintptr_t wParam, intptr_t lParam, bool* handled) {
  Application& app = ApplicationGet();
  *handled = true;
  const uintptr_t id = wParam & 0xFFFF;
  const auto toggle = [&](std::atomic<bool>& mode) {
    mode = !mode.load();
    // A running wait ends and sees the new mode; the presses of the erase
    // key so far are taken.
    ListenersDispatch(WM_DESTROY, 0, 0);
    // The counter of presses is marked as used up to now, so an earlier press does not act on the
    // wait that follows.
    Input.EraseConsumed = Input.ErasePress.load();
    GameWaitsWake();
  };
  switch (id) {
    case kCommandFullScreen:
    case kCommandWindowMode:
      // A request for the mode that is already on does nothing. Because this goes by the flag
      // alone, GameWindowOpen clears the flag before it sends the command.
      if (id == kCommandFullScreen && app.FullScreen) return 0;
      if (id == kCommandWindowMode && !app.FullScreen) return 0;
      ScreenModeSet(id == kCommandFullScreen);
      FrameShow(true);
      if (Window != nullptr) SDL_RaiseWindow(Window);
      return 0;
    case kCommandTextSpeedSlow:
      app.TextSpeed = 60;
      return 0;
    case kCommandTextSpeedNormal:
      app.TextSpeed = 30;
      return 0;
    case kCommandTextSpeedFast:
      app.TextSpeed = 1;
      return 0;
    case kCommandTextSpeedNoWait:
      app.TextSpeed = 0;
      return 0;
    case kCommandTransitionSpeed:
      app.TransitionModeValue = 0;
      return 0;
    case kCommandTransitionNormal:
      app.TransitionModeValue = 1;
      return 0;
    case kCommandTransitionQuality:
      app.TransitionModeValue = 2;
      return 0;
    case kCommandSkipMode:
      toggle(app.SkipMode);
      return 0;
    case kCommandAlreadySkipMode:
      toggle(app.AlreadySkipMode);
      return 0;
    case kCommandAutoMode:
      toggle(app.AutoMode);
      return 0;
    case kCommandTitleReturn:
      // A non-zero lParam leaves the question out, which is how TitleReturnCommand passes
      // noQuestion. Any answer but OK gives up the command.
      if (lParam == 0 && MessageBoxShow(this, SjisLiteral("タイトルへ戻りますか？"), SjisLiteral("確認"),
                                        MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST) != IDOK) {
        return 0;
      }
      // The request stands before listeners and waits are told, so whoever wakes up finds it.
      app.TitleReturnRequest = true;
      ListenersDispatch(WM_DESTROY, 0, 0);
      GameWaitsWake();
      return 0;
    case kCommandExit:
      // Posted and not called, so the closing question opens after this command has returned.
      MessagePost(this, WM_CLOSE);
      return 0;
    case kCommandTextWindowErase:
      MessagePost(this, TextWindowEraseMessage);
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

// The window's message procedure. A case that returns has finished the message; a case that breaks
// also lets WindowBaseProc handle it, which creation and destruction depend on.
intptr_t GameWindow::GameWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Application& app = ApplicationGet();
  MenuDoor& menu = MenuDoorGet();
  switch (msg) {
    case WM_CREATE:
      // A result of -1 for WM_CREATE refuses the window. Nothing has been registered at this
      // point, so no events are routed to a window that cannot draw.
      if (!PresentationCreate()) return -1;
      gEventWindow = this;
      SdlEventHandlerSet(SdlEventRoute);
      IconSet(kGameIconResource);
      menu.MenusBuild();
      break;
    case WM_DESTROY:
      menu.WatcherStop();
      // The flag comes before the wake-up further down; a wait woken without it would find no
      // reason to end.
      app.QuitRequested = true;
      MessageQuitPost(0);
      // The waits lose their listeners below without being told: they are
      // woken so they see the quit.
      GameWaitsWake();
      PresentationDestroy();
      break;
    case WM_ACTIVATE:
      // The low word tells whether the window became active. On a desktop of 256 colours or fewer
      // it goes back to full screen, since ScreenModeSet has only minimised it there.
      if ((wParam & 0xFFFF) != WA_INACTIVE && app.DisplayBits.bits > 0 && app.DisplayBits.bits <= 8) {
        ScreenModeSet(true);
      }
      break;
    case WM_CLOSE:
      return CloseAsk(wParam, lParam);
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
      MessagePost(this, CursorShowMessage);
      if (app.CursorAutoHideTime != 0) {
        // Each movement sets the timer again, so the cursor is hidden only after the mouse has
        // rested for the whole time. A time of 0 turns the hiding off.
        TimerSet(this, kCursorHideTimer, static_cast<uint32_t>(app.CursorAutoHideTime));
      }
      break;
    case WM_TIMER:
      if (wParam == kCursorHideTimer) {
        // Removed on its first firing, so the hide message is posted once until the mouse moves
        // again.
        TimerKill(this, kCursorHideTimer);
        MessagePost(this, CursorHideMessage);
      }
      return 0;
    case WM_DISPLAYCHANGE: {
      const int32_t bits = static_cast<int32_t>(wParam);
      // The mask undoes a sign extension of the 16-bit halves: a width of 40000 read as -25536
      // becomes 40000 again.
      const int32_t width = LParamX(lParam) & 0xFFFF;
      const int32_t height = LParamY(lParam) & 0xFFFF;
      if (Layers != nullptr && !Direct3DDrawingActive()) {
        // A mode of exactly the picture's size only asks for a redraw and is not stored as the
        // desktop's size. Any other mode is remembered and used for centring later.
        if (width == Width && height == Height) {
          ScreenRefreshRequest(*this);
        } else {
          app.DisplayBits.bits = bits;
          app.DisplayBits.height = height;
          app.DisplayBits.width = width;
        }
        if (bits <= 8 && Window != nullptr) SDL_MinimizeWindow(Window);
      }
      break;
    }
    case WM_KEYDOWN:
      if (static_cast<int>(wParam) == VK_ESCAPE) MessagePost(this, WM_CLOSE);
      break;
    case WM_SYSKEYUP:
      if (static_cast<int>(wParam) == VK_RETURN) {
        // Enter released with Alt held arrives here, because KeyTranslate sends such keys as
        // system keys. The screen mode stays as it is while a movie listener is registered.
        if (!ListenerKindRegistered(kListenerKindMovie)) ScreenModeSet(!app.FullScreen);
        return 0;
      }
      break;
    case WM_COMMAND: {
      bool handled = false;
      // The window's own commands come first, then the menus, and what neither takes goes to the
      // base procedure.
      const intptr_t result = CommandRun(wParam, lParam, &handled);
      if (handled) return result;
      intptr_t menuResult = 0;
      if (menu.MenuMessage(msg, wParam, lParam, &menuResult)) return menuResult;
      break;
    }
    case WM_INITMENUPOPUP:
    case SaveMenuMessage:
    case LoadMenuMessage:
    case FontMenuMessage:
    case SaveFileDialogMessage: {
      intptr_t menuResult = 0;
      if (menu.MenuMessage(msg, wParam, lParam, &menuResult)) return menuResult;
      if (msg != WM_INITMENUPOPUP) return 0;  // no menu or dialog to open: nothing chosen
      break;
    }
    case kFrameArrivedMessage:
      FrameShow(false);
      return 0;
    case kTitleCarryMessage:
      TitleApply();
      return 0;
    case kIconCarryMessage:
      IconApply();
      return 0;
    case kWindowShowMessage:
      return WindowShow(wParam != 0) ? 1 : 0;
    default:
      break;
  }
  return WindowBaseProc(msg, wParam, lParam);
}

// ---- doors ------------------------------------------------------------------

WindowInput* GameWindowDoor::Input() { return &GameWindowGet().Input; }

bool GameWindowDoor::ListenerAdd(WindowListener* listener) { return GameWindowGet().WindowListenerAdd(listener); }

bool GameWindowDoor::ListenerRemove(WindowListener* listener) { return GameWindowGet().WindowListenerRemove(listener); }

bool GameWindowDoor::MousePosition(int32_t& x, int32_t& y) {
  const GameWindow& window = GameWindowGet();
  x = window.MouseX();
  y = window.MouseY();
  return true;
}

bool GameWindowDoor::PopupMenuTakeAway() {
  // The exchange takes the menu and leaves null in one step, so two callers cannot both get it.
  // False means that there was none, and an earlier taken menu is then kept.
  void* menu = GameWindowGet().PopupMenu.exchange(nullptr);
  if (menu == nullptr) return false;
  takenMenu_ = menu;
  return true;
}

void GameWindowDoor::PopupMenuGiveBack() {
  // The stored menu is taken out as it is given back, so a second call, or one without a menu
  // taken before, changes nothing.
  if (void* menu = takenMenu_.exchange(nullptr)) GameWindowGet().PopupMenu.store(menu);
}

// Opens the game window in a fixed order: size and place, creation, system images, screen mode,
// showing, first drawing. The window has to exist before the messages below are sent to it.
void GameWindowDoor::GameWindowOpen() {
  Application& app = ApplicationGet();
  GameWindow& window = GameWindowGet();
  window.Width = app.WindowSize.width;
  window.Height = app.WindowSize.height;
  const int32_t screenWidth = app.DisplayBits.width > 0 ? app.DisplayBits.width : window.Width;
  const int32_t screenHeight = app.DisplayBits.height > 0 ? app.DisplayBits.height : window.Height;
  window.X = WindowCentre(screenWidth, window.Width);
  window.Y = WindowCentre(screenHeight, window.Height);
  WindowCreateRequest(&window);

  // The system images, when the game has them (without them the waits show
  // no icons).
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  if (ComponentFileLoad("system.krg", data, size) || HostFileExists("system.krg")) {
    // The load above only tests whether the archives have the file. Its bytes are freed before
    // SurfaceLoad fetches the picture by name.
    data.reset();
    SystemSurface.SurfaceLoad("system.krg");
  }

  // Full screen is used when the desktop has 256 colours or fewer, when it is no larger than the
  // window in one direction, or when the player chose it. A window 600 high on a desktop 600 high
  // qualifies, since it would leave no room for the caption. Zero values are unknown and do not
  // count.
  if ((app.DisplayBits.bits > 0 && app.DisplayBits.bits <= 8) ||
      (app.DisplayBits.height > 0 && app.DisplayBits.height <= window.Height) ||
      (app.DisplayBits.width > 0 && app.DisplayBits.width <= window.Width) || app.FullScreen) {
    // Cleared so that CommandRun does not take the command for a repeated one and ignore it.
    // ScreenModeSet sets the flag again if the switch succeeds.
    app.FullScreen = false;
    MessageSend(&window, WM_COMMAND, kCommandFullScreen, 0);
  }
  MessageSend(&window, kWindowShowMessage, 1, 0);
  {
    // The layers are marked as changed under the graphics lock, and the block ends before
    // ScreenRedraw is called.
    std::lock_guard<RecursiveLock> lock(GraphicsLockGet());
    if (window.Layers != nullptr) DirtyRectAdd(*window.Layers, 0, 0, window.Width, window.Height);
  }
  ScreenRedraw(window);
}

void GameWindowDoor::GameWindowFinish() {
  Application& app = ApplicationGet();
  // The command below clears the flag on its way back to the window, so it is set again
  // afterwards.
  if (app.FullScreen) {
    MessageSend(&GameWindowGet(), WM_COMMAND, kCommandWindowMode, 0);
    app.FullScreen = true;  // the system data keeps the player's choice
  }
  std::lock_guard<RecursiveLock> lock(GraphicsLockGet());
  SystemSurface.SurfaceRelease();
}

void GameWindowDoor::ScriptEngineSet(ScriptEngine* engine) { GameWindowGet().CurrentScriptEngine = engine; }

void GameWindowDoor::CloseRequest() { MessageSend(&GameWindowGet(), WM_CLOSE); }

void GameWindowDoor::TitleReturnCommand(bool noQuestion) {
  MessageSend(&GameWindowGet(), WM_COMMAND, kCommandTitleReturn, noQuestion ? 1 : 0);
}

void GameWindowDoor::TitleSet(const std::string& sjisTitle) { GameWindowGet().TitleSet(sjisTitle); }

std::string GameWindowDoor::TitleGet() { return GameWindowGet().TitleGet(); }

void GameWindowDoor::ScreenModeCommand(bool fullScreen) {
  MessageSend(&GameWindowGet(), WM_COMMAND, fullScreen ? kCommandFullScreen : kCommandWindowMode, 0);
}

void GameWindowDoor::MenuPopRequest(uint32_t menuMessage, uintptr_t wParam, intptr_t lParam) {
  MessageSend(&GameWindowGet(), menuMessage, wParam, lParam);
}

bool GameSceneDoor::DisplayInit(MessageTarget*, int32_t drawingMode) { return GraphicsInit(drawingMode); }

void GameSceneDoor::DisplayShutdown() { GraphicsShutdown(); }

void GameSceneDoor::LoadTransition() { TransitionRun(GameWindowGet(), 1, -1, nullptr); }

LayerList* GameSceneDoor::SceneCreate() {
  GameWindow& window = GameWindowGet();
  // Held until the function returns, so that drawing under the same lock does not meet a
  // half-built scene.
  std::lock_guard<RecursiveLock> lock(GraphicsLockGet());
  LayerList& list = WindowLayerListRenew(window);
  if (GraphicLayer* text = LayerCreate(list, 10)) {
    text->X = 24.0;
    text->Y = 382.0;
    text->TextRect = ScreenRect{10, 5, 586, 78};
    // The writing position and the end of the text both start at the top left corner of the text
    // area. A layer that could not be made is left out, and the scene goes on without it.
    text->CursorX = text->EndX = text->TextRect.left;
    text->CursorY = text->EndY = text->TextRect.top;
    LayerVisibleSet(*text, 1);
  }
  if (GraphicLayer* base = LayerCreate(list, 11)) {
    base->X = 0.0;
    base->Y = 0.0;
    LayerVisibleSet(*base, 1);
  }
  LayerEffectBuffersClear(list);
  ParticleState.Kind = kParticleNone;
  // A negative number marks a free slot. For the others the layer is hidden and deleted if it
  // exists in the renewed list, and the slot is freed either way, so that no number of an earlier
  // scene stays behind.
  for (int32_t& number : EffectLayerTable) {
    if (number < 0) continue;
    if (GraphicLayer* layer = kiru::LayerFind(list, number)) {
      LayerVisibleSet(*layer, 0);
      LayerDelete(list, number);
    }
    number = -1;
  }
  return &list;
}

namespace {

// The test driver's view of the game window: input arrives as the SDL
// events a player's would.
class GameWindowDriverHost : public DriverHost {
 public:
  explicit GameWindowDriverHost(GameWindow& window) : window_(window) {}

  void KeyEvent(int virtualKey, bool down) override {
    const int32_t sym = SdlKeycodeFromVirtualKey(virtualKey);
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    // SDL marks auto-repeat itself for real keys; here it is worked out from the last state. A
    // second press without a release in between counts as a repeat. The code is masked to stay
    // inside the 256 flags.
    const bool wasDown = held_[virtualKey & 0xFF];
    e.key.repeat = down && wasDown ? 1 : 0;
    held_[virtualKey & 0xFF] = down;
    if (sym != 0) {
      window_.SdlEventHandle(e);
    } else {
      // A code no SDL key produces goes in as the window message itself.
      window_.WindowProc(down ? WM_KEYDOWN : WM_KEYUP, static_cast<uintptr_t>(virtualKey),
                         down ? (1 | (wasDown ? KF_PREVIOUS_STATE_BIT : 0)) : (1 | kKeyUpBits));
    }
  }
  void MouseMove(int32_t x, int32_t y) override {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowId();
    e.motion.x = x;
    e.motion.y = y;
    window_.SdlEventHandle(e);
  }
  void MouseButton(int32_t x, int32_t y, DriverButton button, bool down) override {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowId();
    e.button.button = button == DriverButton::kLeft    ? SDL_BUTTON_LEFT
                      : button == DriverButton::kRight ? SDL_BUTTON_RIGHT
                                                       : SDL_BUTTON_MIDDLE;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    window_.SdlEventHandle(e);
  }
  void Wheel(int32_t notches) override {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = WindowId();
    e.wheel.y = notches;
    // Filled as well as the whole number because MouseTranslate looks at this value first.
    e.wheel.preciseY = static_cast<float>(notches);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    window_.SdlEventHandle(e);
  }
  // Sent with an lParam of 0, so the return to the title asks its question as it does for a
  // player.
  void Command(int32_t id) override { window_.WindowProc(WM_COMMAND, static_cast<uintptr_t>(id), 0); }
  void Close() override {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    window_.SdlEventHandle(e);
  }
  void RefreshRequest() override { ScreenRefreshRequest(window_); }
  uint64_t PresentCount() override { return window_.Presented.PresentCount(); }
  bool PictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) override {
    return window_.Presented.Capture(pixels, width, height);
  }
  bool Ending() override {
    const Application& app = ApplicationGet();
    // Any one of the three means the end: a requested quit, the application closing, or a window
    // that is gone or not yet made.
    return app.QuitRequested || app.ApplicationClosing || window_.Window == nullptr;
  }

 private:
  // Zero without a window, since there is no SDL window to ask. SdlEventHandle does not look at
  // the id and refuses the event by its own test.
  uint32_t WindowId() const { return window_.Window != nullptr ? SDL_GetWindowID(window_.Window) : 0; }
  GameWindow& window_;
  bool held_[256] = {};
};

}  // namespace

// The caller owns the new host, which keeps its own record of held keys. The window is held by
// reference and must outlive it.
std::unique_ptr<DriverHost> GameWindowDriverHostMake(GameWindow& window) {
  return std::make_unique<GameWindowDriverHost>(window);
}

bool GameWindow::Create() {
  if (!WindowCreate()) return false;
  // Registered only once the window exists; the destructor takes the registration back.
  GameScreenSet(this);
  if (this == &GameWindowGet()) {
    // Only the window of GameWindowGet gets the test driver. The host is made once and not
    // deleted, so the reference given to the driver stays valid, also when the window is created
    // again.
    static GameWindowDriverHost* host = new GameWindowDriverHost(*this);
    TestDriverStartFromEnvironment(*host);
  }
  return true;
}

}  // namespace kiru
