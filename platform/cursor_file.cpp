#include "platform/cursor_file.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/byte_order.h"

namespace kiru {

namespace {

constexpr size_t kDirectoryHeaderSize = 6;
constexpr size_t kDirectoryEntrySize = 16;
constexpr size_t kBitmapHeaderSize = 40;
constexpr uint32_t kBitmapPlain = 0;      // uncompressed
constexpr uint32_t kBitmapBitFields = 3;  // uncompressed with colour masks (32 bits only)
constexpr uint32_t kAniIconFrames = 0x1;  // the frames are cursor or icon files
constexpr uint32_t kAniSequence = 0x2;    // a "seq " chunk orders the steps

// The bytes of the file that a parse may read: every read goes through
// these checks.
struct Bytes {
  const uint8_t* data;
  size_t size;

  bool Has(uint64_t offset, uint64_t length) const { return RangeInside(offset, length, size); }
  uint16_t U16(size_t at) const { return LeU16At(data + at); }
  uint32_t U32(size_t at) const { return LeU32At(data + at); }
  int32_t I32(size_t at) const { return LeI32At(data + at); }
  Bytes Sub(size_t offset, size_t length) const { return Bytes{data + offset, length}; }
};

// Counts the pixels decoded so far, against the bound for one file.
struct PixelBudget {
  size_t left = kCursorPixelsMax;
  bool Take(int32_t width, int32_t height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (n > left) return false;
    left -= n;
    return true;
  }
};

bool PngSignature(const Bytes& b) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size >= 8 && std::memcmp(b.data, kSignature, 8) == 0;
}

bool PngImageDecode(const Bytes& b, PixelBudget& budget, CursorFrame& frame) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, b.data, b.size) == 0) return false;
  const bool sized = image.width >= 1 && image.height >= 1 && image.width <= kCursorSideMax &&
                     image.height <= kCursorSideMax &&
                     budget.Take(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  if (!sized) {
    png_image_free(&image);
    return false;
  }
  frame.width = static_cast<int32_t>(image.width);
  frame.height = static_cast<int32_t>(image.height);
  // BGRA bytes are the 0xAARRGGBB words on this little-endian layout.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
  for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = LeU32At(pixels.data() + 4 * i);
  return true;
}

// A device-independent bitmap with its mask below (height counts both).
bool BitmapImageDecode(const Bytes& b, PixelBudget& budget, CursorFrame& frame) {
  if (!b.Has(0, kBitmapHeaderSize)) return false;
  const uint32_t headerSize = b.U32(0);
  if (headerSize < kBitmapHeaderSize || !b.Has(0, headerSize)) return false;
  const int32_t width = b.I32(4);
  const int32_t doubleHeight = b.I32(8);
  const uint16_t bits = b.U16(14);
  const uint32_t compression = b.U32(16);
  uint32_t coloursUsed = b.U32(32);
  // The mask makes the stored height twice the picture's; a picture stored
  // top-down (a negative height) is no icon image.
  if (width < 1 || width > kCursorSideMax || doubleHeight < 2 || doubleHeight > 2 * kCursorSideMax) return false;
  const int32_t height = doubleHeight / 2;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (compression != kBitmapPlain && !(compression == kBitmapBitFields && bits == 32)) return false;

  uint64_t at = headerSize;
  // A BITMAPINFOHEADER with bit fields keeps its three masks after it; the
  // later headers hold them inside.
  if (compression == kBitmapBitFields && headerSize == kBitmapHeaderSize) at += 12;
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t most = 1u << bits;
    if (coloursUsed == 0 || coloursUsed > most) coloursUsed = most;
    if (!b.Has(at, uint64_t{coloursUsed} * 4)) return false;
    palette.resize(most, 0xFF000000u);
    for (uint32_t i = 0; i < coloursUsed; ++i) palette[i] = 0xFF000000u | (b.U32(at + 4 * i) & 0x00FFFFFFu);
    at += uint64_t{coloursUsed} * 4;
  }
  const uint64_t stride = ((uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32) * 4;
  const uint64_t maskStride = ((uint64_t{static_cast<uint32_t>(width)} + 31) / 32) * 4;
  const uint64_t colourAt = at;
  const uint64_t maskAt = colourAt + stride * static_cast<uint32_t>(height);
  if (!b.Has(colourAt, stride * static_cast<uint32_t>(height))) return false;
  // A 32-bit picture may come without its mask: its alpha says everything.
  const bool hasMask = b.Has(maskAt, maskStride * static_cast<uint32_t>(height));
  if (!hasMask && bits != 32) return false;
  if (!budget.Take(width, height)) return false;

  frame.width = width;
  frame.height = height;
  frame.pixels.assign(static_cast<size_t>(width) * height, 0);
  bool anyAlpha = false;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up.
    const uint8_t* row = b.data + colourAt + stride * static_cast<uint32_t>(height - 1 - y);
    uint32_t* out = frame.pixels.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      switch (bits) {
        case 1:
          pixel = palette[(row[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          pixel = palette[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF];
          break;
        case 8:
          pixel = palette[row[x]];
          break;
        case 24:
          pixel = 0xFF000000u | uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
          break;
        default:
          pixel = LeU32At(row + 4 * x);
          if ((pixel >> 24) != 0) anyAlpha = true;
          break;
      }
      out[x] = pixel;
    }
  }
  if (bits == 32 && anyAlpha) return true;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* mask = hasMask ? b.data + maskAt + maskStride * static_cast<uint32_t>(height - 1 - y) : nullptr;
    uint32_t* out = frame.pixels.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const bool masked = mask != nullptr && ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
      const uint32_t colour = out[x] & 0x00FFFFFFu;
      if (!masked) {
        out[x] = 0xFF000000u | colour;
      } else {
        // Transparent over black; an inverting pixel shows black.
        out[x] = colour == 0 ? 0u : 0xFF000000u;
      }
    }
  }
  return true;
}

// A cursor or icon file: its directory, then the image nearest to 32 x 32.
bool DirectoryFileParse(const Bytes& b, PixelBudget& budget, CursorFrame& frame) {
  if (!b.Has(0, kDirectoryHeaderSize)) return false;
  const uint16_t type = b.U16(2);
  const uint16_t count = b.U16(4);
  if (b.U16(0) != 0 || (type != 1 && type != 2) || count == 0) return false;
  if (!b.Has(kDirectoryHeaderSize, uint64_t{count} * kDirectoryEntrySize)) return false;
  int best = -1;
  int bestDistance = std::numeric_limits<int>::max();
  int bestColours = -1;
  for (int i = 0; i < count; ++i) {
    const size_t e = kDirectoryHeaderSize + static_cast<size_t>(i) * kDirectoryEntrySize;
    const int w = b.data[e] == 0 ? 256 : b.data[e];
    const int h = b.data[e + 1] == 0 ? 256 : b.data[e + 1];
    const int colours = b.data[e + 2] == 0 ? 256 : b.data[e + 2];
    const int distance = std::abs(w - 32) + std::abs(h - 32);
    if (distance < bestDistance || (distance == bestDistance && colours > bestColours)) {
      best = i;
      bestDistance = distance;
      bestColours = colours;
    }
  }
  const size_t e = kDirectoryHeaderSize + static_cast<size_t>(best) * kDirectoryEntrySize;
  const uint32_t length = b.U32(e + 8);
  const uint32_t offset = b.U32(e + 12);
  if (!b.Has(offset, length)) return false;
  const Bytes image = b.Sub(offset, length);
  const bool decoded =
      PngSignature(image) ? PngImageDecode(image, budget, frame) : BitmapImageDecode(image, budget, frame);
  if (!decoded) return false;
  if (type == 2) {
    frame.hotX = b.U16(e + 4);
    frame.hotY = b.U16(e + 6);
  } else {
    frame.hotX = frame.width / 2;
    frame.hotY = frame.height / 2;
  }
  // A hot spot outside the picture points at its nearest edge.
  if (frame.hotX >= frame.width) frame.hotX = frame.width - 1;
  if (frame.hotY >= frame.height) frame.hotY = frame.height - 1;
  return true;
}

// ---- animated cursors ------------------------------------------------------

bool FourCc(const Bytes& b, size_t at, const char* id) { return std::memcmp(b.data + at, id, 4) == 0; }

// One chunk of a RIFF list: its id at `at`, its data after the eight-byte
// head. The data must lie inside the list; the pad byte that keeps the next
// chunk even may be missing after the last one.
struct Chunk {
  size_t at = 0;
  size_t dataAt = 0;
  size_t length = 0;
};

bool ChunkNext(const Bytes& list, size_t& pos, Chunk& chunk) {
  if (!list.Has(pos, 8)) return false;
  const uint32_t length = list.U32(pos + 4);
  if (!list.Has(pos + 8, length)) return false;
  chunk.at = pos;
  chunk.dataAt = pos + 8;
  chunk.length = length;
  pos = chunk.dataAt + length + (length & 1);
  return true;
}

struct AniParts {
  bool header = false;
  uint32_t frames = 0;
  uint32_t steps = 0;
  uint32_t defaultRate = 0;
  uint32_t flags = 0;
  const uint8_t* rates = nullptr;
  size_t rateCount = 0;
  const uint8_t* sequence = nullptr;
  size_t sequenceCount = 0;
  std::vector<Bytes> icons;
};

bool FramesListRead(const Bytes& list, AniParts& parts) {
  size_t pos = 0;
  Chunk chunk;
  while (pos < list.size) {
    if (!ChunkNext(list, pos, chunk)) return false;
    if (!FourCc(list, chunk.at, "icon")) continue;
    if (parts.icons.size() >= kCursorFramesMax) return false;
    parts.icons.push_back(list.Sub(chunk.dataAt, chunk.length));
  }
  return true;
}

bool AniChunksRead(const Bytes& riff, AniParts& parts) {
  size_t pos = 12;
  Chunk chunk;
  while (pos < riff.size) {
    if (!ChunkNext(riff, pos, chunk)) return false;
    const Bytes data = riff.Sub(chunk.dataAt, chunk.length);
    if (FourCc(riff, chunk.at, "anih")) {
      if (data.size < 36) return false;
      parts.header = true;
      parts.frames = data.U32(4);
      parts.steps = data.U32(8);
      parts.defaultRate = data.U32(28);
      parts.flags = data.U32(32);
    } else if (FourCc(riff, chunk.at, "rate")) {
      parts.rates = data.data;
      parts.rateCount = data.size / 4;
    } else if (FourCc(riff, chunk.at, "seq ")) {
      parts.sequence = data.data;
      parts.sequenceCount = data.size / 4;
    } else if (FourCc(riff, chunk.at, "LIST") && data.size >= 4 && FourCc(data, 0, "fram")) {
      if (!FramesListRead(data.Sub(4, data.size - 4), parts)) return false;
    }
  }
  return true;
}

uint32_t RateMs(uint32_t jiffies) {
  if (jiffies == 0) jiffies = 1;
  // Rates beyond a day are a day.
  constexpr uint32_t kDayJiffies = 24u * 60 * 60 * 60;
  if (jiffies > kDayJiffies) jiffies = kDayJiffies;
  return static_cast<uint32_t>(uint64_t{jiffies} * 1000 / 60);
}

bool AniFileParse(const Bytes& file, PixelBudget& budget, CursorImage& out) {
  // The RIFF length may claim more or less than the file holds: what lies
  // inside both counts.
  const uint64_t claimed = uint64_t{file.U32(4)} + 8;
  const Bytes riff = file.Sub(0, claimed < file.size ? static_cast<size_t>(claimed) : file.size);
  AniParts parts;
  if (!AniChunksRead(riff, parts) || !parts.header) return false;
  if ((parts.flags & kAniIconFrames) == 0) return false;
  if (parts.frames == 0 || parts.frames > parts.icons.size()) return false;

  // Without a sequence the frames follow one another, one step each.
  const bool sequenced = (parts.flags & kAniSequence) != 0 && parts.sequence != nullptr;
  const uint64_t stepCount = sequenced ? parts.steps : parts.frames;
  if (stepCount == 0 || stepCount > kCursorStepsMax) return false;
  if (sequenced && parts.sequenceCount < stepCount) return false;
  const bool rated = parts.rates != nullptr && parts.rateCount >= stepCount;

  out.frames.resize(parts.frames);
  for (uint32_t i = 0; i < parts.frames; ++i) {
    if (!DirectoryFileParse(parts.icons[i], budget, out.frames[i])) return false;
  }
  out.steps.resize(static_cast<size_t>(stepCount));
  for (size_t i = 0; i < out.steps.size(); ++i) {
    const uint32_t frame = sequenced ? LeU32At(parts.sequence + 4 * i) : static_cast<uint32_t>(i);
    if (frame >= parts.frames) return false;
    out.steps[i].frame = frame;
    out.steps[i].ms = RateMs(rated ? LeU32At(parts.rates + 4 * i) : parts.defaultRate);
  }
  // One frame shown for ever is a still cursor.
  bool moves = false;
  for (const CursorStep& s : out.steps) moves = moves || s.frame != out.steps[0].frame;
  if (!moves) {
    CursorFrame shown = std::move(out.frames[out.steps[0].frame]);
    out.frames.assign(1, std::move(shown));
    out.steps.clear();
  }
  return true;
}

}  // namespace

bool CursorFileParse(const uint8_t* data, size_t size, CursorImage& out) {
  out = CursorImage{};
  if (data == nullptr) return false;
  const Bytes file{data, size};
  PixelBudget budget;
  bool ok = false;
  if (file.Has(0, 12) && FourCc(file, 0, "RIFF") && FourCc(file, 8, "ACON")) {
    ok = AniFileParse(file, budget, out);
  } else {
    CursorFrame frame;
    ok = DirectoryFileParse(file, budget, frame);
    if (ok) out.frames.push_back(std::move(frame));
  }
  if (!ok) out = CursorImage{};
  return ok;
}

}  // namespace kiru
