// The read-text store: named, zero-initialised byte buffers that remember
// across all saves and runs which parts of the game the player has seen
// (one byte per instruction word of a script, and the choice engine's own
// buffers). Saved in "Already.dat".
//
// Layout (little-endian, absolute offsets): a 20-byte header {magic
// "KRALREADY01" and a zero byte, u32 index count, u32 index offset}; for
// each saved entry its name (bytes, NUL, one more zero) and its data; then
// the index, 16 bytes per entry {u32 name offset, u32 name length, u32 data
// size, u32 data offset}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiru {

inline constexpr char kAlreadyDataMagic[12] = "KRALREADY01";
inline constexpr uint32_t kAlreadyDataHeaderSize = 20;
inline constexpr uint32_t kAlreadyDataIndexRecordSize = 16;

struct AlreadyDataEntry {
  std::unique_ptr<uint8_t[]> data;  // size bytes (at least one allocated), never moved
  std::string name;                 // Shift-JIS
  int32_t size = 0;
  uint32_t nameOffset = 0;  // filled while the file is written
  uint32_t dataOffset = 0;
  AlreadyDataEntry* next = nullptr;
};

class AlreadyDataList {
 public:
  AlreadyDataList() = default;
  ~AlreadyDataList();
  AlreadyDataList(const AlreadyDataList&) = delete;
  AlreadyDataList& operator=(const AlreadyDataList&) = delete;

  AlreadyDataEntry* first = nullptr;  // in creation order
  bool noRetry = false;               // copy of FileWriteFalseContinue
  std::string directory;              // copy of SaveDataDirectory; empty = current folder
  AlreadyDataEntry* last = nullptr;   // tail, for appending
  // Entries by letter-case-folded name and size, for the look-up.
  std::unordered_map<std::string, AlreadyDataEntry*> index;
  std::mutex lock;  // appending and taking a snapshot for the file
};

// The single list of the process.
AlreadyDataList& AlreadyDataListGet();

// The data of the entry with this name (ASCII letter case ignored) and this
// size; made, zeroed, at the end of the list on first request. The buffer
// keeps its address until the process ends. False (and *data null) for a
// negative size.
bool AlreadyDataEntryGet(AlreadyDataList& list, std::string_view name, int32_t size, uint8_t** data);

// The game path of the file: directory + "Already.dat".
std::string AlreadyDataPath(const AlreadyDataList& list);

// The bytes of the file for the list's present entries (entries without a
// name or of size 0 are left out).
std::vector<uint8_t> AlreadyDataBuild(AlreadyDataList& list);

// Adds the entries of a file's bytes to the list (through AlreadyDataEntryGet)
// and copies their data. Records that do not lie inside the bytes are
// skipped. False for a wrong magic or fewer than 20 bytes.
bool AlreadyDataApply(std::span<const uint8_t> bytes, AlreadyDataList& list);

// Writes the file durably; an empty list writes nothing and returns true.
bool AlreadyDataSave(AlreadyDataList& list);

// Reads the file into the list; a list that is not empty is left alone
// (true). False when the file is missing, unreadable or no read-text file.
bool AlreadyDataLoad(AlreadyDataList& list);

}  // namespace kiru
