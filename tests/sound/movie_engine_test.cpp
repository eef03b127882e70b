// The engine binary plays tiny generated movies (tools/movie_writer.h) with
// MoviePlay, headless, its sound through SDL's disk audio driver: the
// movie's colour over the whole window while it plays, a click that skips
// it (the sound steps down to silence) and the scene back at once after
// it, in both drawing modes (mode 1 on OpenGL through EGL on Mesa's
// llvmpipe, with a switch to full screen and back while it plays: a new
// context); a movie that cannot be skipped plays to its end whatever the clicks;
// a file that is no movie, or is missing, gives the decoder's box and the
// script goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/drawing_mode.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"
#include "tools/movie_writer.h"

namespace kiru {
namespace {

constexpr double kToneLevel = 0.5;
constexpr uint32_t kScene = 0x808080;
const double kFullRms = kToneLevel * 32767 / std::sqrt(2.0);

void MovieMake(const test::TempDir& game, const std::string& name, double seconds,
               std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF}) {
  tools::MovieSpec spec;
  spec.seconds = seconds;
  spec.colours = std::move(colours);
  spec.toneLevel = kToneLevel;
  std::string why;
  ASSERT_TRUE(tools::MovieWrite(game.Path(name), spec, &why)) << why;
}

struct MovieRunResult {
  test::EngineRunResult result;
  std::vector<int16_t> sound;  // the mixed output, 44100 Hz stereo
};

MovieRunResult RunGame(test::TempDir& game, const std::string& script, const std::string& driver) {
  game.Write("default.ini", "");
  game.Write("start.krs", script);
  game.Write("driver.txt", driver);
  MovieRunResult run;
  run.result = test::RunEngineOn(game.path(), {},
                                 {{"SDL_AUDIODRIVER", "disk"},
                                  {"SDL_DISKAUDIOFILE", game.Path("mixed.raw")},
                                  {"KIRU_DRIVER", game.Path("driver.txt")}},
                                 120.0);
  const std::vector<uint8_t> bytes = game.Read("mixed.raw");
  run.sound.resize(bytes.size() / 2);
  std::memcpy(run.sound.data(), bytes.data(), run.sound.size() * 2);
  return run;
}

// The left channel's level in each window of 10 ms.
std::vector<double> Levels(const std::vector<int16_t>& s) {
  constexpr size_t kWindow = 441;
  std::vector<double> out;
  for (size_t at = 0; (at + kWindow) * 2 <= s.size(); at += kWindow) {
    double sum = 0;
    for (size_t i = at; i < at + kWindow; ++i) sum += static_cast<double>(s[2 * i]) * s[2 * i];
    out.push_back(std::sqrt(sum / kWindow));
  }
  return out;
}

// Windows from the first loud one to the last one with any sound.
struct Span {
  size_t first = 0;
  size_t last = 0;
  bool found = false;
};
Span Heard(const std::vector<double>& levels) {
  Span s;
  for (size_t i = 0; i < levels.size(); ++i) {
    if (!s.found && levels[i] > 0.8 * kFullRms) {
      s.first = i;
      s.found = true;
    }
    if (s.found && levels[i] > 50) s.last = i;
  }
  return s;
}

bool Is(uint32_t got, uint32_t want) {
  for (int shift = 0; shift <= 16; shift += 8) {
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 48) return false;
  }
  return true;
}

// The drawing mode the game is run in.
class MovieEngineDrawing : public ::testing::TestWithParam<int32_t> {};

TEST_P(MovieEngineDrawing, AClickSkipsTheMovieWithAFadeAndTheSceneComesBack) {
  const int32_t mode = GetParam();
  test::TempDir game("kiru-movie");
  test::DrawingModeSave(game, mode);
  // Red for the first two thirds, then green: five seconds in all (twenty in
  // drawing mode 1, where the switches below make a new context while it
  // plays, slow under the sanitizers).
  const double seconds = mode == 1 ? 20.0 : 5.0;
  MovieMake(game, "solid.mpg", seconds, {0xFF0000, 0xFF0000, 0x00FF00});
  // The scene: a grey picture.
  game.Write("grey.bmp", test::BmpSolid(640, 480, kScene));
  // In drawing mode 1 the movie goes on over a new context: to full screen
  // and back while it plays.
  const std::string switches = mode == 1 ? "command 40005\ncommand 40006\ncapture again.png\n" : "";
  const MovieRunResult run =
      RunGame(game,
              "GraphicLoad(0, "
              "\"grey.bmp\")\r\nScriptSkipMode(1)\r\nMoviePlay(\"solid.mpg\")\r\nScriptSkipMode(0)\r\nWait(2000)"
              "\r\nScriptExit(1)\r\n",
              "wait\ncapture during.png\n" + switches + "click 320 240\nwait\ncapture after.png\n");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  if (mode == 1 && !test::DrewWithOpenGl(run.result)) GTEST_SKIP() << "no OpenGL context here";
  EXPECT_TRUE(run.result.messageBoxes.empty()) << run.result.Describe();
  EXPECT_NE(run.result.err.find("driver: done"), std::string::npos) << run.result.err;
  // The movie over the whole window, stretched from its 32 x 32.
  Surface during;
  ASSERT_TRUE(test::SurfaceLoadHostFile(during, game.Path("during.png"))) << run.result.Describe();
  ASSERT_EQ(during.Width, 640);
  ASSERT_EQ(during.Height, 480);
  for (auto [x, y] : {std::pair{2, 2}, {637, 2}, {320, 240}, {2, 477}, {637, 477}}) {
    EXPECT_TRUE(Is(during.ColorRow(y)[x], 0xFF0000)) << x << "," << y << ": " << std::hex << during.ColorRow(y)[x];
  }
  if (mode == 1) {
    Surface again;
    ASSERT_TRUE(test::SurfaceLoadHostFile(again, game.Path("again.png"))) << run.result.Describe();
    ASSERT_EQ(again.Width, 640);
    // Still the movie (red, or green on a slow machine), not the scene.
    for (auto [x, y] : {std::pair{2, 2}, {320, 240}, {637, 477}}) {
      const uint32_t p = again.ColorRow(y)[x];
      EXPECT_TRUE(Is(p, 0xFF0000) || Is(p, 0x00FF00)) << x << "," << y << ": " << std::hex << p;
    }
  }
  // After it the scene at once, in the script's Wait.
  Surface after;
  ASSERT_TRUE(test::SurfaceLoadHostFile(after, game.Path("after.png"))) << run.result.Describe();
  for (auto [x, y] : {std::pair{2, 2}, {320, 240}, {637, 477}}) {
    EXPECT_TRUE(Is(after.ColorRow(y)[x], kScene)) << x << "," << y << ": " << std::hex << after.ColorRow(y)[x];
  }
  // The tone was cut short by the click, not at once but in steps down to
  // silence: the first step is a tenth of the way down the device volume
  // (-10 dB, about a third of the level).
  const std::vector<double> levels = Levels(run.sound);
  const Span heard = Heard(levels);
  ASSERT_TRUE(heard.found) << "no movie sound in " << levels.size() << " windows";
  EXPECT_LT(heard.last - heard.first, static_cast<size_t>(seconds * 100) - 100);  // well before the movie's end
  bool stepped = false;
  for (size_t i = heard.first; i <= heard.last; ++i) {
    stepped = stepped || (levels[i] > 0.2 * kFullRms && levels[i] < 0.45 * kFullRms);
  }
  EXPECT_TRUE(stepped);
  for (size_t i = heard.last + 1; i < levels.size(); ++i) ASSERT_LT(levels[i], 50) << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, MovieEngineDrawing, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 1 ? std::string("OpenGl") : std::string("Software");
                         });

TEST(MovieEngine, WithoutSkipModeClicksDoNothingAndTheMoviePlaysToItsEnd) {
  test::TempDir game("kiru-movie");
  MovieMake(game, "solid.mpg", 2.0);
  const MovieRunResult run =
      RunGame(game, "MoviePlay(\"solid.mpg\")\r\nScriptExit(1)\r\n", "wait\nclick 320 240\nkey RETURN\nclick 10 10\n");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  EXPECT_TRUE(run.result.messageBoxes.empty()) << run.result.Describe();
  const Span heard = Heard(Levels(run.sound));
  ASSERT_TRUE(heard.found);
  EXPECT_GE(heard.last - heard.first, 180u);  // the two seconds of its tone, less the start
}

TEST(MovieEngine, AFileThatIsNoMovieOrIsMissingGivesTheBoxAndTheScriptGoesOn) {
  test::TempDir game("kiru-movie");
  game.Write("broken.mpg", std::string("this is not a movie at all"));
  game.MakeDir("folder.mpg");
  const MovieRunResult run =
      RunGame(game,
              "MoviePlay(\"broken.mpg\")\r\nMoviePlay(\"missing.mpg\")\r\nMoviePlay(\"folder.mpg\")\r\n"
              "MoviePlay(\"..\\\\outside.mpg\")\r\nScriptExit(1)\r\n",
              "");
  ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
  ASSERT_EQ(run.result.messageBoxes.size(), 4u) << run.result.Describe();
  for (const std::string& box : run.result.messageBoxes) EXPECT_EQ(box, "Error: DirectShow VideoDecoderError");
}

}  // namespace
}  // namespace kiru
