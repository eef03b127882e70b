/*
 * Keeps one process-wide record of the CD requests, read and changed under a single mutex. A play
 * stores track and mode, a stop clears the track alone, and the queries hand back what was stored.
 * Functions that build on another one call it without holding the mutex, which isn't recursive.
 */
#include "sound/cd_audio.h"

#include <mutex>
#include <vector>

#include "platform/text.h"
#include "shell/archive.h"

namespace kiru {

namespace {

struct CDAudio {
  std::mutex mutex;
  CDAudioState state;
};

CDAudio& Cd() {
  static CDAudio* cd = new CDAudio;  // lives until the process ends
  return *cd;
}

using Hold = std::lock_guard<std::mutex>;

}  // namespace

bool CDAudioPlay(int32_t track, int32_t mode) {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  if (track != cd.state.RequestedTrack) {
    cd.state.RequestedTrack = track;
    cd.state.PlayMode = mode;
  }
  return true;
}

bool CDAudioStop() {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  // The mode stays, but a later play of the same track now counts as new and brings its own mode.
  cd.state.RequestedTrack = 0;
  return true;
}

bool CDAudioStopReset() { return CDAudioStop(); }

int32_t CDAudioPlayModeGet() {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  return cd.state.PlayMode;
}

int32_t CDAudioPlayModeSet(int32_t mode) {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  cd.state.PlayMode = mode;
  return mode;
}

int32_t CDAudioElapsedGet(int32_t) { return 0; }

void CDAudioSilentSet(bool flag) {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  cd.state.Silent = flag ? 1 : 0;
  if (flag) return;
  // Track 5 in mode 1 stays 5; in mode 0 it becomes 0. Muting has returned above and keeps the
  // track either way.
  if (!(cd.state.RequestedTrack > 0 && cd.state.PlayMode == 1)) cd.state.RequestedTrack = 0;
}

bool CDAudioSilentGet() {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  return cd.state.Silent != 0;
}

int32_t CDAudioCurrentTrack() {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  return cd.state.RequestedTrack;
}

bool CDAudioDriveFind(const std::string& volumeName) {
  // The drive list is read without the state's lock: it reads the mount table.
  for (const ComponentDiscDrive& drive : ComponentDiscDrivesList()) {
    if (!drive.optical || !SjisStartsWithNoCase(drive.displayName, volumeName)) continue;
    CDAudio& cd = Cd();
    Hold hold(cd.mutex);
    cd.state.DriveRoot = drive.root;
    return true;
  }
  return false;
}

bool CDAudioDriveNameSet(const std::string& volumeName) {
  {
    // The flag is set before the search, so a first search that finds nothing uses up the chance
    // too. The scope frees the lock, which CDAudioDriveFind takes itself.
    CDAudio& cd = Cd();
    Hold hold(cd.mutex);
    if (cd.state.DriveNameSet) return false;
    cd.state.DriveNameSet = true;
  }
  return CDAudioDriveFind(volumeName);
}

void CDAudioShutdown() {}

CDAudioState CDAudioStateGet() {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  // Copied while locked, so the fields belong to one moment.
  return cd.state;
}

void CDAudioReset() {
  CDAudio& cd = Cd();
  Hold hold(cd.mutex);
  cd.state = CDAudioState{};
}

}  // namespace kiru
