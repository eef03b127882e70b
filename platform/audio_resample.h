// The mixer's band-limited resampler and its gain ramps.
//
// A buffer whose rate is not the output's is read through a windowed-sinc
// kernel (a Kaiser window, 24 source frames wide when the source is slower
// than the output, wider by the rate ratio when it is faster, so that the cut
// falls below the output's Nyquist frequency). The kernel is kept as 256
// phases between two source frames; a position between two phases takes the
// coefficients interpolated between them. Upsampling by a whole factor
// (22050 Hz and 11025 Hz to 44100 Hz) lands on phases exactly, and a
// position on a source frame gives that frame itself. For a 22050 Hz sound
// the pass band is flat within 0.1 dB to 9 kHz, and the mirror images of
// everything up to 8 kHz stay below -100 dB.
//
// A gain change of a playing sound ramps sample by sample from the gain that
// was last mixed to the new one over one device period, instead of stepping.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <vector>

namespace kiru {

struct ResampleKernel {
  static constexpr uint32_t kPhaseBits = 8;
  static constexpr uint32_t kPhases = 1u << kPhaseBits;
  uint32_t taps = 0;           // coefficients per phase, a multiple of 4
  bool exactAtFrames = false;  // phase 0 is the source frame itself
  std::vector<float> coeffs;   // (kPhases + 1) rows of `taps`

  // Row p weighs source frames n - taps / 2 + 1 ... n + taps / 2 for the
  // position n + p / kPhases.
  const float* Row(uint32_t phase) const { return coeffs.data() + static_cast<size_t>(phase) * taps; }
};

inline constexpr uint32_t kResampleTapsMax = 128;

// The kernel that takes `sourceRate` to `outputRate`; kernels of the rates in
// use are kept and shared. Not for the audio callback (it may allocate).
std::shared_ptr<const ResampleKernel> ResampleKernelFor(uint32_t sourceRate, uint32_t outputRate);

// The weighted sum of `taps` (a multiple of 4) frames: four running sums of
// every fourth product, joined as (s0 + s1) + (s2 + s3), four lanes a step
// where the processor has them (the same sums in the same order).
inline float ResampleDot(const float* h, const float* x, uint32_t taps) {
#if defined(__SSE2__)
  __m128 a = _mm_setzero_ps();
  for (uint32_t j = 0; j < taps; j += 4) a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(h + j), _mm_loadu_ps(x + j)));
  const __m128 pairs = _mm_add_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));  // s0 + s1, s2 + s3
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
#else
  float a[4] = {0, 0, 0, 0};
  for (uint32_t j = 0; j < taps; j += 4) {
    for (uint32_t l = 0; l < 4; ++l) a[l] += h[j + l] * x[j + l];
  }
  return (a[0] + a[1]) + (a[2] + a[3]);
#endif
}

template <uint32_t kTaps>
inline float ResampleDot(const float* h, const float* x) {
  return ResampleDot(h, x, kTaps);
}

// ResampleDot of x + 0 ... x + 3 into out[0 ... 3], each summed exactly as
// ResampleDot sums it.
inline void ResampleDot4(const float* h, const float* x, uint32_t taps, float* out) {
#if defined(__SSE2__)
  // Lane k of sum l gathers the products of frames j + l of x + k.
  __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  for (uint32_t j = 0; j < taps; j += 4) {
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_set1_ps(h[j]), _mm_loadu_ps(x + j)));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_set1_ps(h[j + 1]), _mm_loadu_ps(x + j + 1)));
    a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_set1_ps(h[j + 2]), _mm_loadu_ps(x + j + 2)));
    a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_set1_ps(h[j + 3]), _mm_loadu_ps(x + j + 3)));
  }
  _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3)));
#else
  for (uint32_t k = 0; k < 4; ++k) out[k] = ResampleDot(h, x + k, taps);
#endif
}

// The value at position `frac32` (a fraction of 2^32 past frame n) from
// `x`, which points at source frame n - taps / 2 + 1 of a contiguous run.
inline float ResampleAt(const ResampleKernel& k, const float* x, uint32_t frac32) {
  constexpr uint32_t kShift = 32 - ResampleKernel::kPhaseBits;
  const uint32_t phase = frac32 >> kShift;
  const uint32_t rest = frac32 & ((1u << kShift) - 1);
  if (rest == 0) {
    if (phase == 0 && k.exactAtFrames) return x[k.taps / 2 - 1];
    return ResampleDot(k.Row(phase), x, k.taps);
  }
  const float t = static_cast<float>(rest) * (1.0f / static_cast<float>(1u << kShift));
  const float a = ResampleDot(k.Row(phase), x, k.taps);
  const float b = ResampleDot(k.Row(phase + 1), x, k.taps);
  return a + (b - a) * t;
}

// A gain in Q16 (65536 = 0 dB) and its ramp.
struct AudioGainRamp {
  int32_t target = 65536;
  int64_t now = int64_t(65536) << 16;  // the gain last mixed, Q32
  int64_t step = 0;                    // per frame, Q32
  uint32_t left = 0;                   // frames still to ramp
  bool fresh = true;                   // started and not mixed yet: a new gain holds at once

  // A new gain: reached in `frames` frames, or at once while fresh.
  void Set(int32_t gain, uint32_t frames) {
    target = gain;
    const int64_t to = static_cast<int64_t>(gain) << 16;
    if (fresh || frames == 0 || to == now) {
      Jump();
      return;
    }
    step = (to - now) / static_cast<int64_t>(frames);
    left = frames;
  }
  // Takes the target at once.
  void Jump() {
    now = static_cast<int64_t>(target) << 16;
    step = 0;
    left = 0;
  }
  bool Steady() const { return left == 0; }
  int32_t Gain() const { return static_cast<int32_t>(now >> 16); }
  // The gain of the next frame.
  int32_t Next() {
    if (left != 0) {
      now += step;
      if (--left == 0) now = static_cast<int64_t>(target) << 16;
    }
    return static_cast<int32_t>(now >> 16);
  }
  void Skip(uint64_t frames) {
    if (frames >= left) {
      Jump();
    } else {
      now += step * static_cast<int64_t>(frames);
      left -= static_cast<uint32_t>(frames);
    }
  }
};

}  // namespace kiru
