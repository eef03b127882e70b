// The CD and MIDI commands. The CD commands keep the engine's CD track and
// loop mode (which save files store) and the CD-audio state (sound/cd_audio.h);
// no CD audio is heard. MIDI plays through the media door's MIDI player. A
// command given fewer operands than it needs does nothing. Game thread.
#pragma once

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// CD (track [, loop]): requests the track (0: none); two operands also set
// the loop mode. While skipping the request is made anew.
ScriptResult CommandCD(ScriptEngine& engine, int32_t count, const Operand* operands);
// CDPlayMode (mode): loops when mode is 1.
ScriptResult CommandCDPlayMode(ScriptEngine& engine, int32_t count, const Operand* operands);
// CDPlayTime (): nothing.
ScriptResult CommandCDPlayTime(ScriptEngine& engine, int32_t count, const Operand* operands);
// CDSilentSet (flag), CDSilentGet (): the CD silent flag (1 or 0).
ScriptResult CommandCDSilentSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandCDSilentGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// CDNameSet (volume name): the run's first one chooses the CD drive whose
// name begins with it; later ones do nothing.
ScriptResult CommandCDNameSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// CDWait (ms): waits ms less the time the CD track has played, or until a
// click anywhere in the window.
ScriptResult CommandCDWait(ScriptEngine& engine, int32_t count, const Operand* operands);
// MIDIPlay (file): the file loops until MIDIStop or another MIDIPlay.
ScriptResult CommandMIDIPlay(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandMIDIStop(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
