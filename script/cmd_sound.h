// The sound commands: load, play, stop, fade and ask about the sounds of the
// engine's sound manager, and set up its sound groups. A command with fewer
// operands than it needs, or a count it does not handle, does nothing and
// returns no value; a command on a sound number without a sound does nothing
// (and returns 0 where it returns a value). Game thread only.
#pragma once

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// SoundLoad (n, file): sound n anew, loaded, not played.
ScriptResult CommandSoundLoad(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundLoadStream (n, files [, loop start]): streamed when the first file is
// Ogg Vorbis, else a static sound of the whole list.
ScriptResult CommandSoundLoadStream(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundDelete (n).
ScriptResult CommandSoundDelete(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundPlay (n [, file]): plays once (a file makes the sound anew); voices cut
// the voices still playing after a key wait, and are noted for the history.
ScriptResult CommandSoundPlay(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundPlayOneOnly (n [, file]): SoundPlay, and the sound goes once it has ended.
ScriptResult CommandSoundPlayOneOnly(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundPlayLoop (n [, file]): plays in a loop.
ScriptResult CommandSoundPlayLoop(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundStop (n [, ms]): stops, fading over ms (1000 without) while the script
// waits; at once while skipping or for 0 ms.
ScriptResult CommandSoundStop(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundStopToFade / SoundDeleteToFade (n [, ms = 1000]): fades out and stops
// (and deletes) at the fade's end; the script goes on at once.
ScriptResult CommandSoundStopToFade(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundDeleteToFade(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundLoopSet (n, flag), SoundLoopGet (n).
ScriptResult CommandSoundLoopSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundLoopGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundVolume (n [, v]), SoundVolumeToFade (n, v [, ms = 1000]).
ScriptResult CommandSoundVolume(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundVolumeToFade(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundStopALL (): every playing sound fades out over 500 ms and stops.
ScriptResult CommandSoundStopALL(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundPlayWait (n): waits while the sound plays once.
ScriptResult CommandSoundPlayWait(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundPlayCheck (n): 0 stopped, 1 playing once, 4 looping.
ScriptResult CommandSoundPlayCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundSilentSet (n, flag), SoundSilentGet (n): the silent list.
ScriptResult CommandSoundSilentSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundSilentGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// The groups.
ScriptResult CommandSoundGroupSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupVolumeSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupVolumeSetToFade(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupVolumeGet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupSilentSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupSilentSetToFade(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupSilentGet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupAutomodeSkipSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSoundGroupAutomodeSkipGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// SoundGroupRestrainTarget (level, group A [, group B = none]).
ScriptResult CommandSoundGroupRestrainTarget(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
