// Parts of a window's client area that take input of their own, as child
// windows do (a text field over the game picture).
//
// A VideoChild covers a rectangle of its window's picture (picture pixels).
// It takes the pointer while the pointer is over its rectangle, and the left
// button's release after a press over it wherever it comes; while it has the
// focus it takes the keys and the typed text. That input no longer reaches
// the window's target; the rest (the wheel, the close box, focus, painting)
// does as before. A modal UI over the window (platform/modal_ui.h) takes the
// input before any child. Children are drawn over the picture, below the
// modal UIs, at every present. When the window loses the focus its focused
// child loses it too, and gets it back with the window.
//
// Every call here is for the main thread, unless it says otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/video.h"

namespace kiru {

class VideoChild {
 public:
  explicit VideoChild(VideoWindow& window);
  // Leaves the window (the focus goes back to the window itself).
  virtual ~VideoChild();
  VideoChild(const VideoChild&) = delete;
  VideoChild& operator=(const VideoChild&) = delete;

  // The window, or null once it has been destroyed under the child.
  VideoWindow* Window() const { return window_; }

  void RectSet(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Contains(int32_t x, int32_t y) const;

  // Takes the keyboard focus from the window (or another child); tells the
  // child that loses it and this one (FocusChanged).
  void FocusTake();
  bool Focused() const;

  // ---- the platform's side ----
  // Input for the child: keys while it has the focus (`altHeld`: Alt was
  // down with the key), the pointer with positions relative to the child's
  // top left.
  virtual void Input(const VideoInput& input, bool altHeld) = 0;
  // Text typed or committed by an input method (UTF-8), while focused.
  virtual void Text(std::string_view utf8) {}
  // The input method's composition now (empty: none), with its cursor as a
  // count of characters, while focused.
  virtual void Composition(std::string_view utf8, int32_t cursor) {}
  virtual void FocusChanged(bool focused) {}
  // The pointer came over the child (true) or left it.
  virtual void PointerOver(bool over) {}
  // Draws the child over the picture (inside a present).
  virtual void Render() = 0;
  // The window is being destroyed.
  virtual void HostGone() { window_ = nullptr; }

 protected:
  // Leaves the window before the child's end (a kind that presents its
  // window without itself as it goes).
  void Leave();

 private:
  VideoWindow* window_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Any thread. Types the text into the window as an input method commits it:
// SDL text input events (each at most 31 bytes, cut between characters), in
// order after the events queued before. False when the window is gone or the
// queue is full.
bool VideoTextQueue(const VideoWindow& window, std::string_view utf8);

// ---- hooks of the platform's windows (video.cpp) ----
// Input the children take first; true when one took it.
bool VideoChildInput(VideoWindow& window, const VideoInput& input, bool altHeld);
// Typed text and the composition for the focused child; false without one.
bool VideoChildText(VideoWindow& window, std::string_view utf8);
bool VideoChildComposition(VideoWindow& window, std::string_view utf8, int32_t cursor);
// The window gained (true) or lost the focus.
void VideoChildrenActivate(VideoWindow& window, bool active);
void VideoChildrenRender(VideoWindow& window);
// Whether the window has children (drawn over its picture).
bool VideoChildrenShown(const VideoWindow& window);
// The window is being destroyed: its children are told.
void VideoChildrenWindowGone(VideoWindow& window);

}  // namespace kiru
