/*
 * Turns cursor images into SDL cursors on demand, animates the one in use and maps the pointer
 * between the desktop and a window's picture. CursorSet records the current cursor and shows its
 * first frame; for an animated one it also starts a timer, whose messages move the shared step
 * index on. The current cursor and step have no lock and belong to the main thread, while the
 * registry of all cursors has its own mutex.
 */
#include "platform/cursor.h"

#include <SDL.h>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/display_map.h"
#include "platform/messages.h"
#include "platform/video_sdl.h"

namespace kiru {

struct PlatformCursor {
  CursorImage image;
  // The system's cursor of each frame, made when the cursor is first shown;
  // null where the driver could make none.
  std::vector<SDL_Cursor*> system;
  // Set even when the driver made nothing, so creation is tried once and not again until
  // CursorsSystemRelease clears it.
  bool made = false;
};

namespace {

constexpr uintptr_t kStepTimer = 1;

// Every cursor made, for letting go of their system cursors together.
struct Registry {
  std::mutex mutex;
  std::vector<PlatformCursor*> cursors;
};

Registry& Cursors() {
  // Never deleted, so the registry stays usable during static destruction at exit.
  static Registry* registry = new Registry;
  return *registry;
}

// Main thread.
PlatformCursor* g_current = nullptr;
// An index into the image's steps, not its frames; a step names the frame to show.
size_t g_step = 0;

void SystemCursorsMake(PlatformCursor& c) {
  if (c.made) return;
  c.made = true;
  c.system.assign(c.image.frames.size(), nullptr);
  for (size_t i = 0; i < c.image.frames.size(); ++i) {
    CursorFrame& f = c.image.frames[i];
    // The surface borrows the frame's pixels without copying them, at 4 bytes per pixel and width
    // * 4 per row. Freeing it below leaves the image intact for a later rebuild.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(f.pixels.data(), f.width, f.height, 32, f.width * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) continue;
    c.system[i] = SDL_CreateColorCursor(surface, f.hotX, f.hotY);
    SDL_FreeSurface(surface);
  }
}

void FrameShow(PlatformCursor* c, uint32_t frame) {
  SDL_Cursor* system = nullptr;
  if (c != nullptr) {
    SystemCursorsMake(*c);
    // A frame number past the end, or a frame whose system cursor could not be made, falls through
    // to the default arrow.
    if (frame < c->system.size()) system = c->system[frame];
  }
  SDL_SetCursor(system != nullptr ? system : SDL_GetDefaultCursor());
}

// Steps the cursor set on through its animation.
class Animator : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t) override {
    if (msg != WM_TIMER || wParam != kStepTimer) return 0;
    // CursorsSystemRelease clears the current cursor but leaves the timer running; the next tick
    // ends it here.
    if (g_current == nullptr || g_current->image.steps.empty()) {
      TimerKill(this, kStepTimer);
      return 0;
    }
    const std::vector<CursorStep>& steps = g_current->image.steps;
    g_step = (g_step + 1) % steps.size();
    FrameShow(g_current, steps[g_step].frame);
    // Set anew on each tick because every step has its own duration. With three steps the index
    // runs 0, 1, 2, 0.
    TimerSet(this, kStepTimer, steps[g_step].ms);
    return 0;
  }
};

Animator& AnimatorGet() {
  static Animator* animator = new Animator;  // made on the main thread, by the first CursorSet
  return *animator;
}

DisplayMap MapOf(const VideoWindow& window) {
  SDL_Window* sdl = VideoWindowSdl(window);
  DisplayMap map;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  map.OutputWidth = w;
  map.OutputHeight = h;
  // Without a picture the window's own size stands in for the game size.
  map.GameWidth = window.HasPicture() ? window.PictureWidth() : w;
  map.GameHeight = window.HasPicture() ? window.PictureHeight() : h;
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  // The window's desktop position goes into the map because PointerGamePosition passes in desktop
  // coordinates.
  map.OutputLeft = x;
  map.OutputTop = y;
  return map;
}

}  // namespace

PlatformCursor* PlatformCursorCreate(CursorImage image) {
  if (image.frames.empty()) return nullptr;
  PlatformCursor* cursor = new PlatformCursor;
  cursor->image = std::move(image);
  Registry& r = Cursors();
  // Creation may run on any thread, so the shared list is locked; the image was already moved in
  // before the cursor became visible there.
  std::lock_guard<std::mutex> lock(r.mutex);
  r.cursors.push_back(cursor);
  return cursor;
}

const CursorImage* PlatformCursorImage(const PlatformCursor* cursor) {
  return cursor != nullptr ? &cursor->image : nullptr;
}

void CursorSet(PlatformCursor* cursor) {
  if (!IsMainThread()) return;
  // The same cursor again (every move of the pointer sets it) goes on with
  // its animation.
  if (cursor != nullptr && cursor == g_current && cursor->made) return;
  g_current = cursor;
  g_step = 0;
  const bool animated = cursor != nullptr && !cursor->image.steps.empty();
  // An animation starts at the frame its first step names, which need not be frame 0.
  FrameShow(cursor, animated ? cursor->image.steps[0].frame : 0);
  if (animated) {
    TimerSet(&AnimatorGet(), kStepTimer, cursor->image.steps[0].ms);
  } else {
    // Stops the timer that a previous animated cursor may have left running.
    TimerKill(&AnimatorGet(), kStepTimer);
  }
}

void CursorShow(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

bool CursorShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

PlatformCursor* CursorCurrent() { return g_current; }

uint32_t CursorFrameShown() {
  if (g_current == nullptr || g_current->image.steps.empty()) return 0;
  // Reports the frame the animation calls for, even where the arrow is shown because the driver
  // made no cursor.
  return g_current->image.steps[g_step % g_current->image.steps.size()].frame;
}

void CursorsSystemRelease() {
  if (!IsMainThread()) return;
  Registry& r = Cursors();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The default cursor goes on first, so the one on screen is not among those freed below.
  if (g_current != nullptr) SDL_SetCursor(SDL_GetDefaultCursor());
  for (PlatformCursor* c : r.cursors) {
    for (SDL_Cursor* system : c->system) {
      if (system != nullptr) SDL_FreeCursor(system);
    }
    c->system.clear();
    // With this cleared, the next showing rebuilds the system cursors from the kept images;
    // PlatformCursor pointers held by callers stay valid.
    c->made = false;
  }
  g_current = nullptr;
  g_step = 0;
}

bool PointerGamePosition(const VideoWindow& window, int32_t& x, int32_t& y) {
  // On false, x and y are left as the caller had them.
  if (!IsMainThread() || VideoDriverHeadless()) return false;
  int screenX = 0;
  int screenY = 0;
  SDL_GetGlobalMouseState(&screenX, &screenY);
  const GamePoint p = ScreenToGamePoint(MapOf(window), screenX, screenY);
  x = p.x;
  y = p.y;
  return true;
}

bool WindowHasFocus(const VideoWindow& window) {
  return IsMainThread() && (SDL_GetWindowFlags(VideoWindowSdl(window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void PointerWarp(const VideoWindow& window, int32_t x, int32_t y) {
  if (!IsMainThread()) return;
  const GamePoint p = GameToClientPoint(MapOf(window), x, y);
  SDL_WarpMouseInWindow(VideoWindowSdl(window), p.x, p.y);
}

}  // namespace kiru
