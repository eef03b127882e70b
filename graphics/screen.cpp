/*
 * Composes a window's scene and hands the result to the main thread, either as changed pixels or
 * as a draw list. ScreenUpdate takes the scene's dirty rectangle, composes it and passes it
 * through ScreenPresent to PresentedFrame::Publish, or publishes a list when a 3D renderer exists;
 * the main thread then collects with Take or AcceleratedTake. Two locks order the work: the
 * recursive GraphicsLock covers the scene and FramesShared, and each frame's plain mutex, taken
 * inside it here, covers the picture and the wake state. Because that mutex is not recursive, it
 * has to be released before another PresentedFrame method is called.
 */
#include "graphics/screen.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "graphics/accelerated.h"
#include "graphics/blit.h"
#include "graphics/compose.h"
#include "graphics/frame_thread.h"
#include "platform/clock.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"

namespace kiru {

namespace {

// Rectangles that do not overlap give an inside-out result rather than a zero one: {0, 0, 10, 10}
// with {20, 0, 30, 10} yields left 20 and right 10. Callers therefore test Empty() before they use
// the sides as counts or row limits.
ScreenRect RectIntersect(const ScreenRect& a, const ScreenRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Whether two rectangles overlap or share an edge.
bool RectTouches(const ScreenRect& a, const ScreenRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// An update is running (guarded by the GraphicsLock, which every caller holds).
bool g_updateRunning = false;

// Stored under the GraphicsLock, but GameScreenGet reads it without taking that lock, hence the
// atomic with release and acquire.
std::atomic<WindowScreen*> g_gameScreen{nullptr};

std::atomic<bool> g_skipPacing{true};
std::atomic<uint64_t> g_presentsTotal{0};

// A picture of the window went to the main thread just now.
void PresentNoted(WindowScreen& window) {
  // The time goes in before the release store of PresentMade, so a reader that sees the flag set
  // through its acquire load also sees a valid time.
  window.PresentTime.store(timeGetTime(), std::memory_order_relaxed);
  window.PresentMade.store(true, std::memory_order_release);
  g_presentsTotal.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// ---- PresentedFrame ----

void PresentedFrame::Bind(Surface* surface) {
  std::lock_guard<std::mutex> hold(mutex_);
  bound_ = surface;
  picture_ = nullptr;
  width_ = height_ = 0;
  pending_ = {};
}

// Empties the picture first, so each early return (a non-positive side, a surface that cannot be
// made, no colour plane) leaves the frame consistently empty and Take and Capture answer false.
void PresentedFrame::Resize(int32_t width, int32_t height, uint32_t color) {
  std::lock_guard<std::mutex> hold(mutex_);
  picture_ = nullptr;
  width_ = height_ = 0;
  pending_ = {};
  if (width <= 0 || height <= 0) {
    own_.reset();
    return;
  }
  Surface* surface = bound_;
  if (surface == nullptr) {
    if (!own_) own_ = std::make_unique<Surface>();
    if (!own_->SurfaceCreate(width, height, 32)) return;
    surface = own_.get();
  }
  if (!surface->HasColor()) return;
  // A bound surface is not resized here; the picture shrinks to fit it. Asking for 800 x 600 over
  // a 640 x 480 surface gives a 640 x 480 picture.
  width = std::min(width, surface->Width);
  height = std::min(height, surface->Height);
  for (int32_t y = 0; y < height; ++y) std::fill_n(surface->ColorRow(y), width, color & 0x00FFFFFFu);
  picture_ = surface;
  width_ = width;
  height_ = height;
  pending_ = {0, 0, width, height};
}

// Decides on the wake under the mutex but calls a copy of the function after releasing it, so the
// wake function may itself use the frame and a concurrent WakeSet cannot replace it in mid-call.
bool PresentedFrame::Publish(const Surface& source, const ScreenRect& rect) {
  bool wake = false;
  WakeFunction wakeFunction;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!source.HasColor() || picture_ == nullptr || !picture_->HasColor()) return false;
    const ScreenRect cut =
        RectIntersect(rect, {0, 0, std::min(width_, source.Width), std::min(height_, source.Height)});
    if (cut.Empty()) return false;
    // A source that is the picture itself, as the back buffer is for a window's frame, already
    // holds the pixels, so only the rectangle is recorded.
    if (&source != picture_) {
      const size_t count = static_cast<size_t>(cut.right - cut.left);
      for (int32_t y = cut.top; y < cut.bottom; ++y) {
        std::memcpy(picture_->ColorRow(y) + cut.left, source.ColorRow(y) + cut.left, count * sizeof(uint32_t));
      }
    }
    // Changes pile up here until Take clears them, so several publishes between two takes need
    // only one wake and one upload.
    pending_ = RectUnion(pending_, cut);
    presentCount_.fetch_add(1, std::memory_order_acq_rel);
    // Set before the mutex is released, so a second publisher arriving before the main thread's
    // take does not post another wake.
    if (!wakePosted_ && wake_) {
      wakePosted_ = true;
      wake = true;
      wakeFunction = wake_;
    }
  }
  // When nothing was posted the flag goes back, or later publishes would wait for a take that no
  // wake announces. The pending rectangle stays for the next attempt.
  if (wake && !wakeFunction()) {
    std::lock_guard<std::mutex> hold(mutex_);
    wakePosted_ = false;
  }
  return true;
}

// Takes the mutex itself, so callers close their own locked block first; calling it with the mutex
// held would deadlock.
void PresentedFrame::WakeAfterChange() {
  WakeFunction wakeFunction;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (wakePosted_ || !wake_) return;
    wakePosted_ = true;
    wakeFunction = wake_;
  }
  if (!wakeFunction()) {
    std::lock_guard<std::mutex> hold(mutex_);
    wakePosted_ = false;
  }
}

void PresentedFrame::ListPublish(std::shared_ptr<const DrawList> list) {
  if (list == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Copied before the move on the next line, which leaves `list` null; in the other order
    // ListRepeat would have nothing to repeat.
    lastList_ = list;
    list_ = std::move(list);
    presentCount_.fetch_add(1, std::memory_order_acq_rel);
  }
  WakeAfterChange();
}

void PresentedFrame::ListRepeat() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (lastList_ == nullptr) return;
    list_ = lastList_;
    presentCount_.fetch_add(1, std::memory_order_acq_rel);
  }
  WakeAfterChange();
}

// A capture not yet taken is replaced by the new one. The present count stays as it is, since no
// picture was handed over.
void PresentedFrame::CapturePublish(std::shared_ptr<DrawCapture> capture) {
  if (capture == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    capture_ = std::move(capture);
  }
  WakeAfterChange();
}

// Clears the wake flag and takes both pointers under one lock, so anything published afterwards
// posts a fresh wake and nothing falls between. When nothing waits, both arguments come back null.
void PresentedFrame::AcceleratedTake(std::shared_ptr<const DrawList>& list, std::shared_ptr<DrawCapture>& capture) {
  std::lock_guard<std::mutex> hold(mutex_);
  wakePosted_ = false;
  list = std::move(list_);
  capture = std::move(capture_);
  list_.reset();
  capture_.reset();
}

bool PresentedFrame::Take(const UploadFunction& upload, bool whole) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Cleared ahead of the early returns: a take that finds nothing to upload has still used up the
  // wake, and leaving the flag set would silence later publishes.
  wakePosted_ = false;
  if (width_ <= 0 || height_ <= 0 || picture_ == nullptr || !picture_->HasColor()) return false;
  if (!whole && pending_.Empty()) return false;
  FrameView view;
  // Row 0 is the top row but lies last in memory, so the step to the next row down is minus the
  // surface's full width, not the picture's. On a 640-wide surface, Row(2) is Pixels - 1280.
  view.Pixels = picture_->ColorRow(0);
  view.Pitch = -static_cast<ptrdiff_t>(picture_->Width);
  view.Width = width_;
  view.Height = height_;
  view.Changed = whole ? ScreenRect{0, 0, width_, height_} : pending_;
  // A whole take covers the pending part too, so it is cleared in both cases. The mutex stays held
  // through `upload`, which keeps writers off the pixels and means that `upload` must not call
  // this frame's locking methods.
  pending_ = {};
  if (upload) upload(view);
  return true;
}

// Resetting the flag keeps a wake posted through the old function from holding back the first one
// through the new function.
void PresentedFrame::WakeSet(WakeFunction wake) {
  std::lock_guard<std::mutex> hold(mutex_);
  wake_ = std::move(wake);
  wakePosted_ = false;
}

bool PresentedFrame::Capture(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (width_ <= 0 || height_ <= 0 || picture_ == nullptr || !picture_->HasColor()) return false;
  // Rows are packed without gaps, whatever the surface's width: pixel (x, y) lands at index y *
  // width_ + x.
  pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  for (int32_t y = 0; y < height_; ++y) {
    const uint32_t* row = picture_->ColorRow(y);
    std::copy(row, row + width_, pixels.begin() + static_cast<ptrdiff_t>(y) * width_);
  }
  width = width_;
  height = height_;
  return true;
}

int32_t PresentedFrame::Width() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return width_;
}

int32_t PresentedFrame::Height() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return height_;
}

ScreenRect PresentedFrame::Pending() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return pending_;
}

// ---- WindowScreen ----

WindowScreen::WindowScreen() : Layers(std::make_unique<LayerList>()) { Presented.Bind(&BackBuffer); }

// Unregisters first, so a redraw through GameScreenGet no longer finds this window, then frees the
// scene under the GraphicsLock so that no update is using it. Another window's registration is
// left alone.
WindowScreen::~WindowScreen() {
  if (g_gameScreen.load(std::memory_order_acquire) == this) GameScreenSet(nullptr);
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  Layers.reset();
}

bool WindowScreenSurfacesCreate(WindowScreen& window, int32_t width, int32_t height) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  window.Width = width;
  window.Height = height;
  bool made = false;
  {
    // The main thread may be reading the back buffer.
    std::unique_lock<std::mutex> writing = window.Presented.WriteLock();
    // Creation stops at the first surface that fails. The inner block ends before Resize, which
    // locks the same mutex, and Resize is also what paints the back buffer white; after a failure
    // it gets 0 x 0 and empties the picture.
    made = window.BackBuffer.SurfaceCreate(width, height, 32) && window.NewFrame.SurfaceCreate(width, height, 32) &&
           window.KeptFrame.SurfaceCreate(width, height, 32);
    if (made) window.NewFrame.SurfaceFill(0xFFFFFF);
    window.FramesShared = true;
  }
  // The back buffer is the presented picture: white, all of it changed.
  window.Presented.Resize(made ? width : 0, made ? height : 0, 0xFFFFFF);
  return made;
}

// Only the first call after the two were shared copies pixels; further calls return the new frame
// with whatever has been composed into it since.
Surface& NewFrameSplit(WindowScreen& window) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  if (window.FramesShared) {
    window.FramesShared = false;
    const Surface& back = window.BackBuffer;
    Surface& next = window.NewFrame;
    if (back.HasColor() && next.HasColor() && back.Width == next.Width && back.Height == next.Height) {
      // While the two are shared only ScreenUpdate writes the back buffer,
      // under the GraphicsLock held here: reading it needs no frame mutex.
      std::memcpy(next.ColorBits, back.ColorBits,
                  static_cast<size_t>(back.Width) * static_cast<size_t>(back.Height) * sizeof(uint32_t));
    }
  }
  return window.NewFrame;
}

const Surface& NewFrameCurrent(const WindowScreen& window) {
  return window.FramesShared ? window.BackBuffer : window.NewFrame;
}

// The old list is destroyed by this assignment, so pointers and references to it or its layers
// must not be kept across the call.
LayerList& WindowLayerListRenew(WindowScreen& window) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  window.Layers = std::make_unique<LayerList>();
  return *window.Layers;
}

// Holds the GraphicsLock across all the steps, and WindowLayerListRenew takes it again inside, so
// other holders of the lock do not see a half-built scene.
LayerList& WindowSceneStart(WindowScreen& window) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  LayerList& list = WindowLayerListRenew(window);
  if (GraphicLayer* text = LayerCreate(list, 10)) {
    text->X = 24.0;
    text->Y = 382.0;
    text->TextRect = ScreenRect{10, 5, 586, 78};
    // The text position starts at the rectangle's top left corner: CursorX and EndX are 10,
    // CursorY and EndY are 5.
    text->CursorX = text->EndX = text->TextRect.left;
    text->CursorY = text->EndY = text->TextRect.top;
    LayerVisibleSet(*text, 1);
  }
  if (GraphicLayer* base = LayerCreate(list, 11)) {
    base->X = 0.0;
    base->Y = 0.0;
    LayerVisibleSet(*base, 1);
  }
  LayerEffectBuffersClear(list);
  ParticleState.Kind = kParticleNone;
  // This table outlives the layer list, so numbers from the last scene are reset to -1 even when
  // the new list has no such layer. Negative entries are already free.
  for (int32_t& number : EffectLayerTable) {
    if (number < 0) continue;
    if (GraphicLayer* layer = LayerFind(list, number)) {
      LayerVisibleSet(*layer, 0);
      LayerDelete(list, number);
    }
    number = -1;
  }
  return list;
}

void GameScreenSet(WindowScreen* window) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  g_gameScreen.store(window, std::memory_order_release);
}

WindowScreen* GameScreenGet() { return g_gameScreen.load(std::memory_order_acquire); }

// ---- update and presentation ----

bool ScreenUpdate(WindowScreen& window) {
  if (window.Destroyed.load(std::memory_order_acquire)) return false;
  if (window.DrawingSuspended.load(std::memory_order_acquire) || window.MovieShowing.load(std::memory_order_acquire))
    return false;
  // The recursive lock lets the same thread come back in, for instance from a TextBoxRepaint that
  // redraws. Returning before the dirty rectangle is taken leaves it for a later update.
  if (g_updateRunning) return true;

  LayerList* list = window.Layers.get();
  ScreenRect r;
  if (list) {
    r = list->DirtyRect;
    // Taken and cleared before composing, so whatever is marked dirty during composition is kept
    // for the next update instead of being wiped at the end.
    list->DirtyRect = {};
  }
  g_updateRunning = true;

  if (LayerRenderer3D* renderer = LayerRenderer3DGet()) {
    // The whole scene, whatever the dirty rectangle holds.
    if (list) {
      renderer->FrameBegin(window.Width, window.Height, list->ViewOffset);
      LayerListCompose(*list, window.NewFrame, r, kLayerNumberMax, kLayerNumberMin, kComposeDirect3D);
      std::shared_ptr<DrawList> drawn = renderer->FrameEnd();
      // The capture needs `drawn`, so it runs before ListPublish, into which the pointer is moved.
      if (list->CaptureRequested) CaptureStep(window, *list, drawn);
      window.Presented.ListPublish(std::move(drawn));
      PresentNoted(window);
    }
    if (window.TextBoxRepaint && !r.Empty() && RectTouches(r, window.TextBoxRect)) window.TextBoxRepaint();
    g_updateRunning = false;
    return true;
  }

  if (list && !r.Empty()) {
    const Application& app = ApplicationGet();
    const int32_t flags =
        app.TransitionModeValue.load() == -1 && ParticleState.Kind != kParticleNone ? kComposeNoEffectLayers : 0;
    if (window.FramesShared) {
      // The main thread may be uploading from the picture being composed.
      std::unique_lock<std::mutex> writing = window.Presented.WriteLock();
      LayerListCompose(*list, window.BackBuffer, r, kLayerNumberMax, kLayerNumberMin, flags);
    } else {
      LayerListCompose(*list, window.NewFrame, r, kLayerNumberMax, kLayerNumberMin, flags);
    }
  }

  if (!r.Empty()) {
    // With the frames apart, the composed part still has to reach the back buffer. In a 640 x 480
    // window a rectangle of {0, 0, 640, 480} joins the two again, while {0, 0, 640, 479} leaves
    // them apart.
    if (!window.FramesShared) {
      std::unique_lock<std::mutex> writing = window.Presented.WriteLock();
      SurfaceBlt(window.BackBuffer, r.left, r.top, window.NewFrame, r.left, r.top, r.right, r.bottom);
      // Once the whole window is copied, the two are the same picture again.
      window.FramesShared = r.left <= 0 && r.top <= 0 && r.right >= window.Width && r.bottom >= window.Height;
    }
    // Runs after the write lock's block has closed, because Publish locks the same mutex. The text
    // box is repainted afterwards so that it follows the new picture.
    ScreenPresent(window, &r);
    if (window.TextBoxRepaint && RectTouches(r, window.TextBoxRect)) window.TextBoxRepaint();
  }

  g_updateRunning = false;
  return true;
}

bool ScreenRedraw(WindowScreen& window) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  return ScreenUpdate(window);
}

bool GameScreenRedraw() {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  // Read with the lock held: unregistering needs the same lock, so the window cannot be taken away
  // between this read and the update.
  WindowScreen* window = GameScreenGet();
  return window != nullptr && ScreenUpdate(*window);
}

bool GameScreenRedrawPaced(bool skipping) {
  if (!skipping) return GameScreenRedraw();
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  WindowScreen* window = GameScreenGet();
  if (window == nullptr) return false;
  // What is left dirty keeps the frame thread pacing (it sleeps only over a
  // clean scene) until a pass has shown it.
  if (ScreenSkipPacing() && ScreenPresentedRecently(*window)) return true;
  return ScreenUpdate(*window);
}

bool ScreenPresentedRecently(const WindowScreen& window) {
  if (!window.PresentMade.load(std::memory_order_acquire)) return false;
  // Unsigned subtraction survives the clock's wrap: a present at 0xFFFFFFFB and a clock now at 5
  // give an age of 10.
  const uint32_t age = timeGetTime() - window.PresentTime.load(std::memory_order_relaxed);
  // At least 1, since a negative interval would turn into a huge unsigned limit and make every
  // present look recent. With 16, an age of 15 is recent and 16 is not.
  const int32_t interval = std::max<int32_t>(FrameThreadGet().Interval.load(std::memory_order_relaxed), 1);
  return age < static_cast<uint32_t>(interval);
}

void ScreenSkipPacingSet(bool on) { g_skipPacing.store(on, std::memory_order_relaxed); }
bool ScreenSkipPacing() { return g_skipPacing.load(std::memory_order_relaxed); }

uint64_t ScreenPresentsTotal() { return g_presentsTotal.load(std::memory_order_relaxed); }

void ScreenPresent(WindowScreen& window, const ScreenRect* rect) {
  if (window.Destroyed.load(std::memory_order_acquire) || Direct3DDrawingActive()) return;
  const ScreenRect client{0, 0, window.Width, window.Height};
  const ScreenRect cut = rect ? RectIntersect(*rect, client) : client;
  if (cut.Empty()) return;
  // Counted and timed only when Publish handed something over, so a refused rectangle does not
  // make pacing believe a picture was shown.
  if (window.Presented.Publish(window.BackBuffer, cut)) PresentNoted(window);
}

bool ScreenRedrawWanted(const WindowScreen& window) {
  const LayerRenderer3D* renderer = LayerRenderer3DGet();
  const LayerList* list = window.Layers.get();
  if (renderer == nullptr || list == nullptr || window.Destroyed.load(std::memory_order_acquire) ||
      window.DrawingSuspended.load(std::memory_order_acquire) || window.MovieShowing.load(std::memory_order_acquire)) {
    return false;
  }
  return list->CaptureRequested != 0 || renderer->FrameStale(*list) || LayerListMoving(*list);
}

// Only looks at the presses and does not consume them, so it keeps answering true until other code
// brings the consumed counts level. A DecidePress of 3 against a DecideConsumed of 2 is a waiting
// press. The held skip key is tested before auto mode, so it ends a transition there too, while
// presses do not.
bool SkipRequested(const WindowScreen& window) {
  if (!window.TransitionSkippable.load(std::memory_order_acquire)) return false;
  const Application& app = ApplicationGet();
  GameInput* input = WindowDoorGet().Input();
  if (app.SkipMode.load()) return true;
  if (!input) return false;
  if (input->SkipHeld.load()) return true;
  if (app.AutoMode.load()) return false;
  return input->DecidePress.load() != input->DecideConsumed.load() ||
         input->LeftPress.load() != input->LeftConsumed.load();
}

void ScreenRefreshRequest(WindowScreen& window) {
  // Stored before the wake, so the woken thread finds the request. Several requests before one
  // pass merge into a single flag.
  window.RefreshRequested.store(1, std::memory_order_release);
  FrameThreadGet().Wake();
}

}  // namespace kiru
