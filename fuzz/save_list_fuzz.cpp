// Feeds arbitrary bytes, as a slot file, to the reader that the slot menus
// and the slot display use (SaveDataRead and its header): the comments and
// the thumbnail come only from header pairs that the stored header size
// covers, lie inside the file, and the slot forms of the reader agree with
// it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "script/save_data.h"

namespace {

std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

void FolderRemove() {
  std::error_code ec;
  if (!Folder().empty()) std::filesystem::remove_all(Folder(), ec);
}

// Whether `part` occurs in `whole` as one run of bytes.
bool Inside(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
  return part.empty() || std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}
bool Inside(const std::vector<uint8_t>& whole, const std::string& part) {
  return Inside(whole, std::vector<uint8_t>(part.begin(), part.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kiru-save-list-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  Folder() = folder;
  std::atexit(FolderRemove);
  if (::chdir(folder) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = kiru::SaveDataFileName(1);
  {
    // Written plainly (no flush to the disk): only the reading is fuzzed.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }

  std::string comment1 = "x";
  std::string comment2 = "x";
  kiru::FileTime written = 1;
  std::vector<uint8_t> thumbnail = {1};
  if (!kiru::SaveDataRead(name, &comment1, &comment2, &written, &thumbnail)) std::abort();
  if (!kiru::SaveDataRead(name, nullptr, nullptr, nullptr, nullptr)) std::abort();

  // The header as far as the file holds it and its size field says; a pair
  // whose length lies beyond that reads as absent.
  const size_t stored = size >= 12 ? kiru::LeU32At(data + 8) : 0;
  const size_t header = std::min<size_t>({stored, 72, size});
  auto covered = [&](size_t pairAt) { return size > 72 && header > pairAt + 4; };
  if (!comment1.empty() && !covered(16)) std::abort();
  if (!comment2.empty() && !covered(24) && !covered(64)) std::abort();
  if (!thumbnail.empty() && !covered(48)) std::abort();
  if (!Inside(bytes, comment1) || !Inside(bytes, comment2)) std::abort();
  if (!Inside(bytes, thumbnail)) std::abort();

  std::string slot1;
  std::string slot2;
  std::vector<uint8_t> slotThumbnail;
  if (!kiru::SaveDataExistCheck(1) || !kiru::SaveDataCommentsRead(1, slot1, slot2) ||
      !kiru::SaveDataThumbnailRead(1, slotThumbnail)) {
    std::abort();
  }
  if (slot1 != comment1 || slot2 != comment2 || slotThumbnail != thumbnail) std::abort();
  std::string menu;
  kiru::SaveDataCommentRead(1, menu);
  if (menu != comment1) std::abort();
  return 0;
}
