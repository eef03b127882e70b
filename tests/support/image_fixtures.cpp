/*
 * Encodes BMP, PNG and KRG images and cell tables into byte vectors, and writes such bytes to
 * disk. BMP, KRG and cell fields are put at fixed offsets into zeroed buffers, while PNG rows are
 * packed here and compressed by libpng. KrgEncode takes its parts as finished bytes, such as the
 * other encoders return, and records where each one landed. Pixels or samples that a spec leaves
 * out are written as zero.
 */
#include "image_fixtures.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace kiru::test {

namespace {

// Overwrites in place, lowest byte first; the buffer must already reach past at + 1.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// libpng calls this for each piece of output; the io pointer is the vector handed to
// png_set_write_fn.
void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Given explicitly because libpng's fallback flush expects a FILE, and the io pointer here is a
// vector.
void PngFlushNone(png_structp) {}

// Everything the libpng writer needs, as plain data, so that nothing with a
// destructor lives across its jump buffer.
struct PngWriteJob {
  std::vector<uint8_t>* out;
  uint32_t width, height;
  int bit_depth, color_type;
  bool interlace, srgb;
  png_colorp palette;
  int palette_count;
  png_bytepp rows;
};

bool PngWriteRun(const PngWriteJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // libpng reports an error by jumping back here with a nonzero value. png and info are set before
  // this point and not changed after it, so they are still valid to free.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job.out, PngWriteToVector, PngFlushNone);
  png_set_IHDR(png, info, job.width, job.height, job.bit_depth, job.color_type,
               job.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette must be set before png_write_info, which writes the chunks that precede the
  // pixels.
  if (job.palette) png_set_PLTE(png, info, job.palette, job.palette_count);
  if (job.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_write_image(png, job.rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> BmpEncode(const BmpSpec& spec) {
  const bool bitfields = spec.compression == 3;
  // Three colours at 4 bits give 3 entries, or 16 with palette_full, the rest black.
  const size_t table_entries = spec.bits <= 8 ? (spec.palette_full ? (1u << spec.bits) : spec.palette.size()) : 0;
  // The three channel masks sit between the 54 header bytes and the colour table, moving the table
  // to 66.
  const size_t table_offset = 54 + (bitfields ? 12 : 0);
  const size_t pixel_offset = table_offset + 4 * table_entries;
  // Rows fill whole 32-bit words: width 3 at 24 bits takes 9 bytes, padded to 12.
  const size_t stride = (static_cast<size_t>(spec.width) * spec.bits + 31) / 32 * 4;
  const size_t rows = static_cast<size_t>(spec.height);
  std::vector<uint8_t> b(pixel_offset + stride * rows, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, static_cast<uint32_t>(pixel_offset));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(spec.width));
  // A negative height marks rows stored from the top down.
  Put32(b, 22, static_cast<uint32_t>(spec.top_down ? -spec.height : spec.height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(spec.bits));
  Put32(b, 30, spec.compression);
  // Zero stands for the full 2^bits entries.
  Put32(b, 46, spec.palette_full ? 0u : static_cast<uint32_t>(table_entries));
  if (bitfields) {
    for (int i = 0; i < 3; ++i) Put32(b, 54 + 4 * i, spec.masks[i]);
  }
  for (size_t i = 0; i < table_entries; ++i) {
    const uint32_t c = i < spec.palette.size() ? spec.palette[i] : 0;
    Put32(b, table_offset + 4 * i, c & 0x00FFFFFFu);
  }
  for (size_t y = 0; y < rows; ++y) {
    // Bottom-up files hold the last row first: with 3 rows, y = 0 is stored as row 2.
    const size_t stored = spec.top_down ? y : rows - 1 - y;
    uint8_t* row = b.data() + pixel_offset + stored * stride;
    for (int32_t x = 0; x < spec.width; ++x) {
      const size_t at = y * static_cast<size_t>(spec.width) + static_cast<size_t>(x);
      const uint32_t v = at < spec.pixels.size() ? spec.pixels[at] : 0;
      switch (spec.bits) {
        case 1:
          // The leftmost pixel takes the highest bit, so x = 9 goes to bit 6 of byte 1.
          row[x >> 3] |= static_cast<uint8_t>((v & 1u) << (7 - (x & 7)));
          break;
        case 4:
          row[x >> 1] |= static_cast<uint8_t>((v & 15u) << ((x & 1) ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        case 16:
          row[2 * x] = static_cast<uint8_t>(v);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        case 24:
          row[3 * x] = static_cast<uint8_t>(v);
          row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
          break;
        case 32:
          for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
          break;
        default:
          break;
      }
    }
  }
  return b;
}

// The depth stays at BmpSpec's default, so color is a raw pixel value of that depth.
std::vector<uint8_t> BmpSolid(int32_t w, int32_t h, uint32_t color) {
  BmpSpec spec;
  spec.width = w;
  spec.height = h;
  spec.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), color);
  return BmpEncode(spec);
}

// Type 3 has one channel, the palette index. An unknown type gives 0, and PngEncode then returns
// nothing because libpng rejects the type.
int PngChannels(int color_type) {
  switch (color_type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

std::vector<uint8_t> PngEncode(const PngSpec& spec) {
  std::vector<uint8_t> out;
  const int channels = PngChannels(spec.color_type);
  const size_t samples_per_row = static_cast<size_t>(spec.width) * static_cast<size_t>(channels);
  // Rows round up to whole bytes: 5 samples of 2 bits need 10 bits, so 2 bytes.
  const size_t row_bytes = (samples_per_row * static_cast<size_t>(spec.bit_depth) + 7) / 8;
  std::vector<uint8_t> rows(row_bytes * spec.height, 0);
  for (uint32_t y = 0; y < spec.height; ++y) {
    uint8_t* row = rows.data() + y * row_bytes;
    for (size_t i = 0; i < samples_per_row; ++i) {
      const size_t at = y * samples_per_row + i;
      const uint32_t v = at < spec.samples.size() ? spec.samples[at] : 0;
      switch (spec.bit_depth) {
        case 16:
          // PNG stores 16-bit samples high byte first, unlike the other formats here.
          row[2 * i] = static_cast<uint8_t>(v >> 8);
          row[2 * i + 1] = static_cast<uint8_t>(v);
          break;
        case 8:
          row[i] = static_cast<uint8_t>(v);
          break;
        default: {
          const size_t bit = i * static_cast<size_t>(spec.bit_depth);
          // Packs from the high bits down: at depth 2, sample 5 starts at bit 10, so it goes into
          // byte 1 shifted by 4.
          const int shift = 8 - spec.bit_depth - static_cast<int>(bit % 8);
          row[bit / 8] |= static_cast<uint8_t>((v & ((1u << spec.bit_depth) - 1)) << shift);
          break;
        }
      }
    }
  }
  std::vector<png_color> palette;
  for (uint32_t c : spec.palette) {
    palette.push_back(
        png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  }
  std::vector<png_bytep> pointers(spec.height);
  // The pointers refer into rows, which must keep its storage until PngWriteRun returns.
  for (uint32_t y = 0; y < spec.height; ++y) pointers[y] = rows.data() + y * row_bytes;
  PngWriteJob job{&out,
                  spec.width,
                  spec.height,
                  spec.bit_depth,
                  spec.color_type,
                  spec.interlace,
                  spec.srgb,
                  palette.empty() ? nullptr : palette.data(),
                  static_cast<int>(palette.size()),
                  pointers.data()};
  // A failed write may leave a partial file behind; clearing it makes an empty result mean
  // failure.
  if (!PngWriteRun(job)) out.clear();
  return out;
}

std::vector<uint8_t> KrgEncode(const KrgSpec& spec) {
  std::vector<uint8_t> b(64, 0);
  std::memcpy(b.data(), "KRG", 3);
  Put16(b, 6, spec.color_key_flag);
  // Written as the spec gives it; the parts start after 64 bytes whatever it says.
  Put32(b, 8, spec.header_size);
  // Adds a part at the end and stores its offset and size at `field`. A colour part of 100 bytes
  // lies at 64 and the mask then at 164, without padding. An empty part leaves both fields zero.
  auto append = [&](const std::vector<uint8_t>& part, size_t field) {
    if (part.empty()) return;
    const size_t at = b.size();
    b.insert(b.end(), part.begin(), part.end());
    // Swaps the letters in the copy only, at bytes 1 to 3 of the PNG signature; parts in another
    // format stay as they are.
    if (spec.png_as_gnp && part.size() >= 4 && std::memcmp(part.data() + 1, "PNG", 3) == 0) {
      std::memcpy(b.data() + at + 1, "GNP", 3);
    }
    Put32(b, field, static_cast<uint32_t>(at));
    Put32(b, field + 4, static_cast<uint32_t>(part.size()));
  };
  append(spec.color, 40);
  append(spec.mask, 48);
  append(spec.cells, 56);
  return b;
}

std::vector<uint8_t> CellTableEncode(const std::vector<CellSpec>& cells) {
  std::vector<uint8_t> b(cells.size() * 32, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellSpec& c = cells[i];
    const int32_t fields[8] = {c.x, c.y, c.width, c.height, c.duration, c.mode, c.unused, c.type};
    // Eight 32-bit fields make 32 bytes per cell, so y of cell 2 is at 68. Negative values keep
    // their two's complement bits.
    for (int f = 0; f < 8; ++f) Put32(b, i * 32 + 4 * static_cast<size_t>(f), static_cast<uint32_t>(fields[f]));
  }
  return b;
}

bool FixtureFileWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; it can also fail
  // itself when buffered bytes cannot be stored.
  return std::fclose(f) == 0 && ok;
}

}  // namespace kiru::test
