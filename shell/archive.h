// Component archives: the game's data files packed into "_s01.dat" to
// "_s07.dat" in the game folder (or on an installation disc).
//
// Archive layout, little-endian, offsets from the start of the file:
//   header (24 bytes): 16 bytes not interpreted, u32 index offset,
//                      u32 index size in bytes (entries = size / 20)
//   index entry (20 bytes): u32 name offset, u32 name length (with its NUL),
//                           u32 data offset, u32 data size, 4 bytes unused
// Names are Shift-JIS; data are stored as they are.
//
// Every loader calls ComponentFileLoad first and reads the plain file when
// it fails. The archives are only ever read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiru {

constexpr int kComponentArchiveCount = 7;
constexpr size_t kComponentArchiveHeaderSize = 24;
constexpr size_t kComponentIndexEntrySize = 20;

struct ComponentIndexEntry {
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  std::string name;  // Shift-JIS, up to its first NUL
};

// Stores a copy of the name, cut at its first NUL.
void ComponentIndexEntryNameSet(ComponentIndexEntry& entry, std::string_view name);

struct ComponentArchive {
  std::vector<ComponentIndexEntry> index;  // in file order
  std::string path;                        // game path, relative to the current directory
  std::atomic<bool> loaded{false};         // the index has been tried (also when the file was missing)
  int count = 0;                           // entries in the index; 0 when the file was missing or unusable
  bool UseDiscPath = false;                // read from DiscPath instead of path
  std::string DiscPath;                    // host path: a disc's mount point followed by the path
  std::string indexSource;                 // host path the index was read from (data are read only from it)
};

// The seven archives, in search order.
ComponentArchive* ComponentArchives();

// Reads a data file by name (letter case ignored) from the archives in order,
// then from installation discs when a disc volume name is set. On success
// `buffer` holds size + 1 bytes: the data followed by one NUL. A null name,
// or a miss, returns false and leaves `buffer` empty.
bool ComponentFileLoad(const char* name, std::unique_ptr<uint8_t[]>& buffer, size_t& size);

// The lookup in one archive; loads its index on first use.
bool ComponentArchiveFileRead(ComponentArchive& archive, const char* name, std::unique_ptr<uint8_t[]>& buffer,
                              size_t& size);

// Reads the header and the index of an archive from DiscPath (when
// UseDiscPath is set) or from path. An archive that is missing, too short,
// or whose index does not lie inside the file gets count 0; entries whose
// name does not lie inside the file are left out.
void ComponentArchiveIndexLoad(ComponentArchive& archive);

// The lookup on installation discs whose display name contains the disc
// volume name (letter case ignored; an empty volume name matches every disc
// with a non-empty display name).
bool ComponentFileVolumeSearch(const char* name, std::unique_ptr<uint8_t[]>& buffer, size_t& size);

// The disc volume name ("default.ini" key FileSearchVolumeName): nullopt when
// the key is absent, an empty text when it has no value.
void ComponentFileSearchVolumeNameSet(std::optional<std::string> name);

// A mounted optical or removable medium: its mount point (host path), its
// display name (Shift-JIS; the volume label) and whether it is an optical
// drive's disc.
struct ComponentDiscDrive {
  std::string root;
  std::string displayName;
  bool optical = false;
};

// The mounted discs of this system, in mount order.
std::vector<ComponentDiscDrive> ComponentDiscDrivesList();

// The discs listed in a mount table (the text of /proc/mounts): optical
// media, and removable media mounted under /media or /run/media. The volume
// label of a device comes from `labelOf` (UTF-8; empty: none); without it,
// from the system's list of labelled devices.
std::vector<ComponentDiscDrive> ComponentDiscDrivesFromMounts(
    std::string_view mounts, const std::function<std::string(const std::string& device)>& labelOf = {});

// A volume label as the system's list of labelled devices names it, with
// its "\xHH" escapes decoded.
std::string ComponentVolumeLabelDecode(std::string_view label);

// Replaces the drive list (tests); an empty function restores the real one.
void ComponentDiscDriveListOverride(std::function<std::vector<ComponentDiscDrive>()> list);

// Forgets every index and disc choice, as before the first lookup (tests, and
// a change of the current directory to another game).
void ComponentArchivesReset();

}  // namespace kiru
