// The lookup of the files a game names: the archives first (where a name is
// only a key), then the disk, only for names that stay inside the game
// folder; and the host path of files that are opened by their path.
#include "shell/game_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "shell/archive.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

TEST(GameFileLoad, ArchivesThenTheDiskInsideTheFolder) {
  test::TempDir root;
  root.Write("secret.txt", "secret");
  root.Write("game/Data/File.txt", "disk");
  root.Write("game/C:/secret.txt", "drive");
  ASSERT_TRUE(test::ArchiveWrite(root.Path("game/_s01.dat"),
                                 {{"packed.txt", test::Bytes("packed")}, {"..\\secret.txt", test::Bytes("a key")}}));
  test::ScopedCurrentDirectory cd(root.Path("game"));
  ComponentArchivesReset();
  struct Case {
    std::string name;
    const char* found;  // nullptr: not found
  } cases[] = {
      {"PACKED.TXT", "packed"},
      {"data\\file.txt", "disk"},
      {"Data\\..\\data\\FILE.TXT", "disk"},
      {"..\\secret.txt", "a key"},  // the archive's own name for an entry
      {"../secret.txt", nullptr},
      {"Data\\..\\..\\secret.txt", nullptr},
      {"C:\\secret.txt", nullptr},
      {root.Path("secret.txt"), nullptr},
      {"\\secret.txt", nullptr},
      {"missing.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = {1};
    errno = 0;
    const bool found = GameFileLoad(c.name, bytes);
    EXPECT_EQ(found, c.found != nullptr);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.found != nullptr ? c.found : "");
    if (!found) {
      EXPECT_EQ(errno, ENOENT);
    }
  }
  // Files opened by their path: never from the archives, never outside.
  EXPECT_EQ(GameFileHostPath("DATA\\file.TXT"), "Data/File.txt");
  EXPECT_EQ(GameFileHostPath("movie\\new.mpg"), "movie/new.mpg");
  EXPECT_EQ(GameFileHostPath("..\\secret.txt"), std::nullopt);
  EXPECT_EQ(GameFileHostPath(root.Path("secret.txt")), std::nullopt);
  ComponentArchivesReset();
}

}  // namespace
}  // namespace kiru
