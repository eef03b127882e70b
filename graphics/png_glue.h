// The decoder's glue to libpng: the in-memory read function and the palette
// conversion. Only the PNG decoder includes it, so libpng stays out of every
// other header.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

namespace kiru {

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
