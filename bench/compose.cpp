// Whole-frame software composition of a typical scene, at 640 x 480 and at
// 1920 x 1080: an opaque background, two masked characters (one at
// transmittance 300), a colour-keyed text window with 200 masked 24 x 24
// glyph sprites, and an additive layer. The same layers are also composited
// with pixman (OVER, premultiplied a8r8g8b8 sources whose alpha comes from
// the masks; ADD for the additive layer), and the bytes the frame touches
// are copied with memcpy as the floor. Prints the three times and the
// ratios ours / pixman and ours / memcpy at the end.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace kiru {
namespace {

constexpr int kGlyphs = 200;
constexpr int kGlyphSide = 24;
constexpr int kAtlasGlyphs = 16;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Grey mask value (0 opaque .. 255 transparent) of a soft-edged ellipse.
uint32_t EllipseMask(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double dx = (x + 0.5 - w / 2.0) / (w / 2.0);
  const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
  const double r = std::sqrt(dx * dx + dy * dy);
  const double edge = 6.0 / std::min(w, h);  // a few pixels of soft edge
  const double opacity = std::clamp((1.0 - r) / edge, 0.0, 1.0);
  return 255u - static_cast<uint32_t>(opacity * 255.0 + 0.5);
}

uint32_t Grey(uint32_t v) { return v * 0x010101u; }

struct Item {  // one composited piece, for pixman and the byte count
  pixman_image_t* image = nullptr;
  pixman_image_t* mask = nullptr;  // solid alpha for the transmittance
  pixman_op_t op = PIXMAN_OP_OVER;
  int32_t src_x = 0, src_y = 0, x = 0, y = 0, w = 0, h = 0;
};

class BenchScene {
 public:
  BenchScene(int32_t width, int32_t height) : width_(width), height_(height) {
    const double k = height / 480.0;
    auto side = [k](int32_t v) { return static_cast<int32_t>(std::lround(v * k)); };
    target_.SurfaceCreate(width, height, 32);

    // Background: an opaque gradient.
    GraphicLayer* bg = Layer(0, 0, 0);
    bg->Image.SurfaceCreate(width, height, 32);
    for (int32_t y = 0; y < height; ++y) {
      uint32_t* row = bg->Image.ColorRow(y);
      for (int32_t x = 0; x < width; ++x) row[x] = ((x * 255 / width) << 16) | ((y * 255 / height) << 8) | 0x40;
    }
    Add(bg->Image, 0, 0);

    // Two characters with soft masks; the second at transmittance 300.
    const int32_t cw = side(300), ch = side(400);
    for (int i = 0; i < 2; ++i) {
      GraphicLayer* c = Layer(10 + i, side(40) + i * side(280), height - ch);
      Masked(
          c->Image, cw, ch, [&](int32_t x, int32_t y) { return EllipseMask(x, y, cw, ch); },
          [&](int32_t x, int32_t y) { return 0x00C08060u ^ static_cast<uint32_t>((x * 7 + y * 3) & 0x1F); });
      if (i == 1) c->Transmittance = 300;
      Add(c->Image, c->X, c->Y, i == 1 ? 255 - TransmittanceToBlend(300) : 255);
    }

    // The text window: colour key at its rounded corners and a pattern of holes.
    const int32_t tw = side(592), th = side(96);
    GraphicLayer* window = Layer(20, side(24), side(382) - std::max(0, side(382) + th - height));
    window->Image.SurfaceCreate(tw, th, 32);
    const uint32_t key = 0x00FF00FF;
    const int32_t corner = side(12);
    for (int32_t y = 0; y < th; ++y) {
      uint32_t* row = window->Image.ColorRow(y);
      for (int32_t x = 0; x < tw; ++x) {
        const int32_t cx = std::min(x, tw - 1 - x), cy = std::min(y, th - 1 - y);
        const bool round = cx < corner && cy < corner &&
                           (corner - cx) * (corner - cx) + (corner - cy) * (corner - cy) > corner * corner;
        const bool hole = ((x / 8 + y / 8) % 11) == 0;
        row[x] = (round || hole) ? key : 0x00203048u;
      }
    }
    window->Image.ColorRow(th - 1)[0] = key;  // the key is the bottom-left pixel
    window->Image.Kind = kSurfaceColorKey;
    Add(window->Image, window->X, window->Y);

    // 200 glyphs from an atlas of 16, over the window and up the screen.
    atlas_.SurfaceCreate(kGlyphSide * kAtlasGlyphs, kGlyphSide, 32);
    atlas_.SurfaceFill(0x00FFFFFF);
    atlas_.SurfaceMaskCreate();
    for (int32_t y = 0; y < kGlyphSide; ++y) {
      uint32_t* mask = atlas_.MaskRow(y);
      for (int32_t x = 0; x < atlas_.Width; ++x) {
        const uint32_t h = Hash(static_cast<uint32_t>((x / 3) * 977 + (y / 3) * 131 + x / kGlyphSide));
        const bool ink = (h & 3) == 0 && (x % kGlyphSide) > 1 && y > 1 && y < kGlyphSide - 2;
        mask[x] = Grey(ink ? 0 : (h & 0x40) ? 255 : 200 + (h >> 8) % 56);
      }
    }
    atlas_.Kind = kSurfaceMasked;
    Item atlas_item = Pixman(atlas_);
    const int32_t per_row = std::max<int32_t>(1, (tw - 20) / kGlyphSide);
    for (int i = 0; i < kGlyphs; ++i) {
      auto sprite = std::make_unique<Sprite>();
      const int32_t g = i % kAtlasGlyphs;
      sprite->Surface = &atlas_;
      sprite->SourceRect = {g * kGlyphSide, 0, (g + 1) * kGlyphSide, kGlyphSide};
      sprite->W = sprite->H = kGlyphSide;
      sprite->X = 10 + (i % per_row) * kGlyphSide;
      sprite->Y = 5 + (i / per_row) * kGlyphSide - (i / per_row >= 3 ? side(300) : 0);
      sprite->Visible = 1;
      Item item = atlas_item;
      item.src_x = g * kGlyphSide;
      item.x = static_cast<int32_t>(window->X) + sprite->X;
      item.y = static_cast<int32_t>(window->Y) + sprite->Y;
      item.w = item.h = kGlyphSide;
      items_.push_back(item);
      LayerSpriteAdd(*window, std::move(sprite));
    }

    // An additive glow.
    const int32_t aw = side(200);
    GraphicLayer* glow = Layer(30, width - aw - side(20), side(20));
    Masked(
        glow->Image, aw, aw, [&](int32_t x, int32_t y) { return EllipseMask(x, y, aw, aw) | 0x40u; },
        [](int32_t, int32_t) { return 0x00302010u; });
    glow->Image.Kind = kSurfaceAdditive;
    Add(glow->Image, glow->X, glow->Y, 255, PIXMAN_OP_ADD);

    dest_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, nullptr, width * 4);
    for (const Item& item : items_) touched_ += static_cast<size_t>(item.w) * static_cast<size_t>(item.h) * 4;
    copy_from_.assign(touched_, 0x5A);
    copy_to_.assign(touched_, 0);
  }

  ~BenchScene() {
    for (pixman_image_t* image : owned_) pixman_image_unref(image);
    pixman_image_unref(dest_);
  }

  void ComposeOurs() {
    LayerListCompose(list_, target_, ScreenRect{0, 0, width_, height_}, kLayerNumberMax, kLayerNumberMin, 0);
    benchmark::DoNotOptimize(target_.ColorBits);
  }
  void ComposePixman() {
    for (const Item& item : items_) {
      pixman_image_composite32(item.op, item.image, item.mask, dest_, item.src_x, item.src_y, 0, 0, item.x, item.y,
                               item.w, item.h);
    }
    benchmark::DoNotOptimize(pixman_image_get_data(dest_));
  }
  void Copy() {
    std::memcpy(copy_to_.data(), copy_from_.data(), touched_);
    benchmark::DoNotOptimize(copy_to_.data());
  }
  size_t Touched() const { return touched_; }

 private:
  GraphicLayer* Layer(int32_t number, double x, double y) {
    GraphicLayer* layer = LayerCreate(list_, number);
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return layer;
  }

  template <class MaskFn, class ColorFn>
  void Masked(Surface& image, int32_t w, int32_t h, MaskFn mask_of, ColorFn color_of) {
    image.SurfaceCreate(w, h, 32);
    image.SurfaceMaskCreate();
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* color = image.ColorRow(y);
      uint32_t* mask = image.MaskRow(y);
      for (int32_t x = 0; x < w; ++x) {
        color[x] = color_of(x, y);
        mask[x] = Grey(mask_of(x, y) & 0xFF);
      }
    }
    image.Kind = kSurfaceMasked;
  }

  // A premultiplied a8r8g8b8 copy of a Surface: alpha 255 - mask, 0 at
  // colour-key pixels, 255 for opaque images.
  Item Pixman(const Surface& s) {
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.Width, s.Height, nullptr, s.Width * 4);
    auto* bits = pixman_image_get_data(image);
    const uint32_t key = s.ColorKey();
    for (int32_t y = 0; y < s.Height; ++y) {
      const uint32_t* color = s.ColorRow(y);
      const uint32_t* mask = s.HasMask() ? s.MaskRow(y) : nullptr;
      for (int32_t x = 0; x < s.Width; ++x) {
        uint32_t a = 255;
        if (mask) a = 255 - (mask[x] & 0xFF);
        if (s.Kind == kSurfaceColorKey && (color[x] & 0x00FFFFFF) == key) a = 0;
        const uint32_t c = color[x];
        const uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
        bits[static_cast<size_t>(y) * static_cast<size_t>(s.Width) + static_cast<size_t>(x)] =
            (a << 24) | (r << 16) | (g << 8) | b;
      }
    }
    owned_.push_back(image);
    Item item;
    item.image = image;
    item.w = s.Width;
    item.h = s.Height;
    return item;
  }

  void Add(const Surface& s, double x, double y, int32_t alpha = 255, pixman_op_t op = PIXMAN_OP_OVER) {
    Item item = Pixman(s);
    item.x = static_cast<int32_t>(x);
    item.y = static_cast<int32_t>(y);
    item.op = op;
    if (alpha < 255) {
      const uint16_t a = static_cast<uint16_t>(alpha * 257);
      const pixman_color_t solid = {0, 0, 0, a};
      item.mask = pixman_image_create_solid_fill(&solid);
      owned_.push_back(item.mask);
    }
    items_.push_back(item);
  }

  int32_t width_, height_;
  LayerList list_;
  Surface target_;
  Surface atlas_;
  std::vector<Item> items_;
  std::vector<pixman_image_t*> owned_;
  pixman_image_t* dest_ = nullptr;
  size_t touched_ = 0;
  std::vector<uint8_t> copy_from_, copy_to_;
};

// Keeps the console output and remembers each run's time per frame.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;  // name -> ms per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      }
    }
  }
};

const char* const kSizes[][3] = {{"640x480", "640", "480"}, {"1920x1080", "1920", "1080"}};

}  // namespace
}  // namespace kiru

int main(int argc, char** argv) {
  using namespace kiru;
  std::vector<std::unique_ptr<BenchScene>> scenes;
  for (const auto& size : kSizes) {
    scenes.push_back(std::make_unique<BenchScene>(std::atoi(size[1]), std::atoi(size[2])));
    BenchScene* scene = scenes.back().get();
    const std::string name = std::string("Compose/") + size[0];
    benchmark::RegisterBenchmark((name + "/ours").c_str(), [scene](benchmark::State& state) {
      for (auto _ : state) scene->ComposeOurs();
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/pixman").c_str(), [scene](benchmark::State& state) {
      for (auto _ : state) scene->ComposePixman();
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/memcpy").c_str(), [scene](benchmark::State& state) {
      for (auto _ : state) scene->Copy();
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(scene->Touched()));
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-10s %12s %12s %12s %14s %14s\n", "frame", "ours ms", "pixman ms", "memcpy ms", "ours/pixman",
              "ours/memcpy");
  for (const auto& size : kSizes) {
    const std::string name = std::string("Compose/") + size[0];
    const auto ours = reporter.times.find(name + "/ours");
    const auto pix = reporter.times.find(name + "/pixman");
    const auto copy = reporter.times.find(name + "/memcpy");
    if (ours == reporter.times.end() || pix == reporter.times.end() || copy == reporter.times.end()) continue;
    std::printf("%-10s %12.3f %12.3f %12.3f %14.2f %14.2f\n", size[0], ours->second, pix->second, copy->second,
                ours->second / pix->second, ours->second / copy->second);
  }
  benchmark::Shutdown();
  return 0;
}
