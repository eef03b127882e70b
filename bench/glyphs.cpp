// Glyph rendering with the FreeType font slots: glyphs per second for each
// style at height 24, and the time to place a 400-character page of Japanese
// text in a text layer.
//
// glyph/24/<style> asks for the characters of a page over and over, as text
// output does; glyph/24/<style>/fresh gives every glyph a text colour of its
// own, so that each one is rendered from the outlines; .../fresh/scalar does
// the same on the plain rows of the border spread and the 4:1 reduction.
// page400/<style> places the same page over and over; page400/<style>/fresh
// gives every character placed a text colour of its own, so that no glyph is
// found kept.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "platform/text.h"
#include "shell/application.h"

namespace {

// Characters of a page of ordinary Japanese prose (kana, kanji, punctuation).
std::vector<std::string> PageCharacters(size_t count) {
  const std::u32string prose =
      U"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
      U"ニャーニャー泣いていた事だけは記憶している。ここで始めて人間というものを見た。";
  std::vector<std::string> characters;
  while (characters.size() < count) {
    for (char32_t c : prose) {
      if (characters.size() == count) break;
      characters.push_back(kiru::Utf32ToSjis(std::u32string(1, c)));
    }
  }
  return characters;
}

void Setup() {
  kiru::ApplicationSettingsReset();
  kiru::FontSlotSettingsReset();
  kiru::FontSlotSettingsGet(0)->Font.Height = 24;
}

void GlyphRender(benchmark::State& state, int32_t style, bool fresh, kiru::BlitPath path) {
  Setup();
  const kiru::BlitPath previous = kiru::FontPathGet();
  if (kiru::FontPathSet(path) != path) {
    state.SkipWithError("path not supported");
    return;
  }
  const std::vector<std::string> characters = PageCharacters(97);
  size_t next = 0;
  int32_t color = 0xFFFFFF;
  for (auto _ : state) {
    kiru::Sprite sprite;
    if (fresh) color = (color + 1) & 0xFFFFFF;
    sprite.TextColor = color;
    sprite.TextStyle = style;
    sprite.ShadowColor = 0;
    sprite.BorderColor = 0;
    if (!kiru::FontGlyphRender(0, sprite, characters[next])) {
      state.SkipWithError("no glyph");
      break;
    }
    benchmark::DoNotOptimize(sprite.Surface);
    next = (next + 1) % characters.size();
  }
  state.SetItemsProcessed(state.iterations());
  kiru::FontPathSet(previous);
}

void PagePlace(benchmark::State& state, int32_t style, bool fresh) {
  Setup();
  const std::vector<std::string> characters = PageCharacters(400);
  kiru::LayerList list;
  kiru::GraphicLayer* layer = kiru::LayerCreate(list, 10);
  layer->TextRect = {10, 10, 970, 470};  // 39 characters a line
  layer->TextStyle = style;
  int32_t color = 0xFFFFFF;
  for (auto _ : state) {
    kiru::LayerTextClear(*layer);
    for (const std::string& c : characters) {
      if (fresh) layer->TextColor = color = (color + 1) & 0xFFFFFF;
      kiru::LayerTextCharPutDefault(*layer, c.c_str());
    }
    benchmark::DoNotOptimize(layer->CursorY);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(characters.size()));
  kiru::LayerListClear(list);
}

void Register() {
  const struct {
    const char* name;
    int32_t style;
  } styles[] = {{"plain", kiru::kTextStylePlain},
                {"antialiased", kiru::kTextStyleAntialiased},
                {"shadow", kiru::kTextStyleShadow},
                {"border", kiru::kTextStyleBorder}};
  const kiru::BlitPath best = kiru::FontPathGet();
  for (const auto& s : styles) {
    benchmark::RegisterBenchmark(
        (std::string("glyph/24/") + s.name).c_str(),
        [style = s.style, best](benchmark::State& st) { GlyphRender(st, style, false, best); });
  }
  for (const auto& s : styles) {
    benchmark::RegisterBenchmark((std::string("glyph/24/") + s.name + "/fresh").c_str(),
                                 [style = s.style, best](benchmark::State& st) { GlyphRender(st, style, true, best); });
  }
  for (const auto& s : styles) {
    benchmark::RegisterBenchmark(
        (std::string("glyph/24/") + s.name + "/fresh/scalar").c_str(),
        [style = s.style](benchmark::State& st) { GlyphRender(st, style, true, kiru::BlitPath::Scalar); });
  }
  for (const auto& s : styles) {
    benchmark::RegisterBenchmark((std::string("page400/") + s.name).c_str(), [style = s.style](benchmark::State& st) {
      PagePlace(st, style, false);
    })->Unit(benchmark::kMillisecond);
  }
  for (const auto& s : styles) {
    benchmark::RegisterBenchmark((std::string("page400/") + s.name + "/fresh").c_str(), [style = s.style](
                                                                                            benchmark::State& st) {
      PagePlace(st, style, true);
    })->Unit(benchmark::kMillisecond);
  }
}

const int registered = (Register(), 0);

}  // namespace

BENCHMARK_MAIN();
