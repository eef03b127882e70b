// Text-window buttons (see area_setting.h).
#include "script/area_setting.h"

#include <memory>
#include <mutex>

#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "platform/saturate.h"
#include "script/area.h"
#include "script/engine.h"

namespace kiru {

namespace {

GraphicLayer* SceneLayer(ScriptEngine& engine, int32_t number) {
  return engine.LayerList != nullptr ? LayerFind(*engine.LayerList, number) : nullptr;
}

int32_t Moved(int32_t value, double by) { return ClampInt32(static_cast<int64_t>(value) + TruncInt32(by)); }

}  // namespace

Area* AreaItemCreate(const AreaSetting& setting, int32_t id, bool notNavigable, bool disabled, ScriptEngine& engine,
                     AreaList& list, std::vector<AreaSprite>& sprites, bool hover) {
  struct Look {
    int32_t pattern;
    Sprite** look;
    std::unique_ptr<Sprite> sprite;
  };
  Area* a = nullptr;
  GraphicLayer* layer = nullptr;
  Look looks[3];
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (setting.Enabled == 0) return nullptr;
    layer = SceneLayer(engine, setting.Layer);
    if (layer == nullptr || layer->Visible == 0) return nullptr;

    a = list.AreaCreate(id);
    if (a == nullptr) return nullptr;
    AreaRectSet(*a, Moved(setting.X1, layer->X), Moved(setting.Y1, layer->Y), Moved(setting.X2, layer->X),
                Moved(setting.Y2, layer->Y));
    a->NotNavigable = notNavigable ? 1 : 0;
    a->Disabled = disabled ? 1 : 0;
    a->SelectCursor = 1;
    if (hover) a->Kind = kAreaHover;

    // The looks: cell groups of the base layer's image, hidden until the
    // wait's first refresh shows the one of the area's state.
    looks[0] = {setting.NormalPattern, &a->NormalSprite, nullptr};
    looks[1] = {setting.FocusPattern, &a->FocusSprite, nullptr};
    looks[2] = {setting.DisabledPattern, &a->DisabledSprite, nullptr};
    GraphicLayer* base = setting.SpriteBaseLayer >= 0 ? SceneLayer(engine, setting.SpriteBaseLayer) : nullptr;
    for (Look& look : looks) {
      if (base == nullptr || look.pattern < 0) continue;
      auto sprite = std::make_unique<Sprite>();
      if (SpriteCharacterSet(*sprite, &base->Image, look.pattern, setting.SpriteX, setting.SpriteY, 0, 0)) {
        look.sprite = std::move(sprite);
      }
    }
  }
  // Added without holding the lock: a full layer reports it in a box.
  for (Look& look : looks) {
    if (!look.sprite) continue;
    Sprite* added = LayerSpriteAdd(*layer, std::move(look.sprite));
    if (added == nullptr) continue;
    *look.look = added;
    sprites.push_back(AreaSprite{setting.Layer, added->Id});
  }

  // The sounds go by number; one that does not exist plays nothing.
  a->FocusSound = setting.FocusSound >= 0 ? setting.FocusSound : -1;
  a->SelectSound = setting.SelectSound >= 0 ? setting.SelectSound : -1;
  a->DisabledSound = setting.DisabledSound >= 0 ? setting.DisabledSound : -1;
  return a;
}

void AreaSpritesDelete(ScriptEngine& engine, std::vector<AreaSprite>& sprites) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  for (const AreaSprite& made : sprites) {
    GraphicLayer* layer = SceneLayer(engine, made.LayerNumber);
    if (layer == nullptr) continue;
    if (const Sprite* sprite = LayerSpriteFindById(*layer, made.SpriteId)) LayerSpriteDelete(*layer, sprite);
  }
  sprites.clear();
}

}  // namespace kiru
