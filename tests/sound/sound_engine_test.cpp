// The engine binary plays sound through SDL's disk audio driver, which writes
// the mixed output to a file: a generated tone played with SoundPlay, and an
// Ogg Vorbis tone streamed in a loop, are read back and measured (level and
// pitch within a tolerance; the stream also after its first half).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/engine_runner.h"
#include "support/temp_dir.h"
#include "tools/sound_fixtures.h"

namespace kiru {
namespace {

namespace fx = fixtures;

struct Measure {
  double rms = 0;
  double hz = 0;
};

// Level (RMS of the left channel) and pitch (zero crossings) of `seconds` of
// interleaved stereo at 44100 Hz from frame `from`.
Measure MeasureAt(const std::vector<int16_t>& out, size_t from, double seconds) {
  const auto frames = static_cast<size_t>(seconds * 44100);
  Measure m;
  if ((from + frames) * 2 > out.size()) return m;
  double sum = 0;
  int crossings = 0;
  for (size_t i = from; i < from + frames; ++i) {
    const double s = out[2 * i];
    sum += s * s;
    if (i > from && (out[2 * (i - 1)] < 0) != (out[2 * i] < 0)) ++crossings;
  }
  m.rms = std::sqrt(sum / static_cast<double>(frames));
  m.hz = crossings / 2.0 / seconds;
  return m;
}

// Runs a game of one start script with the disk driver; the mixed output.
std::vector<int16_t> PlayThroughDisk(test::TempDir& game, const std::string& script) {
  game.Write("default.ini", "");
  game.Write("start.krs", script);
  const std::string raw = game.Path("mixed.raw");
  const test::EngineRunResult result =
      test::RunEngineOn(game.path(), {}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}}, 60.0);
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;
  const std::optional<std::string> bytes = game.ReadText("mixed.raw");
  std::vector<int16_t> out;
  if (!bytes) {
    ADD_FAILURE() << "no output from the disk driver";
    return out;
  }
  out.resize(bytes->size() / 2);
  std::memcpy(out.data(), bytes->data(), out.size() * 2);
  return out;
}

// The first frame whose left sample is clearly not silence.
size_t Onset(const std::vector<int16_t>& out) {
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    if (std::abs(out[i]) > 2000) return i / 2;
  }
  return out.size() / 2;
}

constexpr double kAmplitude = 0.5;
const double kExpectedRms = kAmplitude * 32767 / std::sqrt(2.0);

TEST(SoundEngine, PlaysAToneThroughTheDiskDriver) {
  test::TempDir game("kiru-sound");
  game.Write("tone.wav", std::string([] {
               const std::vector<uint8_t> w =
                   fx::WaveImage16(fx::ToneSamples(44100, 2, 44100, 440, kAmplitude), 2, 44100);
               return std::string(w.begin(), w.end());
             }()));
  const std::vector<int16_t> out =
      PlayThroughDisk(game, "SoundPlay(1, \"tone.wav\")\r\nWait(3000)\r\nScriptExit(1)\r\n");
  const size_t onset = Onset(out);
  const Measure m = MeasureAt(out, onset + 2205, 0.8);
  EXPECT_NEAR(m.rms, kExpectedRms, kExpectedRms * 0.05);
  EXPECT_NEAR(m.hz, 440, 440 * 0.02);
  // One second of tone, then silence again.
  EXPECT_LT(MeasureAt(out, onset + 44100 + 441, 0.2).rms, 100);
}

TEST(SoundEngine, StreamsAnOggToneInALoop) {
  test::TempDir game("kiru-sound");
  const std::vector<uint8_t> ogg = fx::OggVorbisEncode(fx::ToneSamples(2 * 44100, 2, 44100, 660, kAmplitude), 2, 44100);
  game.Write("tone.ogg", std::string(ogg.begin(), ogg.end()));
  const std::vector<int16_t> out =
      PlayThroughDisk(game, "SoundLoadStream(2, \"tone.ogg\")\r\nSoundPlayLoop(2)\r\nWait(6000)\r\nScriptExit(1)\r\n");
  const size_t onset = Onset(out);
  // The first half, the second (refilled by the stream thread while the
  // first played), and the loop round into the file again.
  for (const double at : {0.1, 1.9, 2.3, 3.5}) {
    SCOPED_TRACE(at);
    const Measure m = MeasureAt(out, onset + static_cast<size_t>(at * 44100), 0.3);
    EXPECT_NEAR(m.rms, kExpectedRms, kExpectedRms * 0.08);
    EXPECT_NEAR(m.hz, 660, 660 * 0.03);
  }
}

TEST(SoundEngine, RunsWithoutSoundWhenNoDeviceOpens) {
  test::TempDir game("kiru-sound");
  game.Write("default.ini", "");
  game.Write("start.krs", "SoundPlay(1, \"missing.wav\")\r\nSoundPlay(0, \"missing.wav\")\r\nScriptExit(1)\r\n");
  const test::EngineRunResult result = test::RunEngineOn(game.path(), {}, {{"SDL_AUDIODRIVER", "no-such-driver"}});
  EXPECT_TRUE(result.ExitedWith(0)) << result.Describe();
  ASSERT_EQ(result.messageBoxes.size(), 1u) << result.Describe();
  EXPECT_TRUE(result.HasBox("確認", "DirectSoundが使用出来ませんでした。サウンドオフにて起動します"))
      << result.Describe();
}

}  // namespace
}  // namespace kiru
