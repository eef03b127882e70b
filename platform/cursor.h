// Mouse cursors made from cursor files (platform/cursor_file.h), and the
// pointer over a window's picture.
//
// A PlatformCursor keeps the pictures of its frames; the platform makes the
// system's colour cursors from them when the cursor is first shown (on the
// main thread), and again after the video system was shut down and started
// anew. Where the video driver has no cursors (the headless drivers) the
// cursor still exists and is still the one set; nothing is drawn. An
// animated cursor steps through its frames on a timer of the main loop, at
// the rates of its file, while it is the cursor set. Cursors live until the
// process ends.
//
// CursorSet, CursorShow and CursorShown are declared in platform/video.h.
#pragma once

#include <cstdint>

#include "platform/cursor_file.h"
#include "platform/video.h"

namespace kiru {

// A cursor of these pictures (any thread); null when the image has no frame.
PlatformCursor* PlatformCursorCreate(CursorImage image);
// The pictures a cursor was made from (null: the system arrow has none).
const CursorImage* PlatformCursorImage(const PlatformCursor* cursor);

// Main thread: the cursor set last (null: the system arrow), and the frame
// of it shown now (0 for a still cursor).
PlatformCursor* CursorCurrent();
uint32_t CursorFrameShown();

// Lets go of the system's cursors (the video system is about to end); they
// are made again when next shown. Main thread.
void CursorsSystemRelease();

// ---- the pointer over a window ---------------------------------------------

// Where the pointer is over the window's picture, in game points (the
// picture's pixels; outside the picture, over its bars or beyond the
// window, points below 0 or past its size): the desktop's pointer mapped
// onto the picture as it is shown (platform/display_map.h). False where the
// platform cannot read the desktop's pointer (the headless drivers).
bool PointerGamePosition(const VideoWindow& window, int32_t& x, int32_t& y);
// Whether the window is the one the keyboard's input goes to (the
// foreground window).
bool WindowHasFocus(const VideoWindow& window);
// Moves the pointer over the game point (x, y) of the window's picture.
void PointerWarp(const VideoWindow& window, int32_t x, int32_t y);

}  // namespace kiru
