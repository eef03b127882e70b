// Screen effects: effects 1 to 4 swing the picture four times between two
// opposite offsets (vertical, horizontal and the two diagonals), 5 and 6
// jolt it through a fixed pattern of twelve offsets. The software road
// redraws the last picture shifted in the back buffer, black where it
// uncovers the window; the accelerated road shifts the view of the whole
// scene while the frame thread keeps drawing. Effects are not ended by a skip
// input.
#include <mutex>

#include "graphics/compose.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"
#include "shell/application.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// How long the accelerated road shows each offset at least.
constexpr uint32_t kViewStepMs = 15;

void ViewOffsetSet(LayerList& list, float x, float y) {
  Lock hold(GraphicsLockGet());
  list.ViewOffset[0] = x;
  list.ViewOffset[1] = y;
  list.ViewOffset[2] = 0;
}

bool ShakeView(TransitionRunner& run, const EffectPlan& plan) {
  int32_t step = 0;
  for (const auto& [x, y] : plan.offsets) {
    const uint32_t stepStart = run.Now();
    ViewOffsetSet(run.list, static_cast<float>(x), static_cast<float>(y));
    run.StepDrawn(step++);
    run.Sleep(kViewStepMs);
    const uint32_t taken = run.Now() - stepStart;
    if (taken < plan.pause) run.Sleep(plan.pause - taken);
  }
  ViewOffsetSet(run.list, 0, 0);
  return true;
}

bool ShakePicture(TransitionRunner& run, const EffectPlan& plan) {
  Surface snapshot;
  if (!run.SnapshotTake(snapshot)) return false;
  const ScreenRect whole{0, 0, run.W, run.H};
  int32_t step = 0;
  for (const auto& [x, y] : plan.offsets) {
    const uint32_t stepStart = run.Now();
    {
      const std::unique_lock<std::mutex> writing = run.BackBufferHold();
      run.window.BackBuffer.SurfaceFill(0);
    }
    run.CopyAt(snapshot, whole, x, y);
    run.StepDrawn(step++);
    run.PresentWhole();
    const uint32_t taken = run.Now() - stepStart;
    if (taken < plan.pause) run.Sleep(plan.pause - taken);
  }
  run.CopyAt(snapshot, whole, 0, 0);
  run.PresentWhole();
  return true;
}

}  // namespace

bool EffectRun(WindowScreen& window, int32_t type, int32_t time, int32_t amplitude) {
  const Application& app = ApplicationGet();
  LayerList* list = window.Layers.get();
  const bool accelerated = Direct3DDrawingActive();
  const ScreenRect whole{0, 0, window.Width, window.Height};
  // The software road owns the back buffer while the effect runs.
  const bool software = !accelerated && list != nullptr && ScreenSurfacesFit(window);
  if (software) {
    LayerListComposeLocked(*list, NewFrameSplit(window), whole);
    Lock hold(GraphicsLockGet());
    window.DrawingSuspended.store(1, std::memory_order_release);
  }
  bool result = false;
  EffectPlan plan;
  if (!app.TransitionSkipFlag.load() && list != nullptr && (accelerated || software) &&
      EffectPlanMake(type, time, amplitude, app.TransitionWaitType, plan)) {
    TransitionRunner run(window, *list, whole, plan.pause);
    result = accelerated ? ShakeView(run, plan) : ShakePicture(run, plan);
  }
  if (software) {
    window.DrawingSuspended.store(0, std::memory_order_release);
    LayerListComposeLocked(*list, window.NewFrame, whole);
    Lock hold(GraphicsLockGet());
    DirtyRectAll(*list);
  }
  return result;
}

bool EffectRun(int32_t type, int32_t time, int32_t amplitude) {
  WindowScreen* window = GameScreenGet();
  return window != nullptr && EffectRun(*window, type, time, amplitude);
}

}  // namespace kiru
