/*
 * Builds cursor, icon and animated cursor files in memory, numbers lowest byte first.
 * CursorFileEncode encodes the images before anything else, because the directory written ahead of
 * them needs their sizes and offsets. AniFileEncode wraps finished cursor files in a RIFF
 * container, building it from the inside out so that a chunk's length is known when its header is
 * written. The small writers only append to the vector they are given and share no state.
 */
#include "cursor_fixtures.h"

#include <algorithm>
#include <cstring>

#include "image_fixtures.h"

namespace kiru::test {

namespace {

// Keeps the low 16 bits only: 0x12345 is written as 45 23.
void U16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void U32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Id(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

bool Transparent(uint32_t argb) { return (argb >> 24) == 0; }

// Splits 0xAARRGGBB into the R, G, B, A samples of colour type 6: 0x80FF0000 becomes 255, 0, 0,
// 128. Partial alpha survives here.
std::vector<uint8_t> PngImage(const CursorImageSpec& s) {
  PngSpec png;
  png.width = static_cast<uint32_t>(s.width);
  png.height = static_cast<uint32_t>(s.height);
  png.color_type = 6;
  for (uint32_t p : s.argb) {
    png.samples.push_back(static_cast<uint16_t>((p >> 16) & 0xFF));
    png.samples.push_back(static_cast<uint16_t>((p >> 8) & 0xFF));
    png.samples.push_back(static_cast<uint16_t>(p & 0xFF));
    png.samples.push_back(static_cast<uint16_t>(p >> 24));
  }
  return PngEncode(png);
}

// A bitmap image with its mask, bottom-up.
std::vector<uint8_t> BitmapImage(const CursorImageSpec& s) {
  std::vector<uint32_t> palette;
  if (s.bits <= 8) {
    palette.push_back(0);  // transparent pixels are black under the mask
    for (uint32_t p : s.argb) {
      const uint32_t rgb = p & 0x00FFFFFFu;
      // Opaque black shares entry 0, since the search finds it there.
      if (!Transparent(p) && std::find(palette.begin(), palette.end(), rgb) == palette.end()) palette.push_back(rgb);
    }
  }
  std::vector<uint8_t> out;
  U32(out, 40);
  U32(out, static_cast<uint32_t>(s.width));
  // The height field counts the colour rows and the mask rows together, so a 32-pixel image stores
  // 64.
  U32(out, static_cast<uint32_t>(2 * s.height));
  U16(out, 1);
  U16(out, static_cast<uint32_t>(s.bits));
  U32(out, 0);
  U32(out, 0);
  U32(out, 0);
  U32(out, 0);
  U32(out, static_cast<uint32_t>(palette.size()));
  U32(out, 0);
  for (uint32_t c : palette) U32(out, c);
  // Rows are padded to whole 32-bit words: width 5 at 24 bits has 15 bytes of pixels and a stride
  // of 16.
  const size_t stride = ((static_cast<size_t>(s.width) * s.bits + 31) / 32) * 4;
  const size_t maskStride = ((static_cast<size_t>(s.width) + 31) / 32) * 4;
  for (int32_t y = s.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int32_t x = 0; x < s.width; ++x) {
      const uint32_t p = s.argb[static_cast<size_t>(y) * s.width + x];
      const uint32_t rgb = Transparent(p) ? 0 : (p & 0x00FFFFFFu);
      uint32_t index = 0;
      // The search finds an entry in every case, because the palette was built from these same
      // pixels with the same black for transparent ones.
      if (s.bits <= 8) index = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), rgb) - palette.begin());
      switch (s.bits) {
        case 1:
          // The leftmost pixel is the highest bit: x = 10 lands in bit 5 of byte 1.
          row[x / 8] |= static_cast<uint8_t>((index & 1) << (7 - x % 8));
          break;
        case 4:
          row[x / 2] |= static_cast<uint8_t>((index & 0xF) << (x % 2 == 0 ? 4 : 0));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(index);
          break;
        case 24:
          row[3 * x] = static_cast<uint8_t>(rgb);
          row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
          break;
        default:
          // Writes the whole value, B, G, R, A, so alpha and the colour of transparent pixels are
          // kept.
          for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(p >> (8 * i));
          break;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int32_t y = s.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int32_t x = 0; x < s.width; ++x) {
      // A set bit means transparent. Only alpha 0 sets it; a pixel of alpha 1 counts as covered.
      if (Transparent(s.argb[static_cast<size_t>(y) * s.width + x]))
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The length leaves out the pad byte that keeps the next chunk on an even offset: 5 data bytes
// record 5 but occupy 6.
void Chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
  Id(out, id);
  U32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
}

}  // namespace

std::vector<uint8_t> CursorFileEncode(const std::vector<CursorImageSpec>& images, uint16_t type) {
  std::vector<std::vector<uint8_t>> data;
  for (const CursorImageSpec& s : images) data.push_back(s.bits == 0 ? PngImage(s) : BitmapImage(s));
  std::vector<uint8_t> out;
  U16(out, 0);
  U16(out, type);
  U16(out, static_cast<uint32_t>(images.size()));
  // Image data starts after the 6-byte header and 16 bytes per entry, at 38 for two images.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const CursorImageSpec& s = images[i];
    // One byte cannot hold 256, which is stored as 0.
    out.push_back(static_cast<uint8_t>(s.width >= 256 ? 0 : s.width));
    out.push_back(static_cast<uint8_t>(s.height >= 256 ? 0 : s.height));
    // Colour count: 2 for 1 bit, 16 for 4 bits, 0 for the rest and for PNG.
    out.push_back(static_cast<uint8_t>(s.bits > 0 && s.bits < 8 ? 1u << s.bits : 0));
    out.push_back(0);
    // These two fields hold the hot spot in a cursor, but planes and bit depth in an icon.
    U16(out, static_cast<uint32_t>(type == 2 ? s.hotX : 1));
    U16(out, static_cast<uint32_t>(type == 2 ? s.hotY : s.bits));
    U32(out, static_cast<uint32_t>(data[i].size()));
    U32(out, offset);
    offset += static_cast<uint32_t>(data[i].size());
  }
  for (const std::vector<uint8_t>& d : data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

std::vector<uint8_t> CursorFileSolid(int32_t w, int32_t h, uint32_t argb, int32_t hotX, int32_t hotY, int bits) {
  CursorImageSpec s;
  s.width = w;
  s.height = h;
  s.argb.assign(static_cast<size_t>(w) * h, argb);
  s.hotX = hotX;
  s.hotY = hotY;
  s.bits = bits;
  return CursorFileEncode({s});
}

std::vector<uint8_t> AniFileEncode(const AniSpec& spec) {
  const bool sequenced = !spec.sequence.empty();
  // A count given in the spec wins, even 0, so the header can disagree with the chunks that
  // follow.
  const uint32_t frames =
      spec.frameCount >= 0 ? static_cast<uint32_t>(spec.frameCount) : static_cast<uint32_t>(spec.frames.size());
  const uint32_t steps = spec.stepCount >= 0 ? static_cast<uint32_t>(spec.stepCount)
                         : sequenced         ? static_cast<uint32_t>(spec.sequence.size())
                                             : frames;
  std::vector<uint8_t> header;
  // The header's own size: nine 32-bit fields.
  U32(header, 36);
  U32(header, frames);
  U32(header, steps);
  for (int i = 0; i < 4; ++i) U32(header, 0);  // width, height, bits, planes
  U32(header, spec.defaultRate);
  U32(header, spec.flags | (sequenced ? 2u : 0u));
  std::vector<uint8_t> body;
  Id(body, "ACON");
  Chunk(body, "anih", header);
  if (!spec.rates.empty()) {
    std::vector<uint8_t> rates;
    for (uint32_t r : spec.rates) U32(rates, r);
    Chunk(body, "rate", rates);
  }
  if (sequenced) {
    std::vector<uint8_t> sequence;
    for (uint32_t f : spec.sequence) U32(sequence, f);
    Chunk(body, "seq ", sequence);
  }
  std::vector<uint8_t> list;
  Id(list, "fram");
  for (const std::vector<uint8_t>& f : spec.frames) Chunk(list, "icon", f);
  Chunk(body, "LIST", list);
  std::vector<uint8_t> out;
  Id(out, "RIFF");
  // Counts "ACON" and the chunks, but not the 8 bytes of "RIFF" and this field.
  U32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kiru::test
