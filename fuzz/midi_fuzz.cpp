// Feeds arbitrary bytes to the MIDI player's file check: a Standard MIDI File
// or an RMID file unwrapped to the one in its "data" chunk. What it finds
// must lie inside the bytes and begin with a whole SMF header.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sound/midi_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::span<const uint8_t> smf;
  if (!kiru::MidiImageUnwrap(bytes, smf)) return 0;
  if (smf.data() < bytes.data() || smf.data() + smf.size() > bytes.data() + bytes.size()) __builtin_trap();
  if (smf.size() < 14 || std::memcmp(smf.data(), "MThd", 4) != 0) __builtin_trap();
  volatile uint32_t sum = 0;
  for (uint8_t b : smf) sum = sum + b;
  return 0;
}
