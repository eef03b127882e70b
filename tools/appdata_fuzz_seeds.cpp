// Writes the seed files of the default.ini, System.dat and Already.dat fuzz
// targets into a folder (default fuzz/corpus): ini_fuzz/, system_data_fuzz/
// and already_data_fuzz/ with small valid and damaged files.
#include <sys/stat.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "tools/file_write.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v at a position, lowest byte first: 0x1234 becomes 34 12 00 00. The buffer grows with
// zeros when it is too short, so writing at b.size() appends.
void Put(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A compact System.dat: small blocks that still name every part.
Bytes SystemData(uint32_t headerSize, bool oldFonts) {
  // The fixed part is 104 bytes whatever headerSize says; that value is only stored at 16. With 88
  // the blocks stay where they are, and the field at 88 lies just past the stated size.
  Bytes b(104, 0);
  Put(b, 16, headerSize);
  Put(b, 24, static_cast<uint32_t>(b.size()));
  Put(b, 28, 12);
  for (uint32_t v : {7u, 0u, 0xFFFFFFFFu}) Put(b, b.size(), v);
  // Each block's position is taken before its bytes are appended. Here it is 104 + 12 = 116, and
  // the text with its two zeros takes 5 bytes.
  const uint32_t text = static_cast<uint32_t>(b.size());
  Append(b, "abc");
  b.insert(b.end(), {0, 0});
  // A block of 16 bytes at 121, whose last two values point back to the text: 116 and 5.
  Put(b, 80, static_cast<uint32_t>(b.size()));
  Put(b, 84, 16);
  Put(b, b.size(), 0);
  Put(b, b.size(), 0);
  Put(b, b.size(), text);
  Put(b, b.size(), 5);
  Put(b, 32, static_cast<uint32_t>(b.size()));
  // The font block starts at 137 in both forms; its length, 600 or 4 + 2 * 76 = 156, goes to 36.
  const size_t font = b.size();
  if (oldFonts) {
    b.resize(font + 600, 0);
    Put(b, font, 20);
    Put(b, 36, 600);
  } else {
    Put(b, font, 76);
    // Two records of 76 bytes follow the leading size. Only the first is filled in; the second
    // stays zero.
    b.resize(font + 4 + 2 * 76, 0);
    Put(b, font + 4, 24);
    b[font + 4 + 23] = 128;
    Put(b, font + 4 + 60, 24);
    Put(b, font + 4 + 64, 24);
    Put(b, 36, 4 + 2 * 76);
  }
  Put(b, 40, 1);
  Put(b, 44, 30);
  Put(b, 48, 2);
  Put(b, 68, static_cast<uint32_t>(b.size()));
  Put(b, 72, 5);
  Append(b, "hero");
  b.push_back(0);
  Put(b, 88, 3600);
  return b;
}

// Lays out a head of 20 bytes, then each name with two zeros and its data, then an index of four
// values per entry: name position, name length with the zeros, data size, data position. For the
// two_entries seed the names start at 20 and 35, and the index at 44.
Bytes AlreadyData(const std::vector<std::pair<std::string, Bytes>>& entries) {
  Bytes b(20, 0);
  const std::string magic = "KRALREADY01";
  std::copy(magic.begin(), magic.end(), b.begin());
  std::vector<uint32_t> index;
  for (const auto& [name, data] : entries) {
    index.push_back(static_cast<uint32_t>(b.size()));
    index.push_back(static_cast<uint32_t>(name.size() + 2));
    Append(b, name);
    b.insert(b.end(), {0, 0});
    index.push_back(static_cast<uint32_t>(data.size()));
    index.push_back(static_cast<uint32_t>(b.size()));
    b.insert(b.end(), data.begin(), data.end());
  }
  // The count and the index position are known only now, so the head is completed last. With no
  // entries the index position is 20, the end of the file.
  Put(b, 12, static_cast<uint32_t>(entries.size()));
  Put(b, 16, static_cast<uint32_t>(b.size()));
  for (uint32_t v : index) Put(b, b.size(), v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "fuzz/corpus";
  // mkdir makes one level only, so the root must exist. Its result is ignored, as the folder may
  // be there from an earlier run.
  for (const char* sub : {"ini_fuzz", "system_data_fuzz", "already_data_fuzz"}) {
    ::mkdir((root + "/" + sub).c_str(), 0777);
  }
  bool ok = true;
  const std::string ini = root + "/ini_fuzz/";
  // Mixes both line endings, a comment, a key without "=" and one with an empty value. With &= a
  // failed write does not stop the later ones.
  ok &= kiru::tools::FileWrite(ini + "settings", Text("WindowSize=800,600\r\nHistoryRowsMargin=0x1e // comment\n"
                                                      "SkipDrawSmooth\nSaveDataWithoutGraphicLayer=1 2 3\n"
                                                      "FileSearchVolumeName=\nSaveDataIntoHistoryData=0\n"));
  // Has a byte 0x5c, the code of a backslash, inside a name, a line ended by a lone \r and a value
  // that contains "=".
  ok &= kiru::tools::FileWrite(ini + "paths", Text("SaveDataDirectory=save\nNomalCursor=\x83\x5c.cur\r"
                                                   "SelectCursor=a=b\nHistorySoundIconPositionSet=010 -3\n"));
  ok &= kiru::tools::FileWrite(ini + "odd_lines", Text("A B = 1\n= 2\nTransitionWaitType=7\x81"));
  const std::string sys = root + "/system_data_fuzz/";
  ok &= kiru::tools::FileWrite(sys + "compact", SystemData(104, false));
  ok &= kiru::tools::FileWrite(sys + "short_header", SystemData(88, false));
  ok &= kiru::tools::FileWrite(sys + "old_fonts", SystemData(104, true));
  const std::string al = root + "/already_data_fuzz/";
  ok &= kiru::tools::FileWrite(al + "two_entries", AlreadyData({{"start.krs", {0, 1, 1, 0}}, {"select", {1}}}));
  ok &= kiru::tools::FileWrite(al + "empty", AlreadyData({}));
  if (!ok) std::fprintf(stderr, "appdata_fuzz_seeds: could not write the seeds under %s\n", root.c_str());
  return ok ? 0 : 1;
}
