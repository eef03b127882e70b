// Image decoding helpers shared by the Surface loaders, their tests and the
// fuzz targets. The loaders themselves are members of Surface
// (graphics/surface.h); this header adds the file image constants (the
// libpng glue is in graphics/png_glue.h, for the decoder alone).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiru {

// Offsets of the graphic container header fields (little-endian).
inline constexpr size_t kKrgHeaderMax = 64;
inline constexpr size_t kKrgColorKeyFlag = 6;  // u16; 2 = colour key
inline constexpr size_t kKrgHeaderSize = 8;    // u32
inline constexpr size_t kKrgColorOffset = 40;  // u32 offset, u32 size at +4
inline constexpr size_t kKrgMaskOffset = 48;   // u32 offset, u32 size at +4
inline constexpr size_t kKrgCellOffset = 56;   // u32 offset, u32 size at +4
inline constexpr uint16_t kKrgColorKeyOn = 2;

// Error codes of the decode-error box.
inline constexpr unsigned kImageDecodeError = 1001;
inline constexpr unsigned kMaskDecodeError = 1002;

}  // namespace kiru
