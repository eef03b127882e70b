// The accelerated picture on a real OpenGL context (Mesa's llvmpipe on SDL's
// offscreen driver): scenes recorded by the graphics layer's renderer and
// drawn by the window's presenter, read back and compared with the software
// road and with the arithmetic the programs are to have: point-sampled
// images pixel for pixel, the filters, the hard rule exact on 8-bit values,
// the soft rule, the view offset, the picture letterboxed in a larger
// output and the pointer mapped onto it, the capture, a context made anew,
// a modal UI and a movie's frame drawn over the picture (both kept through
// a context made anew).
#include "platform/gl_presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/accelerated.h"
#include "graphics/compose.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/tiles.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/movie_picture.h"
#include "platform/video.h"
#include "platform/video_gl.h"
#include "platform/video_sdl.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"

// Sanitizer builds: what the GL driver and its libraries keep for the life
// of the process is theirs (the engine's own program says the same).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libGL.so\n"
         "leak:libglapi\n"
         "leak:libgbm\n"
         "leak:_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libdbus-1.so\n";
}

namespace kiru {
namespace {

using test::PixelSet;
using test::SolidFill;

constexpr int32_t W = 160;
constexpr int32_t H = 120;

class Recorder : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    if (msg == WM_MOUSEMOVE) moves.push_back({LParamX(lParam), LParamY(lParam)});
    return 0;
  }
  std::vector<std::pair<int32_t, int32_t>> moves;
};

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// The largest difference of one colour channel.
int Difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16}) most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

// A w x h image of pseudo-random colours.
void NoiseFill(Surface& surface, int32_t w, int32_t h, uint32_t seed) {
  SolidFill(surface, w, h, 0);
  test::FixtureRandom random(seed);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) PixelSet(surface, x, y, random.Next() & 0x00FFFFFFu);
  }
}

class GlPresenterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    unsetenv("KIRU_NO_OPENGL");
    ASSERT_TRUE(PlatformInit());
  }
  void SetUp() override {
    VideoWindowStyle style;
    style.accelerated = true;
    window = VideoWindow::Create(&target, "gl", 0, 0, W, H, style);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Accelerated()) << window->AcceleratedFailure();
    ASSERT_TRUE(window->PictureCreate(W, H));
    ASSERT_TRUE(WindowScreenSurfacesCreate(screen, W, H));
    AcceleratedRoadInstall(true);
  }
  void TearDown() override {
    AcceleratedRoadInstall(false);
    delete window;
    std::vector<TileSetUpload> uploads;
    std::vector<TileSetRelease> releases;
    DrawTilesGet().Take(uploads, releases);
  }

  LayerList& list() { return *screen.Layers; }
  GraphicLayer* Layer(int32_t number, double x = 0, double y = 0) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* layer = LayerCreate(list(), number);
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return layer;
  }
  GraphicLayer* Noise(int32_t number, int32_t w, int32_t h, double x = 0, double y = 0, uint32_t seed = 7) {
    GraphicLayer* layer = Layer(number, x, y);
    NoiseFill(layer->Image, w, h, seed);
    return layer;
  }

  // One screen update drawn by the window: what it shows at the picture's size.
  std::vector<uint32_t> Shown() {
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      DirtyRectAll(list());
      ScreenUpdate(screen);
    }
    std::shared_ptr<const DrawList> drawn;
    std::shared_ptr<DrawCapture> capture;
    screen.Presented.AcceleratedTake(drawn, capture);
    if (capture != nullptr) window->DrawCaptureRun(*capture);
    window->DrawListShow(drawn);
    std::vector<uint32_t> pixels;
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_TRUE(window->ShownPictureRead(pixels, w, h));
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    return pixels;
  }
  // The same scene composed by software (as a thumbnail is, beside the
  // accelerated road), rows top-down.
  std::vector<uint32_t> Software() {
    Surface target;
    target.SurfaceCreate(W, H, 32);
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      LayerListCompose(list(), target, ScreenRect{0, 0, W, H}, kLayerNumberMax, kLayerNumberMin, kComposeSoftware);
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) pixels[static_cast<size_t>(y) * W + x] = test::PixelAt(target, x, y);
    }
    return pixels;
  }

  Recorder target;
  VideoWindow* window = nullptr;
  WindowScreen screen;
};

TEST_F(GlPresenterTest, PointSampledImagesArePixelForPixelThoseOfTheSoftwareRoad) {
  Noise(1, W, H, 0, 0, 1);
  // A checker of single pixels crossing tile edges, at an odd place.
  GraphicLayer* checker = Layer(2, 13, 7);
  SolidFill(checker->Image, 70, 50, 0xFFFFFF);
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 70; ++x) {
      if ((x + y) % 2 != 0) PixelSet(checker->Image, x, y, 0x000000);
    }
  }
  // A masked image (opaque or transparent pixels) and a colour-keyed one.
  GraphicLayer* masked = Noise(3, 40, 30, 90, 60, 3);
  test::MaskAdd(masked->Image, 0, kSurfaceMasked);
  test::FixtureRandom random(5);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      if (random.Next() % 3 == 0) test::MaskSet(masked->Image, x, y, 0x00FFFFFF);
    }
  }
  GraphicLayer* keyed = Noise(4, 33, 33, 120, 5, 4);
  PixelSet(keyed->Image, 0, 32, 0x00FF00FF);  // the bottom-left pixel is the key
  for (int32_t i = 0; i < 33; ++i) PixelSet(keyed->Image, i, i, 0x00FF00FF);
  keyed->Image.Kind = kSurfaceColorKey;
  // A sprite showing a rectangle of a sheet, crossing the sheet's tiles.
  GraphicLayer* holder = Layer(5, 5, 80);
  auto sprite = std::make_unique<Sprite>();
  auto sheet = std::make_shared<Surface>();
  NoiseFill(*sheet, 64, 64, 9);
  SpriteSurfaceOwn(*sprite, sheet);
  sprite->Kind = kSpriteOwnedImage;
  sprite->X = 3;
  sprite->Y = 4;
  sprite->SourceRect = {10, 20, 50, 44};
  sprite->W = 40;
  sprite->H = 24;
  sprite->Visible = 1;
  LayerSpriteAdd(*holder, std::move(sprite));

  const std::vector<uint32_t> shown = Shown();
  const std::vector<uint32_t> software = Software();
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      ASSERT_EQ(shown[y * W + x], software[y * W + x]) << "at " << x << ", " << y;
    }
  }
}

TEST_F(GlPresenterTest, FiltersHaveTheirProgramsArithmeticAndKeepTheLayersTransmittance) {
  struct Case {
    const char* name;
    int32_t kind;
    double transmittance;
  };
  const Case cases[] = {
      {"grey", kSurfaceFilterGrey, 0},
      {"sepia", kSurfaceFilterSepia, 0},
      {"negative", kSurfaceFilterNegative, 0},
      {"grey, half transparent", kSurfaceFilterGrey, 500},
      {"sepia at 800", kSurfaceFilterSepia, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      LayerListClear(list());
    }
    GraphicLayer* image = Noise(10, W, H);
    image->Transmittance = c.transmittance;
    GraphicLayer* filter = Layer(20);
    filter->Image.Kind = c.kind;
    const std::vector<uint32_t> shown = Shown();
    const double a = static_cast<int32_t>(255 - c.transmittance * 0.255) / 255.0;
    for (int32_t y = 0; y < H; y += 3) {
      for (int32_t x = 0; x < W; x += 3) {
        const uint32_t p = test::PixelAt(image->Image, x, y);
        const double r = Channel(p, 16) / 255.0;
        const double g = Channel(p, 8) / 255.0;
        const double b = Channel(p, 0) / 255.0;
        const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
        uint32_t expected = 0;
        if (c.kind == kSurfaceFilterGrey) expected = Rgb(grey * a, grey * a, grey * a);
        if (c.kind == kSurfaceFilterSepia) expected = Rgb(grey * 0.941 * a, grey * 0.784 * a, grey * 0.569 * a);
        if (c.kind == kSurfaceFilterNegative) expected = Rgb((1 - r) * a, (1 - g) * a, (1 - b) * a);
        ASSERT_LE(Difference(shown[y * W + x], expected), 1) << "at " << x << ", " << y;
      }
    }
  }
}

// The hard rule keeps a texel where its pattern value P is at most the
// overlay's opacity A = trunc(255 - T x 0.255); the soft rule draws it with
// opacity (2A - P) / 255, clamped.
TEST_F(GlPresenterTest, RuleProgramsOnEveryPatternValue) {
  constexpr uint32_t kBehind = 0x204060;
  constexpr uint32_t kOld = 0xC08040;
  GraphicLayer* behind = Layer(1);
  SolidFill(behind->Image, W, H, kBehind);
  GraphicLayer* rule = Layer(2);
  SolidFill(rule->Image, W, H, kOld);
  test::MaskAdd(rule->Image, 0, kSurfaceMasked);
  auto pattern = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x + W * y) % 256); };
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) test::MaskSet(rule->Image, x, y, (255 - pattern(x, y)) * 0x010101u);
  }
  for (const int32_t drawType : {kDrawTypeRuleHard, kDrawTypeRuleSoft}) {
    for (const double t : {0.0, 300.0, 500.0, 999.0, 1000.0}) {
      SCOPED_TRACE(std::to_string(drawType) + " at " + std::to_string(t));
      rule->Image.DrawType = drawType;
      rule->Transmittance = t;
      const int32_t a = static_cast<int32_t>(255 - t * 0.255);
      const std::vector<uint32_t> shown = Shown();
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          const int32_t p = static_cast<int32_t>(pattern(x, y));
          const uint32_t got = shown[y * W + x];
          if (drawType == kDrawTypeRuleHard) {
            ASSERT_EQ(got, p <= a ? kOld : kBehind) << "P " << p << " A " << a;
          } else {
            const double o = std::clamp(2 * a - p, 0, 255) / 255.0;
            const uint32_t expected = Rgb((0xC0 * o + 0x20 * (1 - o)) / 255, (0x80 * o + 0x40 * (1 - o)) / 255,
                                          (0x40 * o + 0x60 * (1 - o)) / 255);
            ASSERT_LE(Difference(got, expected), 1) << "P " << p << " A " << a;
          }
        }
      }
    }
  }
}

TEST_F(GlPresenterTest, AViewOffsetOfTenMovesThePictureUpTenPixels) {
  Noise(1, W, H);
  const std::vector<uint32_t> still = Shown();
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    list().ViewOffset[1] = 10;
  }
  const std::vector<uint32_t> moved = Shown();
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      ASSERT_EQ(moved[y * W + x], y + 10 < H ? still[(y + 10) * W + x] : 0u) << x << ", " << y;
    }
  }
}

TEST_F(GlPresenterTest, ALargerOutputLetterboxesThePictureAndThePointerFollowsIt) {
  GraphicLayer* layer = Layer(1);
  SolidFill(layer->Image, W, H, 0x3050A0);
  // A window larger than its picture: k = min(400 / 160, 200 / 120), the
  // picture 267 x 200 at x 67.
  delete window;
  VideoWindowStyle style;
  style.accelerated = true;
  window = VideoWindow::Create(&target, "gl", 0, 0, 400, 200, style);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->Accelerated());
  ASSERT_TRUE(window->PictureCreate(W, H));
  DrawTilesGet().DropAll();  // the tiles of the first window went with it
  const std::vector<uint32_t> shown = Shown();
  for (const uint32_t p : shown) ASSERT_EQ(p, 0x3050A0u);
  GlPresenter* presenter = VideoGlOf(*window)->presenter.get();
  ASSERT_NE(presenter, nullptr);
  presenter->Draw(VideoGlOf(*window)->list.get(), nullptr);
  std::vector<uint32_t> output;
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(presenter->OutputRead(output, w, h));
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 200);
  for (const int32_t x : {0, 30, 65, 335, 399}) EXPECT_EQ(output[100 * 400 + x], 0u) << "bar at " << x;
  for (const int32_t x : {68, 200, 332}) EXPECT_EQ(output[100 * 400 + x], 0x3050A0u) << "picture at " << x;

  // Pointer positions arrive in the picture's pixels.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = SDL_GetWindowID(VideoWindowSdl(*window));
  for (const auto& [x, y] : {std::pair{200, 100}, std::pair{67, 0}, std::pair{20, 100}}) {
    motion.motion.x = x;
    motion.motion.y = y;
    VideoSdlEventDeliver(motion);
  }
  ASSERT_EQ(target.moves.size(), 3u);
  EXPECT_EQ(target.moves[0], std::make_pair(80, 60));
  EXPECT_EQ(target.moves[1], std::make_pair(0, 0));
  EXPECT_LT(target.moves[2].first, 0);  // over a bar: outside the picture
}

TEST_F(GlPresenterTest, TheCaptureIsThePictureShown) {
  Noise(1, W, H);
  Noise(2, 50, 40, 30.5, 20, 11)->Transmittance = 400;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    list().CaptureRequested = 1;
  }
  const std::vector<uint32_t> shown = Shown();  // the capture runs on the way
  Shown();                                      // and the next update keeps it
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  EXPECT_EQ(list().CaptureRequested, 0);
  int32_t w = 0;
  int32_t h = 0;
  const std::vector<uint32_t>* captured = CapturedPicture(w, h);
  ASSERT_NE(captured, nullptr);
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  EXPECT_EQ(*captured, shown);
}

TEST_F(GlPresenterTest, AContextMadeAnewBringsEveryTileBackFromItsImage) {
  Noise(1, W, H);
  Noise(2, 33, 70, 40, 10, 12);
  const std::vector<uint32_t> before = Shown();
  const uint64_t uploaded = window->AcceleratedStats().tileSetsUploaded;
  const uint64_t generation = DrawTilesGet().Generation();
  ASSERT_TRUE(window->AcceleratedRecreate());
  EXPECT_GT(DrawTilesGet().Generation(), generation);
  const std::vector<uint32_t> after = Shown();
  EXPECT_EQ(window->AcceleratedStats().tileSetsUploaded, 2 * uploaded);  // every image's tiles once more
  EXPECT_EQ(after, before);
}

TEST_F(GlPresenterTest, AModalUiIsDrawnOverThePicture) {
  GraphicLayer* layer = Layer(1);
  SolidFill(layer->Image, W, H, 0x336699);
  const std::vector<uint32_t> before = Shown();
  {
    ModalUi ui(*window, UiFontFilesFind({}), 14.0f, {"OK"});
    ui.Frame([] {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(60, 40));
      ImGui::Begin("box", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("OK");
      ImGui::End();
    });
    std::vector<uint32_t> shown;
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(window->ShownPictureRead(shown, w, h));
    int covered = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        const bool inBox = x >= 20 && x < 80 && y >= 20 && y < 60;
        if (inBox) {
          if (shown[y * W + x] != 0x336699u) ++covered;
        } else {
          ASSERT_EQ(shown[y * W + x], 0x336699u) << x << ", " << y;
        }
      }
    }
    EXPECT_GT(covered, 60 * 40 / 2);
    // A new context: the UI's font texture comes along.
    ASSERT_TRUE(window->AcceleratedRecreate());
    EXPECT_EQ(Shown(), shown);
  }
  EXPECT_EQ(Shown(), before);
}

TEST_F(GlPresenterTest, AMoviesFrameCoversThePictureThroughANewContextAndGoesWithTheMovie) {
  GraphicLayer* layer = Layer(1);
  SolidFill(layer->Image, W, H, 0x336699);
  const std::vector<uint32_t> scene = Shown();
  const uint64_t held = window->AcceleratedStats().uiTextures;
  MoviePictureBind(window, [] { return true; });
  const std::vector<uint32_t> red(8 * 6, 0xC02010u);
  ASSERT_TRUE(MoviePictureFrameSet(red.data(), 8, 6, 8));
  MoviePictureShow(true);
  ASSERT_TRUE(MoviePictureTake());
  const std::vector<uint32_t> movie(static_cast<size_t>(W) * H, 0xC02010u);  // stretched over all of it
  EXPECT_EQ(Shown(), movie);
  EXPECT_EQ(window->AcceleratedStats().uiTextures, held + 1);
  // A new context (a switch of the screen mode): the frame's texture is
  // made again, not a second one beside it.
  ASSERT_TRUE(window->AcceleratedRecreate());
  EXPECT_EQ(Shown(), movie);
  EXPECT_EQ(window->AcceleratedStats().uiTextures, held + 1);
  // The movie over: the scene, and the texture gone.
  MoviePictureShow(false);
  EXPECT_EQ(Shown(), scene);
  EXPECT_EQ(window->AcceleratedStats().uiTextures, held);
  MoviePictureUnbind(window);
}

}  // namespace
}  // namespace kiru
