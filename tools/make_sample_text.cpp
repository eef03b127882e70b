// Writes the text-window images of the bundled sample game, all drawn here:
//
//   make_sample_text GAME_DIR
//
//   window.png  592 x 96 text window: a dark translucent panel with a light
//               rim and the dim auto and skip buttons at its right, for
//               layer 40 at (24, 382)
//   title.png   the game's title in bordered glyphs of the engine's own font
//               slots, with alpha
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/sprite.h"
#include "platform/text.h"
#include "shell/system_data.h"
#include "tests/support/image_fixtures.h"
#include "tools/sample_icon_shapes.h"

namespace {

using namespace kiru::test;

void Rgba(PngSpec& spec, uint32_t rgb, int alpha) {
  spec.samples.insert(spec.samples.end(), {static_cast<uint16_t>((rgb >> 16) & 0xFF),
                                           static_cast<uint16_t>((rgb >> 8) & 0xFF), static_cast<uint16_t>(rgb & 0xFF),
                                           static_cast<uint16_t>(alpha < 0     ? 0
                                                                 : alpha > 255 ? 255
                                                                               : alpha)});
}

// The dim auto and skip buttons: 1 on a rim, 2 inside, 0 elsewhere.
int ButtonAt(int x, int y) {
  using namespace kiru::sample;
  if (x >= kAutoButtonX && x < kAutoButtonX + kIconW && y >= kAutoButtonY && y < kAutoButtonY + kIconH)
    return AutoIconAt(x - kAutoButtonX, y - kAutoButtonY);
  if (x >= kSkipButtonX && x < kSkipButtonX + kIconW && y >= kSkipButtonY && y < kSkipButtonY + kIconH)
    return SkipIconAt(x - kSkipButtonX, y - kSkipButtonY);
  return 0;
}

// A rounded panel: distance from the rounded rectangle's edge decides the rim
// and the soft outer edge.
std::vector<uint8_t> Window() {
  constexpr int kW = 592, kH = 96, kRadius = 12;
  PngSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.color_type = 6;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double cx = x < kRadius ? kRadius - x - 0.5 : x >= kW - kRadius ? x - (kW - kRadius) + 0.5 : 0;
      const double cy = y < kRadius ? kRadius - y - 0.5 : y >= kH - kRadius ? y - (kH - kRadius) + 0.5 : 0;
      const double inside = kRadius - std::sqrt(cx * cx + cy * cy);  // pixels inside the outline
      if (inside <= 0) {
        Rgba(spec, 0, 0);
      } else if (inside < 2.5) {
        Rgba(spec, 0xD8E4FF, static_cast<int>(std::min(1.0, inside) * 230));
      } else {
        const double t = static_cast<double>(y) / (kH - 1);
        const uint32_t r = static_cast<uint32_t>(16 + 10 * t), g = static_cast<uint32_t>(24 + 14 * t),
                       b = static_cast<uint32_t>(60 + 30 * t);
        const int button = ButtonAt(x, y);
        if (button != 0) {
          Rgba(spec, button == 1 ? 0x7080A8 : 0x384468, 220);
        } else {
          Rgba(spec, (r << 16) | (g << 8) | b, 176);
        }
      }
    }
  }
  return PngEncode(spec);
}

// The title rendered by font slot 1 at 56 pixels in the border style, white
// on a deep blue border, turned into an RGBA image (mask 0 = opaque).
std::vector<uint8_t> Title(bool& ok) {
  kiru::FontSlotSettings* settings = kiru::FontSlotSettingsGet(1);
  settings->Font.Height = 56;
  settings->CellAdvance = 0;
  settings->LineHeight = 56;
  kiru::Sprite sprite;
  sprite.TextColor = 0xFFFFFF;
  sprite.TextStyle = kiru::kTextStyleBorder;
  sprite.BorderColor = 0x203070;
  const std::string text = kiru::Utf8ToSjis("夕暮れの丘");
  ok = kiru::FontGlyphRender(1, sprite, text) && sprite.OwnedSurface && sprite.OwnedSurface->HasMask();
  if (!ok) return {};
  const kiru::Surface& glyph = *sprite.OwnedSurface;
  PngSpec spec;
  spec.width = static_cast<uint32_t>(glyph.Width);
  spec.height = static_cast<uint32_t>(glyph.Height);
  spec.color_type = 6;
  for (int y = 0; y < glyph.Height; ++y) {
    for (int x = 0; x < glyph.Width; ++x)
      Rgba(spec, glyph.ColorRow(y)[x], 255 - static_cast<int>(glyph.MaskRow(y)[x] & 0xFF));
  }
  return PngEncode(spec);
}

bool Write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  if (!bytes.empty() && FixtureFileWrite(path, bytes)) return true;
  std::fprintf(stderr, "make_sample_text: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_text GAME_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool rendered = false;
  bool ok = Write(dir, "window.png", Window());
  const std::vector<uint8_t> title = Title(rendered);
  if (!rendered) std::fprintf(stderr, "make_sample_text: the title could not be rendered\n");
  ok &= rendered && Write(dir, "title.png", title);
  return ok ? 0 : 1;
}
