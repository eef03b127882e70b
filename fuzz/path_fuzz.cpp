// Feeds arbitrary game paths to the name lookup: the resolver with its
// letter-case match, the inside-the-folder rule and the lookup of
// game-named files, in a real game folder beside a folder that holds a
// secret. The folder has mixed-case names, a Shift-JIS name, a link to a
// folder of its own, a link to a shared folder outside (which may be read
// through), a dangling link and a link to itself. Whatever the path, a name
// that passes the rule resolves to a path inside the folder without "." or
// "..", and nothing but the folder's own files and the shared ones is ever
// read: never the secret beside it.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/hostfile.h"
#include "shell/game_file.h"

namespace {

namespace fs = std::filesystem;

fs::path& Root() {
  static fs::path root;
  return root;
}

void RootRemove() {
  std::error_code ec;
  if (!Root().empty()) fs::remove_all(Root(), ec);
}

void FileMake(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (!kiru::HostFileReplaceHostPath(path.string(), bytes)) std::abort();
}

std::set<std::string>& Readable() {
  static std::set<std::string> readable;
  return readable;
}

std::string& GameReal() {
  static std::string real;
  return real;
}

std::string& SharedReal() {
  static std::string real;
  return real;
}

bool Under(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kiru-path-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  Root() = folder;
  std::atexit(RootRemove);
  const fs::path game = Root() / "game";
  FileMake(Root() / "secret.txt", "SECRET");
  FileMake(Root() / "outside" / "secret.txt", "SECRET");
  FileMake(Root() / "shared" / "Asset.txt", "shared asset");
  FileMake(game / "Data" / "File.txt", "data file");
  FileMake(game / "Data" / "file.TXT", "data file 2");
  FileMake(game / "Sub" / "Deep" / "X.txt", "deep");
  FileMake(game / "\xE8\xA1\xA8\xE7\xA4\xBA" / "a.txt", "shift-jis name");  // 表示
  FileMake(game / "C:" / "x.txt", "drive-like folder");
  fs::create_symlink("Data", game / "inlink");
  fs::create_symlink(Root() / "shared", game / "shared");
  fs::create_symlink(Root() / "none", game / "dangling");
  fs::create_symlink("loop", game / "loop");
  for (const char* text : {"data file", "data file 2", "deep", "shift-jis name", "drive-like folder", "shared asset"}) {
    Readable().insert(text);
  }
  char real[PATH_MAX];
  if (::realpath(game.c_str(), real) == nullptr) std::abort();
  GameReal() = real;
  if (::realpath((Root() / "shared").c_str(), real) == nullptr) std::abort();
  SharedReal() = real;
  if (::chdir(game.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);

  std::vector<uint8_t> bytes;
  if (kiru::GameFileLoad(name, bytes) && Readable().count(std::string(bytes.begin(), bytes.end())) == 0) {
    std::abort();  // read something that is no file of the folder
  }

  if (!kiru::HostPathInside(name)) return 0;
  const std::string host = kiru::HostPathResolve(name);
  if (host.empty() || host[0] == '/') std::abort();
  // Inside the folder, without a component that climbs or stays.
  for (size_t at = 0; at <= host.size();) {
    size_t end = host.find('/', at);
    if (end == std::string::npos) end = host.size();
    const std::string component = host.substr(at, end - at);
    if (component == ".." || (component == "." && host != ".")) std::abort();
    at = end + 1;
  }
  char real[PATH_MAX];
  if (::realpath(host.c_str(), real) != nullptr && !Under(real, GameReal()) && !Under(real, SharedReal())) {
    std::abort();
  }
  return 0;
}
