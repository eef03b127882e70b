/*
 * Gives tests a fresh folder that disappears with its object, helpers to write and read files in
 * it, a save folder that refuses writes, and a scoped change of the working directory. Setup
 * failures throw, while the destructors use error codes and drop errors instead of throwing during
 * cleanup.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "app/startup.h"

namespace kiru::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view tag) {
  const std::string pattern = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  // Resolves symbolic links, so the stored path is the folder's real one.
  path_ = fs::canonical(name.data()).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Whatever a test made read-only must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Rights are added before the iterator steps on, which is when it opens a directory just
    // visited.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator visits only the contents, so the folder itself is handled here.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Path(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::Write(const std::string& relative, std::string_view bytes) const {
  const fs::path p = Path(relative);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches errors that appear only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}

std::string TempDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  return Write(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::MakeDir(const std::string& relative) const {
  const fs::path p = Path(relative);
  fs::create_directories(p);
  return p.string();
}

// A missing file gives an empty vector, just like an empty file; ReadText tells the two apart.
std::vector<uint8_t> TempDir::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> TempDir::ReadText(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(Path(relative), ec);
}

std::string ReadOnlySaveDirectory(const TempDir& folder) {
  // Permission bits do not stop root, so root gets a folder under /proc, where ordinary files
  // cannot be created.
  if (geteuid() == 0) return "\\proc\\";
  // Written first, because the folder refuses new files once its write right is gone.
  folder.Write("ro/.keep", "");
  fs::permissions(folder.Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  return DirectoryGameForm(folder.path()) + "\\ro\\";
}

// The working directory belongs to the whole process, so other threads see the change, and nested
// scopes must end in reverse order.
ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& path) {
  previous_ = fs::current_path().string();
  fs::current_path(path);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

}  // namespace kiru::test
