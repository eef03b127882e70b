// The movie picture (see movie_picture.h).
//
// Locks: one mutex guards the waiting frame, the frame shown last, the wake
// bookkeeping and the binding's wake function; it is a leaf lock, and the
// wake function and the presents run without it.
#include "platform/movie_picture.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/messages.h"
#include "platform/video.h"
#include "platform/video_sdl.h"

namespace kiru {

namespace {

// Rows lie packed without gaps, so `pixels` holds width times height values; an empty vector means
// there is no frame.
struct Frame {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

struct PictureState {
  std::mutex mutex;
  std::function<bool()> wake;
  bool wakeOut = false;        // a wake went out and was not taken yet
  bool waiting = false;        // `next` holds a frame not taken yet
  bool presentWanted = false;  // shown again: the next take presents
  Frame next;                  // handed over, not yet taken
  Frame shown;                 // taken by the main thread
  // One more for every frame taken. A new binding doesn't set it back, so a reader can tell a new
  // movie's first frame from the last one of the old.
  uint64_t serial = 0;
  // Atomic because the draw and repaint paths read it without taking the mutex.
  std::atomic<bool> visible{false};
  std::atomic<uint64_t> presents{0};
  // Main thread only.
  VideoWindow* window = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
};

PictureState& State() {
  static PictureState* state = new PictureState;  // lives until the process ends
  return *state;
}

void TextureDrop(PictureState& s) {
  if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
  s.texture = nullptr;
  s.textureWidth = 0;
  s.textureHeight = 0;
}

// Sends the wake unless one is out already.
void WakeSend(PictureState& s, std::unique_lock<std::mutex>& lock) {
  // Called with the lock held and returns with it held, but lets go of it during the wake call;
  // the state may have changed by then.
  if (s.wakeOut || !s.wake) return;
  // Set before the lock is given back, so a frame handed over during the call does not send a
  // second wake.
  s.wakeOut = true;
  // Copied under the lock, because a new binding may replace the function while the call runs.
  std::function<bool()> wake = s.wake;
  lock.unlock();
  const bool sent = wake();
  lock.lock();
  if (!sent) s.wakeOut = false;
}

void Upload(PictureState& s) {
  if (s.window == nullptr || !VideoWindowExists(s.window)) return;
  SDL_Renderer* renderer = VideoWindowRenderer(*s.window);
  if (renderer == nullptr || s.shown.pixels.empty()) return;
  // The texture is kept while the frame size stays the same, so a movie of one size makes it once.
  if (s.texture == nullptr || s.textureWidth != s.shown.width || s.textureHeight != s.shown.height) {
    TextureDrop(s);
    s.texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.shown.width, s.shown.height);
    if (s.texture == nullptr) return;
    s.textureWidth = s.shown.width;
    s.textureHeight = s.shown.height;
  }
  // The row length is in bytes at four a pixel: a frame 640 wide passes 2560.
  SDL_UpdateTexture(s.texture, nullptr, s.shown.pixels.data(), s.shown.width * 4);
}

}  // namespace

void MoviePictureBind(VideoWindow* window, std::function<bool()> wake) {
  PictureState& s = State();
  // The texture belongs to the old window's renderer, so it goes before the window is replaced.
  TextureDrop(s);
  s.window = window;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.wake = std::move(wake);
  // A wake still out for the old binding must not hold back the first one of the new binding.
  s.wakeOut = false;
  s.waiting = false;
  s.presentWanted = false;
  s.next = Frame{};
  s.shown = Frame{};
}

void MoviePictureUnbind(VideoWindow* window) {
  if (State().window == window) MoviePictureBind(nullptr, nullptr);
}

bool MoviePictureFrameSet(const uint32_t* pixels, int32_t width, int32_t height, ptrdiff_t pitch) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  PictureState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.wake) return false;
  Frame& f = s.next;
  f.pixels.resize(static_cast<size_t>(width) * height);
  f.width = width;
  f.height = height;
  for (int32_t y = 0; y < height; ++y) {
    // `pitch` counts pixels and is signed. With width 640 and pitch 644, row 2 is read from pixel
    // 1288 and stored at 1280; a negative pitch walks up through memory.
    std::memcpy(f.pixels.data() + static_cast<size_t>(y) * width, pixels + static_cast<ptrdiff_t>(y) * pitch,
                static_cast<size_t>(width) * sizeof(uint32_t));
  }
  // A frame that was not taken yet has just been overwritten, so a slow main thread skips to the
  // newest one.
  s.waiting = true;
  WakeSend(s, lock);
  return true;
}

void MoviePictureShow(bool shown) {
  PictureState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.visible.store(shown, std::memory_order_release);
  if (!shown) return;
  // Lets the next take present even when no new frame waits; hiding returns above and sends no
  // wake.
  s.presentWanted = true;
  WakeSend(s, lock);
}

bool MoviePictureShown() { return State().visible.load(std::memory_order_acquire); }

bool MoviePictureTake() {
  if (!IsMainThread()) return false;
  PictureState& s = State();
  bool took = false;
  bool present = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Cleared under the same lock that takes the frame, so a frame handed over after this sends a
    // wake of its own.
    s.wakeOut = false;
    if (s.waiting) {
      // Swapping keeps both pixel buffers in use, so frames of a steady size need no new memory.
      std::swap(s.next, s.shown);
      s.waiting = false;
      ++s.serial;
      took = true;
    }
    present = (took || s.presentWanted) && s.visible.load(std::memory_order_acquire);
    s.presentWanted = false;
  }
  // `shown` is written only here, on the main thread; the readers of other
  // threads take it under the lock.
  if (took) Upload(s);
  if (present && s.window != nullptr && VideoWindowExists(s.window)) {
    // Runs without the lock: a presenter that calls MoviePictureFrameRead takes the same mutex,
    // which is not recursive.
    s.window->Present();
    s.presents.fetch_add(1, std::memory_order_acq_rel);
  }
  return took;
}

void MoviePictureRepaint() {
  PictureState& s = State();
  if (!IsMainThread() || !MoviePictureShown() || s.window == nullptr || !VideoWindowExists(s.window)) return;
  // Left out of the present count, which grows only in MoviePictureTake.
  s.window->Present();
}

void MoviePictureDraw(VideoWindow& window) {
  PictureState& s = State();
  if (s.window != &window || s.texture == nullptr || !MoviePictureShown()) return;
  SDL_Renderer* renderer = VideoWindowRenderer(window);
  if (renderer != nullptr) SDL_RenderCopy(renderer, s.texture, nullptr, nullptr);
}

bool MoviePictureRead(std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  PictureState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const Frame& f = s.shown;
  if (!s.visible.load(std::memory_order_acquire) || f.pixels.empty()) return false;
  pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // Picks the nearest source row without blending: a frame 480 high read at 240 takes row 200
    // for row 100. The product is 64-bit so that large sizes do not overflow.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * f.height / height);
    const uint32_t* row = f.pixels.data() + static_cast<size_t>(sy) * f.width;
    for (int32_t x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * width + x] = row[static_cast<int64_t>(x) * f.width / width];
    }
  }
  return true;
}

bool MoviePictureFrameRead(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height, uint64_t& serial) {
  PictureState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.visible.load(std::memory_order_acquire) || s.shown.pixels.empty()) return false;
  pixels = s.shown.pixels;
  width = s.shown.width;
  height = s.shown.height;
  serial = s.serial;
  return true;
}

uint64_t MoviePicturePresentCount() { return State().presents.load(std::memory_order_acquire); }

}  // namespace kiru
