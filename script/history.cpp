#include "script/history.h"

namespace kiru {

// Nothing is recorded yet: the history ring is not in the engine, so
// history mode has no page to show.
void HistoryClear(ScriptEngine&) {}
void HistoryPageCapture(ScriptEngine&) {}
void HistoryModeRun(ScriptEngine&) {}

}  // namespace kiru
