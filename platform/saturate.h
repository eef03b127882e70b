// Saturating conversions to int32 for positions, sizes and times computed in
// wider types.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kiru {

// Clamped into the int32 range.
inline int32_t ClampInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Truncated toward zero into int32, saturating; NaN gives 0.
inline int32_t TruncInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace kiru
