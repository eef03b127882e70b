// The graphic layer commands: images loaded into layers, and layers shown,
// hidden, moved, copied, swapped, filtered, faded, scrolled, scaled and
// turned; the composite cache, a layer's text rectangle and the hiding of
// the text windows.
//
// Every handler runs on the game thread, returns no value and works on the
// scene of the running engine (ScriptEngine::LayerList). A layer is named by
// its number; a command whose layer is missing, or that is given fewer
// operands than it needs, does nothing (GraphicLoad, GraphicSwap and
// GraphicFilter create layers). Fields of a layer are written holding the
// GraphicsLock, so the frame thread's next tick sees each change whole.
//
// Two rules end most commands:
//  - redraw: the screen is redrawn at once, except while skipping with
//    SkipDrawSmooth set, when the frame thread shows the change within one
//    frame;
//  - frame: the handler waits for one frame (FrameWait) so that the change
//    is on the screen when the script goes on; the weak form waits only
//    while the transition mode is not the quarter mode (0).
//
// Animated changes (scrolls, fades, scale and rotation animations) only set
// rates and targets; the frame thread moves them. A time of 0 or less, or a
// target equal to the current value, reaches the target at once.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;
struct GraphicLayer;
struct LayerList;

// GraphicLoad (layer, file [, mask file] [, x, y]) and its variants: ADD and
// SUB make a masked image additive or subtractive, the Hide forms leave the
// layer hidden. An empty mask name makes a colour-key image.
ScriptResult CommandGraphicLoad(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicLoadADD(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicLoadSUB(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicLoadHide(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicLoadHideADD(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicLoadHideSUB(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicScroll: (layer) turns a wrapping scroll into a bounded one;
// (layer, time, x, y) moves to a point in a time; (layer, time, distance,
// x, y) moves to a point at distance pixels per time; (layer, vx, vy, left,
// top, right, bottom) moves at thousandths of a pixel per ms inside bounds;
// (layer, time, dx, dy, left, top, right, bottom) moves by dx, dy per time
// inside bounds. GraphicScrollLoop takes the last two forms and wraps.
ScriptResult CommandGraphicScroll(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicScrollLoop(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicScrollWait (layers...): waits while one of them has a bounded scroll.
ScriptResult CommandGraphicScrollWait(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicCopy (destination, x, y, source, left, top, right, bottom) and
// GraphicCopy2 (destination, x, y, source, left, top, width, height).
ScriptResult CommandGraphicCopy(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicCopy2(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicMove (layer, x, y).
ScriptResult CommandGraphicMove(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicFilter (layer, type): the layer is made anew as a filter layer
// (1 sepia, 2 grey, 3 negative, 4 none).
ScriptResult CommandGraphicFilter(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicTransmittance (layer, value), GraphicTransmittanceScroll (layer,
// target, time), GraphicTransmittanceScrollWait (layers...).
ScriptResult CommandGraphicTransmittance(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicTransmittanceScroll(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicTransmittanceScrollWait(ScriptEngine& engine, int32_t count, const Operand* operands);

// Scale factors in thousandths: GraphicScale (layer, x, y), GraphicScaleCenter
// (layer, x, y), GraphicScaleScroll (layer, x target, y target, time).
ScriptResult CommandGraphicScale(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicScaleCenter(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicScaleScroll(ScriptEngine& engine, int32_t count, const Operand* operands);
// Angles in 2000ths of a turn: GraphicRotate (layer, angle),
// GraphicRotateCenter (layer, x, y), GraphicRotateScroll (layer, target,
// time), GraphicRotateScrollLoop (layer) stops turning, (layer, angle, time)
// keeps turning at the speed that reaches that angle in that time.
ScriptResult CommandGraphicRotate(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicRotateCenter(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicRotateScroll(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicRotateScrollLoop(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicShow, GraphicHide, GraphicDelete (layer).
ScriptResult CommandGraphicShow(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicHide(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicDelete(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicSwap (a, b): the two layers exchange their places and numbers; a
// missing one is made for the exchange and deleted afterwards, so a single
// layer simply takes the other number.
ScriptResult CommandGraphicSwap(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicCache (highest layer) composes the layers up to that number once;
// GraphicCacheDelete () drops that composite.
ScriptResult CommandGraphicCache(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandGraphicCacheDelete(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicTextRect (layer, left, top, right, bottom): the text rectangle; the
// text cursor goes to its top-left.
ScriptResult CommandGraphicTextRect(ScriptEngine& engine, int32_t count, const Operand* operands);
// TextWindowInvisible (): hides the text windows until the player clicks.
ScriptResult CommandTextWindowInvisible(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicSwap's exchange, holding the GraphicsLock: the two layers trade
// their places in the list and their numbers (neighbours included). False
// when either is missing, or both are the same layer.
bool LayerExchange(LayerList& list, GraphicLayer* a, GraphicLayer* b);

}  // namespace kiru
