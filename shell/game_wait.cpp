#include "shell/game_wait.h"

#include <atomic>
#include <condition_variable>

#include "platform/test_driver.h"
#include "shell/application.h"
#include "shell/doors.h"

namespace kiru {

namespace {

// The registered waits, newest first. Normally only the game thread waits,
// but nothing here relies on that.
std::mutex gWaitsMutex;
GameWait* gWaits = nullptr;
int gWaitCount = 0;
std::atomic<uint32_t> gWakeSerial{0};

// The hold: its depth, and the waits blocked and the step loops parked now,
// all under one lock, so that a hold that begins either sees a thread
// already held or finds it running (it then parks at its next stop).
std::mutex gHoldMutex;
std::condition_variable gHoldEnded;
int gHoldDepth = 0;
int gHeldCount = 0;

bool HoldOver() { return gHoldDepth == 0 || ApplicationGet().QuitRequested; }

// A wait's block, counted as held; when it ends during a hold it stays
// here until the hold is over.
class BlockScope {
 public:
  BlockScope() {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    ++gHeldCount;
  }
  ~BlockScope() {
    std::unique_lock<std::mutex> lock(gHoldMutex);
    gHoldEnded.wait(lock, HoldOver);
    --gHeldCount;
  }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;
};

void HoldWake() {
  { std::lock_guard<std::mutex> lock(gHoldMutex); }
  gHoldEnded.notify_all();
}

}  // namespace

void GameHoldBegin() {
  std::lock_guard<std::mutex> lock(gHoldMutex);
  gGameHoldDepthSeen.store(++gHoldDepth, std::memory_order_release);
}

void GameHoldEnd() {
  {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    if (gHoldDepth > 0) --gHoldDepth;
    gGameHoldDepthSeen.store(gHoldDepth, std::memory_order_release);
  }
  gHoldEnded.notify_all();
}

bool GameHoldParked() {
  std::lock_guard<std::mutex> lock(gHoldMutex);
  return gHoldDepth > 0 && gHeldCount > 0;
}

bool GameHoldParkWait() {
  std::unique_lock<std::mutex> lock(gHoldMutex);
  ++gHeldCount;
  gHoldEnded.wait(lock, HoldOver);
  --gHeldCount;
  return !ApplicationGet().QuitRequested;
}

bool WaitRequestPending(uint32_t requests) {
  const Application& app = ApplicationGet();
  return ((requests & kWaitOnLoad) != 0 && app.LoadRequest) ||
         ((requests & kWaitOnTitle) != 0 && app.TitleReturnRequest) ||
         ((requests & kWaitOnClosing) != 0 && app.ApplicationClosing) ||
         ((requests & kWaitOnQuit) != 0 && app.QuitRequested);
}

GameWait::GameWait(uint32_t requests) : requests_(requests) {
  {
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    next_ = gWaits;
    gWaits = this;
    ++gWaitCount;
  }
}

GameWait::~GameWait() {
  if (announced_) TestDriverGameWaitEnd();
  std::lock_guard<std::mutex> lock(gWaitsMutex);
  for (GameWait** p = &gWaits; *p != nullptr; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
  --gWaitCount;
}

bool GameWait::RequestPending() const { return WaitRequestPending(requests_); }

void GameWait::Announce() {
  if (announced_) return;
  announced_ = true;
  TestDriverGameWaitBegin();
}

bool GameWait::Sleep(uint32_t ms) {
  Announce();
  // Registered since construction: a request set from now on also wakes
  // the event, so testing first and then blocking loses nothing.
  if (RequestPending()) return true;
  {
    BlockScope block;
    own_.Wait(ms);
  }
  return RequestPending();
}

uint32_t GameWait::ListenerWait(WindowListener& listener, Event& event, uint32_t ms) {
  WindowDoor& window = WindowDoorGet();
  if (!window.ListenerAdd(&listener)) return kWaitTimeout;
  // Only now can the player's input reach the wait: the driver may send it.
  Announce();
  {
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    blockingOn_ = &event;
    // A wake since this wait was made, before it blocks, is not lost.
    if (own_.IsSet()) {
      own_.Reset();
      event.Set();
    }
  }
  // The window thread ends waits through their listeners; a request that
  // came before the listener was registered is seen here.
  uint32_t result = kWaitRequested;
  if (!RequestPending()) {
    {
      BlockScope block;
      result = event.Wait(ms);
    }
    if (RequestPending()) result = kWaitRequested;
  }
  {
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    blockingOn_ = nullptr;
  }
  window.ListenerRemove(&listener);
  return result;
}

void GameWait::Wake() {
  std::lock_guard<std::mutex> lock(gWaitsMutex);
  own_.Set();
  if (blockingOn_ != nullptr) blockingOn_->Set();
}

void GameWaitsWake() {
  {
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    gWakeSerial.fetch_add(1, std::memory_order_acq_rel);
    for (GameWait* w = gWaits; w != nullptr; w = w->next_) {
      w->own_.Set();
      if (w->blockingOn_ != nullptr) w->blockingOn_->Set();
    }
  }
  // A quit ends the holds' parks too.
  HoldWake();
}

int GameWaitCount() {
  std::lock_guard<std::mutex> lock(gWaitsMutex);
  return gWaitCount;
}

uint32_t GameWaitsWakeSerial() { return gWakeSerial.load(std::memory_order_acquire); }

}  // namespace kiru
