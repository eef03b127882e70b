/*
 * Checks the string, path, time and random-number helpers, mostly by running tables of inputs
 * against expected results. The string tests pass Shift-JIS text, in which 0x5C can be the second
 * byte of a character and is then no backslash. The file tests fill a temporary folder, make it
 * the current directory and look entries up with backslashes and differing letter case. The random
 * tests fix the calling thread's generator with a seed or replace it with a scripted source, which
 * has to be removed again before seeded draws count.
 */
#include "shell/util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::ScopedCurrentDirectory;
using test::TempDir;

// Words are numbered from 1, and the count covers the whole text whichever word is asked for: word
// 5 of "one" gives an empty string and count 1.
TEST(StringWordGet, CommandLineWords) {
  struct Case {
    const char* text;
    int word;
    const char* expect;
    int count;
  };
  const Case cases[] = {
      {"-systemconfig \"a b\"", 2, "a b", 2},
      {"-systemconfig \"a b\"", 1, "-systemconfig", 2},
      {"   lead  trail   ", 2, "trail", 2},
      {"a \"\" b", 2, "", 3},        // an empty quoted word is a word
      {"x\"y z\"w", 1, "xy zw", 1},  // quotes inside a word
      {"one", 5, "", 1},             // beyond the last word: empty
      {"", 1, "", 0},
      {"\x95\x5C \x82\xA0", 2, "\x82\xA0", 2},
      {"ab\x82", 1, "ab\x82", 1},  // lead byte at the end
  };
  for (const Case& c : cases) {
    // The junk and the -7 show that both outputs are written even when the word is empty or
    // missing.
    char buffer[260] = "junk";
    int count = -7;
    int n = StringWordGet(c.text, c.word, buffer, sizeof(buffer), &count);
    EXPECT_STREQ(buffer, c.expect) << c.text;
    // The result counts the terminator, so "a b" gives 4 and an empty word gives 1.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect)) + 1) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

// The result is what was stored, not what the word needed: "abcdef" in 4 bytes stores "abc" and
// gives 4. With two double-byte characters, one byte is left after the first, so the result is 2 +
// 1 = 3.
TEST(StringWordGet, BufferLimitsAndMissingArguments) {
  char small[4];
  EXPECT_EQ(StringWordGet("abcdef", 1, small, sizeof(small), nullptr), 4);
  EXPECT_STREQ(small, "abc");
  // A double-byte character that does not fit whole is left out.
  EXPECT_EQ(StringWordGet("\x82\xA0\x82\xA2", 1, small, sizeof(small), nullptr), 3);
  EXPECT_STREQ(small, "\x82\xA0");
  int count = 0;
  // With no buffer the words are still counted, so a caller can ask for the count alone.
  EXPECT_EQ(StringWordGet("a b c", 1, nullptr, 0, &count), 0);
  EXPECT_EQ(count, 3);
  small[0] = 'x';
  // A size of 0 leaves no room even for the terminator, so the buffer must stay untouched.
  EXPECT_EQ(StringWordGet("a", 1, small, 0, nullptr), 0);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(StringWordGet(nullptr, 1, small, sizeof(small), &count), -1);
}

// Fields are numbered from 0, unlike words. A result of 0 means there is no such field, while 1
// means an empty one, which is just the terminator.
TEST(StringFieldGet, Fields) {
  struct Case {
    const char* text;
    char separator;
    int field;
    const char* expect;
    int result;
  };
  // The literals after \x5C are split because a hex escape takes in all hex digits that follow,
  // and "\x5CA" would be read as one escape.
  const Case cases[] = {
      {"one\ttwo\tthree", '\t', 2, "three", 6},
      {"one\ttwo\tthree", '\t', 3, "", 0},
      {"one\ttwo\tthree", '\t', 0, "one", 4},
      {"a\t\tb", '\t', 1, "", 1},  // empty field inside the text
      {"a\t", '\t', 1, "", 0},     // field that starts at the end
      {"", '\t', 0, "", 0},
      {"\x95\x5C"
       "A\\B",
       '\\', 0,
       "\x95\x5C"
       "A",
       4},  // 0x5C trail byte does not separate
      {"\x95\x5C"
       "A\\B",
       '\\', 1, "B", 2},
  };
  for (const Case& c : cases) {
    char buffer[64] = "junk";
    EXPECT_EQ(StringFieldGet(c.text, buffer, sizeof(buffer), c.separator, c.field), c.result) << c.text;
    EXPECT_STREQ(buffer, c.expect) << c.text;
    // Without a buffer the result is the same, so the size can be asked for first.
    EXPECT_EQ(StringFieldGet(c.text, nullptr, 0, c.separator, c.field), c.result);
  }
  char small[3];
  EXPECT_EQ(StringFieldGet("three", small, sizeof(small), '\t', 0), 6);  // the size needed
  EXPECT_STREQ(small, "th");
  EXPECT_EQ(StringFieldGet(nullptr, small, sizeof(small), '\t', 0), 0);
}

// The bytes are 95 5C 5C 78. The first 5C belongs to the character begun by 95, so the match is at
// offset 2.
TEST(StringCharFind, StepsOverDoubleByteCharacters) {
  const char* text = "\x95\x5C\\x";
  EXPECT_EQ(StringCharFind(text, '\\'), text + 2);
  EXPECT_EQ(StringCharFind("abc", 'z'), nullptr);
  EXPECT_EQ(StringCharFind(nullptr, 'a'), nullptr);
  // A lead byte right before the terminator must not make the search step over the terminator.
  const char* lead = "\x82";
  EXPECT_EQ(StringCharFind(lead, '\\'), nullptr);
}

// Lookups go by name whatever the letter case, and a wildcard answers for files and folders
// separately. The current directory object is declared after the folder, so it is destroyed first.
TEST(FileAndDirectoryTests, WildcardsCaseAndKinds) {
  TempDir dir;
  dir.Write("savedata.001", "x");
  dir.Write("README", "x");
  dir.Write("Sub/Deep.txt", "x");
  dir.MakeDir("Save");
  ScopedCurrentDirectory cd(dir.path());
  struct Case {
    const char* path;
    bool file, directory;
  };
  // "sav?" fits only the four letters of Save, whereas "sa*" also takes in savedata.001.
  // "readme.*" finds README although that name has no dot.
  const Case cases[] = {
      {"savedata.001", true, false}, {"SAVEDATA.001", true, false},
      {"savedata.*", true, false},   {"*.001", true, false},
      {"savedata.00?", true, false}, {"*.*", true, true},  // also names without an extension
      {"readme.*", true, false},     {"nothing*", false, false},
      {"save", false, true},         {"save\\", false, true},  // one trailing separator is ignored
      {"sa*", true, true},                                     // savedata.001 is a file, Save a folder
      {"sav?", false, true},         {"sub\\deep.TXT", true, false},
      {"sub\\*.txt", true, false},   {"SUB\\", false, true},
      {"missing\\*", false, false},  {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(DirectoryExists(c.path), c.directory) << c.path;
  }
  EXPECT_TRUE(DirectoryExists(dir.path() + "/"));
}

TEST(DirectoryTreeCreate, CreatesEveryMissingFolder) {
  TempDir dir;
  dir.Write("file.txt", "x");
  dir.MakeDir("Existing");
  ScopedCurrentDirectory cd(dir.path());
  EXPECT_TRUE(DirectoryTreeCreate("a\\b\\c\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("a/b/c")));
  EXPECT_TRUE(DirectoryTreeCreate("a\\b\\c\\"));        // already there
  EXPECT_TRUE(DirectoryTreeCreate("existing\\new\\"));  // joins the folder whatever its case
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("Existing/new")));
  EXPECT_TRUE(DirectoryTreeCreate("x\\y"));  // no final separator: both made
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("x/y")));
  // A host path with forward slashes is joined to backslash parts here, so both separators must
  // work in one path.
  EXPECT_TRUE(DirectoryTreeCreate(dir.path() + "\\abs\\tree\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("abs/tree")));

  // 表示\sub\ : the 0x5C of 表 is not a folder boundary.
  EXPECT_TRUE(DirectoryTreeCreate("\x95\x5C\x8E\xA6\\sub\\"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("表示/sub")));
  // Splitting at the 0x5C would leave a folder whose name starts with the lone byte 0x95. The
  // proper name is stored as UTF-8 and starts with another byte.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().find('\x95'), 0u) << "a folder was made at a trail byte";

  EXPECT_FALSE(DirectoryTreeCreate("file.txt\\sub\\"));  // a file stands in the way
  EXPECT_FALSE(DirectoryTreeCreate(""));
}

// The expected fields come from localtime_r, so the test holds in whatever time zone the machine
// uses.
TEST(FileTimes, LocalTimesOfAFile) {
  TempDir dir;
  dir.Write("save.dat", "x");
  dir.MakeDir("folder");
  ScopedCurrentDirectory cd(dir.path());
  // 2007-03-04 05:06:07.089 UTC as last-write time.
  struct tm utc {};
  // The tm fields count years from 1900 and months from 0, so 107 and 2 mean March 2007.
  utc.tm_year = 107;
  utc.tm_mon = 2;
  utc.tm_mday = 4;
  utc.tm_hour = 5;
  utc.tm_min = 6;
  utc.tm_sec = 7;
  time_t when = timegm(&utc);
  // The first entry is the access time and the second the write time; 89'000'000 ns are the 89 ms
  // expected below.
  struct timespec times[2] = {{when, 89'000'000}, {when, 89'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("save.dat").c_str(), times, 0), 0);

  FileTime creation = 1, access = 1, write = 1;
  ASSERT_TRUE(FileTimeGet("SAVE.DAT", &creation, &access, &write));
  // utimensat cannot set a creation time, so only its presence is checked.
  EXPECT_NE(creation, 0u);
  LocalDateTime got;
  // FileTimeGet has already shifted the ticks to local time; this call only splits them into
  // fields.
  ASSERT_TRUE(FileTimeToLocalDateTime(write, got));
  struct tm local {};
  localtime_r(&when, &local);
  EXPECT_EQ(got.year, local.tm_year + 1900);
  EXPECT_EQ(got.month, local.tm_mon + 1);
  EXPECT_EQ(got.day, local.tm_mday);
  EXPECT_EQ(got.hour, local.tm_hour);
  EXPECT_EQ(got.minute, local.tm_min);
  EXPECT_EQ(got.second, 7);
  EXPECT_EQ(got.millisecond, 89);
  EXPECT_EQ(got.weekday, local.tm_wday);
  EXPECT_EQ(access, write);
  EXPECT_TRUE(FileTimeGet("save.dat", nullptr, nullptr, nullptr));

  // Missing files and folders give false with the outputs cleared.
  write = 5;
  EXPECT_FALSE(FileTimeGet("missing.dat", nullptr, nullptr, &write));
  EXPECT_EQ(write, 0u);
  EXPECT_FALSE(FileTimeGet("folder", nullptr, nullptr, &write));
}

TEST(FileTimes, CalendarFields) {
  // 1601-01-01 00:00:00 was a Monday; the ticks count local time as they are.
  LocalDateTime t;
  ASSERT_TRUE(FileTimeToLocalDateTime(0, t));
  EXPECT_EQ(t.year, 1601);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.weekday, 1);
  // 2000-02-29 23:59:59.999
  const FileTime leap = (FileTime(951868799) + 11644473600ULL) * 10'000'000ULL + 9'990'000ULL;
  // Ticks are 100 ns long and count from 1601, which lies 11644473600 seconds before 1970. The
  // 9'990'000 extra ticks are 999 ms. The date is a leap day in a century year, and weekday 2 is a
  // Tuesday, counted from Sunday as 0.
  ASSERT_TRUE(FileTimeToLocalDateTime(leap, t));
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.millisecond, 999);
  EXPECT_EQ(t.weekday, 2);
}

TEST(LocalTimeGet, FieldsInRange) {
  LocalDateTime t;
  ASSERT_TRUE(LocalTimeGet(t));
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  // A second of 60 is allowed for a leap second.
  EXPECT_TRUE(t.second >= 0 && t.second <= 60);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
  EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
}

// Seed 1 must give this exact sequence, so a change to the generator's arithmetic shows at once.
// Each thread has its own state, and an unseeded thread behaves as if seeded with 1.
TEST(Random, RuntimeGeneratorPerThread) {
  RandomSeed(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int v : expected) EXPECT_EQ(Random15(), v);
  RandomSeed(12345);
  int first = Random15();
  RandomSeed(12345);
  EXPECT_EQ(Random15(), first);
  // Another thread starts from the default seed, whatever this one did.
  int other = -1;
  // The join comes before the read of the result, so the two threads do not race on it.
  std::thread([&other] { other = Random15(); }).join();
  EXPECT_EQ(other, 41);
}

// Feeds the calling thread's generator from a list, then a constant.
class ScriptedRandom {
 public:
  explicit ScriptedRandom(std::deque<int> values, int rest = 0) : values_(std::move(values)), rest_(rest) {
    // The source keeps a pointer to this object, so the object must stay in place until its
    // destructor removes the source.
    RandomSourceOverride([this] {
      // The constant follows the list without end, so a range function that draws again does not
      // run dry.
      if (values_.empty()) return rest_;
      int v = values_.front();
      values_.pop_front();
      return v;
    });
  }
  ~ScriptedRandom() { RandomSourceOverride({}); }

 private:
  std::deque<int> values_;
  int rest_;
};

// Equal limits give that value, and reversed limits give the upper argument: 7 and 3 give 3.
TEST(RandomRange, DrawsAndLimits) {
  EXPECT_EQ(RandomRange(5, 5), 5);
  EXPECT_EQ(RandomRange(7, 3), 3);
  EXPECT_EQ(RandomRange(INT_MAX, INT_MIN), INT_MIN);
  struct Case {
    const char* name;
    int32_t low, high;
    std::deque<int> draws;
    int rest;
    int32_t want;
  };
  // For 10..19 the 30-bit value is reduced to ten choices: 32770 leaves remainder 0 and gives 10.
  // Two draws of 0x7FFF make 1073741823, which lies past the last full group of ten and would
  // favour low results, so it is dropped; the next pair makes 3 and gives 13.
  const Case cases[] = {
      {"two draws make one 30-bit value", 10, 19, {1, 2}, 0, 10},  // (1 << 15) | 2 = 32770
      {"a value above the limit is drawn again", 10, 19, {0x7FFF, 0x7FFF, 0, 3}, 0, 13},
      // Values with bit 15 set come up: 0..65535 is the whole 16 bits.
      {"bit 15 of a 16-bit range", 0, 65535, {1, 0}, 0, 32768},
      {"top of a 16-bit range", 0, 65535, {0x7FFF, 0x7FFF}, 0, 65535},
      {"full range, highest draws", INT_MIN, INT_MAX, {}, 0x7FFF, INT_MAX},
      {"full range, lowest draws", INT_MIN, INT_MAX, {}, 0, INT_MIN},
      {"wider than 30 bits", -1, 0x7FFF7FFE, {}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRandom r(c.draws, c.rest);
    EXPECT_EQ(RandomRange(c.low, c.high), c.want);
  }
  RandomSeed(7);
  const std::pair<int32_t, int32_t> ranges[] = {{0, 1},          {-50, 100},       {INT_MIN, INT_MAX},
                                                {0, 0x7FFF7FFF}, {-5, 0x3FFFFFFF}, {INT_MAX - 2, INT_MAX}};
  for (auto [low, high] : ranges) {
    bool sawLow = false;
    for (int i = 0; i < 400; ++i) {
      int32_t v = RandomRange(low, high);
      ASSERT_TRUE(v >= low && v <= high) << low << ".." << high << " gave " << v;
      sawLow |= v == low;
    }
    // Only ranges of at most four values must show their low end, since 400 draws may well miss it
    // in a wide one. The widening to 64 bits keeps INT_MAX - INT_MIN from overflowing.
    if (int64_t(high) - low < 4) {
      EXPECT_TRUE(sawLow) << low << ".." << high;
    }
  }
}

TEST(RandomRange, EveryPartOfTheRangeComesUpEvenly) {
  // The seeded generator: the same draws on every run.
  struct Case {
    int32_t low, high;
  };
  for (const Case c : {Case{0, 65535}, Case{0, 2}, Case{-1000, 999}, Case{0, 0x3FFFFFFF}, Case{INT_MIN, INT_MAX}}) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    RandomSeed(99);
    // Quarters of the range (each value of a smaller one), each with its
    // share of the draws.
    const int64_t size = int64_t(c.high) - c.low + 1;
    const int parts = size < 4 ? static_cast<int>(size) : 4;
    std::vector<int> counts(static_cast<size_t>(parts));
    constexpr int kDraws = 8000;
    // Maps a value to its part by its offset: for -1000..999, the value 999 has offset 1999, and
    // 1999 * 4 / 2000 is part 3. The 64-bit offset also holds the full 32-bit range times 4.
    for (int i = 0; i < kDraws; ++i) ++counts[(int64_t(RandomRange(c.low, c.high)) - c.low) * parts / size];
    for (int n : counts) {
      // The tolerance is 400 draws either way, so each of four parts needs about 2000 and each of
      // three about 2666.
      EXPECT_GT(n, kDraws / parts - kDraws / 20);
      EXPECT_LT(n, kDraws / parts + kDraws / 20);
    }
  }
}

}  // namespace
}  // namespace kiru
