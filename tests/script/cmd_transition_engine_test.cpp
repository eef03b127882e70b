// A crossfade in the running engine: the start script shows one picture,
// freezes the screen, loads another and crossfades to it. The test driver
// holds the transition at its sixteenth step of 32 and captures the screen
// there, whatever the machine's speed, then lets it finish and captures the
// end. The half-way picture must be the mix of both pictures, the end the
// new one alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;

uint32_t OldAt(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x * 255 / (kW - 1)) << 16) | (static_cast<uint32_t>(y * 255 / (kH - 1)) << 8) | 0x20u;
}
uint32_t NewAt(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(255 - y * 255 / (kH - 1)) << 16) | 0x3000u | static_cast<uint32_t>(x * 255 / (kW - 1));
}

std::string Bmp(uint32_t (*pixel)(int32_t, int32_t)) {
  test::BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 24;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) spec.pixels.push_back(pixel(x, y));
  }
  const std::vector<uint8_t> bytes = test::BmpEncode(spec);
  return std::string(bytes.begin(), bytes.end());
}

// Each channel of the captured picture against `want`, within `tolerance`.
int32_t Differences(const Surface& shot, uint32_t (*want)(int32_t, int32_t), int32_t tolerance, std::string& first) {
  int32_t differences = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t got = shot.ColorRow(y)[x];
      const uint32_t expected = want(x, y);
      for (int shift : {16, 8, 0}) {
        const int32_t d =
            static_cast<int32_t>((got >> shift) & 0xFF) - static_cast<int32_t>((expected >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) {
          if (differences++ == 0) {
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got & 0xFFFFFF) +
                    ", want " + std::to_string(expected);
          }
          break;
        }
      }
    }
  }
  return differences;
}

// Half-way through 32 steps: old + ((new - old) * 16) >> 5 per channel.
uint32_t HalfAt(int32_t x, int32_t y) {
  const uint32_t o = OldAt(x, y);
  const uint32_t n = NewAt(x, y);
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t a = static_cast<int32_t>((o >> shift) & 0xFF);
    const int32_t b = static_cast<int32_t>((n >> shift) & 0xFF);
    out |= static_cast<uint32_t>(a + ((b - a) * 16 >> 5)) << shift;
  }
  return out;
}

TEST(TransitionEngine, ACrossfadeCapturedHalfWayIsTheMixOfBothScenes) {
  test::TempDir game("kiru-transition");
  game.Write("default.ini", "WindowSize = 320 240\n");
  game.Write("old.bmp", Bmp(OldAt));
  game.Write("new.bmp", Bmp(NewAt));
  game.Write("start.krs",
             "GraphicLoad(0, \"old.bmp\")\n"
             "DrawStop()\n"
             "GraphicLoad(0, \"new.bmp\")\n"
             "Transition(2)\n"
             "Wait(600000)\n");
  game.Write("driver.txt", "hold 16\nwait\ncapture half.png\nrelease\nwait\ncapture end.png\nkey ESCAPE\n");

  test::EngineRunOptions options;
  options.args = {game.path()};
  options.workingDirectory = game.path();
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  const test::EngineRunResult result = test::RunEngine(options);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("driver: " + game.Path("driver.txt") + ":"), std::string::npos) << result.Describe();

  Surface half;
  ASSERT_TRUE(test::SurfaceLoadHostFile(half, game.Path("half.png"))) << result.Describe();
  ASSERT_EQ(half.Width, kW);
  ASSERT_EQ(half.Height, kH);
  std::string first;
  EXPECT_EQ(Differences(half, HalfAt, 1, first), 0) << "first difference at " << first;

  Surface end;
  ASSERT_TRUE(test::SurfaceLoadHostFile(end, game.Path("end.png"))) << result.Describe();
  EXPECT_EQ(Differences(end, NewAt, 0, first), 0) << "first difference at " << first;
}

}  // namespace
}  // namespace kiru
