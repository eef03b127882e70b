/*
 * Turns cursor files into platform cursors and refreshes the Application's two cursor handles.
 * CursorFileLoad shares one cursor among files of equal content through a locked cache, while
 * CursorReload goes through the cursor door with the names held in the settings.
 */
#include "shell/cursor_files.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/cursor.h"
#include "platform/text.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_file.h"

namespace kiru {

namespace {

// The cursors made so far, by the bytes they were made from.
struct CursorCache {
  std::mutex mutex;
  std::map<std::vector<uint8_t>, PlatformCursor*> byBytes;
};

CursorCache& Cache() {
  static CursorCache* cache = new CursorCache;  // the cursors live until the process ends
  return *cache;
}

// The current name wins over the configured one. With both empty, or when the load fails, the old
// handle stays in place.
void OneReload(Application& app, int current, int configured, PlatformCursor*& handle) {
  const std::string& name =
      !app.CursorFileNames[current].empty() ? app.CursorFileNames[current] : app.CursorFileNames[configured];
  if (name.empty()) return;
  if (PlatformCursor* cursor = CursorDoorGet().CursorLoad(name)) handle = cursor;
}

}  // namespace

PlatformCursor* CursorFileLoad(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
  std::vector<uint8_t> bytes;
  if (!GameFileLoad(fileName, bytes) || bytes.empty()) return nullptr;
  CursorCache& cache = Cache();
  {
    // Released before parsing, so a slow parse doesn't block other threads; hence the second
    // lookup below.
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.byBytes.find(bytes);
    if (found != cache.byBytes.end()) return found->second;
  }
  CursorImage image;
  if (!CursorFileParse(bytes.data(), bytes.size(), image)) return nullptr;
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Another thread may have made it meanwhile.
  const auto found = cache.byBytes.find(bytes);
  if (found != cache.byBytes.end()) return found->second;
  PlatformCursor* cursor = PlatformCursorCreate(std::move(image));
  // A failed creation isn't cached, so the next call tries again.
  if (cursor != nullptr) cache.byBytes.emplace(std::move(bytes), cursor);
  return cursor;
}

void CursorReload(Application& app) {
  OneReload(app, kCursorCurrentNormal, kCursorConfiguredNormal, app.NormalCursorHandle);
  OneReload(app, kCursorCurrentSelect, kCursorConfiguredSelect, app.SelectCursorHandle);
}

std::string CursorFileNameCut(std::string_view name) {
  const char* begin = name.data();
  const char* end = begin + name.size();
  size_t kept = 0;
  while (kept < name.size()) {
    // Cuts between whole characters: with 258 bytes kept, a two-byte character would make 260,
    // over the limit of 259, so the result ends at 258.
    const size_t n = SjisCharLength(begin + kept, end);
    if (kept + n > kSettingPathMax) break;
    kept += n;
  }
  return std::string(name.substr(0, kept));
}

}  // namespace kiru
