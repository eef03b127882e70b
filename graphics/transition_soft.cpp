// Transitions 15 to 18 move a diagonal edge, softened over 255 pixels,
// horizontally across the rectangle (from the left or the right, the top row
// or the bottom row leading); transitions 19 and 20 copy the new scene in
// square tiles of 64 or 32 pixels in a random order. Software road only.
#include <algorithm>

#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"
#include "shell/util.h"

namespace kiru {

namespace {

// The band's width beyond the new pixels.
constexpr int64_t kSoftBand = 255;

}  // namespace

bool TransitionSoftWipe(TransitionRunner& run, int32_t type) {
  const bool fromLeft = type == 15 || type == 17;
  const bool topFirst = type == 15 || type == 16;
  const StripTuning tune = SoftWipeTune(run.time, run.waitType, run.mode);
  const int64_t a = tune.width;
  run.time = tune.stepTime;
  const uint64_t t = run.time;
  const ScreenRect& r = run.r;
  const int64_t width = r.right - r.left;
  const int64_t height = r.bottom - r.top;

  Surface snapshot;
  if (!run.SnapshotTake(snapshot)) return true;
  Surface& back = run.window.BackBuffer;
  const Surface& next = run.window.NewFrame;

  run.Start();
  // The front runs until the lowest row's band (lagging `height` pixels
  // behind the leading row) has passed the far edge.
  int64_t front = fromLeft ? r.left - kSoftBand : r.right;
  for (int32_t k = 0;; ++k, front += fromLeft ? a : -a) {
    if (fromLeft ? front >= r.right + height : front < r.left - height - (kSoftBand + 1)) break;
    const uint32_t stepStart = run.Now();
    std::unique_lock<std::mutex> writing = run.BackBufferHold();
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const int64_t d = topFirst ? y - r.top : r.bottom - 1 - y;
      uint32_t* out = back.ColorRow(y);
      const uint32_t* old = snapshot.ColorRow(y);
      const uint32_t* fresh = next.ColorRow(y);
      // New pixels [newFrom, newTo), and the band of 255 blended pixels
      // [bandFrom, bandFrom + 255), each cut to r.
      int64_t newFrom = 0;
      int64_t bandFrom = 0;
      if (fromLeft) {
        newFrom = front - a - d;
        bandFrom = newFrom + a;
      } else {
        bandFrom = front + d;
        newFrom = bandFrom + kSoftBand;
      }
      for (int64_t x = std::max<int64_t>(newFrom, r.left); x < std::min<int64_t>(newFrom + a, r.right); ++x) {
        out[x] = fresh[x];
      }
      for (int64_t x = std::max<int64_t>(bandFrom, r.left); x < std::min<int64_t>(bandFrom + kSoftBand, r.right); ++x) {
        const uint32_t n = static_cast<uint32_t>(kSoftBand - (x - bandFrom));  // 255 down to 1
        out[x] = fromLeft ? PixelMix(old[x], fresh[x], n, 8) : PixelMix(fresh[x], old[x], n, 8);
      }
    }
    writing.unlock();
    run.StepDrawn(k);
    const uint64_t due =
        fromLeft
            ? static_cast<uint64_t>(front - r.left + kSoftBand) * t / static_cast<uint64_t>(width + height + kSoftBand)
            : static_cast<uint64_t>(r.right - front) * t / static_cast<uint64_t>(width + height + kSoftBand + 1);
    if (!run.Paced(k, stepStart, due, {r})) return true;
  }
  run.PresentWhole();
  return true;
}

bool TransitionTiles(TransitionRunner& run, int32_t z) {
  const ScreenRect& r = run.r;
  const int32_t cols = (r.right - r.left + z - 1) / z;
  const int32_t rows = (r.bottom - r.top + z - 1) / z;
  const int64_t count64 = static_cast<int64_t>(cols) * rows;
  const std::vector<int32_t> order =
      count64 <= INT32_MAX ? TileOrderShuffle(static_cast<int32_t>(count64), &Random15) : std::vector<int32_t>{};
  if (order.empty()) {
    run.PresentWhole();
    return true;
  }
  const uint64_t count = order.size();
  const uint64_t t = run.time;
  run.Start();
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t stepStart = run.Now();
    const int32_t d = order[i];
    const int32_t left = r.left + (d % cols) * z;
    const int32_t top = r.top + (d / cols) * z;
    run.CopyNew(ScreenRect{left, top, left + z, top + z});
    run.StepDrawn(static_cast<int32_t>(i));
    if (!run.Paced(static_cast<int32_t>(i), stepStart, i * t / count, {r})) return true;
  }
  run.PresentWhole();
  return true;
}

}  // namespace kiru
