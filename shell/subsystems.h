// The hooks through which start-up, shutdown and the application window reach
// the subsystems that open devices or own media: sound, display, MIDI, CD
// audio, movies, the save files, the SYSTEM CONFIG dialog and the game
// thread's waits.
//
// Each subsystem fills its hooks in SubsystemHooksInstall() (subsystems.cpp),
// which start-up runs first. A hook that is empty means the subsystem is not
// part of this build: its step is skipped without a box, and a hook that
// answers a question gives the neutral answer noted with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kiru {

class MessageTarget;

// The four values that the SYSTEM CONFIG dialog edits; start-up copies them
// from the Application before the dialog opens and back after OK.
struct SystemConfigValues {
  int32_t drawingMode = 0;  // 0 normal drawing, 1 Direct3D-style drawing
  bool keepResolution = false;
  bool waitVSync = false;
  bool startFullScreen = false;
};

// The dialog's end codes.
inline constexpr int kSystemConfigOk = 1;
inline constexpr int kSystemConfigCancel = 2;

struct SubsystemHooks {
  // Sound device (device type 2 = the normal sound device). False when it
  // does not open; start-up then goes on without sound.
  std::function<bool(MessageTarget* applicationWindow, int deviceType)> SoundDeviceInit;
  std::function<void()> SoundDeviceShutdown;

  // Display set-up in the given drawing mode (starts the frame thread).
  // False when it fails; start-up then goes on in normal drawing.
  std::function<bool(MessageTarget* applicationWindow, int32_t displayMode)> GraphicsInit;
  std::function<void()> GraphicsShutdown;

  std::function<void()> MidiShutdown;
  std::function<void()> CDAudioShutdown;

  // CD-audio state for the session pause and resume: the current track
  // (0 = none; an empty hook answers 0), stop, play a track in a play mode,
  // and the play mode in use (an empty hook answers 0).
  std::function<int32_t()> CDAudioCurrentTrack;
  std::function<void()> CDAudioStop;
  std::function<void(int32_t track, int32_t playMode)> CDAudioPlay;
  std::function<int32_t()> CDAudioPlayModeGet;

  // Movie filter graph of the application window: built on request (sent,
  // the sender waits) and released (posted).
  std::function<void(MessageTarget* applicationWindow)> MovieGraphCreate;
  std::function<void()> MovieGraphRelease;
  // Releases the movie system at the end of shutdown.
  std::function<void()> MovieSystemRelease;

  // Save files in the save directory: a numbered slot (0 = the rollback
  // save) and a file by name ("savedata.---").
  std::function<void(int32_t slot)> SaveDataFileDelete;
  std::function<void(const std::string& name)> SaveDataNamedFileDelete;

  // The SYSTEM CONFIG dialog (no owner): edits the values and returns
  // kSystemConfigOk or kSystemConfigCancel. An empty hook leaves the values
  // as they are.
  std::function<int(SystemConfigValues& values)> SystemConfigDialog;

  // Session pause and resume of the running engine's sounds: pause fades
  // every playing sound (looping ones keep their playing state, the others
  // stop after 1000 ms); resume plays the looping ones again (except those in
  // the silent list) and clears the playing state of the others.
  // takeBackVolumes: each looping sound first takes back the volume its
  // pause remembered (the unlock notification).
  std::function<void()> SessionSoundsPause;
  std::function<void(bool takeBackVolumes)> SessionSoundsResume;

  // The game thread's work in place of EngineRun (tests that need a game
  // thread of known behaviour); empty: EngineRun.
  std::function<uint32_t()> GameThreadWork;

  // Ends every wait of the game thread at once (key waits, choices, Wait,
  // the pause before each instruction), so that it sees QuitRequested. Run by
  // shutdown after it has set QuitRequested.
  std::function<void()> GameThreadWake;
};

// The hooks of the process.
SubsystemHooks& SubsystemHooksGet();

// Fills the hooks of every subsystem of this build. Start-up runs it once
// before anything else; tests may replace hooks afterwards.
void SubsystemHooksInstall();

}  // namespace kiru
