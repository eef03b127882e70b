#include "graphics/text_layout.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "graphics/font.h"
#include "graphics/sprite.h"
#include "platform/text.h"

namespace kiru {

namespace {

int32_t AddClamped(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
}

bool RectAllZero(const ScreenRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Goes to the start of the next line, l lower; TextFull when a further line
// would reach the bottom of TextRect.
void LineAdvance(GraphicLayer& layer, int32_t l) {
  layer.CursorX = layer.TextRect.left;
  layer.CursorY = AddClamped(layer.CursorY, l);
  if (static_cast<int64_t>(layer.CursorY) + l >= layer.TextRect.bottom) layer.TextFull = 1;
}

// Moves the cursor on by a and wraps with line height l.
void CursorAdvance(GraphicLayer& layer, int32_t advance, int32_t wrap_advance, int32_t l) {
  layer.CursorX = AddClamped(layer.CursorX, advance);
  layer.EndX = layer.CursorX;
  layer.EndY = layer.CursorY;
  if (RectAllZero(layer.TextRect)) return;
  if (static_cast<int64_t>(layer.CursorX) + wrap_advance >= layer.TextRect.right) LineAdvance(layer, l);
}

// Adds a glyph sprite made at the cursor, shown. False when the layer is
// full (the sprite is freed).
bool GlyphAdd(GraphicLayer& layer, std::unique_ptr<Sprite> sprite) {
  sprite->Visible = 1;
  return LayerSpriteAdd(layer, std::move(sprite)) != nullptr;
}

// Places a graphic-font or original-font glyph. The cursor moves by the
// glyph's size also when the layer is full and the glyph itself is lost, so
// the text still fills its page.
bool FontGlyphPut(GraphicLayer& layer, std::unique_ptr<Sprite> sprite) {
  const int32_t slot = layer.FontSlot;
  if (!FontSlotGet(slot)) return false;
  const int32_t a = std::max(sprite->W, FontSlotCellAdvance(slot));
  const int32_t l = std::max(FontSlotLineHeight(slot), sprite->H);
  const bool placed = GlyphAdd(layer, std::move(sprite));
  CursorAdvance(layer, a, a, l);
  return placed;
}

}  // namespace

void LayerTextCursorReset(GraphicLayer& layer) {
  layer.CursorX = layer.EndX = layer.TextRect.left;
  layer.CursorY = layer.EndY = layer.TextRect.top;
}

bool LayerTextCharPut(GraphicLayer& layer, const char* character, int32_t slot, int32_t color, int32_t style,
                      int32_t shadow, int32_t border) {
  if (!character || !*character || !FontSlotGet(slot)) return false;
  const int32_t a = FontSlotCellAdvance(slot);
  const int32_t l = FontSlotLineHeight(slot);
  auto sprite = std::make_unique<Sprite>();
  SpriteCharSet(*sprite, character, layer.CursorX, layer.CursorY, slot, color, style, shadow, border);
  int32_t advance = sprite->W;
  if (a > 0) advance = SjisCharLength(character) == 2 ? a : a / 2;
  // A full layer loses the glyph, but the cursor moves on as for a placed
  // one: the page still fills, and the page wait still clears the window.
  const bool placed = GlyphAdd(layer, std::move(sprite));
  CursorAdvance(layer, advance, a, l);
  return placed;
}

bool LayerTextCharPutDefault(GraphicLayer& layer, const char* character) {
  return LayerTextCharPut(layer, character, layer.FontSlot, layer.TextColor, layer.TextStyle, layer.ShadowColor,
                          layer.BorderColor);
}

bool LayerTextCharPutFont(GraphicLayer& layer, const char* character, int32_t slot) {
  return LayerTextCharPut(layer, character, slot, layer.TextColor, layer.TextStyle, layer.ShadowColor,
                          layer.BorderColor);
}

bool LayerGraphicFontCharPut(GraphicLayer& layer, int32_t n) {
  if (!FontSlotGet(layer.FontSlot)) return false;
  auto sprite = std::make_unique<Sprite>();
  SpriteGraphicFontCharSet(*sprite, n, layer.CursorX, layer.CursorY);
  return FontGlyphPut(layer, std::move(sprite));
}

bool LayerOriginalFontCharPutColoured(GraphicLayer& layer, int32_t n, int32_t color, int32_t style, int32_t shadow,
                                      int32_t border) {
  if (!FontSlotGet(layer.FontSlot)) return false;
  auto sprite = std::make_unique<Sprite>();
  SpriteOriginalFontCharSet(*sprite, n, layer.CursorX, layer.CursorY, color, style, shadow, border);
  return FontGlyphPut(layer, std::move(sprite));
}

bool LayerOriginalFontCharPut(GraphicLayer& layer, int32_t n) {
  return LayerOriginalFontCharPutColoured(layer, n, layer.TextColor, layer.TextStyle, layer.ShadowColor,
                                          layer.BorderColor);
}

Sprite* LayerTextSpriteCreate(GraphicLayer& layer, const char* text, int32_t slot, int32_t color, int32_t x, int32_t y,
                              int32_t style, int32_t shadow, int32_t border) {
  if (!FontSlotGet(slot)) return nullptr;
  auto sprite = std::make_unique<Sprite>();
  SpriteTextSet(*sprite, text, x, y, slot, color, style, shadow, border);
  sprite->Visible = 0;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  Sprite* added = LayerSpriteAdd(layer, std::move(sprite));
  if (added && layer.Owner) DirtyRectAdd(*layer.Owner, SpriteScreenRect(layer, *added));
  return added;
}

bool LayerTextBreakMark(GraphicLayer& layer) {
  auto sprite = std::make_unique<Sprite>();
  sprite->Kind = kSpriteLineBreak;
  sprite->X = layer.CursorX;
  sprite->Y = layer.CursorY;
  return LayerSpriteAdd(layer, std::move(sprite)) != nullptr;
}

void LayerTextLineFeed(GraphicLayer& layer) {
  if (layer.CursorX == layer.EndX) {
    LineAdvance(layer, FontSlotLineHeight(layer.FontSlot));
    LayerTextBreakMark(layer);
  }
  layer.EndX = layer.CursorX;
  layer.EndY = layer.CursorY;
}

void LayerTextClear(GraphicLayer& layer) {
  LayerTextCursorReset(layer);
  layer.TextFull = 0;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    for (int32_t i = 0; i < layer.SpriteCount; ++i) {
      std::unique_ptr<Sprite>& slot = layer.Sprites[i];
      if (!slot) continue;
      const int32_t kind = slot->Kind;
      if (kind != kSpriteTextGlyph && kind != kSpriteOriginalFont && kind != kSpriteGraphicFont &&
          kind != kSpriteLineBreak) {
        continue;
      }
      if (layer.Owner) DirtyRectAdd(*layer.Owner, SpriteScreenRect(layer, *slot));
      SpriteRelease(*slot);
      slot.reset();
    }
  }
  layer.HistoryRecorded = 0;
}

}  // namespace kiru
