// Loading image files into Surfaces: the component archives first, then the
// disk, with the "File Access Error" boxes for files that cannot be opened
// and for data that cannot be decoded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image_decode.h"
#include "graphics/surface.h"
#include "platform/messagebox.h"
#include "shell/exit_status.h"
#include "shell/game_file.h"

namespace kiru {

namespace {

constexpr const char* kFileAccessErrorCaption = "File Access Error";
constexpr const char* kDecodeErrorComment = " graphic format decode error(data broken or file read error)";

// Set on a thread while its loader runs the one silent repetition of a
// failed decode.
thread_local bool image_retry_active = false;
thread_local bool mask_retry_active = false;

// Shows the Abort/Retry/Ignore box; Abort ends the game in order (what a
// quit saves is saved) and counts as Ignore here.
bool AccessErrorAskRetry(const std::string& file_name, unsigned code, const char* comment) {
  const int needed =
      std::snprintf(nullptr, 0, "filename:%s\nerrorcode:%x\n\nerrorcomment:%s", file_name.c_str(), code, comment);
  std::string text(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, "filename:%s\nerrorcode:%x\n\nerrorcomment:%s", file_name.c_str(), code,
                comment);
  const int answer = MessageBoxShow(nullptr, text.c_str(), kFileAccessErrorCaption, MB_ABORTRETRYIGNORE | MB_ICONERROR);
  if (answer == IDABORT) GameEndForError(kExitAborted);
  return answer == IDRETRY;
}

// The bytes of an image file: from the archives, else from the disk, asking
// Abort/Retry/Ignore while the file cannot be read. False on Ignore.
bool ImageFileRead(const std::string& file_name, std::vector<uint8_t>& data) {
  for (;;) {
    errno = 0;
    // A name that would lead out of the game folder is not found there.
    if (GameFileLoad(file_name, data)) return true;
    const int code = errno;
    if (!AccessErrorAskRetry(file_name, static_cast<unsigned>(code), std::strerror(code))) return false;
  }
}

bool StartsWith(const std::vector<uint8_t>& data, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return data.size() >= at + n && std::memcmp(data.data() + at, text, n) == 0;
}

}  // namespace

bool Surface::SurfaceLoad(const std::string& file_name) {
  for (;;) {
    SurfaceRelease();
    std::vector<uint8_t> data;
    if (!ImageFileRead(file_name, data)) return false;
    const bool decoded = SurfaceLoadMemory(data.data(), data.size());
    FileName = file_name;
    if (decoded) return true;
    if (!image_retry_active) {
      image_retry_active = true;
      const bool result = SurfaceLoad(file_name);
      image_retry_active = false;
      return result;
    }
    if (!AccessErrorAskRetry(file_name, kImageDecodeError, kDecodeErrorComment)) return false;
  }
}

bool Surface::SurfaceMaskLoad(const std::string& file_name) {
  if (file_name.empty()) return false;
  for (;;) {
    std::vector<uint8_t> data;
    if (!ImageFileRead(file_name, data)) return false;
    bool decoded = false;
    bool recognised = true;
    if (StartsWith(data, 0, "BM")) {
      decoded = SurfaceMaskBmpDecode(data.data(), data.size());
    } else if (StartsWith(data, 0, "KRG")) {
      decoded = SurfaceContainerDecode(data.data(), data.size());
    } else if (StartsWith(data, 1, "PNG")) {
      decoded = SurfaceMaskPngDecode(data.data(), data.size());
    } else {
      recognised = false;
    }
    if (recognised) MaskFileName = file_name;
    if (decoded) return true;
    if (!mask_retry_active) {
      mask_retry_active = true;
      const bool result = SurfaceMaskLoad(file_name);
      mask_retry_active = false;
      return result;
    }
    if (!AccessErrorAskRetry(file_name, kMaskDecodeError, kDecodeErrorComment)) return false;
  }
}

void Surface::SurfaceLoadWithMask(const std::string& color_file, const std::string& mask_file) {
  SurfaceLoad(color_file);
  SurfaceMaskLoad(mask_file);
}

}  // namespace kiru
