// What the mixer does to the sound between the samples: volume changes ramp
// instead of stepping, a sound cut at once fades out over a few milliseconds,
// and other rates are resampled without audible mirror images. All on the
// manual device, so the output is exactly what the device would play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace kiru {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int16_t kLevel = 20000;

class MixerSound : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(AudioDeviceOpenTest(false)); }
  void TearDown() override { AudioDeviceClose(); }

  // Renders `frames` frames onto the end of `out`.
  static void RenderInto(std::vector<int16_t>& out, uint32_t frames) {
    const size_t at = out.size();
    out.resize(at + 2 * static_cast<size_t>(frames));
    ASSERT_EQ(AudioMixRender(out.data() + at, frames), frames);
  }
};

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// The largest change from one frame to the next on either channel.
int32_t LargestJump(const std::vector<int16_t>& out) {
  int32_t jump = 0;
  for (size_t i = 2; i < out.size(); ++i) jump = std::max(jump, std::abs(out[i] - out[i - 2]));
  return jump;
}

// Something that plays a steady level: a looping buffer of one format, or a
// streamed voice kept full.
struct Source {
  std::unique_ptr<AudioBuffer> buffer;
  std::unique_ptr<AudioStreamVoice> voice;
  void Start() {
    if (buffer) buffer->Play(true);
    if (voice) voice->Play();
  }
  void Feed() {
    if (!voice) return;
    const std::vector<int16_t> level(2 * 4096, kLevel);
    voice->Write(level.data(), std::min<uint32_t>(4096, voice->WritableFrames()));
  }
  void Volume(int32_t db) {
    if (buffer) buffer->VolumeSet(db);
    if (voice) voice->VolumeSet(db);
  }
};

Source MakeSource(const std::string& kind) {
  Source s;
  if (kind == "stereo 44100") {
    s.buffer = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16(std::vector<int16_t>(2 * 4410, kLevel)));
  } else if (kind == "mono 22050") {
    s.buffer = AudioBufferCreateWith(WaveFormatPcm16(1, 22050), Bytes16(std::vector<int16_t>(2205, kLevel)));
  } else if (kind == "8-bit 11025") {
    s.buffer = AudioBufferCreateWith(WaveFormat{1, 1, 11025, 11025, 1, 8}, std::vector<uint8_t>(1103, 128 + 78));
  } else {
    s.voice = AudioStreamVoiceCreate(8192);
  }
  return s;
}

TEST_F(MixerSound, AFadeRampsSampleBySampleWithoutSteps) {
  // A fade from full volume to silence over one second, its volume set every
  // 10 ms as the fade timer does (1 dB a tick on the linear curve). Stepped
  // once per tick the output would jump by about 2,000 at the first tick;
  // ramped over the device period no frame may differ from the one before by
  // more than 0.1% of the level.
  constexpr int32_t kBound = kLevel / 1000;
  for (const std::string kind : {"stereo 44100", "mono 22050", "8-bit 11025", "voice"}) {
    SCOPED_TRACE(kind);
    Source s = MakeSource(kind);
    s.Feed();
    s.Start();
    std::vector<int16_t> out;
    RenderInto(out, 1024);
    const int16_t full = out.back();
    EXPECT_NEAR(full, kind == "8-bit 11025" ? 78 * 256 : kLevel, 1);
    for (int32_t v = 990; v >= 0; v -= 10) {
      s.Volume(v == 0 ? kAudioVolumeMin : v * 10 - 10000);
      s.Feed();
      RenderInto(out, 441);
    }
    RenderInto(out, 2048);
    EXPECT_LE(LargestJump(out), kBound);
    EXPECT_EQ(out.back(), 0) << "faded out";
    // The fade took its time: half way through it was still well audible.
    EXPECT_GT(out[2 * (1024 + 441 * 50)], full / 1000);
  }
}

TEST_F(MixerSound, ASoundStartsAtItsVolumeAtOnce) {
  // The attack of a sound is its own: a buffer played at -6 dB begins at
  // that level with its first frame, not with a ramp from silence.
  for (const std::string kind : {"stereo 44100", "mono 22050", "voice"}) {
    SCOPED_TRACE(kind);
    Source s = MakeSource(kind);
    s.Feed();
    s.Volume(kAudioVolumeMin);
    s.Start();
    s.Volume(-600);
    std::vector<int16_t> out;
    RenderInto(out, 8);
    EXPECT_NEAR(out[0], kLevel * AudioVolumeGain(-600), 2);
    if (s.buffer) s.buffer->Stop();
    if (s.voice) s.voice->Pause();
    RenderInto(out, 512);
  }
}

TEST_F(MixerSound, ASoundCutAtOnceFadesOutInAFewMilliseconds) {
  // Whatever stops a sound that is sounding (a stop, a pause, a clear, the
  // buffer going away as at a load) ends it over 256 frames: no frame-to-frame
  // jump above the level / 128, and silence after 6 ms.
  struct Case {
    const char* kind;
    const char* cut;
  };
  const Case cases[] = {
      {"stereo 44100", "stop"}, {"stereo 44100", "destroy"}, {"mono 22050", "stop"}, {"mono 22050", "destroy"},
      {"voice", "pause"},       {"voice", "clear"},          {"voice", "destroy"},
  };
  constexpr int32_t kBound = kLevel / 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.cut);
    Source s = MakeSource(c.kind);
    s.Feed();
    s.Start();
    std::vector<int16_t> out;
    RenderInto(out, 1000);
    ASSERT_NEAR(out.back(), kLevel, 1);
    uint32_t cursor = 0;
    if (s.buffer) s.buffer->CurrentPositionGet(&cursor, nullptr);
    const std::string cut = c.cut;
    if (cut == "stop") s.buffer->Stop();
    if (cut == "pause") s.voice->Pause();
    if (cut == "clear") s.voice->Clear();
    if (cut == "destroy") s.buffer.reset(), s.voice.reset();
    RenderInto(out, 300);
    EXPECT_LE(LargestJump(out), kBound);
    EXPECT_GT(out[2 * 1010], kLevel / 2) << "still fading 10 frames later";
    for (size_t i = 2 * (1000 + 260); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    if (cut == "stop") {
      // The stopped buffer stays where it stopped.
      uint32_t after = 0;
      s.buffer->CurrentPositionGet(&after, nullptr);
      EXPECT_EQ(after, cursor);
      EXPECT_EQ(s.buffer->StatusGet(), 0u);
    }
  }
}

// The spectrum's magnitudes (a Blackman-Harris window, radix-2 FFT).
std::vector<double> Spectrum(const std::vector<int16_t>& stereo, size_t from, size_t n) {
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.35875 - 0.48829 * std::cos(2 * kPi * i / n) + 0.14128 * std::cos(4 * kPi * i / n) -
                     0.01168 * std::cos(6 * kPi * i / n);
    x[i] = w * stereo[2 * (from + i)];
  }
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> wl = std::polar(1.0, -2 * kPi / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= wl) {
        const std::complex<double> u = x[i + k];
        const std::complex<double> v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> mag(n / 2);
  for (size_t i = 0; i < n / 2; ++i) mag[i] = std::abs(x[i]);
  return mag;
}

double PeakNear(const std::vector<double>& mag, double hz, size_t n) {
  const auto bin = static_cast<size_t>(hz * n / 44100.0);
  double peak = 0;
  for (size_t i = bin - 8; i <= bin + 8; ++i) peak = std::max(peak, mag[i]);
  return peak;
}

TEST_F(MixerSound, ResampledSinesLeaveTheirMirrorImagesBelowMinus90Db) {
  // A sine at rate r played at 44100 Hz has its first mirror image at r - f
  // (linear interpolation leaves it at about -60 dB).
  struct Case {
    uint32_t rate;
    double hz;
  };
  for (const Case c : {Case{22050, 1000}, Case{22050, 6000}, Case{11025, 1000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, a sine at " + std::to_string(c.hz));
    std::vector<int16_t> sine(c.rate);
    for (size_t i = 0; i < sine.size(); ++i)
      sine[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * kPi * c.hz * i / c.rate)));
    auto b = AudioBufferCreateWith(WaveFormatPcm16(1, c.rate), Bytes16(sine));
    ASSERT_NE(b, nullptr);
    b->Play(false);
    std::vector<int16_t> out;
    RenderInto(out, 20000);
    constexpr size_t kN = 16384;
    const std::vector<double> mag = Spectrum(out, 2048, kN);
    const double tone = PeakNear(mag, c.hz, kN);
    const double image = PeakNear(mag, c.rate - c.hz, kN);
    EXPECT_LT(20 * std::log10(image / tone), -90.0);
    b->Stop();
    RenderInto(out, 512);
  }
}

TEST_F(MixerSound, DoublingTheRateKeepsEverySourceFrameAndConstants) {
  // 22050 Hz to 44100 Hz: every second output frame is a source frame itself,
  // a constant stays that constant, and a loop goes on across its end.
  std::vector<int16_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919) % 20001 - 10000);
  auto a = AudioBufferCreateWith(WaveFormatPcm16(1, 22050), Bytes16(samples));
  a->Play(true);
  std::vector<int16_t> out;
  RenderInto(out, 1600);
  for (size_t f = 0; f < 1600; f += 2) {
    ASSERT_EQ(out[2 * f], samples[(f / 2) % 400]) << f;
    ASSERT_EQ(out[2 * f + 1], samples[(f / 2) % 400]) << f;
  }
  a->Stop();
  RenderInto(out, 512);
  auto constant = AudioBufferCreateWith(WaveFormatPcm16(2, 32000), Bytes16(std::vector<int16_t>(2 * 3200, -1234)));
  constant->Play(true);
  out.clear();
  RenderInto(out, 3000);
  for (int16_t v : out) ASSERT_NEAR(v, -1234, 1);
}

}  // namespace
}  // namespace kiru
