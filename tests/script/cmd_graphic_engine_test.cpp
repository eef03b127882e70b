// The graphic layer commands in the running engine: a game folder whose start
// script loads a BMP, a PNG with alpha and a graphic container into layers,
// moves, filters and fades them, then waits. The test driver captures the
// picture, which must equal the same scene composed here, pixel for pixel;
// Esc and the default OK of the closing box then end the game.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/surface.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

std::vector<uint8_t> Background() {
  test::BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 24;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      spec.pixels.push_back((static_cast<uint32_t>(x * 255 / (kW - 1)) << 16) |
                            (static_cast<uint32_t>(y * 255 / (kH - 1)) << 8) | ((x / 16 + y / 16) % 2 ? 0xC0u : 0x30u));
    }
  }
  return test::BmpEncode(spec);
}

// 96 x 96 orange disc whose alpha falls off toward its edge.
std::vector<uint8_t> Disc() {
  test::PngSpec spec;
  spec.width = spec.height = 96;
  spec.color_type = 6;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      const double d = ((x - 47.5) * (x - 47.5) + (y - 47.5) * (y - 47.5)) / (48.0 * 48.0);
      spec.samples.insert(spec.samples.end(), {255, 160, 40, static_cast<uint16_t>(d >= 1 ? 0 : (1 - d) * 255)});
    }
  }
  return test::PngEncode(spec);
}

// A container: 120 x 80 stripes with a mask that cuts a window out of them.
std::vector<uint8_t> Panel() {
  test::BmpSpec color, mask;
  color.width = mask.width = 120;
  color.height = mask.height = 80;
  color.bits = mask.bits = 24;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 120; ++x) {
      color.pixels.push_back(y % 8 < 4 ? 0x2040E0u : 0xE0E0F0u);
      const bool hole = x > 30 && x < 90 && y > 20 && y < 60;
      mask.pixels.push_back(hole ? 0x00FFFFFFu : (x < 10 ? 0x00808080u : 0u));
    }
  }
  return test::KrgEncode({test::BmpEncode(color), test::BmpEncode(mask), {}, 0, 64, false});
}

constexpr char kStartScript[] =
    "// Three images into layers, moved, filtered and faded; then the game waits.\n"
    "GraphicLoad(0, \"back.bmp\")\n"
    "GraphicLoad(20, \"disc.png\", 40, 30)\n"
    "GraphicLoadHide(30, \"panel.krg\")\n"
    "GraphicMove(30, 300, 200)\n"
    "GraphicShow(30)\n"
    "GraphicMove(20, 500, 380)\n"
    "GraphicFilter(25, 2)\n"
    "GraphicTransmittanceScroll(30, 400, 200)\n"
    "GraphicTransmittanceScrollWait(30)\n"
    "Wait(600000)\n";

// The scene the script leaves, composed here.
std::unique_ptr<Surface> Expected(const test::TempDir& game) {
  LayerList list;
  auto load = [&](int32_t number, const char* file, int32_t x, int32_t y) -> GraphicLayer& {
    GraphicLayer* layer = LayerCreate(list, number);
    EXPECT_TRUE(test::SurfaceLoadHostFile(layer->Image, game.Path(file)));
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return *layer;
  };
  load(0, "back.bmp", 0, 0);
  load(20, "disc.png", 500, 380);
  load(30, "panel.krg", 300, 200).Transmittance = 400;
  GraphicLayer* filter = LayerCreate(list, 25);
  filter->Image.Kind = kSurfaceFilterGrey;
  filter->Visible = 1;
  for (int32_t number : {10, 11}) LayerCreate(list, number)->Visible = 1;  // the empty text-window layers
  auto picture = std::make_unique<Surface>();
  picture->SurfaceCreate(kW, kH, 32);
  picture->SurfaceFill(0xFFFFFF);
  LayerListCompose(list, *picture, ScreenRect{0, 0, kW, kH}, kLayerNumberMax, kLayerNumberMin, 0);
  return picture;
}

class GraphicEngineTest : public ::testing::TestWithParam<bool> {};

TEST_P(GraphicEngineTest, CapturedPictureIsTheComposedScene) {
  const bool underXvfb = GetParam();
  if (underXvfb && test::XvfbRunPath().empty()) GTEST_SKIP() << "xvfb-run is not installed";
  test::TempDir game("kiru-graphic");
  game.Write("default.ini", "WindowSize = 640 480\n");
  game.Write("start.krs", kStartScript);
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  game.Write("back.bmp", bytes(Background()));
  game.Write("disc.png", bytes(Disc()));
  game.Write("panel.krg", bytes(Panel()));
  // The first wait may be the fade's; by the second the game rests in Wait.
  game.Write("driver.txt", "wait\nsleep 1500\nwait\ncapture shot.png\nkey ESCAPE\n");

  test::EngineRunOptions options;
  options.args = {game.path()};
  options.workingDirectory = game.path();
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  if (underXvfb) options = test::UnderXvfb(options);
  // The script would wait for ten minutes: only Esc and OK end the game
  // before the time limit.
  const test::EngineRunResult result = test::RunEngine(options);
  ASSERT_FALSE(result.timedOut) << result.Describe();
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.HasBox("確認", "終了します。よろしいですか？")) << result.Describe();
  EXPECT_EQ(result.err.find("driver: " + game.Path("driver.txt") + ":"), std::string::npos) << result.Describe();

  Surface captured;
  ASSERT_TRUE(test::SurfaceLoadHostFile(captured, game.Path("shot.png")));
  const std::unique_ptr<Surface> expected = Expected(game);
  ASSERT_EQ(captured.Width, kW);
  ASSERT_EQ(captured.Height, kH);
  int mismatches = 0;
  std::string first;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t got = captured.ColorRow(y)[x] & 0xFFFFFF;
      const uint32_t want = expected->ColorRow(y)[x] & 0xFFFFFF;
      if (got == want) continue;
      if (mismatches++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got) + ", want " +
                std::to_string(want);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first difference at " << first;
}

INSTANTIATE_TEST_SUITE_P(Video, GraphicEngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Xvfb") : std::string("Offscreen");
                         });

}  // namespace
}  // namespace kiru
