#include "script/command_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kiru {
namespace {

// Whether no name repeats another (sorted, so that the check stays cheap
// for the compiler).
consteval bool NamesUnique() {
  std::array<std::string_view, kCommandCount> sorted{};
  for (int32_t i = 0; i < kCommandCount; ++i) sorted[i] = kCommandNames[i];
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
static_assert(NamesUnique(), "command names are unique");

}  // namespace

int32_t CommandFind(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < kCommandCount; ++i) {
    if (std::strcmp(kCommandNames[i], name) == 0) return i;
  }
  return -1;
}

bool CommandNameCheck(const char* word) { return CommandFind(word) >= 0; }

}  // namespace kiru
