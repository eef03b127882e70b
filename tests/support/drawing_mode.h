// The drawing mode a game folder starts in, chosen in its "System.dat" as
// SYSTEM CONFIG saves it, and whether a run drew with OpenGL.
#pragma once

#include <cstdint>

#include "support/engine_runner.h"
#include "support/temp_dir.h"

namespace kiru::test {

// What the engine writes to stderr when it draws with OpenGL.
inline constexpr const char* kOpenGlLine = "kiru: drawing with OpenGL (";

// Writes the folder's "System.dat" with drawing mode `mode` (0 software, 1
// OpenGL), everything else at its defaults.
void DrawingModeSave(const TempDir& game, int32_t mode);

// Whether the run drew with OpenGL (in drawing mode 1, false where no
// OpenGL context could be made).
bool DrewWithOpenGl(const EngineRunResult& run);

}  // namespace kiru::test
