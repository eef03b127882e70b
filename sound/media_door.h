// The media door (shell/doors.h) over the MIDI player and the CD-audio
// state: the commands' MIDI plays, the replay at a file's end, the session
// pause and resume, the CD track after a load, and shutdown.
#pragma once

#include "shell/doors.h"

namespace kiru {

class MediaPlayersDoor : public MediaDoor {
 public:
  // `window` gives the window that MIDI end notices go to (asked on every
  // play, so it need not exist when the door is installed).
  explicit MediaPlayersDoor(MessageTarget* (*window)()) : window_(window) {}

  bool MidiFilePlay(const std::string& fileName) override;
  void MidiFileStop() override;
  void MidiFileReplay(intptr_t playId) override;
  void MidiPause() override;
  void MidiResume() override;
  void MidiShutdown() override;

  void CDAudioShutdown() override;
  int32_t CDAudioCurrentTrack() override;
  void CDAudioStop() override;
  void CDAudioPlay(int32_t track, int32_t playMode) override;
  int32_t CDAudioPlayModeGet() override;
  void CDRestore(int32_t track, int32_t loop) override;

 private:
  MessageTarget* (*window_)();
};

}  // namespace kiru
