// The test driver: plays a file of actions against the running engine.
//
// With KIRU_DRIVER=FILE in the environment the engine reads FILE once its
// game window exists and performs its lines one after the other on the main
// (window) thread, as if a player used the window:
//
//   wait                    until the game thread blocks in a wait (a player
//                           wait, Wait, TimerWait or another timed wait), at
//                           most 60 s. After an input action (key, keydown,
//                           keyup, click, wheel, hold, release) it waits for
//                           a wait that began after that input; after a
//                           command or a menu choice, for one that began
//                           after the window had handled the command.
//   idle MS                 until the game thread has been blocked in one
//                           and the same wait for MS ms of the platform
//                           clock (a wait that began after the last input),
//                           at most MS + 60 s; for a game whose scripts wait
//                           in many short waits (text output, fades) before
//                           the one the driver is after
//   capture NAME.png        the whole picture as a PNG file (relative paths
//                           are taken from the current folder, the game
//                           folder), written after the next present (at
//                           most 60 s later; then what is shown is written)
//   key NAME|VK             press and release a key
//   keydown NAME|VK         press a key (a second keydown is an auto-repeat)
//   keyup NAME|VK           release a key
//   click X Y [left|right|middle]   move there, press and release a button
//   move X Y                move the mouse
//   wheel N                 turn the wheel N notches (positive: away from
//                           the player)
//   sleep MS                pause the driver (platform clock)
//   command ID              WM_COMMAND with that id to the game window,
//                           handed out by the main loop in turn
//   menu ID                 opens the pop-up menu as a right click at the
//                           pointer does and chooses item ID in it as a
//                           click does, through its submenus
//                           (platform/popup_menu.h); a greyed or absent item
//                           is reported and nothing is chosen
//   close                   the window's close box
//   hold STEP               the first transition step numbered STEP or more
//                           that a transition shows after this line holds
//                           the game there, as a wait, with that step on the
//                           screen (a following `wait` sees it, a `capture`
//                           writes it), until `release`; hold lines at the
//                           top of the file take effect before any script
//                           runs
//   release                 the held transition goes on
//
// Keys, clicks, moves, the wheel and the close box are queued as a player's
// input and handed out by the main loop in order, so a box or menu that one
// of them opens does not hold up the driver: its next lines run while the
// box is up (a capture then shows the box over the picture).
//
// Key names: RETURN, SPACE, ESCAPE, CONTROL, LEFT, UP, RIGHT, DOWN, PRIOR,
// NEXT and the letters A to Z (letter case ignored); VK is a virtual-key code
// in decimal or 0x hexadecimal. Coordinates are pixels of the game picture.
// Empty lines and lines beginning with '#' are skipped. A line that is not
// one of the above is reported on stderr with its line number
// ("driver: FILE:LINE: ...") and the driver stops there; the engine runs on.
// The driver writes "driver: done" to stderr after its last line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/popup_menu.h"

namespace kiru {

enum class DriverActionKind {
  kWait,
  kIdle,
  kCapture,
  kKey,
  kKeyDown,
  kKeyUp,
  kClick,
  kMove,
  kWheel,
  kSleep,
  kCommand,
  kClose,
  kHold,
  kRelease,
  kMenu,
  kInvalid,  // a line that could not be read; `text` says why
};

enum class DriverButton { kLeft, kRight, kMiddle };

struct DriverAction {
  DriverActionKind kind = DriverActionKind::kInvalid;
  int line = 0;          // 1-based line number in the file
  int virtualKey = 0;    // key actions
  int32_t x = 0, y = 0;  // click, move
  DriverButton button = DriverButton::kLeft;
  int32_t amount = 0;  // wheel notches, sleep and idle ms, command id, hold step
  std::string text;    // capture: file name; invalid: the message
};

// Reads one line (without its line break). Returns false for a line that
// holds no action (empty or a comment); otherwise fills `action` (kind
// kInvalid with a message when the line is not understood).
bool DriverLineParse(std::string_view line, int lineNumber, DriverAction& action);

// Reads a whole file's text into actions, in order; stops after the first
// invalid line (which is kept as the last action).
std::vector<DriverAction> DriverScriptParse(std::string_view text);

// The virtual-key code of a key name or number; 0 when it is neither.
int DriverKeyParse(std::string_view word);

// What the driver acts on: the game window implements it (main thread).
class DriverHost {
 public:
  virtual ~DriverHost() = default;
  virtual void KeyEvent(int virtualKey, bool down) = 0;
  virtual void MouseMove(int32_t x, int32_t y) = 0;
  virtual void MouseButton(int32_t x, int32_t y, DriverButton button, bool down) = 0;
  virtual void Wheel(int32_t notches) = 0;
  // The menu command `id` for the window, at once (the driver calls it
  // from the main loop in the command's turn).
  virtual void Command(int32_t id) = 0;
  virtual void Close() = 0;
  // Asks for a fresh picture; PresentCount() grows once it is handed over.
  virtual void RefreshRequest() = 0;
  virtual uint64_t PresentCount() = 0;
  // The current picture, rows top-down, pixels 0x00RRGGBB.
  virtual bool PictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) = 0;
  // Whether the engine is ending (no wait will come any more).
  virtual bool Ending() = 0;
  // Opens the window's pop-up menu as a right click at the pointer would,
  // driven to choose item `id` (PopupMenuDriveNext); `done` runs once the
  // menu has closed. False (nothing done) when the window has no pop-up
  // menu.
  virtual bool MenuChoose(int32_t id, std::function<void(PopupMenuChoice)> done) { return false; }
};

// Starts the driver on the main thread when KIRU_DRIVER names a file (a file
// that cannot be read is reported on stderr). Runs once per process; the
// host must live as long as the process. True when a driver runs.
bool TestDriverStartFromEnvironment(DriverHost& host);
// Starts a driver on these actions (tests). Main thread.
bool TestDriverStart(DriverHost& host, std::vector<DriverAction> actions, std::string fileName);
// Whether a driver has actions left.
bool TestDriverRunning();
// Stops a running driver (tests). Main thread.
void TestDriverStop();

// Game thread: a wait begins / ends blocking (see shell/game_wait.h, which
// calls these). Cheap when no driver runs.
void TestDriverGameWaitBegin();
void TestDriverGameWaitEnd();

// Game thread, after a transition has shown its step `step`: true when the
// driver holds the game at this step (see `hold`). The transition then rests
// as a wait, presenting its picture again now and then, while
// TestDriverHoldActive() is true. Cheap when no driver runs.
bool TestDriverTransitionStepShown(int32_t step);
bool TestDriverHoldActive();

// Writes a PNG file (8-bit RGB) of width x height pixels 0x00RRGGBB given
// top-down. False when the file cannot be written.
bool PngFileWrite(const std::string& hostPath, const uint32_t* pixels, int32_t width, int32_t height);

}  // namespace kiru
