// Little-endian fields of the engine's file formats, and the range check
// every reader makes before it touches a block of a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kiru {

inline uint16_t LeU16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void LeU16Put(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t LeU32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t LeI32At(const uint8_t* p) { return static_cast<int32_t>(LeU32At(p)); }

inline void LeU32Put(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void LeU32Append(std::vector<uint8_t>& out, uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  LeU32Put(out.data() + at, v);
}

inline uint64_t LeU64At(const uint8_t* p) {
  return static_cast<uint64_t>(LeU32At(p)) | static_cast<uint64_t>(LeU32At(p + 4)) << 32;
}

inline void LeU64Put(uint8_t* p, uint64_t v) {
  LeU32Put(p, static_cast<uint32_t>(v));
  LeU32Put(p + 4, static_cast<uint32_t>(v >> 32));
}

// An IEEE double stored as its 64 bits, least significant byte first.
inline double LeF64At(const uint8_t* p) {
  const uint64_t bits = LeU64At(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline void LeF64Put(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  LeU64Put(p, bits);
}

// Whether [offset, offset + length) lies inside `size` bytes, in 64-bit
// arithmetic so that no sum of 32-bit fields wraps.
inline bool RangeInside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace kiru
