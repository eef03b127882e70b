/*
 * Diverts file descriptor 2 into an anonymous memory file until Take restores it and returns the
 * text. One mutex is held from construction to Take, so a second hold waits, and Take must run on
 * the constructing thread.
 */
#include "platform/library_noise.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace kiru {

namespace {

constexpr size_t kKeptMax = 64 * 1024;

std::mutex& HoldMutex() {
  // Never deleted, so a hold ending during static destruction still finds it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

LibraryNoiseHold::LibraryNoiseHold() {
  HoldMutex().lock();
  locked_ = true;
  // Text buffered earlier still goes to the old stderr.
  std::fflush(stderr);
  buffer_ = memfd_create("kiru-library-messages", MFD_CLOEXEC);
  if (buffer_ < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0 || dup2(buffer_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
    close(buffer_);
    buffer_ = -1;
  }
}

LibraryNoiseHold::~LibraryNoiseHold() { Take(); }

std::string LibraryNoiseHold::Take() {
  std::string written;
  if (saved_ >= 0) {
    std::fflush(stderr);
    while (dup2(saved_, STDERR_FILENO) < 0 && errno == EINTR) {
    }
    close(saved_);
    saved_ = -1;
  }
  if (buffer_ >= 0) {
    char chunk[4096];
    off_t at = 0;
    while (written.size() < kKeptMax) {
      // Writes moved the file offset shared with stderr to the end, so reads give their own, from
      // 0.
      const ssize_t n = pread(buffer_, chunk, sizeof chunk, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written.append(chunk, static_cast<size_t>(n));
      at += n;
    }
    if (written.size() > kKeptMax) written.resize(kKeptMax);
    close(buffer_);
    buffer_ = -1;
  }
  if (locked_) {
    locked_ = false;
    HoldMutex().unlock();
  }
  return written;
}

}  // namespace kiru
