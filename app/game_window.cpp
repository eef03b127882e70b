/*
 * Runs the game's window: it makes the picture, shows frames on it and turns messages into
 * commands, mode changes and an orderly end. GameWindowProc is the hub, handling what it knows and
 * passing the rest to the menu door or WindowBaseProc. Other threads reach it in two ways: they
 * store a value and post a message, as for the title and icon, or they send a message and wait, as
 * most commands from the door do. The doors and the test driver's host work on the one window of
 * GameWindowGet.
 */
#include "app/game_window.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/shell_door.h"
#include "graphics/compose.h"
#include "graphics/display.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/movie_picture.h"
#include "platform/popup_menu.h"
#include "platform/test_driver.h"
#include "platform/text.h"
#include "platform/video.h"
#include "platform/video_child.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "shell/cursor_files.h"
#include "shell/game_wait.h"
#include "shell/system_data.h"

namespace kiru {

namespace {

// The built-in icon: a 32 x 32 picture drawn here (a dark blue tile with a
// light frame and a diagonal stripe).
std::vector<uint32_t> BuiltInIconPixels(int resource, int& side) {
  // An unknown resource gives an empty list and leaves side untouched, which is how IconSet tells
  // that there is no such icon.
  std::vector<uint32_t> pixels;
  if (resource != kGameIconResource) return pixels;
  side = 32;
  pixels.resize(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint32_t color = 0xFF203060u;
      if (x < 2 || y < 2 || x >= side - 2 || y >= side - 2) color = 0xFFD0D8F0u;
      // Tested last, so the stripe runs over the frame: the pixel at x 0, y 2 is stripe, while x
      // 0, y 3 is frame.
      if (std::abs(x - y) <= 2) color = 0xFFF0C040u;
      pixels[static_cast<size_t>(y) * side + x] = color;
    }
  }
  return pixels;
}

}  // namespace

// ---- the window ------------------------------------------------------------

GameWindow::GameWindow() {
  Style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  ExStyle = WS_EX_APPWINDOW;
}

GameWindow::~GameWindow() {
  // Another window may have become the game screen since, so the entry is cleared only when it
  // still names this one.
  if (GameScreenGet() == this) GameScreenSet(nullptr);
  if (Window != nullptr && IsMainThread()) WindowDestroy();
}

GameWindow& GameWindowGet() {
  // Allocated and not deleted, so the reference stays valid while other static objects are being
  // destroyed at exit.
  static GameWindow* window = new GameWindow;
  return *window;
}

intptr_t GameWindow::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return GameWindowProc(msg, wParam, lParam);
}

bool GameWindow::PresentationCreate() {
  // Width and Height must be set before this runs, as they fix the size of the picture. A false
  // result makes WM_CREATE answer -1.
  if (Window == nullptr || !Window->PictureCreate(Width, Height)) {
    std::fprintf(stderr, "kiru: no picture for the game window: %s\n", PlatformErrorText().c_str());
    return false;
  }
  const Application& app = ApplicationGet();
  Window->VerticalSyncSet(app.WaitVSync);
  Window->KeepResolutionSet(app.KeepResolution);
  {
    // The texts are copied under the mutex because other threads read them through the two
    // getters.
    std::lock_guard<std::mutex> hold(acceleratedMutex_);
    acceleratedRenderer_ = Window->AcceleratedRenderer();
    acceleratedFailure_ = Window->AcceleratedFailure();
  }
  // The wake only posts a message. The frame itself is taken later by FrameShow on the main
  // thread, so the thread that made it does not wait for the display.
  Presented.WakeSet([this] { return MessagePost(this, kFrameArrivedMessage); });
  // A playing movie is shown over the picture.
  MoviePictureBind(Window, [this] { return MessagePost(this, kMovieFrameMessage); });
  return true;
}

void GameWindow::PresentationDestroy() {
  // What brings in new frames is cut off first, and the picture they are shown on goes last.
  Presented.WakeSet(nullptr);
  MoviePictureUnbind(Window);
  if (Window != nullptr) Window->PictureDestroy();
}

// Shows what has arrived since the last call, or with whole set the entire picture even when
// nothing new came. Away from the main thread, or without a picture, it does nothing. Accelerated
// windows take draw lists, the others upload the changed pixels.
void GameWindow::FrameShow(bool whole) {
  if (!IsMainThread() || Window == nullptr || !Window->HasPicture()) return;
  VideoWindow& window = *Window;
  if (window.Accelerated()) {
    // The capture first: it shows the scene as it was when it was asked for.
    std::shared_ptr<const DrawList> list;
    std::shared_ptr<DrawCapture> capture;
    Presented.AcceleratedTake(list, capture);
    if (capture != nullptr) window.DrawCaptureRun(*capture);
    // A forced show gets here even without a new list, and the list passed on is then null.
    if (list != nullptr || whole) window.DrawListShow(std::move(list));
    return;
  }
  ScreenRect changed;
  const bool uploaded = Presented.Take(
      [&window, &changed](const FrameView& view) {
        const ScreenRect& r = view.Changed;
        if (r.Empty() || view.Pixels == nullptr) return;
        // The changed rectangle may reach beyond the picture, so it is cut to it before pixels are
        // addressed. Example: in an 800 x 600 view, left -10, top 20, right 100, bottom 700
        // becomes 0, 20, 100, 600, an upload of 100 x 580 pixels.
        const int32_t left = std::max(r.left, 0);
        const int32_t top = std::max(r.top, 0);
        const int32_t right = std::min(r.right, view.Width);
        const int32_t bottom = std::min(r.bottom, view.Height);
        if (right <= left || bottom <= top) return;
        window.PictureUpload(left, top, right - left, bottom - top, view.Row(top) + left, view.Pitch);
        changed = {left, top, right, bottom};
      },
      whole);
  if (!uploaded && !whole) return;
  if (whole) {
    window.Present();
  } else {
    // Only the changed part is drawn again where the output keeps the rest.
    window.PresentChanged(changed.left, changed.top, changed.right - changed.left, changed.bottom - changed.top);
  }
}

// The source depends on what covers the window. An accelerated window, or one with a box or text
// box over it, is read back as shown. Otherwise the movie's picture is asked for first, at the
// window's size, and the last presented frame is used when no movie gives one.
bool GameWindow::ShownPictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  if (Window != nullptr && Window->Accelerated()) {
    // The latest list first, then what OpenGL drew (a playing movie with it).
    FrameShow(false);
    return Window->ShownPictureRead(pixels, width, height);
  }
  // Without a box or a text box over it the window shows the movie that
  // plays, or else the presented picture itself.
  if (Window == nullptr || (!Window->ModalUiShown() && !VideoChildrenShown(*Window))) {
    if (MoviePictureRead(pixels, Width, Height)) {
      width = Width;
      height = Height;
      return true;
    }
    return Presented.Capture(pixels, width, height);
  }
  return Window->ShownPictureRead(pixels, width, height);
}

void GameWindow::TitleSet(const std::string& sjisTitle) {
  // The title is stored before the message is posted, and the message carries no text. When
  // several titles are set in quick succession, each carried message applies whatever is stored by
  // then.
  TitleStore(sjisTitle);
  if (IsMainThread()) {
    TitleApply();
  } else {
    MessagePost(this, kTitleCarryMessage);
  }
}

std::string GameWindow::TitleGet() const { return TitleCopy(); }

std::string GameWindow::AcceleratedRenderer() const {
  std::lock_guard<std::mutex> hold(acceleratedMutex_);
  return acceleratedRenderer_;
}

std::string GameWindow::AcceleratedFailure() const {
  std::lock_guard<std::mutex> hold(acceleratedMutex_);
  return acceleratedFailure_;
}

void GameWindow::TitleApply() {
  if (Window != nullptr) Window->TitleSet(SjisToUtf8Title());
}

bool GameWindow::IconSet(int resource) {
  int side = 0;
  // Checked before anything is stored, so a resource without a picture leaves the pending icon as
  // it was.
  if (BuiltInIconPixels(resource, side).empty()) return false;
  {
    std::lock_guard<std::mutex> lock(iconMutex_);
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
    // Only the number is copied under the lock; the picture is drawn and handed to the window
    // after it is released.
    std::lock_guard<std::mutex> lock(iconMutex_);
    resource = pendingIcon_;
  }
  if (Window == nullptr) return;
  int side = 0;
  const std::vector<uint32_t> pixels = BuiltInIconPixels(resource, side);
  if (!pixels.empty()) Window->IconSet(pixels.data(), side);
}

void GameWindow::PopupMenuOpenAt(int32_t x, int32_t y) { MenuDoorGet().PopupMenuOpen(x, y); }

void GameWindow::EndFromSignal() {
  // The process was asked to end (a signal): no box, the orderly end.
  ApplicationGet().QuitRequested = true;
  GameWaitsWake();
  if (Window != nullptr) {
    // Destroying the window brings WM_DESTROY, whose handler posts the quit. Without a window
    // nothing would, so the other branch posts it directly.
    WindowDestroy();
  } else {
    MessageQuitPost(0);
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
        Window->Minimize();
      } else if (Window->DesktopFullScreenSet(false)) {
        // A screen size of 0 is unknown, and the window's own size then stands in for it.
        const int32_t screenWidth = app.DisplayBits.width > 0 ? app.DisplayBits.width : Width;
        const int32_t screenHeight = app.DisplayBits.height > 0 ? app.DisplayBits.height : Height;
        X = WindowCentre(screenWidth, Width);
        Y = WindowCentre(screenHeight, Height);
        Window->SizeSet(Width, Height);
        Window->PositionSet(X, Y);
        Window->Show();
        app.FullScreen = false;
      }
    } else if (!Window->DesktopFullScreenSet(true)) {
      // When full screen is refused the window mode is set up instead. The branch for false does
      // not call back, so this goes one level deep at most.
      ScreenModeSet(false);
    } else {
      Window->Show();
      app.FullScreen = true;
    }
    // The accelerated picture came back without its tiles: the scene is
    // drawn anew at once (holding the GraphicsLock, as for a display change).
    if (Window->Accelerated() && Layers != nullptr) ScreenRedraw(*this);
    FrameShow(true);
  } else {
    app.FullScreen = fullScreen;
  }
  // Runs for a call from another thread too: the scene refresh is requested there, and the cursors
  // are reloaded on the main thread.
  if (Layers != nullptr) ScreenRefreshRequest(*this);
  CursorDoorGet().MainThreadRun([&app] { CursorReload(app); });
  return true;
}

// ---- messages ------------------------------------------------------------------

intptr_t GameWindow::CloseAsk(uintptr_t wParam, intptr_t lParam) {
  // More WM_CLOSE messages can arrive while the question is open, from Escape for instance. The
  // flag drops them, so no second box opens over the first.
  if (Window == nullptr || closeAsking_) return 0;
  closeAsking_ = true;
  const int answer = MessageBoxShow(this, SjisLiteral("終了します。よろしいですか？"), SjisLiteral("確認"),
                                    MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST);
  closeAsking_ = false;
  // Any answer but OK swallows the message, and the window stays. After OK the flag is set, the
  // waits are woken to see it, and only then does the base procedure get WM_CLOSE.
  if (answer != IDOK) return 0;
  ApplicationGet().QuitRequested = true;
  GameWaitsWake();
  return WindowBaseProc(WM_CLOSE, wParam, lParam);
}

// Sets handled to true for each id it knows, even when there is nothing to do, and to false for
// the rest, so that GameWindowProc can offer those to the menus.
intptr_t GameWindow::CommandRun(uintptr_t wParam, intptr_t lParam, bool* handled) {
  Application& app = ApplicationGet();
  *handled = true;
  // The id is the low word only; the high word can carry the source of the command. Example:
  // 0x00010065 gives id 0x65.
  const uintptr_t id = wParam & 0xFFFF;
  const auto toggle = [&](std::atomic<bool>& mode) {
    // The mode flips once, the presses so far (the erase key's consumed)
    // cancel nothing of it, and the wait that runs now ends and sees the new
    // mode; a wait that begins afterwards goes on.
    PlayModeToggle(Input, mode);
    ListenersCloseWaits();
  };
  switch (id) {
    case kCommandFullScreen:
    case kCommandWindowMode:
      // The mode is already the wanted one, so the display is left alone. GameWindowOpen has to
      // clear FullScreen first because of this test.
      if (id == kCommandFullScreen && app.FullScreen) return 0;
      if (id == kCommandWindowMode && !app.FullScreen) return 0;
      // Painted now and again once the display has settled, then in front.
      ScreenModeSet(id == kCommandFullScreen);
      FrameShow(true);
      TimerSet(this, kScreenModeRepaintTimer, kScreenModeRepaintMs);
      return 0;
    case kCommandTextSpeedSlow:
      // The four values fall as the text gets faster: 60, 30, 1, and 0 for no wait.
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
      // A nonzero lParam skips the question; TitleReturnCommand passes 1 for that.
      if (lParam == 0 && MessageBoxShow(this, SjisLiteral("タイトルへ戻りますか？"), SjisLiteral("確認"),
                                        MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST) != IDOK) {
        return 0;
      }
      // Set before the listeners and waits are told, so they find the request when they react. The
      // listeners get WM_DESTROY to end their work, although the window itself stays open.
      app.TitleReturnRequest = true;
      ListenersDispatch(WM_DESTROY, 0, 0);
      GameWaitsWake();
      return 0;
    case kCommandExit:
      // Posted rather than closed here, so the command returns first and the way out leads through
      // the question in CloseAsk.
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

// A case that breaks goes on to WindowBaseProc at the end, while a case that returns keeps the
// message from it. Choose between the two with care when adding a message.
intptr_t GameWindow::GameWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Application& app = ApplicationGet();
  MenuDoor& menu = MenuDoorGet();
  switch (msg) {
    case WM_CREATE:
      // As in Win32, -1 from WM_CREATE refuses the window. The icon and the menus are set up only
      // once the picture exists.
      if (!PresentationCreate()) return -1;
      IconSet(kGameIconResource);
      menu.MenusBuild();
      break;
    case WM_DESTROY:
      menu.WatcherStop();
      // Has to come before GameWaitsWake, since a woken wait looks at this flag to learn that it
      // must end.
      app.QuitRequested = true;
      MessageQuitPost(0);
      // The waits lose their listeners below without being told: they are
      // woken so they see the quit.
      GameWaitsWake();
      PresentationDestroy();
      break;
    case WM_ACTIVATE:
      // The low word tells whether the window gains or loses the activation. On a desktop of at
      // most 256 colours, gaining it brings back full screen, the counterpart of the minimizing in
      // ScreenModeSet. A depth of 0 is unknown and does not count.
      if ((wParam & 0xFFFF) != WA_INACTIVE && app.DisplayBits.bits > 0 && app.DisplayBits.bits <= 8) {
        ScreenModeSet(true);
      }
      break;
    case WM_CLOSE:
      return CloseAsk(wParam, lParam);
    case WM_ENDSESSION:
      // With wParam 0 the session is not ending after all, and nothing is done.
      if (wParam != 0) EndFromSignal();
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      mouseX_ = LParamX(lParam);
      mouseY_ = LParamY(lParam);
      // Button messages update the position and stop here. Only a move goes on to show the cursor
      // and restart its hiding time.
      if (msg != WM_MOUSEMOVE) break;
      [[fallthrough]];
    case WM_SETCURSOR:
      MessagePost(this, CursorShowMessage);
      // Setting a timer again under the same id restarts it, so the cursor hides only after the
      // full time without a move. A time of 0 turns the hiding off.
      if (app.CursorAutoHideTime != 0) {
        TimerSet(this, kCursorHideTimer, static_cast<uint32_t>(app.CursorAutoHideTime.load()));
      }
      break;
    case WM_TIMER:
      if (wParam == kCursorHideTimer) {
        // A timer goes on firing until it is killed, so it is stopped at its first message to act
        // just once.
        TimerKill(this, kCursorHideTimer);
        MessagePost(this, CursorHideMessage);
      } else if (wParam == kScreenModeRepaintTimer) {
        TimerKill(this, kScreenModeRepaintTimer);
        FrameShow(true);
        if (Window != nullptr) Window->Raise();
      }
      return 0;
    case WM_DISPLAYCHANGE: {
      const int32_t bits = static_cast<int32_t>(wParam);
      // Screen sizes are unsigned. The mask undoes a negative reading of the word: 40000 read as a
      // signed 16-bit number would be -25536.
      const int32_t width = LParamX(lParam) & 0xFFFF;
      const int32_t height = LParamY(lParam) & 0xFFFF;
      if (Layers != nullptr && !Direct3DDrawingActive()) {
        // A display of exactly the picture's size is not recorded. DisplayBits keeps the earlier
        // size, which ScreenModeSet needs to centre the window when it leaves full screen.
        if (width == Width && height == Height) {
          ScreenRefreshRequest(*this);
        } else {
          app.DisplayBits.bits = bits;
          app.DisplayBits.height = height;
          app.DisplayBits.width = width;
        }
        if (bits <= 8 && Window != nullptr) Window->Minimize();
      }
      break;
    }
    case WM_KEYDOWN:
      if (static_cast<int>(wParam) == VK_ESCAPE) MessagePost(this, WM_CLOSE);
      break;
    case WM_SYSKEYUP:
      if (static_cast<int>(wParam) == VK_RETURN) {
        // This is Alt+Enter. While a movie listener is registered the key is swallowed without a
        // change of mode.
        if (!ListenerKindRegistered(kListenerKindMovie)) ScreenModeSet(!app.FullScreen);
        return 0;
      }
      break;
    case MM_MCINOTIFY:
      // A MIDI file played to its end: it plays again.
      if (wParam == MCI_NOTIFY_SUCCESSFUL) MediaDoorGet().MidiFileReplay(lParam);
      break;
    case WM_COMMAND: {
      bool handled = false;
      const intptr_t result = CommandRun(wParam, lParam, &handled);
      if (handled) return result;
      intptr_t menuResult = 0;
      // The menus get the ids that CommandRun did not know, and what they refuse as well falls to
      // the base procedure.
      if (menu.MenuMessage(msg, wParam, lParam, &menuResult)) return menuResult;
      break;
    }
    case WM_INITMENUPOPUP:
    case SaveMenuMessage:
    case LoadMenuMessage:
    case FontMenuMessage: {
      intptr_t menuResult = 0;
      if (menu.MenuMessage(msg, wParam, lParam, &menuResult)) return menuResult;
      if (msg != WM_INITMENUPOPUP) return 0;  // no menu or dialog to open: nothing chosen
      break;
    }
    case SaveFileDialogMessage:
      return SaveFileDialogAnswer(*this, wParam);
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
      // The result goes back to a sender that waits, such as GameWindowOpen.
      return WindowShow(wParam != 0) ? 1 : 0;
    case kMovieFrameMessage:
      MoviePictureTake();
      return 0;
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
  // Taking the menu and clearing the field is one atomic step, so two callers cannot both get it.
  // A second call before the menu is given back finds null, returns false and leaves the kept menu
  // alone.
  void* menu = GameWindowGet().PopupMenu.exchange(nullptr);
  if (menu == nullptr) return false;
  takenMenu_ = menu;
  return true;
}

void GameWindowDoor::PopupMenuGiveBack() {
  // The exchange empties the kept pointer, so giving back twice, or without having taken, changes
  // nothing.
  if (void* menu = takenMenu_.exchange(nullptr)) GameWindowGet().PopupMenu.store(menu);
}

void GameWindowDoor::CursorSet(PlatformCursor* cursor) {
  GameWindow& window = GameWindowGet();
  window.Cursor = cursor;
  // The system's cursor is set on the main thread only; a call from another thread changes just
  // the window's field.
  if (IsMainThread() && window.Window != nullptr) kiru::CursorSet(cursor);
}

void GameWindowDoor::GameWindowOpen() {
  Application& app = ApplicationGet();
  GameWindow& window = GameWindowGet();
  // The size must be in place before WindowCreateRequest, because the picture is created with it
  // while the window is being made.
  window.Width = app.WindowSize.width;
  window.Height = app.WindowSize.height;
  const int32_t screenWidth = app.DisplayBits.width > 0 ? app.DisplayBits.width : window.Width;
  const int32_t screenHeight = app.DisplayBits.height > 0 ? app.DisplayBits.height : window.Height;
  window.X = WindowCentre(screenWidth, window.Width);
  window.Y = WindowCentre(screenHeight, window.Height);
  // The boxes write in the game's own fonts first.
  std::vector<std::string> faces;
  for (int i = 0; i < kFontSlotCount; ++i) {
    if (const FontSlotSettings* slot = FontSlotSettingsGet(i)) faces.push_back(SjisToUtf8(slot->Font.FaceName));
  }
  MessageBoxFontFacesSet(faces);
  // Waits until the main thread has run Create, so the renderer and failure texts read next are
  // those of this window.
  WindowCreateRequest(&window);
  // The accelerated road when the window could be made for it.
  DisplayDeviceCreate(&window, window.AcceleratedRenderer(), window.AcceleratedFailure());

  // The system images: a game without them is told so by the load's "File
  // Access Error" box (Ignore goes on without the key-wait icon).
  SystemSurface.SurfaceLoad("system.krg");

  // Full screen is used for a desktop of at most 256 colours, for one no larger than the window in
  // either direction, or when the player left the game that way. Example: an 800 x 600 window on a
  // 1280 x 600 desktop goes to full screen, as 600 <= 600.
  if ((app.DisplayBits.bits > 0 && app.DisplayBits.bits <= 8) ||
      (app.DisplayBits.height > 0 && app.DisplayBits.height <= window.Height) ||
      (app.DisplayBits.width > 0 && app.DisplayBits.width <= window.Width) || app.FullScreen) {
    // CommandRun ignores the full screen command while this flag is true, so the remembered choice
    // is cleared first and set again once the mode is reached.
    app.FullScreen = false;
    MessageSend(&window, WM_COMMAND, kCommandFullScreen, 0);
  }
  MessageSend(&window, kWindowShowMessage, 1, 0);
  {
    std::lock_guard<RecursiveLock> lock(GraphicsLockGet());
    // The whole window is marked as changed, so that the redraw below covers all of it and not
    // just the parts touched so far.
    if (window.Layers != nullptr) DirtyRectAdd(*window.Layers, 0, 0, window.Width, window.Height);
  }
  ScreenRedraw(window);
}

void GameWindowDoor::GameWindowFinish() {
  Application& app = ApplicationGet();
  if (app.FullScreen) {
    MessageSend(&GameWindowGet(), WM_COMMAND, kCommandWindowMode, 0);
    app.FullScreen = true;  // the system data keeps the player's choice
  }
  // Taken only after the command has been sent. The main thread may need this lock to redraw the
  // scene during the mode change, and holding it while waiting for that thread could block both.
  std::lock_guard<RecursiveLock> lock(GraphicsLockGet());
  SystemSurface.SurfaceRelease();
}

void GameWindowDoor::GameWindowDestroy() {
  GameWindow& window = GameWindowGet();
  if (window.Window == nullptr) return;
  // On the main thread the window is destroyed directly; any other thread has the application
  // window do it and waits.
  if (IsMainThread()) {
    window.WindowDestroy();
  } else {
    WindowDestroyRequest(&window);
  }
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

bool GameWindowDoor::CursorHidden() { return GameWindowGet().CursorHidden != 0; }

void GameWindowDoor::CursorShowSend(bool show) {
  MessageSend(&GameWindowGet(), show ? CursorShowMessage : CursorHideMessage);
}

bool GameSceneDoor::DisplayInit(MessageTarget*, int32_t drawingMode) { return GraphicsInit(drawingMode); }

void GameSceneDoor::DisplayShutdown() { GraphicsShutdown(); }

void GameSceneDoor::LoadTransition() { TransitionRun(GameWindowGet(), 1, -1, nullptr); }

LayerList* GameSceneDoor::SceneCreate() { return &WindowSceneStart(GameWindowGet()); }

namespace {

// The test driver's view of the game window: its input is queued as a
// player's would be, its commands are posted as a menu's are, and the main
// loop hands both out in order.
class GameWindowDriverHost : public DriverHost {
 public:
  explicit GameWindowDriverHost(GameWindow& window) : window_(window) {}

  void KeyEvent(int virtualKey, bool down) override {
    VideoInput input;
    input.kind = down ? VideoInputKind::kKeyDown : VideoInputKind::kKeyUp;
    input.virtualKey = virtualKey;
    // A second press without a release between them counts as a repeat, as from a held key. The
    // mask keeps the index within the 256 entries.
    input.repeat = down && held_[virtualKey & 0xFF];
    held_[virtualKey & 0xFF] = down;
    Queue(input);
  }
  void MouseMove(int32_t x, int32_t y) override {
    VideoInput input;
    input.kind = VideoInputKind::kMouseMove;
    input.x = x;
    input.y = y;
    Queue(input);
  }
  void MouseButton(int32_t x, int32_t y, DriverButton button, bool down) override {
    VideoInput input;
    input.kind = down ? VideoInputKind::kButtonDown : VideoInputKind::kButtonUp;
    input.virtualKey = button == DriverButton::kLeft    ? kVideoButtonLeft
                       : button == DriverButton::kRight ? kVideoButtonRight
                                                        : kVideoButtonMiddle;
    input.x = x;
    input.y = y;
    Queue(input);
  }
  void Wheel(int32_t notches) override {
    VideoInput input;
    input.kind = VideoInputKind::kWheel;
    input.notches = notches;
    Queue(input);
  }
  // Sent straight to the window, not put into the input queue as keys and clicks are.
  void Command(int32_t id) override { MessageSend(&window_, WM_COMMAND, static_cast<uintptr_t>(id), 0); }
  void Close() override {
    VideoInput input;
    input.kind = VideoInputKind::kClose;
    Queue(input);
  }
  void Text(const std::string& utf8) override {
    if (window_.Window != nullptr) VideoTextQueue(*window_.Window, utf8);
  }
  void RefreshRequest() override { ScreenRefreshRequest(window_); }
  // The scene's pictures and the frames of a movie over it.
  uint64_t PresentCount() override { return window_.Presented.PresentCount() + MoviePicturePresentCount(); }
  bool PictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) override {
    return window_.ShownPictureGet(pixels, width, height);
  }
  bool Ending() override {
    const Application& app = ApplicationGet();
    return app.QuitRequested || app.ApplicationClosing || window_.Window == nullptr;
  }
  bool MenuChoose(int32_t id, std::function<void(PopupMenuChoice)> done) override {
    // Without a window or a popup menu, for instance while PopupMenuTakeAway holds it, nothing is
    // prepared and done is not called.
    if (window_.Window == nullptr || window_.PopupMenu.load() == nullptr) return false;
    // The choice is laid ready before the click is queued, so it is there when the click opens the
    // menu.
    PopupMenuDriveNext(static_cast<uint32_t>(id), std::move(done));
    // A right click where the pointer is, queued as the player's.
    const int32_t x = window_.MouseX();
    const int32_t y = window_.MouseY();
    MouseButton(x, y, DriverButton::kRight, true);
    MouseButton(x, y, DriverButton::kRight, false);
    return true;
  }

 private:
  void Queue(const VideoInput& input) {
    if (window_.Window != nullptr) VideoInputQueue(*window_.Window, input);
  }
  GameWindow& window_;
  bool held_[256] = {};
};

}  // namespace

std::unique_ptr<DriverHost> GameWindowDriverHostMake(GameWindow& window) {
  return std::make_unique<GameWindowDriverHost>(window);
}

bool GameWindow::Create() {
  // Set before WindowCreate, so the wish is known while the window is being made.
  AcceleratedWanted = GraphicsAccelerationAsked();
  if (!WindowCreate()) return false;
  // Reached only when the window exists, so a failed creation leaves the game screen as it was.
  GameScreenSet(this);
  if (this == &GameWindowGet()) {
    // The host is made once and not deleted, so it outlives this call for the driver that works
    // with it. Only the game window itself gets one.
    static GameWindowDriverHost* host = new GameWindowDriverHost(*this);
    TestDriverStartFromEnvironment(*host);
  }
  return true;
}

}  // namespace kiru
