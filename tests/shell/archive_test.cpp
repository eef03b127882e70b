/*
 * Runs the component archive lookup against small archive files written into a temporary folder
 * that is the current directory. Load sends a name through ComponentFileLoad and turns the outcome
 * into text, so most tests write archives, look names up and compare strings. The loaded indexes,
 * the volume name and the drive list outlive a test, so the fixture clears them before and after
 * it. A test that replaces an archive already looked at has to reset the archives, or the lookup
 * goes on with the index it holds. The mount table test at the end parses a text and needs none of
 * this.
 */
#include "shell/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::ArchiveBuild;
using test::ArchiveEntry;
using test::ArchiveImage;
using test::Bytes;
using test::PutU32;
using test::ScopedCurrentDirectory;
using test::TempDir;

// Each test runs in a fresh game folder with the archives forgotten.
class ArchiveTest : public testing::Test {
 protected:
  ArchiveTest() : cd_(dir_.path()) { Forget(); }
  ~ArchiveTest() override { Forget(); }

  // The empty drive list override also drops a test's lambda, which holds references to locals of
  // a test body that has ended.
  static void Forget() {
    ComponentArchivesReset();
    ComponentFileSearchVolumeNameSet(std::nullopt);
    ComponentDiscDriveListOverride({});
  }

  // ASSERT_TRUE only returns from this helper: a failed write marks the test as failed, but its
  // body goes on.
  void Archive(const std::string& relative, const std::vector<ArchiveEntry>& entries) {
    ASSERT_TRUE(test::ArchiveWrite(dir_.Path(relative), entries));
  }

  // The text of a data file, or "<none>" when the lookup fails.
  static std::string Load(const char* name) {
    std::unique_ptr<uint8_t[]> buffer;
    // Starts away from 0, so a load that forgets to set the size can't pass for an empty file.
    size_t size = 99;
    if (!ComponentFileLoad(name, buffer, size)) {
      EXPECT_EQ(buffer, nullptr);
      return "<none>";
    }
    // The buffer holds size + 1 bytes: for "one" the size is 3 and buffer[3] is the NUL, which the
    // size doesn't count.
    EXPECT_EQ(buffer[size], 0) << "data must be followed by one NUL";
    return std::string(reinterpret_cast<const char*>(buffer.get()), size);
  }

  // The order matters: cd_ is built from dir_'s path, and it is destroyed before the folder is.
  TempDir dir_;
  ScopedCurrentDirectory cd_;
};

TEST_F(ArchiveTest, FirstArchiveAndFirstEntryWin) {
  Archive("_s01.dat", {{"both.txt", Bytes("one")}, {"dup.txt", Bytes("first")}, {"dup.txt", Bytes("second")}});
  // There is no _s02.dat, so finding "3" and "7" also shows that a gap in the numbers doesn't end
  // the search.
  Archive("_s03.dat", {{"both.txt", Bytes("three")}, {"only3.txt", Bytes("3")}});
  Archive("_S07.DAT", {{"last.txt", Bytes("7")}});  // archive file name in another case
  EXPECT_EQ(Load("both.txt"), "one");
  EXPECT_EQ(Load("dup.txt"), "first");
  EXPECT_EQ(Load("only3.txt"), "3");
  EXPECT_EQ(Load("last.txt"), "7");
  EXPECT_EQ(Load("absent.txt"), "<none>");
  EXPECT_EQ(Load(nullptr), "<none>");
}

TEST_F(ArchiveTest, NamesIgnoreAsciiCaseOnly) {
  Archive("_s01.dat", {{"system.krg", Bytes("sys")}, {"\x83\x41.txt", Bytes("a")}, {"empty", {}}});
  EXPECT_EQ(Load("SYSTEM.KRG"), "sys");
  EXPECT_EQ(Load("\x83\x41.TXT"), "a");
  // 0x41 and 0x61 are 'A' and 'a' when they stand alone, so folding case byte by byte would match
  // here. After the lead byte 0x83 they are the second half of a Shift-JIS character and must be
  // compared exactly.
  EXPECT_EQ(Load("\x83\x61.txt"), "<none>");  // the trail byte is not a letter
  // An empty entry gives a buffer that holds only the NUL.
  std::unique_ptr<uint8_t[]> buffer;
  size_t size = 99;
  ASSERT_TRUE(ComponentFileLoad("EMPTY", buffer, size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(ArchiveTest, MissingArchiveIsTriedOnce) {
  EXPECT_EQ(Load("late.txt"), "<none>");
  // The failed lookup above has already marked _s01.dat as missing, so the new file stays unseen
  // until the reset.
  Archive("_s01.dat", {{"late.txt", Bytes("late")}});
  EXPECT_EQ(Load("late.txt"), "<none>");
  ComponentArchivesReset();
  EXPECT_EQ(Load("late.txt"), "late");
}

TEST_F(ArchiveTest, IndexSizeRemainderIsIgnored) {
  ArchiveImage image = ArchiveBuild({{"a", Bytes("A")}, {"b", Bytes("B")}});
  // Offset 20 of the header holds the index size and an entry takes 20 bytes: 47 / 20 gives 2
  // entries with 7 bytes over. The file grows by the same 7 bytes, so that the index still ends
  // inside it.
  PutU32(image.bytes, 20, 2 * 20 + 7);
  image.bytes.resize(image.bytes.size() + 7);
  dir_.Write("_s01.dat", image.bytes);
  EXPECT_EQ(Load("a"), "A");
  EXPECT_EQ(Load("b"), "B");
  PutU32(image.bytes, 20, 20 + 19);  // one whole entry
  dir_.Write("_s02.dat", image.bytes);
  // Load("a") would be answered by _s01.dat, so the second archive's index is loaded directly and
  // its entries counted: 39 / 20 = 1.
  ComponentArchive& second = ComponentArchives()[1];
  ComponentArchiveIndexLoad(second);
  EXPECT_EQ(second.count, 1);
}

TEST_F(ArchiveTest, HostileArchivesFailWithoutHarm) {
  using Damage = std::function<void(ArchiveImage&)>;
  struct Case {
    const char* what;
    Damage damage;
    const char* a;  // what "a.txt" gives afterwards
    const char* b;  // what "b.txt" gives afterwards
  };
  // Field 0 is the name's offset, 1 its length, 2 the data's offset and 3 the data's size. Entry
  // 1's data size thus lies at indexOffset + 20 + 12.
  auto entry = [](ArchiveImage& img, int i, int field, uint32_t value) {
    PutU32(img.bytes, img.indexOffset + 20 * i + 4 * field, value);
  };
  // Damage to the header or index loses both files, damage to one entry only that file. The
  // wrapping values look harmless in 32-bit sums: 0xFFFFFFF0 + 40 gives 24, 0xFFFFFFFF + 2 gives
  // 1, and a data size of 0xFFFFFFFF plus its NUL gives a buffer of 0 bytes. A name length of 4
  // turns "a.txt" into "a.tx".
  const Case cases[] = {
      {"intact", [](ArchiveImage&) {}, "hello", "world"},
      {"shorter than a header", [](ArchiveImage& img) { img.bytes.resize(10); }, "<none>", "<none>"},
      {"index past the end", [](ArchiveImage& img) { PutU32(img.bytes, 16, 0x7FFFFFF0); }, "<none>", "<none>"},
      {"index offset + size wraps", [](ArchiveImage& img) { PutU32(img.bytes, 16, 0xFFFFFFF0); }, "<none>", "<none>"},
      {"index size huge", [](ArchiveImage& img) { PutU32(img.bytes, 20, 0xFFFFFFFF); }, "<none>", "<none>"},
      {"index cut short", [](ArchiveImage& img) { img.bytes.resize(img.bytes.size() - 1); }, "<none>", "<none>"},
      {"name past the end", [&](ArchiveImage& img) { entry(img, 0, 0, 0x00FFFFFF); }, "<none>", "world"},
      {"name offset + length wraps", [&](ArchiveImage& img) { entry(img, 0, 0, 0xFFFFFFFF), entry(img, 0, 1, 2); },
       "<none>", "world"},
      {"name length huge", [&](ArchiveImage& img) { entry(img, 0, 1, 0xFFFFFFF0); }, "<none>", "world"},
      {"name length 0", [&](ArchiveImage& img) { entry(img, 0, 1, 0); }, "<none>", "world"},
      {"name without its NUL is cut at its length", [&](ArchiveImage& img) { entry(img, 0, 1, 4); }, "<none>", "world"},
      {"data past the end", [&](ArchiveImage& img) { entry(img, 0, 2, 0x7FFFFFFF); }, "<none>", "world"},
      {"data size + 1 wraps", [&](ArchiveImage& img) { entry(img, 0, 3, 0xFFFFFFFF); }, "<none>", "world"},
      {"data offset + size wraps", [&](ArchiveImage& img) { entry(img, 0, 2, 0xFFFFFFFF), entry(img, 0, 3, 2); },
       "<none>", "world"},
      {"both entries point at one name",
       [&](ArchiveImage& img) { entry(img, 1, 0, test::GetU32(img.bytes, img.indexOffset)); }, "hello", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name, so without the reset a case would be answered from the index
    // of the one before.
    ComponentArchivesReset();
    ArchiveImage image = ArchiveBuild({{"a.txt", Bytes("hello")}, {"b.txt", Bytes("world")}});
    c.damage(image);
    dir_.Write("_s01.dat", image.bytes);
    EXPECT_EQ(Load("a.txt"), c.a);
    EXPECT_EQ(Load("b.txt"), c.b);
  }
}

TEST_F(ArchiveTest, OverlongNamesAreLeftOutAndShorterNamesKept) {
  ArchiveImage image = ArchiveBuild({{"a.txt", Bytes("hello")}, {"b.txt", Bytes("world")}});
  // Entry 0's name: 5000 bytes without a NUL, inside the file.
  uint32_t at = static_cast<uint32_t>(image.bytes.size());
  image.bytes.resize(at + 5000, 'x');
  PutU32(image.bytes, image.indexOffset + 0, at);
  PutU32(image.bytes, image.indexOffset + 4, 5000);
  dir_.Write("_s01.dat", image.bytes);
  // The name asked for equals the stored one byte for byte, so only its length can keep it from
  // being found.
  EXPECT_EQ(Load(std::string(5000, 'x').c_str()), "<none>");
  EXPECT_EQ(Load("b.txt"), "world");
  // A name whose stored length includes bytes after an early NUL.
  ComponentArchivesReset();
  // The explicit length 10 keeps the NUL and "junk" in the stored name; a plain literal would end
  // at "c.txt".
  image = ArchiveBuild({{std::string("c.txt\0junk", 10), Bytes("c")}});
  dir_.Write("_s01.dat", image.bytes);
  EXPECT_EQ(Load("c.txt"), "c");
}

// The index stays in memory after the first lookup, but data is read from the file each time, so a
// known entry can still fail.
TEST_F(ArchiveTest, DataReadAgainstTheFileAsItIsNow) {
  ArchiveImage image = ArchiveBuild({{"a.txt", Bytes("hello")}, {"b.txt", Bytes("world")}});
  dir_.Write("_s01.dat", image.bytes);
  EXPECT_EQ(Load("b.txt"), "world");                            // index loaded
  ASSERT_EQ(::truncate(dir_.Path("_s01.dat").c_str(), 30), 0);  // a's data now lie past the end
  EXPECT_EQ(Load("a.txt"), "<none>");
  std::filesystem::remove(dir_.Path("_s01.dat"));
  EXPECT_EQ(Load("b.txt"), "<none>");
}

TEST_F(ArchiveTest, ConcurrentFirstLookups) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 50; ++i) entries.push_back({"f" + std::to_string(i), Bytes(std::to_string(i))});
  // No lookup comes before the threads start, so they compete both to find _s01.dat missing and to
  // load this index.
  Archive("_s02.dat", entries);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&good] {
      for (int i = 0; i < 50; ++i)
        if (Load(("F" + std::to_string(i)).c_str()) == std::to_string(i)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 6 * 50);
}

TEST_F(ArchiveTest, VolumeSearchOnDiscs) {
  std::string discA = dir_.MakeDir("mnt/discA");
  std::string discB = dir_.MakeDir("mnt/discB");
  ASSERT_TRUE(test::ArchiveWrite(discA + "/_S02.DAT", {{"disc.txt", Bytes("from disc")}, {"more.txt", Bytes("more")}}));
  ASSERT_TRUE(test::ArchiveWrite(discB + "/_s01.dat", {{"b.txt", Bytes("from B")}}));
  Archive("_s01.dat", {{"local.txt", Bytes("local")}});
  std::vector<ComponentDiscDrive> drives = {{dir_.Path("mnt/none"), "Other"}, {discA, "My GAME Disc"}, {discB, ""}};
  // Captured by reference, so the later changes to drives reach the lookup without a new override.
  ComponentDiscDriveListOverride([&drives] { return drives; });

  EXPECT_EQ(Load("disc.txt"), "<none>");  // no volume name: discs are not searched
  // Nothing is reset from here to the disc hits below: an archive missed in the folder is still
  // looked for on discs once a volume name is set.
  ComponentFileSearchVolumeNameSet("nomatch");
  EXPECT_EQ(Load("disc.txt"), "<none>");
  // Matches inside "My GAME Disc": part of the display name is enough, and case is ignored.
  ComponentFileSearchVolumeNameSet("game");
  EXPECT_EQ(Load("local.txt"), "local");  // the folder comes first
  EXPECT_EQ(Load("DISC.TXT"), "from disc");
  EXPECT_TRUE(ComponentArchives()[1].UseDiscPath);  // the archive stays on the disc
  EXPECT_EQ(Load("more.txt"), "more");
  EXPECT_FALSE(ComponentArchives()[0].UseDiscPath);
  EXPECT_EQ(Load("b.txt"), "<none>");  // disc B's display name is empty

  // An empty volume name matches every disc with a display name.
  ComponentArchivesReset();
  ComponentFileSearchVolumeNameSet("");
  drives[2].displayName = "B";
  // The folder's own _s01.dat would be taken before the one on disc B.
  std::filesystem::remove(dir_.Path("_s01.dat"));
  EXPECT_EQ(Load("b.txt"), "from B");

  // Without a disc, the search ends with false.
  ComponentArchivesReset();
  drives.clear();
  EXPECT_EQ(Load("disc.txt"), "<none>");
}

TEST_F(ArchiveTest, VolumeSearchNeverReadsOneDiscWithAnothersIndex) {
  std::string discA = dir_.MakeDir("a");
  std::string discB = dir_.MakeDir("b");
  // The "pad" entry moves A's data away from where B's single entry lies, so reading one file with
  // the other's index would give wrong bytes.
  ASSERT_TRUE(test::ArchiveWrite(discA + "/_s01.dat", {{"pad", Bytes("0123456789")}, {"x", Bytes("A's x")}}));
  ASSERT_TRUE(test::ArchiveWrite(discB + "/_s01.dat", {{"wanted", Bytes("B's wanted")}}));
  ComponentDiscDriveListOverride([&] { return std::vector<ComponentDiscDrive>{{discA, "DISC"}, {discB, "DISC"}}; });
  ComponentFileSearchVolumeNameSet("disc");
  EXPECT_EQ(Load("x"), "A's x");
  std::string got = Load("wanted");
  // Both outcomes are allowed; what must not come back is any other text, put together from two
  // discs.
  EXPECT_TRUE(got == "<none>" || got == "B's wanted") << got;
}

TEST(DiscDrives, FromMountTable) {
  const char* mounts =
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "/dev/sr0 /media/user/MY\\040DISC iso9660 ro,nosuid 0 0\n"
      "/dev/sdb1 /run/media/u/USB vfat rw 0 0\n"
      "/dev/loop3 /mnt/image udf ro 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "broken-line\n"
      "\n";
  // Three of the seven lines count as drives. The \040 in the table is an octal escape for a
  // space, and the display name is the last part of the mount path.
  std::vector<ComponentDiscDrive> drives = ComponentDiscDrivesFromMounts(mounts);
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].root, "/media/user/MY DISC");
  EXPECT_EQ(drives[0].displayName, "MY DISC");
  EXPECT_EQ(drives[1].root, "/run/media/u/USB");
  EXPECT_EQ(drives[2].root, "/mnt/image");
  EXPECT_EQ(drives[2].displayName, "image");
  EXPECT_TRUE(drives[0].optical);
  EXPECT_FALSE(drives[1].optical) << "removable, not optical";
  EXPECT_TRUE(drives[2].optical);
  // The real list can always be taken.
  ComponentDiscDrivesList();
}

}  // namespace
}  // namespace kiru
