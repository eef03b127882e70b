// The drawing and transition commands: a script freezes the screen with
// DrawStop, changes layers and sprites unseen, and brings the change in with
// Transition, UserTransition or DrawStart; Effect shakes the screen.
//
// Every handler runs on the game thread and returns no value. With a number
// of operands they do not take, Transition, UserTransition and Effect do
// nothing (Transition then leaves the frozen screen in force).
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// DrawStop (): the screen is redrawn and frozen (DrawingSuspended). The
// accelerated road asks the frame thread for a capture of the screen first;
// the software road keeps the frames the crossfades use while particles run.
ScriptResult CommandDrawStop(ScriptEngine& engine, int32_t count, const Operand* operands);
// DrawStart (): the current scene is shown without a transition (after a
// load made during DrawStop: with transition 1).
ScriptResult CommandDrawStart(ScriptEngine& engine, int32_t count, const Operand* operands);
// Transition (type [, time [, x1, y1, x2, y2]]): transition 1 to 32 over the
// rectangle (x1, y1)-(x2, y2) or the screen, the time omitted for the type's
// default. While the player skips, drawing resumes at once; after a load
// made during DrawStop, transition 1 with its default time runs instead.
ScriptResult CommandTransition(ScriptEngine& engine, int32_t count, const Operand* operands);
// UserTransition (type, file [, time [, x1, y1, x2, y2]]): rule-image
// transition 1 (hard) or 2 (soft) with the rule image of the file, 1000 ms
// unless a time is given. While the player skips, drawing resumes at once
// and the image is not loaded.
ScriptResult CommandUserTransition(ScriptEngine& engine, int32_t count, const Operand* operands);
// Effect (type [, time [, amplitude]]): screen effect 1 to 6, the time
// omitted for the default, amplitude 5 pixels unless given.
ScriptResult CommandEffect(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
