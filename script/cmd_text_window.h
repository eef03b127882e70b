// The font and text-window commands: the font slot of a layer and of ruby
// text, the graphic-font and original-font images and their glyphs, the text
// of a layer read back, the current text window, the text-window group, the
// history window and the game window's title.
//
// Every handler runs on the game thread. Layers are named by number in the
// scene of the running engine (ScriptEngine::LayerList); the current text
// window is ScriptEngine::TextWindowLayer. A command whose layer is missing,
// or that is given fewer operands than it reads, does nothing.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

// FontSet (layer, slot): the layer's font slot; slots outside 0..9 are
// refused.
ScriptResult CommandFontSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// RubyFontSet () or (slot): with a slot of 0..9 the font slot of ruby text;
// returns the ruby font slot.
ScriptResult CommandRubyFontSet(ScriptEngine& engine, int32_t count, const Operand* operands);

// GraphicFontSet (image) and OriginalFontSet (image): load the glyph images.
ScriptResult CommandGraphicFontSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandOriginalFontSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicFont (n) and OriginalFont (n): glyph n at the cursor of the current
// text window (original-font glyphs in the window's colours).
ScriptResult CommandGraphicFont(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandOriginalFont(ScriptEngine& engine, int32_t count, const Operand* operands);

// StrIn (layer): the text of the layer's glyphs in slot order: the bytes of
// each character (the whole text of a glyph made from a text), "@o(n)" for
// original-font glyph n and "@g(n)" for
// graphic-font glyph n; line breaks and other sprites give nothing. Without
// an operand no value; for a missing layer an empty text.
ScriptResult CommandStrIn(ScriptEngine& engine, int32_t count, const Operand* operands);

// TextWindowSet (layer) or (layer, left, top, right, bottom): the number of
// the current text window; when that layer exists it becomes the current
// text window, and with a rectangle it gets that text rectangle and its
// cursor goes to the top-left.
ScriptResult CommandTextWindowSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// DefaultTextWindowGroup (layers...): the text-window group becomes the
// first sixteen of the given layers (none: empty).
ScriptResult CommandDefaultTextWindowGroup(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistoryWindowSet () turns the history window off (the history shows in
// the text windows); (layer) turns it on as that layer; (layer, left, top,
// right, bottom) also gives an existing layer that text rectangle (its
// cursor stays).
ScriptResult CommandHistoryWindowSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// WindowNameSet (text): the game window's title.
ScriptResult CommandWindowNameSet(ScriptEngine& engine, int32_t count, const Operand* operands);

// The history window as HistoryWindowSet left it; the history shows its
// pages there while it is on.
struct HistoryWindowSetting {
  bool On = false;
  int32_t Layer = 0;
};
HistoryWindowSetting& HistoryWindowGet();

}  // namespace kiru
