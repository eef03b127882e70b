// What the transition patterns share: the runner that holds one
// transition's screen, rectangle and time, draws into the back buffer,
// presents, paces and tests for an early end. Only the transition sources
// include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "graphics/transition_overlay.h"

namespace kiru {

class TransitionRunner {
 public:
  // `r` is already cut to the screen and not empty.
  TransitionRunner(WindowScreen& window, LayerList& list, const ScreenRect& r, uint32_t time);

  WindowScreen& window;
  LayerList& list;
  const ScreenRect r;  // the rectangle the transition works on
  uint32_t time;       // the step time, or the total time under schedule pacing
  const int32_t W;     // the screen
  const int32_t H;
  const int32_t waitType;  // TransitionWaitType
  const int32_t mode;      // TransitionModeValue (0 to 2 while a transition runs)
  const bool schedule;     // schedule pacing
  const bool particles;    // snow or petals run
  // The accelerated road with an overlay (see transition_overlay.h).
  TransitionOverlay* const overlay;

  int32_t Width() const { return r.right - r.left; }
  int32_t Height() const { return r.bottom - r.top; }

  // ---- the clock ----
  uint32_t Now() const;
  // Reads the clock for the schedule (the start of the transition).
  void Start();
  // Milliseconds since Start().
  uint32_t Elapsed() const;
  // Sleeps `ms` on the platform clock, in slices, and no longer once a quit
  // is requested. Sleep(0) yields.
  void Sleep(uint32_t ms);
  // Sleeps until `due` ms after the start when that is later than now.
  void SleepUntil(uint64_t due);

  // ---- drawing (software road; every copy is limited to r) ----
  // Held while a family writes the back buffer itself (the main thread may
  // be reading it); the copies below take it on their own.
  std::unique_lock<std::mutex> BackBufferHold() { return window.Presented.WriteLock(); }
  // Copies `rect` of the new frame into the back buffer at the same place.
  void CopyNew(const ScreenRect& rect);
  // Copies one column or one row of r from the new frame (nothing outside r).
  void CopyNewColumn(int32_t x);
  void CopyNewRow(int32_t y);
  // Copies `source`'s rectangle `from` into the back buffer with its
  // top-left at (x, y), the destination limited to r.
  void CopyAt(const Surface& source, const ScreenRect& from, int32_t x, int32_t y);
  // The back buffer into `snapshot` (made at the screen's size); false when
  // it cannot be made.
  bool SnapshotTake(Surface& snapshot);
  // While particles run: the whole scene into the new frame again (holding
  // the GraphicsLock), so they keep moving during the transition.
  void ParticlesCompose();

  // ---- presenting and pacing ----
  void Present(const ScreenRect& rect);
  void PresentWhole();
  // Tells the observer that step `step` has been drawn.
  void StepDrawn(int32_t step);
  // Step pacing: presents `shown`, sleeps for the rest of the step time since
  // `stepStart` and tests for an early end. False when the transition ends.
  bool StepPaced(int32_t step, uint32_t stepStart, std::initializer_list<ScreenRect> shown);
  // Schedule pacing: when `due` lies ahead, presents r and sleeps until then;
  // else presents nothing. Then tests for an early end (false).
  bool Scheduled(int32_t step, uint64_t due);
  // StepPaced or Scheduled by the timing variant.
  bool Paced(int32_t step, uint32_t stepStart, uint64_t due, std::initializer_list<ScreenRect> shown);
  // The early-end tests: a quit request, a skip input while the transition
  // may be skipped, and (software road) drawing resumed meanwhile. Once true
  // it stays true.
  bool EndRequested();
  bool Ended() const { return ended_; }
  // A step has been shown: a test driver may hold the transition here.
  void StepShown(int32_t step);

  // ---- the accelerated road ----
  // Shows the old picture in the overlay (see transition_overlay.h) and lets
  // the frame thread draw; false when there is no overlay or it could not
  // begin (the new scene then appears at the end).
  bool OverlayBegin(const Surface* pattern, int32_t drawType);
  // Removes the overlay when one is shown.
  void OverlayEnd();
  // An overlay step's pause (step pacing: the rest of the step time since
  // `stepStart`; schedule pacing, or `scheduled`: until `due`), then the
  // early-end tests of the accelerated road (a quit or a skip input). False
  // when it ends.
  bool OverlayPause(int32_t step, uint32_t stepStart, uint64_t due, bool scheduled = false);
  // The accelerated road's early-end tests alone; true when it ends.
  bool OverlayEndTest();
  // OverlayBegin, then `count` steps: step i (from 0) calls apply(i) and
  // pauses (until due(i) under schedule pacing, or always when `scheduled`);
  // OverlayEnd at the end, normal or early. False when the overlay could not
  // begin.
  bool OverlaySteps(const Surface* pattern, int32_t drawType, int32_t count, const std::function<void(int32_t)>& apply,
                    const std::function<uint64_t(int32_t)>& due, bool scheduled = false);

 private:
  uint32_t start_ = 0;
  bool ended_ = false;
  bool overlayShown_ = false;
};

// The families. Each takes the runner of one transition (time as the type
// has it after scaling) and returns true.
bool TransitionDissolve(TransitionRunner& run);
bool TransitionCrossfade(TransitionRunner& run);
bool TransitionCrossfadeFixed(TransitionRunner& run);
bool TransitionWipe(TransitionRunner& run, int32_t type);
bool TransitionBlinds(TransitionRunner& run, int32_t type);
bool TransitionSweep(TransitionRunner& run, int32_t type);
bool TransitionSoftWipe(TransitionRunner& run, int32_t type);
bool TransitionTiles(TransitionRunner& run, int32_t size);
bool TransitionQuadrants(TransitionRunner& run, int32_t type);
bool TransitionSplit(TransitionRunner& run, int32_t type);
bool TransitionPush(TransitionRunner& run, int32_t type);
bool UserTransitionRule(TransitionRunner& run, const Surface& rule, bool soft);

// Whether the back buffer and the new frame have pictures of the window's
// size (every transition draws between them).
bool ScreenSurfacesFit(const WindowScreen& window);

// Whether the kept frame was made by DrawStop since the last transition.
bool KeptFrameFresh();

// The observer installed, or null.
TransitionObserver* TransitionObserverGet();

}  // namespace kiru
