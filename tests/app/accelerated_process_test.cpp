// Drawing mode 1 in the running engine, chosen in "System.dat" as SYSTEM
// CONFIG saves it: the engine says which road it draws with, a game captured
// in both drawing modes differs only where the two roads differ, a system
// without an OpenGL context (KIRU_NO_OPENGL) gets the box once and the
// software picture, and every transition family's middle and end frames on
// the accelerated road match those of the software road. On SDL's offscreen
// driver (OpenGL through EGL) and on a virtual X server (GLX), both on
// Mesa's llvmpipe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/surface.h"
#include "support/drawing_mode.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"
#include "support/xvfb_runner.h"

namespace kiru {
namespace {

using test::TempDir;

using test::DrawingModeSave;
using test::kOpenGlLine;
constexpr const char* kSoftwareLine = "kiru: drawing in software\n";
constexpr const char* kBoxCaption = "Direct3D DeviceCreateError";
constexpr const char* kBoxText = "PixelShader Not Found";

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

test::EngineRunResult RunGame(const TempDir& game, const std::string& driver, bool underXvfb, bool noOpenGl = false) {
  game.Write("driver.txt", driver);
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.workingDirectory = game.path();
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  options.env["KIRU_MESSAGEBOX_ANSWERS"] = "ok,ok";
  if (noOpenGl) options.env["KIRU_NO_OPENGL"] = "1";
  options.timeLimitSeconds = 120;
  if (underXvfb) options = test::UnderXvfb(options);
  return test::RunEngine(options);
}

std::unique_ptr<Surface> Shot(const TempDir& game, const std::string& name) {
  auto shot = std::make_unique<Surface>();
  EXPECT_TRUE(test::SurfaceLoadHostFile(*shot, game.Path(name))) << name;
  return shot;
}

int Difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16}) {
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return most;
}

// ---- a whole game in both modes ----

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;

void GameWrite(const TempDir& game) {
  game.Write("default.ini", "WindowSize = 320 240\n");
  test::FixtureRandom random(3);
  test::BmpSpec back;
  back.width = kW;
  back.height = kH;
  for (int32_t i = 0; i < kW * kH; ++i) back.pixels.push_back(random.Next() & 0x00FFFFFFu);
  game.Write("back.bmp", Bytes(test::BmpEncode(back)));
  // Opaque or transparent pixels, crossing tile edges.
  test::PngSpec sheet;
  sheet.width = 100;
  sheet.height = 60;
  sheet.color_type = 6;
  for (int32_t i = 0; i < 100 * 60; ++i) {
    const uint32_t v = random.Next();
    sheet.samples.insert(sheet.samples.end(),
                         {static_cast<uint16_t>(v & 0xFF), static_cast<uint16_t>(v >> 8 & 0xFF),
                          static_cast<uint16_t>(v >> 16 & 0xFF), static_cast<uint16_t>((v >> 24) % 3 == 0 ? 0 : 255)});
  }
  game.Write("sheet.png", Bytes(test::PngEncode(sheet)));
  // A colour key: the bottom-left pixel's colour, on a diagonal.
  test::BmpSpec key;
  key.width = 90;
  key.height = 70;
  for (int32_t y = 0; y < 70; ++y) {
    for (int32_t x = 0; x < 90; ++x) key.pixels.push_back(x == y || (x == 0 && y == 69) ? 0x00FF00FFu : 0x0020A0E0u);
  }
  game.Write("key.bmp", Bytes(test::BmpEncode(key)));
  test::PngSpec glow;  // with an alpha channel: a mask, which the additive load needs
  glow.width = 60;
  glow.height = 40;
  glow.color_type = 6;
  for (int32_t i = 0; i < 60 * 40; ++i) glow.samples.insert(glow.samples.end(), {64, 64, 64, 255});
  game.Write("glow.png", Bytes(test::PngEncode(glow)));
  game.Write("turn.bmp", Bytes(test::BmpSolid(50, 30, 0x00E0C020)));
  game.Write("start.krs",
             "TextSpeedSet(0)\n"
             "GraphicLoad(0, \"back.bmp\")\n"
             "GraphicLoad(5, \"sheet.png\", 20, 30)\n"
             "GraphicLoad(6, \"key.bmp\", \"\", 180, 20)\n"
             "GraphicLoadADD(7, \"glow.png\", 30, 150)\n"
             "GraphicLoad(8, \"turn.bmp\", 220, 150)\n"
             "GraphicRotate(8, 250)\n"
             "GraphicMove(10, 10, 100)\n"
             "TextWindowSet(10, 0, 0, 300, 40)\n"
             "StrOut(\"kiru 1234 ABC\")\n"
             "Wait(600000)\n");
}

// Where the Parts make the two roads differ in this game.
struct RoadDifference {
  const char* why;
  ScreenRect area;
};
const RoadDifference kRoadsDiffer[] = {
    // Additive (and subtractive) images get tiles without textures: the
    // accelerated road does not draw them.
    {"an additive image", {30, 150, 90, 190}},
    // A turned layer turns about a point of its image by software and about
    // a screen point on the accelerated road.
    {"a turned layer away from the origin", {190, 110, 320, 240}},
};

bool Listed(int32_t x, int32_t y) {
  for (const RoadDifference& d : kRoadsDiffer) {
    if (x >= d.area.left && x < d.area.right && y >= d.area.top && y < d.area.bottom) return true;
  }
  return false;
}

class AcceleratedProcessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && test::XvfbRunPath().empty()) GTEST_SKIP() << "xvfb-run is not installed";
  }
};

TEST_P(AcceleratedProcessTest, AGameDrawsAlikeInBothModesButWhereTheRoadsDiffer) {
  const bool underXvfb = GetParam();
  const std::string driver = "wait\ncapture shot.png\nclose\n";
  TempDir software("kiru-mode0");
  GameWrite(software);
  DrawingModeSave(software, 0);
  const test::EngineRunResult r0 = RunGame(software, driver, underXvfb);
  ASSERT_TRUE(r0.ExitedWith(0)) << r0.Describe();
  EXPECT_NE(r0.err.find(kSoftwareLine), std::string::npos) << r0.Describe();

  TempDir accelerated("kiru-mode1");
  GameWrite(accelerated);
  DrawingModeSave(accelerated, 1);
  // To full screen and back: a new context each time, every tile made anew.
  // (Not on the bare X server: without a window manager its window keeps
  // its size in full screen while SDL reports the display's.)
  const bool switching = !underXvfb;
  const test::EngineRunResult r1 = RunGame(
      accelerated,
      switching ? "wait\ncapture shot.png\ncommand 40005\ncapture full.png\ncommand 40006\ncapture back.png\nclose\n"
                : driver,
      underXvfb);
  ASSERT_TRUE(r1.ExitedWith(0)) << r1.Describe();
  EXPECT_NE(r1.err.find(kOpenGlLine), std::string::npos) << r1.Describe();
  EXPECT_FALSE(r1.HasBox(kBoxCaption)) << r1.Describe();

  const std::unique_ptr<Surface> shotA = Shot(software, "shot.png");
  const std::unique_ptr<Surface> shotB = Shot(accelerated, "shot.png");
  const Surface& a = *shotA;
  const Surface& b = *shotB;
  ASSERT_EQ(a.Width, kW);
  ASSERT_EQ(b.Width, kW);
  ASSERT_EQ(b.Height, kH);
  // Elsewhere within 2 per channel (glyphs' soft edges blend with other
  // rounding); the listed places do differ.
  std::vector<int> differing(std::size(kRoadsDiffer), 0);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const int d = Difference(test::PixelAt(a, x, y), test::PixelAt(b, x, y));
      if (!Listed(x, y)) {
        ASSERT_LE(d, 2) << "at " << x << ", " << y;
        continue;
      }
      for (size_t i = 0; i < std::size(kRoadsDiffer); ++i) {
        const ScreenRect& area = kRoadsDiffer[i].area;
        if (d > 2 && x >= area.left && x < area.right && y >= area.top && y < area.bottom) ++differing[i];
      }
    }
  }
  for (size_t i = 0; i < std::size(kRoadsDiffer); ++i) EXPECT_GT(differing[i], 100) << kRoadsDiffer[i].why;
  for (const char* name : {"full.png", "back.png"}) {
    if (!switching) break;
    SCOPED_TRACE(name);
    const std::unique_ptr<Surface> again = Shot(accelerated, name);
    ASSERT_EQ(again->Width, kW);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(test::PixelAt(*again, x, y), test::PixelAt(b, x, y)) << x << ", " << y;
    }
  }

  // Without a context: the box once, then the software picture.
  TempDir refused("kiru-mode1-refused");
  GameWrite(refused);
  DrawingModeSave(refused, 1);
  const test::EngineRunResult r2 = RunGame(refused, driver, underXvfb, /*noOpenGl=*/true);
  ASSERT_TRUE(r2.ExitedWith(0)) << r2.Describe();
  EXPECT_NE(r2.err.find("kiru: drawing in software (KIRU_NO_OPENGL is set)\n"), std::string::npos) << r2.Describe();
  int boxes = 0;
  for (const std::string& box : r2.messageBoxes) boxes += box.rfind(kBoxCaption, 0) == 0 ? 1 : 0;
  EXPECT_EQ(boxes, 1) << r2.Describe();
  EXPECT_TRUE(r2.HasBox(kBoxCaption, kBoxText)) << r2.Describe();
  const std::unique_ptr<Surface> shotC = Shot(refused, "shot.png");
  const Surface& c = *shotC;
  ASSERT_EQ(c.Width, kW);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(test::PixelAt(c, x, y), test::PixelAt(a, x, y)) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Video, AcceleratedProcessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Xvfb") : std::string("Offscreen");
                         });

// ---- the transitions ----

constexpr int32_t kSide = 240;
constexpr uint32_t kRed = 0xC03020;
constexpr uint32_t kBlue = 0x2040C0;

struct Family {
  const char* name;
  const char* command;  // the transition, with its time
  int32_t hold;         // the step captured as the middle frame
  // How the accelerated road draws the family: like the software road, ahead
  // of it (the sweeping blinds' transmittance passes 1000 before their last
  // front), or unseen (no accelerated form: the old picture stays until the
  // end).
  enum Road { kAlike, kAhead, kUnseen } road;
};
const Family kFamilies[] = {
    {"dissolve", "Transition(1, 10)", 8, Family::kAlike},
    {"crossfade", "Transition(2, 10)", 4, Family::kAlike},
    {"wipe from the left", "Transition(3, 10)", 15, Family::kAlike},
    {"wipe from the bottom", "Transition(6, 10)", 15, Family::kAlike},
    {"blinds from the right", "Transition(8, 10)", 8, Family::kAlike},
    {"sweeping blinds from the top", "Transition(13, 10)", 15, Family::kAhead},
    {"soft diagonal wipe", "Transition(15, 10)", 23, Family::kUnseen},
    {"tiles of 32", "Transition(20, 10)", 32, Family::kUnseen},
    {"quadrants", "Transition(21, 10)", 1, Family::kUnseen},
    {"split wipe", "Transition(24, 10)", 1, Family::kUnseen},
    {"opening", "Transition(27, 10)", 0, Family::kUnseen},
    {"push to the right", "Transition(30, 600)", 120, Family::kAlike},
    {"push up", "Transition(31, 600)", 120, Family::kAlike},
    {"hard rule", "UserTransition(1, \"rule.bmp\", 1280)", 128, Family::kAlike},
    {"soft rule", "UserTransition(2, \"rule.bmp\", 1280)", 128, Family::kAlike},
};

// How far a frame has gone from the old colour to the new, 0 to 1, averaged
// over its pixels.
double Progress(const Surface& shot, uint32_t from, uint32_t to) {
  double sum = 0;
  double length = 0;
  for (int shift : {0, 8, 16}) {
    const double d = static_cast<double>((to >> shift) & 0xFF) - static_cast<double>((from >> shift) & 0xFF);
    length += d * d;
  }
  for (int32_t y = 0; y < shot.Height; ++y) {
    for (int32_t x = 0; x < shot.Width; ++x) {
      const uint32_t p = test::PixelAt(shot, x, y);
      double dot = 0;
      for (int shift : {0, 8, 16}) {
        const double d = static_cast<double>((to >> shift) & 0xFF) - static_cast<double>((from >> shift) & 0xFF);
        dot += (static_cast<double>((p >> shift) & 0xFF) - static_cast<double>((from >> shift) & 0xFF)) * d;
      }
      sum += std::clamp(dot / length, 0.0, 1.0);
    }
  }
  return sum / (static_cast<double>(shot.Width) * shot.Height);
}

void TransitionGameWrite(const TempDir& game, int32_t mode) {
  game.Write("default.ini", "WindowSize = 240 240\n");
  game.Write("red.bmp", Bytes(test::BmpSolid(kSide, kSide, kRed)));
  game.Write("blue.bmp", Bytes(test::BmpSolid(kSide, kSide, kBlue)));
  // White on the left to black on the right: light pixels change first.
  test::BmpSpec rule;
  rule.width = rule.height = kSide;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x)
      rule.pixels.push_back((255u - static_cast<uint32_t>(x * 255 / (kSide - 1))) * 0x010101u);
  }
  game.Write("rule.bmp", Bytes(test::BmpEncode(rule)));
  std::string script = "GraphicLoad(0, \"red.bmp\")\n";
  std::string driver;
  bool blue = true;
  for (const Family& f : kFamilies) {
    script += "DrawStop()\nGraphicLoad(0, \"" + std::string(blue ? "blue" : "red") + ".bmp\")\n" + f.command +
              "\nKeyWait()\n";
    blue = !blue;
  }
  for (size_t i = 0; i < std::size(kFamilies); ++i) {
    const std::string n = std::to_string(i);
    driver += "hold " + std::to_string(kFamilies[i].hold) + "\n";
    if (i > 0) driver += "key RETURN\n";
    driver += "wait\ncapture mid" + n + ".png\nrelease\nwait\ncapture end" + n + ".png\n";
  }
  driver += "close\n";
  game.Write("start.krs", script);
  DrawingModeSave(game, mode);
  game.Write("driver.txt", driver);
}

TEST(AcceleratedTransitionsTest, EveryFamilysMiddleAndEndFramesMatchTheSoftwareRoad) {
  TempDir software("kiru-transitions0");
  TransitionGameWrite(software, 0);
  TempDir accelerated("kiru-transitions1");
  TransitionGameWrite(accelerated, 1);
  for (const TempDir* game : {&software, &accelerated}) {
    test::EngineRunOptions options;
    options.args = {game->path()};
    options.workingDirectory = game->path();
    options.env["KIRU_DRIVER"] = game->Path("driver.txt");
    options.env["KIRU_MESSAGEBOX_ANSWERS"] = "ok";
    options.timeLimitSeconds = 180;
    const test::EngineRunResult r = test::RunEngine(options);
    ASSERT_TRUE(r.ExitedWith(0)) << r.Describe();
    ASSERT_NE(r.err.find(game == &software ? kSoftwareLine : kOpenGlLine), std::string::npos) << r.Describe();
    ASSERT_EQ(r.err.find("capture: no present"), std::string::npos) << r.Describe();
  }
  // The middle frames: as far from the old picture to the new on both roads
  // within 0.15 of the way (the roads step through their patterns a little
  // differently); a family without an accelerated form shows the old picture
  // there until its end. The end frames: the new picture on both.
  uint32_t from = kRed;
  uint32_t to = kBlue;
  for (size_t i = 0; i < std::size(kFamilies); ++i) {
    const Family& f = kFamilies[i];
    SCOPED_TRACE(f.name);
    const std::string n = std::to_string(i);
    const double ps = Progress(*Shot(software, "mid" + n + ".png"), from, to);
    const double pa = Progress(*Shot(accelerated, "mid" + n + ".png"), from, to);
    EXPECT_GT(ps, 0.15);
    EXPECT_LT(ps, 0.85);
    switch (f.road) {
      case Family::kAlike:
        EXPECT_NEAR(pa, ps, 0.15);
        break;
      case Family::kAhead:
        EXPECT_GE(pa, ps - 0.15);
        break;
      case Family::kUnseen:
        EXPECT_EQ(pa, 0.0);
        break;
    }
    for (const TempDir* game : {&software, &accelerated}) {
      const std::unique_ptr<Surface> end = Shot(*game, "end" + n + ".png");
      ASSERT_EQ(end->Width, kSide);
      EXPECT_EQ(Progress(*end, from, to), 1.0);
    }
    std::swap(from, to);
  }
}

}  // namespace
}  // namespace kiru
