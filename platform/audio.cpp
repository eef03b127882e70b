// The mixer, the three devices, the buffers and the streamed voices (see audio.h).
//
// Locks: the mixer lock (AudioMixer::mutex) is taken by every buffer
// operation and by SDL's audio callback, and no other lock is ever taken
// while it is held. The callback holds it for the mix of one device period
// (tens of microseconds for dozens of buffers); writers copy in slices so the
// callback never waits long behind them.
#include "platform/audio.h"

#include <SDL.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// A stop fades out over this many frames (about 6 ms); so many stops may fade at once.
constexpr uint32_t kTailFrames = 256;
constexpr uint32_t kTailSlots = 32;
// Source frames the resampler reads for one chunk: the chunk at the fastest
// source rate and the widest kernel.
constexpr uint32_t kScratchFrames = kMixChunkFrames * 5 + kResampleTapsMax;
static_assert(uint64_t(kMixChunkFrames) * 200000 / kAudioOutputRate + kResampleTapsMax < kScratchFrames);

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
  // The resampler's source frames of one chunk, one row per channel.
  float scratch[2][kScratchFrames];
  float values[2][kMixChunkFrames];  // the resampled frames of one chunk
  float gains[kMixChunkFrames];      // a ramp's gains over one chunk
  // The fade-outs of what stopped while it sounded, mixed before the rest.
  struct Tail {
    uint32_t pos = 0;
    uint32_t len = 0;
    int32_t samples[2 * kTailFrames];
  };
  Tail tails[kTailSlots];

  void Link(AudioBuffer& b) {
    b.prev_ = nullptr;
    b.next_ = head;
    if (head != nullptr) head->prev_ = &b;
    head = &b;
    b.gain_.fresh = true;
    b.gain_.Jump();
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

  // A buffer's or a voice's volume: the gain ramps to it over the next
  // period. False (nothing changed) outside the volume range.
  template <class Sound>
  bool VolumeSetOf(Sound& sound, int32_t hundredthsDb) {
    if (hundredthsDb < kAudioVolumeMin || hundredthsDb > kAudioVolumeMax) return false;
    const int32_t gain = static_cast<int32_t>(std::lround(AudioVolumeGain(hundredthsDb) * kGainUnity));
    std::lock_guard<std::mutex> lock(mutex);
    PumpLocked();
    sound.volume_ = hundredthsDb;
    sound.gain_.Set(gain, periodFrames);
    return true;
  }
  template <class Sound>
  int32_t VolumeGetOf(const Sound& sound) {
    std::lock_guard<std::mutex> lock(mutex);
    return sound.volume_;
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
        b->gain_.fresh = false;
        b->gain_.Skip(n);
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
    for (Tail& t : tails) t.len = 0;
    VoicesAdvanceLocked(frames0);
  }

  void MixLocked(int16_t* out, uint32_t frames) {
    while (frames > 0) {
      const uint32_t n = std::min(frames, kMixChunkFrames);
      std::memset(acc, 0, sizeof(int32_t) * 2 * n);
      TailsMix(acc, n);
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

  // ---- fade-outs of sounds cut at once ----
  void TailsMix(int32_t* to, uint32_t n) {
    for (Tail& t : tails) {
      if (t.pos >= t.len) continue;
      const uint32_t count = std::min(n, t.len - t.pos);
      const int32_t* s = t.samples + 2 * t.pos;
      for (uint32_t k = 0; k < 2 * count; ++k) to[k] += s[k];
      t.pos += count;
    }
  }
  // A free tail, zeroed; null when every one is in use (that sound is cut).
  Tail* TailTake() {
    if (kind != AudioDeviceKind::kSdl && kind != AudioDeviceKind::kManual) return nullptr;
    for (Tail& t : tails) {
      if (t.pos < t.len) continue;
      std::memset(t.samples, 0, sizeof(t.samples));
      t.pos = 0;
      t.len = kTailFrames;
      return &t;
    }
    return nullptr;
  }
  // The gain ramp of a fade-out from what was mixed last.
  static bool TailRamp(AudioGainRamp& g) {
    if (g.fresh || g.now <= 0) return false;  // nothing was heard yet
    g.target = 0;
    g.step = -g.now / kTailFrames;
    g.left = kTailFrames;
    return true;
  }
  // A playing buffer stops: what it would play next fades out. The buffer's
  // own state stays as it was.
  void TailOfBuffer(AudioBuffer& b) {
    const AudioGainRamp gain = b.gain_;
    const uint64_t cursor = b.cursor_;
    if (!TailRamp(b.gain_)) return;
    if (Tail* t = TailTake()) MixBuffer(b, t->samples, kTailFrames);
    b.gain_ = gain;
    b.cursor_ = cursor;
  }
  void TailOfVoice(AudioStreamVoice& v) {
    const AudioGainRamp gain = v.gain_;
    const uint64_t played = v.played_;
    if (!TailRamp(v.gain_)) return;
    if (Tail* t = TailTake()) MixVoice(v, t->samples, kTailFrames);
    v.gain_ = gain;
    v.played_ = played;
  }

  // Mixes n frames of one buffer; false when it has reached its end.
  bool MixBuffer(AudioBuffer& b, int32_t* to, uint32_t n) {
    const WaveFormat& f = b.format_;
    b.gain_.fresh = false;
    if (b.frames_ == 0) {
      b.gain_.Skip(n);
      return b.looping_;
    }
    if (f.BitsPerSample == 16 && f.Channels == 2 && b.step_ == (uint64_t(1) << 32) && (b.cursor_ & 0xFFFFFFFF) == 0) {
      return MixStereo16(b, to, n);
    }
    if (f.BitsPerSample == 16) {
      return f.Channels == 2 ? MixResampled<2, 16>(b, to, n) : MixResampled<1, 16>(b, to, n);
    }
    return f.Channels == 2 ? MixResampled<2, 8>(b, to, n) : MixResampled<1, 8>(b, to, n);
  }

  // Adds count stereo samples at the ramping gain (steady: at a fixed one,
  // exact at unity).
  static void AddScaled(int32_t* a, const int16_t* s, uint32_t count, AudioGainRamp& gain) {
    if (gain.Steady()) {
      const int32_t g = gain.target;
      if (g == kGainUnity) {
        for (uint32_t k = 0; k < 2 * count; ++k) a[k] += s[k];
      } else if (g != 0) {
        for (uint32_t k = 0; k < 2 * count; ++k) a[k] += (s[k] * g) >> 16;
      }
      return;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const int32_t g = gain.Next();
      a[2 * k] += (s[2 * k] * g) >> 16;
      a[2 * k + 1] += (s[2 * k + 1] * g) >> 16;
    }
  }

  // 44100 Hz 16-bit stereo: frame for frame, exact at unity gain.
  static bool MixStereo16(AudioBuffer& b, int32_t* acc, uint32_t n) {
    const uint8_t* data = b.data_.data();
    const uint32_t frames = b.frames_;
    uint32_t frame = static_cast<uint32_t>(b.cursor_ >> 32);
    uint32_t i = 0;
    while (i < n) {
      if (frame >= frames) {
        if (!b.looping_) return false;
        frame %= frames;
      }
      const uint32_t count = std::min(n - i, frames - frame);
      const int16_t* s = reinterpret_cast<const int16_t*>(data + static_cast<size_t>(frame) * 4);
      AddScaled(acc + 2 * i, s, count, b.gain_);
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

  // Copies `count` source frames from frame `first` on (looping: taken
  // round the buffer; otherwise silence outside it) into the scratch rows.
  template <int kChannels, int kBits>
  void ScratchFill(const AudioBuffer& b, int64_t first, uint32_t count) {
    const int64_t frames = b.frames_;
    const uint8_t* data = b.data_.data();
    uint32_t j = 0;
    while (j < count) {
      int64_t f = first + j;
      if (b.looping_) {
        f %= frames;
        if (f < 0) f += frames;
      } else if (f < 0 || f >= frames) {
        const uint32_t run = f < 0 ? static_cast<uint32_t>(std::min<int64_t>(count - j, -f)) : count - j;
        for (int c = 0; c < kChannels; ++c) std::fill_n(scratch[c] + j, run, 0.0f);
        j += run;
        continue;
      }
      const uint32_t run = static_cast<uint32_t>(std::min<int64_t>(count - j, frames - f));
      if constexpr (kBits == 16) {
        const auto* s = reinterpret_cast<const int16_t*>(data) + static_cast<size_t>(f) * kChannels;
        for (uint32_t k = 0; k < run; ++k) {
          for (int c = 0; c < kChannels; ++c) scratch[c][j + k] = s[kChannels * k + c];
        }
      } else {
        const uint8_t* s = data + static_cast<size_t>(f) * kChannels;
        for (uint32_t k = 0; k < run; ++k) {
          for (int c = 0; c < kChannels; ++c)
            scratch[c][j + k] = static_cast<float>((s[kChannels * k + c] - 128) * 256);
        }
      }
      j += run;
    }
  }

  // To the nearest integer (halves away from 0); whole numbers exactly.
  static int32_t Round(float v) { return static_cast<int32_t>(v + (v < 0 ? -0.5f : 0.5f)); }

  // Adds the frames v0[i], v1[i] times the gain (gains[i], or `gain` when
  // gains is null), each rounded, to the stereo frames of `acc`; four frames
  // a step where the processor can, with the same results.
  static void AddRounded(int32_t* acc, const float* v0, const float* v1, const float* gains, float gain, uint32_t m) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 up = _mm_set1_ps(0.5f);
    const __m128 down = _mm_set1_ps(-0.5f);
    const __m128 steady = _mm_set1_ps(gain);
    auto round = [&](__m128 v) {
      const __m128 below = _mm_cmplt_ps(v, zero);
      return _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(_mm_and_ps(below, down), _mm_andnot_ps(below, up))));
    };
    for (; i + 4 <= m; i += 4) {
      const __m128 g = gains != nullptr ? _mm_loadu_ps(gains + i) : steady;
      const __m128i l = round(_mm_mul_ps(_mm_loadu_ps(v0 + i), g));
      const __m128i r = round(_mm_mul_ps(_mm_loadu_ps(v1 + i), g));
      auto* a = reinterpret_cast<__m128i*>(acc + 2 * i);
      _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_unpacklo_epi32(l, r)));
      _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), _mm_unpackhi_epi32(l, r)));
    }
#endif
    for (; i < m; ++i) {
      const float g = gains != nullptr ? gains[i] : gain;
      acc[2 * i] += Round(v0[i] * g);
      acc[2 * i + 1] += Round(v1[i] * g);
    }
  }

  // Any other format: through the band-limited resampler.
  template <int kChannels, int kBits>
  bool MixResampled(AudioBuffer& b, int32_t* acc, uint32_t n) {
    const ResampleKernel& k = *b.kernel_;
    const uint64_t wrap = static_cast<uint64_t>(b.frames_) << 32;
    const uint64_t step = b.step_;
    uint64_t cursor = b.cursor_;
    if (cursor >= wrap) {
      if (!b.looping_) return false;
      cursor %= wrap;
    }
    // Frames before the end (a looping buffer goes on round).
    uint32_t m = n;
    if (!b.looping_) m = static_cast<uint32_t>(std::min<uint64_t>(n, (wrap - cursor + step - 1) / step));
    const uint64_t start = cursor >> 32;
    const uint64_t last = (cursor + (m - 1) * step) >> 32;
    const uint32_t count = static_cast<uint32_t>(last - start) + k.taps;
    ScratchFill<kChannels, kBits>(b, static_cast<int64_t>(start) - (k.taps / 2 - 1), count);
    // The values first, then the gain: a steady gain is one multiply a sample.
    uint64_t p = cursor;
    if (k.exactAtFrames && k.taps == 24 && step == (uint64_t(1) << 31) && (cursor & 0x7FFFFFFF) == 0) {
      // Twice the rate: every other frame is a source frame, those between
      // lie half way.
      // Output i lies q = i + half half frames past the first: source frame
      // r = q / 2 for an even q, half way after it for an odd one. Four of
      // the half-way values are worked out at a time (the last few may be
      // past the chunk, read from the scratch row's room and left unused).
      const float* mid = k.Row(ResampleKernel::kPhases / 2);
      const auto half = static_cast<int64_t>(cursor >> 31) & 1;
      const uint32_t rows = static_cast<uint32_t>((m + half + 1) / 2);
      for (int c = 0; c < kChannels; ++c) {
        const float* x = scratch[c];
        float* v = values[c];
        for (uint32_t r = 0; r < rows; r += 4) {
          float between[4];
          ResampleDot4(mid, x + r, 24, between);
          for (uint32_t j = 0; j < 4 && r + j < rows; ++j) {
            const int64_t even = 2 * static_cast<int64_t>(r + j) - half;
            if (even >= 0) v[even] = x[r + j + 11];
            if (even + 1 < m) v[even + 1] = between[j];
          }
        }
      }
      p += m * step;
    } else {
      for (uint32_t i = 0; i < m; ++i) {
        const uint32_t at = static_cast<uint32_t>((p >> 32) - start);
        const auto frac = static_cast<uint32_t>(p);
        for (int c = 0; c < kChannels; ++c) values[c][i] = ResampleAt(k, scratch[c] + at, frac);
        p += step;
      }
    }
    const float* v0 = values[0];
    const float* v1 = values[kChannels - 1];
    if (b.gain_.Steady()) {
      AddRounded(acc, v0, v1, nullptr, static_cast<float>(b.gain_.target) * (1.0f / kGainUnity), m);
    } else {
      for (uint32_t i = 0; i < m; ++i) gains[i] = static_cast<float>(b.gain_.Next()) * (1.0f / kGainUnity);
      AddRounded(acc, v0, v1, gains, 0, m);
    }
    if (m < n) return false;
    b.cursor_ = b.looping_ ? p % wrap : p;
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
    for (Tail& t : tails) t.len = 0;
  }

  // ---- streamed voices ----
  void VoiceLink(AudioStreamVoice& v) {
    v.prev_ = nullptr;
    v.next_ = voices;
    if (voices != nullptr) voices->prev_ = &v;
    voices = &v;
    v.playing_ = true;
    v.gain_.fresh = true;
    v.gain_.Jump();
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
      v->gain_.fresh = false;
      v->gain_.Skip(frames);
      v->played_ += std::min<uint64_t>(frames, v->written_ - v->played_);
    }
  }

  // Adds up to n frames of what waits in the voice's ring; a ring that runs
  // dry adds nothing for the rest.
  static void MixVoice(AudioStreamVoice& v, int32_t* acc, uint32_t n) {
    v.gain_.fresh = false;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, v.written_ - v.played_));
    uint32_t done = 0;
    while (done < count) {
      const uint32_t at = static_cast<uint32_t>(v.played_ % v.capacity_);
      const uint32_t run = std::min(count - done, v.capacity_ - at);
      AddScaled(acc + 2 * done, v.ring_.data() + 2 * static_cast<size_t>(at), run, v.gain_);
      done += run;
      v.played_ += run;
    }
    v.gain_.Skip(n - count);
  }
};

namespace {

AudioMixer& Mixer() {
  static AudioMixer* mixer = new AudioMixer();  // zeroed; lives until the process ends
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
  kernel_ = ResampleKernelFor(format_.SamplesPerSec, kAudioOutputRate);
}

AudioBuffer::~AudioBuffer() {
  AudioMixer& m = Mixer();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (playing_) {
    m.TailOfBuffer(*this);
    m.Unlink(*this);
  }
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
  if (playing_) {
    m.TailOfBuffer(*this);
    m.Unlink(*this);
  }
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

bool AudioBuffer::VolumeSet(int32_t hundredthsDb) { return Mixer().VolumeSetOf(*this, hundredthsDb); }

int32_t AudioBuffer::VolumeGet() { return Mixer().VolumeGetOf(*this); }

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
  if (playing_) {
    m.TailOfVoice(*this);
    m.VoiceUnlink(*this);
  }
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
  if (playing_) m.TailOfVoice(*this);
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
  if (playing_) {
    m.TailOfVoice(*this);
    m.VoiceUnlink(*this);
  }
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

bool AudioStreamVoice::VolumeSet(int32_t hundredthsDb) { return Mixer().VolumeSetOf(*this, hundredthsDb); }

int32_t AudioStreamVoice::VolumeGet() { return Mixer().VolumeGetOf(*this); }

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
