// The SDL side of the platform's windows, for the platform's own files and
// for tests that hand SDL events in as the main loop would.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

namespace kiru {

class VideoWindow;

SDL_Window* VideoWindowSdl(const VideoWindow& window);
SDL_Renderer* VideoWindowRenderer(const VideoWindow& window);

// Hands one SDL event to the window it belongs to (or, for the process's
// quit, to every bound window) at once, as the main loop does with the
// events it reads. Main thread.
void VideoSdlEventDeliver(const SDL_Event& event);

// The virtual-key code of an SDL key (0 when it has none): letters 'A'..'Z',
// digits '0'..'9', both Ctrl keys VK_CONTROL, both Shift keys VK_SHIFT, both
// Alt keys VK_MENU, Enter and keypad Enter VK_RETURN; keypad digits and the
// keypad point give the numpad codes with NumLock on and the arrow, Home,
// End, Page, Insert, Delete and Clear keys with it off.
int VirtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode, bool numLock = true);
// An SDL key code that produces the virtual-key code (0 when none does).
int32_t SdlKeycodeFromVirtualKey(int virtualKey);

// Tests: every SDL event the main loop reads goes to this handler in place
// of the windows (empty: to the windows again).
using SdlEventHandler = std::function<void(const SDL_Event& event)>;
void SdlEventHandlerSet(SdlEventHandler handler);

// Makes a main loop that sleeps look at its queues (any thread).
void MessageLoopWake();

}  // namespace kiru
