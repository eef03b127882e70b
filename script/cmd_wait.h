// Small commands of the script language: the timed wait, the sixteen script
// timers, text length, random numbers, integer trigonometry, the reset of
// every Flag, and TTE, which enters a block only when the player answered a
// timed wait in time.
#pragma once

#include <atomic>
#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// The answer time in ms that the timed key waits and choices store; 0 when
// there is none. Saved with the engine state.
extern std::atomic<uint32_t> TteTime;

// Longest sleep of a wait between two looks at the request flags and the
// skip input.
inline constexpr uint32_t kWaitSliceMs = 100;

// Sleeps in slices until `ms` have passed since `start` (platform clock), a
// request flag is set or the player skips. The sleep is a game-thread wait:
// a request wakes it at once and the test driver sees the game blocked. A
// time that has passed already (or a limit of 0 or less) does not wait.
void SkippableSleepUntil(ScriptEngine& engine, uint32_t start, int64_t ms);

// Wait (ms): sleeps until the time has passed, a request flag (load, return
// to the title, closing, quit) is set or the player skips; then the decide
// key and the mouse buttons pressed meanwhile count as dealt with (unless
// the script skips its rest).
ScriptResult CommandWait(ScriptEngine& engine, int32_t count, const Operand* operands);
// TimerStart (timer 0..15): the timer starts now.
ScriptResult CommandTimerStart(ScriptEngine& engine, int32_t count, const Operand* operands);
// TimerWait (timer, ms): sleeps until ms have passed since the timer's start,
// ending early as Wait does. A timer never started does not wait.
ScriptResult CommandTimerWait(ScriptEngine& engine, int32_t count, const Operand* operands);
// TimerGet (timer): ms since the timer's start, 0 when it never started.
ScriptResult CommandTimerGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// StringLength (text): its length in bytes.
ScriptResult CommandStringLength(ScriptEngine& engine, int32_t count, const Operand* operands);
// Random (): 0..32767; Random (n): 0..n; Random (a, b): a + 1..b + 1.
ScriptResult CommandRandom(ScriptEngine& engine, int32_t count, const Operand* operands);
// sin, cos, tan (degrees): the value times 1000, as an integer.
ScriptResult CommandSin(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandCos(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandTan(ScriptEngine& engine, int32_t count, const Operand* operands);
// FlagReset (): every Flag becomes 0 and the history is cleared.
ScriptResult CommandFlagReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// TTE (limit ms): the block that follows runs only when an answer time below
// the limit is stored (which it then clears).
ScriptResult CommandTte(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
