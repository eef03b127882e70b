// The windowed-sinc kernels (see audio_resample.h).
#include "platform/audio_resample.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace kiru {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kTapsAtUnity = 24;
constexpr double kKaiserBeta = 9.5;  // about -95 dB side lobes
constexpr size_t kKeptKernels = 32;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 64 && term > 1e-14 * sum; ++k) {
    const double h = x / (2.0 * k);
    term *= h * h;
    sum += term;
  }
  return sum;
}

std::shared_ptr<const ResampleKernel> KernelMake(uint32_t sourceRate, uint32_t outputRate) {
  auto k = std::make_shared<ResampleKernel>();
  // Cut at the lower of the two Nyquist frequencies, in source frames.
  const double cut = sourceRate <= outputRate ? 1.0 : static_cast<double>(outputRate) / sourceRate;
  uint32_t taps = static_cast<uint32_t>(std::ceil(kTapsAtUnity / cut));
  taps = std::min(kResampleTapsMax, (taps + 3) / 4 * 4);
  k->taps = taps;
  k->exactAtFrames = cut == 1.0;
  const double half = taps / 2.0;
  const double norm = BesselI0(kKaiserBeta);
  k->coeffs.resize(static_cast<size_t>(ResampleKernel::kPhases + 1) * taps);
  for (uint32_t p = 0; p <= ResampleKernel::kPhases; ++p) {
    float* row = k->coeffs.data() + static_cast<size_t>(p) * taps;
    const double f = static_cast<double>(p) / ResampleKernel::kPhases;
    double sum = 0;
    std::vector<double> h(taps);
    for (uint32_t j = 0; j < taps; ++j) {
      const double t = f + (half - 1) - j;  // distance from the position to frame j
      double v = 0;
      if (std::fabs(t) < half) {
        const double r = t / half;
        const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
        const double x = cut * t;
        double sinc = 1.0;
        if (x != 0) {
          // On a whole frame at unity the sinc is exactly 0.
          sinc = (k->exactAtFrames && t == std::floor(t)) ? 0.0 : std::sin(kPi * x) / (kPi * x);
        }
        v = cut * sinc * window;
      }
      h[j] = v;
      sum += v;
    }
    // Each phase passes a constant unchanged.
    for (uint32_t j = 0; j < taps; ++j) row[j] = static_cast<float>(h[j] / sum);
  }
  return k;
}

}  // namespace

std::shared_ptr<const ResampleKernel> ResampleKernelFor(uint32_t sourceRate, uint32_t outputRate) {
  static std::mutex mutex;
  static std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const ResampleKernel>> kept;
  const auto key = std::make_pair(sourceRate, outputRate);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
  }
  std::shared_ptr<const ResampleKernel> k = KernelMake(sourceRate, outputRate);
  std::lock_guard<std::mutex> lock(mutex);
  // Only the first few rates are kept; a buffer of any other owns its kernel.
  if (kept.size() < kKeptKernels) kept.emplace(key, k);
  return k;
}

}  // namespace kiru
