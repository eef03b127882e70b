// Feeds arbitrary bytes to the Ogg Vorbis decoders from memory: the whole
// file into samples and into a WAVE image, and the stream read in pieces,
// rewound and read again.
#include <cstdint>
#include <vector>

#include "sound/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  kiru::WaveFormat format;
  std::vector<uint8_t> samples;
  // The WAVE maker reports a file that does not open on stderr: it only
  // gets the files that open.
  if (kiru::OggMemoryDecode(bytes.data(), bytes.size(), format, samples)) {
    std::vector<uint8_t> wave;
    const int64_t n = kiru::OggMemoryToWave(bytes.data(), bytes.size(), wave);
    if (n >= 0 && static_cast<uint64_t>(n) != wave.size()) __builtin_trap();
  }
  kiru::OggMemoryStream stream;
  if (kiru::OggMemoryStreamOpen(stream, bytes.data(), bytes.size())) {
    uint64_t total = 0;
    kiru::OggMemoryStreamFormatGet(stream, format, &total);
    std::vector<uint8_t> piece(4099);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 64; ++i) {
        if (kiru::OggMemoryStreamRead(stream, piece.data(), static_cast<int32_t>(piece.size())) <= 0) break;
      }
      kiru::OggMemoryStreamRewind(stream);
    }
    kiru::OggMemoryStreamClose(stream);
  }
  return 0;
}
