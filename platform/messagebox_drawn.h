// The message box as the main loop draws it (platform/messagebox.h).
#pragma once

#include <cstdint>
#include <string>

namespace kiru {

class MessageTarget;

// Shows the box (UTF-8 texts) on the main thread, serving the main loop
// until it is answered; returns the answer, or 0 when no box could be made.
int DrawnBoxShow(MessageTarget* owner, const std::string& caption, const std::string& text, uint32_t flags);

}  // namespace kiru
