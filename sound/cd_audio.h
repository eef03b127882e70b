// The CD-audio state: the track a game asks for, the loop mode, the silent
// flag and the chosen drive. No CD audio is ever played here; a request only
// changes the state, which the CD commands, the session pause and resume and
// the restore after a load keep.
//
// Threads: the game thread (commands, the run loop) and the main thread (the
// session pause and resume); every operation takes the state's own lock.
#pragma once

#include <cstdint>
#include <string>

namespace kiru {

struct CDAudioState {
  int32_t RequestedTrack = 0;  // 0: none
  int32_t PlayMode = 0;        // 1: loop the track, otherwise play it once
  uint8_t Silent = 0;          // muted by the script
  std::string DriveRoot;       // the chosen drive's mount point, empty until chosen
  bool DriveNameSet = false;   // the run's first CDNameSet has been made
};

// Requests the track in that mode when it differs from the requested one;
// the same track again changes nothing (its mode included).
bool CDAudioPlay(int32_t track, int32_t mode);
// No track requested; CDAudioStopReset is the form used while skipping.
bool CDAudioStop();
bool CDAudioStopReset();
int32_t CDAudioPlayModeGet();
// Sets the mode; returns it.
int32_t CDAudioPlayModeSet(int32_t mode);
// How long the requested track has played: always 0, since nothing plays.
int32_t CDAudioElapsedGet(int32_t kind);
// Sets the silent flag. Clearing it keeps a requested track only when it
// loops; a track played once is dropped.
void CDAudioSilentSet(bool flag);
bool CDAudioSilentGet();
// The requested track (0: none).
int32_t CDAudioCurrentTrack();
// Chooses the first mounted optical drive whose display name begins with the
// volume name (letter case ignored); false when none does (the choice stays).
bool CDAudioDriveFind(const std::string& volumeName);
// CDNameSet: the run's first call looks for the drive (CDAudioDriveFind);
// every later one does nothing. True when this call chose a drive.
bool CDAudioDriveNameSet(const std::string& volumeName);
// At exit: there is nothing to close.
void CDAudioShutdown();

CDAudioState CDAudioStateGet();
// Back to the state at start (tests).
void CDAudioReset();

}  // namespace kiru
