// The read-text store: look-up by name and size, stable buffers, the
// "Already.dat" layout, round trips and hostile files.
#include "shell/already_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::GetU32;
using test::PutU32;
using Bytes = std::vector<uint8_t>;

// Checks a linked list of byte buffers, keyed by name and size, in memory, as a file image and on
// disk. Get finds or creates an entry and hands out its buffer, which the tests write through
// directly; Count walks the chain, so an entry added by mistake shows up. AlreadyDataBuild turns a
// list into bytes and AlreadyDataApply turns bytes into entries, while saving and loading run in a
// temporary folder. Looking up a missing entry makes a new zeroed one, so a read-back proves
// something only through the values or the count.
uint8_t* Get(AlreadyDataList& list, const std::string& name, int32_t size) {
  uint8_t* data = nullptr;
  EXPECT_TRUE(AlreadyDataEntryGet(list, name, size, &data));
  return data;
}

int Count(const AlreadyDataList& list) {
  int n = 0;
  for (const AlreadyDataEntry* e = list.first; e; e = e->next) ++n;
  return n;
}

TEST(AlreadyDataEntryGet, NameAndSizeIdentifyAnEntry) {
  AlreadyDataList list;
  uint8_t* start = Get(list, "start.krs", 100);
  ASSERT_NE(start, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(start[i], 0);
  start[99] = 1;
  EXPECT_EQ(Get(list, "start.krs", 100), start);
  EXPECT_EQ(Get(list, "START.KRS", 100), start);
  EXPECT_NE(Get(list, "start.krs", 101), start);  // another size: another entry
  // Only single-byte letters fold: trail bytes 0x41 and 0x61 differ.
  EXPECT_NE(Get(list, "\x83\x41.krs", 4), Get(list, "\x83\x61.krs", 4));
  // The four are "start.krs" with 100 and with 101 bytes and the two double-byte names; the
  // repeated look-ups added nothing.
  EXPECT_EQ(Count(list), 4);

  // Starts as a non-null value so that the check below shows the failed call itself clearing the
  // pointer. A negative size must not leave an entry behind either.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  EXPECT_FALSE(AlreadyDataEntryGet(list, "bad", -1, &data));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(Count(list), 4);
}

TEST(AlreadyDataEntryGet, BuffersNeverMove) {
  AlreadyDataList list;
  std::vector<uint8_t*> first;
  // Sizes run from 1 to 7 (i = 8 gives 2), so each buffer has the byte 0 that the next loop
  // writes.
  for (int i = 0; i < 2000; ++i) first.push_back(Get(list, "s" + std::to_string(i), 1 + i % 7));
  for (int i = 0; i < 2000; ++i) first[i][0] = static_cast<uint8_t>(i);
  // All the writes are done before this loop, so a buffer that moved or shared its first byte with
  // a later one would show here. The values wrap at 256: entry 300 holds 44.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(Get(list, "S" + std::to_string(i), 1 + i % 7), first[i]) << i;
    ASSERT_EQ(first[i][0], static_cast<uint8_t>(i));
  }
  // Creation order is kept.
  EXPECT_EQ(list.first->name, "s0");
  EXPECT_EQ(list.last->name, "s1999");
}

TEST(AlreadyDataBuild, GoldenLayout) {
  AlreadyDataList list;
  Get(list, "a.krs", 3)[1] = 0xAB;
  Get(list, "zero", 0);  // size 0: not saved
  Get(list, "bb", 2)[0] = 0xCD;
  const Bytes b = AlreadyDataBuild(list);
  const Bytes expect = {
      'K',  'R',  'A', 'L', 'R', 'E', 'A', 'D', 'Y', '0', '1', 0,  // magic
      2,    0,    0,   0,                                          // count
      34,   0,    0,   0,                                          // index offset
      'a',  '.',  'k', 'r', 's', 0,   0,                           // name at 20
      0,    0xAB, 0,                                               // data at 27
      'b',  'b',  0,   0,                                          // name at 30
      0xCD, 0,                                                     // data at 34
  };
  // The index follows at 36.
  ASSERT_EQ(b.size(), 36u + 32u);
  EXPECT_EQ(GetU32(b, 12), 2u);
  EXPECT_EQ(GetU32(b, 16), 36u);
  EXPECT_EQ(std::memcmp(b.data(), expect.data(), 12), 0);
  EXPECT_EQ(std::memcmp(b.data() + 20, expect.data() + 20, 16), 0);
  // Each record is name offset, name length, data size, data offset. The length counts two NULs:
  // "a.krs" takes 5 + 2 = 7 bytes, so its data starts at 20 + 7 = 27 and the next name at 27 + 3 =
  // 30.
  const uint32_t index[8] = {20, 7, 3, 27, 30, 4, 2, 34};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GetU32(b, 36 + 4 * i), index[i]) << i;

  // Only entries of size 0: a file with count 0.
  AlreadyDataList empty;
  Get(empty, "zero", 0);
  const Bytes e = AlreadyDataBuild(empty);
  // Just the 12 bytes of magic and two 32-bit numbers; the index offset points at the end of the
  // file.
  ASSERT_EQ(e.size(), 20u);
  EXPECT_EQ(GetU32(e, 12), 0u);
  EXPECT_EQ(GetU32(e, 16), 20u);
}

TEST(AlreadyDataFile, SaveAndLoadThroughTheFolder) {
  test::TempDir dir;
  test::ScopedCurrentDirectory cd(dir.path());
  {
    AlreadyDataList nothing;
    EXPECT_TRUE(AlreadyDataSave(nothing));  // empty: no file
    EXPECT_FALSE(std::filesystem::exists(dir.Path("Already.dat")));
    EXPECT_FALSE(AlreadyDataLoad(nothing));
  }
  dir.MakeDir("save");
  AlreadyDataList list;
  list.directory = "save\\";
  list.noRetry = true;
  uint8_t* data = Get(list, "start.krs", 5);
  data[0] = 1;
  data[4] = 9;
  Get(list, "select", 1)[0] = 3;
  ASSERT_TRUE(AlreadyDataSave(list));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("save/Already.dat")));

  // A new list is needed, as a load into one that has entries does not read the file.
  AlreadyDataList again;
  again.directory = "save\\";
  ASSERT_TRUE(AlreadyDataLoad(again));
  const uint8_t* read = Get(again, "Start.KRS", 5);
  EXPECT_EQ(read[0], 1);
  EXPECT_EQ(read[4], 9);
  EXPECT_EQ(Get(again, "select", 1)[0], 3);
  EXPECT_EQ(Count(again), 2);
  // A list that is not empty is not read again.
  EXPECT_TRUE(AlreadyDataLoad(again));
  EXPECT_EQ(Count(again), 2);

  // A wrong magic leaves the list empty.
  dir.Write("save/Already.dat", std::string("KRALREADY02") + std::string(20, '\0'));
  AlreadyDataList wrong;
  wrong.directory = "save\\";
  EXPECT_FALSE(AlreadyDataLoad(wrong));
  EXPECT_EQ(wrong.first, nullptr);

  // A folder that cannot hold the file: the save fails quietly.
  dir.Write("blocker", "x");
  list.directory = "blocker\\";
  EXPECT_FALSE(AlreadyDataSave(list));
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST(AlreadyDataApply, HostileFiles) {
  AlreadyDataList source;
  Get(source, "one", 4)[0] = 1;
  Get(source, "two", 2)[1] = 2;
  const Bytes good = AlreadyDataBuild(source);
  // Names take 5 bytes with their NULs, so the index starts at 20 + 5 + 4 + 5 + 2 = 36. The cases
  // add 0, 4, 8 or 12 to reach the name offset, name length, data size or data offset of the first
  // record.
  const uint32_t index = GetU32(good, 16);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    bool result;
    int entries;
  };
  // A bad first record is skipped and the second still loads, hence the many counts of 1. The file
  // has 68 bytes: cutting 8 leaves half of the second record (52 to 67), and 4 bytes of data at
  // offset 67 run past the end. An offset of 0xFFFFFFF0 plus a 16-byte record wraps to 0 in 32
  // bits, so a plain 32-bit sum would let it through.
  const Case cases[] = {
      {"intact", [](Bytes&) {}, true, 2},
      {"count huge", [](Bytes& b) { PutU32(b, 12, 0xFFFFFFFF); }, true, 2},
      {"index past the end", [](Bytes& b) { PutU32(b, 16, 0xFFFFFFF0); }, true, 0},
      {"index cut in the middle of a record", [](Bytes& b) { b.resize(b.size() - 8); }, true, 1},
      {"name past the end", [index](Bytes& b) { PutU32(b, index, 0xFFFFFFF0); }, true, 1},
      {"name length past the end", [index](Bytes& b) { PutU32(b, index + 4, 0x7FFFFFFF); }, true, 1},
      {"data past the end", [index](Bytes& b) { PutU32(b, index + 12, static_cast<uint32_t>(b.size()) - 1); }, true, 1},
      {"data size huge", [index](Bytes& b) { PutU32(b, index + 8, 0xFFFFFFFF); }, true, 1},
      {"name offset 0", [index](Bytes& b) { PutU32(b, index, 0); }, true, 1},
      {"data size 0", [index](Bytes& b) { PutU32(b, index + 8, 0); }, true, 1},
      {"empty name", [index](Bytes& b) { b[GetU32(b, index)] = 0; }, true, 1},
      {"name without NUL keeps its length", [index](Bytes& b) { PutU32(b, index + 4, 2); }, true, 2},
      {"wrong magic", [](Bytes& b) { b[3] = 'X'; }, false, 0},
      {"shorter than a header", [](Bytes& b) { b.resize(19); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one damage from adding to the next.
    Bytes b = good;
    c.damage(b);
    AlreadyDataList list;
    EXPECT_EQ(AlreadyDataApply(b, list), c.result);
    EXPECT_EQ(Count(list), c.entries);
  }
  // A name cut to its stored length.
  Bytes b = good;
  PutU32(b, index + 4, 2);
  AlreadyDataList list;
  ASSERT_TRUE(AlreadyDataApply(b, list));
  EXPECT_EQ(list.first->name, "on");
  EXPECT_EQ(list.first->data[0], 1);
}

}  // namespace
}  // namespace kiru
