// The bundled game, run headless as a player would see it: its scripts and
// settings from samples/game, its images, rule image and sounds made by the
// repo's generators into a folder of the test's own. The driver captures the
// opening movie and skips it with a click, captures the
// first page once the game rests on its key wait, clicks to the second page,
// turns the wheel up to look back at the first page in the history and
// clicks back, clicks on to the question, turns auto mode on and off with the
// window's auto button, clicks the second answer, holds Ctrl on that
// answer's page to skip to the last page and presses Return there. The end
// offers the save made before the question: its first answer loads it, the
// question comes back, and the second time through the end's second answer
// ends the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/surface.h"
#include "shell/system_data.h"
#include "sound/midi_player.h"
#include "support/engine_runner.h"
#include "support/fresh_engine.h"
#include "support/scene_fixtures.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

namespace fs = std::filesystem;

// Where the sample's text window and title lie (see page.krs).
constexpr int32_t kTextLeft = 24 + 16;
constexpr int32_t kTextRight = 24 + 580;
constexpr int32_t kTextTop = 382 + 10;
constexpr int32_t kLineHeight = 24;
constexpr int32_t kLines = 3;

bool NearWhite(uint32_t c) { return ((c >> 16) & 0xFF) > 0xD0 && ((c >> 8) & 0xFF) > 0xD0 && (c & 0xFF) > 0xD0; }

int32_t NearWhiteIn(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) n += NearWhite(s.ColorRow(y)[x]) ? 1 : 0;
  }
  return n;
}

// Text in the history's colour for pages without voices, 0xC0C090.
bool HistoryColour(uint32_t c) {
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return std::abs(r - 0xC0) < 16 && std::abs(g - 0xC0) < 16 && std::abs(b - 0x90) < 16;
}

int32_t HistoryColourIn(const Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) n += HistoryColour(s.ColorRow(y)[x]) ? 1 : 0;
  }
  return n;
}

// The key-wait icon of system.krg at its place: type 0, 30 pixels in from
// the bottom right of the text rectangle.
constexpr int32_t kIconLeft = 24 + 580 - 30;
constexpr int32_t kIconTop = 382 + 90 - 30;

bool Gold(uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) < 0xA0; }

int32_t GoldInIcon(const Surface& s) {
  int32_t n = 0;
  for (int32_t y = kIconTop; y < kIconTop + 16; ++y) {
    for (int32_t x = kIconLeft; x < kIconLeft + 16; ++x) n += Gold(s.ColorRow(y)[x]) ? 1 : 0;
  }
  return n;
}

// The auto button's icon (icons.krg) over the window's dim button: lit
// while auto mode is on.
constexpr int32_t kAutoLeft = 24 + 552;
constexpr int32_t kAutoTop = 382 + 12;

int32_t GoldInAutoIcon(const Surface& s) {
  int32_t n = 0;
  for (int32_t y = kAutoTop; y < kAutoTop + 20; ++y) {
    for (int32_t x = kAutoLeft; x < kAutoLeft + 24; ++x) n += Gold(s.ColorRow(y)[x]) ? 1 : 0;
  }
  return n;
}

// White text on each line of the window (three lines fit).
std::vector<int32_t> TextOnLines(const Surface& s) {
  std::vector<int32_t> out;
  for (int32_t line = 0; line < kLines; ++line) {
    const int32_t top = kTextTop + line * kLineHeight;
    out.push_back(NearWhiteIn(s, kTextLeft, top, kTextRight, top + kLineHeight));
  }
  return out;
}

// The question's answers: lines 2 and 3 of the window, light grey, the
// focused one gold (see page.krs).
constexpr uint32_t kAnswerColor = 0xC0C0C0;
constexpr uint32_t kFocusColor = 0xFFE080;

int32_t ColorOnLine(const Surface& s, int32_t line, uint32_t color) {
  int32_t n = 0;
  const int32_t top = kTextTop + line * kLineHeight;
  for (int32_t y = top; y < top + kLineHeight; ++y) {
    for (int32_t x = kTextLeft; x < kTextRight; ++x) n += (s.ColorRow(y)[x] & 0xFFFFFF) == color ? 1 : 0;
  }
  return n;
}

// The sample's scripts and settings, and its assets made by the generators.
void SampleGameMake(const test::TempDir& game) {
  const fs::path source = fs::path(KIRU_SOURCE_DIR) / "samples" / "game";
  for (const char* name : {"default.ini", "start.krs", "page.krs"}) {
    fs::copy_file(source / name, game.Path(name));
  }
  for (const char* tool :
       {"make_sample_assets", "make_sample_text", "make_sample_system", "make_sample_sound", "make_sample_midi"}) {
    const std::string command = "'" + (fs::path(KIRU_TOOLS_DIR) / tool).string() + "' '" + game.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::string movie = "'" + (fs::path(KIRU_TOOLS_DIR) / "make_movie").string() + "' sample '" + game.path() + "'";
  ASSERT_EQ(std::system(movie.c_str()), 0) << movie;
  const std::string rule =
      "'" + (fs::path(KIRU_TOOLS_DIR) / "make_rule_image").string() + "' '" + game.Path("rule.png") + "' swirl";
  ASSERT_EQ(std::system(rule.c_str()), 0) << rule;
}

TEST(SampleGame, PagesThroughItsStory) {
  test::TempDir game("kiru-sample");
  ASSERT_NO_FATAL_FAILURE(SampleGameMake(game));
  // The answers: lines 2 and 3 of the window; the auto button.
  const std::string first = std::to_string(kTextTop + kLineHeight + 10);
  const std::string second = std::to_string(kTextTop + 2 * kLineHeight + 10);
  const std::string autoButton = std::to_string(kAutoLeft + 12) + " " + std::to_string(kAutoTop + 10);
  game.Write("driver.txt",
             "wait\ncapture opening.png\nclick 320 240\n"
             "idle 3000\ncapture first.png\n"
             "click 320 240\nidle 1500\ncapture second.png\n"
             "wheel 1\nwait\ncapture back.png\nclick 320 240\nwait\n"
             "click 320 240\nidle 1500\ncapture question.png\n"
             "click " +
                 autoButton + "\nwait\ncapture auto.png\nclick " + autoButton +
                 "\nwait\n"
                 "click 320 " +
                 second +
                 "\nidle 1500\ncapture answer.png\n"
                 "keydown CONTROL\nidle 1500\nkeyup CONTROL\ncapture last.png\n"
                 "key RETURN\nidle 1500\ncapture end.png\n"
                 "click 320 " +
                 first +
                 "\nmove 5 5\nidle 2000\ncapture again.png\n"
                 "click 320 " +
                 second +
                 "\nidle 1500\n"
                 "keydown CONTROL\nidle 1500\nkeyup CONTROL\nkey RETURN\nidle 1500\n"
                 "click 320 " +
                 second + "\n");
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  const test::EngineRunResult result = test::RunEngine(options);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("driver: driver.txt"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("driver: done"), std::string::npos) << result.err;
  EXPECT_TRUE(result.messageBoxes.empty()) << result.Describe();  // the story's end closes without asking

  Surface firstPage, secondPage, question, autoOn, answer, last, end, again;
  const std::vector<const Surface*> choices = {&question, &autoOn, &end, &again};
  for (auto [name, shot] : {std::pair{"first.png", &firstPage},
                            {"second.png", &secondPage},
                            {"question.png", &question},
                            {"auto.png", &autoOn},
                            {"answer.png", &answer},
                            {"last.png", &last},
                            {"end.png", &end},
                            {"again.png", &again}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::SurfaceLoadHostFile(*shot, game.Path(name))) << result.Describe();
    ASSERT_EQ(shot->Width, 640);
    ASSERT_EQ(shot->Height, 480);
    // Nothing under the text lines, and the key-wait icon at its place
    // (a choice shows none).
    EXPECT_EQ(NearWhiteIn(*shot, kTextLeft, kTextTop + kLines * kLineHeight, kTextRight, 382 + 90), 0);
    const bool choice = std::find(choices.begin(), choices.end(), shot) != choices.end();
    EXPECT_EQ(GoldInIcon(*shot) > 20, !choice);
    // The auto icon lights its button only while auto mode is on.
    EXPECT_EQ(GoldInAutoIcon(*shot) > 20, shot == &autoOn);
  }
  // The first page fills the three lines, the second two of them, the
  // question one with its two answers under it, the answer's page and the
  // last page one.
  const std::vector<int32_t> a = TextOnLines(firstPage), b = TextOnLines(secondPage), q = TextOnLines(question),
                             d = TextOnLines(answer), c = TextOnLines(last), e = TextOnLines(end),
                             g = TextOnLines(again);
  for (int32_t line = 0; line < kLines; ++line) {
    SCOPED_TRACE("line " + std::to_string(line + 1));
    EXPECT_GT(a[line], 400);
    EXPECT_EQ(b[line] > 400, line < 2) << b[line];
    EXPECT_EQ(q[line] > 200, line < 1) << q[line];
    EXPECT_EQ(ColorOnLine(question, line, kAnswerColor) > 200, line >= 1);
    EXPECT_EQ(ColorOnLine(question, line, kFocusColor), 0);  // the pointer rests on neither answer
    EXPECT_EQ(d[line] > 200, line < 1) << d[line];
    EXPECT_EQ(ColorOnLine(answer, line, kAnswerColor), 0);
    EXPECT_EQ(c[line] > 100, line < 1) << c[line];
    // The end asks with its two answers (the pointer rests on the second);
    // the loaded save asks the question again as it was the first time.
    EXPECT_EQ(e[line] > 200, line < 1) << e[line];
    EXPECT_EQ(ColorOnLine(end, line, line == 2 ? kFocusColor : kAnswerColor) > 50, line >= 1);
    EXPECT_EQ(g[line], q[line]);
    EXPECT_EQ(ColorOnLine(again, line, kAnswerColor), ColorOnLine(question, line, kAnswerColor));
  }
  EXPECT_TRUE(game.Exists("savedata.001"));
  // The second answer's page, not the first's: its text ends earlier on the
  // line (fewer characters).
  EXPECT_EQ(NearWhiteIn(answer, kTextLeft + 16 * 24, kTextTop, kTextRight, kTextTop + kLineHeight), 0);
  // The wheel turned up showed the first page again, all three lines in the
  // history's colour instead of white.
  Surface back;
  ASSERT_TRUE(test::SurfaceLoadHostFile(back, game.Path("back.png"))) << result.Describe();
  ASSERT_EQ(back.Width, 640);
  for (int32_t line = 0; line < kLines; ++line) {
    SCOPED_TRACE("back, line " + std::to_string(line + 1));
    const int32_t top = kTextTop + line * kLineHeight;
    EXPECT_GT(HistoryColourIn(back, kTextLeft, top, kTextRight, top + kLineHeight), 200);
    EXPECT_LT(NearWhiteIn(back, kTextLeft, top, kTextRight, top + kLineHeight), 20);
  }
  // The opening movie over the whole window (its evening sky, warm at the
  // top), until the click skipped it.
  Surface opening;
  ASSERT_TRUE(test::SurfaceLoadHostFile(opening, game.Path("opening.png"))) << result.Describe();
  ASSERT_EQ(opening.Width, 640);
  for (int32_t x : {4, 320, 635}) {
    const uint32_t c = opening.ColorRow(4)[x];
    EXPECT_GT((c >> 16) & 0xFF, 0x80) << std::hex << c;
    EXPECT_GT((c >> 16) & 0xFF, c & 0xFF) << std::hex << c;
  }
  // The title (white glyphs with a dark border) over the sky.
  EXPECT_GT(NearWhiteIn(firstPage, 189, 40, 640 - 189, 140), 400);
}

// The player's right-click menu (after the opening movie, skipped with a
// click): the text speed set to slow, the first page
// saved to slot 2, the second page read, slot 2 loaded (the first page is
// back), and the close box confirmed.
TEST(SampleGame, SavesLoadsAndSetsTheTextSpeedFromTheMenu) {
  test::TempDir game("kiru-sample");
  ASSERT_NO_FATAL_FAILURE(SampleGameMake(game));
  game.Write("driver.txt",
             "wait\nclick 320 240\nidle 3000\nmove 100 100\nmenu 40012\nmenu 48002\n"
             "click 320 240\nidle 1500\ncapture second.png\n"
             "menu 49002\nwait\ncapture loaded.png\nclose\n");
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  options.env["KIRU_MESSAGEBOX_ANSWERS"] = "ok,ok,ok";
  options.timeLimitSeconds = 120;
  const test::EngineRunResult result = test::RunEngine(options);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(result.err.find("driver: driver.txt"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("driver: done"), std::string::npos) << result.err;
  EXPECT_EQ(result.messageBoxes,
            (std::vector<std::string>{"確認: セーブします。よろしいですか？", "確認: ロードします。よろしいですか？",
                                      "確認: 終了します。よろしいですか？"}))
      << result.Describe();

  Surface second, loaded;
  ASSERT_TRUE(test::SurfaceLoadHostFile(second, game.Path("second.png"))) << result.Describe();
  ASSERT_TRUE(test::SurfaceLoadHostFile(loaded, game.Path("loaded.png"))) << result.Describe();
  const std::vector<int32_t> b = TextOnLines(second), l = TextOnLines(loaded);
  for (int32_t line = 0; line < kLines; ++line) {
    SCOPED_TRACE("line " + std::to_string(line + 1));
    EXPECT_EQ(b[line] > 400, line < 2) << b[line];
    EXPECT_GT(l[line], 400);  // the first page's three lines again
  }
  // The slot holds the window's title as its comment; the player's text
  // speed is kept in System.dat.
  const std::vector<uint8_t> slot = game.Read("savedata.002");
  ASSERT_GT(slot.size(), 72u);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(slot.data() + 72)).ends_with(" - kiru sample"));
  test::ScopedApplication application;
  ASSERT_TRUE(SystemDataApply(game.Read("System.dat"), application.Get()));
  EXPECT_EQ(application.Get().TextSpeed.load(), 60);
}

// The loudest sample of the last `ms` milliseconds of raw 16-bit stereo
// output at 44100 Hz.
int TailPeak(const std::vector<uint8_t>& raw, uint32_t ms) {
  const size_t bytes = 4 * static_cast<size_t>(ms) * 44100 / 1000;
  int peak = 0;
  for (size_t i = raw.size() > bytes ? (raw.size() - bytes) & ~size_t{1} : 0; i + 1 < raw.size(); i += 2) {
    peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(raw[i] | raw[i + 1] << 8))));
  }
  return peak;
}

// The page after the answer (the opening movie skipped first) fades the
// music out and plays its MIDI tune: resting on that page, the output still
// sounds, and without a SoundFont it falls silent there. The tune plays with the system's General MIDI
// SoundFont, under a real X window when xvfb-run is installed.
TEST(SampleGame, ItsMidiPageIsHeard) {
  struct Case {
    const char* name;
    bool soundFont;
    bool heard;
  };
  for (const Case& c : {Case{"with the system's SoundFont", true, true}, Case{"without one", false, false}}) {
    SCOPED_TRACE(c.name);
    if (c.soundFont && !fs::is_regular_file(MidiSoundFontPath())) GTEST_SKIP() << "no General MIDI SoundFont installed";
    test::TempDir game("kiru-sample");
    ASSERT_NO_FATAL_FAILURE(SampleGameMake(game));
    const std::string second = std::to_string(kTextTop + 2 * kLineHeight + 10);
    game.Write("driver.txt",
               "wait\nclick 320 240\nidle 3000\nclick 320 240\nidle 1500\nclick 320 240\nidle 1500\n"
               "click 320 " +
                   second + "\nidle 1500\nclick 320 240\nidle 2500\nclose\n");
    test::EngineRunOptions options;
    options.args = {game.path()};
    options.env["KIRU_DRIVER"] = game.Path("driver.txt");
    options.env["KIRU_MESSAGEBOX_ANSWERS"] = "ok";
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = game.Path("out.raw");
    options.env["KIRU_SOUNDFONT"] = c.soundFont ? std::nullopt : std::optional<std::string>(game.Path("none.sf2"));
    options.timeLimitSeconds = 120;
    if (c.heard && !test::XvfbRunPath().empty()) options = test::UnderXvfb(options);
    const test::EngineRunResult result = test::RunEngine(options);
    ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
    EXPECT_NE(result.err.find("driver: done"), std::string::npos) << result.err;
    EXPECT_EQ(result.messageBoxes, (std::vector<std::string>{"確認: 終了します。よろしいですか？"}))
        << result.Describe();
    // The last second: well into the page's rest, the music long faded.
    const int peak = TailPeak(game.Read("out.raw"), 1000);
    if (c.heard) {
      EXPECT_GT(peak, 1000);
    } else {
      EXPECT_LT(peak, 100);
    }
  }
}

}  // namespace
}  // namespace kiru
