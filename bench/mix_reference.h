// The mixer as it was before the band-limited resampler and the gain ramps,
// kept only so that bench_mix can set its cost beside today's: linear
// interpolation between neighbouring source frames and one gain for a whole
// device period.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kiru::bench {

struct LinearVoice {
  const int16_t* data = nullptr;  // mono 16-bit
  uint32_t frames = 0;
  uint64_t cursor = 0;  // 32.32
  uint64_t step = 0;
  int32_t gain = 65536;  // Q16, for the whole period
};

// Adds n frames of a looping mono voice, as the old mixer did.
inline void LinearMix(LinearVoice& v, int32_t* acc, uint32_t n) {
  const uint64_t wrap = static_cast<uint64_t>(v.frames) << 32;
  uint64_t cursor = v.cursor;
  const int32_t g = v.gain;
  for (uint32_t i = 0; i < n; ++i) {
    if (cursor >= wrap) cursor %= wrap;
    const auto f0 = static_cast<uint32_t>(cursor >> 32);
    uint32_t f1 = f0 + 1;
    if (f1 >= v.frames) f1 = 0;
    const auto w = static_cast<int32_t>((cursor >> 17) & 0x7FFF);
    int16_t s0;
    int16_t s1;
    std::memcpy(&s0, v.data + f0, 2);
    std::memcpy(&s1, v.data + f1, 2);
    const int32_t s = s0 + (((s1 - s0) * w) >> 15);
    acc[2 * i] += (s * g) >> 16;
    acc[2 * i + 1] += (s * g) >> 16;
    cursor += v.step;
  }
  v.cursor = cursor % wrap;
}

// Adds n stereo frames frame for frame at one gain.
inline void StereoMix(const int16_t* s, int32_t* acc, uint32_t n, int32_t g) {
  for (uint32_t k = 0; k < 2 * n; ++k) acc[k] += (s[k] * g) >> 16;
}

inline void Saturate(const int32_t* acc, int16_t* out, uint32_t n) {
  for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
}

}  // namespace kiru::bench
