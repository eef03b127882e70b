// The sprite and particle commands: numbered sprites made from another
// layer's cell groups, shown, hidden, moved and deleted by number, the wait
// for a sprite's animation to end, and the snow and petal effects.
//
// Every handler runs on the game thread and returns no value. Layers are
// named by number in the scene of the running engine
// (ScriptEngine::LayerList); a command whose layer or sprite is missing, or
// that is given fewer operands than it reads, does nothing. Sprites are
// found, holding the GraphicsLock, by the first slot of the layer whose
// sprite is numbered with the script's number; sprites made by other parts
// of the engine are never numbered and so never found.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

struct GraphicLayer;
struct Sprite;

// SpriteCreate (layer, number, x, y, base layer, character): replaces the
// layer's sprite of that number by one showing cell group `character` of the
// base layer's image at (x, y), looping forward and visible. Without a base
// layer the old sprite is deleted and none is made.
ScriptResult CommandSpriteCreate(ScriptEngine& engine, int32_t count, const Operand* operands);
// SpriteCreateHide: the same, invisible and standing still (unless the first
// cell sets a mode of its own).
ScriptResult CommandSpriteCreateHide(ScriptEngine& engine, int32_t count, const Operand* operands);
// SpriteShow, SpriteHide, SpriteDelete (layer, number); SpriteMove (layer,
// number, x, y).
ScriptResult CommandSpriteShow(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSpriteHide(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSpriteMove(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSpriteDelete(ScriptEngine& engine, int32_t count, const Operand* operands);

// SpriteMotionWait (layer, number): waits, looking every 10 ms, until a
// sprite playing once forward (modes 4, 104) shows its last cell or one
// playing once backward (modes 5, 105) shows its first. A sprite in a mode
// that never ends (loops, standing still), without an image or cells, or
// that is missing returns at once; the wait also ends when the sprite goes
// or changes to such a mode, and on a load, a return to the title or the
// end of the game. Skip input does not end it.
ScriptResult CommandSpriteMotionWait(ScriptEngine& engine, int32_t count, const Operand* operands);

// SnowEffect and Snow: () lets no new flakes come (those on the screen fall
// out); (image, interval, left, top, right, bottom, layers...) starts snow on
// up to ten layers, made when missing: flake i is cell group i of the image
// and falls on the i-th layer; flakes start at x from left to right - 1 and
// go when they pass bottom. Every call first releases the layers' effect
// buffers. An interval below 1 ms or a right bound not above the left one
// starts nothing.
ScriptResult CommandSnowEffect(ScriptEngine& engine, int32_t count, const Operand* operands);
// SakuraEffect: () stops the petals and deletes their layers at once;
// (image, interval, layers...) starts petals over the whole game window on up
// to ten layers, each made when missing and given a window-sized effect
// buffer. An interval below 1 ms starts nothing.
ScriptResult CommandSakuraEffect(ScriptEngine& engine, int32_t count, const Operand* operands);

// The first sprite of the layer numbered `number`, or null. The caller holds
// the GraphicsLock.
Sprite* NumberedSpriteFind(GraphicLayer& layer, int32_t number);

// How often SpriteMotionWait looks at its sprite.
inline constexpr uint32_t kSpriteMotionPollMs = 10;

}  // namespace kiru
