// Click areas and the area wait.
//
// Every wait that the player answers with the mouse or the keyboard (a key
// wait, a choice, the erased text window, the history) builds an AreaList:
// the selectable Areas of that wait, each a rectangle, a mouse button, a key,
// a key sequence, a window message or a hover zone, with the sprites of its
// normal, focused and disabled looks and the sounds of focus and choice.
// While the wait blocks, the list is registered with the game window as a
// listener (shell/listener.h), and the main thread hands it the messages the
// window passes on (AreaListMessageHandle); the game thread blocks on the
// list's event until a message chooses an area, the wait times out, or the
// window closes the wait (WM_DESTROY, or any wake of the game's waits).
//
// Coordinates are points of the game picture, edges included. The mouse
// messages of the game window carry them already: the platform's event
// translation maps window and desktop pixels onto the picture
// (platform/display_map.h), so every button's position is taken alike.
//
// Threads: the game thread builds the list, waits and reads the answer after
// the wait has returned; the main thread runs OnMessage only while the list is
// registered. Sprite looks change holding the GraphicsLock; area sounds go
// through the sound door, never holding it.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/layer.h"
#include "platform/sync.h"
#include "shell/listener.h"

namespace kiru {

struct Sprite;

// Kinds of areas.
enum AreaKind : int32_t {
  kAreaRect = 0,
  kAreaButton = 1,
  kAreaKey = 2,
  kAreaKeySequence = 3,
  kAreaMessage = 4,
  kAreaHover = 5,
};

// Buttons of kAreaButton.
enum AreaButtonCode : int32_t {
  kAreaButtonLeft = 1,
  kAreaButtonRight = 2,
  kAreaButtonMiddle = 3,
  kAreaWheelUp = 4,
  kAreaWheelDown = 5,
};

// Look states.
enum AreaLook : int32_t {
  kAreaLookNone = 0,     // not drawn yet
  kAreaLookNormal = 1,   // a hover zone: the pointer is outside
  kAreaLookFocused = 2,  // a hover zone: inside
  kAreaLookDisabled = 4,
};

inline constexpr int32_t kAreaKeySequenceMax = 16;
inline constexpr int32_t kAreaKeyHistoryMax = 16;
// The wait result of a wait that timed out.
inline constexpr uint32_t kAreaWaitTimedOut = 0x102;
// The last mouse position before any move was seen.
inline constexpr int32_t kAreaNoPosition = 0x7FFFFFFF;

// One selectable area.
struct Area {
  Area* Prev = nullptr;
  Area* Next = nullptr;
  int32_t Kind = kAreaRect;
  int32_t Id = 0;          // what the wait returns when it is chosen; ids may repeat
  int32_t JumpTarget = 0;  // kept for the choices
  int32_t Code = 0;        // the button (kAreaButton) or the virtual-key code (kAreaKey)
  // kAreaKeySequence: the keys, the last one typed first, ended by 0.
  std::array<int32_t, kAreaKeySequenceMax> KeySequence{};
  // kAreaKey: auto-repeated presses choose too; kAreaButton (left, right,
  // middle): the area matches while its button is held, not on the press.
  uint8_t RepeatOrHeld = 0;
  ScreenRect Rect;            // edges included; kAreaButton: all zero means anywhere
  int32_t Disabled = 0;       // never chosen nor focused; shown with its disabled look
  int32_t NotNavigable = 0;   // passed over by the focus keys
  int32_t MessageNumber = 0;  // kAreaMessage: the message that chooses it
  int32_t LookState = kAreaLookNone;
  uint8_t SelectCursor = 0;        // the select cursor shows while the pointer is over it
  uint8_t NoHoverFromFocus = 0;    // focused, its centre does not light hover zones
  uint8_t NotChoosable = 0;        // it takes the focus, but nothing chooses it
  Sprite* NormalSprite = nullptr;  // the looks (owned by their layers)
  Sprite* FocusSprite = nullptr;
  Sprite* DisabledSprite = nullptr;
  int32_t FocusSound = -1;  // sound numbers, -1 none
  int32_t SelectSound = -1;
  int32_t DisabledSound = -1;

  // Focus, a click, the decide key or its key may choose it.
  bool Choosable() const { return Disabled == 0 && NotChoosable == 0; }
};

// What an area is (each sets the kind).
void AreaRectSet(Area& area, int32_t left, int32_t top, int32_t right, int32_t bottom);
void AreaButtonSet(Area& area, int32_t button);
void AreaKeySet(Area& area, int32_t key);
void AreaKeyRepeatSet(Area& area, int32_t key, bool repeat);
// `keys`: up to `count` key codes (at most 16 are read), the first typed
// first, ended by 0 or the count.
void AreaKeySequenceSet(Area& area, const int32_t* keys, int32_t count);
void AreaMessageSet(Area& area, int32_t message);

// Whether a rectangle (edges included) holds the point.
bool AreaRectContains(const ScreenRect& rect, int64_t x, int64_t y);

class AreaList : public WindowListener {
 public:
  // AreaListInit: empty, kind 2, no mouse position seen.
  AreaList();
  // AreaListDestroy.
  ~AreaList() override;
  AreaList(const AreaList&) = delete;
  AreaList& operator=(const AreaList&) = delete;

  // ---- upkeep (game thread, while not waiting) ----
  // A new area with that id, after every area of a lower or equal id.
  Area* AreaCreate(int32_t id);
  // The first area with the id, or null.
  Area* AreaFind(int32_t id) const;
  // Unlinks and frees the first area with the id; true.
  bool AreaDelete(int32_t id);
  // Frees every area; focus and choice go.
  void AreaListClear();

  // ---- finds ----
  // The last rectangle area holding the point, disabled or not.
  Area* AreaHitTest(int32_t x, int32_t y) const;
  // The first enabled key area of the key that takes this press (an
  // auto-repeat, bit 30 of lParam, only with its repeat flag).
  Area* AreaKeyFind(int32_t key, intptr_t lParam) const;
  // The first enabled key-sequence area that the key history ends with.
  Area* AreaKeySequenceFind() const;
  // The first enabled button area anywhere or holding the point whose button
  // matches: held-mode buttons while held (the window's held flags), others
  // by their button-down message; the wheel by the sign of its turn.
  Area* AreaButtonFind(uint32_t msg, int32_t x, int32_t y, uintptr_t wParam) const;

  // ---- looks ----
  // Every area but the hover zones shows the look of its state (focused,
  // normal, disabled); the focused area's focus sound plays.
  void AreaStatesRefresh();
  // Every hover zone lights up while the point (or the focused area's centre)
  // is inside.
  void AreaHoverUpdate(int32_t x, int32_t y);

  // ---- the wait (game thread) ----
  // Waits for a choice for at most `ms` (kInfinite: without limit). Returns
  // the chosen area's id, else the focused area's, else -1; WaitResult tells
  // a time-out (kAreaWaitTimedOut) from the rest (0). An empty list returns
  // at once; so does a held-mode button area under the pointer whose button
  // is held (its id, nothing chosen). A load, a return to the title, the end
  // of the game or the window closing the wait ends it with -1 and Closed set.
  int32_t AreaWaitTimeout(uint32_t ms);
  int32_t AreaWait();
  // The id the wait gives: chosen, else focused, else -1.
  int32_t AnswerId() const;

  // AreaListMessageHandle (main thread while registered); returns 1.
  int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

  // ---- fields ----
  Area* Head = nullptr;  // ascending ids
  Area* Tail = nullptr;
  Area* Focused = nullptr;
  Area* Chosen = nullptr;
  Event WaitEvent{true, false};
  uint32_t WaitResult = 0;
  uint8_t Closed = 0;            // the window closed a wait of this list (never cleared)
  uint8_t DropFocusOnLeave = 0;  // a move over no rectangle area removes the focus
  uint8_t QuietStart = 0;        // the refresh that starts a wait plays no focus sound
  uint32_t ChoiceMessage = 0;    // the message that chose, with its parameters
  uintptr_t ChoiceWParam = 0;
  intptr_t ChoiceLParam = 0;
  uint8_t Starting = 0;                                  // 1 during the refresh that starts a wait
  std::array<int32_t, kAreaKeyHistoryMax> KeyHistory{};  // first presses, newest first
  int32_t LastMouseX = kAreaNoPosition;
  int32_t LastMouseY = kAreaNoPosition;

 private:
  void FocusSet(Area* area) { Focused = area; }
  void HoverStep();
  void ChooseStep(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void CloseMark();
  void Unlink(Area* area);

  // The wake serial seen when the list was made or its last wait ended.
  uint32_t wakeSeen_;
};

}  // namespace kiru
