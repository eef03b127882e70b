// Conversions to int32 for values computed in wider types: saturating for
// positions, sizes and times, wrapping for the script's arithmetic.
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

// The low 32 bits as a signed int32 (two's complement wrap-around), as the
// script's 32-bit arithmetic gives.
inline int32_t WrapInt32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace kiru
