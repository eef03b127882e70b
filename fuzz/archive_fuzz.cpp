// Feeds arbitrary bytes to the component archive reader as an archive file:
// the index load, lookups of the names it holds and of names it does not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "shell/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = ::memfd_create("archive_fuzz", 0);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  kiru::ComponentArchive archive;
  archive.path = "/proc/self/fd/" + std::to_string(fd);
  kiru::ComponentArchiveIndexLoad(archive);
  archive.loaded = true;

  std::vector<std::string> names;
  for (size_t i = 0; i < archive.index.size() && i < 8; ++i) names.push_back(archive.index[i].name);
  names.push_back("missing.txt");
  names.push_back("");
  for (const std::string& name : names) {
    std::unique_ptr<uint8_t[]> buffer;
    size_t got = 0;
    if (kiru::ComponentArchiveFileRead(archive, name.c_str(), buffer, got)) {
      if (got > size || buffer[got] != 0) __builtin_trap();  // data lie inside the file, NUL after them
    }
  }
  return 0;
}
