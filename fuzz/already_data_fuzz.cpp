// Feeds arbitrary bytes to the Already.dat reader; the entries it makes
// must survive a write and a read unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "shell/already_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiru::AlreadyDataList list;
  if (!kiru::AlreadyDataApply(std::span<const uint8_t>(data, size), list)) return 0;
  const std::vector<uint8_t> first = kiru::AlreadyDataBuild(list);
  kiru::AlreadyDataList again;
  if (!kiru::AlreadyDataApply(first, again)) std::abort();
  if (kiru::AlreadyDataBuild(again) != first) std::abort();
  return 0;
}
