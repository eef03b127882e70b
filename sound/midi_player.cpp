// The MIDI player (see midi_player.h): FluidSynth renders into a streamed
// voice from a thread of ours, never from SDL's audio callback.
//
// The synthesizer and its SoundFont are made on the first play and kept
// (until MidiShutdown, or until another SoundFont is asked for), so a replay
// at the end of a file costs only the file. A play's end is where the
// sequence's last event lies; the voice's frame count at that point is the
// end frame, and the notice goes out once the mixer has played past it.
#include "sound/midi_player.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/audio.h"
#include "platform/hostfile.h"
#include "platform/messages.h"
#include "shell/game_file.h"
#include "shell/thread.h"

namespace kiru {

namespace {

constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kRingFrames = 16 * kBlockFrames;  // about 370 ms rendered ahead
constexpr uint32_t kPollMs = 40;
constexpr double kSynthGain = 0.5;
constexpr const char* kSoundFontFolder = "/usr/share/sounds/sf2/";

class MidiRenderThread : public ThreadObject {
 public:
  ~MidiRenderThread() override { ThreadStopWithEvent(WakeEvent); }
  Event WakeEvent{false, false};
};

struct MidiPlayer {
  std::mutex mutex;  // the MIDI lock
  // The synthesizer with its SoundFont, made on the first play.
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::string soundFontLoaded;
  std::optional<std::string> soundFontOverride;
  // The play.
  fluid_player_t* player = nullptr;
  std::unique_ptr<AudioStreamVoice> voice;
  std::string fileName;
  MessageTarget* window = nullptr;
  intptr_t generation = 0;  // the current play's id; every play and stop takes a new one
  bool ended = false;       // the sequence has been rendered to its end
  uint64_t endFrame = 0;    // the voice's frame count at that end
  bool completed = false;   // the mixer has played past it; the notice went out
  bool paused = false;
  MidiRenderThread thread;
};

MidiPlayer& Player() {
  static MidiPlayer* player = new MidiPlayer;  // lives until the process ends
  return *player;
}

using Hold = std::unique_lock<std::mutex>;

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

uint32_t LittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
         p[0];
}

// An SMF header chunk ("MThd", at least the six bytes of format, tracks and
// division) that lies inside the image.
bool SmfHeaderFits(std::span<const uint8_t> image) {
  if (image.size() < 14 || std::memcmp(image.data(), "MThd", 4) != 0) return false;
  const uint32_t length = BigEndian32(image.data() + 4);
  return length >= 6 && length <= image.size() - 8;
}

// A game's MIDI file: opened by its path inside the game folder (the one
// lookup of game-named files), never from the archives.
bool GameFileRead(const std::string& name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (name.empty()) return false;
  const std::optional<std::string> path = GameFileHostPath(name);
  return path && HostFileRead(*path, bytes);
}

void LogsSilence() {
  // A file or a SoundFont that cannot be used is no error of the game's:
  // nothing plays, and FluidSynth says nothing either.
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, nullptr, nullptr);
    }
  });
}

void SynthReleaseLocked(MidiPlayer& p) {
  if (p.synth != nullptr) delete_fluid_synth(p.synth);
  if (p.settings != nullptr) delete_fluid_settings(p.settings);
  p.synth = nullptr;
  p.settings = nullptr;
  p.soundFontLoaded.clear();
}

// Whether the file begins as a SoundFont does ("RIFF", its size, "sfbk").
// Only such files go to the synthesizer, whose loaders would otherwise try
// other instrument formats on them.
bool SoundFontHeaderIs(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  uint8_t header[12];
  if (file == nullptr || std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;
  return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "sfbk", 4) == 0;
}

std::string SoundFontPathLocked(const MidiPlayer& p) {
  if (p.soundFontOverride) return *p.soundFontOverride;
  if (const char* chosen = std::getenv("KIRU_SOUNDFONT"); chosen != nullptr && chosen[0] != '\0') return chosen;
  for (const char* name : {"FluidR3_GM.sf2", "default-GM.sf2"}) {
    const std::string path = std::string(kSoundFontFolder) + name;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::string(kSoundFontFolder) + "FluidR3_GM.sf2";
}

// The synthesizer with the SoundFont of the moment; false when it cannot be
// loaded (nothing is kept then).
bool SynthReadyLocked(MidiPlayer& p) {
  const std::string path = SoundFontPathLocked(p);
  if (p.synth != nullptr && p.soundFontLoaded == path) return true;
  SynthReleaseLocked(p);
  LogsSilence();
  if (!SoundFontHeaderIs(path)) return false;
  p.settings = new_fluid_settings();
  if (p.settings == nullptr) return false;
  fluid_settings_setnum(p.settings, "synth.sample-rate", static_cast<double>(kAudioOutputRate));
  // Only the samples of the instruments a file chooses are read.
  fluid_settings_setint(p.settings, "synth.dynamic-sample-loading", 1);
  // Music at about the level of the game's own music files.
  fluid_settings_setnum(p.settings, "synth.gain", kSynthGain);
  p.synth = new_fluid_synth(p.settings);
  if (p.synth == nullptr || fluid_synth_sfload(p.synth, path.c_str(), 1) == FLUID_FAILED) {
    SynthReleaseLocked(p);
    return false;
  }
  p.soundFontLoaded = path;
  return true;
}

uint32_t MidiRenderRun(ThreadObject* self);

// MidiFileStop: the play closed, a new id.
void CloseLocked(MidiPlayer& p) {
  if (p.player != nullptr) {
    fluid_player_stop(p.player);
    delete_fluid_player(p.player);
    p.player = nullptr;
  }
  if (p.synth != nullptr) fluid_synth_system_reset(p.synth);
  p.voice.reset();
  p.fileName.clear();
  p.window = nullptr;
  p.ended = false;
  p.completed = false;
  p.endFrame = 0;
  ++p.generation;
}

bool PlayLocked(MidiPlayer& p, MessageTarget* window, const std::string& fileName) {
  CloseLocked(p);
  std::vector<uint8_t> image;
  std::span<const uint8_t> smf;
  if (!GameFileRead(fileName, image) || !MidiImageUnwrap(image, smf)) return false;
  if (!SynthReadyLocked(p)) return false;
  std::unique_ptr<AudioStreamVoice> voice = AudioStreamVoiceCreate(kRingFrames);
  if (voice == nullptr) return false;
  fluid_player_t* player = new_fluid_player(p.synth);
  if (player == nullptr) return false;
  // The player keeps its own copy of the bytes.
  if (fluid_player_add_mem(player, smf.data(), smf.size()) != FLUID_OK || fluid_player_play(player) != FLUID_OK) {
    delete_fluid_player(player);
    fluid_synth_system_reset(p.synth);
    return false;
  }
  if (!p.paused) voice->Play();
  p.player = player;
  p.voice = std::move(voice);
  p.fileName = fileName;
  p.window = window;
  if (!p.thread.HasThread() || p.thread.ThreadEnded()) p.thread.ThreadStart(MidiRenderRun);
  p.thread.WakeEvent.Set();
  return true;
}

// Renders one block into the voice; false when there is nothing to render
// now (no play, its end rendered, paused, or the ring full).
bool RenderBlockLocked(MidiPlayer& p, int16_t* block) {
  if (p.player == nullptr || p.voice == nullptr || p.ended || p.paused) return false;
  if (p.voice->WritableFrames() < kBlockFrames) return false;
  fluid_synth_write_s16(p.synth, static_cast<int>(kBlockFrames), block, 0, 2, block, 1, 2);
  p.voice->Write(block, kBlockFrames);
  const int status = fluid_player_get_status(p.player);
  const int total = fluid_player_get_total_ticks(p.player);
  if (status != FLUID_PLAYER_DONE && !(total > 0 && fluid_player_get_current_tick(p.player) >= total)) return true;
  if (total <= 0) {
    // FluidSynth could not read the file: it closes as one that never played.
    CloseLocked(p);
    return false;
  }
  p.ended = true;
  p.endFrame = p.voice->FramesWritten();
  return false;
}

// The render thread: fills the ring of the voice playing, then looks out for
// the mixer passing the end of the sequence; it sleeps when there is nothing
// to do until a play, a resume or a stop wakes it.
uint32_t MidiRenderRun(ThreadObject* self) {
  MidiPlayer& p = Player();
  auto& t = static_cast<MidiRenderThread&>(*self);
  std::vector<int16_t> block(2 * kBlockFrames);
  while (!t.StopRequested()) {
    uint32_t waitMs = kInfinite;
    MessageTarget* notify = nullptr;
    intptr_t notifyId = 0;
    // A block at a time, letting the lock go between blocks.
    for (;;) {
      Hold hold(p.mutex);
      if (t.StopRequested() || !RenderBlockLocked(p, block.data())) break;
    }
    {
      Hold hold(p.mutex);
      if (p.voice != nullptr && !p.paused && !p.completed) {
        waitMs = kPollMs;
        if (p.ended) {
          const uint64_t played = p.voice->FramesPlayed();
          if (played >= p.endFrame) {
            p.completed = true;
            notify = p.window;
            notifyId = p.generation;
            waitMs = kInfinite;
          } else {
            const uint64_t ms = (p.endFrame - played) * 1000 / kAudioOutputRate + 1;
            waitMs = static_cast<uint32_t>(std::min<uint64_t>(ms, kPollMs));
          }
        }
      }
    }
    if (notify != nullptr) MessagePost(notify, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, notifyId);
    t.WakeEvent.Wait(waitMs);
  }
  return 0;
}

}  // namespace

bool MidiImageUnwrap(std::span<const uint8_t> image, std::span<const uint8_t>& smf) {
  smf = {};
  if (image.size() >= 12 && std::memcmp(image.data(), "RIFF", 4) == 0 &&
      std::memcmp(image.data() + 8, "RMID", 4) == 0) {
    size_t at = 12;
    while (image.size() - at >= 8) {
      const uint32_t size = LittleEndian32(image.data() + at + 4);
      if (size > image.size() - at - 8) return false;
      if (std::memcmp(image.data() + at, "data", 4) == 0) {
        const std::span<const uint8_t> data = image.subspan(at + 8, size);
        if (!SmfHeaderFits(data)) return false;
        smf = data;
        return true;
      }
      at += 8 + static_cast<size_t>(size) + (size & 1);  // chunks are padded to an even size
      if (at > image.size()) return false;
    }
    return false;
  }
  if (!SmfHeaderFits(image)) return false;
  smf = image;
  return true;
}

bool MidiFilePlay(MessageTarget* window, const std::string& fileName) {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  return PlayLocked(p, window, fileName);
}

bool MidiFileStop() {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  CloseLocked(p);
  return true;
}

bool MidiFileReplay(MessageTarget* window, intptr_t playId) {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  if (playId != p.generation || !p.completed || p.fileName.empty()) return true;
  // PlayLocked closes the play first, which forgets the name.
  const std::string fileName = p.fileName;
  PlayLocked(p, window != nullptr ? window : p.window, fileName);
  return true;
}

bool MidiShutdown() {
  MidiPlayer& p = Player();
  MidiFileStop();
  p.thread.ThreadStopWithEvent(p.thread.WakeEvent);
  Hold hold(p.mutex);
  SynthReleaseLocked(p);
  p.paused = false;
  return true;
}

void MidiPause() {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  p.paused = true;
  if (p.voice != nullptr) p.voice->Pause();
}

void MidiResume() {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  p.paused = false;
  if (p.voice != nullptr) p.voice->Play();
  p.thread.WakeEvent.Set();
}

MidiPlayerState MidiPlayerStateGet() {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  MidiPlayerState s;
  s.PlayId = p.generation;
  s.FileName = p.fileName;
  s.Open = p.voice != nullptr;
  s.EndRendered = p.ended;
  s.Completed = p.completed;
  s.Paused = p.paused;
  s.QueuedFrames = p.voice != nullptr ? p.voice->QueuedFrames() : 0;
  return s;
}

std::string MidiSoundFontPath() {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  return SoundFontPathLocked(p);
}

void MidiSoundFontOverride(std::optional<std::string> path) {
  MidiPlayer& p = Player();
  Hold hold(p.mutex);
  p.soundFontOverride = std::move(path);
}

}  // namespace kiru
