// What the player is told when no display could be opened, in the words of
// the environment that names the displays.
#pragma once

#include <string>

namespace kiru {

// The message (one line, without the program name) for the values of
// DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR; null or empty for unset.
std::string DisplayMissingText(const char* display, const char* waylandDisplay, const char* runtimeDir);

// The same for this process's environment.
std::string VideoNoDisplayText();

}  // namespace kiru
