// Sound file images into 16-bit PCM: RIFF WAVE images through a chunk walker,
// Ogg Vorbis images through vorbisfile reading from memory. Ogg Vorbis comes
// in three forms: the whole file into samples (static buffers), the whole
// file into a RIFF WAVE image (the one-sound player without a device, which
// plays WAV images only), and a stream that decodes a requested number of
// bytes at a time (streamed sounds).
//
// Sizes never exceed the data actually there: a WAV data chunk is cut to the
// bytes the image holds, and an Ogg Vorbis file decodes to the samples its
// decoder delivers (ov_pcm_total, never more than kSoundDecodeMax bytes).
// The functions keep no shared state; a stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio.h"

struct OggVorbis_File;
struct vorbis_info;

namespace kiru {

// The most bytes of samples a file decodes to (the largest sound buffer).
inline constexpr uint32_t kSoundDecodeMax = kAudioBufferSizeMax;
// Size of the header of the WAVE image made from an Ogg Vorbis file.
inline constexpr uint32_t kWaveImageHeaderSize = 46;

// Whether an image begins with these bytes (and is long enough to hold them).
bool SoundImageHasMagic(const uint8_t* image, size_t size, const char* magic);

// A RIFF WAVE image: the first chunk inside the "WAVE" form must hold a PCM
// wave format (18 bytes are read, across its end when it is shorter), then
// the "data" chunk is looked up. Always true; `samples` is empty on failure
// (the format is then left as it was).
bool WaveMemoryParse(const uint8_t* image, size_t size, WaveFormat& format, std::vector<uint8_t>& samples);

// The decoder over an Ogg Vorbis file image (the image is not owned and must
// outlive the stream).
struct OggMemoryStream {
  OggMemoryStream();
  ~OggMemoryStream();
  OggMemoryStream(const OggMemoryStream&) = delete;
  OggMemoryStream& operator=(const OggMemoryStream&) = delete;

  const uint8_t* Data = nullptr;
  size_t Position = 0;
  size_t Size = 0;
  std::unique_ptr<OggVorbis_File> Decoder;  // null while closed
  vorbis_info* Info = nullptr;
};

// True when the decoder opened and the stream information is available.
bool OggMemoryStreamOpen(OggMemoryStream& stream, const uint8_t* image, size_t size);
// The stream's format (16-bit PCM at its channels and rate) and, when asked
// for, the byte size of all its samples (ov_pcm_total, 0 when unknown).
bool OggMemoryStreamFormatGet(OggMemoryStream& stream, WaveFormat& format, uint64_t* totalSize);
// Decodes up to n bytes: the bytes written (0 at the end of the file), or the
// decoder's negative code when an error came before the first byte. A hole
// in the data is stepped over.
int32_t OggMemoryStreamRead(OggMemoryStream& stream, uint8_t* buffer, int32_t n);
// The next read starts at the first sample again.
bool OggMemoryStreamRewind(OggMemoryStream& stream);
// Frees the decoder state (the record stays the caller's).
bool OggMemoryStreamClose(OggMemoryStream& stream);

// The whole file into samples; false when it is not Ogg Vorbis.
bool OggMemoryDecode(const uint8_t* image, size_t size, WaveFormat& format, std::vector<uint8_t>& samples);
// The whole file into a RIFF WAVE image with a 46-byte header: the image
// size, or -1 (the image left empty) when the file is not Ogg Vorbis or the
// decoder fails.
int64_t OggMemoryToWave(const uint8_t* image, size_t size, std::vector<uint8_t>& wave);

}  // namespace kiru
