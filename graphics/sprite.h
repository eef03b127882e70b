// Sprites and cell animation.
//
// A Sprite is a small drawable item in a slot of a GraphicLayer, drawn over
// the layer's image at a position relative to the layer. It shows a cell
// group of a shared image, a text glyph, a font glyph, an image of its own,
// or nothing (a line-break marker). Cell animation steps through the sprite's
// copy of CellRecords; the frame tick drives it with the elapsed time
// (SpriteAnimationTick).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/surface.h"

namespace kiru {

// Sprite kinds.
enum : int32_t {
  kSpriteCellGroup = 0,     // a cell group of an image it does not own (particles, areas, icons)
  kSpriteLayerImage = 1,    // a cell group of another layer's image
  kSpriteTextGlyph = 3,     // owned glyph rendered by a font slot
  kSpriteOriginalFont = 4,  // OriginalFontSurface glyph tinted with TextColor
  kSpriteGraphicFont = 5,   // GraphicFontSurface glyph
  kSpriteOwnedImage = 6,    // an image the sprite owns
  kSpriteLineBreak = 7,     // nothing: an invisible line-break marker
};

// CellTime of a sprite whose animation stands still.
inline constexpr int32_t kCellTimeStopped = 0x7FFFFFFF;

// Most jumps and group switches one cell apply follows before it gives up
// (the cell data then holds a cycle without a show cell).
inline constexpr int kCellHopLimit = 256;
// Most cells one animation step plays; a late tick that would need more drops
// the remaining time, and cells that never take time stop the animation.
inline constexpr int kCellStepLimit = 1024;

// A number no other sprite of the process has had (never 0).
uint64_t SpriteIdNext();

struct Sprite {
  Sprite() = default;  // every field zero: kind 0, invisible, not numbered, mode 0
  ~Sprite();
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  // Tells this sprite apart from every other, also from one made later at
  // the same address (holders that may outlive it keep the id, not a pointer).
  const uint64_t Id = SpriteIdNext();
  uint8_t Visible = 0;  // drawn; the animation and particle motion run only while 1
  int32_t X = 0;        // top-left relative to the layer's top-left
  int32_t Y = 0;
  int32_t W = 0;  // drawn size
  int32_t H = 0;
  ScreenRect SourceRect;             // rectangle of Surface that is drawn
  int32_t CellTime = 0;              // ms left for the current cell; kCellTimeStopped = stopped
  kiru::Surface* Surface = nullptr;  // what is drawn (owned when OwnedSurface holds it)
  int32_t AnimMode = 0;
  int32_t Kind = kSpriteCellGroup;
  GraphicLayer* Owner = nullptr;
  int32_t ScriptNumber = 0;
  uint8_t Numbered = 0;
  int32_t Sequence = 0;
  uint8_t AnimationHold = 0;  // the frame tick passes this sprite's animation over
  uint8_t CharCode[2] = {0, 0};
  std::optional<std::string> Text;  // text of a glyph rendered from a whole string
  int32_t FontSlot = 0;             // glyph number for kinds 4 and 5
  int32_t TextColor = 0;
  int32_t TextStyle = 0;
  int32_t ShadowColor = 0;
  int32_t BorderColor = 0;
  double VX = 0;  // particle velocity, pixels per ms
  double VY = 0;
  double PX = 0;  // exact particle position
  double PY = 0;
  int32_t Character = 0;  // cell group shown; -1 for an explicit cell list
  int32_t CellIndex = 0;
  std::vector<CellRecord> Cells;  // the sprite's copy of the cells being played

  // The image the sprite owns (glyphs, save-data images); Surface points at
  // it while it is shown. A text glyph's image is shared with the other
  // sprites of the same look (the font slots keep rendered glyphs for
  // reuse), so it is never written into once made.
  std::shared_ptr<kiru::Surface> OwnedSurface;

  int32_t CellCount() const { return static_cast<int32_t>(Cells.size()); }
};

// Gives the sprite an image to show that it owns, alone or (a glyph kept by
// the font slots) together with other sprites.
void SpriteSurfaceOwn(Sprite& sprite, std::shared_ptr<Surface> surface);

// Renders the glyph of a text sprite with font slot `slot`: its CharCode, or
// its Text when `whole_text` is set, into an owned glyph image, setting W, H
// and SourceRect. The font slots install it; without it glyph sprites stay
// empty.
using GlyphRenderFunction = bool (*)(int32_t slot, Sprite& sprite, bool whole_text);
void SpriteGlyphRendererSet(GlyphRenderFunction render);

// ---- what a sprite shows ----
// Cell group n of `surface` at (x, y): false for a null surface or a group
// outside the surface's groups (sprite unchanged).
bool SpriteCharacterSet(Sprite& sprite, Surface* surface, int32_t n, int32_t x, int32_t y, int32_t mode,
                        uint8_t visible);
// An explicit cell list (Character -1); the records are copied only when a
// surface is given.
bool SpriteCellsSet(Sprite& sprite, Surface* surface, int32_t x, int32_t y, int32_t mode, uint8_t visible,
                    const CellRecord* records, int32_t count);
// A text glyph of one character (one byte, or two for a double-byte lead
// byte): false for a null pointer.
bool SpriteCharSet(Sprite& sprite, const char* character, int32_t x, int32_t y, int32_t slot, int32_t color,
                   int32_t style, int32_t shadow, int32_t border);
// A text glyph of a whole text (a single space for a null text).
bool SpriteTextSet(Sprite& sprite, const char* text, int32_t x, int32_t y, int32_t slot, int32_t color, int32_t style,
                   int32_t shadow, int32_t border);
bool SpriteOriginalFontCharSet(Sprite& sprite, int32_t n, int32_t x, int32_t y, int32_t color, int32_t style,
                               int32_t shadow, int32_t border);
bool SpriteGraphicFontCharSet(Sprite& sprite, int32_t n, int32_t x, int32_t y);

// Copies every field into `destination` (released first). The cells, the text
// and an owned image are duplicated, so both sprites can be freed and
// neither ever shows a change made to the other's image.
void SpriteCopy(Sprite& destination, const Sprite& source);
// Frees the owned image, the text and the cells.
void SpriteRelease(Sprite& sprite);
// Adds the sprite's screen rectangle to its owner's dirty rectangle.
void SpriteInvalidate(const Sprite& sprite);

// ---- cell animation ----
bool SpriteAnimationReset(Sprite* sprite);
bool SpriteCellApply(Sprite& sprite);
bool SpriteCellNext(Sprite& sprite);
bool SpriteAnimationAdvance(Sprite& sprite);
// One frame tick of `elapsed` ms for a visible sprite with a surface and a
// running animation; marks the old and new look dirty and returns true when
// the sprite changed.
bool SpriteAnimationTick(Sprite& sprite, uint32_t elapsed);

}  // namespace kiru
