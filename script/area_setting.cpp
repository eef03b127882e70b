// Text-window buttons (see area_setting.h).
#include "script/area_setting.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "platform/saturate.h"
#include "script/area.h"
#include "script/compiled_script.h"
#include "script/engine.h"

namespace kiru {

namespace {

// Null stands both for an engine without a layer list and for a number no layer has, so callers
// test only the result.
GraphicLayer* SceneLayer(ScriptEngine& engine, int32_t number) {
  return engine.LayerList != nullptr ? LayerFind(*engine.LayerList, number) : nullptr;
}

// The sum is formed in 64 bits and then clamped, so a coordinate at the int32 limit stays there
// instead of wrapping: 2147483647 moved by 10 remains 2147483647.
int32_t Moved(int32_t value, double by) { return ClampInt32(static_cast<int64_t>(value) + TruncInt32(by)); }

}  // namespace

// Works in two phases: under the lock it reads the layers, makes the area and prepares detached
// sprites; after the lock is released it hands the sprites to the layer. Every null return comes
// before `sprites` is touched. A look that cannot be made leaves its pointer null, and the area is
// returned all the same.
Area* AreaItemCreate(const AreaSetting& setting, int32_t id, bool notNavigable, bool disabled, ScriptEngine& engine,
                     AreaList& list, std::vector<AreaSprite>& sprites, bool hover) {
  // Ties a pattern to the area's pointer that its sprite will fill, and owns the sprite between
  // the two phases, while no layer does.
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
    // The layer's position is read once, here: X1 of 20 on a layer at X 100 gives a left edge of
    // 120, and moving the layer afterwards does not by itself shift the area.
    AreaRectSet(*a, Moved(setting.X1, layer->X), Moved(setting.Y1, layer->Y), Moved(setting.X2, layer->X),
                Moved(setting.Y2, layer->Y));
    a->NotNavigable = notNavigable ? 1 : 0;
    a->Disabled = disabled ? 1 : 0;
    a->SelectCursor = 1;
    // Must follow AreaRectSet, which sets the kind itself and would otherwise undo the hover kind.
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
      // On failure the local pointer frees the sprite at the end of this pass, and the second
      // phase skips the look.
      if (SpriteCharacterSet(*sprite, &base->Image, look.pattern, setting.SpriteX, setting.SpriteY, 0, 0)) {
        look.sprite = std::move(sprite);
      }
    }
  }
  // Added without holding the lock: a full layer reports it in a box.
  for (Look& look : looks) {
    if (!look.sprite) continue;
    // Ownership passes to the layer here; the area keeps only a plain pointer to the added sprite.
    Sprite* added = LayerSpriteAdd(*layer, std::move(look.sprite));
    if (added == nullptr) continue;
    *look.look = added;
    // Recorded by layer number and sprite id, not by pointer, so the later deletion can look both
    // up and pass over what has gone in the meantime.
    sprites.push_back(AreaSprite{setting.Layer, added->Id});
  }

  // The sounds go by number; one that does not exist plays nothing.
  a->FocusSound = setting.FocusSound >= 0 ? setting.FocusSound : -1;
  a->SelectSound = setting.SelectSound >= 0 ? setting.SelectSound : -1;
  a->DisabledSound = setting.DisabledSound >= 0 ? setting.DisabledSound : -1;
  return a;
}

// Looks up each layer and sprite afresh under the lock, then empties the record, so a second call
// does nothing. The areas' look pointers are not reset, so their list must not change looks
// afterwards.
void AreaSpritesDelete(ScriptEngine& engine, std::vector<AreaSprite>& sprites) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  for (const AreaSprite& made : sprites) {
    GraphicLayer* layer = SceneLayer(engine, made.LayerNumber);
    if (layer == nullptr) continue;
    if (const Sprite* sprite = LayerSpriteFindById(*layer, made.SpriteId)) LayerSpriteDelete(*layer, sprite);
  }
  sprites.clear();
}

void AreaSetParamParse(AreaSetting& setting, ScriptEngine& engine, const OperandList& args) {
  setting.Enabled = 0;
  const int32_t n = args.Count();
  if (n == 0) return;  // switched off; the rest is kept for a later switch on

  // Built aside and copied over as a whole at the end, so nothing from an earlier command
  // survives. Enabled is not among the fields set to -1; it keeps its default 0 until five
  // operands are present.
  AreaSetting s;
  for (int32_t* field :
       {&s.Layer, &s.X1, &s.Y1, &s.X2, &s.Y2, &s.SpriteBaseLayer, &s.SpriteX, &s.SpriteY, &s.NormalPattern,
        &s.FocusPattern, &s.FourthPattern, &s.DisabledPattern, &s.FocusSound, &s.SelectSound, &s.DisabledSound}) {
    *field = -1;
  }
  s.Flags = 0;
  // Runs before the count is judged: with 8 operands the button is on with its rectangle, though
  // the box is shown and looks and sounds stay -1.
  if (n >= 5) {
    s.Enabled = 1;
    s.Layer = args.Int(0);
    s.X1 = args.Int(1);
    s.Y1 = args.Int(2);
    s.X2 = args.Int(3);
    s.Y2 = args.Int(4);
  }
  const auto looks = [&] {
    s.SpriteBaseLayer = args.Int(5);
    s.SpriteX = args.Int(6);
    s.SpriteY = args.Int(7);
    s.NormalPattern = args.Int(8);
    s.FocusPattern = args.Int(9);
    s.DisabledPattern = args.Int(10);
  };
  // The start varies because the fourth pattern, when present, takes operand 11: the sounds begin
  // at 11 in the 14-operand form and at 12 in the longer ones.
  const auto sounds = [&](int32_t first) {
    s.FocusSound = args.Int(first);
    s.SelectSound = args.Int(first + 1);
    s.DisabledSound = args.Int(first + 2);
  };
  switch (n) {
    case 5:
      break;
    case 11:
    case 14:
      looks();
      if (n == 14) sounds(11);
      break;
    case 12:
    case 15:
    case 16:
      looks();
      s.FourthPattern = args.Int(11);
      if (n >= 15) sounds(12);
      break;
    default:
      args.CountUnsupportedShow(engine.CurrentCommand != nullptr ? engine.CurrentCommand->name : "");
      break;
  }
  setting = s;
}

// The returned pointer leads into the engine's vector, so it holds only until another node is
// appended; use it at once.
MouseLeftScriptArea* AreaMouseLeftScriptSet(ScriptEngine& engine, const OperandList& args) {
  if (!args.Has(0)) return nullptr;
  const int32_t number = args.Int(0);
  std::vector<MouseLeftScriptArea>& nodes = engine.MouseLeftScriptAreas;
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const MouseLeftScriptArea& n) { return n.Number == number; });
  MouseLeftScriptArea* node = nullptr;
  if (it != nodes.end()) {
    node = &*it;
  } else {
    node = &nodes.emplace_back();
    node->Number = number;
  }
  // With fewer than seven operands this is the only change to an existing node: script name,
  // rectangle and flags stay.
  node->Setting.Enabled = 0;
  if (args.Count() >= 7) {
    node->ScriptName = args.Text(1);
    // Seven is number, script and the shortest button form: 7 - 2 leaves the five operands for
    // layer and rectangle.
    AreaSetParamParse(node->Setting, engine, OperandList(args.Count() - 2, &args.At(2)));
  }
  return node;
}

// Rewrites the operands into the order of the numbered button and lets AreaMouseLeftScriptSet do
// the rest.
MouseLeftScriptArea* AreaIndicateSet(ScriptEngine& engine, const OperandList& args) {
  const int32_t n = args.Count();
  if (n >= 13) {
    // More than the hover button's operands: the list below holds no room
    // for them.
    args.CountUnsupportedShow(engine.CurrentCommand != nullptr ? engine.CurrentCommand->name : "");
    return nullptr;
  }
  // (number, no script, a1 .. a10, no disabled pattern, a11 as the focus
  // sound, no select and no disabled sound), with the count mapped onto the
  // forms of the numbered button.
  int32_t none = -1;
  // Stands in for each operand not given and reads as -1, the value for none. It points at the
  // local above, so the built list must not outlive this call.
  Operand absent;
  absent.itemType = kItemIntConstant;
  absent.intAddress = &none;
  Operand noScript;
  noScript.hasText = true;
  constexpr int32_t kBuilt = 16;
  Operand built[kBuilt];
  for (Operand& op : built) op = absent;
  built[0] = args.At(0);
  built[1] = noScript;
  // Each operand moves up one place to make room for the script: the layer goes from 1 to 2, the
  // hover pattern from 10 to 11. Place 12, the disabled pattern, stays absent.
  for (int32_t i = 1; i <= 10; ++i) {
    if (args.Has(i)) built[i + 1] = args.At(i);
  }
  if (args.Has(11)) built[13] = args.At(11);
  // 6 becomes 7 (layer and rectangle), 11 becomes 13 (with looks, the disabled pattern being -1),
  // and 12 becomes 16 (with sounds, of which only the focus sound is given). A lone number stays 1
  // and switches the node off.
  const int32_t mapped = n >= 2 && n <= 10 ? n + 1 : n == 11 ? 13 : n == 12 ? 16 : n;
  return AreaMouseLeftScriptSet(engine, OperandList(mapped, built));
}

void ScriptButtonAreasCreate(ScriptEngine& engine, int32_t firstId, AreaList& list, std::vector<AreaSprite>& sprites) {
  int32_t id = firstId;
  for (const MouseLeftScriptArea& node : engine.MouseLeftScriptAreas) {
    // A history-only node is skipped but still uses up its id, so an id less `firstId` is the
    // node's index: from 100, the third node gets 102 even when the second is skipped.
    // ScriptButtonName relies on this.
    if ((node.Setting.Flags & kAreaSettingHistoryOnly) == 0) {
      AreaItemCreate(node.Setting, id, true, false, engine, list, sprites, node.ScriptName.empty());
    }
    // Stops before the increment could overflow the signed id.
    if (id == INT32_MAX) break;
    ++id;
  }
}

// Turns the answer back into a list index, not the button's Number. The difference is taken in 64
// bits, so a negative `firstId` cannot overflow it.
std::string ScriptButtonName(const ScriptEngine& engine, int32_t firstId, int32_t answer) {
  if (answer < firstId) return {};
  const size_t index = static_cast<size_t>(static_cast<int64_t>(answer) - firstId);
  return index < engine.MouseLeftScriptAreas.size() ? engine.MouseLeftScriptAreas[index].ScriptName : std::string();
}

}  // namespace kiru
