// Writes the seed archives of the archive fuzz target into a folder
// (default fuzz/corpus/archive_fuzz): a valid archive, an empty one, and a
// few with damaged indexes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "tools/file_write.h"

namespace {

// Stores v lowest byte first, growing the buffer with zeros when the four bytes do not fit.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lays out a head of 24 bytes, each name with its zero followed by its data, and an index of 20
// bytes per entry: name position, name length with the zero, data position, data size and four
// zero bytes. The head gets the index position at 16 and its length in bytes at 20.
std::vector<uint8_t> Build(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<uint8_t> out(24, 0);
  std::vector<uint32_t> fields;
  for (const auto& [name, data] : entries) {
    fields.push_back(static_cast<uint32_t>(out.size()));
    fields.push_back(static_cast<uint32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    fields.push_back(static_cast<uint32_t>(out.size()));
    fields.push_back(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  uint32_t index = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < fields.size(); i += 4) {
    size_t at = out.size();
    out.resize(at + 20, 0);
    for (int k = 0; k < 4; ++k) Put(out, at + 4 * k, fields[i + k]);
  }
  Put(out, 16, index);
  Put(out, 20, static_cast<uint32_t>(entries.size() * 20));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "fuzz/corpus/archive_fuzz";
  // Names start at 24, 38 and 52, the index at 59; with its 60 bytes the file is 119 long. The
  // last entry has no data.
  std::vector<uint8_t> valid = Build({{"start.krs", "text"}, {"SYSTEM.KRG", "KRG"}, {"\x95\x5c.txt", ""}});
  std::vector<uint8_t> empty = Build({});
  std::vector<uint8_t> odd = valid;
  // 71 bytes is no whole number of entries and reaches past the end of the file.
  Put(odd, 20, 3 * 20 + 11);
  std::vector<uint8_t> wrap = valid;
  // Adding the index length of 60 to this position overflows 32 bits and gives 44.
  Put(wrap, 16, 0xFFFFFFF0);
  std::vector<uint8_t> badEntry = valid;
  // Two bytes are enough to read back the index position, 59. This overwrites the first entry's
  // name position, the next line the second entry's data size at 59 + 20 + 12 = 91.
  Put(badEntry, valid[16] | valid[17] << 8, 0xFFFFFFFF);
  Put(badEntry, (valid[16] | valid[17] << 8) + 12 + 20, 0xFFFFFFFF);
  // The first failed write ends the chain, so the seeds after it are not written.
  bool ok = kiru::tools::FileWrite(folder + "/valid", valid) && kiru::tools::FileWrite(folder + "/empty", empty) &&
            kiru::tools::FileWrite(folder + "/odd_index", odd) &&
            kiru::tools::FileWrite(folder + "/wrapping_index", wrap) &&
            kiru::tools::FileWrite(folder + "/bad_entries", badEntry);
  if (!ok) std::fprintf(stderr, "archive_fuzz_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
