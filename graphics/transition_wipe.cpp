// Transitions 3 to 14: the new scene comes in along a straight edge. Wipes
// (3 to 6) move a hard edge strip by strip; blinds (7 to 10) open every
// sixteenth line in 16 steps; sweeping blinds (11 to 14) run a band of 16
// thin lines, 17 pixels apart, across the rectangle, so that the edge is
// soft. Each has a member for every side the new scene comes from: left,
// right, top, bottom.
#include <algorithm>
#include <cmath>

#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"

namespace kiru {

namespace {

enum class Side { Left, Right, Top, Bottom };

Side SideOf(int32_t type, int32_t first) { return static_cast<Side>((type - first) % 4); }
bool Vertical(Side side) { return side == Side::Top || side == Side::Bottom; }

// A pattern over the whole screen whose value depends on the column (or the
// row, for the vertical members) alone.
bool LinePattern(Surface& pattern, int32_t w, int32_t h, bool byRow,
                 uint32_t (*value)(int32_t position, int32_t size)) {
  if (!pattern.SurfaceCreate(w, h, 32)) return false;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = pattern.ColorRow(y);
    for (int32_t x = 0; x < w; ++x) row[x] = byRow ? value(y, h) : value(x, w);
  }
  return true;
}

}  // namespace

bool TransitionWipe(TransitionRunner& run, int32_t type) {
  const Side side = SideOf(type, 3);
  const bool vertical = Vertical(side);
  const StripTuning tune = WipeTune(run.time, run.waitType, run.mode);
  const int32_t w = tune.width;
  run.time = tune.stepTime;
  const uint64_t t = run.time;
  const ScreenRect& r = run.r;
  const int32_t first = vertical ? r.top : r.left;
  const int32_t last = vertical ? r.bottom : r.right;
  const int64_t span = last - first;  // at least 1: r is not empty

  if (run.overlay != nullptr) {
    // The old picture stays where the pattern is at most the opacity, so its
    // edge moves on as the transmittance grows.
    Surface pattern;
    const bool made =
        side == Side::Left || side == Side::Top
            ? LinePattern(pattern, run.W, run.H, vertical,
                          [](int32_t p, int32_t size) { return static_cast<uint32_t>((size - p) * 255LL / size); })
            : LinePattern(pattern, run.W, run.H, vertical,
                          [](int32_t p, int32_t size) { return static_cast<uint32_t>(255LL * p / size); });
    if (!made) return true;
    const int32_t strips = static_cast<int32_t>((span + w - 1) / w);
    const double steps = std::max<int64_t>(span / w, 1);
    run.OverlaySteps(
        &pattern, kDrawTypeRuleHard, strips,
        [&](int32_t k) {
          const int64_t position = first + static_cast<int64_t>(k) * w;
          run.overlay->TransmittanceSet(std::trunc(static_cast<double>(position / w)) / steps * 1000.0);
        },
        [&](int32_t k) {
          return static_cast<uint64_t>(k) * static_cast<uint64_t>(w) * t / static_cast<uint64_t>(span);
        });
    return true;
  }

  run.Start();
  for (int32_t k = 0;; ++k) {
    const int64_t done = static_cast<int64_t>(k) * w;  // how far the wipe has come
    if (done >= span) break;
    const uint32_t stepStart = run.Now();
    ScreenRect strip = r;
    switch (side) {
      case Side::Left:
        strip.left = static_cast<int32_t>(r.left + done);
        strip.right = static_cast<int32_t>(std::min<int64_t>(r.left + done + w, r.right));
        break;
      case Side::Right:
        strip.right = static_cast<int32_t>(r.right - done);
        strip.left = static_cast<int32_t>(std::max<int64_t>(r.right - done - w, r.left));
        break;
      case Side::Top:
        strip.top = static_cast<int32_t>(r.top + done);
        strip.bottom = static_cast<int32_t>(std::min<int64_t>(r.top + done + w, r.bottom));
        break;
      case Side::Bottom:
        strip.bottom = static_cast<int32_t>(r.bottom - done);
        strip.top = static_cast<int32_t>(std::max<int64_t>(r.bottom - done - w, r.top));
        break;
    }
    run.CopyNew(strip);
    run.StepDrawn(k);
    const uint64_t due = static_cast<uint64_t>(done) * t / static_cast<uint64_t>(span);
    if (!run.Paced(k, stepStart, due, {strip})) return true;
  }
  run.PresentWhole();
  return true;
}

bool TransitionBlinds(TransitionRunner& run, int32_t type) {
  const Side side = SideOf(type, 7);
  const bool vertical = Vertical(side);
  const bool forward = side == Side::Left || side == Side::Top;
  const uint64_t t = run.time;
  const ScreenRect& r = run.r;

  if (run.overlay != nullptr) {
    Surface pattern;
    const bool made =
        forward ? LinePattern(pattern, run.W, run.H, vertical,
                              [](int32_t p, int32_t) { return static_cast<uint32_t>((16 - p % 16) * 15.9375); })
                : LinePattern(pattern, run.W, run.H, vertical,
                              [](int32_t p, int32_t) { return static_cast<uint32_t>((p % 16) * 15.9375); });
    if (!made) return true;
    run.OverlaySteps(
        &pattern, kDrawTypeRuleHard, 16, [&](int32_t i) { run.overlay->TransmittanceSet(62.5 * i); },
        [&](int32_t i) { return static_cast<uint64_t>(i) * t / 16; });
    return true;
  }

  const int32_t first = vertical ? r.top : r.left;
  const int32_t last = vertical ? r.bottom : r.right;
  run.Start();
  for (int32_t k = 0; k < 16; ++k) {
    const uint32_t stepStart = run.Now();
    // Line k of every group of 16 from the group's start; the backward
    // members take the group's first line, then its last, then backwards.
    int64_t line = forward ? first + k : first - k;
    while (line < first) line += 16;
    for (; line < last; line += 16) {
      if (vertical) {
        run.CopyNewRow(static_cast<int32_t>(line));
      } else {
        run.CopyNewColumn(static_cast<int32_t>(line));
      }
    }
    run.StepDrawn(k);
    if (!run.Paced(k, stepStart, static_cast<uint64_t>(k) * t / 16, {r})) return true;
  }
  run.PresentWhole();
  return true;
}

bool TransitionSweep(TransitionRunner& run, int32_t type) {
  const Side side = SideOf(type, 11);
  const bool vertical = Vertical(side);
  const bool forward = side == Side::Left || side == Side::Top;
  const uint64_t t = run.time;
  const ScreenRect& r = run.r;
  const int64_t span = vertical ? r.bottom - r.top : r.right - r.left;

  if (run.overlay != nullptr) {
    // Each line gets the value of the front at which the software road copies
    // it; the transmittance passes 1000 before the last fronts.
    const int64_t size = vertical ? run.H : run.W;
    Surface pattern;
    if (!pattern.SurfaceCreate(run.W, run.H, 32)) return true;
    for (int64_t s = 0; s < size + 256; s += 16) {
      const uint32_t value = static_cast<uint32_t>(s * 255 / (size + 256));
      const uint32_t p = forward ? 255 - value : value;
      for (int64_t m = 0; m < 16; ++m) {
        const int64_t line = s - 17 * m;
        if (line < 0 || line >= size) continue;
        if (vertical) {
          std::fill_n(pattern.ColorRow(static_cast<int32_t>(line)), run.W, p);
        } else {
          for (int32_t y = 0; y < run.H; ++y) pattern.ColorRow(y)[line] = p;
        }
      }
    }
    const int32_t fronts = static_cast<int32_t>((span + 256 + 15) / 16);
    const double square = static_cast<double>(size + 256) * static_cast<double>(size + 256);
    const uint64_t divisor = static_cast<uint64_t>(span) + (forward ? 256 : 255);
    run.OverlaySteps(
        &pattern, kDrawTypeRuleHard, fronts,
        [&](int32_t k) { run.overlay->TransmittanceSet(16.0 * k * 1000000.0 / square); },
        [&](int32_t k) { return static_cast<uint64_t>(k) * 16 * t / divisor; });
    return true;
  }

  run.Start();
  for (int32_t k = 0;; ++k) {
    const int64_t travelled = static_cast<int64_t>(k) * 16;  // the front's distance from its edge
    if (forward ? travelled >= span + 256 : travelled > span - 1 + 256) break;
    const uint32_t stepStart = run.Now();
    for (int64_t m = 0; m < 16; ++m) {
      int64_t line = 0;
      if (forward) {
        line = (vertical ? r.top : r.left) + travelled - 17 * m;
      } else {
        line = (vertical ? r.bottom : r.right) - 1 - travelled + 17 * m;
      }
      if (line < INT32_MIN || line > INT32_MAX) continue;
      if (vertical) {
        if (line >= r.top && line < r.bottom) run.CopyNewRow(static_cast<int32_t>(line));
      } else {
        run.CopyNewColumn(static_cast<int32_t>(line));
      }
    }
    run.StepDrawn(k);
    const uint64_t due = static_cast<uint64_t>(travelled) * t / static_cast<uint64_t>(span + (forward ? 256 : 255));
    if (!run.Paced(k, stepStart, due, {r})) return true;
  }
  run.PresentWhole();
  return true;
}

}  // namespace kiru
