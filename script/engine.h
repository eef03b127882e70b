// The script interpreter: the engine object, the script stack and the
// game-thread run loop.
#pragma once

#include <cstdint>

namespace kiru {

// The game thread's work: sets up the game window and the scene, runs
// "start.krs" and runs it again after every return to the title. Returns 0.
uint32_t EngineRun();

}  // namespace kiru
