// Transition 1, the dissolve through a 4 x 4 ordered dither in 16 steps, and
// transition 2, the crossfade: adaptive (a step count that suits the step
// time and the speed setting) under timing variant 0, else fixed (256 steps
// spread over the whole time).
#include <algorithm>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/compose.h"
#include "graphics/transition_internal.h"
#include "graphics/transition_steps.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// The dither's offsets inside a 4 x 4 cell, by rank.
constexpr int32_t kDissolveOrder[16][2] = {{0, 0}, {2, 2}, {0, 2}, {2, 0}, {1, 1}, {3, 3}, {1, 3}, {3, 1},
                                           {1, 0}, {1, 2}, {3, 0}, {3, 2}, {0, 1}, {2, 3}, {2, 1}, {0, 3}};

// The single-precision step of the fixed crossfade's transmittance (1000 / 257).
constexpr float kFixedStep = 3.8910506f;

// Each pixel of the row: old + ((next - old) * weight) >> shift per colour
// channel (PixelMix).
void MixRow(uint32_t* out, const uint32_t* old, const uint32_t* next, int32_t count, uint32_t weight, uint32_t shift) {
  int32_t x = 0;
#if defined(__SSE2__)
  // Eight 16-bit lanes per pass of two pixels: old * (2^shift - weight) +
  // next * weight never exceeds 255 * 256, so the lanes cannot overflow.
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>((1u << shift) - weight));
  const __m128i take = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i count16 = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  for (; x + 4 <= count; x += 4) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + x));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x));
    const __m128i lo = _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(o, zero), keep),
                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(n, zero), take)),
                                     count16);
    const __m128i hi = _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(o, zero), keep),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(n, zero), take)),
                                     count16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
  }
#endif
  for (; x < count; ++x) out[x] = PixelMix(old[x], next[x], weight, shift);
}

// R of the back buffer becomes the mix of the snapshot and the new frame.
void MixRect(TransitionRunner& run, const Surface& old, uint32_t weight, uint32_t shift) {
  const ScreenRect& r = run.r;
  const std::unique_lock<std::mutex> writing = run.BackBufferHold();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    MixRow(run.window.BackBuffer.ColorRow(y) + r.left, old.ColorRow(y) + r.left,
           run.window.NewFrame.ColorRow(y) + r.left, r.right - r.left, weight, shift);
  }
}

// While particles run: the new frame composed again and, when DrawStop kept
// the old scene without its particles (at half or full speed, `effectCheck`
// also asking for a layer being composed through its effect buffer), the
// snapshot rebuilt from it with the particle layers over it, so the
// particles keep moving over the old picture too.
void ParticleStep(TransitionRunner& run, Surface& snapshot, bool effectCheck) {
  if (!run.particles) return;
  Lock hold(GraphicsLockGet());
  run.ParticlesCompose();
  if ((run.mode != 1 && run.mode != 2) || !KeptFrameFresh()) return;
  if (effectCheck && !LayerEffectActive(run.list)) return;
  const Surface& kept = run.window.KeptFrame;
  if (!kept.HasColor() || kept.Width != snapshot.Width || kept.Height != snapshot.Height) return;
  std::copy(kept.ColorBits, kept.ColorBits + static_cast<size_t>(kept.Width) * static_cast<size_t>(kept.Height),
            snapshot.ColorBits);
  LayerListEffectLayersCompose(run.list, snapshot, ScreenRect{0, 0, run.W, run.H});
}

}  // namespace

bool TransitionDissolve(TransitionRunner& run) {
  if (run.overlay != nullptr) {
    // The pattern over the whole screen: rank k's pixels get 15 k, so the
    // hard rule uncovers the ranks from 15 downwards.
    Surface pattern;
    if (!pattern.SurfaceCreate(run.W, run.H, 32)) return true;
    for (int32_t k = 0; k < 16; ++k) {
      for (int32_t y = kDissolveOrder[k][1]; y < run.H; y += 4) {
        uint32_t* row = pattern.ColorRow(y);
        for (int32_t x = kDissolveOrder[k][0]; x < run.W; x += 4) row[x] = static_cast<uint32_t>(15 * k);
      }
    }
    run.OverlaySteps(
        &pattern, kDrawTypeRuleHard, 16, [&](int32_t i) { run.overlay->TransmittanceSet(62.5 * i); },
        [&](int32_t i) { return static_cast<uint64_t>(i) * run.time / 16; });
    return true;
  }

  const ScreenRect& r = run.r;
  run.Start();
  uint64_t acc = 0;
  for (int32_t k = 0; k < 16; ++k) {
    const uint32_t stepStart = run.Now();
    {
      const std::unique_lock<std::mutex> writing = run.BackBufferHold();
      for (int32_t y = r.top + kDissolveOrder[k][1]; y < r.bottom; y += 4) {
        uint32_t* out = run.window.BackBuffer.ColorRow(y);
        const uint32_t* next = run.window.NewFrame.ColorRow(y);
        for (int32_t x = r.left + kDissolveOrder[k][0]; x < r.right; x += 4) out[x] = next[x];
      }
    }
    run.StepDrawn(k);
    if (!run.Paced(k, stepStart, acc / 16, {r})) return true;
    acc += run.time;
  }
  run.PresentWhole();
  return true;
}

bool TransitionCrossfade(TransitionRunner& run) {
  if (run.waitType != 0) return TransitionCrossfadeFixed(run);
  const CrossfadeLevel level = CrossfadeLevelChoose(run.time, run.mode);
  const int32_t n = level.steps;

  if (run.overlay != nullptr) {
    if (!run.OverlayBegin(nullptr, kDrawTypeNormal)) return true;
    for (int32_t i = 1; i <= n; ++i) {
      const uint32_t stepStart = run.Now();
      run.overlay->TransmittanceSet(1000.0 * i / (n + 1));
      run.StepDrawn(i);
      run.StepShown(i);
      const uint32_t taken = run.Now() - stepStart;
      if (taken < level.stepTime) {
        run.Sleep(level.stepTime - taken);
      } else {
        i += CrossfadeStepsDropped(taken, level.stepTime, run.mode);
        run.Sleep(0);
      }
      if (run.OverlayEndTest()) break;
    }
    run.OverlayEnd();
    return true;
  }

  Surface snapshot;
  if (!run.SnapshotTake(snapshot)) return true;
  for (int32_t i = 1; i <= n; ++i) {
    const uint32_t stepStart = run.Now();
    ParticleStep(run, snapshot, true);
    MixRect(run, snapshot, static_cast<uint32_t>(i), level.level);
    run.StepDrawn(i);
    run.Present(run.r);
    run.StepShown(i);
    const uint32_t taken = run.Now() - stepStart;
    if (taken < level.stepTime) {
      run.Sleep(level.stepTime - taken);
    } else {
      // A step that took its time or more: the steps it stood for are left out.
      i += CrossfadeStepsDropped(taken, level.stepTime, run.mode);
      run.Sleep(0);
    }
    if (run.EndRequested()) return true;
  }
  run.PresentWhole();
  return true;
}

bool TransitionCrossfadeFixed(TransitionRunner& run) {
  const uint64_t t = run.time;
  if (run.overlay != nullptr) {
    if (!run.OverlayBegin(nullptr, kDrawTypeNormal)) return true;
    run.Start();
    for (int32_t i = 1; i <= 256; ++i) {
      const uint64_t due = (static_cast<uint64_t>(i) * t) >> 8;
      const uint32_t stepStart = run.Now();
      if (run.Elapsed() < due) run.overlay->TransmittanceSet(static_cast<double>(static_cast<float>(i) * kFixedStep));
      if (!run.OverlayPause(i, stepStart, due, true)) break;
    }
    run.OverlayEnd();
    return true;
  }

  Surface snapshot;
  if (!run.SnapshotTake(snapshot)) return true;
  run.Start();
  for (int32_t i = 1; i <= 256; ++i) {
    const uint64_t due = (static_cast<uint64_t>(i) * t) >> 8;
    // Steps that fall behind their due time are left out entirely.
    if (run.Elapsed() < due) {
      ParticleStep(run, snapshot, false);
      MixRect(run, snapshot, static_cast<uint32_t>(i), 8);
      run.StepDrawn(i);
      run.Present(run.r);
      run.StepShown(i);
    }
    if (due > run.Elapsed()) {
      run.SleepUntil(due);
    } else {
      run.Sleep(0);
    }
    if (run.EndRequested()) return true;
  }
  run.PresentWhole();
  return true;
}

}  // namespace kiru
