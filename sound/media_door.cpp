/*
 * Forwards the door's calls to the free MIDI and CD functions, adding the window for MIDI plays
 * and dropping results the door doesn't return. The kiru:: prefix is needed: without it, a shared
 * name would find the member itself.
 */
#include "sound/media_door.h"

#include "sound/cd_audio.h"
#include "sound/midi_player.h"

namespace kiru {

bool MediaPlayersDoor::MidiFilePlay(const std::string& fileName) { return kiru::MidiFilePlay(window_(), fileName); }

void MediaPlayersDoor::MidiFileStop() { kiru::MidiFileStop(); }

// A playId that is no longer current, or whose play hasn't completed, starts nothing.
void MediaPlayersDoor::MidiFileReplay(intptr_t playId) { kiru::MidiFileReplay(window_(), playId); }

void MediaPlayersDoor::MidiPause() { kiru::MidiPause(); }

void MediaPlayersDoor::MidiResume() { kiru::MidiResume(); }

void MediaPlayersDoor::MidiShutdown() { kiru::MidiShutdown(); }

void MediaPlayersDoor::CDAudioShutdown() { kiru::CDAudioShutdown(); }

int32_t MediaPlayersDoor::CDAudioCurrentTrack() { return kiru::CDAudioCurrentTrack(); }

void MediaPlayersDoor::CDAudioStop() { kiru::CDAudioStop(); }

void MediaPlayersDoor::CDAudioPlay(int32_t track, int32_t playMode) { kiru::CDAudioPlay(track, playMode); }

int32_t MediaPlayersDoor::CDAudioPlayModeGet() { return kiru::CDAudioPlayModeGet(); }

// Track 0 means none and becomes a stop, which keeps the stored play mode.
void MediaPlayersDoor::CDRestore(int32_t track, int32_t loop) {
  if (track != 0) {
    kiru::CDAudioPlay(track, loop);
  } else {
    kiru::CDAudioStop();
  }
}

}  // namespace kiru
