// The transition framework: the dispatchers, the runner's drawing, pacing and
// early-end rules, and DrawStop's frames (see transition.h).
#include "graphics/transition.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "graphics/accelerated.h"
#include "graphics/compose.h"
#include "graphics/frame_thread.h"
#include "graphics/screen.h"
#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"
#include "platform/clock.h"
#include "platform/test_driver.h"
#include "shell/application.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// The longest a transition sleeps before it looks at the quit request again.
constexpr uint32_t kSleepSliceMs = 50;
// How often a transition held by the test driver presents its picture again.
constexpr uint32_t kHoldPresentMs = 10;

// Each use reads the pointer once into a local, so the pointer tested is the pointer called, even
// if another observer is installed meanwhile.
std::atomic<TransitionObserver*> g_observer{nullptr};
std::atomic<TransitionOverlay*> g_overlay{nullptr};
// The kept frame holds the scene DrawStop made since the last transition.
std::atomic<bool> g_keptFresh{false};

// Rectangles that do not meet give right below left, so the result has to be tested before use: 0
// to 10 with 20 to 30 gives left 20 and right 10.
ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The given rectangle (none: the screen) with its left and top raised to 0
// and its right and bottom lowered to the screen's size.
ScreenRect RectClip(const ScreenRect* rect, int32_t width, int32_t height) {
  ScreenRect r = rect != nullptr ? *rect : ScreenRect{0, 0, width, height};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, width);
  r.bottom = std::min(r.bottom, height);
  return r;
}

// Copies `from` of `source` to (x, y) of `target`, cut to `limit`, to both
// surfaces and to the source rectangle.
void RectCopy(Surface& target, const Surface& source, ScreenRect from, int32_t x, int32_t y, const ScreenRect& limit) {
  if (!target.HasColor() || !source.HasColor()) return;
  from = Intersect(from, {0, 0, source.Width, source.Height});
  int64_t dx = static_cast<int64_t>(x) - from.left;
  int64_t dy = static_cast<int64_t>(y) - from.top;
  ScreenRect to = Intersect(limit, {0, 0, target.Width, target.Height});
  // The target range is cut at once to the limit, the target and the shifted source, so both row
  // pointers stay inside their planes. Columns 10 to 20 copied to x = 95 with a limit of 100 have
  // dx = 85 and right = min(100, 105) = 100, so 5 columns are copied, from source column 10 on.
  const int64_t left = std::max<int64_t>(to.left, from.left + dx);
  const int64_t top = std::max<int64_t>(to.top, from.top + dy);
  const int64_t right = std::min<int64_t>(to.right, from.right + dx);
  const int64_t bottom = std::min<int64_t>(to.bottom, from.bottom + dy);
  if (right <= left || bottom <= top) return;
  const size_t count = static_cast<size_t>(right - left);
  for (int64_t row = top; row < bottom; ++row) {
    const uint32_t* src = source.ColorRow(static_cast<int32_t>(row - dy)) + (left - dx);
    uint32_t* dst = target.ColorRow(static_cast<int32_t>(row)) + left;
    std::memmove(dst, src, count * sizeof(uint32_t));
  }
}

// The end of every transition: drawing resumes and the whole scene is
// redrawn, whatever the transition left on the screen.
void TransitionFinish(WindowScreen& window, LayerList& list) {
  window.DrawingSuspended.store(0, std::memory_order_release);
  // The kept frame serves one transition at most; DrawStopPrepare has to make it again for the
  // next.
  g_keptFresh.store(false, std::memory_order_release);
  Lock hold(GraphicsLockGet());
  CapturedPictureUsed();
  DirtyRectAll(list);
  ScreenUpdate(window);
}

void TransitionBegin(WindowScreen& window) {
  // With the lock taken first, whoever is working under it has finished before the flag goes up.
  Lock hold(GraphicsLockGet());
  window.DrawingSuspended.store(1, std::memory_order_release);
}

bool FamilyRun(TransitionRunner& run, int32_t type) {
  switch (type) {
    case 1:
      return TransitionDissolve(run);
    case 2:
      // Only a wait type of exactly 0 takes the first form; negative ones go to the second with
      // the rest.
      return run.waitType == 0 ? TransitionCrossfade(run) : TransitionCrossfadeFixed(run);
    case 3:
    case 4:
    case 5:
    case 6:
      return TransitionWipe(run, type);
    case 7:
    case 8:
    case 9:
    case 10:
      return TransitionBlinds(run, type);
    case 11:
    case 12:
    case 13:
    case 14:
      return TransitionSweep(run, type);
    case 15:
    case 16:
    case 17:
    case 18:
      return TransitionSoftWipe(run, type);
    case 19:
      return TransitionTiles(run, 64);
    case 20:
      return TransitionTiles(run, 32);
    case 21:
    case 22:
      return TransitionQuadrants(run, type);
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
      return TransitionSplit(run, type);
    case 29:
    case 30:
    case 31:
    case 32:
      return TransitionPush(run, type);
    default:
      return false;
  }
}

}  // namespace

// The copying code indexes rows of both buffers by screen coordinates, CopyNewColumn even without
// a size check of its own, so a transition may start only when both have exactly the window's
// size.
bool ScreenSurfacesFit(const WindowScreen& window) {
  auto fits = [&](const Surface& s) { return s.HasColor() && s.Width == window.Width && s.Height == window.Height; };
  return window.Width > 0 && window.Height > 0 && fits(window.BackBuffer) && fits(window.NewFrame);
}

namespace {

// The accelerated road's overlay, when the scene is drawn that way.
TransitionOverlay* OverlayInUse() { return Direct3DDrawingActive() ? g_overlay.load() : nullptr; }

}  // namespace

TransitionObserver* TransitionObserverSet(TransitionObserver* observer) { return g_observer.exchange(observer); }
TransitionObserver* TransitionObserverGet() { return g_observer.load(); }
TransitionOverlay* TransitionOverlayGet() { return g_overlay.load(); }
TransitionOverlay* TransitionOverlaySet(TransitionOverlay* overlay) { return g_overlay.exchange(overlay); }
// The acquire pairs with the release in DrawStopPrepare: a thread that sees true also sees the
// finished picture in KeptFrame.
bool KeptFrameFresh() { return g_keptFresh.load(std::memory_order_acquire); }

// ---- the runner ----

TransitionRunner::TransitionRunner(WindowScreen& w, LayerList& l, const ScreenRect& rect, uint32_t t)
    : window(w),
      list(l),
      r(rect),
      time(t),
      W(w.Width),
      H(w.Height),
      waitType(ApplicationGet().TransitionWaitType),
      mode(ApplicationGet().TransitionModeValue.load()),
      schedule(TransitionSchedulePaced(waitType)),
      particles(ParticleState.Kind != kParticleNone),
      overlay(OverlayInUse()) {
  start_ = Now();
}

uint32_t TransitionRunner::Now() const { return timeGetTime(); }

void TransitionRunner::Start() { start_ = Now(); }

// Unsigned subtraction stays right when the millisecond clock wraps: a start of 0xFFFFFFF0 and a
// present time of 0x10 give 0x20, that is 32 ms.
uint32_t TransitionRunner::Elapsed() const { return Now() - start_; }

void TransitionRunner::Sleep(uint32_t ms) {
  if (ms == 0) {
    SleepMs(0);
    return;
  }
  const Application& app = ApplicationGet();
  const uint32_t deadline = Now() + ms;
  // Sleeps in slices of at most 50 ms, so 120 ms take about 50, 50 and 20, and a quit request cuts
  // the pause short at the next slice. Skip input is not looked at here; EndRequested and
  // OverlayEndTest see it after the pause.
  for (;;) {
    const uint32_t now = Now();
    if (ClockReached(now, deadline) || app.QuitRequested.load()) return;
    SleepMs(std::min(deadline - now, kSleepSliceMs));
  }
}

void TransitionRunner::SleepUntil(uint64_t due) {
  const uint64_t elapsed = Elapsed();
  // A due time already past means no sleep, so late steps follow each other at once until the
  // schedule is caught up: due 200 at 170 ms sleeps 30 ms, at 230 ms not at all.
  if (due > elapsed) Sleep(static_cast<uint32_t>(std::min<uint64_t>(due - elapsed, UINT32_MAX)));
}

void TransitionRunner::CopyNew(const ScreenRect& rect) {
  // Cut to the transition's rectangle, because pixels outside it must keep the old picture and the
  // new frame was composed for that rectangle only.
  const ScreenRect cut = Intersect(rect, r);
  const std::unique_lock<std::mutex> writing = BackBufferHold();
  RectCopy(window.BackBuffer, window.NewFrame, cut, cut.left, cut.top, r);
}

void TransitionRunner::CopyNewColumn(int32_t x) {
  // The pixels are indexed directly, without RectCopy's clipping, so a column outside the
  // rectangle has to be turned away here.
  if (x < r.left || x >= r.right) return;
  const std::unique_lock<std::mutex> writing = BackBufferHold();
  for (int32_t y = r.top; y < r.bottom; ++y) window.BackBuffer.ColorRow(y)[x] = window.NewFrame.ColorRow(y)[x];
}

void TransitionRunner::CopyNewRow(int32_t y) { CopyNew(ScreenRect{r.left, y, r.right, y + 1}); }

void TransitionRunner::CopyAt(const Surface& source, const ScreenRect& from, int32_t x, int32_t y) {
  const std::unique_lock<std::mutex> writing = BackBufferHold();
  RectCopy(window.BackBuffer, source, from, x, y, r);
}

bool TransitionRunner::SnapshotTake(Surface& snapshot) {
  const Surface& back = window.BackBuffer;
  if (!back.HasColor() || !snapshot.SurfaceCreate(back.Width, back.Height, 32)) return false;
  // The snapshot was just created with the same size and depth, so the picture can be copied as
  // one block instead of row by row.
  std::memcpy(snapshot.ColorBits, back.ColorBits,
              static_cast<size_t>(back.Width) * static_cast<size_t>(back.Height) * sizeof(uint32_t));
  return true;
}

void TransitionRunner::ParticlesCompose() {
  // Without particles the new frame stays as the dispatcher composed it. With them the scene is
  // composed again over the whole screen, so that pieces copied afterwards show the particles
  // where they are now.
  if (!particles) return;
  Lock hold(GraphicsLockGet());
  LayerListCompose(list, window.NewFrame, ScreenRect{0, 0, W, H}, kLayerNumberMax, kLayerNumberMin, 0);
}

void TransitionRunner::Present(const ScreenRect& rect) {
  const ScreenRect cut = Intersect(rect, {0, 0, W, H});
  if (cut.Empty()) return;
  {
    Lock hold(GraphicsLockGet());
    ScreenPresent(window, &cut);
  }
  // Called after the lock's scope has ended, so that the observer's work does not prolong this
  // hold of the GraphicsLock.
  if (TransitionObserver* observer = g_observer.load()) observer->Presented(window, cut);
}

void TransitionRunner::PresentWhole() { Present(ScreenRect{0, 0, W, H}); }

void TransitionRunner::StepDrawn(int32_t step) {
  if (TransitionObserver* observer = g_observer.load()) observer->StepDrawn(step);
}

void TransitionRunner::StepShown(int32_t step) {
  if (!TestDriverTransitionStepShown(step)) return;
  // The driver captures this step: the game rests here as in a wait, and
  // the picture is handed over again and again so that a capture finds it.
  GameWait wait(kWaitOnQuit);
  while (TestDriverHoldActive()) {
    {
      Lock hold(GraphicsLockGet());
      if (Direct3DDrawingActive()) {
        // The accelerated road: the frame thread draws an overlay's steps;
        // the frozen picture of a pattern without one is shown again.
        window.Presented.ListRepeat();
      } else {
        ScreenPresent(window, nullptr);
      }
    }
    // A true result ends the rest even while the driver still holds the step.
    if (wait.Sleep(kHoldPresentMs)) break;
  }
}

bool TransitionRunner::StepPaced(int32_t step, uint32_t stepStart, std::initializer_list<ScreenRect> shown) {
  for (const ScreenRect& rect : shown) Present(rect);
  StepShown(step);
  const uint32_t taken = Now() - stepStart;
  // Only the remainder of the step is slept: with 40 ms a step, 15 ms of work leave 25, and 55 ms
  // leave none. The overrun is not made up later, so the total grows.
  if (taken < time) Sleep(time - taken);
  return !EndRequested();
}

bool TransitionRunner::Scheduled(int32_t step, uint64_t due) {
  // A late step is not presented, but its pixels are already in the back buffer. The next step
  // that is in time therefore presents the whole rectangle, which also brings out what the skipped
  // steps drew.
  if (due > Elapsed()) {
    Present(r);
    StepShown(step);
    SleepUntil(due);
  }
  return !EndRequested();
}

bool TransitionRunner::Paced(int32_t step, uint32_t stepStart, uint64_t due, std::initializer_list<ScreenRect> shown) {
  return schedule ? Scheduled(step, due) : StepPaced(step, stepStart, shown);
}

// Once true it stays true, so a short skip input still ends the steps that follow. A cleared
// DrawingSuspended means that drawing was resumed elsewhere, except while the overlay is shown,
// because OverlayBegin clears the flag itself.
bool TransitionRunner::EndRequested() {
  if (ended_) return true;
  if (ApplicationGet().QuitRequested.load() || SkipRequested(window) ||
      (!overlayShown_ && !window.DrawingSuspended.load(std::memory_order_acquire))) {
    ended_ = true;
  }
  return ended_;
}

bool TransitionRunner::OverlayBegin(const Surface* pattern, int32_t drawType) {
  // On failure the runner is unchanged and drawing stays suspended, as the software patterns need
  // it.
  if (overlay == nullptr || !overlay->Begin(window, pattern, drawType)) return false;
  overlayShown_ = true;
  // From now on the frame thread draws the new scene behind the overlay.
  window.DrawingSuspended.store(0, std::memory_order_release);
  return true;
}

void TransitionRunner::OverlayEnd() {
  if (!overlayShown_) return;
  overlay->End();
  overlayShown_ = false;
}

// Nothing is presented here, since the frame thread draws the overlay. `scheduled` asks for due
// times even when the wait type means step pacing; otherwise the rest of the step time is slept as
// in StepPaced.
bool TransitionRunner::OverlayPause(int32_t step, uint32_t stepStart, uint64_t due, bool scheduled) {
  StepDrawn(step);
  StepShown(step);
  if (schedule || scheduled) {
    SleepUntil(due);
  } else {
    const uint32_t taken = Now() - stepStart;
    if (taken < time) Sleep(time - taken);
  }
  return !OverlayEndTest();
}

bool TransitionRunner::OverlayEndTest() {
  if (ApplicationGet().QuitRequested.load() || SkipRequested(window)) ended_ = true;
  return ended_;
}

bool TransitionRunner::OverlaySteps(const Surface* pattern, int32_t drawType, int32_t count,
                                    const std::function<void(int32_t)>& apply,
                                    const std::function<uint64_t(int32_t)>& due, bool scheduled) {
  if (!OverlayBegin(pattern, drawType)) return false;
  // The clock restarts once the overlay is up, so the time spent making it does not count against
  // the due times.
  Start();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t stepStart = Now();
    apply(i);
    if (!OverlayPause(i, stepStart, due(i), scheduled)) break;
  }
  OverlayEnd();
  // True also after an early end; false means only that no overlay could be shown and no step ran.
  return true;
}

// ---- the dispatchers ----

bool TransitionRun(WindowScreen& window, int32_t type, int32_t time, const ScreenRect* rect) {
  const Application& app = ApplicationGet();
  const ScreenRect r = RectClip(rect, window.Width, window.Height);
  // A negative time asks for the type's default, and a default that is itself negative becomes 0
  // below.
  int32_t t = time < 0 ? TransitionDefaultTime(type, app.TransitionWaitType) : time;
  if (t < 0) t = 0;
  LayerList* list = window.Layers.get();
  // Leaves before drawing is suspended. From TransitionBegin on, each path has to reach
  // TransitionFinish, or the screen would stay frozen.
  if (list == nullptr) return false;
  TransitionBegin(window);
  bool result = false;
  const int32_t mode = app.TransitionModeValue.load();
  // An empty rectangle has nothing to animate.
  if (!app.TransitionSkipFlag.load() && mode != -1 && !r.Empty() && ScreenSurfacesFit(window) &&
      type >= kTransitionTypeFirst && type <= kTransitionTypeLast) {
    // Composed before the runner is made, because its constructor starts the clock and composing
    // must not use up the first step's time.
    LayerListComposeLocked(*list, NewFrameSplit(window), r);
    TransitionRunner run(window, *list, r, TransitionTimeScale(static_cast<uint32_t>(t), mode));
    result = FamilyRun(run, type);
  }
  // Runs also when no pattern did, which is how the new scene gets shown after a refusal.
  TransitionFinish(window, *list);
  return result;
}

bool TransitionRun(int32_t type, int32_t time, const ScreenRect* rect) {
  WindowScreen* window = GameScreenGet();
  return window != nullptr && TransitionRun(*window, type, time, rect);
}

bool UserTransitionRun(WindowScreen& window, int32_t type, const Surface& rule, int32_t time, const ScreenRect* rect) {
  const Application& app = ApplicationGet();
  const ScreenRect r = RectClip(rect, window.Width, window.Height);
  LayerList* list = window.Layers.get();
  if (list == nullptr) return false;
  TransitionBegin(window);
  bool result = false;
  const bool ruleFits = rule.HasColor() && rule.Width == window.Width && rule.Height == window.Height;
  // The speed setting counts here only as the off switch -1; other values leave the time alone.
  if (!app.TransitionSkipFlag.load() && app.TransitionModeValue.load() != -1 && !r.Empty() && ruleFits &&
      ScreenSurfacesFit(window) && (type == 1 || type == 2)) {
    LayerListComposeLocked(*list, NewFrameSplit(window), r);
    // The time is the total and is not scaled; a negative one counts as 0.
    TransitionRunner run(window, *list, r, static_cast<uint32_t>(std::max(time, 0)));
    result = UserTransitionRule(run, rule, type == 2);
  }
  TransitionFinish(window, *list);
  return result;
}

bool UserTransitionRun(int32_t type, const Surface& rule, int32_t time, const ScreenRect* rect) {
  WindowScreen* window = GameScreenGet();
  return window != nullptr && UserTransitionRun(*window, type, rule, time, rect);
}

// ---- DrawStop's frames ----

void DrawStopPrepare(WindowScreen& window) {
  LayerList* list = window.Layers.get();
  if (list == nullptr || Direct3DDrawingActive()) return;
  Lock hold(GraphicsLockGet());
  const int32_t mode = ApplicationGet().TransitionModeValue.load();
  // Without particles, or at another speed setting, buffers left from an earlier DrawStop are
  // freed and the kept frame is marked stale, so that no crossfade uses an old scene.
  if (ParticleState.Kind == kParticleNone || (mode != 1 && mode != 2)) {
    LayerEffectBuffersClear(*list);
    g_keptFresh.store(false, std::memory_order_release);
    return;
  }
  const ScreenRect whole{0, 0, window.Width, window.Height};
  for (const int32_t number : EffectLayerTable) {
    if (number < 0) continue;
    GraphicLayer* layer = LayerFind(*list, number);
    if (layer == nullptr) continue;
    LayerEffectBufferCreate(*layer, window.Width, window.Height);
    Surface& buffer = layer->EffectBuffer;
    if (!buffer.HasColor()) continue;
    // White is the starting value, and it stays when the layer is hidden or has the highest
    // number, since the compose below is then skipped.
    buffer.SurfaceFill(0xFFFFFF);
    // The transparency of everything in front of the particle layer.
    if (layer->Visible && number < kLayerNumberMax) {
      // Starts at number + 1, so the particle layer itself does not count as standing in front of
      // itself.
      LayerListCompose(*list, buffer, whole, kLayerNumberMax, number + 1, kComposeMaskBuild | kComposeNoEffectLayers);
    }
  }
  LayerListCompose(*list, window.KeptFrame, whole, kLayerNumberMax, kLayerNumberMin, kComposeNoEffectLayers);
  // Set only after the compose and only when a picture exists, so that a fresh kept frame can be
  // used without another test.
  g_keptFresh.store(window.KeptFrame.HasColor(), std::memory_order_release);
}

// ---- the overlay's layer ----

TransitionOverlayLayer::~TransitionOverlayLayer() { End(); }

bool TransitionOverlayLayer::Begin(WindowScreen& window, const Surface* pattern, int32_t drawType) {
  // Ends an overlay still shown, so this object holds at most one layer and the pointer to it is
  // not lost.
  End();
  LayerList* list = window.Layers.get();
  if (list == nullptr) return false;
  Lock hold(GraphicsLockGet());
  // A layer of its own, linked after every layer of the same number, so a
  // script's layer numbered alike stays as it is, behind it.
  GraphicLayer* layer = LayerCreate(*list, kTransitionOverlayLayer);
  if (layer == nullptr) return false;
  // Stored before the picture is filled, because End() finds the layer through these members when
  // a later step fails. End() takes the lock again, which works as the lock is recursive.
  list_ = list;
  layer_ = layer;
  if (!layer->Image.SurfaceCreate(window.Width, window.Height, 32) || !OldPictureFill(*layer, pattern)) {
    End();
    return false;
  }
  layer->Image.DrawType = drawType;
  layer->Transmittance = 0;
  LayerVisibleSet(*layer, 1);
  return true;
}

void TransitionOverlayLayer::TransmittanceSet(double transmittance) {
  if (layer_ == nullptr) return;
  Lock hold(GraphicsLockGet());
  layer_->Transmittance = transmittance;
  // The whole scene is marked for redrawing, as the overlay covers the full screen and each change
  // shows everywhere.
  DirtyRectAll(*list_);
}

void TransitionOverlayLayer::PositionSet(double x, double y) {
  if (layer_ == nullptr) return;
  Lock hold(GraphicsLockGet());
  layer_->X = x;
  layer_->Y = y;
  DirtyRectAll(*list_);
}

void TransitionOverlayLayer::End() {
  if (layer_ == nullptr) return;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = layer_;
  LayerList& list = *list_;
  // Unlinks by pointer and not by number, since a script's layer may have the same one. At either
  // end of the list Head or Tail takes the neighbour instead; for a sole layer both become null.
  if (layer->Prev != nullptr) {
    layer->Prev->Next = layer->Next;
  } else {
    list.Head = layer->Next;
  }
  if (layer->Next != nullptr) {
    layer->Next->Prev = layer->Prev;
  } else {
    list.Tail = layer->Prev;
  }
  DirtyRectAll(list);
  delete layer;
  // Cleared after the delete, so a second End(), such as the destructor's, and later setter calls
  // do nothing.
  layer_ = nullptr;
  list_ = nullptr;
}

}  // namespace kiru
