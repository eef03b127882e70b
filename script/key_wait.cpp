// The key wait (see key_wait.h).
#include "script/key_wait.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/saturate.h"
#include "script/area.h"
#include "script/engine.h"
#include "script/history.h"
#include "script/mode_icons.h"
#include "script/save_data.h"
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
        if (const Sprite* added = LayerSpriteAdd(*layer, std::move(sprite))) {
          spriteId_ = added->Id;
          layerNumber_ = engine.TextWindowNumber;
        }
      }
    }
    LayerInvalidate(*layer);
  }

  // Hides a visible icon for a while (history mode); true when it did.
  bool Hide(ScriptEngine& engine) { return VisibleSet(engine, false); }
  void Unhide(ScriptEngine& engine) { VisibleSet(engine, true); }

  // Deletes the icon from its layer when the layer still holds it.
  void Delete(ScriptEngine& engine) {
    if (spriteId_ == 0) return;
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = SceneLayer(engine, layerNumber_);
    if (Sprite* sprite = Held(engine)) LayerSpriteDelete(*layer, sprite);
    spriteId_ = 0;
  }

 private:
  // The icon still in its layer, or null.
  Sprite* Held(ScriptEngine& engine) {
    GraphicLayer* layer = spriteId_ != 0 ? SceneLayer(engine, layerNumber_) : nullptr;
    return layer != nullptr ? LayerSpriteFindById(*layer, spriteId_) : nullptr;
  }

  bool VisibleSet(ScriptEngine& engine, bool visible) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    Sprite* sprite = Held(engine);
    if (sprite == nullptr || (sprite->Visible != 0) == visible) return false;
    sprite->Visible = visible ? 1 : 0;
    SpriteInvalidate(*sprite);
    return true;
  }

  uint64_t spriteId_ = 0;  // 0: no icon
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

bool SubMenuOffered(ScriptEngine& engine) {
  const Script* top = engine.Stack.Top();
  return !engine.SubMenuScriptName.empty() && top != nullptr && top->subMenuEnable == 1;
}

// The sound numbers of the buttons whose sounds the voice stop leaves alone.
std::vector<int32_t> ButtonSounds(const ScriptEngine& engine) {
  std::vector<int32_t> sounds;
  const auto add = [&](const AreaSetting& s) {
    if (s.Enabled == 0) return;
    for (int32_t n : {s.FocusSound, s.SelectSound, s.DisabledSound}) {
      if (n >= 0) sounds.push_back(n);
    }
  };
  for (int32_t i : {kAreaSetHistoryMode, kAreaSetSkip, kAreaSetAutoMode, kAreaSetWindowErase}) {
    add(engine.AreaSettings[i]);
  }
  for (const MouseLeftScriptArea& node : engine.MouseLeftScriptAreas) add(node.Setting);
  return sounds;
}

// The wait itself: until an answer ends it, or a request flag comes up.
// Returns false when the voices are to keep playing afterwards.
bool KeyWaitLoop(ScriptEngine& engine, AreaList& list, const KeyWaitAnswerIds& ids, KeyWaitIcon& icon) {
  Application& app = ApplicationGet();
  SoundDoor& sound = SoundDoorGet();
  bool voiceStop = true;
  bool timedOut = false;
  for (;;) {
    // A time-out keeps the focus (the area under the pointer) for the next pass.
    if (!timedOut) {
      list.Focused = nullptr;
      list.Chosen = nullptr;
    }
    bool again = false;
    GameInput* in = WindowDoorGet().Input();
    const uint32_t toggles = in != nullptr ? in->ModeToggles.load() : 0;
    int32_t n;
    if (!app.AutoMode) {
      n = list.AreaWait();
    } else {
      // While a voice plays, auto mode looks again every 100 ms; after it the
      // auto time runs out and the wait ends.
      const bool voice = sound.VoicePlaying();
      const uint32_t time = voice ? 100u : static_cast<uint32_t>(std::max<int32_t>(app.AutoSpeed, 0));
      n = list.AreaWaitTimeout(time);
      if (list.WaitResult == kAreaWaitTimedOut) {
        n = -1;
        again = voice;
      }
    }
    timedOut = list.WaitResult == kAreaWaitTimedOut;

    // An answer of the player cancels the play modes as configured; in auto
    // mode it only ends auto mode. Neither a time-out nor the window closing
    // the wait is an answer: the menu closes it after changing a mode, which
    // must stay as chosen, also when an answer came just before the toggle
    // (the mode lock keeps a toggle from landing between this test and the
    // cancel).
    {
      std::unique_lock<std::mutex> lock;
      if (in != nullptr) lock = std::unique_lock<std::mutex>(in->ModeMutex);
      const bool toggled = in != nullptr && in->ModeToggles.load() != toggles;
      if (n == ids.SubMenu) {
        app.SkipMode = false;
        app.AlreadySkipMode = false;
      } else if (!timedOut && list.Closed == 0 && !toggled) {
        if (app.AutoModeCancelByClick) {
          if (app.AutoMode) {
            n = -1;
            again = true;
          }
          if (n != ids.AutoMode) app.AutoMode = false;
        }
        if (app.AlreadySkipModeCancelByClick && n != ids.AlreadySkip) app.AlreadySkipMode = false;
        if (app.SkipModeCancelByClick && n != ids.Skip) app.SkipMode = false;
      }
    }

    if (WaitRequestPending(kWaitOnAllRequests)) break;

    const Script* top = engine.Stack.Top();
    if (n == ids.Erase && TextWindowVisible(engine)) {
      if (app.AutoMode) {
        app.AutoMode = false;
      } else {
        TextWindowEraseWait(engine);
      }
      again = true;
      if (WaitRequestPending(kWaitOnAllRequests)) break;
    } else if (n == ids.History && TextWindowVisible(engine) && top != nullptr && top->subMenuScript == 0) {
      const bool hidden = icon.Hide(engine);
      sound.VoicesFadeOutBegin(100);
      HistoryModeRun(engine);
      if (hidden) icon.Unhide(engine);
      if (WaitRequestPending(kWaitOnAllRequests)) break;
      again = true;
    } else if (n == ids.Skip) {
      app.SkipMode = !app.SkipMode;
      again = false;
    } else if (n == ids.AlreadySkip) {
      app.AlreadySkipMode = !app.AlreadySkipMode;
      again = !(app.AlreadySkipMode && engine.CurrentAlready != 0);
    } else if (n == ids.AutoMode) {
      app.AutoMode = !app.AutoMode;
      again = true;
    } else if (n == ids.SubMenu) {
      again = true;
      if (app.AutoMode) {
        app.AutoMode = false;
      } else if (SubMenuOffered(engine)) {
        ButtonScriptStart(engine, engine.SubMenuScriptName);
        if ((engine.SubMenuScriptValue & 1) != 0) voiceStop = false;
        again = false;
      }
    } else if (n == ids.SkipKey) {
      again = false;
    } else if (ids.ButtonBase != kKeyWaitNoAnswer && n >= ids.ButtonBase) {
      again = true;
      if (const std::string name = ScriptButtonName(engine, ids.ButtonBase, n); !name.empty()) {
        ButtonScriptStart(engine, name);
        NowScriptState = 0;
        again = false;
      }
    }
    // Any other answer (the advance, -1, or an erase or history answer that
    // is not possible now) ends the wait unless it is to go on.

    ModeIconsRefresh(engine);
    if (!again) break;
  }
  return voiceStop;
}

}  // namespace

int32_t NowScriptState = 0;

KeyWaitAnswerIds KeyWaitAnswerIdsGet(int32_t flagWord) {
  KeyWaitAnswerIds ids;
  int32_t next = kKeyWaitAdvance + 1;
  const auto take = [&](int32_t bit, int32_t& id) {
    if (bit == 0 || (flagWord & bit) != 0) id = next++;
  };
  take(kButtonHistory, ids.History);
  take(kButtonErase, ids.Erase);
  take(kButtonSkip, ids.Skip);
  take(kButtonAutoMode, ids.AutoMode);
  take(kButtonAlreadySkip, ids.AlreadySkip);
  take(0, ids.SkipKey);
  take(kButtonSubMenu, ids.SubMenu);
  take(kButtonScripts, ids.ButtonBase);
  return ids;
}

void KeyWaitAreasBuild(ScriptEngine& engine, int32_t flagWord, const KeyWaitAnswerIds& ids, AreaList& list,
                       std::vector<AreaSprite>& sprites) {
  const Application& app = ApplicationGet();
  const AreaSettingTable& settings = engine.AreaSettings;
  const auto button = [&](int32_t setting, int32_t id) {
    AreaItemCreate(settings[setting], id, true, false, engine, list, sprites, false);
  };
  const auto key = [&](int32_t id, int32_t code, bool repeat) {
    if (Area* a = list.AreaCreate(id)) AreaKeyRepeatSet(*a, code, repeat);
  };
  const auto mouse = [&](int32_t id, int32_t code) {
    if (Area* a = list.AreaCreate(id)) AreaButtonSet(*a, code);
  };

  if (Area* all = list.AreaCreate(kKeyWaitAdvance)) AreaRectSet(*all, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  mouse(kKeyWaitAdvance, kAreaWheelDown);
  if (ids.History != kKeyWaitNoAnswer) {
    button(kAreaSetHistoryMode, ids.History);
    if ((flagWord & kButtonHistoryBack) != 0) {
      key(ids.History, app.BackKey, false);
      key(ids.History, VK_UP, true);
    }
    if ((flagWord & kButtonHistoryWheel) != 0) mouse(ids.History, kAreaWheelUp);
    if ((flagWord & kButtonHistoryPageUp) != 0) key(ids.History, app.PageUpKey, false);
  }
  if (ids.Erase != kKeyWaitNoAnswer) {
    button(kAreaSetWindowErase, ids.Erase);
    if ((flagWord & kButtonEraseKey) != 0) key(ids.Erase, app.EraseKey, false);
    if (Area* a = list.AreaCreate(ids.Erase)) AreaMessageSet(*a, static_cast<int32_t>(TextWindowEraseMessage));
  }
  if (ids.Skip != kKeyWaitNoAnswer) button(kAreaSetSkip, ids.Skip);
  if (ids.AutoMode != kKeyWaitNoAnswer) button(kAreaSetAutoMode, ids.AutoMode);
  if (ids.AlreadySkip != kKeyWaitNoAnswer) button(kAreaSetAlreadySkip, ids.AlreadySkip);
  key(ids.SkipKey, app.SkipKey, false);
  if (ids.SubMenu != kKeyWaitNoAnswer && SubMenuOffered(engine)) mouse(ids.SubMenu, kAreaButtonRight);
  if (ids.ButtonBase != kKeyWaitNoAnswer) ScriptButtonAreasCreate(engine, ids.ButtonBase, list, sprites);
}

void KeyWaitRun(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  WindowDoor& window = WindowDoorGet();
  // Made first, so that the window closing the waits from now on ends this one.
  AreaList list;

  // The click that finished the text is not the answer.
  if (GameInput* in = window.Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
  }
  engine.VoiceCutPending = 1;

  if (SkipActiveCheck(engine)) {
    GameScreenRedrawPaced(true);
    SleepMs(0);
    if (!app.KeyinSoundNoStop) SoundDoorGet().VoicesStop();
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

  bool voiceStop = true;
  if (app.SkipMode || (app.AlreadySkipMode && engine.CurrentAlready)) {
    // Skipping in a script that is not skippable: no wait, the text window
    // is only drawn again.
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (GraphicLayer* layer = SceneLayer(engine, engine.TextWindowNumber)) LayerInvalidate(*layer);
  } else {
    KeyWaitIcon icon;
    icon.Show(engine);
    const int32_t flagWord = engine.KeyWaitButtonFlagWord;
    const KeyWaitAnswerIds ids = KeyWaitAnswerIdsGet(flagWord);
    std::vector<AreaSprite> sprites;
    KeyWaitAreasBuild(engine, flagWord, ids, list, sprites);
    voiceStop = KeyWaitLoop(engine, list, ids, icon);
    AreaSpritesDelete(engine, sprites);
    icon.Delete(engine);
    list.AreaListClear();
  }

  KeyWaitLayersRestore(engine, changes);

  if (voiceStop && !app.KeyinSoundNoStop) {
    const std::vector<int32_t> keep = ButtonSounds(engine);
    SoundDoorGet().VoicesFadeOut(100, keep.data(), static_cast<int32_t>(keep.size()));
  }
  ModeIconHide(engine, kModeIconAlreadyRead);

  if (GameInput* in = window.Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
    in->RightConsumed = in->RightPress.load();
  }
}

void ButtonScriptStart(ScriptEngine& engine, const std::string& name) {
  Script* waiting = engine.Stack.Top();
  if (waiting != nullptr) waiting->nextPc = waiting->pc;
  SaveDoorGet().NamedFileWrite(engine, kSaveDataButtonFile);
  ScriptStart(engine, name);
  Script* started = engine.Stack.Top();
  if (started != nullptr && started != waiting) started->subMenuScript = 1;
}

}  // namespace kiru
