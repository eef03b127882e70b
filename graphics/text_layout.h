// Text placement in layers.
//
// Any layer can act as a text window. Text is not drawn into the layer's
// image: every character becomes a glyph sprite placed at the layer's text
// cursor, and the cursor moves on, wrapping at the right edge of the layer's
// TextRect (all four zero: no wrapping). EndX, EndY keep the cursor right
// after the last glyph or line feed, before any wrap. TextFull is set when a
// wrap or line feed puts the cursor so low that a further line would reach
// the bottom of TextRect.
//
// A character that a full layer (1000 sprites in use) cannot take is lost,
// but the cursor moves on as if it had been placed, so a page of text still
// fills and the page wait still clears the window. With a font slot outside
// 0..9 nothing is placed and the cursor does not move.
//
// The game thread calls these. Glyphs are rendered outside the
// GraphicsLock; the layer's sprite slots are changed under it.
#pragma once

#include <cstdint>

#include "graphics/layer.h"

namespace kiru {

struct Sprite;

// CursorX = EndX = TextRect left; CursorY = EndY = TextRect top.
void LayerTextCursorReset(GraphicLayer& layer);

// Places a text glyph of the character (its one or two bytes) at the cursor
// and moves the cursor on: by the slot's cell advance for a double-byte
// character and half of it for a single-byte one, or by the glyph's width
// when the slot has no cell advance; then wraps. False when nothing was
// placed (null or empty character, slot outside 0..9: the cursor stays; the
// layer full: the cursor moves on all the same).
bool LayerTextCharPut(GraphicLayer& layer, const char* character, int32_t slot, int32_t color, int32_t style,
                      int32_t shadow, int32_t border);
// With the layer's FontSlot, TextColor, TextStyle, ShadowColor and BorderColor.
bool LayerTextCharPutDefault(GraphicLayer& layer, const char* character);
// With the given slot and the layer's colours and style (ruby text).
bool LayerTextCharPutFont(GraphicLayer& layer, const char* character, int32_t slot);

// Places glyph n of the graphic font, or of the original font, at the cursor;
// the cursor moves by the larger of the glyph's width and the cell advance of
// the layer's slot, and wraps by the larger of the slot's line height and the
// glyph's height.
bool LayerGraphicFontCharPut(GraphicLayer& layer, int32_t n);
bool LayerOriginalFontCharPutColoured(GraphicLayer& layer, int32_t n, int32_t color, int32_t style, int32_t shadow,
                                      int32_t border);
// With the layer's colours and style.
bool LayerOriginalFontCharPut(GraphicLayer& layer, int32_t n);

// A text glyph of the whole text at (x, y) of the layer, added to the layer
// still invisible, its rectangle marked dirty; the cursor does not move.
// Returns the sprite (owned by the layer), or null when it was not added.
Sprite* LayerTextSpriteCreate(GraphicLayer& layer, const char* text, int32_t slot, int32_t color, int32_t x, int32_t y,
                              int32_t style, int32_t shadow, int32_t border);

// Adds an invisible line-break marker (kind 7, size 0) at the cursor.
bool LayerTextBreakMark(GraphicLayer& layer);

// Line feed with the line height of the layer's slot: when the last glyph
// did not wrap the line (CursorX == EndX) the cursor goes to the start of the
// next line, TextFull is updated and a line-break marker is added; right
// after a wrap the cursor stays. EndX, EndY become the cursor.
void LayerTextLineFeed(GraphicLayer& layer);

// Clears the text window: cursor reset, TextFull 0, every text glyph, font
// glyph and line-break marker freed (their slots left empty, the others not
// moved), HistoryRecorded 0.
void LayerTextClear(GraphicLayer& layer);

}  // namespace kiru
