// Decoding of BMP, PNG and graphic container images into Surfaces, and the
// thumbnail BMP encoder.
//
// Every decoder is given the size of its buffer and checks each offset, size,
// row and palette against it before reading; a broken or truncated image is
// a decode failure, never a read outside the buffer.
#include "graphics/image_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "graphics/png_glue.h"
#include "graphics/surface.h"
#include "platform/byte_order.h"

namespace kiru {

namespace {

// Takes 64 bits so that a negated height can be passed without overflow.
bool SideValid(int64_t side) { return side > 0 && side <= kSurfaceMaxSide; }

// ---------------------------------------------------------------- BMP

enum : uint32_t { kBmpRgb = 0, kBmpBitfields = 3 };

// One colour channel of a bit-field pixel format.
struct BitField {
  // Set derives shift, the position of the lowest set bit, and bits, the length of the run of ones
  // from there: 0x03E0 gives shift 5 and bits 5.
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  void Set(uint32_t m) {
    mask = m;
    shift = 0;
    bits = 0;
    // An empty mask has no lowest set bit for the loop below to find. With bits left at 0, Extract
    // returns 0 for the channel.
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1u)) ++bits;
  }
  uint32_t Extract(uint32_t pixel) const {
    if (!bits) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits: a 10-bit value loses its lowest two.
    if (bits >= 8) return (v >> (bits - 8)) & 0xFFu;
    // Widen to 8 bits by repeating the top bits, so full scale stays full.
    uint32_t out = 0;
    // For 5 bits, 31 becomes 1023 after two rounds (10 bits filled), and dropping 2 bits gives
    // 255; 16 becomes 528 and then 132.
    int filled = 0;
    while (filled < 8) {
      out = (out << bits) | v;
      filled += bits;
    }
    return (out >> (filled - 8)) & 0xFFu;
  }
};

// A view of a BMP inside the caller's buffer: pixels points into that buffer and is not owned, so
// the buffer must outlive it. Row and RowConvert do no range checks of their own and rely on
// BmpParse having succeeded.
struct BmpImage {
  int32_t width = 0;
  int32_t height = 0;
  bool top_down = false;
  int bits = 0;
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
  uint32_t palette[256] = {};
  int palette_count = 0;
  bool bitfields = false;
  BitField red, green, blue;

  // Pixel row y counted from the top of the image.
  const uint8_t* Row(int32_t y) const {
    // Rows are stored bottom-up unless top_down is set: in an image 10 high, row 0 is stored row
    // 9.
    const int32_t stored = top_down ? y : height - 1 - y;
    return pixels + static_cast<size_t>(stored) * stride;
  }

  // Converts the first `count` pixels of row y into 0x00RRGGBB words
  // (32-bit direct pixels are taken as they are stored).
  void RowConvert(int32_t y, uint32_t* out, int32_t count) const {
    const uint8_t* row = Row(y);
    // An index at or past palette_count gives 0, so a short colour table is never read beyond its
    // entries.
    auto lookup = [this](uint32_t index) { return index < static_cast<uint32_t>(palette_count) ? palette[index] : 0u; };
    switch (bits) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        for (int32_t x = 0; x < count; ++x) out[x] = lookup((row[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
      case 4:
        // Even x takes the high half of the byte, odd x the low half: x = 3 is the low half of
        // byte 1.
        for (int32_t x = 0; x < count; ++x) out[x] = lookup((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu);
        break;
      case 8:
        for (int32_t x = 0; x < count; ++x) out[x] = lookup(row[x]);
        break;
      case 16:
        for (int32_t x = 0; x < count; ++x) {
          const uint32_t p = LeU16At(row + 2 * x);
          out[x] = (red.Extract(p) << 16) | (green.Extract(p) << 8) | blue.Extract(p);
        }
        break;
      case 24:
        // The file stores blue, green, red, so the first byte becomes the lowest of the word.
        for (int32_t x = 0; x < count; ++x) {
          const uint8_t* p = row + 3 * x;
          out[x] =
              static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
        }
        break;
      case 32:
        // With masks the channels are moved into place and the top byte comes out as 0; without
        // them the stored word, top byte included, is passed on.
        if (bitfields) {
          for (int32_t x = 0; x < count; ++x) {
            const uint32_t p = LeU32At(row + 4 * x);
            out[x] = (red.Extract(p) << 16) | (green.Extract(p) << 8) | blue.Extract(p);
          }
        } else {
          for (int32_t x = 0; x < count; ++x) out[x] = LeU32At(row + 4 * x);
        }
        break;
      default:
        break;
    }
  }
};

// Reads and checks the headers, the colour table and the extent of the pixel
// rows of a BMP file image.
bool BmpParse(const uint8_t* data, size_t size, BmpImage& image) {
  // The file header takes 14 bytes and the smallest info header 40. This check covers every fixed
  // field read below, the last of which ends at offset 50.
  if (!data || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixel_offset = LeU32At(data + 10);
  const uint32_t info_size = LeU32At(data + 14);
  if (info_size < 40 || !RangeInside(14, info_size, size)) return false;
  const int32_t width = LeI32At(data + 18);
  const int32_t height = LeI32At(data + 22);
  const int bits = LeU16At(data + 28);
  const uint32_t compression = LeU32At(data + 30);
  const uint32_t colors_used = LeU32At(data + 46);
  // A negative height marks rows stored top-down. INT32_MIN is turned away first because its
  // negation does not fit in 32 bits.
  if (!SideValid(width) || height == INT32_MIN || !SideValid(height < 0 ? -static_cast<int64_t>(height) : height)) {
    return false;
  }
  image.width = width;
  image.top_down = height < 0;
  image.height = height < 0 ? -height : height;
  image.bits = bits;

  uint64_t table_offset = 14 + static_cast<uint64_t>(info_size);
  if (compression == kBmpBitfields) {
    if (bits != 16 && bits != 32) return false;
    // The three masks follow a 40-byte header; larger headers hold them.
    const uint64_t masks_at = info_size == 40 ? table_offset : 14 + 40;
    if (!RangeInside(masks_at, 12, size)) return false;
    image.red.Set(LeU32At(data + masks_at));
    image.green.Set(LeU32At(data + masks_at + 4));
    image.blue.Set(LeU32At(data + masks_at + 8));
    image.bitfields = true;
    if (info_size == 40) table_offset += 12;
  } else if (compression == kBmpRgb) {
    switch (bits) {
      case 1:
      case 4:
      case 8:
      case 24:
      case 32:
        break;
      case 16:
        // Uncompressed 16-bit pixels carry no masks in the file; their layout is five bits per
        // channel with the top bit unused.
        image.red.Set(0x7C00);
        image.green.Set(0x03E0);
        image.blue.Set(0x001F);
        break;
      default:
        return false;
    }
  } else {
    return false;
  }

  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    // A count of 0 stands for the full table. The cap keeps the writes inside palette: 300 colours
    // declared for 8 bits are read as 256.
    const uint32_t count = colors_used == 0 ? full : std::min(colors_used, full);
    if (!RangeInside(table_offset, static_cast<uint64_t>(count) * 4, size)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      // An entry is four bytes, blue, green, red and one that is ignored.
      const uint8_t* entry = data + table_offset + 4 * i;
      image.palette[i] = static_cast<uint32_t>(entry[0]) | (static_cast<uint32_t>(entry[1]) << 8) |
                         (static_cast<uint32_t>(entry[2]) << 16);
    }
    image.palette_count = static_cast<int>(count);
  }

  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, or 16 bytes.
  image.stride = static_cast<size_t>((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4);
  // The whole pixel area is checked here once, in 64 bits, which is what lets Row and RowConvert
  // read without checks.
  if (!RangeInside(pixel_offset, static_cast<uint64_t>(image.stride) * static_cast<uint64_t>(image.height), size)) {
    return false;
  }
  image.pixels = data + pixel_offset;
  return true;
}

// ---------------------------------------------------------------- PNG

// An image as libpng delivers it: 8-bit samples (16-bit reduced, 1, 2 and
// 4-bit unpacked to one byte each), de-interlaced, rows top-down, colour
// samples in blue, green, red order.
struct PngImage {
  // Filled by PngRead and released by the destructor. Copying is disabled because two copies would
  // free the same block twice.
  uint8_t* rows = nullptr;  // malloc'd, height x row_bytes
  size_t row_bytes = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int color_type = 0;
  int bit_depth = 0;  // before the reduction
  uint32_t palette[256] = {};
  int palette_count = 0;

  PngImage() = default;
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  ~PngImage() { std::free(rows); }

  bool HasAlpha() const { return (color_type & PNG_COLOR_MASK_ALPHA) != 0; }

  // Converts the first `count` pixels of row y into colour words; for images
  // with alpha also into the grey mask (255 - alpha, the alpha byte kept).
  // The colour word of an image with alpha keeps the alpha in its top byte.
  void RowConvert(uint32_t y, uint32_t* out, int32_t count, uint32_t* mask) const {
    const uint8_t* row = rows + static_cast<size_t>(y) * row_bytes;
    switch (color_type) {
      case PNG_COLOR_TYPE_GRAY: {
        // Low bit depths are spread over the full 0..255 range.
        const int depth = std::min(bit_depth, 8);
        // The largest sample of the depth becomes 255: at 2 bits top is 3, so sample 2 gives 2 *
        // 255 / 3 = 170.
        const uint32_t top = (1u << depth) - 1u;
        for (int32_t x = 0; x < count; ++x) {
          const uint32_t g = std::min<uint32_t>(row[x], top) * 255u / top;
          out[x] = g | (g << 8) | (g << 16);
        }
        break;
      }
      case PNG_COLOR_TYPE_PALETTE:
        for (int32_t x = 0; x < count; ++x) out[x] = row[x] < palette_count ? palette[row[x]] : 0u;
        break;
      case PNG_COLOR_TYPE_RGB:
        // The samples arrive with blue first because PngRead asks for that order with png_set_bgr.
        for (int32_t x = 0; x < count; ++x) {
          const uint8_t* p = row + 3 * x;
          out[x] =
              static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
        }
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        for (int32_t x = 0; x < count; ++x) {
          const uint32_t g = row[2 * x];
          const uint32_t a = row[2 * x + 1];
          out[x] = g | (g << 8) | (g << 16) | (a << 24);
          if (mask) {
            // The mask is the inverse of alpha, so opaque pixels get grey 0: alpha 200 gives 55 in
            // each colour byte and the word 0xC8373737.
            const uint32_t m = 255u - a;
            mask[x] = m | (m << 8) | (m << 16) | (a << 24);
          }
        }
        break;
      case PNG_COLOR_TYPE_RGB_ALPHA:
        for (int32_t x = 0; x < count; ++x) {
          // Blue, green, red and alpha read as one little-endian word put the alpha in the top
          // byte.
          out[x] = LeU32At(row + 4 * x);
          if (mask) {
            const uint32_t a = row[4 * x + 3];
            const uint32_t m = 255u - a;
            mask[x] = m | (m << 8) | (m << 16) | (a << 24);
          }
        }
        break;
      default:
        break;
    }
  }
};

// libpng does not allow its error handler to return, so this jumps back to the setjmp in PngRead,
// and the message is dropped.
void PngErrorSilent(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarningSilent(png_structp, png_const_charp) {}

// Reads a whole PNG file image. Only plain data lives across the jump
// buffer: libpng's structures and the two heap blocks.
bool PngRead(const uint8_t* data, size_t size, PngImage& image) {
  // Works in a fixed order: check the signature, create the structures, set the jump target, read
  // the header, request the conversions, read the rows, then hand the block to image. Before the
  // hand-over, each failure releases what was made so far and leaves image untouched.
  if (!data || size == 0) return false;
  if (png_sig_cmp(data, 0, std::min<size_t>(size, 8)) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorSilent, PngWarningSilent);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // libpng keeps a pointer to this through png_set_read_fn, so it has to live until the last read
  // is done.
  PngMemorySource source{data, 0, size};
  // Both pointers change after setjmp. Without volatile their values would be indeterminate after
  // the jump, and the cleanup could free the wrong address.
  png_bytep volatile rows = nullptr;
  png_bytepp volatile row_pointers = nullptr;
  // Every png_error below lands here, including those from PngMemoryRead. Freeing a pointer that
  // is still null does nothing.
  if (setjmp(png_jmpbuf(png))) {
    std::free(row_pointers);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Set before the header is read, so an image with a side over kSurfaceMaxSide fails in
  // png_read_info, before anything is allocated for its rows.
  png_set_user_limits(png, kSurfaceMaxSide, kSurfaceMaxSide);
  png_set_read_fn(png, &source, PngMemoryRead);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const int color_type = png_get_color_type(png, info);
  // The conversions must be requested before png_read_update_info, and the row size asked for only
  // after it, since they change that size.
  if (bit_depth == 16) png_set_strip_16(png);
  if (bit_depth < 8) png_set_packing(png);
  if (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  // The reductions above give one byte per sample; anything else is not a
  // layout the converters know.
  const size_t channels = png_get_channels(png, info);
  // An RGB image 100 wide must have 3 * 100 = 300 bytes per row. png_error does not return, so
  // nothing is allocated for another layout.
  if (row_bytes != channels * width) png_error(png, "unexpected row layout");
  rows = static_cast<png_bytep>(std::malloc(row_bytes * height));
  row_pointers = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (!rows || !row_pointers) png_error(png, "out of memory");
  for (png_uint_32 i = 0; i < height; ++i) row_pointers[i] = rows + static_cast<size_t>(i) * row_bytes;
  png_read_image(png, row_pointers);

  // From here image owns the rows. A libpng error below this point would free them in the handler
  // and again in the destructor, so reads that can fail belong above.
  image.rows = rows;
  image.row_bytes = row_bytes;
  image.width = width;
  image.height = height;
  image.color_type = color_type;
  image.bit_depth = bit_depth;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // The depth sets how many entries an index can reach, 16 at 4 bits and at most 256, the size
    // of the palette array.
    const int entries = 1 << std::min(bit_depth, 8);
    // The converter returns the end of what it wrote, so the difference is the number of entries,
    // 0 when there is no palette.
    image.palette_count = static_cast<int>(PngPaletteConvert(png, info, image.palette, entries) - image.palette);
  }
  std::free(row_pointers);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Accepts the three letters forwards or reversed and does not look at byte 0. The container
// decoder writes them back in the forward order, because PngRead tests the whole signature.
bool IsPngSignature(const uint8_t* p, size_t size) {
  return size >= 4 && ((p[1] == 'P' && p[2] == 'N' && p[3] == 'G') || (p[1] == 'G' && p[2] == 'N' && p[3] == 'P'));
}

}  // namespace

void PngMemoryRead(png_structp png, png_bytep destination, png_size_t length) {
  auto* source = static_cast<PngMemorySource*>(png_get_io_ptr(png));
  // position never passes size, as it grows only by what was copied, so this subtraction cannot
  // wrap.
  const size_t left = source->size - source->position;
  const size_t count = std::min<size_t>(length, left);
  if (count) std::memcpy(destination, source->data + source->position, count);
  source->position += count;
  // A short read hands over what is left and then fails the decode, since png_error jumps out
  // instead of returning.
  if (count < length) png_error(png, "Read Error");
}

uint32_t* PngPaletteConvert(png_structp png, png_infop info, uint32_t* table, int n) {
  png_colorp palette = nullptr;
  int count = 0;
  // Without a palette the table comes back unmoved, which callers see as no entries.
  if (png_get_PLTE(png, info, &palette, &count) == 0 || !palette) return table;
  const int entries = std::min(n, count);
  for (int i = 0; i < entries; ++i) {
    table[i] = static_cast<uint32_t>(palette[i].blue) | (static_cast<uint32_t>(palette[i].green) << 8) |
               (static_cast<uint32_t>(palette[i].red) << 16);
  }
  // A negative n writes nothing, and the result must then not point before the table.
  return table + std::max(entries, 0);
}

// ---------------------------------------------------------------- decoders

bool Surface::SurfaceBmpDecode(const uint8_t* data, size_t size) {
  BmpImage image;
  if (!BmpParse(data, size, image)) return false;
  // Reached only once the file has been checked, so a BMP that fails to parse leaves the surface
  // as it was.
  if (!SurfaceCreate(image.width, image.height, 32)) return false;
  for (int32_t y = 0; y < image.height; ++y) image.RowConvert(y, ColorRow(y), image.width);
  return true;
}

bool Surface::SurfaceMaskBmpDecode(const uint8_t* data, size_t size) {
  // A mask takes its size from the colour image, so that image has to be loaded first.
  if (!HasColor()) return false;
  BmpImage image;
  if (!BmpParse(data, size, image)) return false;
  if (!SurfaceMaskCreate()) return false;
  // Cleared so that the part a smaller mask image does not cover holds 0.
  if (!MaskBitmap) std::fill_n(MaskBits, static_cast<size_t>(Width) * static_cast<size_t>(Height), 0u);
  // Only the overlap is copied: a 100 by 100 mask on a surface 200 wide and 50 high fills 50 rows
  // of 100 pixels.
  const int32_t rows = std::min(image.height, Height);
  const int32_t columns = std::min(image.width, Width);
  for (int32_t y = 0; y < rows; ++y) image.RowConvert(y, MaskRow(y), columns);
  MaskNarrowBuild();
  Kind = kSurfaceMasked;
  return true;
}

bool Surface::SurfacePngDecode(const uint8_t* data, size_t size) {
  PngImage image;
  if (!PngRead(data, size, image)) return false;
  const auto width = static_cast<int32_t>(image.width);
  const auto height = static_cast<int32_t>(image.height);
  if (!SurfaceCreate(width, height, 32)) return false;
  const bool alpha = image.HasAlpha();
  // The colour surface exists by now, so a failed mask has to release it, or an image without its
  // transparency would be left behind.
  if (alpha && !SurfaceMaskCreate()) {
    SurfaceRelease();
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    image.RowConvert(static_cast<uint32_t>(y), ColorRow(y), width, alpha ? MaskRow(y) : nullptr);
  }
  // Built only after the loop has written every mask row.
  if (alpha) MaskNarrowBuild();
  Kind = alpha ? kSurfaceMasked : kSurfaceOpaque;
  return true;
}

bool Surface::SurfaceMaskPngDecode(const uint8_t* data, size_t size) {
  if (!HasColor()) return false;
  PngImage image;
  if (!PngRead(data, size, image)) return false;
  if (!SurfaceMaskCreate()) return false;
  if (!MaskBitmap) std::fill_n(MaskBits, static_cast<size_t>(Width) * static_cast<size_t>(Height), 0u);
  const int32_t rows = std::min(static_cast<int32_t>(image.height), Height);
  const int32_t columns = std::min(static_cast<int32_t>(image.width), Width);
  // No separate mask output is asked for: the picture's own colour words become the mask, so a
  // grey image serves directly.
  for (int32_t y = 0; y < rows; ++y) image.RowConvert(static_cast<uint32_t>(y), MaskRow(y), columns, nullptr);
  MaskNarrowBuild();
  Kind = kSurfaceMasked;
  return true;
}

bool Surface::SurfaceContainerDecode(uint8_t* data, size_t size) {
  // A container replaces the whole image, cells included.
  Cells.CellTableFree();
  // The four bytes past kKrgHeaderSize are part of the test because the header length is read from
  // there on the next lines.
  if (!data || size < kKrgHeaderSize + 4 || std::memcmp(data, "KRG", 3) != 0) return false;
  uint8_t header[kKrgHeaderMax] = {};
  // The copy is limited by the stated length, the local buffer and the file. Fields past a short
  // header stay 0, and a size of 0 means that the part is absent.
  std::memcpy(header, data, std::min<size_t>({LeU32At(data + kKrgHeaderSize), kKrgHeaderMax, size}));
  const uint16_t key_flag = LeU16At(header + kKrgColorKeyFlag);

  const uint32_t color_offset = LeU32At(header + kKrgColorOffset);
  const uint32_t color_size = LeU32At(header + kKrgColorOffset + 4);
  if (color_size != 0) {
    if (!RangeInside(color_offset, color_size, size)) return false;
    uint8_t* image = data + color_offset;
    // A part that is neither BMP nor PNG is passed over without failing the load.
    if (color_size >= 2 && image[0] == 'B' && image[1] == 'M') {
      if (!SurfaceBmpDecode(image, color_size)) return false;
    } else if (IsPngSignature(image, color_size)) {
      // Changes the caller's buffer in place, which is why data is not const here or in
      // SurfaceLoadMemory.
      std::memcpy(image + 1, "PNG", 3);
      if (!SurfacePngDecode(image, color_size)) return false;
    }
  }

  const uint32_t mask_offset = LeU32At(header + kKrgMaskOffset);
  const uint32_t mask_size = LeU32At(header + kKrgMaskOffset + 4);
  if (mask_size != 0) {
    // The colour part has been handled by now, so a mask without a colour image fails the whole
    // container.
    if (!HasColor()) return false;
    if (!RangeInside(mask_offset, mask_size, size)) return false;
    uint8_t* image = data + mask_offset;
    if (mask_size >= 2 && image[0] == 'B' && image[1] == 'M') {
      if (!SurfaceMaskBmpDecode(image, mask_size)) return false;
    } else if (IsPngSignature(image, mask_size)) {
      std::memcpy(image + 1, "PNG", 3);
      if (!SurfaceMaskPngDecode(image, mask_size)) return false;
    }
  }

  const uint32_t cell_offset = LeU32At(header + kKrgCellOffset);
  const uint32_t cell_size = LeU32At(header + kKrgCellOffset + 4);
  if (cell_size != 0) {
    if (!RangeInside(cell_offset, cell_size, size)) return false;
    if (!Cells.CellTableParse(data + cell_offset, cell_size)) return false;
  }

  // Done last because it replaces the Kind the decoders chose, also for a surface that has just
  // received a mask.
  if (key_flag == kKrgColorKeyOn && HasColor()) Kind = kSurfaceColorKey;
  return true;
}

// Drops the old image and cells before looking at the data, so a failed load does not bring them
// back. The decoder is chosen by the leading bytes, and unknown data fails.
bool Surface::SurfaceLoadMemory(uint8_t* data, size_t size) {
  SurfaceRelease();
  Cells.CellTableFree();
  bool ok = false;
  if (data && size >= 2 && data[0] == 'B' && data[1] == 'M') {
    ok = SurfaceBmpDecode(data, size);
  } else if (data && size >= 3 && std::memcmp(data, "KRG", 3) == 0) {
    ok = SurfaceContainerDecode(data, size);
  } else if (data && size >= 4 && std::memcmp(data + 1, "PNG", 3) == 0) {
    ok = SurfacePngDecode(data, size);
  }
  // A decoder can fail halfway, as when a container's mask is broken after its colour image has
  // loaded; clearing again leaves no partial image.
  if (!ok) {
    SurfaceRelease();
    Cells.CellTableFree();
  }
  return ok;
}

std::vector<uint8_t> Surface::SurfaceBmpEncode() const {
  std::vector<uint8_t> out;
  // Without an image the result is an empty vector, which callers can tell from a file of at least
  // 54 header bytes.
  if (!ColorBits || Width <= 0 || Height <= 0) return out;
  // Rounds the row up to a multiple of 4: width 5 gives 15 + 3 = 18 and then 16.
  const size_t row_bytes = (static_cast<size_t>(Width) * 3 + 3) & ~static_cast<size_t>(3);
  const size_t file_size = 54 + row_bytes * static_cast<size_t>(Height);
  // Fields not written below stay 0, among them the compression at offset 30, which means plain
  // RGB, and so do the padding bytes of each row.
  out.assign(file_size, 0);
  uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  LeU32Put(p + 2, static_cast<uint32_t>(file_size));
  LeU32Put(p + 10, 54);
  LeU32Put(p + 14, 40);
  LeU32Put(p + 18, static_cast<uint32_t>(Width));
  // A positive height declares the first stored row to be the bottom one; rows go out in the order
  // ColorBits holds them.
  LeU32Put(p + 22, static_cast<uint32_t>(Height));
  LeU16Put(p + 26, 1);
  LeU16Put(p + 28, 24);
  for (int32_t r = 0; r < Height; ++r) {
    const uint32_t* src = ColorBits + static_cast<size_t>(r) * static_cast<size_t>(Width);
    uint8_t* dst = p + 54 + static_cast<size_t>(r) * row_bytes;
    for (int32_t x = 0; x < Width; ++x) {
      // Written as blue, green, red; the top byte of the word is left out.
      dst[3 * x] = static_cast<uint8_t>(src[x]);
      dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  return out;
}

}  // namespace kiru
