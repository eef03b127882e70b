/*
 * Runs the worker thread that keeps the scene moving and holds the tick code it drives. A pass
 * goes from FrameThreadRoutine through ScreenTick to LayerListTick, which applies the per-layer
 * helpers; their results come back as a changed flag or as the list's dirty rectangle, and either
 * one leads to ScreenUpdate. When LayerListMoving finds the scene still, the routine sets Asleep
 * and waits, and SceneReleased, called as another thread lets go of the scene lock, wakes it.
 * LayerListIdleTicks then makes up for the passes slept through. ParticleState is shared by
 * spawning, motion and the save record, and is to be touched under that lock.
 */
#include "graphics/frame_thread.h"
#include "platform/saturate.h"

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/compose.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "shell/util.h"

namespace kiru {

ParticleSettings ParticleState;

namespace {

// Most draws of a snow flake's drift divisor before that flake is given up
// (a divisor of 0 is drawn again).
constexpr int kDriftDraws = 100;

// value += e * rate; a value that passed the target in the rate's direction
// becomes the target. Returns whether it had passed it. A rate that is not
// finite (a change over no time) reaches the target at once.
bool StepToward(double& value, double rate, double target, double e) {
  if (!std::isfinite(rate)) {
    value = target;
    return true;
  }
  value += e * rate;
  // The comparison is strict: from 0 at rate 0.5 toward 10, 20 ms give exactly 10 and false, while
  // 30 ms give 15, which is cut back to 10 and returns true.
  if ((rate > 0 && value > target) || (rate < 0 && value < target)) {
    value = target;
    return true;
  }
  return false;
}

// Moves the layer by speed times elapsed ms. Inside ScrollBounds the move is taken as it is;
// outside, ScrollMode 2 wraps each axis, and any other mode clamps to the edge and ends the
// scroll.
void LayerScrollTick(GraphicLayer& layer, double e, bool& changed) {
  double vx = std::isnan(layer.ScrollVX) ? 0 : layer.ScrollVX;
  double vy = std::isnan(layer.ScrollVY) ? 0 : layer.ScrollVY;
  double nx = layer.X + e * vx;
  double ny = layer.Y + e * vy;
  if (std::isnan(nx)) nx = layer.X;  // an endless speed over no time
  if (std::isnan(ny)) ny = layer.Y;
  const ScreenRect& b = layer.ScrollBounds;
  if (b.left <= nx && nx <= b.right && b.top <= ny && ny <= b.bottom) {
    // Only a new whole-pixel position needs a redraw: 3.2 to 3.9 just stores the fraction, so slow
    // scrolls still add up, while 3.9 to 4.1 marks the layer.
    if (TruncInt32(nx) != TruncInt32(layer.X) || TruncInt32(ny) != TruncInt32(layer.Y)) {
      // Marked before and after the move, so that both the place it leaves and the place it takes
      // are redrawn.
      LayerInvalidate(layer);
      layer.X = nx;
      layer.Y = ny;
      LayerInvalidate(layer);
      changed = true;
    } else {
      layer.X = nx;
      layer.Y = ny;
    }
    return;
  }
  LayerInvalidate(layer);
  // Subtracted as doubles, so that bounds far apart cannot overflow an integer.
  const double width = static_cast<double>(b.right) - b.left;
  const double height = static_cast<double>(b.bottom) - b.top;
  if (layer.ScrollMode == 2) {
    // Wrapping shifts by one full extent: with bounds 0 to 640, 650 becomes 10 and -5 becomes 635.
    double wx = nx < b.left ? nx + width : nx > b.right ? nx - width : nx;
    double wy = ny < b.top ? ny + height : ny > b.bottom ? ny - height : ny;
    // An endless speed cannot be wrapped: that axis stays where it was.
    layer.X = std::isfinite(wx) ? wx : layer.X;
    layer.Y = std::isfinite(wy) ? wy : layer.Y;
  } else {
    layer.ScrollMode = 0;
    layer.X = nx < b.left ? b.left : nx > b.right ? b.right : nx;
    layer.Y = ny < b.top ? b.top : ny > b.bottom ? b.bottom : ny;
  }
  LayerInvalidate(layer);
  changed = true;
}

void LayerFadeTick(GraphicLayer& layer, double e) {
  // A value that lands on the target exactly keeps its rate and ends on the
  // next tick.
  if (StepToward(layer.Transmittance, layer.FadeRate, layer.FadeTarget, e)) layer.FadeRate = 0;
  // Steps too small to alter the blend value last drawn mark nothing. The fade does not report a
  // change itself; ScreenTick learns of it from the dirty rectangle.
  if (TransmittanceToBlend(layer.Transmittance) != layer.DrawTransmittance) LayerInvalidate(layer);
}

void LayerScaleTick(GraphicLayer& layer, double e) {
  if (StepToward(layer.ScaleX, layer.ScaleRateX, layer.ScaleTargetX, e)) layer.ScaleRateX = 0;
  if (StepToward(layer.ScaleY, layer.ScaleRateY, layer.ScaleTargetY, e)) layer.ScaleRateY = 0;
  // Both axes must be at their targets before the animation ends. An axis that arrives first has
  // rate 0 and waits there. Scaled drops to 0 only when the end size is exactly 1.0 by 1.0.
  if (layer.ScaleX == layer.ScaleTargetX && layer.ScaleY == layer.ScaleTargetY) {
    layer.ScaleAnimating = 0;
    layer.Scaled = layer.ScaleX == 1.0 && layer.ScaleY == 1.0 ? 0 : 1;
  } else {
    layer.Scaled = 1;
  }
  LayerInvalidate(layer);
}

// RotateMode 1 turns to RotateTarget and stops; another nonzero mode keeps turning. A rate that is
// not finite ends either one at once, and only mode 1 jumps to the target.
void LayerRotateTick(GraphicLayer& layer, double e) {
  const double target = layer.RotateTarget;
  if (!std::isfinite(layer.RotateRate)) {
    if (layer.RotateMode == 1) layer.Angle = target;
    layer.RotateMode = 0;
  } else {
    const double angle = layer.Angle + e * layer.RotateRate;
    // Unlike StepToward, landing exactly on the target ends the turn in this tick: 80 at 0.5 per
    // ms for 20 ms gives 90, and a target of 90 is done.
    if (layer.RotateMode == 1 &&
        (angle == target || (layer.RotateRate > 0 && angle > target) || (layer.RotateRate < 0 && angle < target))) {
      layer.Angle = target;
      layer.RotateMode = 0;
    } else if (std::isfinite(angle)) {
      layer.Angle = angle;
    } else {
      layer.RotateMode = 0;  // turned past any representable angle: stop where it is
    }
  }
  LayerInvalidate(layer);
}

// Slots below SpriteCount can be empty, so the spawn limit is checked against the filled ones.
int32_t LiveSpriteCount(const GraphicLayer& layer) {
  int32_t live = 0;
  for (int32_t i = 0; i < layer.SpriteCount; ++i) {
    if (layer.Sprites[i]) ++live;
  }
  return live;
}

// Makes one particle of cell group `index` of ParticleSurface on the layer;
// false when none could be made.
bool ParticleSpawn(GraphicLayer& layer, int index) {
  auto sprite = std::make_unique<Sprite>();
  if (!SpriteCharacterSet(*sprite, &ParticleSurface, index, 0, 0, 0, 0)) return false;
  const int32_t h = sprite->H;
  const ScreenRect& area = ParticleState.Area;
  if (ParticleState.Kind == kParticleSnow) {
    const int64_t width = static_cast<int64_t>(area.right) - area.left;
    if (width <= 0) return false;
    // The remainder is taken before left is added: an area from 100 to 740 has width 640 and gives
    // x from 100 to 739.
    const int64_t x = Random15() % width + area.left;
    int d = 0;
    // The divisor lies between -5 and 4, and its sign picks the side the flake drifts to. For
    // index 0, VY is 0.05 pixels per ms, so a divisor of -5 gives VX -0.005 and a divisor of 1
    // gives 0.025.
    for (int draw = 0; draw < kDriftDraws && d == 0; ++draw) d = Random15() % 10 - 5;
    if (d == 0) return false;
    sprite->PX = static_cast<double>(x);
    sprite->PY = -static_cast<double>(h);
    sprite->VY = 0.05 / (index + 1);
    sprite->VX = 0.5 * sprite->VY / d;
  } else if (ParticleState.Kind == kParticlePetals) {
    const int32_t w = area.right;
    // Petals start anywhere from one width left of the screen to one width right of it, since
    // sideways motion can bring them into view. The ends are computed in 64 bits and clamped,
    // because twice a large width would overflow.
    const int32_t x = RandomRange(ClampInt32(-static_cast<int64_t>(w)), ClampInt32(2 * static_cast<int64_t>(w)));
    const int64_t y = -(static_cast<int64_t>(RandomRange(0, area.bottom)) + h);
    sprite->PX = static_cast<double>(x);
    sprite->PY = static_cast<double>(y);
    // The division is done in integers: index 0 gives 800 / 3 = 266 and so 0.266 pixels per ms,
    // index 2 gives 0.16. Higher indexes fall more slowly.
    sprite->VY = (800 / (index + 3)) * 0.001;
    sprite->VX = RandomRange(-50, 100) * 0.001;
  } else {
    return false;
  }
  // X and Y hold the whole-pixel position that LayerSpritesTick compares with, so they must match
  // PX and PY from the start.
  sprite->X = TruncInt32(sprite->PX);
  sprite->Y = TruncInt32(sprite->PY);
  Sprite* added = LayerSpriteAdd(layer, std::move(sprite));
  if (!added) return false;
  added->Visible = 1;
  return true;
}

// Lets the wind shared by all petals wander. The range check follows the change, so a wind pushed
// from 5 to 6 is replaced by 1 or -1 within the same call.
void PetalWindTurn() {
  if (RandomRange(0, 1000) < 50) ParticleState.Wind += RandomRange(-1, 2);
  if (ParticleState.Wind > 5 || ParticleState.Wind < -5 || RandomRange(0, 500) == 0)
    ParticleState.Wind = RandomRange(0, 1) != 0 ? 1 : -1;
}

// Makes up to n particles while the layer has room. A failed spawn uses up one of the n tries but
// does not count as a live sprite.
void LayerSpawnTick(GraphicLayer& layer, int index, int32_t n) {
  // The layer must be visible before LayerListTick goes on to LayerSpritesTick, which it skips for
  // hidden layers.
  if (!layer.Visible) {
    layer.Visible = 1;
    LayerInvalidate(layer);
  }
  int32_t live = LiveSpriteCount(layer);
  for (int32_t k = 0; k < n && live < kLayerSpriteLimit; ++k) {
    if (ParticleSpawn(layer, index)) ++live;
  }
  if (ParticleState.Kind == kParticlePetals) PetalWindTurn();
}

void LayerSpritesTick(GraphicLayer& layer, LayerList& list, uint32_t elapsed, bool moveParticles, bool& changed) {
  // The slots are compacted when a particle is deleted: walk a copy.
  thread_local std::vector<Sprite*> sprites;
  sprites.clear();
  for (int32_t i = 0; i < layer.SpriteCount; ++i) {
    Sprite* s = layer.Sprites[i].get();
    if (s && s->Surface && s->Visible) sprites.push_back(s);
  }
  const double e = static_cast<double>(elapsed);
  for (Sprite* s : sprites) {
    if (moveParticles && (s->VX != 0 || s->VY != 0)) {
      // Motion covers this tick and the ticks the frame skip left out, so the speed on screen does
      // not depend on FrameSkip.
      const double gathered = static_cast<double>(list.ParticleElapsed) + e;
      s->PX += gathered * s->VX;
      s->PY += gathered * s->VY;
      // Added once per motion step, whatever its length: a wind of 5 raises VX by 0.001 pixels per
      // ms each time.
      if (ParticleState.Kind == kParticlePetals) s->VX += ParticleState.Wind * 0.0002;
      const int32_t px = TruncInt32(s->PX);
      const int32_t py = TruncInt32(s->PY);
      if (px != s->X || py != s->Y) {
        DirtyRectAdd(list, SpriteScreenRect(layer, *s));
        s->X = px;
        s->Y = py;
        DirtyRectAdd(list, SpriteScreenRect(layer, *s));
        changed = true;
        // Layer and sprite offsets are added as doubles to avoid overflow. A particle exactly at
        // bottom stays; one pixel lower it is deleted, and the loop goes on at once because the
        // pointer must not be used again.
        if (static_cast<double>(ParticleState.Area.bottom) < static_cast<double>(s->Y) + layer.Y) {
          LayerSpriteDelete(layer, s);
          continue;
        }
      }
    }
    if (SpriteAnimationTick(*s, elapsed)) changed = true;
  }
}

// Tells SceneReleased that the lock was let go by the frame thread itself, which must not end its
// own sleep.
thread_local bool t_onFrameThread = false;

uint32_t FrameThreadRoutine(ThreadObject* self) {
  auto& frame = static_cast<FrameThread&>(*self);
  t_onFrameThread = true;
  RecursiveLock& lock = frame.GraphicsLock();
  // t0 is the time up to which the scene has been advanced; each pass ticks from there.
  uint32_t t0 = timeGetTime();
  std::unique_lock<RecursiveLock> hold(lock);
  // The list the thread went to sleep over, while it sleeps.
  const LayerList* sleptOver = nullptr;
  bool asleep = false;
  while (!frame.StopRequested()) {
    // Read again on every pass, and kept at 1 or more because the sleep is divided by it below.
    const uint32_t interval = static_cast<uint32_t>(std::max<int32_t>(frame.Interval.load(), 1));
    bool passNow = false;
    if (asleep) {
      // Asleep was set while the lock was held, so a later change must pass through SceneReleased.
      // The auto-reset event keeps its signal even if that happens before this wait begins.
      hold.unlock();
      frame.WakeEvent.Wait(kInfinite);
      const bool woken = frame.WakeRequested.exchange(false, std::memory_order_acq_rel);
      const bool touched = !frame.Asleep.exchange(false, std::memory_order_acq_rel);
      const uint32_t now = timeGetTime();
      hold.lock();
      asleep = false;
      if (frame.StopRequested()) break;
      // The passes due before the change had nothing to do.
      const uint32_t end = woken || !touched ? now : frame.TouchTime.load(std::memory_order_acquire);
      // The signed difference survives a wrap of the millisecond clock, and an end before t0
      // counts as no sleep.
      const uint32_t slept = static_cast<int32_t>(end - t0) > 0 ? end - t0 : 0;
      const uint32_t skipped = slept / interval;
      WindowScreen* window = GameScreenGet();
      // The stored pointer is only compared, never followed: the list slept over may have been
      // replaced since, and a new list owes no idle ticks.
      if (skipped > 0 && window != nullptr && window->Layers && window->Layers.get() == sleptOver)
        LayerListIdleTicks(*window->Layers, interval, skipped);
      // Only whole intervals are skipped, which keeps the pacing in phase: 100 ms asleep at 16 ms
      // are 6 passes, t0 moves by 96, and 4 ms count toward the next pass.
      t0 += skipped * interval;
      passNow = woken;
    }
    uint32_t t = timeGetTime();
    if (!passNow) {
      hold.unlock();
      if (t - t0 < interval) {
        frame.WakeEvent.Wait(interval - (t - t0));
        t = timeGetTime();
      } else {
        // A late pass does not wait, so it yields with the lock free to give other threads a
        // chance to take it.
        std::this_thread::yield();
      }
      // Cleared before the pass begins, so that a Wake() during the pass sets the event again and
      // brings another one.
      frame.WakeRequested.store(false, std::memory_order_release);
      hold.lock();
    }
    const uint32_t elapsed = t - t0;
    t0 = t;
    WindowScreen* window = GameScreenGet();
    if (window != nullptr) {
      // The accelerated road draws the whole scene on every pass in which
      // anything moves, also by a pixel's fraction.
      const bool changed = ScreenTick(*window, elapsed);
      if (changed || ScreenRedrawWanted(*window)) ScreenUpdate(*window);
    }
    frame.FrameDoneEvent.Set();
    // Nothing moves and nothing waits to be drawn: sleep until the scene
    // changes.
    if (window == nullptr || window->Destroyed.load(std::memory_order_acquire) || !window->Layers ||
        (window->Layers->DirtyRect.Empty() && !window->RefreshRequested.load(std::memory_order_acquire) &&
         !LayerListMoving(*window->Layers) && !ScreenRedrawWanted(*window))) {
      sleptOver = window != nullptr ? window->Layers.get() : nullptr;
      asleep = true;
      // Set with the lock still held, so no change can slip in between the check above and the
      // sleep.
      frame.Asleep.store(true, std::memory_order_release);
    }
  }
  frame.Asleep.store(false, std::memory_order_release);
  return 0;
}

}  // namespace

// ---- the frame thread ----

FrameThread::FrameThread() : ThreadObject(&FrameThreadRoutine) { Lock().ReleaseHookSet(&SceneReleased, this); }

void FrameThread::SceneReleased(void* self) {
  if (t_onFrameThread) return;
  auto& frame = *static_cast<FrameThread*>(self);
  if (!frame.Asleep.load(std::memory_order_acquire)) return;
  bool asleep = true;
  // Of several threads releasing the lock, one wins the exchange and does the waking.
  if (!frame.Asleep.compare_exchange_strong(asleep, false, std::memory_order_acq_rel)) return;
  // Stored before the event is set, since the routine reads it once its wait is over.
  frame.TouchTime.store(timeGetTime(), std::memory_order_release);
  frame.WakeEvent.Set();
}

FrameThread::~FrameThread() {
  Stop();
  ThreadWait(kThreadStopWaitMs);
}

bool FrameThread::Start() {
  if (HasThread() && !ThreadEnded()) return true;
  // A new thread starts without the wakes meant for the last one (the stop
  // sets the event too).
  WakeEvent.Reset();
  WakeRequested.store(false, std::memory_order_release);
  return ThreadStartStored();
}

void FrameThread::Stop() { ThreadStopWithEvent(WakeEvent); }

FrameThread& FrameThreadGet() {
  static FrameThread* frame = new FrameThread;
  // The object itself is never destroyed (its lock must outlive every thread
  // that may take it), but its thread is stopped before the objects made
  // before it go away.
  static struct Stopper {
    ~Stopper() { frame->Stop(); }
  } stopper;
  return *frame;
}

void FrameWait() {
  FrameThread& frame = FrameThreadGet();
  frame.Wake();
  frame.FrameDoneEvent.Wait(static_cast<uint32_t>(std::max<int32_t>(frame.Interval.load(), 1)));
  std::lock_guard<RecursiveLock> pass(frame.GraphicsLock());
}

void FrameWaitPaced(bool skipping) {
  const WindowScreen* window = skipping ? GameScreenGet() : nullptr;
  if (window != nullptr && ScreenSkipPacing() && ScreenPresentedRecently(*window)) return;
  FrameWait();
}

// ---- ticks ----

bool ScreenTick(WindowScreen& window, uint32_t elapsed) {
  if (window.Destroyed.load(std::memory_order_acquire) || !window.Layers) return false;
  LayerList& list = *window.Layers;
  // Taking the request and clearing it is one step, so a request that comes later stays for the
  // next pass.
  if (window.RefreshRequested.exchange(0, std::memory_order_acq_rel)) DirtyRectAll(list);
  const bool changed = LayerListTick(list, elapsed);
  return changed || !list.DirtyRect.Empty();
}

// The tests mirror those of LayerListTick: fades, scaling and turning count on hidden layers too,
// while scrolls and sprites need a visible one. A new kind of animation must be added here as
// well, or the thread would sleep through it.
bool LayerListMoving(const LayerList& list) {
  if (ParticleState.Kind != kParticleNone) return true;
  for (const GraphicLayer* layer = list.Head; layer; layer = layer->Next) {
    if ((layer->ScrollMode != 0 && layer->Visible) || layer->FadeRate != 0 || layer->ScaleAnimating == 1 ||
        layer->RotateMode != 0)
      return true;
    if (!layer->Visible) continue;
    for (int32_t i = 0; i < layer->SpriteCount; ++i) {
      const Sprite* s = layer->Sprites[i].get();
      if (!s || !s->Surface || !s->Visible) continue;
      if (s->VX != 0 || s->VY != 0) return true;
      if (s->AnimMode != 0 && s->AnimMode != 1 && !s->AnimationHold && s->CellTime != kCellTimeStopped) return true;
    }
  }
  return false;
}

bool LayerListTick(LayerList& list, uint32_t elapsed) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  bool changed = false;
  const double e = static_cast<double>(elapsed);

  // Spawns due on every particle layer.
  int32_t n = 0;
  if (ParticleState.Kind != kParticleNone && elapsed > 0) {
    const int64_t interval = ParticleState.Interval();  // at least 1
    int64_t countdown = static_cast<int64_t>(ParticleState.Countdown) - elapsed;
    // With an interval of 100, a countdown of 30 and 250 ms elapsed, the rest is -220, which makes
    // 220 / 100 + 1 = 3 spawns (due at 30, 130 and 230) and leaves 80. The cap on n does not carry
    // spawns over.
    if (countdown <= 0) {
      const int64_t additions = -countdown / interval + 1;
      countdown += additions * interval;
      n = static_cast<int32_t>(std::min<int64_t>(additions, kParticleSpawnMax));
    }
    ParticleState.Countdown = ClampInt32(countdown);
  }
  // Read once before the loop, so every layer follows the same decision; the counter moves on only
  // after the last layer.
  const bool moveParticles = list.ParticleSkipCounter == 0;

  for (GraphicLayer* layer = list.Head; layer; layer = layer->Next) {
    if (layer->ScrollMode != 0 && layer->Visible) LayerScrollTick(*layer, e, changed);
    if (layer->FadeRate != 0) LayerFadeTick(*layer, e);
    if (layer->ScaleAnimating == 1) LayerScaleTick(*layer, e);
    if (layer->RotateMode != 0) LayerRotateTick(*layer, e);
    if (n > 0) {
      const int index = EffectLayerIndex(layer->Number);
      if (index >= 0) LayerSpawnTick(*layer, index, n);
    }
    if (layer->Visible) LayerSpritesTick(*layer, list, elapsed, moveParticles, changed);
  }

  // With FrameSkip 2 and 16 ms ticks, two ticks gather 32 ms, and the third moves the particles by
  // 48 and starts the cycle again.
  if (list.ParticleSkipCounter != 0) {
    list.ParticleElapsed = ClampInt32(static_cast<int64_t>(list.ParticleElapsed) + elapsed);
    list.ParticleSkipCounter -= 1;
  } else {
    list.ParticleElapsed = 0;
    list.ParticleSkipCounter = ParticleState.FrameSkip;
  }
  return changed;
}

void LayerListIdleTicks(LayerList& list, uint32_t elapsed, uint64_t count) {
  while (count > 0) {
    // Example with FrameSkip 2, counter 2 and 10 ticks of 16 ms: two steps reach 0, the reset
    // takes one and leaves 7, 7 % 3 = 1 remains, and the end state is counter 1 with 16 ms
    // gathered.
    const int32_t counter = list.ParticleSkipCounter;
    if (counter == 0) {
      list.ParticleElapsed = 0;
      list.ParticleSkipCounter = ParticleState.FrameSkip;
      --count;
      // From here the counter runs in cycles of FrameSkip + 1 ticks.
      if (ParticleState.FrameSkip >= 0) count %= static_cast<uint64_t>(ParticleState.FrameSkip) + 1;
      continue;
    }
    // A counter above 0 runs down to 0; one below 0 never reaches it.
    const uint64_t steps = counter > 0 ? std::min<uint64_t>(count, static_cast<uint64_t>(counter))
                                       : std::min<uint64_t>(count, static_cast<uint64_t>(counter - INT32_MIN));
    if (steps == 0) return;  // the counter cannot go lower
    const double gathered = static_cast<double>(list.ParticleElapsed) + static_cast<double>(steps) * elapsed;
    // Compared as a double before the cast, so a long sleep stops at INT32_MAX.
    list.ParticleElapsed = gathered >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(gathered);
    list.ParticleSkipCounter = static_cast<int32_t>(counter - static_cast<int64_t>(steps));
    count -= steps;
  }
}

// ---- particle save data ----

ParticleStateRecord ParticleStateStore() {
  ParticleStateRecord record;
  record.Area = ParticleState.Area;
  record.Kind = ParticleState.Kind;
  record.Interval = ParticleState.Interval();
  record.Countdown = ParticleState.Countdown;
  return record;
}

// Wind and FrameSkip are not in the record, so they keep their present values.
void ParticleStateRestore(const ParticleStateRecord& record) {
  ParticleState.Area = record.Area;
  ParticleState.Kind = record.Kind;
  ParticleState.IntervalSet(record.Interval);
  ParticleState.Countdown = record.Countdown;
}

}  // namespace kiru
