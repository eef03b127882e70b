// Feeds arbitrary bytes to the PNG decoders, as an image and as a mask.
#include <cstdint>
#include <vector>

#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  kiru::Surface image;
  image.SurfacePngDecode(bytes.data(), bytes.size());
  kiru::fuzz::SurfaceExercise(image);
  kiru::Surface masked;
  if (masked.SurfaceBufferCreate(13, 7, 32)) {
    masked.SurfaceMaskPngDecode(bytes.data(), bytes.size());
    kiru::fuzz::SurfaceExercise(masked);
  }
  return 0;
}
