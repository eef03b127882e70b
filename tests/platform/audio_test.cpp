// The mixer, the buffer model and the streamed voices, on the manual device
// (buffers move only as the test mixes) and the null device (buffers move on
// a virtual clock).
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace kiru {
namespace {

class ManualDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(AudioDeviceOpenTest(false)); }
  void TearDown() override { AudioDeviceClose(); }

  static std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(2 * frames);
    EXPECT_EQ(AudioMixRender(out.data(), frames), frames);
    return out;
  }
};

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// Distinct values over the whole range, the ends included.
std::vector<int16_t> Ramp(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(static_cast<int32_t>(i * 7919 % 65536) - 32768);
  s[0] = -32768;
  s[1] = 32767;
  return s;
}

TEST_F(ManualDevice, UnityGainIsBitExactAndEndRewinds) {
  const std::vector<int16_t> samples = Ramp(2 * 3000);
  auto buffer = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16(samples));
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(buffer->Play(false));
  EXPECT_EQ(buffer->StatusGet(), kAudioStatusPlaying);
  const std::vector<int16_t> out = Render(3500);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.begin()));
  for (size_t i = samples.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  // The end stops it and brings the cursor back to 0.
  EXPECT_EQ(buffer->StatusGet(), 0u);
  uint32_t play = 1;
  buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, 0u);
}

TEST_F(ManualDevice, StopKeepsTheCursorAndLoopsWrap) {
  const std::vector<int16_t> samples = Ramp(2 * 1000);
  auto buffer = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16(samples));
  ASSERT_NE(buffer, nullptr);
  buffer->Play(false);
  Render(300);
  buffer->Stop();
  uint32_t play = 0;
  buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, 300u * 4);
  Render(256);  // its fade-out
  EXPECT_EQ(Render(10), std::vector<int16_t>(20, 0));
  buffer->Play(true);
  EXPECT_EQ(buffer->StatusGet(), kAudioStatusPlaying | kAudioStatusLooping);
  const std::vector<int16_t> out = Render(1200);
  for (size_t f = 0; f < 1200; ++f) {
    ASSERT_EQ(out[2 * f], samples[2 * ((300 + f) % 1000)]) << f;
  }
  buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, (1500u % 1000) * 4);
}

TEST_F(ManualDevice, VolumeCurveAndRefusedVolumes) {
  struct Case {
    int32_t db;
    double gain;
  };
  for (const Case c : {Case{0, 1.0}, Case{-600, 0.501187}, Case{-2000, 0.1}, Case{-6000, 0.001}, Case{-10000, 0.0}}) {
    SCOPED_TRACE(c.db);
    EXPECT_NEAR(AudioVolumeGain(c.db), c.gain, 1e-6);
    auto buffer = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16(std::vector<int16_t>(2 * 64, 20000)));
    ASSERT_TRUE(buffer->VolumeSet(c.db));
    buffer->Play(false);
    const std::vector<int16_t> out = Render(64);
    EXPECT_NEAR(out[10], 20000 * c.gain, 1.0);
  }
  auto buffer = AudioBufferCreate(WaveFormatPcm16(2, 44100), 64);
  ASSERT_TRUE(buffer->VolumeSet(-1234));
  EXPECT_FALSE(buffer->VolumeSet(1));
  EXPECT_FALSE(buffer->VolumeSet(-10001));
  EXPECT_EQ(buffer->VolumeGet(), -1234);
}

TEST_F(ManualDevice, MonoResampledEightBitAndSaturation) {
  // Mono 22050 Hz: every source frame in turn on both channels, with a
  // frame between each two (their values are the resampler's, tested with
  // the mixer's sound).
  const std::vector<int16_t> mono = {0, 1000, -1000, 3000, 3000, 3000};
  auto a = AudioBufferCreateWith(WaveFormatPcm16(1, 22050), Bytes16(mono));
  ASSERT_NE(a, nullptr);
  a->Play(false);
  std::vector<int16_t> out = Render(16);
  for (size_t f = 0; f < mono.size(); ++f) {
    EXPECT_EQ(out[4 * f], mono[f]) << f;
    EXPECT_EQ(out[4 * f + 1], mono[f]) << f;
  }
  for (size_t i = 2 * 12; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << "ended";
  EXPECT_EQ(a->StatusGet(), 0u);

  // 8-bit unsigned, widened to 16 bits.
  WaveFormat eight{1, 1, 44100, 44100, 1, 8};
  auto b = AudioBufferCreateWith(eight, std::vector<uint8_t>{128, 255, 0, 192});
  ASSERT_NE(b, nullptr);
  b->Play(false);
  out = Render(4);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 127 * 256, 127 * 256, -32768, -32768, 64 * 256, 64 * 256}));

  // Two loud buffers saturate instead of wrapping.
  auto c = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16({30000, -30000, 30000, -30000}));
  auto d = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16({30000, -30000, 30000, -30000}));
  c->Play(false);
  d->Play(false);
  out = Render(2);
  EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 32767, -32768}));
}

TEST_F(ManualDevice, FormatChecksAndWrapAroundWrites) {
  struct Case {
    WaveFormat format;
    uint32_t bytes;
    bool made;
  };
  const Case cases[] = {
      {WaveFormatPcm16(2, 44100), 4, true},
      {WaveFormatPcm16(2, 44100), 3, false},
      {WaveFormatPcm16(2, 44100), kAudioBufferSizeMax + 1, false},
      {WaveFormatPcm16(3, 44100), 64, false},
      {WaveFormatPcm16(0, 44100), 64, false},
      {WaveFormatPcm16(1, 99), 64, false},
      {WaveFormatPcm16(1, 200001), 64, false},
      {WaveFormat{2, 1, 44100, 88200, 2, 16}, 64, false},   // not PCM
      {WaveFormat{1, 1, 44100, 88200, 4, 16}, 64, false},   // block align
      {WaveFormat{1, 1, 44100, 132300, 3, 24}, 64, false},  // 24 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioBufferCreate(c.format, c.bytes) != nullptr, c.made)
        << c.format.Channels << " " << c.format.SamplesPerSec << " " << c.bytes;
  }
  auto buffer = AudioBufferCreate(WaveFormatPcm16(1, 44100), 8);
  const int16_t data[3] = {1, 2, 3};
  EXPECT_TRUE(buffer->Write(6, data, 6));
  EXPECT_FALSE(buffer->Write(8, data, 2));
  EXPECT_FALSE(buffer->Write(0, data, 9));
  buffer->Play(false);
  EXPECT_EQ(Render(4), (std::vector<int16_t>{2, 2, 3, 3, 0, 0, 1, 1}));
}

TEST_F(ManualDevice, AStreamedVoicePlaysWhatItsRingHoldsOnceAndIsSilentWhenItRunsDry) {
  auto voice = AudioStreamVoiceCreate(1000);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->WritableFrames(), 1000u);
  const std::vector<int16_t> first = Ramp(2 * 700);
  EXPECT_EQ(voice->Write(first.data(), 700), 700u);
  EXPECT_EQ(Render(100), std::vector<int16_t>(200, 0)) << "paused until it is played";
  ASSERT_TRUE(voice->Play());
  // Bit for bit at 0 dB, mixed with a buffer that plays alongside.
  auto buffer = AudioBufferCreateWith(WaveFormatPcm16(2, 44100), Bytes16(std::vector<int16_t>(2 * 100, 5)));
  buffer->Play(false);
  std::vector<int16_t> out = Render(500);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::min(first[i] + (i < 200 ? 5 : 0), 32767)) << i;
  // The ring takes no more than it has room for; writing across its end
  // wraps, and the rest plays in order.
  const std::vector<int16_t> second = Ramp(2 * 900);
  EXPECT_EQ(voice->WritableFrames(), 800u);
  EXPECT_EQ(voice->Write(second.data(), 900), 800u);
  EXPECT_EQ(voice->QueuedFrames(), 1000u);
  out = Render(1100);
  for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out[i], first[1000 + i]) << i;
  for (size_t i = 0; i < 1600; ++i) ASSERT_EQ(out[400 + i], second[i]) << i;
  for (size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "ran dry: silence, nothing again";
  EXPECT_EQ(voice->FramesWritten(), 1500u);
  EXPECT_EQ(voice->FramesPlayed(), 1500u);
  // What waits goes on after a pause; a clear drops it; the volume scales.
  voice->Write(first.data(), 10);
  voice->Pause();
  Render(256);  // its fade-out
  EXPECT_EQ(Render(10), std::vector<int16_t>(20, 0));
  voice->Play();
  out = Render(10);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), first.begin()));
  voice->Write(first.data(), 10);
  voice->Clear();
  EXPECT_EQ(voice->QueuedFrames(), 0u);
  Render(256);  // the fade-out of what was cut
  EXPECT_EQ(Render(10), std::vector<int16_t>(20, 0));
  const std::vector<int16_t> loud(2 * 4, 20000);
  ASSERT_TRUE(voice->VolumeSet(-602));  // about half
  EXPECT_FALSE(voice->VolumeSet(1));
  EXPECT_EQ(voice->VolumeGet(), -602);
  Render(1024);  // the gain ramps over one device period
  voice->Write(loud.data(), 4);
  for (int16_t v : Render(4)) EXPECT_NEAR(v, 10000, 20);
  EXPECT_EQ(AudioStreamVoiceCreate(0), nullptr);
  EXPECT_EQ(AudioStreamVoiceCreate(kAudioStreamVoiceFramesMax + 1), nullptr);
}

TEST(AudioNullDevice, BuffersMoveOnTheClock) {
  VirtualClock clock(5000);
  ScopedClockOverride use(&clock);
  ASSERT_TRUE(AudioDeviceOpenTest(true));
  // One second of stereo at 44100 Hz.
  auto buffer = AudioBufferCreate(WaveFormatPcm16(2, 44100), 44100 * 4);
  ASSERT_NE(buffer, nullptr);
  buffer->Play(false);
  clock.Advance(500);
  uint32_t play = 0;
  uint32_t write = 0;
  buffer->CurrentPositionGet(&play, &write);
  EXPECT_EQ(play, 22050u * 4);
  EXPECT_GT(write, play);
  EXPECT_EQ(buffer->StatusGet(), kAudioStatusPlaying);
  clock.Advance(501);
  EXPECT_EQ(buffer->StatusGet(), 0u);
  // Looping at 22050 Hz: 1.5 s of clock is 33075 frames of a 22050-frame buffer.
  auto looping = AudioBufferCreate(WaveFormatPcm16(1, 22050), 22050 * 2);
  looping->Play(true);
  clock.Advance(1500);
  looping->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, (33075u % 22050) * 2);
  // A streamed voice takes, on the clock, what its ring holds.
  auto voice = AudioStreamVoiceCreate(44100);
  const std::vector<int16_t> silence(2 * 30000, 0);
  voice->Write(silence.data(), 30000);
  voice->Play();
  clock.Advance(500);
  EXPECT_EQ(voice->FramesPlayed(), 22050u);
  clock.Advance(500);
  EXPECT_EQ(voice->FramesPlayed(), 30000u);
  AudioDeviceClose();
  EXPECT_EQ(looping->StatusGet(), 0u);
  EXPECT_FALSE(looping->Play(true));
  EXPECT_FALSE(voice->Playing());
  EXPECT_FALSE(voice->Play());
  EXPECT_EQ(AudioBufferCreate(WaveFormatPcm16(1, 22050), 64), nullptr);
  EXPECT_EQ(AudioStreamVoiceCreate(64), nullptr);
}

}  // namespace
}  // namespace kiru
