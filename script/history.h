// The history (backlog) of past pages, as far as the rest of the engine
// calls it. The ring of pages, the history mode and the history commands
// come with the history itself; until then a page is not recorded.
#pragma once

namespace kiru {

class ScriptEngine;

// Empties the history.
void HistoryClear(ScriptEngine& engine);
// Captures the page of the text-window group layers into the history.
void HistoryPageCapture(ScriptEngine& engine);
// History mode: the player pages back through the history until leaving it.
void HistoryModeRun(ScriptEngine& engine);

}  // namespace kiru
