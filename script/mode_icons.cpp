/*
 * Puts small sprites into scene layers and remembers each by host layer number and sprite id, not
 * by pointer, so a layer or sprite that has gone meanwhile is simply not found. Creating and
 * hiding are the two steps that change that record; the refresh compares the wanted modes with
 * what is found and calls one of them per difference. Sprites are looked up and changed under the
 * GraphicsLock, which is recursive, so a caller may already hold it.
 */
#include "script/mode_icons.h"

#include <memory>
#include <mutex>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "script/engine.h"

namespace kiru {

namespace {

bool IconIndexValid(int32_t icon) { return icon >= 0 && icon < kModeIconCount; }

GraphicLayer* SceneLayer(ScriptEngine& engine, int32_t number) {
  return engine.LayerList != nullptr ? LayerFind(*engine.LayerList, number) : nullptr;
}

// The icon's sprite when its host layer still holds it. The caller holds
// the GraphicsLock.
Sprite* ShownSprite(ScriptEngine& engine, int32_t icon, GraphicLayer** hostOut = nullptr) {
  const ModeIconShown& shown = engine.ModeIcons.Shown[icon];
  if (shown.SpriteId == 0) return nullptr;
  GraphicLayer* host = SceneLayer(engine, shown.HostLayer);
  if (host == nullptr) return nullptr;
  if (hostOut != nullptr) *hostOut = host;
  return LayerSpriteFindById(*host, shown.SpriteId);
}

}  // namespace

bool ModeIconShownCheck(ScriptEngine& engine, int32_t icon) {
  if (!IconIndexValid(icon)) return false;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  return ShownSprite(engine, icon) != nullptr;
}

void ModeIconCreate(ScriptEngine& engine, int32_t icon) {
  if (!IconIndexValid(icon)) return;
  const ModeIconSetting& setting = engine.ModeIcons.Settings[icon];
  if (!setting.Configured()) return;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  if (ShownSprite(engine, icon) != nullptr) return;
  GraphicLayer* host = SceneLayer(engine, setting.HostLayer);
  GraphicLayer* image = SceneLayer(engine, setting.ImageLayer);
  if (host == nullptr || image == nullptr) return;
  auto sprite = std::make_unique<Sprite>();
  if (!SpriteCharacterSet(*sprite, &image->Image, setting.Pattern, setting.X, setting.Y, 0, 1)) return;
  sprite->Kind = kSpriteLayerImage;
  // Read before the move: the pointer is empty once the sprite has been handed to the layer.
  const uint64_t id = sprite->Id;
  if (Sprite* added = LayerSpriteAdd(*host, std::move(sprite))) {
    SpriteInvalidate(*added);
    // The host is recorded as it is now, so hiding still finds the sprite after the setting has
    // been changed to another layer.
    engine.ModeIcons.Shown[icon] = ModeIconShown{setting.HostLayer, id};
  }
}

void ModeIconHide(ScriptEngine& engine, int32_t icon) {
  if (!IconIndexValid(icon)) return;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  GraphicLayer* host = nullptr;
  Sprite* sprite = ShownSprite(engine, icon, &host);
  // Cleared before the test below, so a record whose layer or sprite is gone is dropped as well.
  engine.ModeIcons.Shown[icon] = ModeIconShown{};
  if (sprite == nullptr) return;
  sprite->Visible = 0;
  SpriteInvalidate(*sprite);
  LayerSpriteDelete(*host, sprite);
}

void ModeIconRefresh(ScriptEngine& engine, bool autoMode, bool alreadySkip, bool skip) {
  // Indexed by icon number, so the order must stay that of the constants: auto 0, already-read
  // skip 1, skip 2.
  const bool wanted[] = {autoMode, alreadySkip, skip};
  for (int32_t icon = kModeIconAuto; icon <= kModeIconSkip; ++icon) {
    // An icon that is not wanted and has no sprite is not shown: nothing to
    // look up in the scene (the step loop asks before every instruction).
    if (!wanted[icon] && engine.ModeIcons.Shown[icon].SpriteId == 0) continue;
    const bool shown = engine.ModeIcons.Settings[icon].Configured() && ModeIconShownCheck(engine, icon);
    if (wanted[icon] == shown) continue;
    if (shown) {
      ModeIconHide(engine, icon);
    } else {
      // A wanted icon without a setting also gets here; the create returns at once for it.
      ModeIconCreate(engine, icon);
    }
  }
}

bool AlreadyIconShownCheck(ScriptEngine& engine) {
  return engine.ModeIcons.Settings[kModeIconAlreadyRead].Configured() &&
         ModeIconShownCheck(engine, kModeIconAlreadyRead);
}

}  // namespace kiru
