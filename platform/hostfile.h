// Host files: how a game path becomes a path on this system, and the file
// operations that every part of the engine uses to reach the disk.
//
// A game path is Shift-JIS text with "\" (or "/") between components, and
// games are written for a file system that ignores letter case. The resolver
// turns "\" into "/" (a 0x5C trail byte of a double-byte character stays
// part of its character), converts the text to UTF-8 and, for each component
// whose exact name is missing, takes the entry of its folder that matches
// without regard to ASCII letter case. Components that do not exist at all
// are kept as written, so a path to a file that is still to be created
// resolves its folder and keeps the new name.
//
// "." and ".." are taken as text before anything is looked up, as the
// game's own file system takes them: "a\..\b" is "b" also when "a" is a
// link to a folder elsewhere.
//
// Writing: every file the engine writes ("System.dat" and its ".bak" copy,
// "Already.dat", the save files, files extracted from the archives, ...)
// goes through HostFileReplace (or HostFileLink for a second name), and
// nothing else here writes. Neither follows a link at the name it writes: a
// link there is replaced by the new file, and whatever it pointed to stays
// as it was; folders on the way may be links (a save folder kept on another
// disk). The data is written into a new temporary file beside the name,
// created exclusively and never through a link, and renamed onto the name
// when it is complete. HostFileOpen opens for reading only. A name that a
// game gives for a file to write must pass HostPathInside first.
//
// Every function here takes a game path and resolves it; failures leave the
// reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiru {

// Game path (Shift-JIS) -> host path (UTF-8). Absolute paths start with "\"
// or "/"; others are relative to the current directory and stay relative.
// "." components are dropped and each ".." takes away the component before
// it; a ".." above the start of a relative path is kept (above the root of
// an absolute one it is dropped). A final separator is kept. An empty path
// (or one that comes to nothing) gives ".".
std::string HostPathResolve(std::string_view gamePath);

// The same, below a host folder (UTF-8, used as it is, not resolved): the
// components of gamePath (a leading separator or not) are looked up inside
// hostBase.
std::string HostPathResolveIn(std::string_view hostBase, std::string_view gamePath);

struct HostFileCloser {
  void operator()(std::FILE* f) const;
};
using HostFile = std::unique_ptr<std::FILE, HostFileCloser>;

// fopen through the resolver, for reading: "r" or "rb". A mode that would
// write fails (EINVAL): writes go through HostFileReplace. Null on failure.
HostFile HostFileOpen(std::string_view gamePath, const char* mode);

// Reads a whole regular file. False (and `out` emptied) when the file is
// missing, is a folder, or a read fails or comes up short.
bool HostFileRead(std::string_view gamePath, std::vector<uint8_t>& out);

// The one way the engine writes a file. Durable replace: writes the bytes to
// a temporary file in the same folder (created with O_EXCL | O_NOFOLLOW),
// checks every write and the close, flushes it to the disk, renames it onto
// the name and flushes the folder. A link at the name is not followed: the
// rename puts the new file in the link's place. A folder at the name is
// refused (EISDIR). On any failure the temporary file is removed, what was
// at the name stays as it was and the result is false. A new file gets the
// usual permissions (0666 less the umask), a replaced regular file keeps
// its.
bool HostFileReplace(std::string_view gamePath, std::span<const uint8_t> bytes);
// The same for a host path (UTF-8, not resolved), for files that the test
// driver and the tools name on the host.
bool HostFileReplaceHostPath(std::string hostPath, std::span<const uint8_t> bytes);

// Gives the file `from` a second name `to` (a hard link), replacing a file
// or a link at `to` atomically. The two names share the data, so no disk
// space is used; a later HostFileReplace of either name leaves the other as
// it was. A link at `from` is not followed either: `to` becomes a second
// name of the link itself. False where the file system has no hard links
// (errno tells), or when `from` is missing.
bool HostFileLink(std::string_view from, std::string_view to);

// The temporary file of a replace in progress: "." + the file's name +
// ".tmp" + the writer's process id + "." + a counter, in the file's folder.
// A writer that is killed leaves it behind. Given a host file name (no
// folder), tells whether it is such a name, with the name of the file it was
// to replace and the id of the process that wrote it.
bool HostTemporaryNameParse(std::string_view hostName, std::string& target, long& writer);

// Removes the temporary files of replaces from a folder (not from its
// sub-folders): regular files of that name form whose target name `ours`
// accepts and whose writer no longer runs. This process counts as no longer
// running: sweep before it writes. Returns how many were removed.
int HostTemporariesSweep(std::string_view gameFolder, const std::function<bool(std::string_view target)>& ours);

// Whether a game path stays inside the folder it is taken from: a relative
// path without a drive letter whose ".." components never climb above its
// start, and without a NUL. Names of files that a game asks for must pass
// before they are looked up on the disk: the lookup that does so is
// GameFileLoad (shell/game_file.h).
bool HostPathInside(std::string_view gamePath);

// Fault injection for tests: called before every write of file contents
// (HostFileReplace writes them in pieces of at most 64 KiB, an empty file as
// one write of 0 bytes) with the host path of the file being written and the
// number of bytes; a non-zero answer fails that write with it as errno
// (ENOSPC: the disk is full), after the pieces before it were written. An
// empty function (the default) injects none.
using HostWriteFault = std::function<int(const std::string& hostPath, size_t size)>;
void HostWriteFaultSet(HostWriteFault fault);

// Removes a file (not a folder; a link at the name is removed, not what it
// points to). True when it was removed.
bool HostFileRemove(std::string_view gamePath);
// Renames a file or folder, replacing an existing file at `to` (a link at
// either name is renamed or replaced itself, not followed).
bool HostFileRename(std::string_view from, std::string_view to);
// Copies a regular file, replacing `to` (through HostFileReplace).
bool HostFileCopy(std::string_view from, std::string_view to);

// Whether the path names an existing regular file / folder (no wildcards;
// see FileExists and DirectoryExists in shell/util.h for those).
bool HostFileExists(std::string_view gamePath);
bool HostDirectoryExists(std::string_view gamePath);
// Creates one folder (its parent must exist). True when it was created.
bool HostDirectoryCreate(std::string_view gamePath);

// Size of a regular file; false when it is missing or not a regular file.
bool HostFileSize(std::string_view gamePath, uint64_t& size);

// One entry of a folder listing: its name as the game sees it (Shift-JIS;
// a host name that is not UTF-8 is given as its bytes) and its kind (links
// followed).
struct HostDirectoryEntry {
  std::string name;
  bool directory = false;
  bool regular = false;
};
// The entries of a folder, "." and ".." left out, sorted by name bytes.
// False when the folder cannot be read.
bool HostDirectoryList(std::string_view gamePath, std::vector<HostDirectoryEntry>& entries);

}  // namespace kiru
