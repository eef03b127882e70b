// The graphic layer commands (see cmd_graphic.h).
#include "script/cmd_graphic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "graphics/blit.h"
#include "graphics/compose.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "graphics/text_layout.h"
#include "platform/saturate.h"
#include "script/engine.h"
#include "script/text_window_erase.h"
#include "shell/application.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// How often the scroll and fade waits look at their layers.
constexpr uint32_t kLayerWaitPollMs = 100;

// The engine's pointer is cast to the list type here, so callers need not repeat it. It can be
// null, which they test before use.
LayerList* Scene(ScriptEngine& engine) { return static_cast<LayerList*>(engine.LayerList); }

// The layer named by operand `index`, or null (no scene, no such layer).
GraphicLayer* LayerOperand(ScriptEngine& engine, const OperandList& args, int32_t index) {
  LayerList* list = Scene(engine);
  return list != nullptr ? LayerFind(*list, args.Int(index)) : nullptr;
}

// trunc() into int32, saturating; NaN gives 0.
int32_t Trunc(double v) {
  // NaN would fail both comparisons below and reach the cast, which is undefined for it as for
  // values out of range. Otherwise 3.9 gives 3, -3.9 gives -3 and 1e10 gives INT32_MAX.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Redraw rule: the change is shown at once, unless skipping with
// SkipDrawSmooth, when the frame thread shows it within one frame.
void RedrawRule(ScriptEngine& engine) {
  if (ApplicationGet().SkipDrawSmooth && SkipActiveCheck(engine)) return;
  GameScreenRedraw();
}

// Frame rule: the change is on the screen before the script goes on.
void FrameRule() { FrameWait(); }

// Weak frame rule: the same, except in the quarter transition mode.
void WeakFrameRule() {
  // In mode 0 the script goes on without waiting for the frame.
  if (ApplicationGet().TransitionModeValue.load() != 0) FrameWait();
}

// A layer that is about to go: the engine's current text window must not
// keep pointing at it.
void TextWindowForget(ScriptEngine& engine, const GraphicLayer* layer) {
  // Must run before LayerDelete, while the address still belongs to this layer; only the address
  // is compared.
  if (engine.TextWindowLayer == static_cast<const void*>(layer)) engine.TextWindowLayer = nullptr;
}

// After a deletion: the current text window is the layer of its number again,
// when there is one.
void TextWindowRefind(ScriptEngine& engine) {
  // A pointer that is still set is kept; only a cleared one is looked up again by number.
  if (engine.TextWindowLayer != nullptr) return;
  LayerList* list = Scene(engine);
  if (list == nullptr) return;
  if (GraphicLayer* layer = LayerFind(*list, engine.TextWindowNumber)) engine.TextWindowLayer = layer;
}

// Puts the layer at (x, y) at once, with the invalidations a move makes.
void LayerPlace(GraphicLayer& layer, double x, double y) {
  // Invalidated twice on purpose: the first call covers the area the layer leaves, the second the
  // area it takes. Without the first, the old picture could stay on the screen.
  LayerInvalidate(layer);
  layer.X = x;
  layer.Y = y;
  LayerInvalidate(layer);
}

// Ends any scroll of the layer.
void ScrollStop(GraphicLayer& layer) {
  // ScrollMode is 0 for no scroll, 1 for one that ends at its bounds and 2 for one that wraps. The
  // bounds are left as they are, since they mean nothing in mode 0.
  layer.ScrollMode = 0;
  layer.ScrollVX = 0;
  layer.ScrollVY = 0;
}

// ---- GraphicLoad family ----

enum class LoadKind { Plain, Additive, Subtractive };

bool InList(const std::vector<int32_t>& list, int32_t number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}

// Shared body of the six load commands. The forms are (layer), (layer, file), (layer, file, mask),
// (layer, file, x, y) and (layer, file, mask, x, y). With one operand, or more than five, no
// picture is loaded, but the layer is still made if it does not exist.
ScriptResult GraphicLoadFamily(ScriptEngine& engine, const OperandList& args, bool hide, LoadKind kind) {
  LayerList* list = Scene(engine);
  if (list == nullptr || !args.Has(0)) return std::nullopt;
  const int32_t number = args.Int(0);
  {
    Lock hold(GraphicsLockGet());
    GraphicLayer* layer = LayerFind(*list, number);
    if (layer == nullptr) layer = LayerCreate(*list, number);
    // Done before the operand count is looked at, so that the form without a file hides the layer
    // too.
    if (hide) LayerVisibleSet(*layer, 0);
    if (args.Count() >= 2 && args.Count() <= 5) {
      const std::string file = args.Text(1);
      // An odd count means a mask is present: 3 is file and mask, 5 adds a position. The position
      // therefore starts at operand 3 with a mask and at operand 2 without one.
      const bool withMask = args.Count() == 3 || args.Count() == 5;
      if (withMask) {
        LayerImageLoadWithMask(*layer, file, args.Text(2));
      } else {
        LayerImageLoad(*layer, file);
      }
      Surface& image = layer->Image;
      // Only a picture that came out of the load as masked can become additive or subtractive; any
      // other keeps the kind the load gave it.
      if (image.Kind == kSurfaceMasked && kind != LoadKind::Plain) {
        image.Kind = kind == LoadKind::Additive ? kSurfaceAdditive : kSurfaceSubtractive;
      }
      // A colour key needs a picture to take the key from.
      if (withMask && args.Text(2)[0] == '\0' && image.HasColor()) image.Kind = kSurfaceColorKey;
      // Dropped once the picture and its kind are settled, because whatever was cached came from
      // the previous image.
      LayerCachesDrop(*layer);
      if (args.Count() >= 4) {
        const int32_t at = withMask ? 3 : 2;
        LayerPositionSet(*layer, args.Int(at), args.Int(at + 1));
      }
      if (hide) {
        LayerVisibleSet(*layer, 0);
      } else {
        // Called even if the layer was visible before, so that the new picture's area is redrawn
        // when the visibility itself does not change.
        LayerInvalidate(*layer);
        LayerVisibleSet(*layer, 1);
      }
    }
    // Applies to every form, including the one that loads no picture. The flag is only set here,
    // not cleared for numbers outside the list.
    if (InList(ApplicationGet().SpriteWithoutGraphicAttribute, number)) layer->SpritesOpaque = 1;
  }
  // Runs after the lock's block has ended, so the redraw does not happen while this function holds
  // the graphics lock.
  RedrawRule(engine);
  return std::nullopt;
}

// ---- scrolls ----

// Bounds of one axis of a scroll toward `target` from `position`: from the
// position to the target when the target is larger, else from the target to
// just past the position. The lower end is the position rounded down, so a
// negative position with a fraction starts inside its bounds.
void AxisBounds(double position, int32_t target, int32_t& low, int32_t& high) {
  // From 10.5 to 100 the bounds are 10 and 100; from 100 to 20 they are 20 and 101. From -2.5 to 5
  // the lower bound is -3, where plain truncation would give -2 and leave the start outside.
  if (static_cast<double>(target) > position) {
    low = Trunc(std::floor(position));
    high = target;
  } else {
    low = target;
    // Added in 64 bits and then clamped, so a position at INT32_MAX does not wrap to a negative
    // bound.
    high = ClampInt32(static_cast<int64_t>(Trunc(position)) + 1);
  }
}

// Starts a bounded scroll toward (x, y) at velocity (vx, vy).
void ScrollToward(GraphicLayer& layer, int32_t x, int32_t y, double vx, double vy) {
  ScreenRect bounds;
  // The rectangle holds two independent ranges here: left and right limit X, top and bottom limit
  // Y.
  AxisBounds(layer.X, x, bounds.left, bounds.right);
  AxisBounds(layer.Y, y, bounds.top, bounds.bottom);
  layer.ScrollVX = vx;
  layer.ScrollVY = vy;
  layer.ScrollBounds = bounds;
  layer.ScrollMode = 1;
}

ScreenRect BoundsOperands(const OperandList& args, int32_t first) {
  return {args.Int(first), args.Int(first + 1), args.Int(first + 2), args.Int(first + 3)};
}

// Where a bounded scroll by (dx, dy) ends once it has run without limit: each
// moving axis at the bound in its direction, a still axis where it is (kept
// inside the bounds).
double AxisEnd(double position, int32_t d, int32_t low, int32_t high) {
  // With bounds 0 and 200 a layer at 50 ends at 200 for a positive d, at 0 for a negative one and
  // stays at 50 for zero; a still layer at 250 is pulled in to 200. The lower bound is tested
  // last, so it wins if the two are crossed.
  double end = position;
  if (d > 0) end = high;
  if (d < 0) end = low;
  if (end > high) end = high;
  if (end < low) end = low;
  return end;
}

// The forms of GraphicScroll and GraphicScrollLoop given velocities and
// bounds: (layer, vx, vy, bounds) and (layer, time, dx, dy, bounds).
void ScrollInBounds(GraphicLayer& layer, const OperandList& args, int32_t mode) {
  if (args.Count() == 7) {
    // Velocities arrive in thousandths: 250 gives 0.25, the same speed as a distance of 25 over a
    // time of 100 in the other form.
    layer.ScrollVX = args.Int(1) * 0.001;
    layer.ScrollVY = args.Int(2) * 0.001;
    layer.ScrollBounds = BoundsOperands(args, 3);
    layer.ScrollMode = mode;
    return;
  }
  const int32_t time = args.Int(1);
  const int32_t dx = args.Int(2);
  const int32_t dy = args.Int(3);
  // The time operand shifts the bounds one place further than in the form with seven operands.
  const ScreenRect bounds = BoundsOperands(args, 4);
  if (time <= 0) {
    // No time: a bounded scroll ends at once where it would stop; a wrapping
    // one has no end and is not started.
    if (mode == 2) return;
    ScrollStop(layer);
    LayerPlace(layer, AxisEnd(layer.X, dx, bounds.left, bounds.right), AxisEnd(layer.Y, dy, bounds.top, bounds.bottom));
    return;
  }
  // The cast keeps the fraction: a distance of 1 over a time of 4 gives 0.25, not 0. Time and
  // distance set only the speed; where a bounded scroll ends depends on the bounds alone.
  layer.ScrollVX = static_cast<double>(dx) / time;
  layer.ScrollVY = static_cast<double>(dy) / time;
  layer.ScrollBounds = bounds;
  layer.ScrollMode = mode;
}

// ---- waits ----

// Waits while `busy` holds for one of the listed layers that exists, ending
// early on a request flag and when the running script skips its rest.
template <typename Busy>
void LayerWait(ScriptEngine& engine, const OperandList& args, Busy busy) {
  // Layers are looked up by number on every poll, so one deleted during the wait simply stops
  // counting and no pointer is kept across a sleep. The lock is held only for the look, which
  // leaves other threads free to move the layers in between.
  auto anyBusy = [&] {
    LayerList* list = Scene(engine);
    if (list == nullptr) return false;
    Lock hold(GraphicsLockGet());
    for (int32_t i = 0; i < args.Count(); ++i) {
      const GraphicLayer* layer = LayerFind(*list, args.Int(i));
      if (layer != nullptr && busy(*layer)) return true;
    }
    return false;
  };
  // The running script must be in skip mode 2 and skipping must be active; either one alone does
  // not end the wait.
  auto skipping = [&] {
    const Script* top = engine.Stack.Top();
    return top != nullptr && top->skipMode == 2 && SkipActiveCheck(engine);
  };
  // Tested before the wait object is made, so a command with nothing to wait for returns without
  // sleeping a period.
  if (!anyBusy() || WaitRequestPending(kWaitOnAllRequests) || skipping()) return;
  GameWait wait(kWaitOnAllRequests);
  // The layers are looked at once per period, so the wait can outlast the movement by up to about
  // 100 ms.
  while (!wait.Sleep(kLayerWaitPollMs)) {
    if (!anyBusy() || skipping()) return;
  }
}

// ---- GraphicCopy ----

void LayerCopy(ScriptEngine& engine, const OperandList& args, int32_t left, int32_t top, int32_t right,
               int32_t bottom) {
  // Operand 0 is the layer written to and operand 3 the one read from; operands 1 and 2 are the
  // place inside the destination picture. If either layer does not exist nothing is copied and no
  // frame is waited for.
  GraphicLayer* destination = LayerOperand(engine, args, 0);
  GraphicLayer* source = LayerOperand(engine, args, 3);
  if (destination == nullptr || source == nullptr) return;
  const int32_t x = args.Int(1);
  const int32_t y = args.Int(2);
  {
    Lock hold(GraphicsLockGet());
    SurfaceBlt(destination->Image, x, y, source->Image, left, top, right, bottom);
    // The copy changed the pixels that the destination's caches were made from.
    LayerCachesDrop(*destination);
    // The changed area is the layer's position plus the place inside it: a layer at 100 with a
    // copy 50 wide at 20 marks 120 to 170. The sums are made in 64 bits so that large operands are
    // clamped instead of wrapping.
    const int64_t sx = static_cast<int64_t>(Trunc(destination->X)) + x;
    const int64_t sy = static_cast<int64_t>(Trunc(destination->Y)) + y;
    const int64_t w = static_cast<int64_t>(right) - left;
    const int64_t h = static_cast<int64_t>(bottom) - top;
    DirtyRectAdd(*destination->Owner, ClampInt32(sx), ClampInt32(sy), ClampInt32(sx + w), ClampInt32(sy + h));
    // A scaled or turned layer shows the copied pixels elsewhere.
    if (!destination->Untransformed()) LayerInvalidate(*destination);
  }
  // Waited for after the lock is released, so a thread that needs the lock to draw the frame is
  // not held up by this one.
  WeakFrameRule();
}

ScriptResult LayerVisibility(ScriptEngine& engine, const OperandList& args, uint8_t visible) {
  // Without this test an absent operand would still be read as a layer number.
  if (!args.Has(0)) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  LayerVisibleSet(*layer, visible);
  RedrawRule(engine);
  return std::nullopt;
}

}  // namespace

// ---- GraphicLoad family ----

ScriptResult CommandGraphicLoad(ScriptEngine& engine, int32_t count, const Operand* operands) {
  // The six commands differ only in the two values passed here: whether the layer ends up hidden,
  // and what a masked picture is turned into.
  return GraphicLoadFamily(engine, OperandList(count, operands), false, LoadKind::Plain);
}
ScriptResult CommandGraphicLoadADD(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return GraphicLoadFamily(engine, OperandList(count, operands), false, LoadKind::Additive);
}
ScriptResult CommandGraphicLoadSUB(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return GraphicLoadFamily(engine, OperandList(count, operands), false, LoadKind::Subtractive);
}
ScriptResult CommandGraphicLoadHide(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return GraphicLoadFamily(engine, OperandList(count, operands), true, LoadKind::Plain);
}
ScriptResult CommandGraphicLoadHideADD(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return GraphicLoadFamily(engine, OperandList(count, operands), true, LoadKind::Additive);
}
ScriptResult CommandGraphicLoadHideSUB(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return GraphicLoadFamily(engine, OperandList(count, operands), true, LoadKind::Subtractive);
}

// ---- scrolls ----

ScriptResult CommandGraphicScroll(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // One operand ends a loop, four are (layer, time, x, y), five are (layer, time, speed distance,
  // x, y), and seven or eight give velocities or distances with bounds.
  if (!args.CountIn({1, 4, 5, 7, 8})) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  switch (args.Count()) {
    case 1:
      // A wrapping scroll is not stopped on the spot: it keeps its velocity and bounds but becomes
      // a bounded one, which can then end and be waited for.
      if (layer->ScrollMode == 2) layer->ScrollMode = 1;
      break;
    case 4:
    case 5: {
      const int32_t time = args.Int(1);
      // The target is the last two operands in both forms, so the extra speed operand does not
      // move it.
      const int32_t x = args.Int(args.Count() - 2);
      const int32_t y = args.Int(args.Count() - 1);
      const double dx = x - layer->X;
      const double dy = y - layer->Y;
      // This also keeps the length below from being 0, which would divide by zero.
      if (dx == 0 && dy == 0) break;  // already there
      if (time <= 0) {
        ScrollStop(*layer);
        LayerPlace(*layer, x, y);
        break;
      }
      if (args.Count() == 4) {
        // Each axis gets its own share so that both arrive together: 300 and 150 to go in a time
        // of 1000 give 0.3 and 0.15.
        ScrollToward(*layer, x, y, dx / time, dy / time);
      } else {
        // Operand 2 is the distance covered per time, and its sign is ignored because the
        // direction comes from the target. With 100 per 1000 the speed is 0.1; toward a point 300
        // and 400 away the length is 500, which gives velocities of 0.06 and 0.08.
        const double speed = std::fabs(static_cast<double>(args.Int(2))) / time;
        const double length = std::hypot(dx, dy);
        ScrollToward(*layer, x, y, dx / length * speed, dy / length * speed);
      }
      break;
    }
    default:
      ScrollInBounds(*layer, args, 1);
      break;
  }
  return std::nullopt;
}

ScriptResult CommandGraphicScrollLoop(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.CountIn({7, 8})) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  // Mode 2 makes the scroll wrap. With a time of 0 or less this call changes nothing on the layer.
  ScrollInBounds(*layer, args, 2);
  return std::nullopt;
}

ScriptResult CommandGraphicScrollWait(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Only mode 1 counts as busy. A wrapping scroll has no end of its own, so waiting for it would
  // last until a request or a skip.
  LayerWait(engine, args, [](const GraphicLayer& layer) { return layer.ScrollMode == 1; });
  return std::nullopt;
}

// ---- copy, move, filter ----

ScriptResult CommandGraphicCopy(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() != 8) return std::nullopt;
  // Here the last two operands are the right and bottom edges of the source area, passed on
  // unchanged.
  LayerCopy(engine, args, args.Int(4), args.Int(5), args.Int(6), args.Int(7));
  return std::nullopt;
}

ScriptResult CommandGraphicCopy2(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() != 8) return std::nullopt;
  const int32_t left = args.Int(4);
  const int32_t top = args.Int(5);
  // The last two operands are a width and a height here: left 10 with width 30 gives a right edge
  // of 40. The clamp keeps a huge size from wrapping to an edge left of the start.
  LayerCopy(engine, args, left, top, ClampInt32(static_cast<int64_t>(left) + args.Int(6)),
            ClampInt32(static_cast<int64_t>(top) + args.Int(7)));
  return std::nullopt;
}

ScriptResult CommandGraphicMove(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  LayerPositionSet(*layer, args.Int(1), args.Int(2));
  WeakFrameRule();
  return std::nullopt;
}

ScriptResult CommandGraphicFilter(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  LayerList* list = Scene(engine);
  if (list == nullptr || args.Count() != 2) return std::nullopt;
  const int32_t number = args.Int(0);
  const int32_t type = args.Int(1);
  {
    Lock hold(GraphicsLockGet());
    // An existing layer of this number is deleted instead of reused, so its picture, scroll and
    // other settings do not carry over to the filter.
    if (GraphicLayer* old = LayerFind(*list, number)) {
      TextWindowForget(engine, old);
      LayerDelete(*list, number);
    }
    GraphicLayer* layer = LayerCreate(*list, number);
    layer->Visible = 1;
    // Types 1 to 4 become kinds 10001 to 10004; with any other type the new layer keeps the kind
    // it was created with.
    if (type >= 1 && type <= 4) layer->Image.Kind = 10000 + type;
    LayerInvalidate(*layer);
    // If the deleted layer was the current text window, the new layer has the same number and is
    // found here in its place.
    TextWindowRefind(engine);
  }
  // Outside the lock's block, as in LayerCopy, because this waits for a frame.
  FrameRule();
  return std::nullopt;
}

// ---- transmittance ----

ScriptResult CommandGraphicTransmittance(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  {
    Lock hold(GraphicsLockGet());
    layer->Transmittance = args.Int(1);
    LayerInvalidate(*layer);
  }
  FrameRule();
  return std::nullopt;
}

ScriptResult CommandGraphicTransmittanceScroll(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  const double target = args.Int(1);
  const int32_t time = args.Int(2);
  Lock hold(GraphicsLockGet());
  layer->FadeTarget = target;
  // A target equal to the current value would give a rate of 0, which means no fade, so it is
  // handled together with a time of 0 or less: the value is set at once and any running fade ends.
  if (time <= 0 || target == layer->Transmittance) {
    layer->Transmittance = target;
    layer->FadeRate = 0;
    LayerInvalidate(*layer);
  } else {
    // The rate is signed: going from 0 to 500 in a time of 1000 gives 0.5, and going back gives
    // -0.5.
    layer->FadeRate = (target - layer->Transmittance) / time;
  }
  return std::nullopt;
}

ScriptResult CommandGraphicTransmittanceScrollWait(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // A fade has no mode field; a rate other than 0 is what marks it as running.
  LayerWait(engine, args, [](const GraphicLayer& layer) { return layer.FadeRate != 0; });
  return std::nullopt;
}

// ---- scale ----

ScriptResult CommandGraphicScale(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  layer->ScaleX = args.Int(1) * 0.001;
  layer->ScaleY = args.Int(2) * 0.001;
  // The exact comparison works because 1000 * 0.001 rounds to exactly 1.0 in double. Both axes
  // must be 1.0 for the layer to count as unscaled.
  layer->Scaled = layer->ScaleX == 1.0 && layer->ScaleY == 1.0 ? 0 : 1;
  LayerInvalidate(*layer);
  return std::nullopt;
}

ScriptResult CommandGraphicScaleCenter(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  layer->ScaleCenterX = args.Int(1);
  layer->ScaleCenterY = args.Int(2);
  // Moving the centre changes nothing on the screen while the layer is unscaled, so no redraw is
  // asked for then.
  if (layer->Scaled) LayerInvalidate(*layer);
  return std::nullopt;
}

ScriptResult CommandGraphicScaleScroll(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 4) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  const double targetX = args.Int(1) * 0.001;
  const double targetY = args.Int(2) * 0.001;
  const int32_t time = args.Int(3);
  Lock hold(GraphicsLockGet());
  // The scale fields of an unscaled layer need not hold 1.0, so they are set before the start
  // value is compared and used for the rates.
  if (!layer->Scaled) {
    layer->ScaleX = 1.0;
    layer->ScaleY = 1.0;
  }
  layer->ScaleTargetX = targetX;
  layer->ScaleTargetY = targetY;
  // Both axes must already be at their targets for this shortcut. If only one is, the animation
  // still starts and that axis gets a rate of 0.
  if (time <= 0 || (targetX == layer->ScaleX && targetY == layer->ScaleY)) {
    layer->ScaleX = targetX;
    layer->ScaleY = targetY;
    layer->ScaleRateX = 0;
    layer->ScaleRateY = 0;
    layer->ScaleAnimating = 0;
    layer->Scaled = targetX == 1.0 && targetY == 1.0 ? 0 : 1;
    LayerInvalidate(*layer);
    return std::nullopt;
  }
  // From 1.0 to 1.5 in a time of 500 the rate is 0.001. The time is above 0 here, since the branch
  // above returned otherwise.
  layer->ScaleRateX = (targetX - layer->ScaleX) / time;
  layer->ScaleRateY = (targetY - layer->ScaleY) / time;
  layer->ScaleAnimating = 1;
  return std::nullopt;
}

// ---- rotation ----

void RotationStop(GraphicLayer& layer) {
  // RotateMode is 0 for no rotation, 1 for one toward RotateTarget and 2 for one without an end.
  // The angle itself is left alone, so the layer stops where it is.
  layer.RotateMode = 0;
  layer.RotateRate = 0;
  layer.RotateTarget = 0;
}

ScriptResult CommandGraphicRotate(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  // Stopped before the angle is set; a rotation still running would carry the layer on from the
  // new angle.
  RotationStop(*layer);
  layer->Angle = args.Int(1);
  LayerInvalidate(*layer);
  return std::nullopt;
}

ScriptResult CommandGraphicRotateCenter(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  layer->RotateCenterX = args.Int(1);
  layer->RotateCenterY = args.Int(2);
  LayerInvalidate(*layer);
  return std::nullopt;
}

ScriptResult CommandGraphicRotateScroll(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  const int32_t target = args.Int(1);
  const int32_t time = args.Int(2);
  Lock hold(GraphicsLockGet());
  if (time <= 0 || target == layer->Angle) {
    RotationStop(*layer);
    layer->Angle = target;
    LayerInvalidate(*layer);
    return std::nullopt;
  }
  layer->RotateTarget = target;
  layer->RotateMode = 1;
  // The plain difference is used and no shorter way round is looked for: from 350 to 10 the rate
  // is negative and the layer turns back through 340.
  layer->RotateRate = (target - layer->Angle) / time;
  return std::nullopt;
}

ScriptResult CommandGraphicRotateScrollLoop(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Two operands are refused because an angle without a time gives no speed; a single operand is
  // the stop form.
  if (args.Count() == 2 || !args.Has(0)) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  if (args.Count() == 1) {
    // The layer keeps the angle it has reached.
    RotationStop(*layer);
    LayerInvalidate(*layer);
    return std::nullopt;
  }
  const int32_t angle = args.Int(1);
  const int32_t time = args.Int(2);
  if (time <= 0 || angle == layer->Angle) {
    // No speed to keep: the layer takes the angle and stops there.
    RotationStop(*layer);
    layer->Angle = angle;
    LayerInvalidate(*layer);
    return std::nullopt;
  }
  // RotateTarget is not set, as this rotation has no end. The angle and time serve only to work
  // out the speed from the layer's present angle.
  layer->RotateMode = 2;
  layer->RotateRate = (angle - layer->Angle) / time;
  return std::nullopt;
}

// ---- show, hide, delete, swap ----

ScriptResult CommandGraphicShow(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return LayerVisibility(engine, OperandList(count, operands), 1);
}

ScriptResult CommandGraphicHide(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return LayerVisibility(engine, OperandList(count, operands), 0);
}

ScriptResult CommandGraphicDelete(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  // Hidden and redrawn before it is deleted, so that the redraw already shows the scene without
  // it.
  LayerVisibleSet(*layer, 0);
  RedrawRule(engine);
  {
    Lock hold(GraphicsLockGet());
    // The pointer is cleared before the deletion and looked up after it. In the other order the
    // engine could keep the address of a deleted layer, or find the one about to go.
    TextWindowForget(engine, layer);
    LayerDelete(*Scene(engine), layer->Number);
    TextWindowRefind(engine);
  }
  return std::nullopt;
}

// Exchanges the places of two layers in the list and then their numbers, so the numbers keep their
// order and only the contents change places. With 1:A and 2:B in the list, the links give 2:B, 1:A
// and the numbers then give 1:B, 2:A. Returns false and changes nothing when a layer is null or
// both are the same.
bool LayerExchange(LayerList& list, GraphicLayer* a, GraphicLayer* b) {
  if (a == nullptr || b == nullptr || a == b) return false;
  Lock hold(GraphicsLockGet());
  // Neighbours are handled as a < b in list order.
  if (b->Next == a) std::swap(a, b);
  // Neighbours need their own case: swapping the Next fields as below would make b its own
  // successor.
  if (a->Next == b) {
    // Both outer neighbours are saved first, because the assignments below overwrite the links
    // that lead to them.
    GraphicLayer* before = a->Prev;
    GraphicLayer* after = b->Next;
    b->Prev = before;
    b->Next = a;
    a->Prev = b;
    a->Next = after;
    if (before != nullptr)
      before->Next = b;
    else
      list.Head = b;
    if (after != nullptr)
      after->Prev = a;
    else
      list.Tail = a;
  } else {
    // After the swap each layer knows its new neighbours, but those still point to the old one.
    // The loop corrects them, and moves Head or Tail where there is no neighbour. A single layer
    // between the two is handled as well: one pass sets its Next, the other its Prev.
    std::swap(a->Prev, b->Prev);
    std::swap(a->Next, b->Next);
    for (GraphicLayer* layer : {a, b}) {
      if (layer->Prev != nullptr)
        layer->Prev->Next = layer;
      else
        list.Head = layer;
      if (layer->Next != nullptr)
        layer->Next->Prev = layer;
      else
        list.Tail = layer;
    }
  }
  // Without this the layers would only change their drawing order and keep their old numbers.
  std::swap(a->Number, b->Number);
  return true;
}

ScriptResult CommandGraphicSwap(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  LayerList* list = Scene(engine);
  if (list == nullptr || args.Count() < 2) return std::nullopt;
  const int32_t numberA = args.Int(0);
  const int32_t numberB = args.Int(1);
  {
    Lock hold(GraphicsLockGet());
    GraphicLayer* a = LayerFind(*list, numberA);
    GraphicLayer* b = LayerFind(*list, numberB);
    // With neither layer there is nothing to swap. This also means that at most one is created
    // below, so one pointer is enough to remember it.
    if (a == nullptr && b == nullptr) return std::nullopt;
    GraphicLayer* created = nullptr;
    // An absent partner is made as a stand-alone blank so the exchange can work. Swapping 5 and 9
    // when only 5 exists moves its content to 9; the made layer ends up as 5 and is deleted.
    if (a == nullptr) a = created = LayerCreate(*list, numberA);
    if (b == nullptr) b = created = LayerCreate(*list, numberB);
    LayerExchange(*list, a, b);
    LayerInvalidate(*a);
    LayerInvalidate(*b);
    // The made layer now carries the other number and is the first layer
    // with it, so the deletion by number takes exactly that one.
    if (created != nullptr) LayerDelete(*list, created->Number);
  }
  // The redraw comes after the exchange and the deletion are both complete, so no state in between
  // is asked for.
  RedrawRule(engine);
  return std::nullopt;
}

// ---- cache, text rectangle, text windows ----

ScriptResult CommandGraphicCache(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  LayerList* list = Scene(engine);
  if (list == nullptr || !args.Has(0)) return std::nullopt;
  // The window size is only a fallback for when there is no game screen; otherwise the screen's
  // own size is used.
  int32_t width = ApplicationGet().WindowSize.width;
  int32_t height = ApplicationGet().WindowSize.height;
  if (const WindowScreen* screen = GameScreenGet()) {
    width = screen->Width;
    height = screen->Height;
  }
  LayerCacheCreate(*list, args.Int(0), width, height);
  return std::nullopt;
}

ScriptResult CommandGraphicCacheDelete(ScriptEngine& engine, int32_t, const Operand*) {
  if (LayerList* list = Scene(engine)) LayerCacheDelete(*list);
  return std::nullopt;
}

ScriptResult CommandGraphicTextRect(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 5) return std::nullopt;
  GraphicLayer* layer = LayerOperand(engine, args, 0);
  if (layer == nullptr) return std::nullopt;
  Lock hold(GraphicsLockGet());
  layer->TextRect = {args.Int(1), args.Int(2), args.Int(3), args.Int(4)};
  // The text cursor is reset after the new rectangle is stored, so that it does not keep a place
  // that belonged to the old one.
  LayerTextCursorReset(*layer);
  return std::nullopt;
}

ScriptResult CommandTextWindowInvisible(ScriptEngine& engine, int32_t, const Operand*) {
  // The operands are ignored; the erase takes everything it needs from the engine.
  TextWindowEraseWait(engine);
  return std::nullopt;
}

}  // namespace kiru
