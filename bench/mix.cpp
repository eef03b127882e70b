// The sound system's cost.
//
// BM_MixVoicesAndStream: 32 looping voices (44100 Hz 16-bit stereo) and one
// Ogg Vorbis track streamed in a loop through its ring buffer, mixed on the
// manual device one device period at a time, with the stream refilled as the
// stream thread does. The counter cpu_per_audio is the process CPU time per
// second of mixed audio (aim: at most 2% of one core).
//
// BM_MixResampled/side_by_side: what a game mixes most, 32 looping 22050 Hz
// mono effects and voices at -6 dB, 16 of them with their volume moving every
// 10 ms (fades), and the looping Ogg Vorbis track at 44100 Hz: mixed by
// today's mixer (band-limited resampling, per-sample gain ramps) and by the
// mixer as it was (linear interpolation, one gain per period, kept in
// bench/mix_reference.h), each decoding its own track, alternately in one
// run; ratio = today / before (aim: at most 2).
//
// BM_OggDecodeRate: the same Ogg Vorbis file decoded by the stream reader
// (half a ring buffer per read) and by vorbisfile's own ov_read loop over
// stdio callbacks, alternately in the same run; ratio = ours / vorbisfile
// (aim: at most 1.05).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "mix_reference.h"
#include "platform/audio.h"
#include "sound/decode.h"
#include "sound/sound.h"
#include "tools/sound_fixtures.h"

namespace {

namespace fx = kiru::fixtures;

constexpr int kRate = 44100;
constexpr uint32_t kPeriod = 1024;

// Ten seconds of something like music: three tones and a little noise.
const std::vector<uint8_t>& Track() {
  static const std::vector<uint8_t> track = [] {
    const size_t frames = 10 * kRate;
    std::vector<int16_t> pcm(frames * 2);
    uint32_t seed = 7;
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      seed = seed * 1103515245u + 12345u;
      const double noise = (static_cast<int32_t>(seed >> 16) % 2000 - 1000) / 32768.0;
      const double v = 0.2 * std::sin(2 * 3.14159265 * 220 * t) + 0.15 * std::sin(2 * 3.14159265 * 330 * t) +
                       0.1 * std::sin(2 * 3.14159265 * 495 * t + t) + noise;
      pcm[2 * i] = static_cast<int16_t>(v * 32767);
      pcm[2 * i + 1] = static_cast<int16_t>(v * 0.9 * 32767);
    }
    return fx::OggVorbisEncode(pcm, 2, kRate, 0.4f);
  }();
  return track;
}

// The track as a streamed sound object, playing in a loop.
void TrackStreamPlay(kiru::DirectSoundObject& stream) {
  stream.SoundNumber = 1;
  stream.OggStream = std::make_unique<kiru::OggMemoryStream>();
  stream.FileImage = Track();
  kiru::OggMemoryStreamOpen(*stream.OggStream, stream.FileImage.data(), stream.FileImage.size());
  kiru::WaveFormat format;
  kiru::OggMemoryStreamFormatGet(*stream.OggStream, format, nullptr);
  stream.OggStreaming = 1;
  stream.Name = "track.ogg";
  stream.Pcm.assign(kiru::kStreamHalfSize, 0);
  stream.Buffer = kiru::AudioBufferCreate(format, kiru::kStreamBufferSize);
  stream.Play(true);
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_MixVoicesAndStream(benchmark::State& state) {
  kiru::AudioDeviceOpenTest(false);
  kiru::SoundDeviceModeSet(kiru::kSoundDeviceDirect);
  const std::vector<int16_t> tone = fx::ToneSamples(2 * kRate, 2, kRate, 440, 0.02);
  std::vector<uint8_t> bytes(tone.size() * 2);
  std::memcpy(bytes.data(), tone.data(), bytes.size());
  std::vector<std::unique_ptr<kiru::AudioBuffer>> voices;
  for (int i = 0; i < 32; ++i) {
    voices.push_back(kiru::AudioBufferCreateWith(kiru::WaveFormatPcm16(2, kRate), bytes));
    voices.back()->VolumeSet(-600);
    voices.back()->CurrentPositionSet(static_cast<uint32_t>(i * 1000 * 4));
    voices.back()->Play(true);
  }
  // The stream, as a sound object whose file is the track.
  kiru::DirectSoundObject stream;
  TrackStreamPlay(stream);

  std::vector<int16_t> out(2 * kPeriod);
  double audioSeconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    for (uint32_t done = 0; done < static_cast<uint32_t>(kRate); done += kPeriod) {
      kiru::AudioMixRender(out.data(), kPeriod);
      stream.StreamRefill();
    }
    cpu += ProcessCpuSeconds() - before;
    audioSeconds += static_cast<double>(kRate / kPeriod * kPeriod) / kRate;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["cpu_per_audio_%"] = 100.0 * cpu / audioSeconds;
  stream.Unload();
  voices.clear();
  kiru::AudioDeviceClose();
  kiru::SoundDeviceModeSet(kiru::kSoundDeviceNone);
}
BENCHMARK(BM_MixVoicesAndStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One second of the old mixer's work on the same sounds.
double LinearSecond(std::vector<kiru::bench::LinearVoice>& voices, kiru::OggMemoryStream& track,
                    const std::vector<uint8_t>& image, std::vector<uint8_t>& half, uint32_t& halfAt, uint32_t& tick) {
  std::vector<int32_t> acc(2 * kPeriod);
  std::vector<int16_t> out(2 * kPeriod);
  const double before = ProcessCpuSeconds();
  for (uint32_t done = 0; done + kPeriod <= static_cast<uint32_t>(kRate); done += kPeriod) {
    std::fill(acc.begin(), acc.end(), 0);
    for (size_t i = 0; i < voices.size(); ++i) {
      if (i % 2 == 1) voices[i].gain = 32768 + static_cast<int32_t>((tick * 97 + i * 131) % 8192);
      kiru::bench::LinearMix(voices[i], acc.data(), kPeriod);
    }
    if (halfAt + kPeriod * 4 > half.size()) {
      if (kiru::OggMemoryStreamRead(track, half.data(), static_cast<int32_t>(half.size())) <= 0) {
        kiru::OggMemoryStreamClose(track);
        kiru::OggMemoryStreamOpen(track, image.data(), image.size());
      }
      halfAt = 0;
    }
    kiru::bench::StereoMix(reinterpret_cast<const int16_t*>(half.data() + halfAt), acc.data(), kPeriod, 65536);
    halfAt += kPeriod * 4;
    kiru::bench::Saturate(acc.data(), out.data(), kPeriod);
    benchmark::DoNotOptimize(out.data());
    tick += 2;
  }
  return ProcessCpuSeconds() - before;
}

void BM_MixResampled(benchmark::State& state) {
  kiru::AudioDeviceOpenTest(false);
  kiru::SoundDeviceModeSet(kiru::kSoundDeviceDirect);
  constexpr int kEffectRate = 22050;
  const std::vector<int16_t> tone = fx::ToneSamples(2 * kEffectRate, 1, kEffectRate, 440, 0.02);
  std::vector<uint8_t> bytes(tone.size() * 2);
  std::memcpy(bytes.data(), tone.data(), bytes.size());
  std::vector<std::unique_ptr<kiru::AudioBuffer>> voices;
  std::vector<kiru::bench::LinearVoice> old(32);
  for (int i = 0; i < 32; ++i) {
    voices.push_back(kiru::AudioBufferCreateWith(kiru::WaveFormatPcm16(1, kEffectRate), bytes));
    voices.back()->VolumeSet(-600);
    voices.back()->CurrentPositionSet(static_cast<uint32_t>(i * 1000 * 2));
    voices.back()->Play(true);
    old[i].data = tone.data();
    old[i].frames = static_cast<uint32_t>(tone.size());
    old[i].cursor = static_cast<uint64_t>(i * 1000) << 32;
    old[i].step = (static_cast<uint64_t>(kEffectRate) << 32) / kRate;
    old[i].gain = 32845;
  }
  kiru::DirectSoundObject stream;
  TrackStreamPlay(stream);
  kiru::OggMemoryStream oldTrack;
  kiru::OggMemoryStreamOpen(oldTrack, Track().data(), Track().size());
  std::vector<uint8_t> oldHalf(kiru::kStreamHalfSize);
  uint32_t oldHalfAt = static_cast<uint32_t>(oldHalf.size());
  uint32_t oldTick = 0;

  std::vector<int16_t> out(2 * kPeriod);
  double now = 0;
  double before = 0;
  double seconds = 0;
  uint32_t tick = 0;
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    for (uint32_t done = 0; done + kPeriod <= static_cast<uint32_t>(kRate); done += kPeriod) {
      // About two fade ticks per period.
      for (int i = 1; i < 32; i += 2) voices[i]->VolumeSet(-600 - static_cast<int32_t>((tick * 97 + i * 131) % 400));
      tick += 2;
      kiru::AudioMixRender(out.data(), kPeriod);
      stream.StreamRefill();
      benchmark::DoNotOptimize(out.data());
    }
    now += ProcessCpuSeconds() - start;
    before += LinearSecond(old, oldTrack, Track(), oldHalf, oldHalfAt, oldTick);
    seconds += static_cast<double>(kRate / kPeriod * kPeriod) / kRate;
  }
  state.counters["now_cpu_per_audio_%"] = 100.0 * now / seconds;
  state.counters["before_cpu_per_audio_%"] = 100.0 * before / seconds;
  state.counters["ratio"] = now / before;
  kiru::OggMemoryStreamClose(oldTrack);
  stream.Unload();
  voices.clear();
  kiru::AudioDeviceClose();
  kiru::SoundDeviceModeSet(kiru::kSoundDeviceNone);
}
BENCHMARK(BM_MixResampled)->Name("BM_MixResampled/side_by_side")->Unit(benchmark::kMillisecond)->MinTime(3.0);

double OursSeconds(const std::vector<uint8_t>& track, std::vector<uint8_t>& half) {
  const auto start = std::chrono::steady_clock::now();
  kiru::OggMemoryStream s;
  kiru::OggMemoryStreamOpen(s, track.data(), track.size());
  while (kiru::OggMemoryStreamRead(s, half.data(), static_cast<int32_t>(half.size())) > 0) {
  }
  kiru::OggMemoryStreamClose(s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double VorbisfileSeconds(const std::vector<uint8_t>& track, std::vector<uint8_t>& chunk) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* f = fmemopen(const_cast<uint8_t*>(track.data()), track.size(), "rb");
  OggVorbis_File vf;
  if (ov_open_callbacks(f, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT) == 0) {
    int bitstream = 0;
    while (ov_read(&vf, reinterpret_cast<char*>(chunk.data()), static_cast<int>(chunk.size()), 0, 2, 1, &bitstream) >
           0) {
    }
    ov_clear(&vf);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OggDecodeRate(benchmark::State& state) {
  const std::vector<uint8_t>& track = Track();
  std::vector<uint8_t> half(kiru::kStreamHalfSize);
  std::vector<uint8_t> chunk(4096);
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    ours += OursSeconds(track, half);
    theirs += VorbisfileSeconds(track, chunk);
  }
  state.counters["ours_ms"] = 1000 * ours / static_cast<double>(state.iterations());
  state.counters["vorbisfile_ms"] = 1000 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_OggDecodeRate)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
