// A fixed box font for tests of measuring, glyph rendering and text
// placement: every character is a cell of known size, inked in a known
// pattern, so glyph sizes and pixels follow from the font description alone.
//
// Cell height: the description's Height (its magnitude; 16 for 0). A
// single-byte character is `half` pixels wide and a double-byte one twice
// that, where half is the description's Width when not 0, else height / 2.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/font.h"

namespace kiru::test {

class BoxRasterizer : public TextRasterizer {
 public:
  enum class Ink {
    kCell,  // the whole cell of every character
    kDot,   // one pixel at the top-left of every character's cell
  };

  explicit BoxRasterizer(Ink ink = Ink::kCell) : ink_(ink) {}

  bool Measure(const LogFontRecord& font, std::string_view text, TextExtent& extent) override;
  void Draw(const LogFontRecord& font, std::string_view text, Surface& canvas, int32_t x, int32_t y,
            uint32_t color) override;

  int measure_calls = 0;  // Measure calls since construction
  int draw_calls = 0;

 private:
  Ink ink_;
};

// Puts a box rasteriser in place of the FreeType one for its lifetime.
class BoxFontScope {
 public:
  explicit BoxFontScope(BoxRasterizer::Ink ink = BoxRasterizer::Ink::kCell) : box(ink) { TextRasterizerOverride(&box); }
  ~BoxFontScope() { TextRasterizerOverride(nullptr); }
  BoxFontScope(const BoxFontScope&) = delete;
  BoxFontScope& operator=(const BoxFontScope&) = delete;

  BoxRasterizer box;
};

}  // namespace kiru::test
