// The libraries' own messages kept off the terminal. SDL and the libraries
// it loads (the Wayland client, the sound servers' and ALSA's) write to
// stderr while they look for a display or a sound device that is not there.
// While a hold is in place what they write goes into a buffer; the engine
// says in its own words what it could not do, and passes on what a library
// wrote only where that explains a failure nothing else does.
#pragma once

#include <string>

namespace kiru {

// Holds stderr from construction until Take or destruction, which throws
// away what was written. One hold at a time in the process (later ones
// wait); a hold that cannot be made lets everything through.
class LibraryNoiseHold {
 public:
  LibraryNoiseHold();
  ~LibraryNoiseHold();
  LibraryNoiseHold(const LibraryNoiseHold&) = delete;
  LibraryNoiseHold& operator=(const LibraryNoiseHold&) = delete;

  // Ends the hold (stderr is the terminal again) and returns what was
  // written meanwhile (at most the first 64 KiB).
  std::string Take();

 private:
  int buffer_ = -1;
  int saved_ = -1;
  bool locked_ = false;
};

}  // namespace kiru
