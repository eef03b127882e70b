/*
 * Finds game data by name in packed archives and hands back a NUL-terminated copy.
 * ComponentFileLoad asks the archives in order through ComponentArchiveFileRead, which loads an
 * index on first use, and turns to ComponentFileVolumeSearch when they all miss and a volume name
 * is set. That search points archives at mounted discs, and a hit leaves its archive on the disc
 * for later lookups. Index, count, disc choice and indexSource belong together under ArchiveLock:
 * an index serves data only while indexSource equals the path now in use. The drive list comes
 * from an override or from the parsed mount table.
 */
#include "shell/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "platform/text.h"

namespace kiru {

namespace {

// Names longer than this are not file names; such entries are left out so
// that a hostile index cannot make every entry copy a huge span of the file.
constexpr uint32_t kNameLimit = 4096;

// Guards the indexes, the disc choice of every archive and the volume name.
// Index loads and the volume search take it exclusively, lookups shared; the
// data themselves are read outside it, each read with its own descriptor.
std::shared_mutex& ArchiveLock() {
  static std::shared_mutex lock;
  return lock;
}

std::optional<std::string>& VolumeName() {
  static std::optional<std::string> name;
  return name;
}

// Separate from ArchiveLock: the volume search fetches the drive list before it takes that lock.
std::mutex& DriveListLock() {
  static std::mutex lock;
  return lock;
}

std::function<std::vector<ComponentDiscDrive>()>& DriveListOverride() {
  static std::function<std::vector<ComponentDiscDrive>()> list;
  return list;
}

// Owns one descriptor and closes it on destruction; a negative value from a failed open is
// skipped. Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a regular file for reading and gives its size.
bool OpenRegular(const std::string& hostPath, std::unique_ptr<Fd>& fd, uint64_t& size) {
  fd = std::make_unique<Fd>(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd->get() < 0) return false;
  struct stat st;
  // A directory can also be opened read-only, so the type is checked here, on the open descriptor
  // rather than on the path.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Reads exactly `size` bytes at `offset`; a short read fails.
bool ReadAt(int fd, uint8_t* out, size_t size, uint64_t offset) {
  while (size > 0) {
    // pread takes its own offset and may return fewer bytes than asked, so the loop advances
    // pointer, size and offset together until nothing is left.
    ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero means end of file; without this exit the loop would never finish on a truncated file.
    if (n == 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

ComponentArchive* Archives() {
  static ComponentArchive archives[kComponentArchiveCount];
  static std::once_flag named;
  std::call_once(named, [] {
    for (int i = 0; i < kComponentArchiveCount; ++i) {
      char name[16];
      // Numbers start at 1: i = 0 gives "_s01.dat" and i = 6 gives "_s07.dat".
      std::snprintf(name, sizeof(name), "_s%02d.dat", i + 1);
      archives[i].path = name;
    }
  });
  return archives;
}

// Reads UseDiscPath and DiscPath, so the caller must hold ArchiveLock.
std::string SourcePath(const ComponentArchive& archive) {
  return archive.UseDiscPath ? archive.DiscPath : HostPathResolve(archive.path);
}

// Caller holds the lock exclusively.
void IndexLoadLocked(ComponentArchive& archive) {
  // Cleared first, so that each early return below leaves count 0 and an empty source, which
  // lookups treat as a miss.
  archive.index.clear();
  archive.count = 0;
  archive.indexSource.clear();
  std::string source = SourcePath(archive);
  std::unique_ptr<Fd> fd;
  uint64_t fileSize = 0;
  if (!OpenRegular(source, fd, fileSize)) return;
  uint8_t header[kComponentArchiveHeaderSize];
  if (fileSize < sizeof(header) || !ReadAt(fd->get(), header, sizeof(header), 0)) return;
  uint64_t indexOffset = LeU32At(header + 16);
  // The division drops a partial last entry: an index size of 50 bytes gives 2 entries, and 40
  // bytes are read.
  uint64_t entries = LeU32At(header + 20) / kComponentIndexEntrySize;
  uint64_t indexBytes = entries * kComponentIndexEntrySize;
  // Checked before the allocation below, so the index buffer can't be larger than the file; the
  // INT_MAX bound keeps count from overflowing its int.
  if (!RangeInside(indexOffset, indexBytes, fileSize) || entries > static_cast<uint64_t>(INT_MAX)) return;
  std::vector<uint8_t> raw(static_cast<size_t>(indexBytes));
  if (!ReadAt(fd->get(), raw.data(), raw.size(), indexOffset)) return;

  std::vector<ComponentIndexEntry> index;
  index.reserve(static_cast<size_t>(entries));
  std::vector<uint8_t> nameBytes;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* e = raw.data() + i * kComponentIndexEntrySize;
    uint32_t nameOffset = LeU32At(e + 0);
    uint32_t nameLength = LeU32At(e + 4);
    ComponentIndexEntry entry;
    entry.dataOffset = LeU32At(e + 8);
    entry.dataSize = LeU32At(e + 12);
    // One bad entry is skipped and the rest stay usable, so count can end up lower than the
    // header's number of entries.
    if (!RangeInside(nameOffset, nameLength, fileSize) || !RangeInside(entry.dataOffset, entry.dataSize, fileSize))
      continue;
    uint32_t take = nameLength < kNameLimit ? nameLength : kNameLimit;
    nameBytes.resize(take);
    if (take > 0 && !ReadAt(fd->get(), nameBytes.data(), take, nameOffset)) continue;
    std::string_view name(reinterpret_cast<const char*>(nameBytes.data()), take);
    size_t nul = name.find('\0');
    // With no NUL in the bytes read, a longer name is incomplete and is dropped. A stated length
    // of 5000 with a NUL at byte 10 is still accepted, as a 10-byte name.
    if (nul == std::string_view::npos && nameLength > kNameLimit) continue;
    ComponentIndexEntryNameSet(entry, name);
    index.push_back(std::move(entry));
  }
  archive.index = std::move(index);
  archive.count = static_cast<int>(archive.index.size());
  archive.indexSource = std::move(source);
}

// Caller holds the lock (shared or exclusive). The first entry of that name
// in index order.
const ComponentIndexEntry* FindLocked(const ComponentArchive& archive, std::string_view name) {
  // The returned pointer refers into archive.index, so it is valid only while the caller keeps the
  // lock; a reload or reset frees the entries.
  for (const ComponentIndexEntry& entry : archive.index)
    if (SjisStrICmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

// Reads one entry's data from the archive file, checking it against the
// size of the file as it is now.
bool ReadData(const std::string& source, uint32_t offset, uint32_t size, std::unique_ptr<uint8_t[]>& buffer,
              size_t& outSize) {
  std::unique_ptr<Fd> fd;
  uint64_t fileSize = 0;
  if (!OpenRegular(source, fd, fileSize)) return false;
  if (!RangeInside(offset, size, fileSize)) return false;
  // The size is widened before 1 is added, so with a 64-bit size_t the largest 32-bit size doesn't
  // wrap to 0. A failed allocation gives null here instead of throwing.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
  if (!data) return false;
  if (size > 0 && !ReadAt(fd->get(), data.get(), size, offset)) return false;
  // The terminator lies past the data and isn't counted in outSize; it also makes an empty entry a
  // valid one-byte buffer.
  data[size] = 0;
  buffer = std::move(data);
  outSize = size;
  return true;
}

// Caller holds the lock exclusively: looks the name up in the archive as it
// stands (index and source) and reads the data.
bool LookupLocked(ComponentArchive& archive, const std::string& source, std::string_view name,
                  std::unique_ptr<uint8_t[]>& buffer, size_t& size) {
  // An index read from the game folder must not be used for a disc's copy, whose offsets may
  // differ, so the sources have to match.
  if (archive.count <= 0 || source != archive.indexSource) return false;
  const ComponentIndexEntry* entry = FindLocked(archive, name);
  if (!entry) return false;
  return ReadData(source, entry->dataOffset, entry->dataSize, buffer, size);
}

std::string DecodeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Turns a backslash and three octal digits into one byte: "\040" gives 0 * 64 + 4 * 8 + 0 =
    // 32, a space. Limiting the first digit to 3 keeps the value within 255; anything else is
    // copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

// Labels in /dev/disk/by-label are written with "\xHH" escapes.
std::string ComponentVolumeLabelDecode(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '\\' && i + 3 < label.size() && label[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(label[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(label[i + 3]))) {
      // The two digits are copied into their own string because strtol needs a terminated text and
      // would otherwise read on into following hex digits.
      out.push_back(static_cast<char>(std::strtol(std::string(label.substr(i + 2, 2)).c_str(), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(label[i]);
    }
  }
  return out;
}

namespace {

// Resolves the device and each link in the label folder to real paths and takes the name of the
// first link that meets the same target. The result is empty when the device can't be resolved or
// has no label.
std::string VolumeLabel(const std::string& device) {
  char real[PATH_MAX];
  if (!::realpath(device.c_str(), real)) return {};
  std::string target = real;
  const char* folder = "/dev/disk/by-label";
  DIR* dir = ::opendir(folder);
  if (!dir) return {};
  std::string label;
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string link = std::string(folder) + "/" + e->d_name;
    char linked[PATH_MAX];
    if (::realpath(link.c_str(), linked) && target == linked) {
      label = ComponentVolumeLabelDecode(e->d_name);
      break;
    }
  }
  ::closedir(dir);
  return label;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

void ComponentIndexEntryNameSet(ComponentIndexEntry& entry, std::string_view name) {
  size_t nul = name.find('\0');
  entry.name.assign(name.substr(0, nul));
}

ComponentArchive* ComponentArchives() { return Archives(); }

void ComponentArchiveIndexLoad(ComponentArchive& archive) {
  std::unique_lock lock(ArchiveLock());
  IndexLoadLocked(archive);
}

bool ComponentArchiveFileRead(ComponentArchive& archive, const char* name, std::unique_ptr<uint8_t[]>& buffer,
                              size_t& size) {
  if (!name) return false;
  // Once the index has been tried, this check avoids the exclusive lock. The acquire pairs with
  // the release store below; the flag is tested again under the lock because another thread may
  // have loaded the index in between.
  if (!archive.loaded.load(std::memory_order_acquire)) {
    std::unique_lock lock(ArchiveLock());
    if (!archive.loaded.load(std::memory_order_relaxed)) {
      IndexLoadLocked(archive);
      // Tried once, also when the file is missing: it is not opened again.
      archive.loaded.store(true, std::memory_order_release);
    }
  }
  std::string source;
  uint32_t offset = 0;
  uint32_t dataSize = 0;
  {
    // Offset, size and source are copied out under the shared lock, since the entry pointer must
    // not outlive it; the file itself is then read without blocking other threads.
    std::shared_lock lock(ArchiveLock());
    if (archive.count <= 0) return false;
    const ComponentIndexEntry* entry = FindLocked(archive, name);
    if (!entry) return false;
    offset = entry->dataOffset;
    dataSize = entry->dataSize;
    source = SourcePath(archive);
    // Data are read only from the file that the index describes.
    if (source != archive.indexSource) return false;
  }
  return ReadData(source, offset, dataSize, buffer, size);
}

bool ComponentFileLoad(const char* name, std::unique_ptr<uint8_t[]>& buffer, size_t& size) {
  buffer.reset();
  size = 0;
  if (!name) return false;
  ComponentArchive* archives = Archives();
  for (int i = 0; i < kComponentArchiveCount; ++i)
    if (ComponentArchiveFileRead(archives[i], name, buffer, size)) return true;
  bool search;
  {
    std::shared_lock lock(ArchiveLock());
    // Only the answer is kept and the shared lock ends with this block: the search takes the same
    // lock exclusively and would deadlock if it were still held. It tests the name again itself.
    search = VolumeName().has_value();
  }
  return search && ComponentFileVolumeSearch(name, buffer, size);
}

bool ComponentFileVolumeSearch(const char* name, std::unique_ptr<uint8_t[]>& buffer, size_t& size) {
  if (!name) return false;
  // Fetched before the lock is taken, so reading the mount table and the labels doesn't hold up
  // lookups.
  std::vector<ComponentDiscDrive> drives = ComponentDiscDrivesList();
  std::unique_lock lock(ArchiveLock());
  if (!VolumeName()) return false;
  const std::string volume = *VolumeName();
  ComponentArchive* archives = Archives();
  for (int i = 0; i < kComponentArchiveCount; ++i) {
    ComponentArchive& archive = archives[i];
    // Must be set before IndexLoadLocked, which gets its path from SourcePath and would otherwise
    // open the game folder's file.
    archive.UseDiscPath = true;
    for (const ComponentDiscDrive& drive : drives) {
      if (drive.displayName.empty() || SjisFindNoCase(drive.displayName, volume) == std::string_view::npos) continue;
      archive.DiscPath = HostPathResolveIn(drive.root, archive.path);
      // Only an archive without entries is loaded from the disc; an index already read from the
      // game folder stays, and LookupLocked then refuses the disc path.
      if (archive.count == 0) {
        IndexLoadLocked(archive);
        // Marks the index as tried, so that ComponentArchiveFileRead doesn't load it a second
        // time.
        archive.loaded.store(true, std::memory_order_release);
      }
      if (LookupLocked(archive, archive.DiscPath, name, buffer, size)) return true;  // keeps reading from the disc
    }
    // No drive had the file, so the archive goes back to its game path.
    archive.UseDiscPath = false;
  }
  return false;
}

// Changes the name alone; archives already switched to a disc keep their choice until
// ComponentArchivesReset.
void ComponentFileSearchVolumeNameSet(std::optional<std::string> name) {
  std::unique_lock lock(ArchiveLock());
  VolumeName() = std::move(name);
}

std::vector<ComponentDiscDrive> ComponentDiscDrivesList() {
  {
    std::lock_guard<std::mutex> guard(DriveListLock());
    // The override runs with DriveListLock held, so it must not call this function or
    // ComponentDiscDriveListOverride itself.
    if (DriveListOverride()) return DriveListOverride()();
  }
  std::vector<uint8_t> bytes;
  if (!HostFileRead("/proc/mounts", bytes) || bytes.empty()) {
    // /proc files report size 0: read them as streams.
    bytes.clear();
    if (HostFile f = HostFileOpen("/proc/mounts", "rb")) {
      uint8_t chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof(chunk), f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    }
  }
  return ComponentDiscDrivesFromMounts(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Optical media (iso9660 or udf, or a /dev/sr device) and removable media
// mounted under /media or /run/media; the display name is the volume label,
// else the last component of the mount point.
std::vector<ComponentDiscDrive> ComponentDiscDrivesFromMounts(
    std::string_view mounts, const std::function<std::string(const std::string& device)>& labelOf) {
  std::vector<ComponentDiscDrive> drives;
  size_t pos = 0;
  while (pos < mounts.size()) {
    size_t eol = mounts.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and stops the loop.
    if (eol == std::string_view::npos) eol = mounts.size();
    std::string_view line = mounts.substr(pos, eol - pos);
    pos = eol + 1;
    std::vector<std::string_view> fields;
    size_t f = 0;
    while (f < line.size() && fields.size() < 3) {
      while (f < line.size() && (line[f] == ' ' || line[f] == '\t')) ++f;
      size_t start = f;
      while (f < line.size() && line[f] != ' ' && line[f] != '\t') ++f;
      if (f > start) fields.push_back(line.substr(start, f - start));
    }
    if (fields.size() < 3) continue;
    // Decoded only after the line is split, so an escaped space in a mount point such as
    // "/media/My\040Disc" doesn't break it into two fields.
    std::string device = DecodeMountField(fields[0]);
    std::string root = DecodeMountField(fields[1]);
    std::string_view type = fields[2];
    bool optical =
        type == "iso9660" || type == "udf" || StartsWith(device, "/dev/sr") || StartsWith(device, "/dev/cdrom");
    bool removable = StartsWith(root, "/media/") || StartsWith(root, "/run/media/");
    if (!optical && !removable) continue;
    std::string label = labelOf ? labelOf(device) : VolumeLabel(device);
    if (label.empty()) {
      // Without a label, "/media/user/GAME" yields "GAME".
      size_t slash = root.find_last_of('/');
      label = slash == std::string::npos ? root : root.substr(slash + 1);
    }
    // Converted to Shift-JIS because the volume search compares the display name with a Shift-JIS
    // setting.
    drives.push_back({root, Utf8ToSjis(label), optical});
  }
  return drives;
}

void ComponentDiscDriveListOverride(std::function<std::vector<ComponentDiscDrive>()> list) {
  std::lock_guard<std::mutex> guard(DriveListLock());
  DriveListOverride() = std::move(list);
}

// The archive paths and the volume name are kept. Clearing loaded makes the next lookup read each
// index afresh.
void ComponentArchivesReset() {
  std::unique_lock lock(ArchiveLock());
  ComponentArchive* archives = Archives();
  for (int i = 0; i < kComponentArchiveCount; ++i) {
    archives[i].index.clear();
    archives[i].count = 0;
    archives[i].UseDiscPath = false;
    archives[i].DiscPath.clear();
    archives[i].indexSource.clear();
    archives[i].loaded.store(false, std::memory_order_release);
  }
}

}  // namespace kiru
