// "System.dat": the written layout, round trips, older and hostile files,
// the "%s.bak" copy and writes that fail midway.
#include "shell/system_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/text.h"
#include "shell/application.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using test::GetU32;
using test::PutU32;
using Bytes = std::vector<uint8_t>;

// Checks the stored state at two levels, around one process-wide state that StateClear empties and
// StateFill gives known values. The format tests stay in memory: they patch bytes from
// SystemDataBuild at fixed offsets and hand them to SystemDataApply. The file tests save and load
// in a temporary folder made the current directory. Saving writes nothing until a load has been
// tried in the process, so the fixture's tests that save load first, even where no file exists.
// FileSizeLimit and FullDisk make writes fail on demand.
void StateClear() {
  Application& app = ApplicationGet();
  ApplicationSettingsReset();
  app.GlobalFlag.fill(0);
  for (std::string& s : app.GlobalString) s.clear();
  FontSlotSettingsReset();
}

// A recognisable state: flags, strings, fonts, settings.
void StateFill() {
  Application& app = ApplicationGet();
  // The filled indexes 0, 5000 and 9999 are the first, a middle and the last flag, so a block that
  // is shifted or cut short shows up at one of them.
  app.GlobalFlag[0] = 7;
  app.GlobalFlag[5000] = 0x12345678;
  app.GlobalFlag[9999] = -1;
  app.GlobalString[3] = "abc";
  app.GlobalString[9999] = "\x93\xfa\x96\x7b";  // two double-byte characters
  app.HeroName = "hero";
  app.FullScreen = true;
  app.TextSpeed = 45;
  app.TransitionModeValue = -1;
  // The negative second value shows that the sign survives storage as an unsigned 32-bit word.
  app.SystemDataReserved = {11, -12};
  app.SelectSavedOptions = {true, false};
  app.KeyinSoundNoStop = true;
  app.DisplayMode = 1;
  app.KeepResolution = true;
  app.WaitVSync = true;
  FontSlotSettings& f2 = *FontSlotSettingsGet(2);
  f2.Font.Height = 30;
  f2.Font.Weight = 700;
  f2.Font.Italic = 1;
  std::strcpy(f2.Font.FaceName, "\x82\x6c\x82\x72 Gothic");
  f2.CellAdvance = 28;
  f2.LineHeight = 32;
  // Slots are loaded only from records whose height is not 0, so this one tests the skipping of a
  // slot in the round trip.
  FontSlotSettingsGet(1)->Font.Height = 0;  // written as zeros
}

// The state and the message box records outlive a single test, so the fixture resets them around
// each one. Otherwise the result of a test would depend on which tests ran before it.
class SystemDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StateClear();
    // Taking the records empties them, so a later check counts only the boxes of its own test.
    MessageBoxRecordsTake();
    ApplicationGet().FileWriteFalseContinue = true;  // no boxes unless a test wants them
  }
  void TearDown() override {
    StateClear();
    MessageBoxAnswersSet("");
  }
  // Loads from the folder into a cleared state.
  bool LoadFresh() {
    // Clearing first proves that a value found after the load came from the file and not from
    // memory. FileWriteFalseContinue is left true, so a test that wants the box must set it to
    // false after this call.
    StateClear();
    ApplicationGet().FileWriteFalseContinue = true;
    return SystemDataLoad(ApplicationGet());
  }
  test::TempDir dir_;
};

TEST_F(SystemDataTest, GoldenLayout) {
  // With a clock moved by hand the stored play time is exact: 50 seconds already played plus 3500
  // ms give 53, since only whole seconds are stored.
  test::TestClock clock(test::TestClock::kByHand, 1000);
  StateClear();
  StateFill();
  Application& app = ApplicationGet();
  app.PlayTimeSeconds = 50;
  clock.Advance(3500);
  const Bytes b = SystemDataBuild(app);

  // The blocks follow each other: a header of 104 bytes, 10000 flags of 4 bytes, the string texts,
  // 10000 table entries of 8 bytes (offset, length), the font block and the name. With this state
  // the table starts at 40115, the fonts at 120115 and the name at 120879.
  const uint32_t strings = 104 + 40000;
  const uint32_t table = strings + 5 + 6;  // "abc" and the two characters, each + 2
  const uint32_t font = table + 80000;
  // The font block is a 4-byte record size and ten records of 76 bytes: 4 + 10 * 76 = 764.
  const uint32_t name = font + 764;
  // The name comes last and counts its NUL, so "hero" takes 5 bytes and the file ends at 120884.
  ASSERT_EQ(b.size(), name + 5u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0) << i;
  struct Field {
    std::size_t offset;
    uint32_t value;
  };
  // Offsets 16 to 100 are header words. An empty string gets the entry 0, 0 and no text, which is
  // why the text of string 3 stands right at the start of the text block.
  const Field fields[] = {
      {16, 104},
      {20, 0},
      {24, 104},
      {28, 40000},
      {32, font},
      {36, 764},
      {40, 1},
      {44, 45},
      {48, 0xFFFFFFFF},
      {52, 11},
      {56, static_cast<uint32_t>(-12)},
      {60, 1},
      {64, 0},
      {68, name},
      {72, 5},
      {76, 1},
      {80, table},
      {84, 80000},
      {88, 53},
      {92, 1},
      {96, 1},
      {100, 1},
      // flags
      {104, 7},
      {104 + 4 * 5000, 0x12345678},
      {104 + 4 * 9999, 0xFFFFFFFF},
      // string table entries 0, 3 and 9999
      {table, 0},
      {table + 4, 0},
      {table + 24, strings},
      {table + 28, 5},
      {table + 8 * 9999, strings + 5},
      {table + 8 * 9999 + 4, 6},
      // font block: record size, slot 0 (defaults), slot 1 (zeros), slot 2
      {font, 76},
      {font + 4, 24},
      {font + 4 + 60, 24},
      {font + 4 + 64, 24},
      {font + 4 + 68, 0},
      {font + 4 + 76, 0},
      {font + 4 + 76 + 60, 0},
      {font + 4 + 152, 30},
      {font + 4 + 152 + 16, 700},
      {font + 4 + 152 + 60, 28},
      {font + 4 + 152 + 64, 32},
  };
  for (const Field& f : fields) EXPECT_EQ(GetU32(b, f.offset), f.value) << "offset " << f.offset;
  // Each text is followed by two zero bytes, both counted in its stored length: 3 + 2 = 5 for
  // "abc" and 4 + 2 = 6 for the double-byte text, 11 bytes together.
  EXPECT_EQ(std::memcmp(&b[strings], "abc\0\0\x93\xfa\x96\x7b\0\0", 11), 0);
  EXPECT_EQ(b[font + 4 + 23], 128);      // character set of slot 0
  EXPECT_EQ(b[font + 4 + 152 + 20], 1);  // italic of slot 2
  EXPECT_EQ(std::memcmp(&b[font + 4 + 152 + 28], "\x82\x6c\x82\x72 Gothic", 11), 0);
  EXPECT_EQ(std::memcmp(&b[name], "hero", 5), 0);
}

TEST_F(SystemDataTest, RoundTripThroughTheFolder) {
  test::ScopedCurrentDirectory cd(dir_.path());
  ASSERT_FALSE(LoadFresh());  // no file yet; the guard is set now
  StateFill();
  ASSERT_TRUE(SystemDataSave(ApplicationGet()));
  // The copy exists only while a save is unfinished or after one has failed; a completed save
  // leaves the main file alone.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("System.dat.bak")));

  ASSERT_TRUE(LoadFresh());
  const Application& app = ApplicationGet();
  EXPECT_EQ(app.GlobalFlag[0], 7);
  EXPECT_EQ(app.GlobalFlag[5000], 0x12345678);
  EXPECT_EQ(app.GlobalFlag[9999], -1);
  EXPECT_EQ(app.GlobalString[3], "abc");
  EXPECT_EQ(app.GlobalString[9999], "\x93\xfa\x96\x7b");
  EXPECT_EQ(app.GlobalString[4], "");
  EXPECT_EQ(app.HeroName, "hero");
  EXPECT_TRUE(app.FullScreen);
  EXPECT_EQ(app.TextSpeed, 45);
  EXPECT_EQ(app.TransitionModeValue, -1);
  EXPECT_EQ(app.SystemDataReserved[1], -12);
  EXPECT_TRUE(app.SelectSavedOptions[0]);
  EXPECT_FALSE(app.SelectSavedOptions[1]);
  EXPECT_TRUE(app.KeyinSoundNoStop);
  EXPECT_EQ(app.DisplayMode, 1);
  EXPECT_TRUE(app.KeepResolution);
  EXPECT_TRUE(app.WaitVSync);
  const FontSlotSettings& f2 = *FontSlotSettingsGet(2);
  EXPECT_EQ(f2.Font.Height, 30);
  EXPECT_EQ(f2.Font.Weight, 700);
  EXPECT_STREQ(f2.Font.FaceName, "\x82\x6c\x82\x72 Gothic");
  EXPECT_EQ(f2.CellAdvance, 28);
  EXPECT_EQ(f2.LineHeight, 32);
  // A zero record leaves its slot as it was.
  EXPECT_EQ(FontSlotSettingsGet(1)->Font.Height, 24);

  // An empty protagonist name is stored with length 1 and read back empty.
  ApplicationGet().HeroName.clear();
  ASSERT_TRUE(SystemDataSave(ApplicationGet()));
  EXPECT_EQ(GetU32(dir_.Read("System.dat"), 72), 1u);
  // A name in memory that differs from the stored one shows that loading an empty name overwrites
  // it rather than skipping it.
  ApplicationGet().HeroName = "x";
  ASSERT_TRUE(SystemDataLoad(ApplicationGet()));
  EXPECT_EQ(ApplicationGet().HeroName, "");
}

TEST_F(SystemDataTest, ShorterStoredHeader) {
  StateFill();
  ApplicationGet().PlayTimeSeconds = 999;
  Bytes b = SystemDataBuild(ApplicationGet());
  // The word at offset 16 is the header size. At 88 the fields from the play time (88) to
  // WaitVSync (100) lie outside the header and must be ignored, although their bytes are still in
  // the file.
  PutU32(b, 16, 88);
  StateClear();
  ASSERT_TRUE(SystemDataApply(b, ApplicationGet()));
  const Application& app = ApplicationGet();
  EXPECT_EQ(app.TextSpeed, 45);
  EXPECT_EQ(app.TransitionModeValue, -1);
  EXPECT_TRUE(app.KeyinSoundNoStop);
  EXPECT_EQ(app.GlobalString[3], "abc");
  // The file holds a play time of 999 here, so 0 proves that the word was not read.
  EXPECT_EQ(app.PlayTimeSeconds, 0);
  EXPECT_EQ(app.DisplayMode, 0);
  EXPECT_FALSE(app.KeepResolution);
  EXPECT_FALSE(app.WaitVSync);
}

// The stored word is read as signed and then held to -1 through 2. For example 0xFFFFFFFE is -2
// and becomes -1, while 0x7FFFFFFF is a large positive number and becomes 2.
TEST_F(SystemDataTest, TransitionModeOutsideItsRangeIsHeldAtItsEnds) {
  const std::pair<uint32_t, int32_t> cases[] = {{0xFFFFFFFF, -1}, {0, 0},           {2, 2},          {3, 2},
                                                {0x7FFFFFFF, 2},  {0xFFFFFFFE, -1}, {0x80000000, -1}};
  for (const auto& [stored, read] : cases) {
    StateFill();
    Bytes b = SystemDataBuild(ApplicationGet());
    PutU32(b, 48, stored);
    StateClear();
    ASSERT_TRUE(SystemDataApply(b, ApplicationGet()));
    EXPECT_EQ(ApplicationGet().TransitionModeValue, read) << stored;
  }
}

TEST_F(SystemDataTest, OldFontBlockOf600Bytes) {
  // Header, ten plain font records, nothing else.
  Bytes b(104 + 600, 0);
  // Only the header size, the font block's offset and size, and the text speed are set. The flag
  // and string blocks keep size 0, which a load must accept.
  PutU32(b, 16, 104);
  PutU32(b, 32, 104);
  PutU32(b, 36, 600);
  PutU32(b, 44, 30);
  for (int k = 0; k < 10; ++k) {
    if (k == 4) continue;  // height 0: the slot keeps its font
    // A block of 600 bytes has no leading record size: ten records of 60 bytes start right at its
    // offset, so slot 3 begins at 104 + 180 = 284.
    const std::size_t r = 104 + 60 * k;
    PutU32(b, r, 10 + k);
    b[r + 23] = 1;
    std::memset(&b[r + 28], 'F', 32);  // a face name without NUL
  }
  // Records of 60 bytes hold the font description but neither advance nor line height. The odd
  // value 17 shows that loading leaves these two as they were instead of setting defaults.
  FontSlotSettingsGet(3)->CellAdvance = 17;
  ASSERT_TRUE(SystemDataApply(b, ApplicationGet()));
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const FontSlotSettings& slot = *FontSlotSettingsGet(k);
    EXPECT_EQ(slot.Font.Height, k == 4 ? 24 : 10 + k);
    EXPECT_EQ(slot.Font.CharSet, k == 4 ? 128 : 1);
    // All 32 bytes of the stored face name are 'F'. The load keeps 31 and ends the name with a
    // NUL, so strlen stays inside the array.
    EXPECT_EQ(std::strlen(slot.Font.FaceName), k == 4 ? 0u : 31u);
    EXPECT_EQ(slot.CellAdvance, k == 3 ? 17 : 24);
    EXPECT_EQ(slot.LineHeight, 24);
  }
}

// Each case damages one part of a good file, and the load must still return true. Damage to one
// block costs only that block's values; the checks on other blocks prove that the rest is still
// read.
TEST_F(SystemDataTest, HostileFiles) {
  StateFill();
  const Bytes good = SystemDataBuild(ApplicationGet());
  const uint32_t table = GetU32(good, 80);
  const uint32_t font = GetU32(good, 32);
  const uint32_t name = GetU32(good, 68);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::function<void(const Application&)> check;
  };
  const Case cases[] = {
      {"flag block past the end", [](Bytes& b) { PutU32(b, 24, static_cast<uint32_t>(b.size()) - 100); },
       [](const Application& a) {
         // The block would start 100 bytes before the end and needs 40000, so no flag is taken,
         // not even those that would fit.
         EXPECT_EQ(a.GlobalFlag[0], 0);
         EXPECT_EQ(a.TextSpeed, 45);
         EXPECT_EQ(a.GlobalString[3], "abc");
       }},
      {"flag block size huge reads 40000 bytes", [](Bytes& b) { PutU32(b, 28, 0xFFFFFFFF); },
       [](const Application& a) { EXPECT_EQ(a.GlobalFlag[9999], -1); }},
      {"string table past the end clears the strings", [](Bytes& b) { PutU32(b, 80, 0xFFFFFFF0); },
       [](const Application& a) {
         // A string table that cannot be read empties the strings, unlike a table of size 0, which
         // leaves them alone.
         EXPECT_EQ(a.GlobalString[3], "");
         EXPECT_EQ(a.HeroName, "hero");
       }},
      {"string table size huge is capped", [](Bytes& b) { PutU32(b, 84, 0xFFFFFFFF); },
       [](const Application& a) { EXPECT_EQ(a.GlobalString[9999], "\x93\xfa\x96\x7b"); }},
      {"string text past the end ends the strings", [table](Bytes& b) { PutU32(b, table + 8 * 9999 + 4, 0x7FFFFFFF); },
       [](const Application& a) {
         // Entries are read in order, so the strings before the bad entry keep their text and the
         // bad one ends up empty.
         EXPECT_EQ(a.GlobalString[3], "abc");
         EXPECT_EQ(a.GlobalString[9999], "");
       }},
      {"string without NUL inside its length", [table](Bytes& b) { PutU32(b, table + 28, 2); },
       [](const Application& a) { EXPECT_EQ(a.GlobalString[3], "ab"); }},
      {"font record size 0", [font](Bytes& b) { PutU32(b, font, 0); },
       [](const Application&) { EXPECT_EQ(FontSlotSettingsGet(2)->Font.Height, 24); }},
      {"font record size past the block", [font](Bytes& b) { PutU32(b, font, 0xFFFFFFF0); },
       [](const Application&) { EXPECT_EQ(FontSlotSettingsGet(2)->Font.Height, 24); }},
      {"font block past the end", [](Bytes& b) { PutU32(b, 36, 0xFFFFFFFF); },
       [](const Application& a) {
         EXPECT_EQ(FontSlotSettingsGet(2)->Font.Height, 24);
         EXPECT_EQ(a.HeroName, "hero");
       }},
      {"short font records fill what they hold",
       [font](Bytes& b) {
         // With 64-byte records slot 2 starts at font + 4 + 128. The record ends before the line
         // height, which therefore keeps its default of 24.
         PutU32(b, font, 64);  // description and advance only
         PutU32(b, font + 4 + 64 * 2, 33);
       },
       [](const Application&) {
         EXPECT_EQ(FontSlotSettingsGet(2)->Font.Height, 33);
         EXPECT_EQ(FontSlotSettingsGet(2)->LineHeight, 24);
       }},
      {"face name without NUL", [font](Bytes& b) { std::memset(&b[font + 4 + 152 + 28], 'X', 32); },
       [](const Application&) { EXPECT_EQ(std::strlen(FontSlotSettingsGet(2)->Font.FaceName), 31u); }},
      {"name past the end", [](Bytes& b) { PutU32(b, 72, 0x10000); },
       [](const Application& a) {
         // The claimed length of 65536 runs far beyond the 5 bytes left in the file, so the name
         // is dropped whole rather than cut.
         EXPECT_EQ(a.HeroName, "");
         EXPECT_EQ(a.GlobalString[3], "abc");
       }},
      {"name without NUL", [name](Bytes& b) { b[name + 4] = 'Z'; },
       [](const Application& a) { EXPECT_EQ(a.HeroName, "heroZ"); }},
      {"header size huge reads 104 bytes", [](Bytes& b) { PutU32(b, 16, 0xFFFFFFFF); },
       [](const Application& a) { EXPECT_TRUE(a.WaitVSync); }},
      {"every offset at the end of the file",
       [](Bytes& b) {
         // An offset equal to the file size is the edge case: it points just behind the last byte,
         // where nothing can be read.
         for (std::size_t off : {24u, 32u, 68u, 80u}) PutU32(b, off, static_cast<uint32_t>(b.size()));
       },
       [](const Application& a) {
         EXPECT_EQ(a.GlobalFlag[0], 0);
         EXPECT_EQ(a.HeroName, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages its own copy, so that no damage carries over into the next one.
    Bytes b = good;
    c.damage(b);
    StateClear();
    ApplicationGet().HeroName = "";
    EXPECT_TRUE(SystemDataApply(b, ApplicationGet()));
    c.check(ApplicationGet());
  }
  // Too short to say its header size: refused, nothing changed.
  StateClear();
  ApplicationGet().TextSpeed = 77;
  // The header size occupies bytes 16 to 19, so 20 bytes are the least that can be read; 19 is one
  // too few. The 0xFF bytes would show up in the settings if any were used.
  EXPECT_FALSE(SystemDataApply(Bytes(19, 0xFF), ApplicationGet()));
  EXPECT_EQ(ApplicationGet().TextSpeed, 77);
}

TEST_F(SystemDataTest, StringTableOfSizeZeroKeepsStrings) {
  StateFill();
  Bytes b = SystemDataBuild(ApplicationGet());
  PutU32(b, 84, 0);
  // The text in memory differs from the "abc" whose bytes are still in the file, so a load that
  // used the table in spite of its size would be noticed.
  ApplicationGet().GlobalString[3] = "kept";
  ASSERT_TRUE(SystemDataApply(b, ApplicationGet()));
  EXPECT_EQ(ApplicationGet().GlobalString[3], "kept");
}

TEST_F(SystemDataTest, BackupCopyFallback) {
  test::ScopedCurrentDirectory cd(dir_.path());
  StateFill();
  const Bytes good = SystemDataBuild(ApplicationGet());

  // Main file cut short: the copy of the last good file is read.
  dir_.Write("System.dat", Bytes(good.begin(), good.begin() + 50000));
  dir_.Write("System.dat.bak", good);
  ASSERT_TRUE(LoadFresh());
  EXPECT_EQ(ApplicationGet().HeroName, "hero");
  EXPECT_EQ(ApplicationGet().GlobalFlag[9999], -1);

  // Main file missing.
  std::filesystem::remove(dir_.Path("System.dat"));
  ASSERT_TRUE(LoadFresh());
  EXPECT_EQ(ApplicationGet().GlobalString[3], "abc");

  // A short main file does not replace the good copy when saving, and a
  // finished save removes the copy.
  dir_.Write("System.dat", Bytes(good.begin(), good.begin() + 50000));
  ApplicationGet().HeroName = "new";
  ASSERT_TRUE(SystemDataSave(ApplicationGet()));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("System.dat.bak")));
  ASSERT_TRUE(LoadFresh());
  EXPECT_EQ(ApplicationGet().HeroName, "new");

  // Neither file: defaults and zeroed flags.
  std::filesystem::remove(dir_.Path("System.dat"));
  // SystemDataLoad is called directly because LoadFresh would clear the flag itself. This way the
  // 0 shows that a failed load resets the flags.
  ApplicationGet().GlobalFlag[1] = 5;
  EXPECT_FALSE(SystemDataLoad(ApplicationGet()));
  EXPECT_EQ(ApplicationGet().GlobalFlag[1], 0);
}

// Limits the size of files this process writes for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is the path under test.
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. An unprivileged process may not raise its hard limit again,
    // so the destructor could not undo a change to that one.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the signal handler comes back, so that no write can meet the low
    // limit with the default action in place.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = nullptr;
};

TEST_F(SystemDataTest, WriteFailingMidwayKeepsTheOldFile) {
  test::ScopedCurrentDirectory cd(dir_.path());
  ASSERT_FALSE(LoadFresh());
  StateFill();
  ASSERT_TRUE(SystemDataSave(ApplicationGet()));
  const Bytes old = dir_.Read("System.dat");

  // The new file is larger than the limit, the old one is not.
  ApplicationGet().GlobalString[7] = std::string(30000, 's');
  ApplicationGet().HeroName = "changed";
  {
    FileSizeLimit limit(old.size() + 10000);
    EXPECT_FALSE(SystemDataSave(ApplicationGet()));
  }
  EXPECT_EQ(dir_.Read("System.dat"), old);
  EXPECT_EQ(dir_.Read("System.dat.bak"), old);
  // Listing the folder also catches a temporary file that the failed save did not remove, whatever
  // its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string n = entry.path().filename().string();
    EXPECT_TRUE(n == "System.dat" || n == "System.dat.bak") << "left behind: " << n;
  }
  ASSERT_TRUE(LoadFresh());
  EXPECT_EQ(ApplicationGet().HeroName, "hero");
  EXPECT_EQ(ApplicationGet().GlobalString[7], "");
}

// A disk of `capacity` bytes holding the folder's files (each file counted
// once, however many names it has): writes through the platform's file layer
// that do not fit fail with ENOSPC, as on a full disk.
class FullDisk {
 public:
  FullDisk(std::string folder, uint64_t capacity) : folder_(std::move(folder)), capacity_(capacity) {
    // The hook keeps a pointer to this object, so the destructor must remove it before the object
    // is gone. The room is measured anew at each write, since files come and go during a save.
    HostWriteFaultSet([this](const std::string&, size_t size) { return Used() + size > capacity_ ? ENOSPC : 0; });
  }
  ~FullDisk() { HostWriteFaultSet(nullptr); }
  uint64_t Used() const {
    std::set<ino_t> counted;
    uint64_t used = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      struct stat st;
      // insert reports false for an inode already seen, so a second hard link to the same file
      // adds nothing, just as it takes no further room on a real disk.
      if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && counted.insert(st.st_ino).second) {
        used += static_cast<uint64_t>(st.st_size);
      }
    }
    return used;
  }

 private:
  std::string folder_;
  uint64_t capacity_;
};

// The exit save of a grown state fails on a full disk: what it leaves takes
// no more room than the file alone, so the next start (whose write test needs
// room for one file) goes ahead and reads the last good file.
TEST_F(SystemDataTest, AWriteThatFailsOnAFullDiskNeverBlocksTheNextStart) {
  test::ScopedCurrentDirectory cd(dir_.path());
  ASSERT_FALSE(LoadFresh());
  StateFill();
  ASSERT_TRUE(SystemDataSave(ApplicationGet()));
  const Bytes good = dir_.Read("System.dat");
  {
    // Room for the present file and a new one of its size: a write of the
    // same state fits (the old file stays until the new one is whole), one
    // of a grown state does not.
    FullDisk disk(dir_.path(), 2 * good.size() + 100);
    ApplicationGet().GlobalString[7] = std::string(30000, 's');
    int error = 0;
    EXPECT_FALSE(SystemDataSave(ApplicationGet(), &error));
    EXPECT_EQ(error, ENOSPC);
    // A separate full copy of the old file, or a part-written new one, would push the sum above
    // the size of one file.
    EXPECT_LE(disk.Used(), good.size());
    EXPECT_EQ(dir_.Read("System.dat"), good);

    // The next start: the newest whole file is read, and the write test of
    // the same state fits.
    ASSERT_TRUE(LoadFresh());
    EXPECT_EQ(ApplicationGet().GlobalString[7], "");
    EXPECT_EQ(ApplicationGet().HeroName, "hero");
    // The variable still holds ENOSPC from the failed save, so the 0 below shows that a successful
    // save sets it as well.
    EXPECT_TRUE(SystemDataSave(ApplicationGet(), &error));
    EXPECT_EQ(error, 0);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename(), "System.dat");
  }
}

TEST_F(SystemDataTest, LoadTakesTheNewestWholeFile) {
  test::ScopedCurrentDirectory cd(dir_.path());
  StateFill();
  const Bytes older = SystemDataBuild(ApplicationGet());
  ApplicationGet().HeroName = "newer";
  const Bytes newer = SystemDataBuild(ApplicationGet());
  // The cut file carries the newer state, so the cases that use it show that being whole counts
  // for more than being recent.
  const Bytes cut(newer.begin(), newer.begin() + 50000);
  struct Case {
    const char* name;
    Bytes file, copy;
    bool copyWrittenLater;
    const char* hero;
  };
  const Case cases[] = {
      {"both whole, the file newer", newer, older, false, "newer"},
      {"both whole, the copy newer", older, newer, true, "newer"},
      {"both whole, written together", newer, older, false, "newer"},
      {"the file cut short", cut, older, false, "hero"},
      {"the copy cut short and newer", older, cut, true, "hero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("System.dat", c.file);
    dir_.Write("System.dat.bak", c.copy);
    const auto now = std::filesystem::file_time_type::clock::now();
    // The times are set by hand because both files were written moments apart. The one meant to be
    // older is put back an hour, which no coarse file time can blur.
    std::filesystem::last_write_time(dir_.Path(c.copyWrittenLater ? "System.dat" : "System.dat.bak"),
                                     now - std::chrono::hours(1));
    std::filesystem::last_write_time(dir_.Path(c.copyWrittenLater ? "System.dat.bak" : "System.dat"), now);
    ASSERT_TRUE(LoadFresh());
    EXPECT_EQ(ApplicationGet().HeroName, c.hero);
  }
}

TEST(SystemDataWriteErrorText, SaysWhatHappened) {
  const std::string noFolder = SjisLiteral(
      "フォルダが存在しないか権限が足りない為書き込み出来ませんでした。\n"
      "書き込み権限を持ったユーザーにて実行してください。");
  const std::string failed = SjisLiteral("ファイル\"System.dat\"に書き込み出来ませんでした。\n");
  struct Case {
    int code;
    std::string text;
  };
  // Errors that point to a missing folder or missing rights share one fixed text. The others name
  // the file and add the system's own description of the error.
  const Case cases[] = {
      {EACCES, noFolder},
      {EPERM, noFolder},
      {EROFS, noFolder},
      {ENOENT, noFolder},
      {ENOTDIR, noFolder},
      {ENOSPC, failed + std::strerror(ENOSPC)},
      {EDQUOT, failed + std::strerror(EDQUOT)},
      {EIO, failed + std::strerror(EIO)},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemDataWriteErrorText(c.code), c.text) << c.code;
}

TEST_F(SystemDataTest, QuietFailureNeitherWaitsNorAsks) {
  test::TestClock clock(test::TestClock::kByHand, 0);
  // A plain file stands where the save folder should be, so nothing can be created beneath it.
  // Unlike removed permissions, this also fails when the tests run as root.
  dir_.Write("notafolder", "x");
  test::ScopedCurrentDirectory cd(dir_.path());
  ASSERT_FALSE(LoadFresh());
  ApplicationGet().SaveDataDirectory = "notafolder\\";
  ApplicationGet().FileWriteFalseContinue = true;
  EXPECT_FALSE(SystemDataSave(ApplicationGet()));
  EXPECT_EQ(clock.Now(), 0u);
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(SystemDataTest, FailedWriteAsksRetryOrCancel) {
  test::TestClock clock(test::TestClock::kRunning, 0);
  dir_.Write("notafolder", "x");
  test::ScopedCurrentDirectory cd(dir_.path());
  ASSERT_FALSE(LoadFresh());
  ApplicationGet().SaveDataDirectory = "notafolder\\";
  // This must come after LoadFresh, which sets it to true; the save would otherwise fail quietly
  // and never show the box.
  ApplicationGet().FileWriteFalseContinue = false;
  MessageBoxAnswersSet("cancel");
  const bool written = SystemDataSave(ApplicationGet());
  EXPECT_FALSE(written);
  EXPECT_EQ(clock.Now(), 900u);  // ten attempts, 100 ms apart
  const auto boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "File Access Error");
  EXPECT_EQ(boxes[0].flags, MB_RETRYCANCEL | MB_ICONWARNING);
  // Searching with rfind from position 0 can match only at the very start, so this checks the
  // beginning of the text, with the folder in the path, and leaves the error code open.
  EXPECT_EQ(boxes[0].text.rfind("filename:notafolder\\System.dat\nerrorcode:", 0), 0u) << boxes[0].text;
}

// Such a save reports success although it writes no file, so a caller cannot tell from the result
// that nothing was stored. This keeps a state that was never loaded from replacing a good file.
TEST(SystemDataGuard, SaveBeforeLoadWritesNothing) {
  // The "fast" style would fork this process along with the guard that earlier tests have set.
  // "threadsafe" starts the test program anew and runs only this test in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so that no earlier test has set the load guard.
  EXPECT_EXIT(
      {
        test::TempDir dir;
        test::ScopedCurrentDirectory cd(dir.path());
        const bool saved = SystemDataSave(ApplicationGet());
        const bool exists = std::filesystem::exists(dir.Path("System.dat"));
        std::exit(saved && !exists && !SystemDataLoaded() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FontSlotSettings, IndexOutsideTheTableIsRefused) {
  // The table has ten slots, 0 to 9. Testing 10 and -1 covers the first index beyond each end.
  for (int index : {-1, 10, 1000, INT32_MIN}) EXPECT_EQ(FontSlotSettingsGet(index), nullptr) << index;
  for (int index : {0, 9}) EXPECT_NE(FontSlotSettingsGet(index), nullptr) << index;
}

}  // namespace
}  // namespace kiru
