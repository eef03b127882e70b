// The sprite and particle commands (see cmd_sprite.h).
#include "script/cmd_sprite.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// Creates, shows, moves and deletes numbered sprites on the engine's layers, waits for their
// animations, and sets up the snow and petal effects. A sprite command takes the GraphicsLock,
// finds layer and sprite by number, changes the sprite and marks the layer for redrawing. Layer
// and sprite pointers are used only under that lock, so the animation wait keeps the numbers and
// looks them up again at each poll. Both effects share one particle state, one particle image and
// one table of effect layers, so starting one replaces the other.
LayerList* Scene(ScriptEngine& engine) { return static_cast<LayerList*>(engine.LayerList); }

GraphicLayer* LayerNumbered(ScriptEngine& engine, int32_t number) {
  LayerList* list = Scene(engine);
  return list != nullptr ? LayerFind(*list, number) : nullptr;
}

// The layer's sprite of the number in operands 0 and 1, or null. The caller
// holds the GraphicsLock.
Sprite* SpriteOperand(ScriptEngine& engine, const OperandList& args, GraphicLayer** layerOut) {
  // layerOut is filled as soon as the layer is found, even when the sprite is not, so callers test
  // the sprite before they use the layer.
  GraphicLayer* layer = LayerNumbered(engine, args.Int(0));
  if (layer == nullptr) return nullptr;
  if (layerOut != nullptr) *layerOut = layer;
  return NumberedSpriteFind(*layer, args.Int(1));
}

// Operand 0 names the layer that receives the sprite, operand 4 the layer whose Image it shows;
// operands 2 and 3 are its position.
ScriptResult SpriteCreateFamily(ScriptEngine& engine, const OperandList& args, bool hidden) {
  if (args.Count() < 6) return std::nullopt;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = LayerNumbered(engine, args.Int(0));
  if (layer == nullptr) return std::nullopt;
  GraphicLayer* base = LayerNumbered(engine, args.Int(4));
  const int32_t number = args.Int(1);
  // An older sprite of this number goes first, which keeps the number unique on the layer. It goes
  // even when the image layer turns out to be missing and no new sprite follows.
  if (Sprite* old = NumberedSpriteFind(*layer, number)) {
    old->Visible = 0;
    LayerSpriteDelete(*layer, old);
    LayerInvalidate(*layer);
  }
  if (base == nullptr) return std::nullopt;
  auto sprite = std::make_unique<Sprite>();
  // On failure the sprite was never added to the layer, and the unique_ptr frees it.
  if (!SpriteCharacterSet(*sprite, &base->Image, args.Int(5), args.Int(2), args.Int(3), hidden ? 0 : 2,
                          hidden ? 0 : 1)) {
    return std::nullopt;
  }
  sprite->ScriptNumber = number;
  sprite->Kind = kSpriteLayerImage;
  // Without this mark NumberedSpriteFind passes the sprite over, and no later command could reach
  // it.
  sprite->Numbered = 1;
  // The layer owns the sprite from here on and `sprite` is empty, so only the returned pointer may
  // be used.
  Sprite* added = LayerSpriteAdd(*layer, std::move(sprite));
  LayerInvalidate(*layer);
  if (added != nullptr && !hidden) added->Visible = 1;
  return std::nullopt;
}

ScriptResult SpriteVisibleSet(ScriptEngine& engine, const OperandList& args, uint8_t visible) {
  if (args.Count() < 2) return std::nullopt;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = nullptr;
  Sprite* sprite = SpriteOperand(engine, args, &layer);
  if (sprite == nullptr) return std::nullopt;
  // A sprite that goes out of sight leaves its place to be redrawn.
  if (sprite->Visible) SpriteInvalidate(*sprite);
  sprite->Visible = visible;
  LayerInvalidate(*layer);
  return std::nullopt;
}

// The number of cells of the group the sprite shows; 0 without an image or
// cells.
int32_t SpriteGroupLength(const Sprite& sprite) {
  if (sprite.Surface == nullptr) return 0;
  // A Character of -1 stands for no single group, so the sprite's own cell count applies.
  if (sprite.Character == -1) return sprite.CellCount();
  const CellTable& cells = sprite.Surface->Cells;
  // Keeps the index into GroupLengths within the table; a group the image does not have counts as
  // empty.
  if (sprite.Character < 0 || sprite.Character >= cells.GroupCount()) return 0;
  return cells.GroupLengths[sprite.Character];
}

// Modes whose animation ends at the last cell; those of OnceBackward end at cell 0.
bool OnceForward(int32_t mode) { return mode == 4 || mode == 104; }
bool OnceBackward(int32_t mode) { return mode == 5 || mode == 105; }

enum class Motion { Running, Over };

// Where the numbered sprite's animation stands. Over: it reached its end, or
// it can never end (no such sprite, no cells, a mode without an end).
Motion MotionState(ScriptEngine& engine, int32_t layerNumber, int32_t number) {
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = LayerNumbered(engine, layerNumber);
  const Sprite* sprite = layer != nullptr ? NumberedSpriteFind(*layer, number) : nullptr;
  if (sprite == nullptr) return Motion::Over;
  const int32_t cells = SpriteGroupLength(*sprite);
  if (cells <= 0) return Motion::Over;
  // With 8 cells a forward animation is over at index 7, a backward one at index 0.
  if (OnceForward(sprite->AnimMode)) return sprite->CellIndex >= cells - 1 ? Motion::Over : Motion::Running;
  if (OnceBackward(sprite->AnimMode)) return sprite->CellIndex <= 0 ? Motion::Over : Motion::Running;
  // Any other mode has no end, and reporting Running for it would keep SpriteMotionWait polling.
  return Motion::Over;
}

// Whether the numbered sprite plays an animation that has an end.
bool MotionCanEnd(ScriptEngine& engine, int32_t layerNumber, int32_t number) {
  // Asks only whether an end exists, not whether it has been reached: an animation already at its
  // last cell still gives true.
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = LayerNumbered(engine, layerNumber);
  const Sprite* sprite = layer != nullptr ? NumberedSpriteFind(*layer, number) : nullptr;
  if (sprite == nullptr || SpriteGroupLength(*sprite) <= 0) return false;
  return OnceForward(sprite->AnimMode) || OnceBackward(sprite->AnimMode);
}

// Loads the particle image. An image that could not be loaded leaves no
// cells behind either, so no particle shows the groups of an older image.
void ParticleImageLoad(const char* file) {
  if (!ParticleSurface.SurfaceLoad(file)) ParticleSurface.Cells.CellTableFree();
}

// The layers named from operand `first` on, at most ten, made when missing,
// become the effect layers; each is handed to `prepare`.
template <typename Prepare>
void EffectLayersSet(LayerList& list, const OperandList& args, int32_t first, Prepare prepare) {
  // Emptied first, so a shorter list of layers leaves no entries of the previous effect behind.
  EffectLayerTableClear();
  int slot = 0;
  // Slots count from 0 whatever `first` is: with first = 6 and 8 operands, operands 6 and 7 fill
  // slots 0 and 1. Further operands beyond the table are ignored.
  for (int32_t i = first; i < args.Count() && slot < kEffectLayerCount; ++i, ++slot) {
    const int32_t number = args.Int(i);
    GraphicLayer* layer = LayerFind(list, number);
    if (layer == nullptr) layer = LayerCreate(list, number);
    EffectLayerTable[slot] = number;
    if (layer != nullptr) prepare(*layer);
  }
}

}  // namespace

Sprite* NumberedSpriteFind(GraphicLayer& layer, int32_t number) {
  // Limits the scan to the size of the layer's sprite table, whatever SpriteCount says.
  const int32_t used = std::min(layer.SpriteCount, kLayerSpriteLimit);
  for (int32_t i = 0; i < used; ++i) {
    Sprite* sprite = layer.Sprites[i].get();
    // Slots can be empty, and sprites without the Numbered mark may carry any ScriptNumber, so
    // both are tested before the number.
    if (sprite != nullptr && sprite->Numbered && sprite->ScriptNumber == number) return sprite;
  }
  return nullptr;
}

ScriptResult CommandSpriteCreate(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SpriteCreateFamily(engine, OperandList(count, operands), false);
}

ScriptResult CommandSpriteCreateHide(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SpriteCreateFamily(engine, OperandList(count, operands), true);
}

ScriptResult CommandSpriteShow(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SpriteVisibleSet(engine, OperandList(count, operands), 1);
}

ScriptResult CommandSpriteHide(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return SpriteVisibleSet(engine, OperandList(count, operands), 0);
}

ScriptResult CommandSpriteMove(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 4) return std::nullopt;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = nullptr;
  Sprite* sprite = SpriteOperand(engine, args, &layer);
  if (sprite == nullptr) return std::nullopt;
  // Must run before X and Y change: afterwards it would mark the new place, and the old picture
  // would stay on the screen.
  if (sprite->Visible) SpriteInvalidate(*sprite);
  sprite->X = args.Int(2);
  sprite->Y = args.Int(3);
  LayerInvalidate(*layer);
  return std::nullopt;
}

ScriptResult CommandSpriteDelete(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = nullptr;
  Sprite* sprite = SpriteOperand(engine, args, &layer);
  if (sprite == nullptr) return std::nullopt;
  // Marks the sprite's place while the sprite still exists; after LayerSpriteDelete the pointer
  // must not be used.
  SpriteInvalidate(*sprite);
  sprite->Visible = 0;
  LayerSpriteDelete(*layer, sprite);
  LayerInvalidate(*layer);
  return std::nullopt;
}

ScriptResult CommandSpriteMotionWait(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  const int32_t layerNumber = args.Int(0);
  const int32_t number = args.Int(1);
  // Returns before a GameWait is made, so a sprite with nothing to wait for costs no delay.
  if (!MotionCanEnd(engine, layerNumber, number)) return std::nullopt;
  GameWait wait(kWaitOnAllRequests);
  for (;;) {
    // Sleeps without the GraphicsLock, so the animation can advance between polls. A pending
    // request ends the wait early.
    if (wait.Sleep(kSpriteMotionPollMs)) return std::nullopt;
    if (MotionState(engine, layerNumber, number) == Motion::Over) return std::nullopt;
  }
}

ScriptResult CommandSnowEffect(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  LayerList* list = Scene(engine);
  if (list == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  // Comes before the operand checks, so even a call that is then turned down clears the effect
  // buffers.
  LayerEffectBuffersClear(*list);
  if (args.Count() == 0) {
    ParticleState.Kind = kParticleNone;
    return std::nullopt;
  }
  if (args.Count() < 7) return std::nullopt;
  const int32_t interval = args.Int(1);
  const ScreenRect area{args.Int(2), args.Int(3), args.Int(4), args.Int(5)};
  // No flake could ever start, or they would come without pause.
  if (interval < 1 || area.right <= area.left) return std::nullopt;
  ParticleImageLoad(args.Text(0));
  ParticleState.Area = area;
  // Snow needs nothing from its layers beyond their existence; the petals give each one a buffer.
  EffectLayersSet(*list, args, 6, [](GraphicLayer&) {});
  ParticleState.IntervalSet(interval);
  ParticleState.Countdown = 0;
  // Set last, when image, area, layers and interval already belong to the new effect.
  ParticleState.Kind = kParticleSnow;
  return std::nullopt;
}

ScriptResult CommandSakuraEffect(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  LayerList* list = Scene(engine);
  if (list == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  LayerEffectBuffersClear(*list);
  if (args.Count() == 0) {
    ParticleState.Kind = kParticleNone;
    // Taken by reference, because each used entry is set back to -1 in the table itself.
    for (int32_t& number : EffectLayerTable) {
      if (number == -1) continue;
      // The script may have deleted the layer since the effect began, so it is looked up again by
      // number.
      if (GraphicLayer* layer = LayerFind(*list, number)) {
        LayerVisibleSet(*layer, 0);
        // The current text window must not point at a layer that goes.
        if (engine.TextWindowLayer == static_cast<void*>(layer)) engine.TextWindowLayer = nullptr;
        LayerDelete(*list, number);
      }
      number = -1;
    }
    // Restores the text window from its number if a layer of that number exists. This also runs
    // when the pointer was already null before the petals stopped.
    if (engine.TextWindowLayer == nullptr) {
      if (GraphicLayer* layer = LayerFind(*list, engine.TextWindowNumber)) engine.TextWindowLayer = layer;
    }
    return std::nullopt;
  }
  // Image, interval and at least one layer are needed.
  if (args.Count() < 3) return std::nullopt;
  const int32_t interval = args.Int(1);
  if (interval < 1) return std::nullopt;
  const SizeValue window = ApplicationGet().WindowSize;
  ParticleImageLoad(args.Text(0));
  // Petals cover the whole window, while snow keeps to the rectangle the script gives. The layer
  // buffers below are made in the same size.
  ParticleState.Area = ScreenRect{0, 0, window.width, window.height};
  EffectLayersSet(*list, args, 2,
                  [&](GraphicLayer& layer) { LayerEffectBufferCreate(layer, window.width, window.height); });
  ParticleState.IntervalSet(interval);
  ParticleState.Countdown = 0;
  ParticleState.Kind = kParticlePetals;
  return std::nullopt;
}

}  // namespace kiru
