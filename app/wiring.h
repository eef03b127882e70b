// The application's wiring: the real doors of the engine (shell/doors.h),
// installed once at start-up before anything else runs.
#pragma once

namespace kiru {

// Installs the doors this build fills: the window door over the game window,
// the scene door over the display and the game window's scene, the sound
// door over the engine's sound manager, the save door, the media door over
// the MIDI player, the CD-audio state and the movie player, the cursor door
// over cursor files and the game window, and the menu door's SYSTEM CONFIG
// dialog. Areas not in this build keep their do-nothing doors. Later calls
// do nothing.
void AppDoorsInstall();

}  // namespace kiru
