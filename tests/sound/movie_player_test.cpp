// The movie player's volume: the device volume of a movie volume on the two
// curves, the fade's steps from the volume a movie plays at to silence, and
// MovieVolumeSet / MovieVolumeGet from scripts; MoviePlay without a movie
// system plays nothing and shows no box.
#include <gtest/gtest.h>

#include <string>

#include "platform/messagebox.h"
#include "script/command_fixture.h"
#include "script/engine.h"
#include "sound/movie_player.h"
#include "support/fresh_engine.h"

namespace kiru {
namespace {

TEST(MoviePlayer, DeviceVolumeOfAMovieVolume) {
  struct Case {
    int32_t volume;
    bool logarithmic;
    int32_t hundredthsDb;
  };
  const Case cases[] = {
      {0, false, -10000}, {0, true, -10000}, {1000, false, 0},    {1000, true, 0},    {500, false, -5000},
      {1, false, -9990},  {999, false, -10}, {300, false, -7000}, {500, true, -1003}, {100, true, -3333},
      {10, true, -6666},  {1, true, -10000}, {-5, false, -10000}, {5000, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MovieVolumeToDecibels(c.volume, c.logarithmic), c.hundredthsDb)
        << c.volume << (c.logarithmic ? " log" : " linear");
  }
}

TEST(MoviePlayer, TheFadeStepsFromThePlayingVolumeToSilence) {
  struct Case {
    int32_t playing;
    int32_t steps[10];  // n = 10 down to 1
  };
  const Case cases[] = {
      // Full volume: 0, -1000, ..., -9000 (then -10000).
      {0, {0, -1000, -2000, -3000, -4000, -5000, -6000, -7000, -8000, -9000}},
      // A movie at -1003 fades from there, not from far below it.
      {-1003, {-1003, -1903, -2803, -3703, -4602, -5502, -6402, -7301, -8201, -9101}},
      // Silent stays silent.
      {-10000, {-10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000, -10000}},
  };
  for (const Case& c : cases) {
    for (int n = 10; n >= 1; --n) {
      EXPECT_EQ(MovieFadeStep(c.playing, n), c.steps[10 - n]) << c.playing << " step " << n;
    }
  }
}

TEST(MoviePlayer, VolumeCommandsAndAPlayWithoutAMovieSystem) {
  test::FreshEngine fresh;
  test::ScriptFolder folder;
  folder.Write("start.krs",
               "Flag[1] = MovieVolumeGet() Flag[2] = MovieVolumeSet(300) Flag[3] = MovieVolumeGet() "
               "Flag[4] = MovieVolumeSet() Flag[5] = MovieVolumeGet(0) Flag[6] = MovieVolumeSet() "
               "MoviePlay(\"none.mpg\") MoviePlay() Flag[7] = 7 MovieVolumeSet(1000)");
  ASSERT_EQ(MovieVolumeGet(), 1000);
  ScriptStart(fresh.engine, "start.krs");
  ScriptStackRun(fresh.engine);
  const std::vector<int32_t> flags(fresh.engine.Flag.begin() + 1, fresh.engine.Flag.begin() + 8);
  EXPECT_EQ(flags, (std::vector<int32_t>{1000, 300, 300, 300, 0, 0, 7}));
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
  EXPECT_FALSE(MoviePlayerStateGet().registered);
}

}  // namespace
}  // namespace kiru
