// Builds component archive files for tests: a 24-byte header, the names, the
// data and then the index, in the layout that the engine reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiru::test {

struct ArchiveEntry {
  std::string name;  // Shift-JIS bytes
  std::vector<uint8_t> data;
};

struct ArchiveImage {
  std::vector<uint8_t> bytes;
  uint32_t indexOffset = 0;  // index entry i is at indexOffset + 20 * i
};

ArchiveImage ArchiveBuild(const std::vector<ArchiveEntry>& entries);

// Writes the archive to a host path. False when the file cannot be written.
bool ArchiveWrite(const std::string& hostPath, const std::vector<ArchiveEntry>& entries);

// Bytes of a string, for ArchiveEntry::data.
std::vector<uint8_t> Bytes(const std::string& text);

// Little-endian u32 read and write inside an image, for tests that damage one.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace kiru::test
