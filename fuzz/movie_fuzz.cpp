// Feeds arbitrary bytes to the movie decoder as the movie player uses it:
// opened from the bytes alone (nothing else is opened), pictures converted
// to a small size, and every packet read and decoded to the end. The
// decoder's bounds must end every input.
#include <cstdint>

#include "sound/movie_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<kiru::MovieDecoder> d = kiru::MovieDecoder::Open(kiru::MovieSource::Memory(data, size));
  if (d == nullptr) return 0;
  d->PictureSizeSet(48, 32);
  volatile uint64_t sum = 0;
  kiru::MovieOutput out;
  out.picture = [&sum](int64_t ms, int64_t, const uint32_t* pixels, int32_t width, int32_t height) {
    if (width != 48 || height != 32) __builtin_trap();
    sum = sum + static_cast<uint64_t>(ms) + pixels[0] + pixels[static_cast<size_t>(width) * height - 1];
  };
  out.sound = [&sum](int64_t ms, const int16_t* samples, size_t frames) {
    sum = sum + static_cast<uint64_t>(ms) + static_cast<uint16_t>(samples[2 * frames - 1]);
  };
  while (d->Step(out)) {
  }
  return 0;
}
