// Compiles arbitrary bytes: no crash, hang or sanitizer report, and every
// compiled script refers only to storage inside it.
#include <cstddef>
#include <cstdint>

#include "fuzz/compile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiru::CompiledScript compiled;
  kiru::fuzz::FuzzCompile(data, size, compiled);
  return 0;
}
