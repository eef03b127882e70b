/*
 * Builds the message from up to two display phrases, a possible note on the runtime folder and a
 * closing hint, with the environment read only in the outer function.
 */
#include "platform/display_missing.h"

#include <cstdlib>

namespace kiru {

namespace {

// The null test comes first because getenv returns null for an unset variable.
bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

std::string DisplayMissingText(const char* display, const char* waylandDisplay, const char* runtimeDir) {
  // An empty phrase marks an unset variable; a set one is never empty, as it carries fixed words
  // around the name.
  const std::string x = Set(display) ? "the display \"" + std::string(display) + "\" (DISPLAY)" : std::string();
  const std::string wayland =
      Set(waylandDisplay) ? "the Wayland display \"" + std::string(waylandDisplay) + "\" (WAYLAND_DISPLAY)" : "";
  std::string text;
  if (!x.empty() && !wayland.empty()) {
    text = "neither " + x + " nor " + wayland + " could be opened";
  } else if (!x.empty() || !wayland.empty()) {
    // Exactly one phrase is filled here, so whichever is not empty is the subject.
    text = (x.empty() ? wayland : x) + " could not be opened";
  } else {
    text = "there is no display to show the game on: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  // A Wayland display is a socket in the runtime folder: without the folder
  // it cannot be found.
  if (!wayland.empty() && !Set(runtimeDir)) text += ": XDG_RUNTIME_DIR is not set";
  return text + " (SDL_VIDEODRIVER=offscreen runs the game without a display)";
}

std::string VideoNoDisplayText() {
  return DisplayMissingText(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}

}  // namespace kiru
