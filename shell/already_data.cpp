// The read-text store and "Already.dat".
#include "shell/already_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "platform/text.h"
#include "shell/system_file.h"

namespace kiru {

namespace {

// The name as stored: up to its first NUL.
std::string_view NameText(std::string_view name) {
  const std::size_t nul = name.find('\0');
  return nul == std::string_view::npos ? name : name.substr(0, nul);
}

// The look-up key: the name with its single-byte letters folded (as
// SjisStrICmp compares), a NUL, and the size.
std::string IndexKey(std::string_view name, int32_t size) {
  // Double-byte characters are copied whole, because their second byte can have the value of an
  // ASCII letter and must not be folded. The NUL keeps name and size apart: "a1" with size 2 and
  // "a" with size 12 would otherwise both give "a12". Callers pass the name through NameText
  // first, so it holds no NUL of its own.
  std::string key;
  key.reserve(name.size() + 12);
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end) {
    const std::size_t n = SjisCharLength(p, end);
    if (n == 1) {
      key.push_back(AsciiToLower(*p));
    } else {
      key.append(p, n);
    }
    p += n;
  }
  key.push_back('\0');
  key += std::to_string(size);
  return key;
}

}  // namespace

AlreadyDataList::~AlreadyDataList() {
  // The list owns its entries through the next links, and the index holds plain pointers to the
  // same entries. So each entry is deleted once here, after its next link has been read.
  AlreadyDataEntry* entry = first;
  while (entry) {
    AlreadyDataEntry* next = entry->next;
    delete entry;
    entry = next;
  }
}

AlreadyDataList& AlreadyDataListGet() {
  static AlreadyDataList list;
  return list;
}

bool AlreadyDataEntryGet(AlreadyDataList& list, std::string_view name, int32_t size, uint8_t** data) {
  if (data) *data = nullptr;
  if (size < 0) return false;
  name = NameText(name);
  std::lock_guard<std::mutex> hold(list.lock);
  std::string key = IndexKey(name, size);
  // Name and size together make the key, so the same name asked for with another size gets a
  // separate entry and the older buffer stays as it is.
  if (auto found = list.index.find(key); found != list.index.end()) {
    if (data) *data = found->second->data.get();
    return true;
  }
  auto* entry = new AlreadyDataEntry;
  entry->name.assign(name);
  entry->size = size;
  // make_unique zeroes the array. A size of 0 still gets one byte, so the caller is given a real
  // address.
  entry->data = std::make_unique<uint8_t[]>(std::max<std::size_t>(static_cast<std::size_t>(size), 1));
  if (list.last) {
    list.last->next = entry;
  } else {
    list.first = entry;
  }
  list.last = entry;
  list.index.emplace(std::move(key), entry);
  if (data) *data = entry->data.get();
  return true;
}

std::string AlreadyDataPath(const AlreadyDataList& list) { return list.directory + "Already.dat"; }

std::vector<uint8_t> AlreadyDataBuild(AlreadyDataList& list) {
  std::lock_guard<std::mutex> hold(list.lock);
  // The header goes in as zeros and is completed at the end, since count and index offset are
  // known only then. For one entry "a" of 4 bytes, the name starts at 20, its two zero bytes end
  // at 23, the data runs from 23 to 27, and the index starts at 27.
  std::vector<uint8_t> out(kAlreadyDataHeaderSize, 0);
  std::memcpy(out.data(), kAlreadyDataMagic, sizeof kAlreadyDataMagic);
  std::vector<AlreadyDataEntry*> saved;
  for (AlreadyDataEntry* entry = list.first; entry; entry = entry->next) {
    if (entry->name.empty() || entry->size == 0) continue;
    entry->nameOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), entry->name.begin(), entry->name.end());
    out.push_back(0);
    out.push_back(0);
    entry->dataOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), entry->data.get(), entry->data.get() + entry->size);
    saved.push_back(entry);
  }
  const uint32_t indexOffset = static_cast<uint32_t>(out.size());
  for (const AlreadyDataEntry* entry : saved) {
    LeU32Append(out, entry->nameOffset);
    // The stored length counts the two closing zero bytes, so "a" is written as 3.
    // AlreadyDataApply cuts the name at its first NUL again.
    LeU32Append(out, static_cast<uint32_t>(entry->name.size() + 2));
    LeU32Append(out, static_cast<uint32_t>(entry->size));
    LeU32Append(out, entry->dataOffset);
  }
  LeU32Put(out.data() + 12, static_cast<uint32_t>(saved.size()));
  LeU32Put(out.data() + 16, indexOffset);
  return out;
}

bool AlreadyDataApply(std::span<const uint8_t> bytes, AlreadyDataList& list) {
  const std::size_t size = bytes.size();
  if (size < kAlreadyDataHeaderSize) return false;
  const uint8_t* file = bytes.data();
  if (std::memcmp(file, kAlreadyDataMagic, 11) != 0) return false;
  const uint32_t count = LeU32At(file + 12);
  const uint32_t indexOffset = LeU32At(file + 16);
  for (uint32_t i = 0; i < count; ++i) {
    // Worked out in 64 bits, so an index offset near the 32-bit limit cannot wrap round to a
    // position inside the file.
    const uint64_t record = static_cast<uint64_t>(indexOffset) + uint64_t{kAlreadyDataIndexRecordSize} * i;
    if (!RangeInside(record, kAlreadyDataIndexRecordSize, size)) break;  // the rest lies outside too
    const uint32_t nameOffset = LeU32At(file + record);
    const uint32_t nameLength = LeU32At(file + record + 4);
    const uint32_t dataSize = LeU32At(file + record + 8);
    const uint32_t dataOffset = LeU32At(file + record + 12);
    if (nameOffset == 0 || dataSize == 0 || nameLength == 0) continue;
    // An entry's size is an int32_t, so a larger value would turn negative in the cast below. Both
    // ranges are checked before a byte of the name or data is read.
    if (dataSize > INT32_MAX || !RangeInside(nameOffset, nameLength, size) ||
        !RangeInside(dataOffset, dataSize, size)) {
      continue;
    }
    const std::string_view name =
        NameText(std::string_view(reinterpret_cast<const char*>(file + nameOffset), nameLength));
    if (name.empty()) continue;
    uint8_t* data = nullptr;
    // An entry that already exists is reused, so of two records with the same name and size the
    // later one's data stays.
    if (!AlreadyDataEntryGet(list, name, static_cast<int32_t>(dataSize), &data)) continue;
    std::memcpy(data, file + dataOffset, dataSize);
  }
  return true;
}

bool AlreadyDataSave(AlreadyDataList& list) {
  {
    // The lock is held for this test only. AlreadyDataBuild takes it again, and a std::mutex must
    // not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(list.lock);
    if (!list.first) return true;
  }
  // Saves are serialised; appending goes on while the file is written.
  static std::mutex writing;
  // Taken before the snapshot is built, so a save that waited here writes the newer state and an
  // older snapshot cannot replace it.
  std::lock_guard<std::mutex> hold(writing);
  const std::vector<uint8_t> bytes = AlreadyDataBuild(list);
  if (bytes.size() > UINT32_MAX) return false;  // offsets are 32-bit
  return SystemFileWrite(AlreadyDataPath(list), list.noRetry, bytes);
}

bool AlreadyDataLoad(AlreadyDataList& list) {
  {
    // Released before the file is applied, because AlreadyDataEntryGet takes the same lock for
    // each record.
    std::lock_guard<std::mutex> hold(list.lock);
    if (list.first) return true;
  }
  const std::string path = AlreadyDataPath(list);
  if (!HostFileExists(path)) return false;
  std::vector<uint8_t> bytes;
  if (!SystemFileRead(path, list.noRetry, bytes)) return false;
  return AlreadyDataApply(bytes, list);
}

}  // namespace kiru
