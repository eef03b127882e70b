// Display set-up and shutdown.
//
// The engine composes the picture by software and hands it to the main
// thread, which shows it in the game window (graphics/screen.h). Setting up the
// display checks that the platform's video is ready and starts the frame
// thread; shutting it down stops the frame thread.
#pragma once

#include <cstdint>

namespace kiru {

// Called once by the start-up with the drawing mode in use. Starts the frame
// thread. Returns whether the platform display is available (false: the
// start-up warns and goes on in normal drawing).
bool GraphicsInit(int32_t drawingMode);
// Stops the frame thread (within 1000 ms).
void GraphicsShutdown();

}  // namespace kiru
