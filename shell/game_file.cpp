// The lookup of game-named files: the archives, then the disk inside the
// game folder.
#include "shell/game_file.h"

#include <cerrno>
#include <memory>

#include "platform/hostfile.h"
#include "shell/archive.h"

namespace kiru {

bool GameFileLoad(const std::string& name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::unique_ptr<uint8_t[]> archived;
  size_t size = 0;
  if (ComponentFileLoad(name.c_str(), archived, size)) {
    bytes.assign(archived.get(), archived.get() + size);
    return true;
  }
  if (!HostPathInside(name)) {
    errno = ENOENT;
    return false;
  }
  errno = 0;
  if (HostFileRead(name, bytes)) return true;
  if (errno == 0) errno = EIO;
  return false;
}

std::optional<std::string> GameFileHostPath(const std::string& name) {
  if (!HostPathInside(name)) {
    errno = ENOENT;
    return std::nullopt;
  }
  return HostPathResolve(name);
}

}  // namespace kiru
