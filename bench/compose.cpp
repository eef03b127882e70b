// Whole-frame software composition, at 640 x 480 and at 1920 x 1080, of two
// kinds of scene:
// - a typical scene: an opaque background, two masked characters (one at
//   transmittance 300), a colour-keyed text window with 200 masked 24 x 24
//   glyph sprites, and an additive layer;
// - layer piles: an opaque background and N - 1 soft-masked 300 x 400
//   characters (both scaled with the frame), for N of 1, 8 and 32, half of
//   them with the alpha-channel form of mask a PNG image gives, half with the
//   plain grey form of a BMP mask.
// The same layers are also composited with pixman (OVER, premultiplied
// a8r8g8b8 sources whose alpha comes from the masks; ADD for the additive
// layer), and as the floor the bytes that our blits read from the sources
// (the colour plane, and the mask or the narrow mask where they read it) are
// copied with memcpy.
//
// Each scene has a benchmark for each of the three alone, and one that runs
// them side by side, in turn within every iteration, so that a busy machine
// slows them alike, together with our composition painting every layer in
// full ("every", the way it painted before it painted only what is seen).
// By default every benchmark runs 5 times, interleaved in random order; the
// table at the end gives the medians of the side-by-side runs: the times per
// frame and the ratios ours / pixman, every / pixman and ours / memcpy.
// Google Benchmark's own flags override the repetitions.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/scene_pixels.h"
#include "bench/side_by_side.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace kiru {
namespace {

using bench::EllipseMask;
using bench::Hash;

constexpr int kGlyphs = 200;
constexpr int kGlyphSide = 24;
constexpr int kAtlasGlyphs = 16;

uint32_t Grey(uint32_t v) { return v * 0x010101u; }

// The mask word of grey value m as a PNG alpha channel gives it: the alpha
// 255 - m is kept in the fourth byte.
uint32_t AlphaGrey(uint32_t m) { return Grey(m) | ((255u - m) << 24); }

// Bytes that our blit of the rectangle (x, y, w, h) of a source reads from
// it: the colour plane, and for the kinds with a mask the mask plane, or the
// byte a pixel of its narrow mask; with a narrow mask only within each row's
// span, and no greys in the opaque run that kinds 2 and 5, and kind 4 with a
// plain mask, pass without reading them.
size_t SourceBytes(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) {
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  const bool masked = s.Kind == kSurfaceMasked || s.Kind == kSurfaceAdditive || s.Kind == kSurfaceSubtractive;
  if (!masked) return 4 * pixels;
  const MaskNarrowForm form = s.MaskNarrowFormGet();
  if (form == MaskNarrowForm::None) return 8 * pixels;
  const bool run_reads = s.Kind == kSurfaceAdditive && form == MaskNarrowForm::Alpha;
  size_t bytes = 0;
  for (int32_t row = y; row < y + h; ++row) {
    const MaskRowSpan& span = s.MaskNarrowSpan(row);
    const int32_t b = std::max(span.Begin, x), e = std::min(span.End, x + w);
    if (b >= e) continue;
    const int32_t ob = std::clamp(span.OpaqueBegin, b, e), oe = std::clamp(span.OpaqueEnd, ob, e);
    bytes += static_cast<size_t>(e - b) * 5 - (run_reads ? 0 : static_cast<size_t>(oe - ob));
  }
  return bytes;
}

struct Item {  // one composited piece, for pixman and the byte count
  pixman_image_t* image = nullptr;
  pixman_image_t* mask = nullptr;  // solid alpha for the transmittance
  pixman_op_t op = PIXMAN_OP_OVER;
  int32_t src_x = 0, src_y = 0, x = 0, y = 0, w = 0, h = 0;
  const Surface* ours = nullptr;  // the source our blit reads
};

class BenchScene {
 public:
  // The typical scene.
  static std::unique_ptr<BenchScene> Typical(int32_t width, int32_t height) {
    auto scene = std::unique_ptr<BenchScene>(new BenchScene(width, height));
    scene->BuildTypical();
    scene->Finish();
    return scene;
  }
  // The background and `layers` - 1 characters.
  static std::unique_ptr<BenchScene> Pile(int32_t width, int32_t height, int32_t layers) {
    auto scene = std::unique_ptr<BenchScene>(new BenchScene(width, height));
    scene->BuildPile(layers);
    scene->Finish();
    return scene;
  }

  ~BenchScene() {
    for (pixman_image_t* image : owned_) pixman_image_unref(image);
    pixman_image_unref(dest_);
  }

  void ComposeOurs() {
    LayerListCompose(list_, target_, ScreenRect{0, 0, width_, height_}, kLayerNumberMax, kLayerNumberMin, 0);
    benchmark::DoNotOptimize(target_.ColorBits);
  }
  // Every layer painted in full, one over another: the composition that
  // paints only what is seen gives the same pixels.
  void ComposeEveryLayer() {
    LayerListCompose(list_, target_, ScreenRect{0, 0, width_, height_}, kLayerNumberMax, kLayerNumberMin,
                     kComposeEveryLayer);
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
  BenchScene(int32_t width, int32_t height) : width_(width), height_(height), k_(height / 480.0) {
    target_.SurfaceCreate(width, height, 32);
  }

  int32_t Side(int32_t v) const { return static_cast<int32_t>(std::lround(v * k_)); }

  // An opaque gradient over the whole frame.
  void Background() {
    GraphicLayer* bg = Layer(0, 0, 0);
    bg->Image.SurfaceCreate(width_, height_, 32);
    for (int32_t y = 0; y < height_; ++y) {
      uint32_t* row = bg->Image.ColorRow(y);
      for (int32_t x = 0; x < width_; ++x) row[x] = ((x * 255 / width_) << 16) | ((y * 255 / height_) << 8) | 0x40;
    }
    Add(bg->Image, 0, 0);
  }

  void BuildTypical() {
    Background();

    // Two characters with soft masks; the second at transmittance 300.
    const int32_t cw = Side(300), ch = Side(400);
    for (int i = 0; i < 2; ++i) {
      GraphicLayer* c = Layer(10 + i, Side(40) + i * Side(280), height_ - ch);
      Masked(
          c->Image, cw, ch, [&](int32_t x, int32_t y) { return Grey(EllipseMask(x, y, cw, ch)); },
          [&](int32_t x, int32_t y) { return 0x00C08060u ^ static_cast<uint32_t>((x * 7 + y * 3) & 0x1F); });
      if (i == 1) c->Transmittance = 300;
      Add(c->Image, c->X, c->Y, i == 1 ? 255 - TransmittanceToBlend(300) : 255);
    }

    // The text window: colour key at its rounded corners and a pattern of holes.
    const int32_t tw = Side(592), th = Side(96);
    GraphicLayer* window = Layer(20, Side(24), Side(382) - std::max(0, Side(382) + th - height_));
    window->Image.SurfaceCreate(tw, th, 32);
    const uint32_t key = 0x00FF00FF;
    const int32_t corner = Side(12);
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
    atlas_.MaskNarrowBuild();
    Item atlas_item = Pixman(atlas_);
    const int32_t per_row = std::max<int32_t>(1, (tw - 20) / kGlyphSide);
    for (int i = 0; i < kGlyphs; ++i) {
      auto sprite = std::make_unique<Sprite>();
      const int32_t g = i % kAtlasGlyphs;
      sprite->Surface = &atlas_;
      sprite->SourceRect = {g * kGlyphSide, 0, (g + 1) * kGlyphSide, kGlyphSide};
      sprite->W = sprite->H = kGlyphSide;
      sprite->X = 10 + (i % per_row) * kGlyphSide;
      sprite->Y = 5 + (i / per_row) * kGlyphSide - (i / per_row >= 3 ? Side(300) : 0);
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
    const int32_t aw = Side(200);
    GraphicLayer* glow = Layer(30, width_ - aw - Side(20), Side(20));
    Masked(
        glow->Image, aw, aw, [&](int32_t x, int32_t y) { return Grey(EllipseMask(x, y, aw, aw) | 0x40u); },
        [](int32_t, int32_t) { return 0x00302010u; });
    glow->Image.Kind = kSurfaceAdditive;
    glow->Image.MaskNarrowBuild();
    Add(glow->Image, glow->X, glow->Y, 255, PIXMAN_OP_ADD);
  }

  // Characters standing along the bottom, spread evenly from the left edge to
  // the right one so that neighbours overlap, each a little higher or lower
  // than the next; every character has its own image.
  void BuildPile(int32_t layers) {
    Background();
    const int32_t cw = Side(300), ch = Side(400);
    const int32_t characters = layers - 1;
    for (int32_t i = 0; i < characters; ++i) {
      const int32_t x = characters == 1 ? (width_ - cw) / 2 : i * (width_ - cw) / (characters - 1);
      const int32_t y = height_ - ch - Side(10) * (i % 4);
      GraphicLayer* c = Layer(10 + i, x, y);
      const uint32_t tint = Hash(static_cast<uint32_t>(i) + 1u) & 0x00E0E0E0u;
      const bool png = i % 2 == 0;
      Masked(
          c->Image, cw, ch,
          [&](int32_t px, int32_t py) {
            const uint32_t m = EllipseMask(px, py, cw, ch);
            return png ? AlphaGrey(m) : Grey(m);
          },
          [&](int32_t px, int32_t py) {
            // A PNG image's colour plane keeps the alpha in its fourth byte too.
            const uint32_t alpha = png ? (255u - EllipseMask(px, py, cw, ch)) << 24 : 0u;
            return alpha | (tint ^ static_cast<uint32_t>((px * 7 + py * 3) & 0x1F));
          });
      Add(c->Image, c->X, c->Y);
    }
  }

  void Finish() {
    dest_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, width_, height_, nullptr, width_ * 4);
    for (const Item& item : items_) touched_ += SourceBytes(*item.ours, item.src_x, item.src_y, item.w, item.h);
    copy_from_.assign(touched_, 0x5A);
    copy_to_.assign(touched_, 0);
  }

  GraphicLayer* Layer(int32_t number, double x, double y) {
    GraphicLayer* layer = LayerCreate(list_, number);
    layer->X = x;
    layer->Y = y;
    layer->Visible = 1;
    return layer;
  }

  // A masked image with the given mask and colour words, finished the way
  // the image decoders finish one.
  template <class MaskFn, class ColorFn>
  void Masked(Surface& image, int32_t w, int32_t h, MaskFn mask_of, ColorFn color_of) {
    image.SurfaceCreate(w, h, 32);
    image.SurfaceMaskCreate();
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* color = image.ColorRow(y);
      uint32_t* mask = image.MaskRow(y);
      for (int32_t x = 0; x < w; ++x) {
        color[x] = color_of(x, y);
        mask[x] = mask_of(x, y);
      }
    }
    image.Kind = kSurfaceMasked;
    image.MaskNarrowBuild();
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
    item.ours = &s;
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
  double k_;  // scale of the frame against 640 x 480
  LayerList list_;
  Surface target_;
  Surface atlas_;
  std::vector<Item> items_;
  std::vector<pixman_image_t*> owned_;
  pixman_image_t* dest_ = nullptr;
  size_t touched_ = 0;
  std::vector<uint8_t> copy_from_, copy_to_;
};

// Runs ours, pixman and the memcpy floor one after the other in every
// iteration, in an order that turns each time, so that the three see the
// same load of the machine; reports each one's time per frame and the
// ratios of the sums.
void SideBySide(benchmark::State& state, BenchScene* scene) {
  using Clock = std::chrono::steady_clock;
  double seconds[4] = {0, 0, 0, 0};  // ours, pixman, memcpy, every layer
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      const int which = (turn + k) % 4;
      const Clock::time_point start = Clock::now();
      if (which == 0) scene->ComposeOurs();
      if (which == 1) scene->ComposePixman();
      if (which == 2) scene->Copy();
      if (which == 3) scene->ComposeEveryLayer();
      seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    turn = (turn + 1) % 4;
  }
  const auto per_frame = benchmark::Counter::kAvgIterations;
  state.counters["ours_ms"] = benchmark::Counter(seconds[0] * 1e3, per_frame);
  state.counters["every_ms"] = benchmark::Counter(seconds[3] * 1e3, per_frame);
  state.counters["pixman_ms"] = benchmark::Counter(seconds[1] * 1e3, per_frame);
  state.counters["memcpy_ms"] = benchmark::Counter(seconds[2] * 1e3, per_frame);
  state.counters["ours/pixman"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
  state.counters["every/pixman"] = seconds[1] > 0 ? seconds[3] / seconds[1] : 0;
  state.counters["ours/memcpy"] = seconds[2] > 0 ? seconds[0] / seconds[2] : 0;
}

using kiru::bench::kSideBySide;
constexpr const char* kColumns[] = {"ours_ms",     "every_ms",     "pixman_ms",  "memcpy_ms",
                                    "ours/pixman", "every/pixman", "ours/memcpy"};

// Keeps the console output and remembers the counters of each side-by-side
// benchmark: their medians over the repetitions, or those of its one run.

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
  std::vector<std::unique_ptr<BenchScene>> scenes;
  std::vector<std::string> names;  // the table's rows, in order
  auto add = [&](const std::string& name, std::unique_ptr<BenchScene> made) {
    scenes.push_back(std::move(made));
    names.push_back(name);
    BenchScene* scene = scenes.back().get();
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
    benchmark::RegisterBenchmark((name + kSideBySide).c_str(), [scene](benchmark::State& state) {
      SideBySide(state, scene);
    })->Unit(benchmark::kMicrosecond);
  };
  for (const Size& size : kSizes) {
    add(std::string("Compose/") + size.name, BenchScene::Typical(size.width, size.height));
    for (int32_t layers : kPiles) {
      add(std::string("Layers/") + size.name + "/" + std::to_string(layers),
          BenchScene::Pile(size.width, size.height, layers));
    }
  }
  if (!kiru::bench::SideBySideInitialize(argc, argv)) return 1;
  kiru::bench::SideBySideReporter reporter(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-20s %10s %10s %10s %10s %12s %13s %12s\n", "frame", "ours ms", "every ms", "pixman ms", "memcpy ms",
              "ours/pixman", "every/pixman", "ours/memcpy");
  for (const std::string& name : names) {
    const auto row = reporter.rows.find(name);
    if (row == reporter.rows.end() || row->second.size() != std::size(kColumns)) continue;
    const std::map<std::string, double>& c = row->second;
    std::printf("%-20s %10.3f %10.3f %10.3f %10.3f %12.2f %13.2f %12.2f\n", name.c_str(), c.at("ours_ms"),
                c.at("every_ms"), c.at("pixman_ms"), c.at("memcpy_ms"), c.at("ours/pixman"), c.at("every/pixman"),
                c.at("ours/memcpy"));
  }
  benchmark::Shutdown();
  return 0;
}
