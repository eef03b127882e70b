// A temporary folder for one test: made empty on construction under the
// system's temp folder, removed with everything in it on destruction (also
// when a test left parts of it read-only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiru::test {

class TempDir {
 public:
  // The folder's name begins with the tag.
  explicit TempDir(std::string_view tag = "kiru-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute host path of the folder (no final "/").
  const std::string& path() const { return path_; }
  // Host path of a name inside the folder ("a/b.txt").
  std::string Path(const std::string& relative) const;

  // Writes a file inside the folder with exactly these bytes, making the
  // folders above it; returns its host path.
  std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  std::string Write(const std::string& relative, std::string_view bytes) const;
  // Makes a folder (and its parents) inside the folder; returns its host path.
  std::string MakeDir(const std::string& relative) const;
  // Reads a file inside the folder; empty when missing.
  std::vector<uint8_t> Read(const std::string& relative) const;
  // Reads a file inside the folder whole; nullopt when it cannot be read.
  std::optional<std::string> ReadText(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

// A save folder (game path form, ending in "\") that nobody may write into,
// also when the tests run as root: "ro" inside the folder, made read-only.
std::string ReadOnlySaveDirectory(const TempDir& folder);

// Changes the current directory for the life of the object.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace kiru::test
