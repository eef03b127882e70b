// The movie picture: the frames of a playing movie, shown over the whole
// picture of one window.
//
// A movie is shown in front of the game's scene, not in it: its frames go
// into a picture of their own that the window's presenter draws over the
// game picture (stretched over it, so in full screen it fills the picture
// between the bars as the scene does) and under the modal UIs. The scene's
// picture stays as it was underneath.
//
// Threads: the movie's clock thread hands each frame over (FrameSet, any
// thread): the pixels are copied into the waiting frame and the main
// thread is woken once, through the wake function of the binding. On that
// wake the main thread takes the frame (Take), uploads it and presents the
// window. Show may be called from any thread and presents nothing: a movie
// picture hidden at the end of a movie stays on the screen until the next
// present of the window, which the scene's next picture makes, so the last
// frame gives way to the scene and to nothing in between.
//
// The software presenter (platform/video.cpp) draws the picture through
// MoviePictureDraw; another presenter reads the frame with
// MoviePictureFrameRead and draws it over its scene in the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kiru {

class VideoWindow;

// Main thread. The window the movie picture is shown over (null: frames are
// kept and read, but drawn nowhere), and the function that tells the main
// thread a frame waits (it must not block; false: no wake went out, the next
// frame tries again). Unbind (when bound to that window) lets go of both,
// and the frame and its texture go.
void MoviePictureBind(VideoWindow* window, std::function<bool()> wake);
void MoviePictureUnbind(VideoWindow* window);

// Any thread. Hands over the next frame: width x height pixels 0x00RRGGBB,
// `pitch` pixels from one row to the next one down (rows top-down). False
// (nothing kept) when no window is bound or the frame is empty.
bool MoviePictureFrameSet(const uint32_t* pixels, int32_t width, int32_t height, ptrdiff_t pitch);

// Any thread. Whether the window's presents draw the movie picture (from the
// next present on). A frame handed over while hidden is kept for the next
// show. Showing does not present; the next frame does.
void MoviePictureShow(bool shown);
bool MoviePictureShown();

// Main thread, on the wake: uploads the frame that waits and presents the
// window. False when no frame waited.
bool MoviePictureTake();

// Main thread: presents the window again when the movie picture is shown on
// it (the window was exposed while a movie plays).
void MoviePictureRepaint();

// The software presenter's hook (main thread, inside a present): draws the
// movie picture over the window's picture when it is shown on this window.
void MoviePictureDraw(VideoWindow& window);

// The frame shown last (taken by the main thread), stretched to width x
// height pixels 0x00RRGGBB rows top-down, for captures; false when the movie
// picture is hidden or has no frame. Any thread.
bool MoviePictureRead(std::vector<uint32_t>& pixels, int32_t width, int32_t height);

// For another presenter (main thread): the frame shown last, its size and
// its serial (growing with every frame taken); false when hidden or empty.
bool MoviePictureFrameRead(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height, uint64_t& serial);

// Frames presented so far (a capture waits for the next one as it waits for
// the next picture of the scene).
uint64_t MoviePicturePresentCount();

}  // namespace kiru
