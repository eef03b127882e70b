// Writing a generated file in one piece, for the fixture and asset tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kiru::tools {

// Writes `bytes` as the whole of `path`; false when it could not be written.
inline bool FileWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace kiru::tools
