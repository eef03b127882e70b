// Screen update and presentation.
//
// ScreenUpdate brings a window up to date with its scene: it composes the
// dirty part of the window's LayerList into the new frame and presents it.
// Presenting hands the changed part of the back buffer to the main thread
// through the window's PresentedFrame: the presenting thread (the frame
// thread, the game thread or the window thread, each holding the
// GraphicsLock) adds the rectangle to the frame's changed part under the
// frame's own short mutex and posts at most one wake; the main thread later
// uploads the changed rectangle straight from the back buffer to its
// streaming texture, holding the same mutex, and shows it.
//
// In normal running the new frame and the back buffer are one picture
// (FramesShared): composition writes the back buffer itself, so a presented
// frame is not copied at all on its way from composition to the texture.
// A transition or a shake needs the two apart (the old picture shown while
// the new one is built); NewFrameSplit gives the new frame its own copy
// then, and until the next update of the whole window joins them again,
// each update composes into the new frame and copies its dirty part to the
// back buffer.
//
// Whoever writes the back buffer holds the frame's mutex while it writes
// (PresentedFrame::WriteLock), composition into the shared picture
// included, and the main thread holds it only for the upload: presenting
// never waits for the main thread's other work, so a modal box on the main
// thread cannot hold up the frame thread, and nothing is handed over while
// nothing changed.
//
// The software renderer composes only the dirty rectangle. While
// DrawingSuspended is set (a transition owns the back buffer, or instant text
// is being built unseen) or a movie shows, an update presents nothing and the
// dirty rectangle stays for the next update.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "graphics/layer.h"
#include "graphics/surface.h"
#include "platform/draw_list.h"

namespace kiru {

// A view of the handed-over picture for the main thread: Width x Height
// pixels, each the 32-bit word 0x00RRGGBB (the byte order of
// platform/video.h's pictures); Row(y) is row y counted from the top, Pitch
// pixels from one row to the next one down (negative: the rows are stored
// bottom-up, as a Surface keeps them). Changed is the part that differs from
// what the main thread was given before (inside the picture).
struct FrameView {
  const uint32_t* Pixels = nullptr;  // the top row
  ptrdiff_t Pitch = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  ScreenRect Changed;

  const uint32_t* Row(int32_t y) const { return Pixels + static_cast<ptrdiff_t>(y) * Pitch; }
};

// The picture one window shows, handed from whichever thread presents to the
// main thread, which alone makes the platform's video calls.
//
// The picture is the colour plane of the surface the frame is bound to (the
// window's back buffer), read in place; an unbound frame keeps a picture of
// its own, made by Resize. Every writer of the bound surface holds
// WriteLock() while it writes.
//
// Presenting side (any thread): Publish() adds a rectangle to the changed
// part (copying it in first when it comes from another surface) and, when no
// wake is outstanding, calls the wake function once. Main-thread side: when
// woken, Take() gives the changed rectangle to an upload function and clears
// it; Take(..., true) gives the whole picture (a window that was exposed
// repaints from it).
//
// The accelerated road hands the main thread draw lists (platform/draw_list.h)
// through the same object in place of pixels, and the captures to run; the
// wake and take protocol stays the same: ListPublish and CapturePublish wake
// as Publish does, and AcceleratedTake gives the main thread the latest list
// (a list not taken yet is replaced: only the newest picture counts) and the
// capture waiting.
class PresentedFrame {
 public:
  using WakeFunction = std::function<bool()>;
  using UploadFunction = std::function<void(const FrameView&)>;

  PresentedFrame() = default;
  PresentedFrame(const PresentedFrame&) = delete;
  PresentedFrame& operator=(const PresentedFrame&) = delete;

  // The surface whose colour plane is the picture from now on (null: the
  // frame's own). The picture is empty until the next Resize.
  void Bind(Surface* surface);

  // Held by every writer of the bound surface while it writes (and while it
  // makes the surface anew): the main thread reads it under the same lock.
  std::unique_lock<std::mutex> WriteLock() { return std::unique_lock<std::mutex>(mutex_); }

  // Makes the picture width x height (at most the bound surface's size),
  // every pixel `color`, all of it changed. A non-positive side makes it
  // empty.
  void Resize(int32_t width, int32_t height, uint32_t color);

  // Adds `rect` (top-down coordinates, cut to both the picture and the
  // source) to the changed rectangle; when `source` is not the picture's own
  // surface its pixels there are copied into the picture first. Nothing
  // happens for an empty cut rectangle or a source without a colour plane.
  // Returns whether anything was handed over.
  bool Publish(const Surface& source, const ScreenRect& rect);

  // Main thread. Calls `upload` with the picture and the changed rectangle
  // (the whole picture when `whole` is set) while the frame is locked, then
  // clears the changed rectangle; the next Publish wakes again. Returns
  // whether `upload` ran (false when nothing changed and `whole` is clear,
  // or the picture is empty).
  bool Take(const UploadFunction& upload, bool whole = false);

  // The function that tells the main loop a new picture is waiting (for
  // example a posted message to the window). It is called without the frame
  // locked and must not block; returning false (nothing was posted) lets the
  // next Publish try again.
  void WakeSet(WakeFunction wake);

  // Any thread: the frame's draw list, and a capture for the main thread to
  // run.
  void ListPublish(std::shared_ptr<const DrawList> list);
  void CapturePublish(std::shared_ptr<DrawCapture> capture);
  // The last list published handed over once more (a frozen picture shown
  // again), when there is one.
  void ListRepeat();
  // Main thread: what the accelerated road handed over since the last call
  // (null: nothing); the next publish wakes again.
  void AcceleratedTake(std::shared_ptr<const DrawList>& list, std::shared_ptr<DrawCapture>& capture);

  // How many Publish calls have handed something over (captures wait for
  // the next present with it).
  uint64_t PresentCount() const { return presentCount_.load(std::memory_order_acquire); }

  // A copy of the whole picture (rows top-down); false when it is empty.
  bool Capture(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) const;

  int32_t Width() const;
  int32_t Height() const;
  // The changed rectangle not yet taken.
  ScreenRect Pending() const;

 private:
  // Called with the frame locked; then, without the lock, calls the wake
  // function when no wake is outstanding.
  void WakeAfterChange();

  mutable std::mutex mutex_;
  std::shared_ptr<const DrawList> list_;      // the accelerated road's, not taken yet
  std::shared_ptr<const DrawList> lastList_;  // the last one published
  std::shared_ptr<DrawCapture> capture_;
  Surface* bound_ = nullptr;      // the surface bound, or null
  std::unique_ptr<Surface> own_;  // the picture of an unbound frame
  Surface* picture_ = nullptr;    // bound_ or own_, once Resize made a picture
  int32_t width_ = 0;
  int32_t height_ = 0;
  ScreenRect pending_;
  bool wakePosted_ = false;
  WakeFunction wake_;
  std::atomic<uint64_t> presentCount_{0};
};

// What the screen update draws into: the screen part of a window. The window
// wrapper derives from it, so these are fields of the game window.
struct WindowScreen {
  // A new empty LayerList, no surfaces.
  WindowScreen();
  virtual ~WindowScreen();
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  int32_t Width = 640;  // client size
  int32_t Height = 480;
  // The screen update presents nothing while set (transitions, instant text).
  std::atomic<uint8_t> DrawingSuspended{0};
  // A movie plays: the screen update presents nothing.
  std::atomic<uint8_t> MovieShowing{0};
  // The system window is gone: the screen update stops drawing into it.
  std::atomic<uint8_t> Destroyed{0};
  // Set by the transition commands: SkipRequested may end a transition.
  std::atomic<uint8_t> TransitionSkippable{0};
  // When a picture of this window was last handed to the main thread
  // (platform clock), once PresentMade is set.
  std::atomic<uint32_t> PresentTime{0};
  std::atomic<bool> PresentMade{false};

  Surface BackBuffer;  // what the window shows
  // What composition produces; while FramesShared is set, the back buffer
  // holds it and these pixels are stale (read it through NewFrameCurrent).
  Surface NewFrame;
  Surface KeptFrame;  // the frame kept by DrawStop (without the effect layers)

  // The scene of this window; replaced for every title pass
  // (WindowLayerListRenew). Change it only holding the GraphicsLock.
  std::unique_ptr<LayerList> Layers;

  // The script's text input box: its rectangle in client coordinates and
  // what repaints it over the picture. No box while TextBoxRepaint is empty.
  ScreenRect TextBoxRect;
  std::function<void()> TextBoxRepaint;

  // The picture handed to the main thread: the back buffer itself.
  PresentedFrame Presented;

  // The new frame is the back buffer (see the file comment). Read and
  // written holding the GraphicsLock.
  bool FramesShared = true;

  // Set by ScreenRefreshRequest; the next frame pass marks everything dirty.
  std::atomic<uint8_t> RefreshRequested{0};
};

// Makes the three screen surfaces width x height at 32 bits per pixel (the
// new frame and the back buffer white and shared), records the size and
// sizes the presented picture (white, all of it changed). Takes the
// GraphicsLock. False when the surfaces cannot be made.
bool WindowScreenSurfacesCreate(WindowScreen& window, int32_t width, int32_t height);

// Gives the new frame pixels of its own, a copy of the back buffer, when the
// two are shared; returns the new frame. Call it before anything that
// writes the back buffer other than ScreenUpdate, or composes into the new
// frame, such as a transition. Takes the GraphicsLock.
Surface& NewFrameSplit(WindowScreen& window);

// The surface that holds the new frame now: the back buffer while they are
// shared. The caller holds the GraphicsLock.
const Surface& NewFrameCurrent(const WindowScreen& window);

// Clears and frees the window's scene and gives it a new empty LayerList,
// holding the GraphicsLock; returns the new list.
LayerList& WindowLayerListRenew(WindowScreen& window);

// The scene a title pass starts from: a new LayerList with the default text
// window (layer 10 at (24, 382), text rectangle (10, 5) to (586, 78)) and
// the base layer 11, both visible; no effect buffers, no particles, and the
// effect layers of the last scene gone. Holds the GraphicsLock.
LayerList& WindowSceneStart(WindowScreen& window);

// The game window's screen, which the frame thread keeps up to date and the
// commands redraw; null while there is none. The game window registers itself
// once its surfaces exist and unregisters (null) before it goes away.
// Setting takes the GraphicsLock, so no frame pass is using the old one when
// it returns.
void GameScreenSet(WindowScreen* window);
WindowScreen* GameScreenGet();

// See the file comment. The caller holds the GraphicsLock. Returns false when
// the window is destroyed, drawing is suspended or a movie shows; true when an
// update ran (also when it found nothing to draw) or one is already running
// on this thread.
bool ScreenUpdate(WindowScreen& window);
// ScreenUpdate with the GraphicsLock taken and released around it.
bool ScreenRedraw(WindowScreen& window);
// ScreenRedraw of the game window; false when there is none.
bool GameScreenRedraw();

// While the player skips, a change need not be on the screen before the
// script goes on, and no display shows more than one picture a refresh:
// GameScreenRedrawPaced is GameScreenRedraw, except that while `skipping`,
// when the game screen handed over a picture less than one frame interval ago it composes
// nothing and leaves the change (the dirty rectangle) to the frame thread's
// next paced pass, which shows the scene as it is then, so the last state is
// always shown. (FrameWaitPaced, graphics/frame_thread.h, is the same for
// FrameWait.)
bool GameScreenRedrawPaced(bool skipping);
// Whether the window handed a picture to the main thread less than one
// frame interval ago.
bool ScreenPresentedRecently(const WindowScreen& window);

// Whether the screen updates pace their pictures while the player skips
// (GameScreenRedrawPaced, FrameWaitPaced); on unless switched off.
// Off, the two show every change at once as GameScreenRedraw and FrameWait
// do (the skip benchmark compares the two).
void ScreenSkipPacingSet(bool on);
bool ScreenSkipPacing();

// How many pictures the screen updates of this process have handed to the
// main thread (software pictures and draw lists).
uint64_t ScreenPresentsTotal();

// Hands `rect` of the back buffer (none: the whole client area) to the main
// thread as the window's presented picture. Nothing when the window is destroyed, when the
// accelerated renderer draws, or when the rectangle is empty once cut to the
// client area. The caller holds the GraphicsLock.
void ScreenPresent(WindowScreen& window, const ScreenRect* rect);

// The accelerated road: whether the next frame pass must draw although no
// layer is dirty (something moves at a pixel's fraction, the view moved,
// a capture waits, every tile was dropped). False while nothing would be
// drawn (destroyed, suspended, a movie). The caller holds the GraphicsLock.
bool ScreenRedrawWanted(const WindowScreen& window);

// Whether a running transition is to end now: the window's transition may be
// skipped and the skip key is held or skip mode is on, or (auto mode off) the
// decide key or the left button was pressed since the engine last took those
// presses.
bool SkipRequested(const WindowScreen& window);

// Asks for the whole window to be composed and presented again by the next
// frame pass, and wakes the frame thread; any thread, never blocks. (Used
// where the main thread needs a fresh picture, such as a capture.)
void ScreenRefreshRequest(WindowScreen& window);

}  // namespace kiru
