#include "sound/decode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace kiru {

namespace {

// Holes (lost pages) stepped over in a row before a read gives up.
constexpr int kHoleLimit = 64;
// The first block of a whole-file decode is the size the file states, up to
// this many times the file's own size (plus a megabyte); a file that claims
// more grows its block as it really decodes.
constexpr uint64_t kDecodeReserveRatio = 256;
constexpr uint64_t kDecodeReserveExtra = 1u << 20;

bool FourCC(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

size_t OggMemoryRead(void* buffer, size_t size, size_t count, void* source) {
  auto* s = static_cast<OggMemoryStream*>(source);
  if (size == 0 || s->Position >= s->Size) return 0;
  const size_t items = std::min(count, (s->Size - s->Position) / size);
  std::memcpy(buffer, s->Data + s->Position, items * size);
  s->Position += items * size;
  return items;
}

// Seeks inside the image only: a target before the start or past the end is
// clamped to it.
int OggMemorySeek(void* source, ogg_int64_t offset, int origin) {
  auto* s = static_cast<OggMemoryStream*>(source);
  int64_t base;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(s->Position);
      break;
    case SEEK_END:
      base = static_cast<int64_t>(s->Size);
      break;
    default:
      return 0;
  }
  int64_t target;
  if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target)) target = offset < 0 ? 0 : INT64_MAX;
  s->Position = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(s->Size)));
  return 0;
}

int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) { return static_cast<long>(static_cast<OggMemoryStream*>(source)->Position); }

const ov_callbacks kOggMemoryCallbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};

// One ov_read of at most n bytes (little-endian, 16-bit, signed), stepping
// over holes.
long ReadSome(OggVorbis_File* decoder, uint8_t* buffer, size_t n) {
  const int want = static_cast<int>(std::min<size_t>(n, INT_MAX));
  for (int holes = 0;; ++holes) {
    int bitstream = 0;
    const long r = ov_read(decoder, reinterpret_cast<char*>(buffer), want, 0, 2, 1, &bitstream);
    if (r != OV_HOLE || holes >= kHoleLimit) return r;
  }
}

// Decodes the whole stream into `out` after `prefix` bytes. The length is
// the stream's own sample count (at most kSoundDecodeMax); strict: a decoder
// error other than OV_EINVAL (nothing more to read) fails the decode, else it
// ends it with what came before.
bool DecodeAll(OggMemoryStream& stream, size_t prefix, std::vector<uint8_t>& out, bool strict) {
  WaveFormat format;
  uint64_t claim = 0;
  OggMemoryStreamFormatGet(stream, format, &claim);
  const uint64_t limit = claim > 0 ? std::min<uint64_t>(claim, kSoundDecodeMax) : kSoundDecodeMax;
  const uint64_t reserve = std::min<uint64_t>(limit, stream.Size * kDecodeReserveRatio + kDecodeReserveExtra);
  out.assign(prefix + reserve, 0);
  size_t filled = 0;
  for (;;) {
    if (filled == out.size() - prefix) {
      if (filled >= limit) break;
      const uint64_t grown = std::min<uint64_t>(limit, std::max<uint64_t>(2 * filled, kDecodeReserveExtra));
      out.resize(prefix + grown, 0);
    }
    const long r = ReadSome(stream.Decoder.get(), out.data() + prefix + filled, out.size() - prefix - filled);
    if (r == 0) break;
    if (r < 0) {
      if (strict && r != OV_EINVAL) {
        out.clear();
        return false;
      }
      break;
    }
    filled += static_cast<size_t>(r);
  }
  out.resize(prefix + filled);
  if (out.capacity() - out.size() > kDecodeReserveExtra) out.shrink_to_fit();
  return true;
}

}  // namespace

bool SoundImageHasMagic(const uint8_t* image, size_t size, const char* magic) {
  const size_t n = std::strlen(magic);
  return image != nullptr && size >= n && std::memcmp(image, magic, n) == 0;
}

bool WaveMemoryParse(const uint8_t* image, size_t size, WaveFormat& format, std::vector<uint8_t>& samples) {
  samples.clear();
  if (image == nullptr) return true;
  // The RIFF chunk of form "WAVE" among the chunks at the top.
  uint64_t pos = 0;
  uint64_t riffEnd = 0;
  bool found = false;
  while (pos + 12 <= size) {
    const uint32_t chunkSize = LeU32At(image + pos + 4);
    if (FourCC(image + pos, "RIFF") && FourCC(image + pos + 8, "WAVE")) {
      riffEnd = std::min<uint64_t>(pos + 8 + chunkSize, size);
      found = true;
      break;
    }
    pos += 8 + static_cast<uint64_t>(chunkSize) + (chunkSize & 1);
  }
  if (!found) return true;
  // The first chunk inside it holds the format, whatever its name.
  pos += 12;
  if (pos + 8 > size) return true;
  const uint32_t formatSize = LeU32At(image + pos + 4);
  const uint8_t* fmt = image + pos + 8;
  if (pos + 8 + 18 > size || LeU16At(fmt) != 1) return true;
  pos += 8 + static_cast<uint64_t>(formatSize) + (formatSize & 1);
  // The "data" chunk after it, inside the RIFF chunk.
  while (pos + 8 <= riffEnd) {
    const uint32_t chunkSize = LeU32At(image + pos + 4);
    if (FourCC(image + pos, "data")) {
      const uint64_t start = pos + 8;
      const uint64_t length = std::min<uint64_t>(chunkSize, size - start);
      samples.assign(image + start, image + start + length);
      format.FormatTag = 1;
      format.Channels = LeU16At(fmt + 2);
      format.SamplesPerSec = LeU32At(fmt + 4);
      format.AvgBytesPerSec = LeU32At(fmt + 8);
      format.BlockAlign = LeU16At(fmt + 12);
      format.BitsPerSample = LeU16At(fmt + 14);
      return true;
    }
    pos += 8 + static_cast<uint64_t>(chunkSize) + (chunkSize & 1);
  }
  return true;
}

OggMemoryStream::OggMemoryStream() = default;

OggMemoryStream::~OggMemoryStream() { OggMemoryStreamClose(*this); }

bool OggMemoryStreamOpen(OggMemoryStream& stream, const uint8_t* image, size_t size) {
  OggMemoryStreamClose(stream);
  stream.Data = image;
  stream.Size = image != nullptr ? size : 0;
  stream.Position = 0;
  stream.Decoder = std::make_unique<OggVorbis_File>();
  if (ov_open_callbacks(&stream, stream.Decoder.get(), nullptr, 0, kOggMemoryCallbacks) != 0) {
    // A failed open leaves the decoder cleared.
    stream.Decoder.reset();
    return false;
  }
  stream.Info = ov_info(stream.Decoder.get(), -1);
  if (stream.Info == nullptr) {
    OggMemoryStreamClose(stream);
    return false;
  }
  return true;
}

bool OggMemoryStreamFormatGet(OggMemoryStream& stream, WaveFormat& format, uint64_t* totalSize) {
  const uint16_t channels = stream.Info != nullptr ? static_cast<uint16_t>(stream.Info->channels) : 0;
  const uint32_t rate = stream.Info != nullptr ? static_cast<uint32_t>(stream.Info->rate) : 0;
  format = WaveFormatPcm16(channels, rate);
  if (totalSize != nullptr) {
    const ogg_int64_t frames = stream.Decoder ? ov_pcm_total(stream.Decoder.get(), -1) : -1;
    *totalSize = frames > 0 ? static_cast<uint64_t>(frames) * channels * 2 : 0;
  }
  return true;
}

int32_t OggMemoryStreamRead(OggMemoryStream& stream, uint8_t* buffer, int32_t n) {
  if (!stream.Decoder) return 0;
  int32_t sum = 0;
  while (sum < n) {
    const long r = ReadSome(stream.Decoder.get(), buffer + sum, static_cast<size_t>(n - sum));
    if (r < 0) return sum > 0 ? sum : static_cast<int32_t>(r);
    if (r == 0) return sum;
    sum += static_cast<int32_t>(r);
  }
  return sum;
}

bool OggMemoryStreamRewind(OggMemoryStream& stream) {
  if (stream.Decoder) ov_raw_seek(stream.Decoder.get(), 0);
  return true;
}

bool OggMemoryStreamClose(OggMemoryStream& stream) {
  if (stream.Decoder) ov_clear(stream.Decoder.get());
  stream.Decoder.reset();
  stream.Info = nullptr;
  return true;
}

bool OggMemoryDecode(const uint8_t* image, size_t size, WaveFormat& format, std::vector<uint8_t>& samples) {
  samples.clear();
  OggMemoryStream stream;
  if (!OggMemoryStreamOpen(stream, image, size)) return false;
  OggMemoryStreamFormatGet(stream, format, nullptr);
  DecodeAll(stream, 0, samples, false);
  return true;
}

int64_t OggMemoryToWave(const uint8_t* image, size_t size, std::vector<uint8_t>& wave) {
  wave.clear();
  OggMemoryStream stream;
  if (!OggMemoryStreamOpen(stream, image, size)) {
    std::fputs("Input does not appear to be an Ogg bitstream.\n", stderr);
    return -1;
  }
  WaveFormat format;
  OggMemoryStreamFormatGet(stream, format, nullptr);
  if (!DecodeAll(stream, kWaveImageHeaderSize, wave, true)) return -1;
  const auto n = static_cast<uint32_t>(wave.size() - kWaveImageHeaderSize);
  uint8_t* h = wave.data();
  std::memcpy(h, "RIFF", 4);
  LeU32Put(h + 4, n + 38);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  LeU32Put(h + 16, 18);
  LeU16Put(h + 20, 1);
  LeU16Put(h + 22, format.Channels);
  LeU32Put(h + 24, format.SamplesPerSec);
  LeU32Put(h + 28, format.SamplesPerSec * format.Channels * 2);
  LeU16Put(h + 32, static_cast<uint16_t>(format.Channels * 2));
  LeU16Put(h + 34, 16);
  LeU16Put(h + 36, 18);
  std::memcpy(h + 38, "data", 4);
  LeU32Put(h + 42, n);
  return static_cast<int64_t>(wave.size());
}

}  // namespace kiru
