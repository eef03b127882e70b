// The game window: the single window of the game.
//
// It is a platform window (platform/video.h) with a picture of the game's
// size (WindowSize). Everything here that touches the window runs on the
// main thread; the game thread reaches it through sent messages
// (WindowCreateRequest, WM_COMMAND, WM_CLOSE, the private messages of
// platform/messages.h) and through the few calls below that carry their work
// to the main thread (title, icon).
//
// Input: the platform turns what the player does into the engine's window
// messages (keys as virtual-key codes with the repeat bit, buttons, the wheel
// in steps of 120 per notch, activation, WM_PAINT, WM_CLOSE, the end of the
// session), which GameWindowProc runs: it counts presses in the window's
// WindowInput and passes on to the listeners what it does not consume. Mouse
// positions in every message (WM_MOUSEWHEEL included) are client coordinates
// of the game picture, also in full screen, where the picture is scaled to
// the display keeping its aspect.
//
// Presentation: whoever presents copies into the window's PresentedFrame
// (graphics/screen.h), which wakes the main thread once; the main thread
// uploads the changed rectangle into the window's picture and shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/window.h"
#include "shell/doors.h"

namespace kiru {

class ScriptEngine;

// Menu command ids the game window answers itself (the pop-up menu sends
// them too).
inline constexpr uintptr_t kCommandFullScreen = 40005;
inline constexpr uintptr_t kCommandWindowMode = 40006;
inline constexpr uintptr_t kCommandExit = 40010;
inline constexpr uintptr_t kCommandTextSpeedSlow = 40012;
inline constexpr uintptr_t kCommandTextSpeedNormal = 40013;
inline constexpr uintptr_t kCommandTextSpeedFast = 40014;
inline constexpr uintptr_t kCommandTextSpeedNoWait = 40015;
inline constexpr uintptr_t kCommandSkipMode = 40016;
inline constexpr uintptr_t kCommandTransitionQuality = 40019;
inline constexpr uintptr_t kCommandTransitionNormal = 40020;
inline constexpr uintptr_t kCommandTransitionSpeed = 40021;
inline constexpr uintptr_t kCommandTitleReturn = 40023;
inline constexpr uintptr_t kCommandAlreadySkipMode = 40024;
inline constexpr uintptr_t kCommandAutoMode = 40044;
inline constexpr uintptr_t kCommandTextWindowErase = 40050;

// Timer of the cursor auto-hide.
inline constexpr uintptr_t kCursorHideTimer = 0;
// Timer of the second repaint after a switch of the screen mode.
inline constexpr uintptr_t kScreenModeRepaintTimer = 1;
inline constexpr uint32_t kScreenModeRepaintMs = 500;

// The engine's own messages to the game window beyond the private ones of
// platform/messages.h (posted by the window itself).
inline constexpr uint32_t kFrameArrivedMessage = WM_USER + 0x101;  // a presented frame waits
inline constexpr uint32_t kTitleCarryMessage = WM_USER + 0x102;    // apply the stored title
inline constexpr uint32_t kIconCarryMessage = WM_USER + 0x103;     // apply the stored icon
// Sent by the game thread: wParam 1 shows the window (in front, with the
// focus), 0 hides it; the result is that of WindowShow.
inline constexpr uint32_t kWindowShowMessage = WM_USER + 0x104;
// A frame of the playing movie waits (platform/movie_picture.h).
inline constexpr uint32_t kMovieFrameMessage = WM_USER + 0x105;

// The built-in icon resource of the game window.
inline constexpr int kGameIconResource = 216;

class GameWindow : public WindowBase {
 public:
  // The defaults of a WindowBase with a caption, a system menu and a
  // minimise box, shown in the task bar.
  GameWindow();
  ~GameWindow() override;

  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;  // GameWindowProc
  // WindowCreate, then the window becomes the screen that the frame thread
  // keeps up to date; the process's game window also starts the test driver
  // when KIRU_DRIVER asks for it.
  bool Create() override;
  intptr_t GameWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // Main thread. Switches between full screen (the desktop's full screen,
  // the picture scaled to the display keeping its aspect) and a window of
  // the picture size; sets FullScreen. A failed switch to full screen falls
  // back to window mode. True.
  bool ScreenModeSet(bool fullScreen);

  // Any thread. The title (Shift-JIS) is stored at once and carried to the
  // main thread, which sets it on the system window.
  void TitleSet(const std::string& sjisTitle);
  std::string TitleGet() const;
  // Any thread. Sets one of the built-in icons (by resource number) as the
  // window's icon on the main thread; false for an unknown number.
  bool IconSet(int resource);

  // Main thread: uploads what the presenter handed over and shows it (whole:
  // repaint everything, as after an expose).
  void FrameShow(bool whole);

  // The last mouse position in client coordinates (any thread).
  int32_t MouseX() const { return mouseX_.load(std::memory_order_acquire); }
  int32_t MouseY() const { return mouseY_.load(std::memory_order_acquire); }

  // The engine the window reaches while scripts run (menu saves, the session
  // pause); null otherwise.
  std::atomic<ScriptEngine*> CurrentScriptEngine{nullptr};
  void* SaveSlotMenu = nullptr;
  void* LoadSlotMenu = nullptr;
  void* FontMenu = nullptr;
  int32_t FontCount = 0;

  // Whether the system window is in full screen now.
  bool DesktopFullScreen() const { return Window != nullptr && Window->DesktopFullScreen(); }
  // Main thread: what the window shows now, the boxes over the picture
  // included (rows top-down, 0x00RRGGBB); on the accelerated road read back
  // from what OpenGL drew.
  bool ShownPictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

  // What the system window became when it was made for drawing mode 1: the
  // OpenGL renderer's name (empty: it draws by software) and why it has no
  // context. Set on the main thread before Create returns.
  std::string AcceleratedRenderer() const;
  std::string AcceleratedFailure() const;

 protected:
  void Paint() override { FrameShow(true); }
  void PopupMenuOpenAt(int32_t x, int32_t y) override;
  int32_t MousePositionX() const override { return MouseX(); }
  int32_t MousePositionY() const override { return MouseY(); }

 private:
  bool PresentationCreate();
  void PresentationDestroy();
  void TitleApply();
  void IconApply();
  intptr_t CloseAsk(uintptr_t wParam, intptr_t lParam);
  intptr_t CommandRun(uintptr_t wParam, intptr_t lParam, bool* handled);
  void EndFromSignal();

  bool closeAsking_ = false;
  mutable std::mutex acceleratedMutex_;
  std::string acceleratedRenderer_;
  std::string acceleratedFailure_;
  std::mutex iconMutex_;
  int pendingIcon_ = 0;
  std::atomic<int32_t> mouseX_{0};
  std::atomic<int32_t> mouseY_{0};
};

// The process's game window (constructed on first use; the object is never
// freed, so that threads still running at exit never meet a freed window;
// its system window goes at shutdown, GameWindowDoor::GameWindowDestroy).
GameWindow& GameWindowGet();

// The test driver's host for a game window: its actions are queued as a
// player's input and menu commands, handed out by the main loop in order
// (tests make their own; the engine's is made by Create).
std::unique_ptr<class DriverHost> GameWindowDriverHostMake(GameWindow& window);

// ---- the doors the game window fills ----

// The window door over the process's game window: its input, listeners,
// pointer, pop-up menu, title, opening and closing.
class GameWindowDoor : public WindowDoor {
 public:
  WindowInput* Input() override;
  bool ListenerAdd(WindowListener* listener) override;
  bool ListenerRemove(WindowListener* listener) override;
  bool MousePosition(int32_t& x, int32_t& y) override;
  bool PopupMenuTakeAway() override;
  void PopupMenuGiveBack() override;
  // The window's cursor field, shown at once over the client area.
  void CursorSet(PlatformCursor* cursor) override;
  // Sizes and centres the window, has the main thread create it, loads
  // "system.krg" (a missing one shows its load's box), enters full screen when the desktop
  // asks for it or the player chose it, shows the window and redraws it.
  void GameWindowOpen() override;
  // Back to a window (keeping the player's choice of full screen) and the
  // system image released.
  void GameWindowFinish() override;
  void GameWindowDestroy() override;
  void ScriptEngineSet(ScriptEngine* engine) override;
  void CloseRequest() override;
  void TitleReturnCommand(bool noQuestion) override;
  void TitleSet(const std::string& sjisTitle) override;
  std::string TitleGet() override;
  void ScreenModeCommand(bool fullScreen) override;
  void MenuPopRequest(uint32_t menuMessage, uintptr_t wParam, intptr_t lParam) override;
  bool CursorHidden() override;
  void CursorShowSend(bool show) override;

 private:
  std::atomic<void*> takenMenu_{nullptr};
};

// The scene door over the display and the game window's scene.
class GameSceneDoor : public SceneDoor {
 public:
  bool DisplayInit(MessageTarget* applicationWindow, int32_t drawingMode) override;
  void DisplayShutdown() override;
  // The window's new scene with the text window layer 10 and layer 11.
  LayerList* SceneCreate() override;
  // Transition 1 over the whole game window with its default time.
  void LoadTransition() override;
};

}  // namespace kiru
