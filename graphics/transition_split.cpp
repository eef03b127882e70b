// Transitions 21 and 22 slide the four quadrants of the old picture out of
// the rectangle, each toward its own side, clockwise or counter-clockwise;
// 23 to 26 wipe the two halves of the rectangle in opposite directions; 27
// and 28 open the new scene from the centre line outwards. Software road
// only.
#include <algorithm>

#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"

namespace kiru {

namespace {

// Rectangles that do not overlap give an empty or reversed result: cutting columns 700 to 764 to a
// right edge of 640 returns left 700 and right 640.
ScreenRect Cut(const ScreenRect& a, const ScreenRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A rectangle of 64-bit corners, saturated to int32 (the copies cut it to r).
ScreenRect Box(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // Clamping before narrowing keeps a far edge on its own side; a bare cast could wrap a large
  // right edge round to a negative number and reverse the rectangle.
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {c(left), c(top), c(right), c(bottom)};
}

}  // namespace

bool TransitionQuadrants(TransitionRunner& run, int32_t type) {
  const ScreenRect& r = run.r;
  const int64_t L = r.left;
  const int64_t T = r.top;
  // The halves truncate and the old pieces end at twice the half: a width of 101 gives 50, so the
  // last column belongs to none of the four pieces.
  const int64_t hw = (r.right - r.left) / 2;
  const int64_t hh = (r.bottom - r.top) / 2;
  const QuadrantSteps steps =
      QuadrantStepsChoose(static_cast<int32_t>(hw), static_cast<int32_t>(hh), run.time, run.waitType, run.mode);
  // The chosen step may be shorter than the time asked for, so the due times below must be worked
  // out from this value.
  run.time = steps.stepTime;
  const int64_t dx = steps.dx;
  const int64_t dy = steps.dy;
  const int32_t n = steps.steps;

  Surface snapshot;
  // The pieces are read from a snapshot because every step draws over the rectangle they come
  // from. Without one the transition ends here, before any step.
  if (!run.SnapshotTake(snapshot)) return true;
  const Surface& old = snapshot;
  const Surface& next = run.window.NewFrame;
  run.Start();
  // A rectangle smaller than one step on both axes gets no steps; leaving here also keeps n from
  // being 0 in the division below.
  if (n <= 0) {
    run.PresentWhole();
    return true;
  }
  auto fromOld = [&](ScreenRect from, int64_t x, int64_t y) {
    run.CopyAt(old, from, static_cast<int32_t>(x), static_cast<int32_t>(y));
  };
  auto fromNew = [&](ScreenRect from) { run.CopyAt(next, from, from.left, from.top); };
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t stepStart = run.Now();
    const int64_t ox = i * dx;
    const int64_t oy = i * dy;
    // The old pieces go first because new strips overlap their trailing edges. With hh 240 and dy
    // 32, step 1 moves old rows 32 to 240 up to 0 to 208, then new rows 176 to 208 cover the end
    // of that piece; rows 208 to 240 were filled by step 0.
    if (type == 21) {
      fromOld(Box(L, T + oy, L + hw, T + hh), L, T);
      fromOld(Box(L + hw, T, L + 2 * hw - ox, T + hh), L + hw + ox, T);
      fromOld(Box(L + ox, T + hh, L + hw, T + 2 * hh), L, T + hh);
      fromOld(Box(L + hw, T + hh, L + 2 * hw, T + 2 * hh - oy), L + hw, T + hh + oy);
      fromNew(Box(L, T + hh - oy - dy, L + hw, T + hh - oy));
      fromNew(Box(L + hw, T, L + hw + ox + dx, T + hh));
      fromNew(Box(L + hw - ox, T + hh, L + hw, T + 2 * hh));
      fromNew(Box(L + hw, T + hh, L + 2 * hw, T + hh + oy + dy));
    } else {
      fromOld(Box(L + ox, T, L + hw, T + hh), L, T);
      fromOld(Box(L + hw, T + oy, L + 2 * hw, T + hh), L + hw, T);
      fromOld(Box(L, T + hh, L + hw, T + 2 * hh - oy), L, T + hh + oy);
      fromOld(Box(L + hw, T + hh, L + 2 * hw - ox, T + 2 * hh), L + hw + ox, T + hh);
      fromNew(Box(L + hw - ox - dx, T, L + hw - ox, T + hh));
      fromNew(Box(L + hw, T + hh - oy - dy, L + 2 * hw, T + hh));
      fromNew(Box(L, T + hh, L + hw, T + hh + oy + dy));
      fromNew(Box(L + hw, T + hh, L + hw + ox, T + 2 * hh));
    }
    run.StepDrawn(i);
    // The moment step i falls due on the schedule, multiplied in 64 bits so that it cannot
    // overflow: with 80 steps in 1000 ms, step 20 is due at 250.
    const uint64_t due = static_cast<uint64_t>(i) * run.time / static_cast<uint64_t>(n);
    // A false result ends the transition at once, without the final PresentWhole.
    if (!run.Paced(i, stepStart, due, {r})) return true;
  }
  run.PresentWhole();
  return true;
}

bool TransitionSplit(TransitionRunner& run, int32_t type) {
  const ScreenRect& r = run.r;
  const int64_t L = r.left;
  const int64_t T = r.top;
  const int64_t R = r.right;
  const int64_t B = r.bottom;
  const int64_t hw = (R - L) / 2;
  // The second half runs to the far edge and takes the odd line: a height of 101 splits into 50
  // and 51 rows.
  const int64_t hh = (B - T) / 2;
  const bool horizontal = type == 23 || type == 24 || type == 27;
  const int32_t span = horizontal ? r.right - r.left : r.bottom - r.top;
  const SplitSteps steps = SplitStepsChoose(r.right - r.left, span, run.time, run.waitType, run.mode);
  run.time = steps.stepTime;
  const int64_t w = steps.width;
  const int32_t n = steps.steps;
  run.Start();
  if (n <= 0) {
    run.PresentWhole();
    return true;
  }
  // Only whole strips are counted: a span of 500 with 64-pixel strips takes 7 steps and reaches
  // 448, which leaves 52 pixels to PresentWhole.
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t stepStart = run.Now();
    const int64_t s = i * w;
    ScreenRect a;
    ScreenRect b;
    switch (type) {
      case 23:
        a = Box(L + s, T, L + s + w, T + hh);
        b = Box(R - s - w, T + hh, R - s, B);
        break;
      case 24:
        a = Box(R - s - w, T, R - s, T + hh);
        b = Box(L + s, T + hh, L + s + w, B);
        break;
      case 25:
        a = Box(L, T + s, L + hw, T + s + w);
        b = Box(L + hw, B - s - w, R, B - s);
        break;
      case 26:
        a = Box(L, B - s - w, L + hw, B - s);
        b = Box(L + hw, T + s, R, T + s + w);
        break;
      case 27:
        // With a width of 640 and 64-pixel strips, step 4 of 10 puts this strip at L to L + 64;
        // from step 5 on it lies outside the rectangle.
        a = Box(L + hw - s - w, T, L + hw - s, B);
        b = Box(L + hw + s, T, L + hw + s + w, B);
        break;
      default:
        a = Box(L, T + hh - s - w, R, T + hh - s);
        b = Box(L, T + hh + s, R, T + hh + s + w);
        break;
    }
    // The openings' strips pass the edges half-way; later ones change nothing.
    a = Cut(a, r);
    b = Cut(b, r);
    run.CopyNew(a);
    run.CopyNew(b);
    run.StepDrawn(i);
    const uint64_t due = static_cast<uint64_t>(i) * run.time / static_cast<uint64_t>(n);
    if (!run.Paced(i, stepStart, due, {a, b})) return true;
  }
  run.PresentWhole();
  return true;
}

}  // namespace kiru
