// Text output: the commands that put script text into text layers one
// character per interpreter step, the colour commands of text windows, and
// the two inline tags of a text:
//   "@r(" count "," ruby ")"  ruby text over the count characters already
//                             output before the tag;
//   "@m(" count ")"           the next count characters stay on one line.
// A tag ends at its first ")" (included), before a CR or LF byte, or at the
// end of the text; double-byte characters are stepped over whole. A tag is
// consumed in one step and never drawn. "@r" or "@m" without "(" is shown as
// an ordinary "@".
//
// The StrOut family advances the running script's StrOut positions (one per
// text) and the step loop runs the instruction again while a text has
// characters left. Between characters the text shows at the text speed (a
// redraw and a sleep per step); while the player skips, at text speed 0 and
// for already-read text in no-wait mode, the whole text is built unseen and
// shown in one frame at its end. A full page waits for the player
// (KeyWaitRun), feeds the page of the current text window and goes on at the
// top-left of the text rectangle.
//
// Everything here runs on the game thread.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;
struct GraphicLayer;

// StrOut (text) into the current text window, or (layer, text) pairs, each
// text into its layer (at most 16 pairs; a last odd operand is ignored). One
// character of every unfinished text per step. A text for a missing layer is
// consumed at once without output.
ScriptResult CommandStrOut(ScriptEngine& engine, int32_t count, const Operand* operands);
// StrOutNW: StrOut without a wait between characters.
ScriptResult CommandStrOutNW(ScriptEngine& engine, int32_t count, const Operand* operands);
// StrOutNWC: on its first step centres each text on its line (the text as
// measured with the layer's font, tags left out); then as StrOutNW. A
// missing layer shows the "No Graphic Layer" box and its text is consumed.
ScriptResult CommandStrOutNWC(ScriptEngine& engine, int32_t count, const Operand* operands);
// LF () or (layer): line feed in the layer TextWindowNumber or the given one.
ScriptResult CommandLF(ScriptEngine& engine, int32_t count, const Operand* operands);
// TextColor, TextShadowColor, TextBorderColor (colour) for the layer
// TextWindowNumber, or (layer, colour): the layer's text, shadow or border
// colour. A value above 0xFFFFFF as unsigned (every negative one too) is
// stored as -1 (none). Other operand counts and missing layers do nothing.
ScriptResult CommandTextColor(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandTextShadowColor(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandTextBorderColor(ScriptEngine& engine, int32_t count, const Operand* operands);
// TextAlreadyColor () clears the colour of already-read text (-1); (colour)
// sets it as given.
ScriptResult CommandTextAlreadyColor(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistoryTextColor (colour) or (colour, colour2): the history's text colours,
// marked as set.
ScriptResult CommandHistoryTextColor(ScriptEngine& engine, int32_t count, const Operand* operands);

// The two text colours of the history and whether a script has set them.
struct HistoryTextColorSetting {
  int32_t Color = 0xC0C090;
  int32_t Color2 = 0x0000FF;
  bool Set = false;
};
HistoryTextColorSetting& HistoryTextColorGet();

// One step of one text: outputs the character (or tag) at `text` into the
// layer and returns the bytes consumed (0 at the end of the text; the whole
// rest of the text, undrawn, for a null layer). Applies the line-start rule
// and waits for the player when the page is full.
int32_t StrOutChar(GraphicLayer* layer, const char* text, ScriptEngine& engine);
// The ruby and keep-together tags at `text`: the tag's length in bytes, 0
// when `text` does not start "@r(" (respectively "@m(").
int32_t StrOutRubyTag(GraphicLayer& layer, const char* text, ScriptEngine& engine);
int32_t StrOutWidthTag(GraphicLayer& layer, const char* text, ScriptEngine& engine);

// Longest tag content, and longest keep-together run, in bytes; longer ones
// are cut before the character that would not fit.
inline constexpr int32_t kTextTagContentMax = 255;

}  // namespace kiru
