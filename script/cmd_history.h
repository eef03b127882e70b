// The history commands: the page feed, capturing a page, emptying the
// history, history mode, and the settings of history mode's voices.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// PF (layers...): the page feed (PageFeed): the text-window group's page
// goes to the history, then the text of the given layers (none given: of
// every layer) is cleared, then the screen is redrawn unless skipping.
ScriptResult CommandPF(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistoryRecord (layers...): a page of the first 16 given layers that exist.
ScriptResult CommandHistoryRecord(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistoryReset (): the history is emptied.
ScriptResult CommandHistoryReset(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistoryMode (): history mode, until the player leaves it.
ScriptResult CommandHistoryMode(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistorySoundGroupSet (groups...): with operands the sound groups whose
// voices pages keep become the first 32 of them; in every case the list goes
// to the sound manager.
ScriptResult CommandHistorySoundGroupSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistorySoundIconSet (icon layer, normal pattern, hover pattern): the voice
// icon shows those cell groups of the layer's image (a negative or missing
// pattern: no such icon). Without operands nothing changes.
ScriptResult CommandHistorySoundIconSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistorySoundNumberSet (number) or (): the sound number of the voice
// replay, or a free number.
ScriptResult CommandHistorySoundNumberSet(ScriptEngine& engine, int32_t count, const Operand* operands);
// HistoryExitToNext (flag) or (): with an operand, whether moving forward
// past the last page leaves history mode (non-zero: 1); returns the flag.
ScriptResult CommandHistoryExitToNext(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
