// Display set-up and shutdown.
//
// Drawing mode 0 composes the picture by software and hands it to the main
// thread, which shows it in the game window (graphics/screen.h). Drawing
// mode 1 asks for the accelerated road (graphics/accelerated.h): the game
// window is then made with an OpenGL context, and when it has one the scene
// is drawn through it; when it has none (no context, no shaders) the player
// is told once and the game draws by software for the rest of the run.
// Setting up the display checks that the platform's video is ready and
// starts the frame thread; shutting it down stops the frame thread.
#pragma once

#include <cstdint>
#include <string>

namespace kiru {

class MessageTarget;

// Called once by the start-up with the drawing mode in use. Starts the frame
// thread. Returns whether the platform display is available (false: the
// start-up warns and goes on in normal drawing).
bool GraphicsInit(int32_t drawingMode);
// Whether drawing mode 1 was asked for (the game window is made for it).
bool GraphicsAccelerationAsked();
// Called once the game window exists, with what its window became: the
// OpenGL renderer's name when it draws through OpenGL (empty: it does not)
// and otherwise why not. Installs the accelerated road, or, when drawing
// mode 1 was asked for and the window has no context, shows the box
// "PixelShader Not Found" (once a run) over `owner`; writes the line
// "kiru: drawing with OpenGL (<renderer>)" or "kiru: drawing in software"
// (with the reason when mode 1 was asked for) to stderr. Returns whether
// the accelerated road draws.
bool DisplayDeviceCreate(MessageTarget* owner, const std::string& renderer, const std::string& why);
// Stops the frame thread (within 1000 ms) and takes the accelerated road
// away.
void GraphicsShutdown();

}  // namespace kiru
