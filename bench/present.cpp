// The frame path at 1920 x 1080, headless (offscreen driver, software
// renderer): a scene of an opaque background and a masked text window is
// composed for its dirty rectangle, handed over to the main thread and
// uploaded into the window's streaming texture, as the engine's screen
// update and its main thread do (ScreenUpdate, then the presented frame's
// Take with VideoWindow::PictureUpload). Measured for a small dirty rectangle
// (a few glyphs, 96 x 48) and for the whole frame, against a bare
// SDL_UpdateTexture of as many bytes into a texture of the same size, in
// interleaved rounds of one run; medians per operation and their ratios.
// The "shown" pair adds what showing costs: what the game window does after
// its upload (VideoWindow::PresentChanged) against SDL_RenderClear,
// SDL_RenderCopy and SDL_RenderPresent after the bare upload.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "bench/scene_pixels.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "platform/messages.h"
#include "platform/video.h"

namespace kiru {
namespace {

using bench::Hash;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kRounds = 15;
constexpr ScreenRect kSmall{400, 900, 496, 948};
constexpr ScreenRect kWhole{0, 0, kWidth, kHeight};

void Fill(Surface& s, int32_t w, int32_t h, uint32_t seed) {
  s.SurfaceCreate(w, h, 32);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = s.ColorRow(y);
    for (int32_t x = 0; x < w; ++x) row[x] = Hash(seed + static_cast<uint32_t>(y * w + x)) & 0x00FFFFFFu;
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Microseconds per call of `op`, `count` calls.
double Time(const std::function<void()>& op, int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) op();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
}

struct Bare {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);

  bool Make() {
    window = SDL_CreateWindow("bare", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
    renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    texture = renderer
                  ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                  : nullptr;
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Hash(static_cast<uint32_t>(i)) & 0x00FFFFFFu;
    return texture != nullptr;
  }
  ~Bare() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
  void Upload(const ScreenRect& r) {
    const SDL_Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    SDL_UpdateTexture(texture, &rect, pixels.data() + static_cast<size_t>(r.top) * kWidth + r.left, kWidth * 4);
  }
  void Show() {
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
};

struct Engine {
  WindowScreen screen;
  VideoWindow* window = nullptr;

  bool Make() {
    if (!WindowScreenSurfacesCreate(screen, kWidth, kHeight)) return false;
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    GraphicLayer* background = LayerCreate(*screen.Layers, 0);
    Fill(background->Image, kWidth, kHeight, 1);
    background->Visible = 1;
    GraphicLayer* text = LayerCreate(*screen.Layers, 10);
    Fill(text->Image, 1600, 300, 2);
    text->Image.SurfaceMaskCreate();
    text->Image.Kind = kSurfaceMasked;
    for (int32_t y = 0; y < 300; ++y) std::fill_n(text->Image.MaskRow(y), 1600, 0x606060u);
    text->X = 160;
    text->Y = 760;
    text->Visible = 1;
    window = VideoWindow::Create(nullptr, "engine", 0, 0, kWidth, kHeight, VideoWindowStyle{});
    return window != nullptr && window->PictureCreate(kWidth, kHeight);
  }
  ~Engine() { delete window; }
  // What the main thread does after the upload (GameWindow::FrameShow).
  void Show(const ScreenRect& r) { ShowOn(*window, r); }
  template <class W>
  static void ShowOn(W& w, const ScreenRect& r) {
    if constexpr (requires { w.PresentChanged(0, 0, 0, 0); }) {
      w.PresentChanged(r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else {
      w.Present();
    }
  }
  // One dirty rectangle composed, handed over and uploaded.
  void Frame(const ScreenRect& r) {
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      DirtyRectAdd(*screen.Layers, r);
      ScreenUpdate(screen);
    }
    VideoWindow& w = *window;
    screen.Presented.Take([&w](const auto& view) {
      const ScreenRect& c = view.Changed;
      if constexpr (requires { view.Pitch; }) {
        w.PictureUpload(c.left, c.top, c.right - c.left, c.bottom - c.top, view.Row(c.top) + c.left, view.Pitch);
      } else {
        w.PictureUpload(c.left, c.top, c.right - c.left, c.bottom - c.top,
                        view.Pixels + static_cast<size_t>(c.top) * view.Width + c.left, view.Width);
      }
    });
  }
};

void FramePath(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!PlatformInit()) {
    state.SkipWithError("no platform");
    return;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Engine engine;
  Bare bare;
  if (!engine.Make() || !bare.Make()) {
    state.SkipWithError("no window");
    return;
  }
  struct Pair {
    const char* name;
    std::function<void()> engine, bare;
    int count;
    std::vector<double> engineUs, bareUs;
  };
  std::vector<Pair> pairs = {
      {"small", [&] { engine.Frame(kSmall); }, [&] { bare.Upload(kSmall); }, 400, {}, {}},
      {"full", [&] { engine.Frame(kWhole); }, [&] { bare.Upload(kWhole); }, 20, {}, {}},
      {"small_shown",
       [&] {
         engine.Frame(kSmall);
         engine.Show(kSmall);
       },
       [&] {
         bare.Upload(kSmall);
         bare.Show();
       },
       40,
       {},
       {}},
      {"full_shown",
       [&] {
         engine.Frame(kWhole);
         engine.Show(kWhole);
       },
       [&] {
         bare.Upload(kWhole);
         bare.Show();
       },
       10,
       {},
       {}},
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (Pair& p : pairs) {
        p.engineUs.push_back(Time(p.engine, p.count));
        p.bareUs.push_back(Time(p.bare, p.count));
      }
    }
  }
  for (const Pair& p : pairs) {
    const double e = Median(p.engineUs);
    const double b = Median(p.bareUs);
    state.counters[std::string(p.name) + "_engine_us"] = e;
    state.counters[std::string(p.name) + "_bare_us"] = b;
    state.counters[std::string(p.name) + "_ratio"] = e / b;
  }
}

BENCHMARK(FramePath)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiru

BENCHMARK_MAIN();
