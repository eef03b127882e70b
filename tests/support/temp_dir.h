// A temporary folder for one test: made empty on construction, removed with
// everything in it on destruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiru::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute host path of the folder (no final "/").
  const std::string& path() const { return path_; }
  // Host path of a name inside the folder ("a/b.txt").
  std::string Path(const std::string& relative) const;

  // Writes a file inside the folder, making the folders above it; returns its
  // host path.
  std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  std::string Write(const std::string& relative, const std::string& text) const;
  // Makes a folder (and its parents) inside the folder; returns its host path.
  std::string MakeDir(const std::string& relative) const;
  // Reads a file inside the folder; empty when missing.
  std::vector<uint8_t> Read(const std::string& relative) const;

 private:
  std::string path_;
};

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
