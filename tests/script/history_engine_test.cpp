// The history in the running engine, headless: a game of three pages, each
// on a line of its own, whose last key wait opens the history. The test
// driver turns the wheel, presses keys and clicks, and captures what the
// window shows meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/driven_game.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
// The default text window: layer 10 at (24, 382), text rectangle (10, 5) to
// (586, 78), lines of 24 pixels.
constexpr int32_t kLineTop = 382 + 5;
constexpr int32_t kLineHeight = 24;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

bool Near(uint32_t c, uint32_t want) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 16) return false;
  }
  return true;
}

// Pixels of about that colour on each of the three lines.
std::vector<int32_t> Lines(const Surface& s, uint32_t color) {
  std::vector<int32_t> out;
  for (int32_t line = 0; line < 3; ++line) {
    int32_t n = 0;
    for (int32_t y = kLineTop + line * kLineHeight; y < kLineTop + (line + 1) * kLineHeight; ++y) {
      for (int32_t x = 34; x < 400; ++x) n += Near(s.ColorRow(y)[x] & 0xFFFFFF, color) ? 1 : 0;
    }
    out.push_back(n);
  }
  return out;
}

// Which lines hold text of that colour.
std::vector<bool> TextOn(const Surface& s, uint32_t color) {
  std::vector<bool> out;
  for (int32_t n : Lines(s, color)) out.push_back(n > 20);
  return out;
}

TEST(HistoryEngine, TheWheelAndUpPageBackAndForwardPastTheLastOrAClickLeaves) {
  test::TempDir game("kiru-history");
  game.Write("default.ini", "WindowSize = 640 480\n");
  test::BmpSpec black;
  black.width = kW;
  black.height = kH;
  black.pixels.assign(static_cast<size_t>(kW * kH), 0x000000);
  game.Write("black.bmp", Bytes(test::BmpEncode(black)));
  game.Write("start.krs",
             "GraphicLoad(0, \"black.bmp\")\n"
             "HistoryExitToNext(1)\n"
             "StrOutNW(\"Page one goes here\")\nKeyWait()\nPF()\n"
             "LF()\nStrOutNW(\"Page two goes here\")\nKeyWait()\nPF()\n"
             "LF()\nLF()\nStrOutNW(\"Page three goes here\")\nKeyWait()\n"
             "ScriptExit(1)\n");
  const test::DrivenGame run = test::DrivenGameRun(game,
                                                   "wait\nclick 320 240\nwait\nclick 320 240\nwait\n"
                                                   "wheel 1\nwait\ncapture 0.png\n"
                                                   "key UP\nwait\ncapture 1.png\n"
                                                   "wheel -1\nwait\ncapture 2.png\n"
                                                   "wheel -1\nwait\ncapture 3.png\n"
                                                   "wheel 1\nwait\nclick 320 240\nwait\ncapture 4.png\n"
                                                   "key RETURN\n",
                                                   5);
  const test::EngineRunResult& result = run.result;
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("driver: done"), std::string::npos) << result.err;
  const std::vector<Surface>& shots = run.shots;
  for (const Surface& shot : shots) ASSERT_EQ(shot.Width, kW) << result.Describe();
  constexpr uint32_t kHistory = 0xC0C090;  // the history's colour of pages without voices
  constexpr uint32_t kText = 0xFFFFFF;
  const std::vector<bool> none = {false, false, false};
  struct Expect {
    const char* name;
    std::vector<bool> history, text;
  };
  const Expect expects[] = {
      {"the wheel: page two", {false, true, false}, none},
      {"up: page one", {true, false, false}, none},
      {"the wheel down: page two, the last", {false, true, false}, none},
      {"down past the last: the third page waits again", none, {false, false, true}},
      {"a click leaves", none, {false, false, true}},
  };
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(expects[i].name);
    EXPECT_EQ(TextOn(shots[i], kHistory), expects[i].history);
    EXPECT_EQ(TextOn(shots[i], kText), expects[i].text);
  }
}

}  // namespace
}  // namespace kiru
