// Image decoding helpers shared by the Surface loaders, their tests and the
// fuzz targets. The loaders themselves are members of Surface
// (graphics/surface.h); this header adds the libpng glue and the file image
// constants.
#pragma once

#include <png.h>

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

// The in-memory file that PngMemoryRead serves to libpng.
struct PngMemorySource {
  const uint8_t* data = nullptr;
  size_t position = 0;
  size_t size = 0;
};

// libpng read function over a PngMemorySource (the read structure's io
// pointer): copies the next `length` bytes, or raises libpng's error
// "Read Error" when fewer remain.
void PngMemoryRead(png_structp png, png_bytep destination, png_size_t length);

// Writes min(n, palette size) entries of the image's palette into `table`
// as 0x00RRGGBB words; returns the end of the written entries.
uint32_t* PngPaletteConvert(png_structp png, png_infop info, uint32_t* table, int n);

}  // namespace kiru
