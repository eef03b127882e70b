// Feeds arbitrary bytes to the RIFF WAVE parser and, when it yields samples,
// reads every one of them.
#include <cstdint>
#include <vector>

#include "sound/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  kiru::WaveFormat format;
  std::vector<uint8_t> samples;
  kiru::WaveMemoryParse(bytes.data(), bytes.size(), format, samples);
  if (samples.size() > size) __builtin_trap();
  volatile uint32_t sum = format.Channels;
  for (uint8_t b : samples) sum = sum + b;
  return 0;
}
