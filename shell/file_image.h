// Reading the parts of a file held whole in memory (a save file): a part is
// an (offset, length) pair of the file, and one that does not lie inside the
// image is absent, so nothing is read beyond it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "platform/byte_order.h"

namespace kiru {

// A stored text: absent when its offset or length is 0 or it does not lie
// inside the file; else its bytes up to the first NUL, never past its length.
inline std::optional<std::string> FileImageText(std::span<const uint8_t> file, uint64_t offset, uint64_t length) {
  if (offset == 0 || length == 0 || !RangeInside(offset, length, file.size())) return std::nullopt;
  const auto* begin = reinterpret_cast<const char*>(file.data() + offset);
  const void* nul = std::memchr(begin, 0, static_cast<size_t>(length));
  return std::string(begin, nul != nullptr ? static_cast<const char*>(nul) : begin + length);
}

// The bytes a reading may copy out of a file: as many as the file holds.
// A file whose parts all lie apart never runs out; one whose parts point at
// the same bytes over and over would make copies many times its size.
class FileImageBudget {
 public:
  explicit FileImageBudget(uint64_t bytes) : left_(bytes) {}
  // Takes `bytes` from what is left; false (and nothing taken) when they are
  // more than that.
  bool Take(uint64_t bytes) {
    if (bytes > left_) {
      exceeded_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  bool Exceeded() const { return exceeded_; }

 private:
  uint64_t left_;
  bool exceeded_ = false;
};

}  // namespace kiru
