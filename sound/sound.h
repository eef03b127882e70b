// Sound: the sound objects that scripts hold under sound numbers, the sound
// manager with its sound groups, fades and ducking, the fade timer and the
// stream thread, and the device set-up.
//
// Threads and locks
//   - The game thread runs the sound commands, save, load and the return to
//     the title; the window thread plays the sounds of click areas and pauses
//     and resumes sound for the session; the fade timer ticks every manager
//     every 10 ms; the stream thread refills the ring buffers of streamed
//     sounds every 100 ms or when woken; SDL's audio thread mixes.
//   - SoundLockGet(): the re-entrant lock of every manager's sound list and
//     groups, of every sound object's fields and of the silent list. Every
//     operation here takes it itself. StopToFade and PauseToFade sleep until
//     the fade timer has faded the sound and must never be called while the
//     caller holds it; no other operation sleeps.
//   - Lock order, everywhere: the fade timer's client lock, then the sound
//     lock, then the stream thread's table lock, then the mixer lock
//     (platform/audio.h). Never the other way round: a manager is never
//     destroyed (unregistered from the timer) while its caller holds the
//     sound lock, the table lock is never held while waiting for the sound
//     lock, and nothing waits for a lock while holding the mixer lock.
//   - The graphics lock and the sound lock are never held together.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/sync.h"
#include "shell/thread.h"
#include "sound/decode.h"

namespace kiru {

class MessageTarget;
class SoundManager;

// ---- device --------------------------------------------------------------

inline constexpr int32_t kSoundDeviceNone = 1;    // no audio device: only sound 0 is "heard"
inline constexpr int32_t kSoundDeviceDirect = 2;  // every sound has its own buffer

// The lock of the sound lists, the groups and the sound objects.
RecursiveLock& SoundLockGet();
// The kind every new sound object is made of (kSoundDeviceNone at start).
int32_t SoundDeviceMode();

// Tests: makes new sound objects of this kind without the device set-up and
// its threads.
void SoundDeviceModeSet(int32_t mode);

// Start-up: device type 1 asks for no device (true), type 2 opens the audio
// device (true when one opened; false leaves the system without one). Starts
// the fade timer in both cases, and the stream thread with a device.
bool SoundDeviceInit(MessageTarget* applicationWindow, int32_t deviceType);
// Shutdown: stops the fade timer, then the stream thread and the device.
void SoundDeviceShutdown();
bool DirectSoundInit(MessageTarget* applicationWindow);
void DirectSoundShutdown();
// Copies size bytes into a buffer at offset, going on at its start when the
// end is passed; false when the buffer refuses the write.
bool DirectSoundBufferWrite(AudioBuffer* buffer, uint32_t offset, const void* data, uint32_t size);

// ---- volumes and fades -----------------------------------------------------

// The buffer volume (hundredths of a decibel) of an effective volume 0 to
// 1000: linear E x 10 - 10000, or logarithmic log10(E) x 3333.33 - 10000,
// truncated; 0 and below give -10000, 1000 and above give 0.
int32_t SoundVolumeToDecibels(int32_t effective, bool logarithmic);

// The rate of a fade that runs at once: it reaches its target and ends at
// the next tick of the fade timer.
inline constexpr double kSoundFadeImmediate = std::numeric_limits<double>::infinity();
inline bool SoundFadeIsImmediate(double rate) { return rate == kSoundFadeImmediate || rate == -kSoundFadeImmediate; }
// Volume units per ms that move a volume by `delta` in `ms`; immediate for 0
// ms or less and when there is nothing to move (a fade from the target itself
// still ends, with its end actions, at the next tick).
double SoundFadeRate(double delta, double ms);
// A rate given per ms (-Volume x 0.002 ...): immediate when it is 0.
double SoundFadeRateNonZero(double rate);

// ---- sound files -------------------------------------------------------------

// A sound file the game names, through the lookup of every game-named file
// (GameFileLoad: the component archives, else the disk inside the game
// folder). False (image empty) when neither has it, also for a name that
// leads out of the game folder.
bool SoundFileRead(const std::string& name, std::vector<uint8_t>& image);
// The entries of a TAB-separated list (a TAB in a double-byte character does
// not separate). Entry `index`, false when the list has no such entry (one
// that starts at the end of the text does not exist).
bool SoundListEntry(const std::string& list, int32_t index, std::string& entry);
// Every entry of a list, in order, in one pass: SoundListEntry of 0, 1, ...
// up to the first that does not exist.
std::vector<std::string> SoundListEntries(const std::string& list);
// How many entries the list has (the size of SoundListEntries).
int32_t SoundListEntryCount(const std::string& list);
// The number of TAB characters of the list.
int32_t SoundListTabCount(const std::string& list);
// A file image turned into samples: RIFF WAVE or Ogg Vorbis; false (samples
// empty) for anything else.
bool SoundImageDecode(const std::vector<uint8_t>& image, WaveFormat& format, std::vector<uint8_t>& samples);

// Whether the silent list of the Application holds the number (callers hold
// the sound lock, under which the sound commands change the list).
bool SoundSilentListContains(int32_t soundNumber);

// ---- sound objects ----------------------------------------------------------

// One sound held under a sound number. Fields are read and written under the
// sound lock.
class SoundObject {
 public:
  SoundObject() = default;
  virtual ~SoundObject() = default;
  SoundObject(const SoundObject&) = delete;
  SoundObject& operator=(const SoundObject&) = delete;

  virtual bool Unload() = 0;
  virtual bool Load(const std::string& name) = 0;
  // Unload, then only the name is kept (loaded when it is next played).
  virtual bool NameSet(const std::string& name);
  // Sets Loop and Playing first, whatever follows.
  virtual bool Play(bool loop) = 0;
  virtual bool PlayOnce();
  virtual bool Stop() = 0;
  // Fades out over ms and stops; blocks the caller for ms (never call it
  // holding the sound lock). The sound keeps the volume it had.
  virtual bool StopToFade(int32_t ms) = 0;
  // StopToFade(1000) that keeps Playing set, for a later resume.
  virtual bool PauseToFade() = 0;
  virtual bool BufferStop() = 0;
  // 0 stopped, 1 playing once, 4 looping.
  virtual int32_t PlayStatusGet() = 0;
  virtual bool VolumeSet(int32_t v) = 0;
  virtual bool StreamRefill() { return false; }
  virtual bool LoadStream(const std::string& names, int32_t loopStart) { return false; }

  int32_t SoundNumber = 0;
  std::string Name;  // the name it was loaded with; a TAB-separated list of files
  uint8_t Playing = 0;
  uint8_t Loop = 0;
  std::vector<uint8_t> Pcm;  // the no-device kind: the WAVE image; a stream: the half buffer
  std::vector<uint8_t> FileImage;
  int32_t Volume = 1000;
  SoundManager* Manager = nullptr;
  uint8_t Streaming = 0;
  double FadeRate = 0;  // volume units per ms; 0: no fade
  int32_t FadeTarget = 0;
  uint8_t StopAfterFade = 0;
  uint8_t DeleteAfterFade = 0;
  uint8_t DeleteWhenFinished = 0;
  uint8_t PlayOncePending = 0;
  int32_t LoopStartIndex = 0;
  int32_t SavedVolume = 0;
};

// Ring buffer of a streamed sound and its halves.
inline constexpr uint32_t kStreamBufferSize = 640000;
inline constexpr uint32_t kStreamHalfSize = 320000;

// Whether a stream's next half is due: the play cursor lies strictly inside
// the half written last and the write cursor does not lie inside the half to
// be written, or everything is still at 0 (the first fill).
bool StreamHalfDue(uint32_t play, uint32_t write, uint32_t writeOffset, uint32_t lastHalfStart);

// The normal kind: every sound has its own buffer on the audio device. A
// sound is static (its files decoded whole into one buffer) or streamed (Ogg
// Vorbis decoded half a ring buffer at a time). Sound number 0 keeps only its
// name and never makes a sound; stopping it stops the one-sound player.
class DirectSoundObject : public SoundObject {
 public:
  DirectSoundObject() = default;
  ~DirectSoundObject() override;

  bool Unload() override;
  bool Load(const std::string& name) override;
  bool Play(bool loop) override;
  bool Stop() override;
  bool StopToFade(int32_t ms) override;
  bool PauseToFade() override;
  bool BufferStop() override;
  int32_t PlayStatusGet() override;
  bool VolumeSet(int32_t v) override;
  bool StreamRefill() override;
  bool LoadStream(const std::string& names, int32_t loopStart) override;

  std::unique_ptr<Event> StreamEvent;  // registered with the stream thread while it streams
  std::unique_ptr<AudioBuffer> Buffer;
  std::unique_ptr<AudioBuffer> PreviousBuffer;
  int32_t OggStreaming = 0;
  std::unique_ptr<OggMemoryStream> OggStream;
  uint32_t WriteOffset = 0;
  uint32_t LastHalfStart = 0;
  int32_t CurrentFileIndex = 0;
  int32_t SilentHalfCount = 0;

 private:
  void StaticLoad();
  bool StreamPlay();
  void StreamEntryOpen(int32_t index);
};

// The kind made without an audio device: only sound number 0 plays, through
// the one-sound player (platform/audio.h); every other number keeps its
// flags and is silent.
class PlaySoundObject : public SoundObject {
 public:
  PlaySoundObject() = default;
  ~PlaySoundObject() override;

  bool Unload() override;
  bool Load(const std::string& name) override;
  bool Play(bool loop) override;
  bool Stop() override;
  bool StopToFade(int32_t ms) override;
  bool PauseToFade() override { return true; }
  bool BufferStop() override { return true; }
  int32_t PlayStatusGet() override { return 0; }
  bool VolumeSet(int32_t v) override;
};

// A new object of the kind SoundDeviceMode() names.
std::shared_ptr<SoundObject> SoundObjectMake();

// ---- the sound manager -------------------------------------------------------

inline constexpr int32_t kSoundGroupCount = 34;
inline constexpr int32_t kSoundGroupNone = 34;
inline constexpr int32_t kSoundOneShotPoolSize = 10;

struct SoundGroup {
  int32_t RangeLow = 0;  // 0 to 0: the group is empty
  int32_t RangeHigh = 0;
  int32_t Volume = 1000;
  uint8_t Silent = 0;
  int32_t AutomodeSkip = 0;  // 1: both; 2: not played while skipping; 4: cut by text advance
  double FadeRate = 0;
  int32_t FadeTarget = 0;
  uint8_t RestoreAtEnd = 0;
  int32_t SavedVolume = 1000;
  uint8_t SilentAtEnd = 0;
};

// The sounds of the scripts, sorted by sound number (a new sound goes after
// those of its number), and the groups that scale, silence and fade ranges
// of sound numbers. Every field is guarded by the sound lock.
class SoundManager {
 public:
  SoundManager() = default;
  // Deletes every sound and the one-shot pool, then unregisters from the
  // fade timer. Never destroy a manager while holding the sound lock.
  ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  std::vector<std::shared_ptr<SoundObject>> Sounds;
  std::array<SoundGroup, kSoundGroupCount> Groups{};
  std::array<int32_t, kSoundGroupCount> HistoryGroups{};
  int32_t HistoryGroupCount = 0;
  int32_t RestrainGroupA = kSoundGroupNone;
  int32_t RestrainGroupB = kSoundGroupNone;
  int32_t RestrainLevel = 1000;
  std::atomic<uint8_t> TimerRegistered{0};
};

std::shared_ptr<SoundObject> SoundManagerFind(SoundManager& m, int32_t number);
// Purges, registers the manager with the fade timer on first use, and inserts
// a new sound of the device's kind.
std::shared_ptr<SoundObject> SoundManagerCreate(SoundManager& m, int32_t number);
// The first sound of the number, if any, is unlinked, stopped and dropped.
bool SoundManagerDelete(SoundManager& m, int32_t number);
// Every sound of the list, and the one-shot pool.
void SoundManagerDeleteAll(SoundManager& m);
// Deletes the sounds whose fade for deletion has ended and those to go once
// they have finished playing.
void SoundManagerPurge(SoundManager& m);

bool SoundManagerGroupRangeSet(SoundManager& m, int32_t index, int32_t a, int32_t b);
bool SoundManagerGroupContains(SoundManager& m, int32_t index, int32_t number);
bool SoundManagerSilencedCheck(SoundManager& m, int32_t number);
// A voice: some group of the number has AutomodeSkip 1 or the value 4.
bool SoundManagerAutomodeCheck(SoundManager& m, int32_t number);
// Some group of the number has AutomodeSkip 1 or the value 2.
bool SoundManagerSkipCheck(SoundManager& m, int32_t number);
int32_t SoundManagerGroupVolumeSet(SoundManager& m, int32_t index, int32_t v);
int32_t SoundManagerGroupVolumeFade(SoundManager& m, int32_t index, int32_t v, int32_t ms);
int32_t SoundManagerGroupVolumeGet(SoundManager& m, int32_t index);
int32_t SoundManagerGroupSilentSet(SoundManager& m, int32_t index, int32_t s);
int32_t SoundManagerGroupSilentFade(SoundManager& m, int32_t index, int32_t s, int32_t ms);
int32_t SoundManagerGroupSilentGet(SoundManager& m, int32_t index);
int32_t SoundManagerGroupAutomodeSkipSet(SoundManager& m, int32_t index, int32_t flags);
int32_t SoundManagerGroupAutomodeSkipGet(SoundManager& m, int32_t index);
// Playing sounds take their volume again (through the groups); the others stop.
bool SoundManagerVolumeApplyAll(SoundManager& m);
bool SoundManagerRestrainSet(SoundManager& m, int32_t level, int32_t groupA, int32_t groupB);
bool SoundManagerHistoryGroupsSet(SoundManager& m, const int32_t* list, int32_t count);
int32_t SoundManagerGroupVolumeProduct(SoundManager& m, int32_t number);
// v scaled by the groups of the sound's number; 0 when one of them is silent.
int32_t SoundEffectiveVolume(SoundObject& sound, int32_t v);
// One pass of the fade timer: ducking, group fades, sound fades and their
// end actions, queued plays, then the volumes once more when anything faded.
bool SoundManagerTick(SoundManager& m, uint32_t elapsedMs);
// Whether a tick would change nothing, whatever time it were given: no group
// or sound fades, no sound waits to be played once, and the ducking has
// nothing to watch. The caller holds the sound lock.
bool SoundManagerQuiet(const SoundManager& m);
// Plays the source's file once through the next of ten pool objects (click
// areas); the pool is not in any list.
int32_t SoundOneShotPlay(SoundObject& source);

// ---- threads ---------------------------------------------------------------

// Ticks up to ten managers every 10 ms with the real time since its last pass.
class SoundTimer : public ThreadObject {
 public:
  static constexpr int kClientCount = 10;
  SoundTimer() = default;
  ~SoundTimer() override;

  Event TimerEvent{false, false};
  uint32_t Interval = 10;
  struct Client {
    std::atomic<SoundManager*> manager{nullptr};
    std::atomic<int32_t> active{0};
  };
  std::array<Client, kClientCount> Clients;
  std::atomic<uint64_t> Passes{0};  // passes made (tests)
  // Set by the timer (holding the sound lock) when it sleeps until a change;
  // cleared, with the time in TouchTime, by whoever wakes it.
  std::atomic<bool> Asleep{false};
  std::atomic<uint32_t> TouchTime{0};
};

// The sound lock's release hook: wakes a sleeping timer when a thread other
// than the timer's own gives up its hold.
void SoundTimerLockReleased(void* context);

SoundTimer& SoundTimerGet();
// Starts the timer's thread unless it runs.
bool SoundTimerStart();
void SoundTimerAdd(SoundTimer& timer, SoundManager* manager, int32_t active);
bool SoundTimerRegister(SoundManager* manager, int32_t active);
// Empties the manager's slot; once it returns no tick of it is running.
bool SoundTimerUnregister(SoundManager* manager);

// Refills the streamed sounds registered with it, every 100 ms or when woken.
class SoundStreamThread : public ThreadObject {
 public:
  static constexpr int kTableSize = 64;
  SoundStreamThread() = default;
  ~SoundStreamThread() override;

  Event WakeEvent{true, false};
  std::array<Event*, kTableSize> StreamEvents{};
  std::array<SoundObject*, kTableSize> StreamSounds{};
  int32_t StreamCount = 1;  // entry 0 stands for the wake event
  std::array<Event*, kTableSize> QueuedEvents{};
  std::array<SoundObject*, kTableSize> QueuedSounds{};
  int32_t QueuedCount = 0;
};

SoundStreamThread& SoundStreamThreadGet();
bool SoundStreamThreadStart();
// Queues a stream for the next pass and wakes the thread; false (nothing
// queued) when 63 streams are registered or queued already.
bool SoundStreamThreadAdd(Event* event, SoundObject* sound);
// Drops the stream's live and queued entries and wakes the thread.
bool SoundStreamThreadRemove(Event* event, SoundObject* sound);
// The streams registered now, live and queued (tests).
int32_t SoundStreamThreadCount();

}  // namespace kiru
