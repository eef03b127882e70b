// Sprites and text windows in the running engine, headless: game folders
// whose start scripts make a numbered sprite and wait for its animation, and
// write one line of Japanese text in each glyph style into its own text
// layer. The test driver captures the picture while the game waits; Esc and
// the default OK of the closing box then end the game, which also ends the
// sprite wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/surface.h"
#include "graphics/text_layout.h"
#include "platform/text.h"
#include "support/driven_game.h"
#include "support/engine_runner.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr uint32_t kGround = 0x808080;
constexpr uint32_t kInk = 0xFFFFFF;  // a layer's text colour until set

// 32 x 16: a red square and a blue square; group 0 plays them once forward,
// ten minutes each.
std::vector<uint8_t> SlowSprite() {
  test::BmpSpec spec;
  spec.width = 32;
  spec.height = 16;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) spec.pixels.push_back(x < 16 ? 0xFF0000u : 0x0000FFu);
  }
  const std::vector<uint8_t> cells =
      test::CellTableEncode({{0, 0, 16, 16, 600000, 4, 0, 0}, {16, 0, 16, 16, 600000, 0, 0, 0}});
  return test::KrgEncode({test::BmpEncode(spec), {}, cells, 0, 64, false});
}

// Runs the game folder with a driver that waits for the game to block,
// captures the picture into `shot` and presses Esc.
test::EngineRunResult GameRun(test::TempDir& game, Surface& shot) {
  game.Write("default.ini", "WindowSize = 640 480\n");
  game.Write("back.bmp", test::BmpSolid(kW, kH, kGround));
  game.Write("spin.krg", SlowSprite());
  game.Write("driver.txt", "wait\ncapture shot.png\nkey ESCAPE\n");
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.workingDirectory = game.path();
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  test::EngineRunResult result = test::RunEngine(options);
  if (game.Exists("shot.png")) test::SurfaceLoadHostFile(shot, game.Path("shot.png"));
  return result;
}

uint32_t At(const Surface& s, int32_t x, int32_t y) { return s.ColorRow(y)[x] & 0xFFFFFF; }

TEST(SpriteEngine, ANumberedSpriteShowsAndItsWaitEndsWithTheGame) {
  test::TempDir game("kiru-sprite");
  game.Write("start.krs",
             "GraphicLoad(0, \"back.bmp\")\n"
             "GraphicLoadHide(40, \"spin.krg\")\n"
             "SpriteCreate(11, 1, 100, 50, 40, 0)\n"
             "SpriteCreate(11, 2, 300, 50, 40, 0)\n"
             "SpriteDelete(11, 2)\n"
             "SpriteMotionWait(11, 1)\n"
             "ScriptExit(1)\n");
  Surface shot;
  const test::EngineRunResult result = GameRun(game, shot);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.HasBox("確認", "終了します。よろしいですか？")) << result.Describe();
  ASSERT_EQ(shot.Kind, kSurfaceOpaque) << result.Describe();
  ASSERT_EQ(shot.Width, kW);
  // The first cell of the sprite where it was made, the deleted one gone.
  EXPECT_EQ(At(shot, 100, 50), 0xFF0000u);
  EXPECT_EQ(At(shot, 115, 65), 0xFF0000u);
  EXPECT_EQ(At(shot, 116, 65), kGround);
  EXPECT_EQ(At(shot, 99, 50), kGround);
  EXPECT_EQ(At(shot, 300, 50), kGround);
}

// Layers 30 to 33 at x 20 and y 40, 100, 160, 220 hold one line each in the
// styles plain, antialiased, shadow and border: the default white text with
// the default black shadow and border, over a grey ground.
constexpr int32_t kStyleCount = 4;
int32_t BandTop(int style) { return 40 + 60 * style; }
const char* const kLine = "あ漢Ａ字A";

// The scene the script leaves, made here with the same fonts.
void ExpectedCompose(const test::TempDir& game, Surface& picture) {
  LayerList list;
  GraphicLayer* back = LayerCreate(list, 0);
  ASSERT_TRUE(test::SurfaceLoadHostFile(back->Image, game.Path("back.bmp")));
  back->Visible = 1;
  for (int32_t number : {10, 11}) LayerCreate(list, number)->Visible = 1;
  const std::string line = Utf8ToSjis(kLine);
  for (int i = 0; i < kStyleCount; ++i) {
    GraphicLayer* layer = LayerCreate(list, 30 + i);
    layer->X = 20;
    layer->Y = BandTop(i);
    layer->Visible = 1;
    layer->TextRect = {0, 0, 600, 48};
    LayerTextCursorReset(*layer);
    for (const char* p = line.c_str(); *p != '\0'; p = SjisNext(p)) {
      ASSERT_TRUE(LayerTextCharPut(*layer, p, 0, kInk, i + 1, -1, -1));
    }
  }
  picture.SurfaceCreate(kW, kH, 32);
  picture.SurfaceFill(0xFFFFFF);
  LayerListCompose(list, picture, ScreenRect{0, 0, kW, kH}, kLayerNumberMax, kLayerNumberMin, 0);
}

TEST(TextEngine, EachGlyphStyleShowsInItsTextLayer) {
  std::string script = "GraphicLoad(0, \"back.bmp\")\nGraphicLoadHide(40, \"spin.krg\")\n";
  for (int i = 0; i < kStyleCount; ++i) {
    const std::string layer = std::to_string(30 + i);
    script += "GraphicLoad(" + layer + ")\nGraphicMove(" + layer + ", 20, " + std::to_string(BandTop(i)) +
              ")\nGraphicTextRect(" + layer + ", 0, 0, 600, 48)\nGraphicShow(" + layer + ")\nFontSet(" + layer +
              ", 0)\nDefaultFontEffect(" + std::to_string(i) + ")\nStrOutNW(" + layer + ", \"" + Utf8ToSjis(kLine) +
              "\")\n";
  }
  script += "SpriteCreateHide(11, 1, 0, 0, 40, 0)\nSpriteMotionWait(11, 1)\n";
  test::TempDir game("kiru-text");
  game.Write("start.krs", script);
  Surface shot;
  const test::EngineRunResult result = GameRun(game, shot);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  ASSERT_EQ(shot.Kind, kSurfaceOpaque) << result.Describe();
  ASSERT_EQ(shot.Width, kW);
  ASSERT_EQ(shot.Height, kH);

  // Each band has text; the plain one only the text colour on the ground,
  // the antialiased one grey edges too, the shadow and border ones dark marks.
  for (int i = 0; i < kStyleCount; ++i) {
    SCOPED_TRACE("style " + std::to_string(i + 1));
    int ink = 0, between = 0, dark = 0;
    for (int32_t y = BandTop(i); y < BandTop(i) + 56; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t c = At(shot, x, y);
        if (c == kGround) continue;
        if (c == kInk) {
          ++ink;
        } else if ((c & 0xFF) > (kGround & 0xFF)) {
          ++between;
        } else {
          ++dark;
        }
      }
    }
    EXPECT_GT(ink, 20);
    if (i == 0) {
      EXPECT_EQ(between, 0);
    } else if (i == 1) {
      EXPECT_GT(between, 0);
    }
    EXPECT_EQ(dark > 0, i >= 2);
  }

  // And the whole picture is the scene composed here.
  Surface expected;
  ExpectedCompose(game, expected);
  int mismatches = 0;
  std::string first;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      if (At(shot, x, y) == At(expected, x, y)) continue;
      if (mismatches++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(At(shot, x, y)) +
                ", want " + std::to_string(At(expected, x, y));
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "first difference at " << first;
}

// A game without images: the window starts white and the text of its
// default window is white until a script gives it a colour, so the page
// shows nothing; with a colour the text shows on the white.
TEST(TextEngine, WithoutImagesTheDefaultTextIsWhiteOnTheWhiteWindow) {
  const struct {
    const char* colour;  // the script's TextColor line, or ""
    uint32_t ink;        // the colour the text shows in, or white for none
  } cases[] = {
      {"", 0xFFFFFF},
      {"TextColor(0x000080)\n", 0x000080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    test::TempDir game("kiru-plain");
    game.Write("start.krs", std::string(c.colour) + "StrOut(\"" + Utf8ToSjis("漢字のテキスト") + "\")\nKeyWait()\n");
    const test::DrivenGame run = test::DrivenGameRun(game, "idle 1000\ncapture 0.png\nkey ESCAPE\n", 1);
    ASSERT_TRUE(run.result.ExitedWith(0)) << run.result.Describe();
    const Surface& shot = run.shots[0];
    ASSERT_EQ(shot.Width, kW) << run.result.Describe();
    // The glyphs lie in the default text window: (24, 382) plus its text
    // rectangle (10, 5) to (586, 78).
    int32_t inked = 0, inkedOutside = 0, fullInk = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const bool inText = x >= 34 && x < 610 && y >= 387 && y < 460;
        const uint32_t p = At(shot, x, y);
        if (p == 0xFFFFFFu) continue;
        ++(inText ? inked : inkedOutside);
        fullInk += p == c.ink ? 1 : 0;
      }
    }
    EXPECT_EQ(inkedOutside, 0);
    if (c.ink == 0xFFFFFF) {
      EXPECT_EQ(inked, 0);
    } else {
      EXPECT_GT(inked, 300);
      EXPECT_GT(fullInk, 20);
    }
  }
}

}  // namespace
}  // namespace kiru
