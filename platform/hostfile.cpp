#include "platform/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/text.h"

namespace kiru {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

struct SplitPath {
  bool absolute = false;
  bool trailingSeparator = false;
  std::vector<std::string> components;  // Shift-JIS, never empty
};

// The length of the character at p of a path: 2 for a lead byte and a byte
// of the trail range, else 1. A lead byte before any other byte (a "/", a
// control character) stands alone, as the text converter takes it, so the
// byte after it is a character of its own: a separator there separates, and
// no component's host name holds a "/".
size_t PathCharLength(const char* p, const char* end) {
  if (!SjisIsLead(static_cast<uint8_t>(*p)) || p + 1 >= end) return 1;
  const uint8_t trail = static_cast<uint8_t>(p[1]);
  return trail >= 0x40 && trail <= 0xFC && trail != 0x7F ? 2 : 1;
}

// Splits at "\" and "/" that are characters of their own, never at the trail
// byte of a double-byte character.
SplitPath Split(std::string_view path) {
  SplitPath out;
  const char* p = path.data();
  const char* end = p + path.size();
  if (p < end && IsSeparator(*p)) out.absolute = true;
  std::string current;
  bool lastWasSeparator = false;
  while (p < end) {
    size_t n = PathCharLength(p, end);
    if (n == 1 && IsSeparator(*p)) {
      if (!current.empty()) out.components.push_back(std::move(current));
      current.clear();
      lastWasSeparator = true;
    } else {
      current.append(p, n);
      lastWasSeparator = false;
    }
    p += n;
  }
  if (!current.empty()) out.components.push_back(std::move(current));
  out.trailingSeparator = lastWasSeparator && !out.components.empty();
  return out;
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  return ::lstat(hostPath.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out = folder;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool Utf8EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  return true;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n = b < 0x80                   ? 1
               : (b >= 0xC2 && b <= 0xDF) ? 2
               : (b >= 0xE0 && b <= 0xEF) ? 3
               : (b >= 0xF0 && b <= 0xF4) ? 4
                                          : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A host name as the game sees it: UTF-8 names in Shift-JIS, names that are
// not UTF-8 (folders unpacked with their original Shift-JIS bytes) as they are.
std::string HostNameToSjis(std::string_view name) { return IsValidUtf8(name) ? Utf8ToSjis(name) : std::string(name); }

// The entry of `folder` that matches the component without regard to letter
// case, either in its UTF-8 form or in its original Shift-JIS bytes; of
// several, the smallest by byte value, so the choice does not depend on the
// order of the folder.
bool FindEntryNoCase(const std::string& folder, const std::string& utf8, const std::string& sjis, std::string& found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (Utf8EqualNoCase(name, utf8) || SjisStrICmp(name, sjis) == 0) {
      if (!any || name < found) found.assign(name);
      any = true;
    }
  }
  ::closedir(dir);
  return any;
}

std::string ResolveComponents(std::string folder, const SplitPath& split) {
  bool missing = false;
  for (const std::string& component : split.components) {
    std::string utf8 = SjisToUtf8(component);
    std::string candidate = Join(folder, utf8);
    if (missing || component == "." || component == ".." || Exists(candidate)) {
      folder = std::move(candidate);
      continue;
    }
    std::string found;
    if (FindEntryNoCase(folder, utf8, component, found)) {
      folder = Join(folder, found);
    } else {
      missing = true;
      folder = std::move(candidate);
    }
  }
  if (split.trailingSeparator && !folder.empty() && folder.back() != '/') folder.push_back('/');
  if (folder.empty()) folder = ".";
  return folder;
}

// "." and ".." taken as text, as the game's own file system takes them:
// "a\..\b" is "b" whatever "a" is (a link to a folder elsewhere
// included), "." is dropped, and a ".." above the start stays (above the
// root of an absolute path there is nothing: it goes).
void Normalise(SplitPath& split) {
  std::vector<std::string> out;
  out.reserve(split.components.size());
  for (std::string& component : split.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!split.absolute) {
        out.push_back(std::move(component));
      }
      continue;
    }
    out.push_back(std::move(component));
  }
  split.components = std::move(out);
  if (split.components.empty()) split.trailingSeparator = false;
}

std::string JoinAll(std::string folder, const SplitPath& split) {
  for (const std::string& component : split.components) folder = Join(folder, SjisToUtf8(component));
  if (split.trailingSeparator && !folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::mutex& WriteFaultLock() {
  static std::mutex lock;
  return lock;
}

HostWriteFault& WriteFault() {
  static HostWriteFault fault;
  return fault;
}

// The injected fault for a write, 0 for none.
int WriteFaultFor(const std::string& hostPath, size_t size) {
  HostWriteFault fault;
  {
    std::lock_guard<std::mutex> hold(WriteFaultLock());
    fault = WriteFault();
  }
  return fault ? fault(hostPath, size) : 0;
}

// Contents go out in pieces of this size, each one a write of its own (and
// a place where an injected fault can strike).
constexpr size_t kWritePiece = 64 * 1024;

bool WriteAll(int fd, const std::string& hostPath, const uint8_t* data, size_t size) {
  do {
    const size_t piece = size < kWritePiece ? size : kWritePiece;
    if (const int fault = WriteFaultFor(hostPath, piece); fault != 0) {
      errno = fault;
      return false;
    }
    size_t left = piece;
    while (left > 0) {
      ssize_t n = ::write(fd, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) {
        errno = EIO;
        return false;
      }
      data += n;
      left -= static_cast<size_t>(n);
    }
    size -= piece;
  } while (size > 0);
  return true;
}

}  // namespace

std::string HostPathResolve(std::string_view gamePath) {
  SplitPath split = Split(gamePath);
  Normalise(split);
  std::string root = split.absolute ? "/" : "";
  std::string direct = JoinAll(root, split);
  if (direct.empty()) return ".";
  if (Exists(direct)) return direct;
  return ResolveComponents(root, split);
}

std::string HostPathResolveIn(std::string_view hostBase, std::string_view gamePath) {
  SplitPath split = Split(gamePath);
  split.absolute = false;  // inside the base either way
  Normalise(split);
  std::string base(hostBase);
  std::string direct = JoinAll(base, split);
  if (direct.empty()) return ".";
  if (Exists(direct)) return direct;
  return ResolveComponents(base, split);
}

void HostFileCloser::operator()(std::FILE* f) const {
  if (f) std::fclose(f);
}

HostFile HostFileOpen(std::string_view gamePath, const char* mode) {
  if (mode == nullptr || mode[0] != 'r' || std::strpbrk(mode, "+wa") != nullptr) {
    errno = EINVAL;  // writes go through HostFileReplace
    return nullptr;
  }
  return HostFile(std::fopen(HostPathResolve(gamePath).c_str(), mode));
}

bool HostFileRead(std::string_view gamePath, std::vector<uint8_t>& out) {
  out.clear();
  Fd fd(::open(HostPathResolve(gamePath).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > SIZE_MAX / 2) {
    errno = EFBIG;
    return false;
  }
  out.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (n == 0) {
      out.clear();
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool HostFileReplace(std::string_view gamePath, std::span<const uint8_t> bytes) {
  return HostFileReplaceHostPath(HostPathResolve(gamePath), bytes);
}

bool HostFileReplaceHostPath(std::string target, std::span<const uint8_t> bytes) {
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // The name itself is never followed: a link there is replaced like a file
  // (its target stays as it was), a folder is refused.
  struct stat old;
  const bool hadOld = ::lstat(target.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const bool keepMode = hadOld && S_ISREG(old.st_mode);
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

  static std::atomic<unsigned> counter{0};
  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = Join(folder, "." + name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++));
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) return false;
  }
  if (fd.get() < 0) return false;

  auto fail = [&temp, &fd]() {
    int saved = errno;
    fd.reset();
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  };
  if (keepMode && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail();
  if (!WriteAll(fd.get(), temp, bytes.data(), bytes.size())) return fail();
  if (::fsync(fd.get()) != 0) return fail();
  if (::close(fd.release()) != 0) return fail();
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail();
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // the new name is in place either way
  return true;
}

bool HostFileLink(std::string_view from, std::string_view to) {
  const std::string source = HostPathResolve(from);
  std::string target = HostPathResolve(to);
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // The new name is made beside the target and renamed over it, so a file
  // at `to` is replaced in one step.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = Join(folder, "." + name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++));
    // Without AT_SYMLINK_FOLLOW a link at `from` gets the second name itself.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), 0) == 0) break;
    if (errno != EEXIST) return false;
    temp.clear();
  }
  if (temp.empty()) return false;
  const bool renamed = ::rename(temp.c_str(), target.c_str()) == 0;
  const int saved = errno;
  // When `to` already was a name of the same file, the rename leaves both
  // names: the temporary one goes either way.
  ::unlink(temp.c_str());
  if (!renamed) {
    errno = saved;
    return false;
  }
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool HostTemporaryNameParse(std::string_view hostName, std::string& target, long& writer) {
  // "." target ".tmp" digits "." digits
  if (hostName.size() < 2 || hostName[0] != '.') return false;
  const size_t lastDot = hostName.rfind('.');
  if (lastDot == std::string_view::npos || lastDot + 1 >= hostName.size()) return false;
  for (size_t i = lastDot + 1; i < hostName.size(); ++i)
    if (hostName[i] < '0' || hostName[i] > '9') return false;
  const size_t tmp = hostName.rfind(".tmp", lastDot);
  if (tmp == std::string_view::npos || tmp < 2 || tmp + 4 >= lastDot) return false;
  long pid = 0;
  for (size_t i = tmp + 4; i < lastDot; ++i) {
    if (hostName[i] < '0' || hostName[i] > '9') return false;
    if (pid > (LONG_MAX - 9) / 10) return false;
    pid = pid * 10 + (hostName[i] - '0');
  }
  if (pid <= 0) return false;
  target.assign(hostName.substr(1, tmp - 1));
  writer = pid;
  return true;
}

int HostTemporariesSweep(std::string_view gameFolder, const std::function<bool(std::string_view target)>& ours) {
  const std::string folder = HostPathResolve(gameFolder.empty() ? std::string_view(".") : gameFolder);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const long self = static_cast<long>(::getpid());
  int removed = 0;
  while (struct dirent* e = ::readdir(dir)) {
    std::string target;
    long writer = 0;
    if (!HostTemporaryNameParse(e->d_name, target, writer) || !ours(target)) continue;
    // A writer that still runs is still writing it (a process of another
    // user is seen as running too).
    if (writer != self && (::kill(static_cast<pid_t>(writer), 0) == 0 || errno == EPERM)) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool HostPathInside(std::string_view gamePath) {
  if (gamePath.empty()) return true;
  // A name ends at its first NUL: one with more after it is no name.
  if (gamePath.find('\0') != std::string_view::npos) return false;
  if (IsSeparator(gamePath[0])) return false;
  // A drive letter: "C:" at the start.
  if (gamePath.size() >= 2 && gamePath[1] == ':' &&
      ((gamePath[0] >= 'A' && gamePath[0] <= 'Z') || (gamePath[0] >= 'a' && gamePath[0] <= 'z'))) {
    return false;
  }
  int depth = 0;
  for (const std::string& component : Split(gamePath).components) {
    if (component == "..") {
      if (--depth < 0) return false;
    } else if (component != ".") {
      ++depth;
    }
  }
  return true;
}

void HostWriteFaultSet(HostWriteFault fault) {
  std::lock_guard<std::mutex> hold(WriteFaultLock());
  WriteFault() = std::move(fault);
}

bool HostFileRemove(std::string_view gamePath) { return ::unlink(HostPathResolve(gamePath).c_str()) == 0; }

bool HostFileRename(std::string_view from, std::string_view to) {
  return ::rename(HostPathResolve(from).c_str(), HostPathResolve(to).c_str()) == 0;
}

bool HostFileCopy(std::string_view from, std::string_view to) {
  std::vector<uint8_t> bytes;
  if (!HostFileRead(from, bytes)) return false;
  return HostFileReplace(to, bytes);
}

bool HostFileExists(std::string_view gamePath) {
  struct stat st;
  return ::stat(HostPathResolve(gamePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HostDirectoryExists(std::string_view gamePath) {
  struct stat st;
  return ::stat(HostPathResolve(gamePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostDirectoryCreate(std::string_view gamePath) { return ::mkdir(HostPathResolve(gamePath).c_str(), 0777) == 0; }

bool HostFileSize(std::string_view gamePath, uint64_t& size) {
  struct stat st;
  if (::stat(HostPathResolve(gamePath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool HostDirectoryList(std::string_view gamePath, std::vector<HostDirectoryEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(HostPathResolve(gamePath).c_str());
  if (!dir) return false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    HostDirectoryEntry entry;
    entry.name = HostNameToSjis(name);
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) {
      entry.directory = S_ISDIR(st.st_mode);
      entry.regular = S_ISREG(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const HostDirectoryEntry& a, const HostDirectoryEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace kiru
