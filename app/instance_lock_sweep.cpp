// The lock folder of the single-instance guard, and the sweep of the lock
// files that engines which did not end normally leave there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/startup.h"

namespace kiru {

namespace {

// "kiru-" ... "-" and 16 hexadecimal digits ".lock": the names InstanceLockPath
// makes.
bool LockFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "kiru-";
  constexpr std::string_view kSuffix = ".lock";
  constexpr size_t kHash = 16;
  if (name.size() < kPrefix.size() + 1 + kHash + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view hash = name.substr(name.size() - kSuffix.size() - kHash, kHash);
  if (name[name.size() - kSuffix.size() - kHash - 1] != '-') return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string InstanceLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return runtime;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : folder.string();
}

int InstanceLocksSweep() {
  DIR* dir = opendir(InstanceLockFolder().c_str());
  if (dir == nullptr) return 0;
  const int folder = dirfd(dir);
  int removed = 0;
  while (struct dirent* e = readdir(dir)) {
    if (!LockFileName(e->d_name)) continue;
    const int fd = openat(folder, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held, named;
    // Only files of this user, and only while no engine holds them: the
    // lock is taken for the removal, so an engine that opened the file
    // meanwhile finds its name gone and opens a new one.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(folder, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino && unlinkat(folder, e->d_name, 0) == 0) {
      ++removed;
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}

}  // namespace kiru
