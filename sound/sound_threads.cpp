// The fade timer and the stream thread.
//
// The fade timer's thread wakes every 10 ms of the platform clock and ticks
// each registered manager with the time since its previous pass, holding its
// client lock (the ThreadObject's lock) for the pass. Unregistering takes the
// same lock, so once SoundTimerUnregister has returned no tick of that
// manager runs; the tick takes the sound lock, so the client lock comes
// first and a manager is never unregistered (destroyed) by a thread that
// holds the sound lock. Registering takes no lock.
//
// When a pass leaves no manager with anything to do (SoundManagerQuiet), the
// timer sleeps instead of waking every 10 ms: everything that could give it
// work again is done holding the sound lock, so the end of another thread's
// hold of it (the lock's release hook) brings the timer back to its pacing,
// from the time of that release; so does registering a manager.
//
// The stream thread wakes every 100 ms while any stream is registered (else
// only when woken), or at once when a stream is added or removed, and
// refills every registered stream holding the sound lock and then its table
// lock (the ThreadObject's lock). Add and Remove take only the
// table lock, inside the sound lock where their caller holds it; the table
// lock is never held while waiting for the sound lock.
#include <algorithm>
#include <thread>

#include "platform/clock.h"
#include "sound/sound.h"

namespace kiru {

namespace {

using Hold = std::lock_guard<RecursiveLock>;

constexpr uint32_t kStreamPollMs = 100;

// The timer's own releases of the sound lock, and the stream thread's (a
// refill at most stops a sound), leave the timer asleep.
thread_local bool t_leavesTimerAsleep = false;

// Out of its sleep, paced from now; false when it was not asleep.
bool SoundTimerRouse(SoundTimer& timer) {
  if (!timer.Asleep.load(std::memory_order_acquire)) return false;
  bool asleep = true;
  if (!timer.Asleep.compare_exchange_strong(asleep, false, std::memory_order_acq_rel)) return false;
  timer.TouchTime.store(timeGetTime(), std::memory_order_release);
  timer.TimerEvent.Set();
  return true;
}

uint32_t SoundTimerRun(ThreadObject* self) {
  auto& timer = static_cast<SoundTimer&>(*self);
  t_leavesTimerAsleep = true;
  timer.Asleep.store(false, std::memory_order_release);
  uint32_t last = timeGetTime();
  while (!timer.StopRequested()) {
    if (timer.Asleep.load(std::memory_order_acquire)) {
      timer.TimerEvent.Wait(kInfinite);
      if (timer.StopRequested()) break;
      // Woken by a change: the passes due before it had nothing to do.
      last = timer.Asleep.exchange(false, std::memory_order_acq_rel) ? timeGetTime()
                                                                     : timer.TouchTime.load(std::memory_order_acquire);
      continue;
    }
    const uint32_t passed = timeGetTime() - last;
    if (passed < timer.Interval) {
      timer.TimerEvent.Wait(timer.Interval - passed);
    } else {
      std::this_thread::yield();
    }
    if (timer.StopRequested()) break;
    const uint32_t now = timeGetTime();
    {
      Hold hold(timer.Lock());
      for (SoundTimer::Client& c : timer.Clients) {
        SoundManager* m = c.manager.load(std::memory_order_acquire);
        if (m != nullptr && c.active.load(std::memory_order_acquire) == 1) SoundManagerTick(*m, now - last);
      }
      // Decided and marked under the sound lock, so a change made after the
      // look wakes the timer when its maker lets the lock go.
      Hold sound(SoundLockGet());
      bool quiet = true;
      for (SoundTimer::Client& c : timer.Clients) {
        SoundManager* m = c.manager.load(std::memory_order_acquire);
        if (m != nullptr && c.active.load(std::memory_order_acquire) == 1 && !SoundManagerQuiet(*m)) quiet = false;
      }
      if (quiet) timer.Asleep.store(true, std::memory_order_release);
    }
    last = now;
    timer.Passes.fetch_add(1, std::memory_order_acq_rel);
  }
  timer.Asleep.store(false, std::memory_order_release);
  return 0;
}

uint32_t SoundStreamThreadRun(ThreadObject* self) {
  auto& t = static_cast<SoundStreamThread&>(*self);
  t_leavesTimerAsleep = true;
  while (!t.StopRequested()) {
    bool streams = false;
    {
      Hold table(t.Lock());
      streams = t.StreamCount > 1 || t.QueuedCount > 0;
    }
    // Without streams there is nothing to refill until one is added, which
    // sets the wake event.
    t.WakeEvent.Wait(streams ? kStreamPollMs : kInfinite);
    t.WakeEvent.Reset();
    if (t.StopRequested()) break;
    Hold sound(SoundLockGet());
    Hold table(t.Lock());
    // A refill may stop its stream, which drops its entry: the count is read
    // again on every step.
    for (int32_t i = 1; i < t.StreamCount; ++i) {
      if (t.StreamEvents[i] != nullptr && t.StreamEvents[i]->IsSet()) t.StreamEvents[i]->Reset();
      t.StreamSounds[i]->StreamRefill();
    }
    for (int32_t i = 0; i < t.QueuedCount && t.StreamCount < SoundStreamThread::kTableSize; ++i) {
      t.StreamEvents[t.StreamCount] = t.QueuedEvents[i];
      t.StreamSounds[t.StreamCount] = t.QueuedSounds[i];
      ++t.StreamCount;
    }
    t.QueuedCount = 0;
  }
  return 0;
}

}  // namespace

void SoundTimerLockReleased(void*) {
  if (!t_leavesTimerAsleep) SoundTimerRouse(SoundTimerGet());
}

SoundTimer::~SoundTimer() { ThreadStopWithEvent(TimerEvent); }

SoundTimer& SoundTimerGet() {
  static SoundTimer* timer = new SoundTimer;  // lives until the process ends
  return *timer;
}

bool SoundTimerStart() {
  SoundTimer& timer = SoundTimerGet();
  if (timer.HasThread() && !timer.ThreadEnded()) return true;
  return timer.ThreadStart(SoundTimerRun);
}

void SoundTimerAdd(SoundTimer& timer, SoundManager* manager, int32_t active) {
  // Without the client lock, so a manager may register while its caller
  // holds the sound lock: a slot is claimed by its manager first, its active
  // value follows, and the pass skips a slot until both are there.
  for (SoundTimer::Client& c : timer.Clients) {
    if (c.manager.load(std::memory_order_acquire) == manager) return;
  }
  for (SoundTimer::Client& c : timer.Clients) {
    SoundManager* empty = nullptr;
    if (c.manager.compare_exchange_strong(empty, manager, std::memory_order_acq_rel)) {
      c.active.store(active, std::memory_order_release);
      SoundTimerRouse(timer);
      return;
    }
  }
}

bool SoundTimerRegister(SoundManager* manager, int32_t active) {
  SoundTimerAdd(SoundTimerGet(), manager, active);
  return true;
}

bool SoundTimerUnregister(SoundManager* manager) {
  SoundTimer& timer = SoundTimerGet();
  Hold hold(timer.Lock());
  for (SoundTimer::Client& c : timer.Clients) {
    if (c.manager.load() == manager) {
      c.active.store(0, std::memory_order_release);
      c.manager.store(nullptr, std::memory_order_release);
    }
  }
  return true;
}

SoundStreamThread::~SoundStreamThread() { ThreadStopWithEvent(WakeEvent); }

SoundStreamThread& SoundStreamThreadGet() {
  static SoundStreamThread* thread = new SoundStreamThread;  // lives until the process ends
  return *thread;
}

bool SoundStreamThreadStart() {
  SoundStreamThread& t = SoundStreamThreadGet();
  if (t.HasThread() && !t.ThreadEnded()) return true;
  return t.ThreadStart(SoundStreamThreadRun);
}

bool SoundStreamThreadAdd(Event* event, SoundObject* sound) {
  SoundStreamThread& t = SoundStreamThreadGet();
  {
    Hold hold(t.Lock());
    if (sound != nullptr) {
      if (t.StreamCount - 1 + t.QueuedCount >= SoundStreamThread::kTableSize - 1) return false;
      t.QueuedEvents[t.QueuedCount] = event;
      t.QueuedSounds[t.QueuedCount] = sound;
      ++t.QueuedCount;
    }
  }
  t.WakeEvent.Set();
  return true;
}

bool SoundStreamThreadRemove(Event* event, SoundObject* sound) {
  SoundStreamThread& t = SoundStreamThreadGet();
  {
    Hold hold(t.Lock());
    if (sound != nullptr) {
      int32_t kept = 1;
      for (int32_t i = 1; i < t.StreamCount; ++i) {
        if (t.StreamEvents[i] == event && t.StreamSounds[i] == sound) continue;
        t.StreamEvents[kept] = t.StreamEvents[i];
        t.StreamSounds[kept] = t.StreamSounds[i];
        ++kept;
      }
      t.StreamCount = kept;
      kept = 0;
      for (int32_t i = 0; i < t.QueuedCount; ++i) {
        if (t.QueuedEvents[i] == event && t.QueuedSounds[i] == sound) continue;
        t.QueuedEvents[kept] = t.QueuedEvents[i];
        t.QueuedSounds[kept] = t.QueuedSounds[i];
        ++kept;
      }
      t.QueuedCount = kept;
    }
  }
  t.WakeEvent.Set();
  return true;
}

int32_t SoundStreamThreadCount() {
  SoundStreamThread& t = SoundStreamThreadGet();
  Hold hold(t.Lock());
  return t.StreamCount - 1 + t.QueuedCount;
}

}  // namespace kiru
