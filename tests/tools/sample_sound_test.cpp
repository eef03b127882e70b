// The bundled game's music, made by its generator as the build makes it:
// four bars of three seconds, streamed in a loop by the game, so its last
// samples must lead into its first as smoothly as any two neighbours of the
// track do (a step there is heard as a tick at every turn of the loop).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/decode.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

TEST(SampleSound, TheMusicLoopsWithoutAStepAtItsSeam) {
  test::TempDir dir;
  const std::string command =
      "'" + std::string(KIRU_TOOLS_DIR) + "/make_sample_sound' '" + dir.path() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> ogg = dir.Read("music.ogg");
  WaveFormat format;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(OggMemoryDecode(ogg.data(), ogg.size(), format, bytes));
  ASSERT_EQ(format.Channels, 2);
  ASSERT_EQ(format.SamplesPerSec, 44100u);
  ASSERT_EQ(format.BitsPerSample, 16);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  const size_t frames = samples.size() / 2;
  // Four whole bars of three seconds: the loop is the track itself.
  ASSERT_EQ(frames, size_t{4 * 3 * 44100});

  constexpr size_t kNear = 64;  // frames on each side of the seam
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel == 0 ? "left" : "right");
    const auto at = [&](size_t frame) { return static_cast<int32_t>(samples[2 * (frame % frames) + channel]); };
    int32_t nearStep = 0;
    for (size_t f = frames - kNear; f < frames + kNear; ++f) {
      if (f == frames - 1) continue;  // the seam itself
      nearStep = std::max(nearStep, std::abs(at(f + 1) - at(f)));
    }
    const int32_t seam = std::abs(at(0) - at(frames - 1));
    EXPECT_LE(seam, nearStep + nearStep / 2 + 16) << "the largest step near the seam is " << nearStep;
  }
}

}  // namespace
}  // namespace kiru
