// The audio device and its sound buffers.
//
// A sound plays from its own buffer of PCM bytes: a static buffer holds a
// whole sound, a streaming buffer is a ring that its owner refills while it
// plays in a loop. Each buffer has a play cursor (the byte the device plays
// next) and a write cursor (the first byte the owner may still change), a
// loop flag, a status (kAudioStatusPlaying, kAudioStatusLooping) and a volume
// in hundredths of a decibel, -10000 (silence) to 0 (the samples as they
// are). A buffer that is not looping stops by itself at its end and its play
// cursor returns to 0; Stop keeps the cursor where it is.
//
// Our own mixer adds every playing buffer into the device's output, 44100 Hz,
// 16-bit stereo: at 0 dB a 44100 Hz 16-bit stereo buffer reaches the output
// bit for bit, other rates are resampled linearly, mono is spread to both
// channels, 8-bit samples are widened, and the sum saturates. The device is
// SDL's audio device (any driver, the dummy and disk drivers included), the
// null device, whose buffers play on the platform clock without making a
// sound (tests on a virtual clock), or the manual device, whose buffers move
// only when AudioMixRender mixes them (tests and benchmarks).
//
// Locking: one mixer lock guards every buffer's play state. SDL's audio
// callback takes it for the mix of one device period and takes no other lock,
// allocates nothing and never waits; buffer operations take it briefly. It is
// the innermost lock of the sound system: the sound lock and the stream table
// lock may be held when it is taken, never the other way round.
//
// A buffer is used by one owner at a time (the sound code serialises its own
// calls); the mixer is the only other party. Buffers outlive the device: once
// the device is closed they no longer play and Play fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiru {

// The PCM wave format (the 16-byte record of a WAV file's format chunk).
struct WaveFormat {
  uint16_t FormatTag = 0;  // 1 = PCM
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
};

inline constexpr uint32_t kAudioOutputRate = 44100;
inline constexpr uint32_t kAudioStatusPlaying = 1;
inline constexpr uint32_t kAudioStatusLooping = 4;
inline constexpr int32_t kAudioVolumeMin = -10000;
inline constexpr int32_t kAudioVolumeMax = 0;
inline constexpr uint32_t kAudioBufferSizeMin = 4;
inline constexpr uint32_t kAudioBufferSizeMax = 0x0FFFFFFF;

// The format of 16-bit PCM with these channels and rate.
WaveFormat WaveFormatPcm16(uint16_t channels, uint32_t rate);

// Whether a buffer of this format can be made: PCM, 1 or 2 channels, 8 or
// 16 bits, a block align of channels x bytes per sample, 100 to 200000
// samples per second.
bool AudioFormatSupported(const WaveFormat& format);

// The linear gain (1.0 at 0 dB) of a volume in hundredths of a decibel:
// 10^(v / 2000), exactly 0 at -10000 and below.
double AudioVolumeGain(int32_t hundredthsDb);

class AudioBuffer {
 public:
  ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;

  // Starts playing from the play cursor (looping: for ever). Playing again
  // while it plays only changes the loop flag. False when the device is closed.
  bool Play(bool loop);
  // Stops; the play cursor stays where it is.
  bool Stop();
  // The play and write cursors in bytes (either may be null).
  bool CurrentPositionGet(uint32_t* play, uint32_t* write);
  // Moves the play cursor (cut to the last frame; frames count from 0).
  bool CurrentPositionSet(uint32_t play);
  // kAudioStatusPlaying, with kAudioStatusLooping while it loops.
  uint32_t StatusGet();
  // False (and the volume unchanged) outside kAudioVolumeMin..kAudioVolumeMax.
  bool VolumeSet(int32_t hundredthsDb);
  int32_t VolumeGet();
  const WaveFormat& Format() const { return format_; }
  uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }

  // Copies `size` bytes to `offset`, going on at 0 when the end is passed.
  // False when the offset lies outside the buffer or size is larger than it.
  bool Write(uint32_t offset, const void* data, uint32_t size);

 private:
  friend struct AudioMixer;
  friend std::unique_ptr<AudioBuffer> AudioBufferCreateWith(const WaveFormat& format, std::vector<uint8_t> data);
  AudioBuffer(const WaveFormat& format, std::vector<uint8_t> data);

  WaveFormat format_;
  std::vector<uint8_t> data_;
  uint32_t frames_ = 0;  // whole frames in data_
  // The rest is guarded by the mixer lock.
  uint64_t cursor_ = 0;  // play position: frame << 32 | fraction
  uint64_t step_ = 0;    // source frames per output frame, 32.32
  int32_t volume_ = 0;
  int32_t gain_ = 65536;  // Q16
  bool playing_ = false;
  bool looping_ = false;
  AudioBuffer* prev_ = nullptr;  // the mixer's list of playing buffers
  AudioBuffer* next_ = nullptr;
};

// A zero-filled buffer of `bytes` bytes; null when the device is closed, the
// format is not supported or the size lies outside
// kAudioBufferSizeMin..kAudioBufferSizeMax.
std::unique_ptr<AudioBuffer> AudioBufferCreate(const WaveFormat& format, uint32_t bytes);
// The same over the given bytes (taken over, not copied).
std::unique_ptr<AudioBuffer> AudioBufferCreateWith(const WaveFormat& format, std::vector<uint8_t> data);

// ---- streamed voices ----------------------------------------------------
// A voice that its owner renders ahead on a thread of its own: a ring of
// 44100 Hz 16-bit stereo frames, appended at its end and played from its
// start. While the voice plays the mixer adds what the ring holds at the
// voice's volume; a ring that runs dry leaves the voice silent until more
// comes, and it goes on from there (nothing is played twice). The null
// device plays its voices on the clock as it plays its buffers.
//
// The voice's state is guarded by the mixer lock; a write copies into the
// ring holding it briefly, slice by slice. One owner writes (or serialises
// its own calls); the mixer is the only other party.
class AudioStreamVoice {
 public:
  ~AudioStreamVoice();
  AudioStreamVoice(const AudioStreamVoice&) = delete;
  AudioStreamVoice& operator=(const AudioStreamVoice&) = delete;

  // The ring's size in frames.
  uint32_t Capacity() const { return capacity_; }
  // Frames that fit into the ring now / frames waiting in it to be played.
  uint32_t WritableFrames();
  uint32_t QueuedFrames();
  // Appends up to `frames` frames of interleaved stereo samples; returns how
  // many the ring took.
  uint32_t Write(const int16_t* samples, uint32_t frames);
  // Drops what waits in the ring (counted as played).
  void Clear();
  // Starts or goes on playing; false when the device is closed.
  bool Play();
  // Stops playing; what waits in the ring stays for the next Play.
  bool Pause();
  bool Playing();
  // Frames written into the ring and frames the mixer has taken from it
  // since the voice was made.
  uint64_t FramesWritten();
  uint64_t FramesPlayed();
  // False (and the volume unchanged) outside kAudioVolumeMin..kAudioVolumeMax.
  bool VolumeSet(int32_t hundredthsDb);
  int32_t VolumeGet();

 private:
  friend struct AudioMixer;
  friend std::unique_ptr<AudioStreamVoice> AudioStreamVoiceCreate(uint32_t capacityFrames);
  explicit AudioStreamVoice(uint32_t capacityFrames);

  const uint32_t capacity_;
  std::vector<int16_t> ring_;  // capacity_ interleaved stereo frames
  // The rest is guarded by the mixer lock.
  uint64_t written_ = 0;
  uint64_t played_ = 0;
  int32_t volume_ = 0;
  int32_t gain_ = 65536;  // Q16
  bool playing_ = false;
  AudioStreamVoice* prev_ = nullptr;  // the mixer's list of playing voices
  AudioStreamVoice* next_ = nullptr;
};

inline constexpr uint32_t kAudioStreamVoiceFramesMax = 1u << 22;

// A voice with a ring of `capacityFrames` frames (1 to
// kAudioStreamVoiceFramesMax), paused; null when the device is closed or
// the size is out of range.
std::unique_ptr<AudioStreamVoice> AudioStreamVoiceCreate(uint32_t capacityFrames);

enum class AudioDeviceKind { kClosed, kSdl, kNull, kManual };

// Opens SDL's audio device at 44100 Hz, 16-bit stereo, and starts the mix.
// While AudioNullDeviceSelect(true) holds, and when SDL's driver is its
// dummy one (which only discards the sound), opens the null device instead:
// buffers move on the platform clock and no thread wakes for them.
// False when no device opens. Call from the main thread.
bool AudioDeviceOpen();
// Why the last AudioDeviceOpen() that failed found no device.
std::string AudioDeviceErrorText();
// Opens the null device (followClock: buffers move on the platform clock)
// or the manual device (buffers move only through AudioMixRender).
bool AudioDeviceOpenTest(bool followClock);
// Stops the mix and closes the device; every buffer and voice stops.
void AudioDeviceClose();
AudioDeviceKind AudioDeviceKindGet();
bool AudioDeviceIsOpen();
// Tests: AudioDeviceOpen opens the null device (true) or SDL's (false).
void AudioNullDeviceSelect(bool on);

// Manual device: mixes the next `frames` frames of output (interleaved
// stereo) into `out` and moves every buffer and voice on. Returns the frames mixed
// (0 on any other device).
uint32_t AudioMixRender(int16_t* out, uint32_t frames);

// Without an audio device: the system's one-sound player. It plays a RIFF
// WAVE image from memory (the image must stay until it is stopped or
// replaced); null stops it. There is nothing to play it through here, so it
// only keeps what it was asked to play. True when an image was taken.
bool PlaySoundMemory(const uint8_t* image, size_t size, bool loop);
struct PlaySoundState {
  const uint8_t* image = nullptr;  // null when stopped
  size_t size = 0;
  bool loop = false;
  uint32_t plays = 0;  // images taken since the start
};
PlaySoundState PlaySoundStateGet();

}  // namespace kiru
