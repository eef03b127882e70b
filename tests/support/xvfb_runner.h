// Runs the engine under a virtual X server (xvfb-run from Debian's xvfb) with
// SDL's default video driver, so that a test exercises a real X window.
#pragma once

#include <string>

#include "support/engine_runner.h"

namespace kiru::test {

// The path of a program found on PATH; empty when it is not installed.
std::string ProgramPath(const std::string& name);
// The path of xvfb-run found on PATH; empty when it is not installed.
std::string XvfbRunPath();

// The same run under xvfb-run: the engine binary becomes an argument of
// xvfb-run (with a 1024 x 768 x 24 screen and a free display number) and
// SDL_VIDEODRIVER is removed from the engine's environment (and, in a
// sanitizer build, the leak check is switched off for that run: the X11
// libraries keep memory at exit). Only call it when
// XvfbRunPath() is not empty.
EngineRunOptions UnderXvfb(EngineRunOptions options);

}  // namespace kiru::test
