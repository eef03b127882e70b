// Writes the seed files of the cursor file fuzz target into a folder
// (default fuzz/corpus/cursor_file_fuzz): still cursors of 1, 8, 24 and 32
// bits and of a PNG image, a directory of three sizes, an icon file, and
// animated cursors with and without their rates and sequence.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/cursor_fixtures.h"
#include "tools/file_write.h"

namespace {

using kiru::test::AniSpec;
using kiru::test::CursorImageSpec;

CursorImageSpec Picture(int32_t side, int bits) {
  CursorImageSpec s;
  s.width = side;
  s.height = side;
  s.bits = bits;
  s.hotX = side / 3;
  s.hotY = side / 4;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      const bool inside = x <= y;
      s.argb.push_back(!inside ? 0u : (x == y ? 0xFF000000u : (bits == 1 ? 0xFFFFFFFFu : 0xFF2080E0u)));
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "fuzz/corpus/cursor_file_fuzz";
  ::mkdir(dir.c_str(), 0777);
  bool ok = true;
  const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    ok &= kiru::tools::FileWrite(dir + "/" + name, bytes);
  };
  write("mono.cur", kiru::test::CursorFileEncode({Picture(16, 1)}));
  write("paletted.cur", kiru::test::CursorFileEncode({Picture(16, 8)}));
  write("rgb.cur", kiru::test::CursorFileEncode({Picture(16, 24)}));
  write("alpha.cur", kiru::test::CursorFileEncode({Picture(16, 32)}));
  write("png.cur", kiru::test::CursorFileEncode({Picture(16, 0)}));
  write("sizes.cur", kiru::test::CursorFileEncode({Picture(8, 4), Picture(32, 32), Picture(12, 24)}));
  write("icon.ico", kiru::test::CursorFileEncode({Picture(16, 8)}, 1));
  AniSpec plain;
  plain.frames = {kiru::test::CursorFileEncode({Picture(8, 1)}), kiru::test::CursorFileEncode({Picture(8, 24)})};
  write("plain.ani", kiru::test::AniFileEncode(plain));
  AniSpec sequenced = plain;
  sequenced.rates = {3, 6, 9};
  sequenced.sequence = {1, 0, 1};
  write("sequenced.ani", kiru::test::AniFileEncode(sequenced));
  if (!ok) std::fprintf(stderr, "cursor_fuzz_seeds: cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
