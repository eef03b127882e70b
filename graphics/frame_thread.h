// The frame thread and layer animation.
//
// One worker thread keeps the scene moving: every interval (16 ms) it
// advances all time-driven layer state (scrolling, transmittance fades, scale
// and rotation animations, snow and petal particles, sprite cell animations)
// by the milliseconds that really passed on the platform clock, and then
// updates the game window's screen when something changed or is dirty (on
// the accelerated road also on every pass in which anything moves, by a
// pixel's fraction too, or the view moved: ScreenRedrawWanted). The
// FrameThread also owns the GraphicsLock, the lock of the whole scene; the
// thread holds it from the end of one wait to the start of the next.
//
// The game thread wakes the frame thread and waits for one frame (FrameWait)
// after a change that must be on the screen when the script goes on.
//
// When a pass leaves nothing moving (LayerListMoving is false) and nothing
// dirty, the thread sleeps until the scene may have changed instead of
// ticking every interval: the end of any other thread's hold of the
// GraphicsLock (every change of the scene is made under it) brings it back
// to its pacing, and Wake() to a pass at once. The passes the pacing would
// have made meanwhile had nothing to do; only the particle frame skip
// counts them, as if they had run.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/layer.h"
#include "platform/sync.h"
#include "shell/thread.h"

namespace kiru {

struct WindowScreen;

inline constexpr int32_t kFrameIntervalMs = 16;

class FrameThread : public ThreadObject {
 public:
  // The events made, interval 16, no thread.
  FrameThread();
  // Stops the thread (as Stop), then waits once more for it.
  ~FrameThread() override;

  // Starts the routine on a new thread (display set-up); false when it could
  // not be started. A thread that runs already is left alone (true).
  bool Start();
  // Sets the stop flag, wakes the thread and waits up to 1000 ms for it
  // (display shutdown).
  void Stop();
  // Wakes the thread for an early pass. A wake asked for before the thread
  // took the last one is that same wake: the pass it brings starts after
  // this call.
  void Wake() {
    if (!WakeRequested.exchange(true, std::memory_order_acq_rel)) WakeEvent.Set();
  }
  // Whether the thread sleeps until the scene changes (for tests).
  bool Sleeping() const { return Asleep.load(std::memory_order_acquire); }

  // The scene lock (re-entrant).
  RecursiveLock& GraphicsLock() { return Lock(); }

  Event WakeEvent{false};                           // auto-reset
  Event FrameDoneEvent{false};                      // auto-reset; set at the end of every pass
  std::atomic<int32_t> Interval{kFrameIntervalMs};  // ms between passes; TransitionMode writes 16 again

  // The routine's side of the sleep: set by the thread (holding the
  // GraphicsLock) when it goes to sleep; the first release of the lock by
  // another thread clears it, notes the time in TouchTime and sets the wake
  // event. Wake() sets WakeRequested.
  std::atomic<bool> Asleep{false};
  std::atomic<bool> WakeRequested{false};
  std::atomic<uint32_t> TouchTime{0};

 private:
  static void SceneReleased(void* self);
};

// The one frame thread object of the process (made on first use, never
// destroyed, so its lock outlives every thread that may take it).
FrameThread& FrameThreadGet();

// Game thread: wakes the frame thread, waits up to one interval for the end
// of a pass, then takes and releases the GraphicsLock once so that the pass
// that was running has ended.
void FrameWait();

// FrameWait, except that while the player is `skipping` and the game screen
// handed over a picture less than one frame interval ago it returns at once,
// and the frame thread's next paced pass shows the scene as it is then (see
// GameScreenRedrawPaced, graphics/screen.h).
void FrameWaitPaced(bool skipping);

// One frame pass's tick of a window: false when the window is destroyed or
// has no LayerList; otherwise LayerListTick, and true when it reported a
// change or the dirty rectangle is not empty. The caller holds the
// GraphicsLock.
bool ScreenTick(WindowScreen& window, uint32_t elapsed);

// Advances every layer of the list by `elapsed` ms: scroll, fade, scale,
// rotation, particle spawning and motion, sprite cell animation. Returns
// whether something moved (fade, scale and rotation only mark the dirty
// rectangle). The caller holds the GraphicsLock.
bool LayerListTick(LayerList& list, uint32_t elapsed);

// Whether a tick of the list may change anything but the particle frame
// skip: particles run, a visible layer scrolls, a layer fades, scales or
// turns, or a visible sprite of a visible layer moves as a particle or runs
// a cell animation. The caller holds the GraphicsLock.
bool LayerListMoving(const LayerList& list);

// What `count` ticks of `elapsed` ms each do to a list that LayerListMoving
// calls still: only the particle frame skip moves (in closed form, so a long
// sleep costs nothing).
void LayerListIdleTicks(LayerList& list, uint32_t elapsed, uint64_t count);

// ---- particles ----

enum : int32_t {
  kParticleNone = 0,
  kParticleSnow = 1,
  kParticlePetals = 2,
};

// Most spawns one tick makes on one layer; a layer never holds more sprites.
inline constexpr int32_t kParticleSpawnMax = kLayerSpriteLimit;

// The particle settings. The interval is kept at 1 ms or more: every write
// goes through IntervalSet.
class ParticleSettings {
 public:
  int32_t Interval() const { return interval_; }
  // Values below 1 become 1.
  void IntervalSet(int32_t ms) { interval_ = ms < 1 ? 1 : ms; }

  int32_t Kind = kParticleNone;  // kParticleNone, kParticleSnow or kParticlePetals
  // Snow: new flakes start at x in [left, right); a particle is deleted when
  // it passes bottom. Petals: right is the screen width, bottom its height.
  ScreenRect Area;
  int32_t Countdown = 0;  // ms to the next spawn
  int32_t Wind = 0;       // petal wind, -5 to 5
  // Particle motion runs on one tick out of FrameSkip + 1.
  int32_t FrameSkip = 0;

 private:
  int32_t interval_ = 1;
};

// Guarded by the GraphicsLock: the frame thread reads and writes it in every
// tick, the particle commands and the save data change it.
extern ParticleSettings ParticleState;

// The particle fields as save data stores them.
struct ParticleStateRecord {
  ScreenRect Area;
  int32_t Kind = 0;
  int32_t Interval = 0;
  int32_t Countdown = 0;
};
ParticleStateRecord ParticleStateStore();
// Restores the stored fields; an interval below 1 becomes 1.
void ParticleStateRestore(const ParticleStateRecord& record);

}  // namespace kiru
