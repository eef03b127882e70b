#include "platform/hostfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::ScopedCurrentDirectory;
using test::TempDir;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(HostPathResolve, FindsNamesWithoutRegardToCase) {
  TempDir dir;
  dir.Write("Data/Image/Bg01.BMP", "x");
  dir.Write("表示/File.txt", "x");
  dir.Write("セーブ/Save.DAT", "x");
  dir.MakeDir("Only");
  dir.Write("a.txt", "x");
  dir.Write("A.TXT", "x");
  dir.Write("\x83\x41.txt", "x");  // a name stored with its Shift-JIS bytes
  ScopedCurrentDirectory cd(dir.path());
  struct Case {
    std::string game, host;
  };
  const Case cases[] = {
      {"Data\\Image\\Bg01.BMP", "Data/Image/Bg01.BMP"},  // exact
      {"data\\image\\bg01.bmp", "Data/Image/Bg01.BMP"},  // every component differs in case
      {"DATA/IMAGE/BG01.bmp", "Data/Image/Bg01.BMP"},
      {"data\\\\image\\bg01.bmp", "Data/Image/Bg01.BMP"},  // doubled separator
      {"\x95\x5C\x8E\xA6\\file.TXT", "表示/File.txt"},     // 0x5C trail byte is not a separator
      {"\x83\x5A\x81\x5B\x83\x75\\save.dat", "セーブ/Save.DAT"},
      {"data\\new.txt", "Data/new.txt"},  // missing last component keeps its folder
      {"nope\\x\\y", "nope/x/y"},         // missing folder: the rest as written
      {"only\\", "Only/"},                // final separator kept
      // "." and ".." are taken as text: nothing climbs through a folder.
      {"data\\..\\DATA\\image", "Data/Image"},
      {".\\data", "Data"},
      {"nope\\..\\..\\data", "../data"},  // above the start: kept
      {"data\\..", "."},
      {"a.Txt", "A.TXT"},  // several matches: the smallest name
      {"\x83\x41.TXT", "\x83\x41.txt"},
      {"", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPathResolve(c.game), c.host) << testing::PrintToString(c.game);
  }
  // Absolute paths, and a base folder given as a host path.
  EXPECT_EQ(HostPathResolve(dir.path() + "\\DATA\\image\\bg01.bmp"), dir.path() + "/Data/Image/Bg01.BMP");
  EXPECT_EQ(HostPathResolveIn(dir.path(), "\\data\\IMAGE"), dir.path() + "/Data/Image");
}

TEST(HostFile, ReadWholeFiles) {
  TempDir dir;
  dir.Write("Sub/File.bin", std::string("a\0b", 3));
  dir.Write("empty", "");
  ScopedCurrentDirectory cd(dir.path());
  std::vector<uint8_t> out = {9};
  EXPECT_TRUE(HostFileRead("SUB\\file.BIN", out));
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 0, 'b'}));
  EXPECT_TRUE(HostFileRead("empty", out));
  EXPECT_TRUE(out.empty());
  out = {9};
  EXPECT_FALSE(HostFileRead("missing", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(HostFileRead("sub", out));  // a folder
  EXPECT_TRUE(HostFileOpen("sub\\file.bin", "rb") != nullptr);
  EXPECT_TRUE(HostFileOpen("sub\\missing", "rb") == nullptr);
  // It opens for reading only: writes go through HostFileReplace.
  for (const char* mode : {"wb", "ab", "r+b", "w"}) {
    errno = 0;
    EXPECT_TRUE(HostFileOpen("sub\\new.bin", mode) == nullptr) << mode;
    EXPECT_EQ(errno, EINVAL) << mode;
  }
  EXPECT_FALSE(dir.Exists("Sub/new.bin"));
}

TEST(HostFile, ReplaceWritesDurablyAndKeepsPermissions) {
  TempDir dir;
  dir.Write("Save/System.dat", "old contents");
  ::chmod(dir.Path("Save/System.dat").c_str(), 0640);
  ScopedCurrentDirectory cd(dir.path());
  EXPECT_TRUE(HostFileReplace("save\\system.DAT", Bytes("new")));
  EXPECT_EQ(dir.Read("Save/System.dat"), Bytes("new"));
  struct stat st;
  ASSERT_EQ(::stat(dir.Path("Save/System.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(HostFileReplace("save\\fresh.dat", {}));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("Save/fresh.dat")));
  // Only the two files: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("Save")), {}), 2);

  // A link at the name is replaced by the new file; what it pointed to
  // stays as it was.
  std::filesystem::create_symlink(dir.Path("Save/System.dat"), dir.Path("link.dat"));
  EXPECT_TRUE(HostFileReplace("LINK.dat", Bytes("not through the link")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Path("link.dat")));
  EXPECT_EQ(dir.Read("link.dat"), Bytes("not through the link"));
  EXPECT_EQ(dir.Read("Save/System.dat"), Bytes("new"));

  EXPECT_FALSE(HostFileReplace("save", Bytes("x")));             // a folder is not replaced
  EXPECT_FALSE(HostFileReplace("nofolder\\x.dat", Bytes("x")));  // folder missing
}

TEST(HostFile, FailedReplaceLeavesTheOldFile) {
  TempDir dir;
  dir.Write("System.dat", "old");
  ScopedCurrentDirectory cd(dir.path());
  // A file-size limit makes the write fail part way.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = HostFileReplace("system.dat", std::vector<uint8_t>(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(dir.Read("System.dat"), Bytes("old"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(HostFile, InjectedWriteFaultFailsTheReplaceAndLeavesNothing) {
  TempDir dir;
  dir.Write("System.dat", "old");
  ScopedCurrentDirectory cd(dir.path());
  std::string seen;
  HostWriteFaultSet([&](const std::string& path, size_t size) {
    seen = path.substr(path.rfind('/') + 1) + " " + std::to_string(size);
    return ENOSPC;
  });
  errno = 0;
  EXPECT_FALSE(HostFileReplace("system.dat", Bytes("newer")));
  EXPECT_EQ(errno, ENOSPC);
  HostWriteFaultSet(nullptr);
  EXPECT_EQ(seen.rfind(".System.dat.tmp" + std::to_string(getpid()) + ".", 0), 0u) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 2), " 5");
  EXPECT_EQ(dir.Read("System.dat"), Bytes("old"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(HostFileReplace("system.dat", Bytes("newer")));
}

TEST(HostFile, LinkGivesASecondNameToTheSameData) {
  TempDir dir;
  dir.Write("System.dat", "first");
  dir.Write("System.dat.bak", "stale");
  ScopedCurrentDirectory cd(dir.path());
  ASSERT_TRUE(HostFileLink("system.dat", "System.dat.bak"));  // replaces the stale copy
  ASSERT_TRUE(HostFileLink("system.dat", "System.dat.bak"));  // already a name of it: nothing more
  struct stat a, b;
  ASSERT_EQ(stat(dir.Path("System.dat").c_str(), &a), 0);
  ASSERT_EQ(stat(dir.Path("System.dat.bak").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  // A replace of one name leaves the other with the old data.
  ASSERT_TRUE(HostFileReplace("System.dat", Bytes("second")));
  EXPECT_EQ(dir.Read("System.dat.bak"), Bytes("first"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  EXPECT_FALSE(HostFileLink("missing.dat", "x.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("x.dat")));
}

TEST(HostFile, NoWriteGoesThroughALink) {
  TempDir dir;
  dir.Write("victim", "victim");
  dir.MakeDir("game");
  ScopedCurrentDirectory cd(dir.Path("game"));
  // Links already at the names the temporary files of this process would
  // take: a replace never writes through one (it gives up after enough
  // names are taken, or finds a free one).
  for (int k = 0; k < 2000; ++k) {
    std::filesystem::create_symlink(dir.Path("victim"),
                                    dir.Path("game/.x.dat.tmp" + std::to_string(getpid()) + "." + std::to_string(k)));
  }
  HostFileReplace("x.dat", Bytes("new"));
  EXPECT_EQ(dir.Read("victim"), Bytes("victim"));
  // A second name of a link is a link itself: the file it points to gets no
  // new name.
  std::filesystem::create_symlink(dir.Path("victim"), dir.Path("game/System.dat"));
  ASSERT_TRUE(HostFileLink("System.dat", "System.dat.bak"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("game/System.dat.bak")));
  struct stat st;
  ASSERT_EQ(::stat(dir.Path("victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST(HostFile, TemporaryNamesOfReplaces) {
  struct Case {
    const char* name;
    bool parsed;
    const char* target;
    long writer;
  };
  const Case cases[] = {
      {".System.dat.tmp1234.0", true, "System.dat", 1234},
      {".System.dat.bak.tmp7.12", true, "System.dat.bak", 7},
      {".a.tmp1.2.tmp3.4", true, "a.tmp1.2", 3},
      {"System.dat.tmp1234.0", false, "", 0},  // no leading dot
      {".System.dat.tmp.0", false, "", 0},     // no process id
      {".System.dat.tmp12", false, "", 0},     // no counter
      {".System.dat.tmp12.", false, "", 0},
      {".System.dat.tmp1x.0", false, "", 0},
      {".System.dat.tmp0.0", false, "", 0},
      {"..tmp1.0", false, "", 0},  // no target
      {".System.dat.tmp99999999999999999999999.0", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target;
    long writer = 0;
    EXPECT_EQ(HostTemporaryNameParse(c.name, target, writer), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(writer, c.writer);
  }
}

TEST(HostPath, InsideTheFolderItIsTakenFrom) {
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"start.krs", true},
      {"", true},
      {"bg\\a.bmp", true},
      {"bg/../se/a.wav", true},
      {".\\a\\.\\b", true},
      {"\x95\x5c\\..\\a", true},  // 0x5C trail byte: one component, then ".."
      {"a..b", true},
      {"...", true},
      {"..", false},
      {"../a", false},
      {"..\\a", false},
      {"a\\..\\..\\b", false},
      {"a/./../../b", false},
      {"/etc/passwd", false},
      {"\\etc\\passwd", false},
      {"C:\\a.bmp", false},
      {"c:a.bmp", false},
      {"1:a", true},  // not a drive letter
      // A lead byte before a "/" stands alone: the "/" separates.
      {"\x95/..\\..\\a", false},
      {"\x95/..\\a", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPathInside(c.path), c.inside) << testing::PrintToString(c.path);
  // Nor does its host name hold a separator that the rule did not count.
  EXPECT_EQ(HostPathResolve("\x95/..\\a"), "a");
}

TEST(HostFile, RemoveRenameCopyAndTests) {
  TempDir dir;
  dir.Write("Folder/A.dat", "a");
  ScopedCurrentDirectory cd(dir.path());
  EXPECT_TRUE(HostFileExists("folder\\a.DAT"));
  EXPECT_FALSE(HostFileExists("folder"));
  EXPECT_TRUE(HostDirectoryExists("FOLDER"));
  EXPECT_FALSE(HostDirectoryExists("folder\\a.dat"));
  uint64_t size = 0;
  EXPECT_TRUE(HostFileSize("folder\\a.dat", size));
  EXPECT_EQ(size, 1u);
  EXPECT_FALSE(HostFileSize("folder", size));

  EXPECT_TRUE(HostFileCopy("folder\\a.dat", "folder\\copy.dat"));
  EXPECT_EQ(dir.Read("Folder/copy.dat"), Bytes("a"));
  EXPECT_TRUE(HostFileRename("FOLDER\\A.DAT", "folder\\b.dat"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("Folder/b.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Folder/A.dat")));
  EXPECT_TRUE(HostFileRemove("folder\\B.DAT"));
  EXPECT_FALSE(HostFileRemove("folder\\B.DAT"));
  EXPECT_FALSE(HostFileRemove("folder"));
  EXPECT_TRUE(HostDirectoryCreate("folder\\new"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("Folder/new")));
  EXPECT_FALSE(HostDirectoryCreate("folder\\new"));
}

TEST(HostFile, DirectoryListGivesGameNamesAndKinds) {
  TempDir dir;
  dir.Write("b.txt", "x");
  dir.MakeDir("表示");
  dir.Write("\x83\x41.raw", "x");
  ScopedCurrentDirectory cd(dir.path());
  std::vector<HostDirectoryEntry> entries;
  ASSERT_TRUE(HostDirectoryList(".", entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "b.txt");
  EXPECT_TRUE(entries[0].regular);
  EXPECT_EQ(entries[1].name, "\x83\x41.raw");
  EXPECT_EQ(entries[2].name, "\x95\x5C\x8E\xA6");
  EXPECT_TRUE(entries[2].directory);
  EXPECT_FALSE(HostDirectoryList("missing", entries));
}

}  // namespace
}  // namespace kiru
