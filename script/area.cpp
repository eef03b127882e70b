// Click areas and the area wait (see area.h).
#include "script/area.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/messages.h"
#include "platform/saturate.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

bool RectAllZero(const ScreenRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The centre of a rectangle, as (left + (right - left) / 2, ...), computed
// wide so that a rectangle over the whole int32 range has one.
void RectCentre(const ScreenRect& r, int32_t& x, int32_t& y) {
  // Widening before the subtraction keeps right - left from overflowing, and halving it lands
  // between the two edges: left 10 and right 21 give 10 + 11 / 2 = 15, the odd pixel rounding
  // towards left.
  x = ClampInt32(r.left + (static_cast<int64_t>(r.right) - r.left) / 2);
  y = ClampInt32(r.top + (static_cast<int64_t>(r.bottom) - r.top) / 2);
}

// The pointer's position on the game picture; false without a window.
bool PointerPosition(int32_t& x, int32_t& y) { return WindowDoorGet().MousePosition(x, y); }

// Shows or hides one look; a sprite that comes into view starts its
// animation again. True when the sprite changed. Holding the GraphicsLock.
bool LookShow(Sprite* sprite, bool visible) {
  // A look without a sprite counts as unchanged. The early return also keeps a repeated refresh
  // from restarting the animation of a sprite that is already in view.
  if (sprite == nullptr || (sprite->Visible != 0) == visible) return false;
  if (visible) SpriteAnimationReset(sprite);
  sprite->Visible = visible ? 1 : 0;
  SpriteInvalidate(*sprite);
  return true;
}

// The three looks at once; true when any changed.
bool LooksSet(Area& a, bool normal, bool focus, bool disabled) {
  // The calls are joined with |= and not ||, because || would stop at the first change and leave
  // the later looks in their old state.
  bool changed = LookShow(a.NormalSprite, normal);
  changed |= LookShow(a.FocusSprite, focus);
  changed |= LookShow(a.DisabledSprite, disabled);
  return changed;
}

// The wheel's travel is the signed high word of wParam, so it has to pass through int16_t before
// its sign is tested: 0xFF880000 gives 0xFF88, which is -120 and means down. A travel of 0 is
// neither up nor down.
bool WheelUp(uintptr_t wParam) { return static_cast<int16_t>((static_cast<uint32_t>(wParam) >> 16) & 0xFFFF) > 0; }
bool WheelDown(uintptr_t wParam) { return static_cast<int16_t>((static_cast<uint32_t>(wParam) >> 16) & 0xFFFF) < 0; }

// The focus keys: -1 to the nearest earlier area, +1 to the nearest later.
int FocusDirection(int32_t key) {
  switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_NUMPAD0 + 4:
    case VK_NUMPAD0 + 8:
      return -1;
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NUMPAD0 + 2:
    case VK_NUMPAD0 + 6:
      return 1;
    default:
      return 0;
  }
}

// Only enabled rectangles take part in key navigation; hover zones, keys, buttons and messages are
// stepped over.
bool Navigable(const Area& a) { return a.Kind == kAreaRect && a.Disabled == 0 && a.NotNavigable == 0; }

}  // namespace

// ---- what an area is ------------------------------------------------------

void AreaRectSet(Area& area, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  area.Kind = kAreaRect;
  area.Rect = ScreenRect{left, top, right, bottom};
}

// The rectangle is left alone, since AreaButtonFind uses it to limit where the button counts. To
// give a button area a rectangle, call AreaRectSet first: called afterwards it would turn the area
// back into a plain rectangle.
void AreaButtonSet(Area& area, int32_t button) {
  area.Kind = kAreaButton;
  area.Code = button;
}

void AreaKeySet(Area& area, int32_t key) { AreaKeyRepeatSet(area, key, false); }

// RepeatOrHeld serves two kinds: for a key it admits auto-repeated presses, for a mouse button it
// asks for the held state in place of the press.
void AreaKeyRepeatSet(Area& area, int32_t key, bool repeat) {
  area.Kind = kAreaKey;
  area.Code = key;
  area.RepeatOrHeld = repeat ? 1 : 0;
}

// Takes keys up to the first 0 or kAreaKeySequenceMax, whichever comes first; a null pointer or a
// negative count gives an empty sequence. The unused tail stays 0, which ends the comparison in
// AreaKeySequenceFind. Keys 1, 2, 3 are stored as 3, 2, 1 to line up with KeyHistory, whose newest
// key is at index 0.
void AreaKeySequenceSet(Area& area, const int32_t* keys, int32_t count) {
  area.Kind = kAreaKeySequence;
  area.KeySequence.fill(0);
  int32_t n = 0;
  const int32_t limit = keys == nullptr ? 0 : std::clamp<int32_t>(count, 0, kAreaKeySequenceMax);
  while (n < limit && keys[n] != 0) ++n;
  // Stored the other way round: the key typed last comes first.
  for (int32_t i = 0; i < n; ++i) area.KeySequence[i] = keys[n - 1 - i];
}

void AreaMessageSet(Area& area, int32_t message) {
  area.Kind = kAreaMessage;
  area.MessageNumber = message;
}

// All four edges belong to the rectangle, so one with left equal to right is still one pixel wide.
bool AreaRectContains(const ScreenRect& rect, int64_t x, int64_t y) {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

// ---- the list ---------------------------------------------------------------

AreaList::AreaList() : WindowListener(kListenerKindAreaList), wakeSeen_(GameWaitsWakeSerial()) {}

AreaList::~AreaList() { AreaListClear(); }

// Keeps the list sorted by Id, a new area going behind those with the same Id: adding 3 to 1, 3, 5
// puts it just before the 5. The order matters beyond lookup, as it decides which of two
// overlapping rectangles is hit and where the focus keys go. The list owns the area; null means
// that memory ran out.
Area* AreaList::AreaCreate(int32_t id) {
  Area* a = new (std::nothrow) Area;
  if (a == nullptr) return nullptr;
  a->Id = id;
  Area* before = Head;
  while (before != nullptr && before->Id <= id) before = before->Next;
  a->Next = before;
  // With no later area the new one goes behind Tail. In an empty list Tail is null too, so both
  // branches below run their else part and the area becomes Head and Tail at once.
  a->Prev = before != nullptr ? before->Prev : Tail;
  if (a->Prev != nullptr) {
    a->Prev->Next = a;
  } else {
    Head = a;
  }
  if (before != nullptr) {
    before->Prev = a;
  } else {
    Tail = a;
  }
  return a;
}

// Where several areas share an Id, this gives the one created first.
Area* AreaList::AreaFind(int32_t id) const {
  for (Area* a = Head; a != nullptr; a = a->Next) {
    if (a->Id == id) return a;
  }
  return nullptr;
}

// Takes the area out without freeing it. Focused and Chosen must be cleared with it, or AnswerId
// would later read a deleted area.
void AreaList::Unlink(Area* a) {
  if (a->Prev != nullptr) {
    a->Prev->Next = a->Next;
  } else {
    Head = a->Next;
  }
  if (a->Next != nullptr) {
    a->Next->Prev = a->Prev;
  } else {
    Tail = a->Prev;
  }
  if (Focused == a) Focused = nullptr;
  if (Chosen == a) Chosen = nullptr;
}

// Removes one area at most, the first with this Id, and reports true even when there was none.
bool AreaList::AreaDelete(int32_t id) {
  if (Area* a = AreaFind(id)) {
    Unlink(a);
    delete a;
  }
  return true;
}

void AreaList::AreaListClear() {
  for (Area* a = Head; a != nullptr;) {
    // The link has to be read before the delete frees the area that holds it.
    Area* next = a->Next;
    delete a;
    a = next;
  }
  Head = Tail = Focused = Chosen = nullptr;
  // A choice made on the old areas must not leave the event set.
  WaitEvent.Reset();
}

// ---- finds --------------------------------------------------------------------

Area* AreaList::AreaHitTest(int32_t x, int32_t y) const {
  Area* hit = nullptr;
  for (Area* a = Head; a != nullptr; a = a->Next) {
    // The search goes on after a hit, so of overlapping rectangles the last in the list wins, the
    // one with the highest Id. Disabled areas are found as well; callers have to test Disabled
    // themselves.
    if (a->Kind == kAreaRect && AreaRectContains(a->Rect, x, y)) hit = a;
  }
  return hit;
}

Area* AreaList::AreaKeyFind(int32_t key, intptr_t lParam) const {
  // This bit of lParam tells that the key was already down before the message, which marks an
  // auto-repeat.
  const bool repeat = (lParam & KF_PREVIOUS_STATE_BIT) != 0;
  for (Area* a = Head; a != nullptr; a = a->Next) {
    if (a->Kind != kAreaKey || a->Disabled != 0 || a->Code != key) continue;
    if (a->RepeatOrHeld != 0 || !repeat) return a;
  }
  return nullptr;
}

// Compares each stored sequence with the newest keys only: 3, 2, 1 matches a history of 3, 2, 1,
// 9, whatever was typed earlier. A sequence without keys has nothing to compare and matches at
// once.
Area* AreaList::AreaKeySequenceFind() const {
  for (Area* a = Head; a != nullptr; a = a->Next) {
    if (a->Kind != kAreaKeySequence || a->Disabled != 0) continue;
    bool match = true;
    for (int32_t i = 0; i < kAreaKeySequenceMax && a->KeySequence[i] != 0; ++i) {
      if (a->KeySequence[i] != KeyHistory[i]) {
        match = false;
        break;
      }
    }
    if (match) return a;
  }
  return nullptr;
}

// Finds the first enabled button area that fits, in list order, unlike AreaHitTest, which takes
// the last. AreaWaitTimeout passes 0 for msg, which equals none of the mouse messages, so that
// only areas in held mode can answer.
Area* AreaList::AreaButtonFind(uint32_t msg, int32_t x, int32_t y, uintptr_t wParam) const {
  const WindowInput* in = WindowDoorGet().Input();
  for (Area* a = Head; a != nullptr; a = a->Next) {
    if (a->Kind != kAreaButton || a->Disabled != 0) continue;
    // A rectangle of four zeros stands for no limit: the button then counts anywhere on the
    // picture.
    if (!RectAllZero(a->Rect) && !AreaRectContains(a->Rect, x, y)) continue;
    bool match = false;
    switch (a->Code) {
      case kAreaButtonLeft:
      case kAreaButtonRight:
      case kAreaButtonMiddle: {
        // Held mode looks at the button's present state and ignores msg, so it can match before
        // any message has arrived. Without a window input there is no match.
        if (a->RepeatOrHeld != 0) {
          if (in != nullptr) {
            match = a->Code == kAreaButtonLeft    ? in->LeftHeld.load()
                    : a->Code == kAreaButtonRight ? in->RightHeld.load()
                                                  : in->MiddleHeld.load();
          }
        } else {
          const uint32_t down = a->Code == kAreaButtonLeft    ? WM_LBUTTONDOWN
                                : a->Code == kAreaButtonRight ? WM_RBUTTONDOWN
                                                              : WM_MBUTTONDOWN;
          match = msg == down;
        }
        break;
      }
      case kAreaWheelUp:
        match = msg == WM_MOUSEWHEEL && WheelUp(wParam);
        break;
      case kAreaWheelDown:
        match = msg == WM_MOUSEWHEEL && WheelDown(wParam);
        break;
      default:
        break;
    }
    if (match) return a;
  }
  return nullptr;
}

// ---- looks ----------------------------------------------------------------------

void AreaList::AreaStatesRefresh() {
  // The sound is only noted under the GraphicsLock and played once the lock is released. One
  // number is enough, as a single area can be Focused; -1 means silence.
  int32_t focusSound = -1;
  {
    Lock hold(GraphicsLockGet());
    for (Area* a = Head; a != nullptr; a = a->Next) {
      // Hover zones follow the pointer and not the focus; AreaHoverUpdate sets their looks.
      if (a->Kind == kAreaHover) continue;
      if (a == Focused) {
        LooksSet(*a, false, true, false);
        a->LookState = kAreaLookFocused;
        // The first refresh of a wait stays silent when QuietStart is set; later focus changes
        // sound as usual.
        if (!(Starting != 0 && QuietStart != 0)) focusSound = a->FocusSound;
      } else if (a->Disabled == 0) {
        LooksSet(*a, true, false, false);
        a->LookState = kAreaLookNormal;
      } else {
        LooksSet(*a, false, false, true);
        a->LookState = kAreaLookDisabled;
      }
    }
  }
  GameScreenRedraw();
  if (focusSound >= 0) SoundDoorGet().OneShotPlay(focusSound);
}

void AreaList::AreaHoverUpdate(int32_t x, int32_t y) {
  bool any = false;
  for (const Area* a = Head; a != nullptr && !any; a = a->Next) any = a->Kind == kAreaHover;
  if (!any) return;  // most lists have none: no need for the lock on every move
  bool changed = false;
  std::vector<int32_t> sounds;
  {
    Lock hold(GraphicsLockGet());
    int32_t cx = 0;
    int32_t cy = 0;
    // The centre of the focused area acts as a second pointer, so a zone lying over it lights up
    // when the focus was moved by keys. NoHoverFromFocus on the focused area turns this off.
    const bool fromFocus = Focused != nullptr && Focused->NoHoverFromFocus == 0;
    if (fromFocus) RectCentre(Focused->Rect, cx, cy);
    for (Area* a = Head; a != nullptr; a = a->Next) {
      if (a->Kind != kAreaHover) continue;
      const bool inside = AreaRectContains(a->Rect, x, y) || (fromFocus && AreaRectContains(a->Rect, cx, cy));
      // Acting only when LookState changes makes the sound play once on entry and not on every
      // move inside the zone. Several zones can be entered by one move, hence the list of sounds.
      if (inside && a->LookState != kAreaLookFocused) {
        changed |= LooksSet(*a, false, true, false);
        if (a->FocusSound >= 0) sounds.push_back(a->FocusSound);
        a->LookState = kAreaLookFocused;
      } else if (!inside && a->LookState != kAreaLookNormal) {
        // A hover zone shows its disabled look together with the normal one.
        changed |= LooksSet(*a, true, false, true);
        a->LookState = kAreaLookNormal;
      }
    }
  }
  if (changed) GameScreenRedraw();
  for (int32_t sound : sounds) SoundDoorGet().PlayOnceQueue(sound);
}

// ---- the wait -------------------------------------------------------------------

int32_t AreaList::AnswerId() const {
  // A choice goes before the focus, and -1 stands for neither. After a timeout this can still be
  // the focused area's Id, so WaitResult is what tells a timeout from a choice.
  if (Chosen != nullptr) return Chosen->Id;
  if (Focused != nullptr) return Focused->Id;
  return -1;
}

// With both pointers cleared AnswerId gives -1, which is how a closed wait answers.
void AreaList::CloseMark() {
  Closed = 1;
  Chosen = nullptr;
  Focused = nullptr;
}

int32_t AreaList::AreaWait() { return AreaWaitTimeout(kInfinite); }

int32_t AreaList::AreaWaitTimeout(uint32_t ms) {
  // An empty list returns without waiting and leaves WaitResult as it was.
  if (Head == nullptr) return AnswerId();

  Starting = 1;
  int32_t x = 0;
  int32_t y = 0;
  const bool pointer = PointerPosition(x, y);
  // A focus set before the wait is kept, wherever the pointer is; otherwise the enabled area under
  // the pointer takes it.
  if (Focused == nullptr) {
    if (pointer) {
      Area* under = AreaHitTest(x, y);
      if (under != nullptr && under->Disabled == 0) Focused = under;
      AreaHoverUpdate(x, y);
    }
    AreaStatesRefresh();
  }
  Starting = 0;

  // A held-mode button whose button is down already answers at once.
  if (pointer) {
    if (Area* held = AreaButtonFind(0, x, y, 0)) {
      WaitResult = 0;
      return held->Id;
    }
  }

  // An event left set by an earlier choice would end this wait at once.
  WaitEvent.Reset();
  WaitResult = 0;
  uint32_t result = kWaitObject0;
  bool closed = false;
  {
    GameWait wait(kWaitOnAllRequests);
    // The window ends every wait by waking them; a wake since the last wait
    // of this list ended came while nothing listened, and closes this one.
    if (GameWaitsWakeSerial() != wakeSeen_) {
      closed = true;
    } else {
      result = wait.ListenerWait(*this, WaitEvent, ms);
    }
  }
  // Read again after the wait, because a wake can arrive while an event or the timeout is ending
  // it. With wakeSeen_ at 7 and the serial now at 8, the list closes whatever the result was.
  const uint32_t serial = GameWaitsWakeSerial();
  if (closed || result == kWaitRequested || serial != wakeSeen_) {
    CloseMark();
    // A close must not be reported as a timeout, even if the time ran out as well.
    result = kWaitObject0;
  }
  // Remembering the serial lets the next wait react only to wakes that come after this one.
  wakeSeen_ = serial;
  WaitResult = result == kWaitTimeout ? kAreaWaitTimedOut : 0;
  return AnswerId();
}

// ---- messages ---------------------------------------------------------------------

void AreaList::HoverStep() {
  int32_t x = 0;
  int32_t y = 0;
  bool known = PointerPosition(x, y);
  // When the focus lies away from the pointer, or the pointer is unknown, hover zones are tested
  // at the focused area's centre instead. A focused area with a negative Id does not replace the
  // pointer.
  if (Focused != nullptr && Focused->Id >= 0 && (!known || !AreaRectContains(Focused->Rect, x, y))) {
    RectCentre(Focused->Rect, x, y);
    known = true;
  }
  if (known) AreaHoverUpdate(x, y);
}

// Chooses whatever is Focused, so callers must set the focus first.
void AreaList::ChooseStep(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const Application& app = ApplicationGet();
  WindowDoorGet().CursorSet(app.NormalCursorHandle);
  if (Focused != nullptr && Focused->SelectSound >= 0) SoundDoorGet().OneShotPlay(Focused->SelectSound);
  ChoiceMessage = msg;
  ChoiceWParam = wParam;
  ChoiceLParam = lParam;
  Chosen = Focused;
  // Set last, so that Chosen and the stored message are complete when the waiting side wakes.
  WaitEvent.Set();
}

// The branches below mostly just move the focus and note in choose that an answer was made; the
// single ChooseStep at the end then plays the select sound and ends the wait once, even if two
// branches agreed. Destroy, wheel and named messages finish on their own.
int AreaList::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const Application& app = ApplicationGet();

  // Window messages that name an area choose it; one that may not be chosen
  // lets the message through.
  Area* named = nullptr;
  // The loop does not stop at a match, so the last area naming this message is the one used.
  for (Area* a = Head; a != nullptr; a = a->Next) {
    if (a->Kind == kAreaMessage && static_cast<uint32_t>(a->MessageNumber) == msg) named = a;
  }
  if (named != nullptr && named->Choosable()) {
    FocusSet(named);
    AreaStatesRefresh();
    ChooseStep(msg, wParam, lParam);
    return 1;
  }

  // Positions are points of the game picture for every button alike.
  const int32_t x = LParamX(lParam);
  const int32_t y = LParamY(lParam);
  bool choose = false;
  switch (msg) {
    case WM_DESTROY:
      // The window closes every wait (a load, a return to the title, a
      // change of the play modes from the menu).
      CloseMark();
      // The marks are cleared before the event is set, so the woken wait answers -1 and not an old
      // focus.
      WaitEvent.Set();
      return 1;

    case WM_MOUSEMOVE: {
      // A move message that repeats the last position is ignored here. Otherwise a resting pointer
      // would take the focus back from an area just reached by keys.
      if (x != LastMouseX || y != LastMouseY) {
        Area* a = AreaHitTest(x, y);
        if (a != nullptr) {
          // A disabled area under the pointer leaves the focus where it was, and does not count as
          // leaving for DropFocusOnLeave either.
          if (a->Disabled == 0 && a != Focused) {
            FocusSet(a);
            AreaStatesRefresh();
          }
        } else if (DropFocusOnLeave != 0 && Focused != nullptr) {
          FocusSet(nullptr);
          AreaStatesRefresh();
        }
        LastMouseX = x;
        LastMouseY = y;
        if (app.SelectCursorHandle != nullptr) {
          WindowDoorGet().CursorSet(a != nullptr && a->SelectCursor != 0 ? app.SelectCursorHandle
                                                                         : app.NormalCursorHandle);
        }
      }
      HoverStep();
      break;
    }

    case WM_KEYDOWN: {
      const auto key = static_cast<int32_t>(wParam);
      const bool repeat = (lParam & KF_PREVIOUS_STATE_BIT) != 0;
      // Auto-repeats stay out of the history, or a key held a little too long would break a
      // sequence.
      if (!repeat) {
        // Moves every key one place towards the old end and drops the oldest: 3, 2, 1 becomes 4,
        // 3, 2 when 4 is pressed. The ranges overlap with the target further on, so the copy has
        // to run from the back.
        std::copy_backward(KeyHistory.begin(), KeyHistory.end() - 1, KeyHistory.end());
        KeyHistory[0] = key;
      }
      // Sequences are tried before single keys, so a key that ends a sequence completes it even
      // when it also has an area of its own.
      Area* b = AreaKeySequenceFind();
      if (b == nullptr) b = AreaKeyFind(key, lParam);
      if (b != nullptr && b->Choosable()) {
        FocusSet(b);
        choose = true;
      } else if (const int direction = FocusDirection(key); direction != 0) {
        // Navigation is reached only if no choosable area claimed the key. The search starts
        // beside the focus, or from Tail or Head when nothing is focused, and does not wrap: at
        // the last navigable area a step forward finds nothing and the focus stays.
        Area* found = nullptr;
        if (direction < 0) {
          for (Area* a = Focused != nullptr ? Focused->Prev : Tail; a != nullptr && found == nullptr; a = a->Prev) {
            if (Navigable(*a)) found = a;
          }
        } else {
          for (Area* a = Focused != nullptr ? Focused->Next : Head; a != nullptr && found == nullptr; a = a->Next) {
            if (Navigable(*a)) found = a;
          }
        }
        if (found != nullptr) {
          FocusSet(found);
          AreaStatesRefresh();
        }
      }
      // Tested after the navigation, so it applies to the focus as it now stands. Repeats are left
      // out, so a decide key still held from before does not choose.
      if (key == app.DecideKey && !repeat && Focused != nullptr && Focused->Choosable()) choose = true;
      HoverStep();
      break;
    }

    case WM_LBUTTONDOWN: {
      if (Area* c = AreaButtonFind(WM_LBUTTONDOWN, x, y, wParam); c != nullptr && c->Choosable()) {
        FocusSet(c);
        choose = true;
      }
      // Tested after the button areas, so when both match, a choosable rectangle under the pointer
      // takes the focus and becomes the answer.
      if (Area* d = AreaHitTest(x, y)) {
        if (d->Disabled != 0) {
          // A disabled area only sounds; a button area's choice stands.
          if (d->DisabledSound >= 0) SoundDoorGet().OneShotPlay(d->DisabledSound);
        } else if (d->Choosable()) {
          // An area that already has the focus is not refreshed, which keeps its focus sound from
          // playing again on the click.
          if (d != Focused) {
            FocusSet(d);
            AreaStatesRefresh();
          }
          choose = true;
        }
      }
      HoverStep();
      break;
    }

    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (Area* e = AreaButtonFind(msg, x, y, wParam)) {
        FocusSet(e);
        choose = true;
      }
      break;

    case WM_MOUSEWHEEL:
      if (Area* f = AreaButtonFind(WM_MOUSEWHEEL, x, y, wParam)) {
        FocusSet(f);
        ChooseStep(msg, wParam, lParam);
      }
      return 1;

    default:
      return 1;
  }
  // Runs after every focus change above, since ChooseStep takes Focused as the choice.
  if (choose) ChooseStep(msg, wParam, lParam);
  return 1;
}

}  // namespace kiru
