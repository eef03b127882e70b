// Feeds arbitrary bytes to the cursor file reader (".cur", ".ico", ".ani")
// and checks what it gives: every step names a frame, every frame holds its
// pixels and points inside itself, and nothing grows past the bounds.
#include <cstdint>
#include <vector>

#include "platform/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  kiru::CursorImage image;
  const bool ok = kiru::CursorFileParse(bytes.data(), bytes.size(), image);
  if (ok == image.frames.empty()) __builtin_trap();
  if (image.frames.size() > kiru::kCursorFramesMax || image.steps.size() > kiru::kCursorStepsMax) __builtin_trap();
  size_t pixels = 0;
  for (const kiru::CursorFrame& f : image.frames) {
    if (f.width < 1 || f.height < 1 || f.width > kiru::kCursorSideMax || f.height > kiru::kCursorSideMax) {
      __builtin_trap();
    }
    if (f.pixels.size() != static_cast<size_t>(f.width) * static_cast<size_t>(f.height)) __builtin_trap();
    if (f.hotX < 0 || f.hotY < 0 || f.hotX >= f.width || f.hotY >= f.height) __builtin_trap();
    pixels += f.pixels.size();
  }
  if (pixels > kiru::kCursorPixelsMax) __builtin_trap();
  for (const kiru::CursorStep& s : image.steps) {
    if (s.frame >= image.frames.size() || s.ms == 0) __builtin_trap();
  }
  return 0;
}
