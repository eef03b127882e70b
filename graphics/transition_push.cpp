// Transitions 29 to 32 push the old picture out of the rectangle to the
// left, right, top or bottom, uncovering the new scene that lies still behind
// it. Their time is always the total, and the picture follows the clock pixel
// by pixel.
#include <algorithm>

#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"
#include "shell/application.h"

namespace kiru {

bool TransitionPush(TransitionRunner& run, int32_t type) {
  const ScreenRect& r = run.r;
  // The direction the old picture moves in.
  const int32_t sx = type == 29 ? -1 : type == 30 ? 1 : 0;
  const int32_t sy = type == 31 ? -1 : type == 32 ? 1 : 0;
  const int32_t distance = sx != 0 ? r.right - r.left : r.bottom - r.top;
  const uint64_t t = run.time;

  Surface snapshot;
  if (!run.SnapshotTake(snapshot)) return true;
  if (t == 0 || distance <= 0) return true;

  if (run.overlay != nullptr) {
    // The captured picture moves one pixel a step while the frame thread
    // draws the new scene behind it.
    run.OverlaySteps(
        nullptr, kDrawTypeNormal, distance,
        [&](int32_t i) { run.overlay->PositionSet(static_cast<double>(sx) * i, static_cast<double>(sy) * i); },
        [&](int32_t i) { return static_cast<uint64_t>(i) * t / static_cast<uint64_t>(distance); }, true);
    return true;
  }

  const Application& app = ApplicationGet();
  // Where the clock has the picture now.
  auto clockOffset = [&] { return static_cast<int64_t>(static_cast<uint64_t>(run.Elapsed()) * distance / t); };
  run.Start();
  for (int32_t k = 1; k <= distance;) {
    run.ParticlesCompose();
    run.CopyNew(r);
    run.CopyAt(snapshot, r, r.left + sx * k, r.top + sy * k);
    run.StepDrawn(k);
    run.Present(r);
    run.StepShown(k);
    run.Sleep(0);
    // Until the clock has passed the picture's offset: asleep until the
    // time at which the next offset falls due. The picture never runs ahead
    // of the clock.
    int64_t l = clockOffset();
    while (l <= k && !app.QuitRequested.load()) {
      run.SleepUntil(((static_cast<uint64_t>(k) + 1) * t + distance - 1) / static_cast<uint64_t>(distance));
      l = clockOffset();
    }
    k = PushOffsetNext(k, l, distance, run.time, run.mode);
    if (run.EndRequested()) return true;
  }
  run.PresentWhole();
  return true;
}

}  // namespace kiru
