// The default text style and the font-slot setting commands.
//
// DefaultFontEffect, DefaultTextShadowColor and DefaultTextBorderColor give
// what glyphs of style "default" and shadow or border colour -1 are drawn
// with; DefaultFontSet gives a font slot its face, size and fixed cell
// measures. Each runs on the game thread; wrong operand counts do nothing.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

// DefaultFontEffect (effect): the default style := effect + 1 (0 plain,
// 1 antialiased, 2 shadow, 3 border).
ScriptResult CommandDefaultFontEffect(ScriptEngine& engine, int32_t count, const Operand* operands);
// DefaultTextShadowColor (colour) and DefaultTextBorderColor (colour): the
// default colour, 0 to 0xFFFFFF; any other value means none (-1).
ScriptResult CommandDefaultTextShadowColor(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandDefaultTextBorderColor(ScriptEngine& engine, int32_t count, const Operand* operands);
// DefaultFontSet (slot, face, ...), 4 to 7 operands:
//   (slot, face, height, weight)
//   (slot, face, height, width, weight)
//   (slot, face, height, weight, advance, line height)
//   (slot, face, height, width, weight, advance, line height)
// The face is cut to 31 bytes. The slot is rebuilt for its new font before
// the cell advance and line height are set; with four or five operands they
// are the height, and for five the line height is the width unless it is 0.
// Slots outside 0..9 are refused.
ScriptResult CommandDefaultFontSet(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
