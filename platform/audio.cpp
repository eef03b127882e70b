// The mixer, the three devices, the buffers and the streamed voices (see audio.h).
//
// Locks: the mixer lock (AudioMixer::mutex) is taken by every buffer
// operation and by SDL's audio callback, and no other lock is ever taken
// while it is held. The callback holds it for the mix of one device period
// (tens of microseconds for dozens of buffers); writers copy in slices so the
// callback never waits long behind them.
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/library_noise.h"

namespace kiru {

static_assert(std::endian::native == std::endian::little, "PCM samples are read in the host's byte order");

namespace {

constexpr uint32_t kMixChunkFrames = 1024;
constexpr uint32_t kNullPeriodFrames = 1024;
constexpr uint32_t kWriteSliceBytes = 65536;
constexpr int32_t kGainUnity = 65536;

}  // namespace

struct AudioMixer {
  std::mutex mutex;
  AudioDeviceKind kind = AudioDeviceKind::kClosed;
  bool nullSelected = false;
  SDL_AudioDeviceID device = 0;
  bool sdlAudioStartedHere = false;
  uint32_t periodFrames = kNullPeriodFrames;
  AudioBuffer* head = nullptr;
  AudioStreamVoice* voices = nullptr;  // the playing streamed voices
  // The null device: the clock time mixed so far.
  uint32_t lastNow = 0;
  uint64_t clockMs = 0;
  uint64_t framesDone = 0;
  int32_t acc[2 * kMixChunkFrames];

  void Link(AudioBuffer& b) {
    b.prev_ = nullptr;
    b.next_ = head;
    if (head != nullptr) head->prev_ = &b;
    head = &b;
  }
  void Unlink(AudioBuffer& b) {
    if (b.prev_ != nullptr) {
      b.prev_->next_ = b.next_;
    } else if (head == &b) {
      head = b.next_;
    }
    if (b.next_ != nullptr) b.next_->prev_ = b.prev_;
    b.prev_ = b.next_ = nullptr;
  }
  // A buffer reached its end without looping: it stops, back at 0.
  void End(AudioBuffer& b) {
    b.playing_ = false;
    b.looping_ = false;
    b.cursor_ = 0;
    Unlink(b);
  }

  // Opens the null or the manual device, which have no thread.
  void ClockDeviceOpenLocked(AudioDeviceKind k) {
    kind = k;
    periodFrames = kNullPeriodFrames;
    lastNow = timeGetTime();
    clockMs = 0;
    framesDone = 0;
  }

  // Brings the null device up to the clock.
  void PumpLocked() {
    if (kind != AudioDeviceKind::kNull) return;
    const uint32_t now = timeGetTime();
    clockMs += static_cast<uint32_t>(now - lastNow);
    lastNow = now;
    const uint64_t due = clockMs * kAudioOutputRate / 1000 - framesDone;
    if (due == 0) return;
    framesDone += due;
    AdvanceLocked(due);
  }

  // Moves every playing buffer on by `frames` output frames without mixing.
  void AdvanceLocked(uint64_t frames) {
    const uint64_t frames0 = frames;
    while (frames > 0) {
      // Slices keep frames x step inside 64 bits.
      const uint64_t n = std::min<uint64_t>(frames, uint64_t(1) << 24);
      for (AudioBuffer* b = head; b != nullptr;) {
        AudioBuffer* next = b->next_;
        const uint64_t moved = n * b->step_ + b->cursor_;
        const uint64_t end = static_cast<uint64_t>(b->frames_) << 32;
        if (moved < end) {
          b->cursor_ = moved;
        } else if (b->looping_ && end > 0) {
          b->cursor_ = moved % end;
        } else {
          End(*b);
        }
        b = next;
      }
      frames -= n;
    }
    VoicesAdvanceLocked(frames0);
  }

  void MixLocked(int16_t* out, uint32_t frames) {
    while (frames > 0) {
      const uint32_t n = std::min(frames, kMixChunkFrames);
      std::memset(acc, 0, sizeof(int32_t) * 2 * n);
      for (AudioBuffer* b = head; b != nullptr;) {
        AudioBuffer* next = b->next_;
        if (!MixBuffer(*b, acc, n)) End(*b);
        b = next;
      }
      for (AudioStreamVoice* v = voices; v != nullptr; v = v->next_) MixVoice(*v, acc, n);
      for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
      out += 2 * n;
      frames -= n;
    }
  }

  // Mixes n frames of one buffer; false when it has reached its end.
  static bool MixBuffer(AudioBuffer& b, int32_t* acc, uint32_t n) {
    const WaveFormat& f = b.format_;
    if (b.frames_ == 0) return b.looping_;
    if (f.BitsPerSample == 16 && f.Channels == 2 && b.step_ == (uint64_t(1) << 32) && (b.cursor_ & 0xFFFFFFFF) == 0) {
      return MixStereo16(b, acc, n);
    }
    if (f.BitsPerSample == 16) {
      return f.Channels == 2 ? MixResampled<2, 16>(b, acc, n) : MixResampled<1, 16>(b, acc, n);
    }
    return f.Channels == 2 ? MixResampled<2, 8>(b, acc, n) : MixResampled<1, 8>(b, acc, n);
  }

  // 44100 Hz 16-bit stereo: frame for frame, exact at unity gain.
  static bool MixStereo16(AudioBuffer& b, int32_t* acc, uint32_t n) {
    const uint8_t* data = b.data_.data();
    const uint32_t frames = b.frames_;
    const int32_t g = b.gain_;
    uint32_t frame = static_cast<uint32_t>(b.cursor_ >> 32);
    uint32_t i = 0;
    while (i < n) {
      if (frame >= frames) {
        if (!b.looping_) return false;
        frame %= frames;
      }
      const uint32_t count = std::min(n - i, frames - frame);
      const int16_t* s = reinterpret_cast<const int16_t*>(data + static_cast<size_t>(frame) * 4);
      int32_t* a = acc + 2 * i;
      if (g == kGainUnity) {
        for (uint32_t k = 0; k < 2 * count; ++k) a[k] += s[k];
      } else if (g != 0) {
        for (uint32_t k = 0; k < 2 * count; ++k) a[k] += (s[k] * g) >> 16;
      }
      i += count;
      frame += count;
    }
    if (frame >= frames) {
      if (!b.looping_) return false;
      frame %= frames;
    }
    b.cursor_ = static_cast<uint64_t>(frame) << 32;
    return true;
  }

  template <int kChannels, int kBits>
  static int32_t Sample(const uint8_t* data, uint32_t frame, int channel) {
    const size_t index = static_cast<size_t>(frame) * kChannels + channel;
    if constexpr (kBits == 16) {
      int16_t s;
      std::memcpy(&s, data + index * 2, 2);
      return s;
    } else {
      return (static_cast<int32_t>(data[index]) - 128) * 256;
    }
  }

  // Any other format: linear interpolation between neighbouring frames.
  template <int kChannels, int kBits>
  static bool MixResampled(AudioBuffer& b, int32_t* acc, uint32_t n) {
    const uint8_t* data = b.data_.data();
    const uint32_t frames = b.frames_;
    const uint64_t wrap = static_cast<uint64_t>(frames) << 32;
    const int32_t g = b.gain_;
    const uint64_t step = b.step_;
    uint64_t cursor = b.cursor_;
    for (uint32_t i = 0; i < n; ++i) {
      if (cursor >= wrap) {
        if (!b.looping_) return false;
        cursor %= wrap;
      }
      const uint32_t f0 = static_cast<uint32_t>(cursor >> 32);
      uint32_t f1 = f0 + 1;
      if (f1 >= frames) f1 = b.looping_ ? 0 : f0;
      const int32_t w = static_cast<int32_t>((cursor >> 17) & 0x7FFF);
      int32_t v[2];
      for (int c = 0; c < kChannels; ++c) {
        const int32_t s0 = Sample<kChannels, kBits>(data, f0, c);
        const int32_t s1 = Sample<kChannels, kBits>(data, f1, c);
        v[c] = s0 + (((s1 - s0) * w) >> 15);
      }
      if constexpr (kChannels == 1) v[1] = v[0];
      acc[2 * i] += (v[0] * g) >> 16;
      acc[2 * i + 1] += (v[1] * g) >> 16;
      cursor += step;
    }
    if (cursor >= wrap) {
      if (!b.looping_) return false;
      cursor %= wrap;
    }
    b.cursor_ = cursor;
    return true;
  }

  void StopAllLocked() {
    while (head != nullptr) {
      AudioBuffer* b = head;
      Unlink(*b);
      b->playing_ = false;
      b->looping_ = false;
    }
    while (voices != nullptr) VoiceUnlink(*voices);
  }

  // ---- streamed voices ----
  void VoiceLink(AudioStreamVoice& v) {
    v.prev_ = nullptr;
    v.next_ = voices;
    if (voices != nullptr) voices->prev_ = &v;
    voices = &v;
    v.playing_ = true;
  }
  void VoiceUnlink(AudioStreamVoice& v) {
    if (v.prev_ != nullptr) {
      v.prev_->next_ = v.next_;
    } else if (voices == &v) {
      voices = v.next_;
    }
    if (v.next_ != nullptr) v.next_->prev_ = v.prev_;
    v.prev_ = v.next_ = nullptr;
    v.playing_ = false;
  }

  // The null device: every playing voice takes what it would have played.
  void VoicesAdvanceLocked(uint64_t frames) {
    for (AudioStreamVoice* v = voices; v != nullptr; v = v->next_) {
      v->played_ += std::min<uint64_t>(frames, v->written_ - v->played_);
    }
  }

  // Adds up to n frames of what waits in the voice's ring; a ring that runs
  // dry adds nothing for the rest.
  static void MixVoice(AudioStreamVoice& v, int32_t* acc, uint32_t n) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, v.written_ - v.played_));
    const int32_t g = v.gain_;
    uint32_t done = 0;
    while (done < count) {
      const uint32_t at = static_cast<uint32_t>(v.played_ % v.capacity_);
      const uint32_t run = std::min(count - done, v.capacity_ - at);
      const int16_t* s = v.ring_.data() + 2 * static_cast<size_t>(at);
      int32_t* a = acc + 2 * done;
      if (g == kGainUnity) {
        for (uint32_t k = 0; k < 2 * run; ++k) a[k] += s[k];
      } else if (g != 0) {
        for (uint32_t k = 0; k < 2 * run; ++k) a[k] += (s[k] * g) >> 16;
      }
      done += run;
      v.played_ += run;
    }
  }
};

namespace {

AudioMixer& Mixer() {
  static AudioMixer* mixer = new AudioMixer;  // lives until the process ends
  return *mixer;
}

void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.MixLocked(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

}  // namespace

WaveFormat WaveFormatPcm16(uint16_t channels, uint32_t rate) {
  WaveFormat f;
  f.FormatTag = 1;
  f.Channels = channels;
  f.SamplesPerSec = rate;
  f.AvgBytesPerSec = rate * channels * 2;
  f.BlockAlign = static_cast<uint16_t>(channels * 2);
  f.BitsPerSample = 16;
  return f;
}

bool AudioFormatSupported(const WaveFormat& f) {
  if (f.FormatTag != 1) return false;
  if (f.Channels != 1 && f.Channels != 2) return false;
  if (f.BitsPerSample != 8 && f.BitsPerSample != 16) return false;
  if (f.BlockAlign != f.Channels * f.BitsPerSample / 8) return false;
  return f.SamplesPerSec >= 100 && f.SamplesPerSec <= 200000;
}

double AudioVolumeGain(int32_t hundredthsDb) {
  if (hundredthsDb <= kAudioVolumeMin) return 0.0;
  return std::pow(10.0, hundredthsDb / 2000.0);
}

AudioBuffer::AudioBuffer(const WaveFormat& format, std::vector<uint8_t> data)
    : format_(format), data_(std::move(data)) {
  frames_ = static_cast<uint32_t>(data_.size() / format_.BlockAlign);
  step_ = (static_cast<uint64_t>(format_.SamplesPerSec) << 32) / kAudioOutputRate;
}

AudioBuffer::~AudioBuffer() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (playing_) m.Unlink(*this);
}

std::unique_ptr<AudioBuffer> AudioBufferCreateWith(const WaveFormat& format, std::vector<uint8_t> data) {
  if (!AudioDeviceIsOpen() || !AudioFormatSupported(format)) return nullptr;
  if (data.size() < kAudioBufferSizeMin || data.size() > kAudioBufferSizeMax) return nullptr;
  return std::unique_ptr<AudioBuffer>(new AudioBuffer(format, std::move(data)));
}

std::unique_ptr<AudioBuffer> AudioBufferCreate(const WaveFormat& format, uint32_t bytes) {
  if (!AudioDeviceIsOpen() || !AudioFormatSupported(format)) return nullptr;
  if (bytes < kAudioBufferSizeMin || bytes > kAudioBufferSizeMax) return nullptr;
  std::vector<uint8_t> data(bytes, format.BitsPerSample == 8 ? 0x80 : 0);
  return AudioBufferCreateWith(format, std::move(data));
}

bool AudioBuffer::Play(bool loop) {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.kind == AudioDeviceKind::kClosed) return false;
  m.PumpLocked();
  looping_ = loop;
  if (!playing_) {
    playing_ = true;
    m.Link(*this);
  }
  return true;
}

bool AudioBuffer::Stop() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  if (playing_) m.Unlink(*this);
  playing_ = false;
  looping_ = false;
  return true;
}

bool AudioBuffer::CurrentPositionGet(uint32_t* play, uint32_t* write) {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  const uint32_t frame = frames_ == 0 ? 0 : static_cast<uint32_t>(cursor_ >> 32) % frames_;
  uint32_t ahead = 0;
  if (playing_ && frames_ > 0) {
    ahead = static_cast<uint32_t>(std::min<uint64_t>((m.periodFrames * step_ >> 32) + 1, frames_ - 1));
  }
  if (play != nullptr) *play = frame * format_.BlockAlign;
  if (write != nullptr)
    *write = static_cast<uint32_t>((static_cast<uint64_t>(frame) + ahead) % std::max(frames_, 1u)) * format_.BlockAlign;
  return true;
}

bool AudioBuffer::CurrentPositionSet(uint32_t play) {
  if (play >= Size()) return false;
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  const uint32_t frame = std::min(play / format_.BlockAlign, frames_ == 0 ? 0 : frames_ - 1);
  cursor_ = static_cast<uint64_t>(frame) << 32;
  return true;
}

uint32_t AudioBuffer::StatusGet() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  if (!playing_) return 0;
  return kAudioStatusPlaying | (looping_ ? kAudioStatusLooping : 0);
}

bool AudioBuffer::VolumeSet(int32_t hundredthsDb) {
  if (hundredthsDb < kAudioVolumeMin || hundredthsDb > kAudioVolumeMax) return false;
  const int32_t gain = static_cast<int32_t>(std::lround(AudioVolumeGain(hundredthsDb) * kGainUnity));
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  volume_ = hundredthsDb;
  gain_ = gain;
  return true;
}

int32_t AudioBuffer::VolumeGet() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  return volume_;
}

bool AudioBuffer::Write(uint32_t offset, const void* data, uint32_t size) {
  const uint32_t total = Size();
  if (offset >= total || size > total) return false;
  const auto* from = static_cast<const uint8_t*>(data);
  AudioMixer& m = Mixer();
  uint32_t at = offset;
  while (size > 0) {
    const uint32_t n = std::min({size, total - at, kWriteSliceBytes});
    {
      std::lock_guard<std::mutex> lock(m.mutex);
      std::memcpy(data_.data() + at, from, n);
    }
    from += n;
    size -= n;
    at += n;
    if (at == total) at = 0;
  }
  return true;
}

AudioStreamVoice::AudioStreamVoice(uint32_t capacityFrames)
    : capacity_(capacityFrames), ring_(2 * static_cast<size_t>(capacityFrames)) {}

AudioStreamVoice::~AudioStreamVoice() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (playing_) m.VoiceUnlink(*this);
}

std::unique_ptr<AudioStreamVoice> AudioStreamVoiceCreate(uint32_t capacityFrames) {
  if (!AudioDeviceIsOpen() || capacityFrames == 0 || capacityFrames > kAudioStreamVoiceFramesMax) return nullptr;
  return std::unique_ptr<AudioStreamVoice>(new AudioStreamVoice(capacityFrames));
}

uint32_t AudioStreamVoice::WritableFrames() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  return capacity_ - static_cast<uint32_t>(written_ - played_);
}

uint32_t AudioStreamVoice::QueuedFrames() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  return static_cast<uint32_t>(written_ - played_);
}

uint32_t AudioStreamVoice::Write(const int16_t* samples, uint32_t frames) {
  AudioMixer& m = Mixer();
  constexpr uint32_t kSliceFrames = kWriteSliceBytes / 4;
  uint32_t taken = 0;
  while (taken < frames) {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.PumpLocked();
    const uint32_t room = capacity_ - static_cast<uint32_t>(written_ - played_);
    const uint32_t at = static_cast<uint32_t>(written_ % capacity_);
    const uint32_t n = std::min({frames - taken, room, capacity_ - at, kSliceFrames});
    if (n == 0) break;
    std::memcpy(ring_.data() + 2 * static_cast<size_t>(at), samples + 2 * static_cast<size_t>(taken),
                4 * static_cast<size_t>(n));
    written_ += n;
    taken += n;
  }
  return taken;
}

void AudioStreamVoice::Clear() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  played_ = written_;
}

bool AudioStreamVoice::Play() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.kind == AudioDeviceKind::kClosed) return false;
  m.PumpLocked();
  if (!playing_) m.VoiceLink(*this);
  return true;
}

bool AudioStreamVoice::Pause() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  if (playing_) m.VoiceUnlink(*this);
  return true;
}

bool AudioStreamVoice::Playing() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  return playing_;
}

uint64_t AudioStreamVoice::FramesWritten() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  return written_;
}

uint64_t AudioStreamVoice::FramesPlayed() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  return played_;
}

bool AudioStreamVoice::VolumeSet(int32_t hundredthsDb) {
  if (hundredthsDb < kAudioVolumeMin || hundredthsDb > kAudioVolumeMax) return false;
  const int32_t gain = static_cast<int32_t>(std::lround(AudioVolumeGain(hundredthsDb) * kGainUnity));
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.PumpLocked();
  volume_ = hundredthsDb;
  gain_ = gain;
  return true;
}

int32_t AudioStreamVoice::VolumeGet() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  return volume_;
}

namespace {

std::mutex& AudioErrorMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::string& AudioError() {
  static std::string* error = new std::string;
  return *error;
}

void AudioErrorKeep() {
  std::lock_guard<std::mutex> lock(AudioErrorMutex());
  AudioError() = SDL_GetError();
}

}  // namespace

std::string AudioDeviceErrorText() {
  std::lock_guard<std::mutex> lock(AudioErrorMutex());
  return AudioError();
}

bool AudioDeviceOpen() {
  AudioMixer& m = Mixer();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.kind != AudioDeviceKind::kClosed) return true;
    if (m.nullSelected) {
      m.ClockDeviceOpenLocked(AudioDeviceKind::kNull);
      return true;
    }
  }
  const bool started = SDL_WasInit(SDL_INIT_AUDIO) == 0;
  // The sound libraries SDL tries in turn say on stderr why each finds no
  // device; the failure is told in the engine's words.
  LibraryNoiseHold hold;
  if (started && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    AudioErrorKeep();
    return false;
  }
  // SDL's dummy driver throws the sound away from a thread of its own that
  // wakes every period; the null device does the same on the clock, with
  // no thread.
  if (const char* driver = SDL_GetCurrentAudioDriver(); driver != nullptr && SDL_strcasecmp(driver, "dummy") == 0) {
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.kind == AudioDeviceKind::kClosed) m.ClockDeviceOpenLocked(AudioDeviceKind::kNull);
    return true;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kAudioOutputRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kMixChunkFrames;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    AudioErrorKeep();
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  hold.Take();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.kind = AudioDeviceKind::kSdl;
    m.device = device;
    m.sdlAudioStartedHere = started;
    m.periodFrames = have.samples != 0 ? have.samples : kMixChunkFrames;
  }
  SDL_PauseAudioDevice(device, 0);
  return true;
}

bool AudioDeviceOpenTest(bool followClock) {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.kind != AudioDeviceKind::kClosed) return false;
  m.ClockDeviceOpenLocked(followClock ? AudioDeviceKind::kNull : AudioDeviceKind::kManual);
  return true;
}

void AudioDeviceClose() {
  AudioMixer& m = Mixer();
  SDL_AudioDeviceID device = 0;
  bool quit = false;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.kind == AudioDeviceKind::kSdl) {
      device = m.device;
      quit = m.sdlAudioStartedHere;
    }
  }
  // Closing waits for a callback in flight, which takes the mixer lock.
  if (device != 0) SDL_CloseAudioDevice(device);
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.StopAllLocked();
    m.kind = AudioDeviceKind::kClosed;
    m.device = 0;
    m.sdlAudioStartedHere = false;
  }
  if (quit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioDeviceKind AudioDeviceKindGet() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.kind;
}

bool AudioDeviceIsOpen() { return AudioDeviceKindGet() != AudioDeviceKind::kClosed; }

void AudioNullDeviceSelect(bool on) {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.nullSelected = on;
}

uint32_t AudioMixRender(int16_t* out, uint32_t frames) {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.kind != AudioDeviceKind::kManual) return 0;
  m.MixLocked(out, frames);
  return frames;
}

namespace {

std::mutex g_playSoundMutex;
PlaySoundState g_playSound;

}  // namespace

bool PlaySoundMemory(const uint8_t* image, size_t size, bool loop) {
  std::lock_guard<std::mutex> lock(g_playSoundMutex);
  if (image == nullptr || size == 0) {
    g_playSound.image = nullptr;
    g_playSound.size = 0;
    g_playSound.loop = false;
    return false;
  }
  g_playSound.image = image;
  g_playSound.size = size;
  g_playSound.loop = loop;
  ++g_playSound.plays;
  return true;
}

PlaySoundState PlaySoundStateGet() {
  std::lock_guard<std::mutex> lock(g_playSoundMutex);
  return g_playSound;
}

}  // namespace kiru
