// The game thread's waits.
//
// Every place where the game thread blocks for the player or for time (key
// waits, choices, Wait, TimerWait, the scroll and sprite waits ...) runs
// inside a GameWait. The GameWait
//  - tells the test driver that the game thread is blocked (and when it goes
//    on again), so a driven run can act once the game waits;
//  - is woken at once when the main thread sets a request flag (a load, a
//    return to the title, the end of the game) or the shutdown ends every
//    wait (GameWaitsWake);
//  - tests the request flags after it has registered and again before every
//    block, so a request that arrived while no wait was registered is never
//    lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sync.h"

namespace kiru {

class WindowListener;

// Request flags of the Application that may end a wait.
enum WaitRequest : uint32_t {
  kWaitOnLoad = 1,     // LoadRequest
  kWaitOnTitle = 2,    // TitleReturnRequest
  kWaitOnClosing = 4,  // ApplicationClosing
  kWaitOnQuit = 8,     // QuitRequested
  kWaitOnAllRequests = 15,
};

// Whether one of the request flags of the set is up.
bool WaitRequestPending(uint32_t requests);

// Result of GameWait::ListenerWait besides kWaitObject0 and kWaitTimeout.
constexpr uint32_t kWaitRequested = 0x10000;

class GameWait {
 public:
  // Registers the wait (for wakes). `requests`: the flags that end this
  // wait. The block is announced to the test driver when the wait first
  // blocks (a listener wait: once its listener is registered, so that input
  // the driver sends then reaches it).
  explicit GameWait(uint32_t requests = kWaitOnAllRequests);
  // Announces the end of the block (when it was announced) and unregisters.
  ~GameWait();
  GameWait(const GameWait&) = delete;
  GameWait& operator=(const GameWait&) = delete;

  // Whether a request flag of the wait's set is up.
  bool RequestPending() const;

  // Blocks for at most `ms` milliseconds of the platform clock (kInfinite:
  // without limit) or until a wake. Returns true when a request flag of the
  // set is up (tested before blocking too), false when the time ran out or
  // the wait was woken for another reason.
  bool Sleep(uint32_t ms);

  // A wait on a listener's event: registers the listener with the game
  // window (through the window door),
  // tests the request flags, waits for `event` for at most `ms` (kInfinite:
  // without limit), then removes the listener again (the removal waits for a
  // dispatch in flight). A wake (GameWaitsWake) reaches the event: one that
  // came after this GameWait was made but before the block began sets it
  // at once. Returns kWaitObject0 when the event was set,
  // kWaitTimeout when the time ran out, kWaitRequested when a request flag
  // ended the wait (also when it was up before the wait began), and
  // kWaitTimeout at once when the listener could not be registered.
  uint32_t ListenerWait(WindowListener& listener, Event& event, uint32_t ms);

  // Wakes this wait (any thread).
  void Wake();

 private:
  friend void GameWaitsWake();
  void Announce();
  uint32_t requests_;
  bool announced_ = false;
  GameWait* next_ = nullptr;
  // The event the wait blocks on now (its own, or the listener's).
  Event own_{false, false};
  Event* blockingOn_ = nullptr;
};

// Any thread: wakes every registered wait (each then tests its request
// flags). Whoever sets a request flag calls it after setting the flag.
void GameWaitsWake();

// The number of GameWaits alive now.
int GameWaitCount();

// ---- holding the game thread still ---------------------------------------
// The window thread holds the game thread still while it writes a save from
// the menu. From GameHoldBegin on, a wait that ends stays blocked until the
// hold ends, and the step loop parks at its next instruction boundary
// (GameHoldPark). GameHoldParked tells whether the game thread is blocked in
// a wait or parked now; once it is, it stays so until the last GameHoldEnd.
// The end of the game (QuitRequested with its wake) ends every park at once.
// Holds nest; any thread but the one held.
void GameHoldBegin();
void GameHoldEnd();
bool GameHoldParked();
// The game thread at an instruction boundary: parks while a hold is on.
// False when the park ended because the game is to end. The test for no
// hold is inline (the step loop makes it before every instruction).
inline std::atomic<int> gGameHoldDepthSeen{0};  // the hold's depth, read without its lock
bool GameHoldParkWait();
inline bool GameHoldPark() { return gGameHoldDepthSeen.load(std::memory_order_acquire) == 0 || GameHoldParkWait(); }

// How many times GameWaitsWake has run. A loop of waits keeps the value it
// saw when its last wait ended and compares it once its next GameWait
// exists: a wake (the window ending every wait) that came in between, when
// no wait was registered, is seen that way.
uint32_t GameWaitsWakeSerial();

}  // namespace kiru
