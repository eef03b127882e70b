// Font slots and glyph rendering.
//
// Text is drawn as sprites whose images are glyph Surfaces: a character or a
// string is rendered once into an off-screen canvas, reduced to a colour and
// mask image (kind 2) and handed to the sprite, which the composer draws like
// any other image. Scripts select one of ten font slots by number (0 to 9).
//
// A slot's font description, fixed cell advance and line height are the
// slot's entry of the font table that "System.dat" keeps (FontSlotSettings,
// shell/system_data.h); a slot notices a changed description by itself and
// builds its font anew.
//
// Styles: 1 plain, 2 antialiased (4x supersampled), 3 shadow, 4 border. A
// style below 1 means the default style (Application::DefaultTextEffect);
// any other value draws plain. The supersampled styles draw the outlines in
// one bit per pixel at four times the size, so the 4:1 reduction gives 17
// levels of grey.
//
// Text goes through a TextRasterizer: FreeType with fontconfig matching by
// default; tests may put in a rasteriser of their own.
//
// Threads: the game thread measures and renders; the window thread's font
// menu changes face names. Every operation here holds FontSlotLock(); code
// that changes a slot's FontSlotSettings from another thread holds it too.
// Never take the GraphicsLock while holding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "graphics/blit.h"
#include "graphics/surface.h"
#include "shell/font_settings.h"

namespace kiru {

struct Sprite;

// Glyph styles (Sprite::TextStyle, GraphicLayer::TextStyle).
enum : int32_t {
  kTextStylePlain = 1,
  kTextStyleAntialiased = 2,
  kTextStyleShadow = 3,
  kTextStyleBorder = 4,
};

// Largest shadow or border thickness in glyph pixels; the settings are cut
// to 0 .. this when read.
inline constexpr int32_t kFontThickMax = 16;

// Size of the buffer that holds the tag-free copy of a measured text, NUL
// included: a longer text is measured up to the last whole character that
// fits in 1023 bytes.
inline constexpr size_t kFontMeasureBufferSize = 1024;

struct TextExtent {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TextExtent&) const = default;
};

// Draws and measures Shift-JIS text in a font. The font is a logical-font
// record whose Height is the cell height in pixels (negative: the character
// height without internal leading; 0: a default size) and whose Width, when
// not 0, is the advance of a half-width character; FaceName is Shift-JIS.
// Weight 600 and above is bold, Italic non-zero is italic; both are
// synthesised where the face has no such style.
class TextRasterizer {
 public:
  virtual ~TextRasterizer() = default;
  // The extent of the text: the sum of the advances and the cell height.
  // Measures the same way Draw draws.
  virtual bool Measure(const LogFontRecord& font, std::string_view text, TextExtent& extent) = 0;
  // Draws the text with the top-left of its first cell at (x, y) of the
  // canvas (top-down pixels): every pixel that the one-bit outline covers
  // becomes `color` (0x00RRGGBB); nothing else changes and nothing is drawn
  // outside the canvas.
  virtual void Draw(const LogFontRecord& font, std::string_view text, Surface& canvas, int32_t x, int32_t y,
                    uint32_t color) = 0;
};

// The FreeType rasteriser: faces matched through fontconfig (character set
// 128 asks for Japanese; Japanese faces that the host lacks fall back to the
// installed Japanese font), characters the face lacks taken from the
// Japanese font.
std::unique_ptr<TextRasterizer> FreeTypeRasterizerCreate();

// Puts a rasteriser in place of the FreeType one (tests); null restores it.
// The caller keeps ownership and keeps it alive while it is in place.
void TextRasterizerOverride(TextRasterizer* rasterizer);

// One of the ten font slots.
struct FontSlot {
  explicit FontSlot(int32_t index) : Index(index) {}
  FontSlot(const FontSlot&) = delete;
  FontSlot& operator=(const FontSlot&) = delete;

  int32_t Index;               // script index 0 to 9
  Surface Canvas;              // drawing canvas, remade whenever a rendering needs another size
  int32_t Scale = 2;           // supersampling factor of the last rendering (1 or 4); 2 until the first
  bool Prepared = false;       // FontSlotPrepare has run for PreparedFont
  LogFontRecord PreparedFont;  // the description the slot was last prepared for

  // The slot's entry of the font table: description, cell advance (a
  // full-width character's advance; 0 or less = measured) and line height.
  FontSlotSettings& Settings() const { return *FontSlotSettingsGet(Index); }
};

// The lock of the ten slots and the rasteriser (re-entrant).
std::recursive_mutex& FontSlotLock();

// Slot 0..9, or nullptr for any other index.
FontSlot* FontSlotGet(int32_t index);

// Remakes the slot's canvas as a width x height 32-bit bitmap; true.
bool FontSlotCanvasCreate(FontSlot& slot, int32_t width, int32_t height);
// Builds the slot for its present description: a canvas of scale x height
// square (no canvas when scale x width is 0). Called when a slot's font
// changes; the slot also does it by itself before its first use and after
// its description changed. False for an index outside 0..9.
bool FontSlotPrepare(int32_t index);

// The slot's fixed cell advance and line height (0 for an index outside
// 0..9).
int32_t FontSlotCellAdvance(int32_t index);
int32_t FontSlotLineHeight(int32_t index);

// The thicknesses of the shadow and border styles in glyph pixels:
// FontShadowThickSize and FontBorderThickSize cut to 0..kFontThickMax.
int32_t FontShadowThickness();
int32_t FontBorderThickness();
// A sprite's style as drawn: below 1 the default style; 1 to 4 as given;
// anything else plain.
int32_t FontStyleResolve(int32_t style);
// A sprite's shadow or border colour as drawn: -1 means the default colour
// (DefaultTextShadowColor / DefaultTextBorderColor); -1 also there = none.
int32_t FontShadowColorResolve(int32_t color);
int32_t FontBorderColorResolve(int32_t color);
// A text colour as scripts give it: 0x00RRGGBB as given; anything above
// 0xFFFFFF taken as unsigned (so every negative value too) is none (-1).
inline int32_t TextColorOrNone(int32_t value) { return static_cast<uint32_t>(value) > 0xFFFFFFu ? -1 : value; }

// The text with its tag groups left out: "@r" or "@m" and, when "(" follows,
// everything up to and including the next ")" (to the end of the text when
// none comes). Double-byte characters are stepped over whole, so a trail
// byte is never taken for "@" or a parenthesis. At most
// kFontMeasureBufferSize - 1 bytes, cut before the character that would not
// fit.
std::string FontMeasureCopy(std::string_view text);

// Measures text for line breaking with the slot's font (tags left out): with
// a cell advance above 0, width = bytes x advance / 2 and height = the line
// height; otherwise the font's own extent. False for an empty or null text
// or an index outside 0..9.
bool FontTextMeasure(int32_t index, const char* text, TextExtent& size);

// Renders the text into a glyph Surface (kind 2) for the sprite, in the
// sprite's style and colours, setting W, H and SourceRect. An empty text
// does nothing (true). False for an index outside 0..9 or when no glyph
// could be made (the sprite is then left without one).
//
// Rendered glyphs are kept (the glyph cache below) and a later rendering of
// the same look gets the same Surface, shared by the sprites that show it
// and never written again.
bool FontGlyphRender(int32_t index, Sprite& sprite, std::string_view text);
// FontGlyphRender of the sprite's character (one byte, or two for a
// double-byte character) and of the sprite's text.
bool FontGlyphCharRender(int32_t index, Sprite& sprite);
bool FontGlyphTextRender(int32_t index, Sprite& sprite);

// ---- the glyph cache ----
// Glyphs are kept by everything their pixels depend on: the slot's font
// description as it is when rendering (so a changed face, size or weight
// never finds an old glyph), the style as drawn, the text colour, for the
// shadow and border styles the colour and thickness as drawn, and the text.
// The slot number is not part of it: slots with the same description share
// glyphs. Putting in a rasteriser (TextRasterizerOverride) empties it.
//
// It holds at most its limit of bytes (pixel planes and bookkeeping): the
// glyphs used least recently go first, and a glyph larger than a quarter of
// the limit is never kept. A glyph that leaves the cache lives on in the
// sprites that show it; the last one to leave that no sprite shows is kept
// aside (outside the limit) and drawn over for the next new glyph.
inline constexpr size_t kFontGlyphCacheLimit = size_t{8} << 20;

struct FontGlyphCacheStats {
  size_t Glyphs = 0;
  size_t Bytes = 0;
};
FontGlyphCacheStats FontGlyphCacheStatsGet();
// Drops every kept glyph.
void FontGlyphCacheClear();
// Sets the limit in bytes (dropping glyphs until they fit); returns the
// previous limit.
size_t FontGlyphCacheLimitSet(size_t bytes);

// The 4:1 reduction of colour planes: the destination is W x H and the source
// 4W x 4H; each destination byte (all four of the pixel) is the sum of the
// same byte of the 16 source pixels of its block, shifted right by 4. False
// (nothing written) when a plane is missing or the sizes do not match.
bool SurfaceDownsample4x(Surface& destination, const Surface& source);

// The ink spread of the border style on a canvas (colour plane, white
// ground): first every ink pixel at column x + 4k (x < cx) inks columns x to
// x + 4k - 1 of its row, then every ink pixel at row r + 4k counted from the
// bottom (r < cy) inks rows r to r + 4k - 1 of its column. One ink pixel
// becomes a (4k + 1) square reaching 4k pixels left and down.
void FontBorderSpread(Surface& canvas, int32_t cx, int32_t cy, int32_t k);

// Which implementation runs FontBorderSpread and SurfaceDownsample4x: the
// plain rows, or vector rows on 4 (SSE2) or 8 (AVX2) pixels a step. Every
// path gives the plain rows' pixels exactly; the widest one the processor has
// (BlitPathSupported) is chosen at start.
BlitPath FontPathGet();
// Selects a path when supported (else keeps the current one); returns the
// path now in use.
BlitPath FontPathSet(BlitPath path);

}  // namespace kiru
