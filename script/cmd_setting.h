// The setting, time and menu commands: the player's speeds, the transition
// mode and skipping, the screen mode, the default text style and the font
// slots; the slot and font menus opened at a script's request; the local
// date and time, the play time and a number as text.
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

// TextSpeedSet (ms), AutoSpeedSet (ms) with exactly one operand; the getters
// return the setting.
ScriptResult CommandTextSpeedSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandTextSpeedGet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAutoSpeedSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAutoSpeedGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// TransitionMode and TransitionModeSet (mode): TransitionModeValue := mode
// + 1 clamped to -1..2 (with exactly one operand); in every case the frame
// thread's interval is 16 ms again and particle motion skips 2, 2, 1 or 0
// ticks for the values -1, 0, 1 and 2. TransitionModeGet returns the value
// - 1.
ScriptResult CommandTransitionMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandTransitionModeGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// TransitionSkip and TransitionSkipSet (flag), TransitionSkipGet.
ScriptResult CommandTransitionSkip(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandTransitionSkipGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// FullScreenMode and FullScreenModeSet (flag): the screen-mode menu command
// when the flag asks for the other mode; FullScreenModeGet.
ScriptResult CommandFullScreenMode(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandFullScreenModeGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// SavePopMenu, LoadPopMenu, FontPopMenu ([x, y]): the game window opens the
// menu at (x, y), or without them right-aligned at the game's width, and
// the command returns when it has closed.
ScriptResult CommandSavePopMenu(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandLoadPopMenu(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandFontPopMenu(ScriptEngine& engine, int32_t count, const Operand* operands);
// Year, Month, Day, Hour, Minute, Second, Millisecond, Week: the local date
// and time (0 when it cannot be read; Week 0 is Sunday).
ScriptResult CommandYear(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMonth(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandDay(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandHour(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMinute(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSecond(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMillisecond(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandWeek(ScriptEngine& engine, int32_t count, const Operand* operands);
// PlayTime: the seconds played (across the wrap of the millisecond clock);
// PlayTimeReset starts them again from 0.
ScriptResult CommandPlayTime(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandPlayTimeReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// NumberToString (number): the number as decimal text; no value without one.
ScriptResult CommandNumberToString(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
