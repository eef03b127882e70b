/*
 * Lays out a whole archive in memory and can then write it to disk. Each entry's name is followed
 * directly by its data, and offsets are taken from the buffer's size as it grows, so the index can
 * only be written after the last entry.
 */
#include "support/archive_builder.h"

#include <cstdio>

namespace kiru::test {

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  // Grows the image when the field ends past it, while GetU32 throws there instead.
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
  return v;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

ArchiveImage ArchiveBuild(const std::vector<ArchiveEntry>& entries) {
  ArchiveImage image;
  std::vector<uint8_t>& out = image.bytes;
  out.assign(24, 0);
  const char tag[] = "test archive";
  // The terminating zero is left out; the 12 characters end before the header fields at 16 and 20.
  for (size_t i = 0; i + 1 < sizeof(tag); ++i) out[i] = static_cast<uint8_t>(tag[i]);
  struct Placed {
    uint32_t nameOffset, nameLength, dataOffset, dataSize;
  };
  std::vector<Placed> placed;
  for (const ArchiveEntry& e : entries) {
    Placed p{};
    p.nameOffset = static_cast<uint32_t>(out.size());
    // The stored length counts the terminating zero. One entry "a" with 3 data bytes gets name
    // offset 24, length 2, data offset 26, and the index starts at 29.
    p.nameLength = static_cast<uint32_t>(e.name.size() + 1);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    p.dataOffset = static_cast<uint32_t>(out.size());
    p.dataSize = static_cast<uint32_t>(e.data.size());
    out.insert(out.end(), e.data.begin(), e.data.end());
    placed.push_back(p);
  }
  image.indexOffset = static_cast<uint32_t>(out.size());
  for (const Placed& p : placed) {
    size_t at = out.size();
    out.resize(at + 20, 0);
    PutU32(out, at + 0, p.nameOffset);
    PutU32(out, at + 4, p.nameLength);
    PutU32(out, at + 8, p.dataOffset);
    PutU32(out, at + 12, p.dataSize);
  }
  PutU32(out, 16, image.indexOffset);
  PutU32(out, 20, static_cast<uint32_t>(placed.size() * 20));
  return image;
}

bool ArchiveWrite(const std::string& hostPath, const std::vector<ArchiveEntry>& entries) {
  ArchiveImage image = ArchiveBuild(entries);
  std::FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(image.bytes.data(), 1, image.bytes.size(), f) == image.bytes.size();
  // Closes even after a short write, and counts a failed close as failure because buffered bytes
  // may only reach the disk then.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace kiru::test
