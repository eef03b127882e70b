// The key wait: the script stops until the player advances the text (a
// click anywhere, the decide key, the wheel turned down, the skip key, or the
// auto-mode time running out). It passes at once while skipping. While it
// waits it shows the key-wait icon and the layers listed for key waits, and
// lets the player erase the text window and toggle skip, auto and
// already-read skip. Text output runs it when a page is full.
//
// The page feed ends a page: the text windows' page goes to the history,
// then the text of the given layers is cleared.
//
// Everything here runs on the game thread.
#pragma once

#include <cstdint>

namespace kiru {

class ScriptEngine;

// Waits for the player (see above). Returns when the wait is answered, or at
// once when a request flag (a load, a return to the title, the end of the
// game) is up or comes up meanwhile.
void KeyWaitRun(ScriptEngine& engine);

// Page feed: the page of the text-window group goes to the history; then the
// text of each listed layer that exists is cleared (count 0: of every layer
// of the scene); then the screen is redrawn unless the player is skipping.
void PageFeed(ScriptEngine& engine, const int32_t* layers, int32_t count);

}  // namespace kiru
