// Whole frames of drawing mode 1 against the software road, at 640 x 480 and
// at 1920 x 1080, of the layer piles of bench/compose: an opaque background
// and N - 1 soft-masked 300 x 400 characters (scaled with the frame), for N
// of 1, 8 and 32.
//
// The accelerated frame is what the engine does for one frame: the screen
// update records the scene's draw list (holding the GraphicsLock), and the
// window's OpenGL presenter draws it and swaps, waited for to its end
// (glFinish), on SDL's offscreen driver; with Mesa's llvmpipe that is a CPU
// rasteriser, so the ratio says how the road compares on this machine, not
// on a GPU. The software frame composes the same layers into a picture of
// the frame's size. Each side-by-side iteration runs both in turn; the table
// gives the medians: both times per frame, their ratio, and the draw calls
// and tile-set uploads per frame of the accelerated road (after the first
// frame no image is uploaded again: the images do not change). Google
// Benchmark's own flags override the repetitions.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/scene_pixels.h"
#include "bench/side_by_side.h"
#include "graphics/accelerated.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "platform/gl_presenter.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "platform/video_gl.h"

namespace kiru {
namespace {

using bench::EllipseMask;
using bench::Hash;

class GlScene {
 public:
  GlScene(int32_t width, int32_t height, int32_t layers) : width_(width), height_(height) {
    const double k = height / 480.0;
    auto side = [k](int32_t v) { return std::max<int32_t>(1, static_cast<int32_t>(std::lround(v * k))); };
    WindowScreenSurfacesCreate(screen_, width, height);
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    LayerList& list = *screen_.Layers;
    GraphicLayer* back = Layer(list, 0, 0, 0);
    back->Image.SurfaceCreate(width, height, 32);
    for (int32_t y = 0; y < height; ++y) {
      uint32_t* row = back->Image.ColorRow(y);
      for (int32_t x = 0; x < width; ++x) row[x] = Hash(static_cast<uint32_t>(y * width + x)) & 0x00FFFFFFu;
    }
    const int32_t cw = side(300), ch = side(400);
    const int32_t characters = layers - 1;
    for (int32_t i = 0; i < characters; ++i) {
      const int32_t x = characters == 1 ? (width - cw) / 2 : i * (width - cw) / (characters - 1);
      const int32_t y = height - ch - side(10) * (i % 4);
      GraphicLayer* c = Layer(list, 10 + i, x, y);
      const uint32_t tint = Hash(static_cast<uint32_t>(i) + 1u) & 0x00E0E0E0u;
      c->Image.SurfaceCreate(cw, ch, 32);
      c->Image.SurfaceMaskCreate();
      for (int32_t py = 0; py < ch; ++py) {
        uint32_t* color = c->Image.ColorRow(py);
        uint32_t* mask = c->Image.MaskRow(py);
        for (int32_t px = 0; px < cw; ++px) {
          color[px] = tint ^ static_cast<uint32_t>((px * 7 + py * 3) & 0x1F);
          mask[px] = EllipseMask(px, py, cw, ch) * 0x010101u;
        }
      }
      c->Image.Kind = kSurfaceMasked;
      c->Image.MaskNarrowBuild();
    }
    target_.SurfaceCreate(width, height, 32);
  }

  bool Open(MessageTarget* owner) {
    VideoWindowStyle style;
    style.accelerated = true;
    window_.reset(VideoWindow::Create(owner, "bench", 0, 0, width_, height_, style));
    return window_ != nullptr && window_->Accelerated() && window_->PictureCreate(width_, height_);
  }
  void Close() { window_.reset(); }

  // One accelerated frame: recorded, drawn, shown, finished.
  void FrameAccelerated() {
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      DirtyRectAll(*screen_.Layers);
      ScreenUpdate(screen_);
    }
    std::shared_ptr<const DrawList> list;
    std::shared_ptr<DrawCapture> capture;
    screen_.Presented.AcceleratedTake(list, capture);
    window_->DrawListShow(std::move(list));
    VideoGlOf(*window_)->presenter->Finish();
  }
  // The same layers by software.
  void FrameSoftware() {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    LayerListCompose(*screen_.Layers, target_, ScreenRect{0, 0, width_, height_}, kLayerNumberMax, kLayerNumberMin,
                     kComposeSoftware);
    benchmark::DoNotOptimize(target_.ColorBits);
  }
  GlPresenterStats Stats() const { return window_->AcceleratedStats(); }

 private:
  static GraphicLayer* Layer(LayerList& list, int32_t number, double x, double y) {
    GraphicLayer* layer = LayerCreate(list, number);
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return layer;
  }

  int32_t width_, height_;
  WindowScreen screen_;
  Surface target_;
  std::unique_ptr<VideoWindow> window_;
};

class NoTarget : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

void SideBySide(benchmark::State& state, GlScene* scene, MessageTarget* owner) {
  using Clock = std::chrono::steady_clock;
  // A window of its own (the tile store feeds one accelerated window), whose
  // context gets every image's tiles anew on the first frame.
  if (!scene->Open(owner)) {
    state.SkipWithError("no OpenGL window");
    return;
  }
  DrawTilesGet().DropAll();
  scene->FrameAccelerated();
  const GlPresenterStats before = scene->Stats();
  double seconds[2] = {0, 0};  // accelerated, software
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const int which = (turn + k) % 2;
      const Clock::time_point start = Clock::now();
      if (which == 0) scene->FrameAccelerated();
      if (which == 1) scene->FrameSoftware();
      seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    turn = (turn + 1) % 2;
  }
  const GlPresenterStats after = scene->Stats();
  const double frames = std::max<double>(1, static_cast<double>(state.iterations()));
  const auto per_frame = benchmark::Counter::kAvgIterations;
  state.counters["gl_ms"] = benchmark::Counter(seconds[0] * 1e3, per_frame);
  state.counters["software_ms"] = benchmark::Counter(seconds[1] * 1e3, per_frame);
  state.counters["gl/software"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
  state.counters["draws"] = static_cast<double>(after.drawCalls - before.drawCalls) / frames;
  state.counters["uploads"] = static_cast<double>(after.tileSetsUploaded - before.tileSetsUploaded) / frames;
  scene->Close();
}

constexpr const char* kColumns[] = {"gl_ms", "software_ms", "gl/software", "draws", "uploads"};

struct Size {
  const char* name;
  int32_t width, height;
};
constexpr Size kSizes[] = {{"640x480", 640, 480}, {"1920x1080", 1920, 1080}};
constexpr int32_t kPiles[] = {1, 8, 32};

}  // namespace
}  // namespace kiru

int main(int argc, char** argv) {
  using namespace kiru;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!PlatformInit()) {
    std::fprintf(stderr, "bench_gl: no video: %s\n", PlatformErrorText().c_str());
    return 1;
  }
  AcceleratedRoadInstall(true);
  NoTarget owner;
  std::vector<std::unique_ptr<GlScene>> scenes;
  std::vector<std::string> names;
  for (const Size& size : kSizes) {
    for (int32_t layers : kPiles) {
      auto scene = std::make_unique<GlScene>(size.width, size.height, layers);
      const std::string name = std::string("Layers/") + size.name + "/" + std::to_string(layers);
      GlScene* s = scene.get();
      benchmark::RegisterBenchmark((name + bench::kSideBySide).c_str(), [s, &owner](benchmark::State& state) {
        SideBySide(state, s, &owner);
      })->Unit(benchmark::kMicrosecond);
      names.push_back(name);
      scenes.push_back(std::move(scene));
    }
  }
  if (!bench::SideBySideInitialize(argc, argv)) return 1;
  bench::SideBySideReporter reporter(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-20s %10s %12s %12s %10s %10s\n", "frame", "gl ms", "software ms", "gl/software", "draws", "uploads");
  for (const std::string& name : names) {
    const auto row = reporter.rows.find(name);
    if (row == reporter.rows.end() || row->second.size() != std::size(kColumns)) continue;
    const auto& c = row->second;
    std::printf("%-20s %10.3f %12.3f %12.2f %10.1f %10.2f\n", name.c_str(), c.at("gl_ms"), c.at("software_ms"),
                c.at("gl/software"), c.at("draws"), c.at("uploads"));
  }
  benchmark::Shutdown();
  AcceleratedRoadInstall(false);
  return 0;
}
