// The rule-image transitions: a grey rule image of the screen's size draws
// the shape of the transition, light pixels changing to the new scene first
// and dark ones last. The hard rule switches each pixel at once when its
// turn comes; the soft rule blends it in over 256 grey levels. Both run in
// 256 steps over the whole time.
#include <new>
#include <vector>

#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"

namespace kiru {

namespace {

// The single-precision step of the overlay's transmittance (1000 / 257).
constexpr float kRuleStep = 3.8910506f;

}  // namespace

bool UserTransitionRule(TransitionRunner& run, const Surface& rule, bool soft) {
  const uint64_t t = run.time;
  if (run.overlay != nullptr) {
    // The overlay's pattern is the rule's colour plane as it stands (its
    // low byte, the blue channel).
    run.OverlaySteps(
        &rule, soft ? kDrawTypeRuleSoft : kDrawTypeRuleHard, 256,
        [&](int32_t i) { run.overlay->TransmittanceSet(static_cast<double>(static_cast<float>(i + 1) * kRuleStep)); },
        [&](int32_t i) { return (static_cast<uint64_t>(i) + 1) * t / 256; }, true);
    return true;
  }

  const ScreenRect& r = run.r;
  const int32_t width = r.right - r.left;
  const int32_t height = r.bottom - r.top;
  // The grey of every rule pixel of r, row for row.
  std::vector<uint8_t> grey;
  try {
    grey.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return true;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = rule.ColorRow(r.top + y) + r.left;
    uint8_t* out = grey.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = row[x];
      out[x] = static_cast<uint8_t>((((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3);
    }
  }
  Surface snapshot;
  if (!run.SnapshotTake(snapshot)) return true;
  Surface& back = run.window.BackBuffer;
  const Surface& next = run.window.NewFrame;

  run.Start();
  for (int32_t i = 1; i <= 256; ++i) {
    const uint64_t due = static_cast<uint64_t>(i) * t / 256;
    // Steps that fall behind their due time are left out.
    if (run.Elapsed() < due) {
      run.ParticlesCompose();
      std::unique_lock<std::mutex> writing = run.BackBufferHold();
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* g = grey.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t* out = back.ColorRow(r.top + y) + r.left;
        const uint32_t* old = snapshot.ColorRow(r.top + y) + r.left;
        const uint32_t* fresh = next.ColorRow(r.top + y) + r.left;
        for (int32_t x = 0; x < width; ++x) {
          if (!soft) {
            out[x] = RuleHardSwitched(g[x], i) ? fresh[x] : old[x];
            continue;
          }
          const int32_t u = RuleSoftWeight(g[x], i);
          out[x] = u == 0 ? old[x] : u == 256 ? fresh[x] : PixelMix(old[x], fresh[x], static_cast<uint32_t>(u), 8);
        }
      }
      writing.unlock();
      run.StepDrawn(i);
      run.Present(r);
      run.StepShown(i);
    }
    run.SleepUntil(due);
    if (run.EndRequested()) return true;
  }
  run.PresentWhole();
  return true;
}

}  // namespace kiru
