// MIDI music: one Standard MIDI File at a time (an RMID file is unwrapped to
// the SMF in its "data" chunk), read from the game folder by its name (never
// from the archives), rendered by FluidSynth with a General MIDI SoundFont
// into one streamed voice of the engine's mixer (platform/audio.h).
//
// A file plays to its end and loops through the window it was played for:
// when the mixer has played its last frame the render thread posts
// MM_MCINOTIFY (wParam MCI_NOTIFY_SUCCESSFUL, lParam the play's id) to that
// window, whose handler calls MidiFileReplay with the id. Every play and
// every stop takes a new id, so a notice that names an older one (a stop or
// a newer play came since) finds nothing to replay, and only a play that has
// reached its end is replayed.
//
// A missing file, one that is not MIDI, a missing SoundFont or no audio
// device: nothing plays and nothing stays open; no box.
//
// The voice plays outside the sound groups at the mixer's full level; the
// session pause holds it where it is and the resume goes on from there.
//
// Threads: MidiFilePlay and MidiFileStop run on the game thread (commands),
// MidiFileReplay and the pause on the main thread; the render thread fills
// the voice's ring, a block at a time, and posts the notices. One lock (the
// MIDI lock) guards the whole state and every FluidSynth call; it is taken
// before the mixer lock and never while holding the sound lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiru {

class MessageTarget;

// Plays the file from its start, after stopping the one playing; false when
// it cannot be played (nothing then plays).
bool MidiFilePlay(MessageTarget* window, const std::string& fileName);
// Stops and closes the file playing; true.
bool MidiFileStop();
// The end notice of play `playId`: plays its file again from the start when
// that play is still the current one and has reached its end; else nothing.
bool MidiFileReplay(MessageTarget* window, intptr_t playId);
// At exit: MidiFileStop, the render thread stopped, the SoundFont released.
bool MidiShutdown();
// The session pause and resume.
void MidiPause();
void MidiResume();

// What the player holds now.
struct MidiPlayerState {
  intptr_t PlayId = 0;        // the id the current play's notice names
  std::string FileName;       // the file playing; empty when stopped
  bool Open = false;          // a file plays (or waits for its replay)
  bool EndRendered = false;   // its sequence has been rendered to the end
  bool Completed = false;     // it has played to its end and the notice went out
  bool Paused = false;        // held by the session pause
  uint32_t QueuedFrames = 0;  // rendered frames waiting in the voice's ring
};
MidiPlayerState MidiPlayerStateGet();

// The SoundFont: the file KIRU_SOUNDFONT names, else the General MIDI
// SoundFont of the system (/usr/share/sounds/sf2/).
std::string MidiSoundFontPath();
// Tests: this path instead (nullopt: as above again). The next play loads it.
void MidiSoundFontOverride(std::optional<std::string> path);

// The Standard MIDI File of a file image: the image itself when it begins
// with an SMF header, the "data" chunk of an RMID file when that holds one.
// False when there is none.
bool MidiImageUnwrap(std::span<const uint8_t> image, std::span<const uint8_t>& smf);

}  // namespace kiru
