// The accelerated side of a platform window (platform/video.h): its OpenGL
// presenter, the last draw list shown and the options of its full screen.
// platform/video.cpp keeps one per window made with
// VideoWindowStyle::accelerated and calls in here; nothing else includes
// this header.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl_presenter.h"

namespace kiru {

class ModalUi;
class VideoWindow;

struct VideoGlState {
  std::unique_ptr<GlPresenter> presenter;  // null: the window draws in software
  std::string failure;                     // why there is no presenter
  std::shared_ptr<const DrawList> list;    // the last list shown
  bool keepResolution = false;
  bool verticalSync = false;
  // The movie picture's frame as a texture of the context (0: none), and
  // the frame it holds.
  uintptr_t movieTexture = 0;
  uint64_t movieSerial = 0;
  int32_t movieWidth = 0;
  int32_t movieHeight = 0;
};

// Makes the window for `state`: with an OpenGL context when one can be made
// (and KIRU_NO_OPENGL is not set), else null with state.failure set (the
// caller then makes a plain window).
SDL_Window* VideoGlWindowCreate(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                                VideoGlState& state);
// The window's state, or null when it is not accelerated.
VideoGlState* VideoGlOf(const VideoWindow& window);
// Draws the last list with the UIs on top and shows it.
void VideoGlPresent(VideoWindow& window, const std::vector<ModalUi*>& uis);
// As VideoGlPresent, reading the picture back before it is shown.
bool VideoGlShownRead(VideoWindow& window, const std::vector<ModalUi*>& uis, std::vector<uint32_t>& pixels,
                      int32_t& width, int32_t& height);
// Full screen on or off (see VideoWindow::DesktopFullScreenSet).
bool VideoGlFullScreenSet(VideoWindow& window, SDL_Window* sdl, bool on);
// A pointer position in the window's client area to the picture's pixels.
void VideoGlPointerMap(const VideoWindow& window, SDL_Window* sdl, int32_t& x, int32_t& y);

}  // namespace kiru
