// The message box as the main loop draws it (platform/messagebox.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/modal_ui.h"

namespace kiru {

class MessageTarget;

// Shows the box (UTF-8 texts) on the main thread, serving the main loop
// until it is answered; returns the answer, or 0 when no box could be made.
int DrawnBoxShow(MessageTarget* owner, const std::string& caption, const std::string& text, uint32_t flags);

// The font files the boxes draw with (the game's faces first, then the
// host's Japanese fonts); the drawn menus use them too. Main thread.
std::vector<FontFile> DrawnBoxFontFiles();

}  // namespace kiru
