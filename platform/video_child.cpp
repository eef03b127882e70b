/*
 * Keeps, for each window with children, the list of those children and which of them holds the
 * focus, the pointer capture and the hover, and routes input by that record. A child enters it in
 * its constructor and leaves it in Leave or when its window goes. The window code offers input,
 * text and focus changes through the VideoChild* functions, and a false result means that no child
 * took it. Rendering walks the same list that hit tests search backwards.
 */
#include "platform/video_child.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/messages.h"
#include "platform/video_sdl.h"

namespace kiru {

namespace {

struct Children {
  std::vector<VideoChild*> list;  // in the order they were made (drawn so)
  VideoChild* focus = nullptr;
  VideoChild* capture = nullptr;  // the left button went down over it
  VideoChild* hover = nullptr;
  VideoChild* focusAway = nullptr;  // had the focus when the window lost it
};

// Allocated once and never freed, so a child destroyed during static destruction can still look
// itself up. An entry exists only while its window has children.
std::map<const VideoWindow*, Children>& Registry() {
  static auto* registry = new std::map<const VideoWindow*, Children>;
  return *registry;
}

Children* ChildrenOf(const VideoWindow& window) {
  auto it = Registry().find(&window);
  return it != Registry().end() ? &it->second : nullptr;
}

// The child on top under a point of the picture, or null.
VideoChild* ChildAt(const Children& c, int32_t x, int32_t y) {
  // Later children are drawn over earlier ones, so the search runs backwards to find the topmost
  // first.
  for (auto it = c.list.rbegin(); it != c.list.rend(); ++it) {
    if ((*it)->Contains(x, y)) return *it;
  }
  return nullptr;
}

void HoverSet(Children& c, VideoChild* child) {
  if (c.hover == child) return;
  VideoChild* left = c.hover;
  // Stored before the calls, so both children already see the new state.
  c.hover = child;
  if (left != nullptr) left->PointerOver(false);
  if (child != nullptr) child->PointerOver(true);
}

// Works on its own copy of the input: with the child at (100, 50), a pointer at (130, 60) arrives
// as (30, 10). Under capture the result can be negative or beyond the child's size.
void Give(VideoChild& child, VideoInput input, bool altHeld) {
  input.x -= child.X();
  input.y -= child.Y();
  child.Input(input, altHeld);
}

}  // namespace

VideoChild::VideoChild(VideoWindow& window) : window_(&window) { Registry()[&window].list.push_back(this); }

VideoChild::~VideoChild() { Leave(); }

// Clearing window_ first makes a second call harmless, as when a derived class leaves early and
// the destructor follows. Every pointer to the child is dropped without calling FocusChanged or
// PointerOver.
void VideoChild::Leave() {
  if (window_ == nullptr) return;
  const VideoWindow* window = window_;
  window_ = nullptr;
  Children* c = ChildrenOf(*window);
  if (c == nullptr) return;
  std::erase(c->list, this);
  if (c->focus == this) c->focus = nullptr;
  if (c->capture == this) c->capture = nullptr;
  if (c->hover == this) c->hover = nullptr;
  if (c->focusAway == this) c->focusAway = nullptr;
  if (c->list.empty()) Registry().erase(window);
}

void VideoChild::RectSet(int32_t x, int32_t y, int32_t width, int32_t height) {
  x_ = x;
  y_ = y;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

// The right and bottom edges are outside: x_ 10 with width 5 covers 10 to 14. A zero size contains
// nothing.
bool VideoChild::Contains(int32_t x, int32_t y) const {
  return x >= x_ && y >= y_ && x - x_ < width_ && y - y_ < height_;
}

void VideoChild::FocusTake() {
  if (window_ == nullptr) return;
  Children* c = ChildrenOf(*window_);
  if (c == nullptr || c->focus == this) return;
  VideoChild* previous = c->focus;
  c->focus = this;
  // Otherwise the window's next activation would hand the focus back to the earlier child.
  c->focusAway = nullptr;
  if (previous != nullptr) previous->FocusChanged(false);
  FocusChanged(true);
}

bool VideoChild::Focused() const {
  const Children* c = window_ != nullptr ? ChildrenOf(*window_) : nullptr;
  return c != nullptr && c->focus == this;
}

bool VideoTextQueue(const VideoWindow& window, std::string_view utf8) {
  if (!VideoWindowExists(&window)) return false;
  const uint32_t id = SDL_GetWindowID(VideoWindowSdl(window));
  // One byte of SDL's buffer stays free for the terminating zero.
  constexpr size_t kRoom = sizeof(SDL_TextInputEvent::text) - 1;
  size_t at = 0;
  while (at < utf8.size()) {
    // As SDL does, a piece never ends inside a character.
    size_t end = std::min(utf8.size(), at + kRoom);
    while (end > at && end < utf8.size() && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
    // Only malformed text, a long run of continuation bytes, gets here; cutting it anyway keeps
    // the loop moving. Ordinary text backs up a little: with two-byte characters a cut at 31 moves
    // to 30.
    if (end == at) end = std::min(utf8.size(), at + kRoom);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::memcpy(e.text.text, utf8.data() + at, end - at);
    // On failure the pieces already pushed stay queued.
    if (SDL_PushEvent(&e) != 1) return false;
    at = end;
  }
  MessageLoopWake();
  return true;
}

bool VideoChildInput(VideoWindow& window, const VideoInput& input, bool altHeld) {
  Children* c = ChildrenOf(window);
  if (c == nullptr) return false;
  switch (input.kind) {
    case VideoInputKind::kKeyDown:
    case VideoInputKind::kKeyUp:
      if (c->focus == nullptr) return false;
      c->focus->Input(input, altHeld);
      return true;
    case VideoInputKind::kMouseMove: {
      VideoChild* over = ChildAt(*c, input.x, input.y);
      // Hover follows the child really under the pointer, even while another has the capture and
      // receives the move.
      HoverSet(*c, over);
      VideoChild* to = c->capture != nullptr ? c->capture : over;
      if (to == nullptr) return false;
      Give(*to, input, altHeld);
      return true;
    }
    case VideoInputKind::kButtonDown: {
      VideoChild* over = ChildAt(*c, input.x, input.y);
      if (over == nullptr) return false;
      if (input.virtualKey == kVideoButtonLeft) c->capture = over;
      Give(*over, input, altHeld);
      return true;
    }
    case VideoInputKind::kButtonUp: {
      // Only the left button's release follows the capture; other buttons go to whatever child is
      // under the pointer.
      VideoChild* to =
          input.virtualKey == kVideoButtonLeft && c->capture != nullptr ? c->capture : ChildAt(*c, input.x, input.y);
      if (input.virtualKey == kVideoButtonLeft) c->capture = nullptr;
      if (to == nullptr) return false;
      Give(*to, input, altHeld);
      return true;
    }
    case VideoInputKind::kWheel:
    case VideoInputKind::kClose:
      return false;
  }
  return false;
}

bool VideoChildText(VideoWindow& window, std::string_view utf8) {
  Children* c = ChildrenOf(window);
  if (c == nullptr || c->focus == nullptr) return false;
  c->focus->Text(utf8);
  return true;
}

bool VideoChildComposition(VideoWindow& window, std::string_view utf8, int32_t cursor) {
  Children* c = ChildrenOf(window);
  if (c == nullptr || c->focus == nullptr) return false;
  c->focus->Composition(utf8, cursor);
  return true;
}

void VideoChildrenActivate(VideoWindow& window, bool active) {
  Children* c = ChildrenOf(window);
  if (c == nullptr) return;
  if (!active) {
    VideoChild* had = c->focus;
    // A repeated loss of focus stops here and keeps the child remembered in focusAway.
    if (had == nullptr) return;
    c->focus = nullptr;
    c->capture = nullptr;
    had->FocusChanged(false);
    c->focusAway = had;
  } else if (VideoChild* back = c->focusAway) {
    c->focusAway = nullptr;
    back->FocusTake();
  }
}

void VideoChildrenRender(VideoWindow& window) {
  Children* c = ChildrenOf(window);
  if (c == nullptr) return;
  // A child's drawing never adds or removes children.
  for (VideoChild* child : c->list) child->Render();
}

bool VideoChildrenShown(const VideoWindow& window) {
  const Children* c = ChildrenOf(window);
  return c != nullptr && !c->list.empty();
}

void VideoChildrenWindowGone(VideoWindow& window) {
  auto it = Registry().find(&window);
  if (it == Registry().end()) return;
  // The list is copied and the entry erased first, so a child that leaves during HostGone cannot
  // disturb this loop.
  const std::vector<VideoChild*> list = it->second.list;
  Registry().erase(it);
  for (VideoChild* child : list) child->HostGone();
}

}  // namespace kiru
