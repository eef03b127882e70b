// The application's wiring: the real doors of the engine (shell/doors.h),
// installed once at start-up before anything else runs.
#pragma once

namespace kiru {

// Installs the doors this build fills: the window door over the game window,
// the scene door over the display and the game window's scene, and the sound
// door over the engine's sound manager, and the media door's movie part. Areas
// not in this build keep their do-nothing doors. Later calls do nothing.
void AppDoorsInstall();

}  // namespace kiru
