// The key wait and the page feed (see key_wait.h).
#include "script/key_wait.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "graphics/text_layout.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/saturate.h"
#include "script/engine.h"
#include "script/history.h"
#include "script/mode_icons.h"
#include "script/text_window_erase.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"

namespace kiru {

namespace {

// Animation mode of the key-wait icon: loop forward.
constexpr int32_t kIconAnimationLoop = 2;

int32_t Add(int32_t a, int32_t b) { return ClampInt32(static_cast<int64_t>(a) + b); }

// Where the key-wait icon goes in its layer, by the layer's icon type:
// 0 near the bottom right of the text rectangle, 1 at the offsets, 2, 3 and
// 4 at the offsets from the text rectangle's top left, its bottom right or
// the text cursor. Unknown types take the place of type 0.
void IconPosition(const GraphicLayer& layer, int32_t* x, int32_t* y) {
  const ScreenRect& r = layer.TextRect;
  switch (layer.KeyWaitIconType) {
    case 1:
      *x = layer.KeyWaitIconX;
      *y = layer.KeyWaitIconY;
      return;
    case 2:
      *x = Add(layer.KeyWaitIconX, r.left);
      *y = Add(layer.KeyWaitIconY, r.top);
      return;
    case 3:
      *x = Add(layer.KeyWaitIconX, r.right);
      *y = Add(layer.KeyWaitIconY, r.bottom);
      return;
    case 4:
      *x = Add(layer.KeyWaitIconX, layer.CursorX);
      *y = Add(layer.KeyWaitIconY, layer.CursorY);
      return;
    default:
      *x = Add(r.right, -30);
      *y = Add(r.bottom, -30);
      return;
  }
}

LayerList* Scene(ScriptEngine& engine) { return static_cast<LayerList*>(engine.LayerList); }

GraphicLayer* SceneLayer(ScriptEngine& engine, int32_t number) {
  LayerList* list = Scene(engine);
  return list != nullptr ? LayerFind(*list, number) : nullptr;
}

// The layers of the key-wait show and hide lists that the wait changed, by
// number (found again when they are put back).
struct LayerChanges {
  std::vector<int32_t> shown;
  std::vector<int32_t> hidden;
};

LayerChanges KeyWaitLayersApply(ScriptEngine& engine) {
  LayerChanges changes;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  const int32_t shownCount = std::clamp<int32_t>(engine.KeyWaitShownLayerCount, 0, kKeyWaitLayerListMax);
  for (int32_t i = 0; i < shownCount; ++i) {
    const int32_t number = engine.KeyWaitShownLayers[i];
    GraphicLayer* layer = SceneLayer(engine, number);
    if (layer == nullptr || layer->Visible) continue;
    LayerVisibleSet(*layer, 1);
    changes.shown.push_back(number);
  }
  const int32_t hiddenCount = std::clamp<int32_t>(engine.KeyWaitHiddenLayerCount, 0, kKeyWaitLayerListMax);
  for (int32_t i = 0; i < hiddenCount; ++i) {
    const int32_t number = engine.KeyWaitHiddenLayers[i];
    GraphicLayer* layer = SceneLayer(engine, number);
    if (layer == nullptr || !layer->Visible) continue;
    LayerVisibleSet(*layer, 0);
    changes.hidden.push_back(number);
  }
  return changes;
}

void KeyWaitLayersRestore(ScriptEngine& engine, const LayerChanges& changes) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  for (int32_t number : changes.shown) {
    if (GraphicLayer* layer = SceneLayer(engine, number)) LayerVisibleSet(*layer, 0);
  }
  for (int32_t number : changes.hidden) {
    if (GraphicLayer* layer = SceneLayer(engine, number)) LayerVisibleSet(*layer, 1);
  }
}

// The key-wait icon in the current text window while the wait runs.
class KeyWaitIcon {
 public:
  // Places the icon when it is enabled and the system image has its cell
  // group; the text window is invalidated whenever it exists.
  void Show(ScriptEngine& engine) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = SceneLayer(engine, engine.TextWindowNumber);
    if (layer == nullptr) return;
    if (engine.KeyWaitIconEnabled == 1) {
      int32_t x = 0;
      int32_t y = 0;
      IconPosition(*layer, &x, &y);
      auto sprite = std::make_unique<Sprite>();
      if (SpriteCharacterSet(*sprite, &SystemSurface, engine.KeyWaitIconPattern, x, y, kIconAnimationLoop, 1)) {
        sprite_ = LayerSpriteAdd(*layer, std::move(sprite));
        if (sprite_ != nullptr) layerNumber_ = engine.TextWindowNumber;
      }
    }
    LayerInvalidate(*layer);
  }

  // Deletes the icon from its layer when the layer still holds it.
  void Delete(ScriptEngine& engine) {
    if (sprite_ == nullptr) return;
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = SceneLayer(engine, layerNumber_);
    if (layer != nullptr && LayerSpriteContains(*layer, sprite_)) LayerSpriteDelete(*layer, sprite_);
    sprite_ = nullptr;
  }

 private:
  const Sprite* sprite_ = nullptr;
  int32_t layerNumber_ = 0;
};

bool TextWindowVisible(ScriptEngine& engine) {
  const auto* layer = static_cast<const GraphicLayer*>(engine.TextWindowLayer);
  return layer != nullptr && layer->Visible != 0;
}

void ModeIconsRefresh(ScriptEngine& engine) {
  const Application& app = ApplicationGet();
  ModeIconRefresh(engine, app.AutoMode, app.AlreadySkipMode, app.SkipMode);
}

// The wait itself: until an answer ends it, or a request flag comes up.
void KeyWaitLoop(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  KeyWaitListener listener(engine.KeyWaitButtonFlagWord, app.DecideKey, app.EraseKey, app.SkipKey);
  bool timedOut = false;
  for (;;) {
    // An answer that came after a time-out stays for the next pass.
    if (!timedOut) listener.Clear();
    bool again = false;
    const bool autoMode = app.AutoMode;
    const uint32_t limit = autoMode ? static_cast<uint32_t>(std::max<int32_t>(app.AutoSpeed, 0)) : kInfinite;
    uint32_t result;
    {
      GameWait wait(kWaitOnAllRequests);
      result = wait.ListenerWait(listener, listener.Answered, limit);
    }
    timedOut = result == kWaitTimeout;
    KeyWaitListener::Answer n = result == kWaitObject0 ? listener.Result() : KeyWaitListener::kNone;
    if (n == KeyWaitListener::kClosed) n = KeyWaitListener::kNone;

    // An answer of the player (not a time-out, and not the window closing the
    // wait: the menu closes it after changing a mode, which must stay as
    // chosen) cancels the play modes as configured; in auto mode the answer
    // only ends auto mode.
    if (n != KeyWaitListener::kNone) {
      if (app.AutoModeCancelByClick) {
        if (app.AutoMode) {
          n = KeyWaitListener::kNone;
          again = true;
        }
        app.AutoMode = false;
      }
      if (app.AlreadySkipModeCancelByClick) app.AlreadySkipMode = false;
      if (app.SkipModeCancelByClick) app.SkipMode = false;
    }

    if (WaitRequestPending(kWaitOnAllRequests)) return;

    if (n == KeyWaitListener::kErase && TextWindowVisible(engine)) {
      if (app.AutoMode) {
        app.AutoMode = false;
      } else {
        TextWindowEraseWait(engine);
      }
      again = true;
      if (WaitRequestPending(kWaitOnAllRequests)) return;
    } else if (n == KeyWaitListener::kSkipKey) {
      again = false;
    }

    ModeIconsRefresh(engine);
    if (!again) return;
  }
}

}  // namespace

KeyWaitListener::KeyWaitListener(int32_t flagWord, int32_t decideKey, int32_t eraseKey, int32_t skipKey)
    : WindowListener(kListenerKindAreaList),
      eraseOffered_((flagWord & kKeyWaitEraseBit) != 0),
      eraseKeyOffered_((flagWord & kKeyWaitEraseBit) != 0 && (flagWord & kKeyWaitEraseKeyBit) != 0),
      decideKey_(decideKey),
      eraseKey_(eraseKey),
      skipKey_(skipKey) {}

void KeyWaitListener::Clear() {
  answer_.store(kNone, std::memory_order_release);
  Answered.Reset();
}

void KeyWaitListener::Choose(Answer answer) {
  int32_t none = kNone;
  answer_.compare_exchange_strong(none, answer, std::memory_order_acq_rel);
  Answered.Set();
}

int KeyWaitListener::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == TextWindowEraseMessage) {
    if (eraseOffered_) Choose(kErase);
    return 1;
  }
  switch (msg) {
    case WM_DESTROY:
      Choose(kClosed);
      break;
    case WM_LBUTTONDOWN:
      // The advance area covers every point.
      Choose(kAdvance);
      break;
    case WM_MOUSEWHEEL:
      if (static_cast<int16_t>((static_cast<uint32_t>(wParam) >> 16) & 0xFFFFu) < 0) Choose(kAdvance);
      break;
    case WM_KEYDOWN: {
      if ((lParam & KF_PREVIOUS_STATE_BIT) != 0) break;
      const auto key = static_cast<int32_t>(wParam);
      if (eraseKeyOffered_ && key == eraseKey_) {
        Choose(kErase);
      } else if (key == skipKey_) {
        Choose(kSkipKey);
      } else if (key == decideKey_) {
        // The advance area has the focus: nothing else can take it.
        Choose(kAdvance);
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

void KeyWaitRun(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  WindowDoor& window = WindowDoorGet();

  // The click that finished the text is not the answer.
  if (GameInput* in = window.Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
  }
  engine.VoiceCutPending = 1;

  if (SkipActiveCheck(engine)) {
    GameScreenRedraw();
    SleepMs(0);
    return;
  }

  ModeIconsRefresh(engine);
  if (AlreadyIconShownCheck(engine) != (engine.CurrentAlready != 0)) {
    if (engine.CurrentAlready) {
      ModeIconCreate(engine, kModeIconAlreadyRead);
    } else {
      ModeIconHide(engine, kModeIconAlreadyRead);
    }
  }

  const LayerChanges changes = KeyWaitLayersApply(engine);

  if (app.SkipMode || (app.AlreadySkipMode && engine.CurrentAlready)) {
    // Skipping in a script that is not skippable: no wait, the text window
    // is only drawn again.
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (GraphicLayer* layer = SceneLayer(engine, engine.TextWindowNumber)) LayerInvalidate(*layer);
  } else {
    KeyWaitIcon icon;
    icon.Show(engine);
    KeyWaitLoop(engine);
    icon.Delete(engine);
  }

  KeyWaitLayersRestore(engine, changes);
  ModeIconHide(engine, kModeIconAlreadyRead);

  if (GameInput* in = window.Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
    in->RightConsumed = in->RightPress.load();
  }
}

void PageFeed(ScriptEngine& engine, const int32_t* layers, int32_t count) {
  HistoryPageCapture(engine);
  if (LayerList* list = Scene(engine)) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (layers != nullptr && count > 0) {
      for (int32_t i = 0; i < count; ++i) {
        if (GraphicLayer* layer = LayerFind(*list, layers[i])) LayerTextClear(*layer);
      }
    } else {
      for (GraphicLayer* layer = list->Head; layer != nullptr; layer = layer->Next) LayerTextClear(*layer);
    }
  }
  if (!SkipActiveCheck(engine)) GameScreenRedraw();
}

}  // namespace kiru
