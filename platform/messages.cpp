#include "platform/messages.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/library_noise.h"
#include "platform/video_sdl.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIRU_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KIRU_LEAK_CHECKER 1
#endif
#endif
#if KIRU_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace kiru {
namespace {

struct PostedMessage {
  MessageTarget* target;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

// A message sent from another thread; lives on the sender's stack until done.
struct SentMessage {
  MessageTarget* target;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
  intptr_t result = 0;
  bool done = false;
};

struct Timer {
  MessageTarget* target;
  uintptr_t id;
  uint32_t interval;
  uint32_t due;
  uint64_t serial;  // tells a restarted timer from the one that was due
};

enum class LoopState { NotStarted, Running, Ended };

// The longest the main loop sleeps without looking at its queues.
constexpr uint32_t kLoopIdleMs = 100;
// The same for the poll-only loop, which everything of the engine's own
// wakes: this is only for what SDL queues from its own threads (a sound
// device lost, say) without waking anyone.
constexpr uint32_t kPollOnlyLookMs = 1000;

struct MessageSystem {
  std::mutex mutex;
  std::condition_variable sendDone;
  std::unordered_set<MessageTarget*> live;
  std::deque<PostedMessage> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  uint64_t timerSerial = 0;
  LoopState loop = LoopState::NotStarted;
  bool quit = false;
  int quitCode = 0;
  bool sdlReady = false;
  bool sdlStartedHere = false;
  std::string initLibraryMessages;
  uint32_t wakeEventType = 0;
  bool wakePending = false;
  // Drivers without a window system (offscreen, dummy) have no event wait
  // of their own: SDL would poll every millisecond, so the loop sleeps on
  // its own wake descriptor (PollOnlyWake) instead. The loop's own wakes,
  // the engine's queued input (which wakes it too) and the quit signals
  // (which write the descriptor) are what brings events there.
  bool sdlPollOnly = false;
  // The poll-only loop sleeps on its descriptor (set under the mutex once it
  // has found nothing to serve), and a wake has written it since: only a
  // sleeping loop needs the write, and one write wakes it.
  bool pollSleeping = false;
  bool pollWoken = false;
  std::condition_variable wakeNoSdl;  // used when SDL could not start
  SdlEventHandler handler;
};

// Never destroyed: targets and senders may still reach it while the
// process's other static objects are torn down.
MessageSystem& System() {
  static MessageSystem* system = new MessageSystem;
  return *system;
}

// ---- the poll-only loop's wake ----
//
// One eventfd for the life of the process. The loop's wakes write it, and so
// do SIGINT and SIGTERM: SDL's own handlers only note the quit for the next
// pump, which a loop asleep without a time limit would never reach. Ours are
// put in front of SDL's while the poll-only loop runs and call them first.

std::atomic<int> g_wakeFd{-1};
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};
struct sigaction g_sdlSignalActions[2];
std::atomic<bool> g_signalsChained{false};

void PollOnlyWake() {
  const int fd = g_wakeFd.load(std::memory_order_acquire);
  if (fd < 0) return;
  const uint64_t one = 1;
  // A full counter still wakes the loop; nothing else can fail here.
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void QuitSignalWake(int signal);

void QuitSignalInstall(int index) {
  struct sigaction ours {};
  ours.sa_handler = QuitSignalWake;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  ::sigaction(kQuitSignals[index], &ours, nullptr);
}

void QuitSignalWake(int signal) {
  const int saved = errno;
  for (int i = 0; i < 2; ++i) {
    if (kQuitSignals[i] != signal) continue;
    // SDL's handler notes the quit and puts itself back with signal(): ours
    // goes back in front of it afterwards.
    g_sdlSignalActions[i].sa_handler(signal);
    QuitSignalInstall(i);
  }
  PollOnlyWake();
  errno = saved;
}

// Puts our handlers in front of SDL's, where SDL has installed its own (it
// does not when the program or a hint has taken the signals over).
void QuitSignalsChain() {
  if (g_wakeFd.load() < 0) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return;
    g_wakeFd.store(fd, std::memory_order_release);
  }
  if (g_signalsChained.load()) return;
  bool any = false;
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    if (::sigaction(kQuitSignals[i], nullptr, &current) != 0) continue;
    const bool function = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler != SIG_DFL &&
                          current.sa_handler != SIG_IGN && current.sa_handler != QuitSignalWake;
    if (!function) continue;
    g_sdlSignalActions[i] = current;
    QuitSignalInstall(i);
    any = true;
  }
  g_signalsChained.store(any);
}

// Gives SDL its handlers back before it takes them down.
void QuitSignalsUnchain() {
  if (!g_signalsChained.exchange(false)) return;
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    if (::sigaction(kQuitSignals[i], nullptr, &current) != 0 || current.sa_handler != QuitSignalWake) continue;
    ::sigaction(kQuitSignals[i], &g_sdlSignalActions[i], nullptr);
  }
}

// No limit of the caller's on a wait of the loop.
constexpr uint32_t kNoLimit = UINT32_MAX;

// Sleeps on the wake descriptor for up to `ms` and takes the wakes it finds.

void PollOnlySleep(uint32_t ms) {
  const int fd = g_wakeFd.load(std::memory_order_acquire);
  if (fd < 0) {
    ::usleep(static_cast<useconds_t>(std::min<uint32_t>(ms, kLoopIdleMs)) * 1000);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms, INT32_MAX))) > 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(fd, &count, sizeof count);
  }
}

// With the system's mutex held: make the main loop look at its queues.
void WakeLocked(MessageSystem& s) {
  if (s.sdlReady) {
    if (s.sdlPollOnly) {
      // A loop that is not asleep looks at its queues (under this mutex)
      // before it sleeps again.
      if (s.pollSleeping && !s.pollWoken) {
        s.pollWoken = true;
        PollOnlyWake();
      }
    } else if (!s.wakePending) {
      SDL_Event event{};
      event.type = s.wakeEventType;
      s.wakePending = SDL_PushEvent(&event) == 1;
    }
  } else {
    s.wakeNoSdl.notify_all();
  }
}

// Hands one event to the windows (or the test's handler). Returns whether it
// was input rather than the loop's own wake.
bool SdlEventDispatch(MessageSystem& s, const SDL_Event& event, const SdlEventHandler& handler) {
  if (s.sdlReady && event.type == s.wakeEventType) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wakePending = false;
    return false;
  }
  if (handler) {
    handler(event);
  } else {
    VideoSdlEventDeliver(event);
  }
  return true;
}

void SentServe(MessageSystem& s) {
  for (;;) {
    SentMessage* m;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.sent.empty()) return;
      m = s.sent.front();
      s.sent.pop_front();
    }
    // Destroying a target takes its messages out of the queue, so the
    // target of a message just taken is alive; only the main thread
    // destroys targets.
    const intptr_t result = m->target->WindowProc(m->msg, m->wParam, m->lParam);
    std::lock_guard<std::mutex> lock(s.mutex);
    m->result = result;
    m->done = true;
    s.sendDone.notify_all();
  }
}

void PostedServe(MessageSystem& s) {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    count = s.posted.size();
  }
  // Only what was queued when the pass began, so a handler that posts to
  // itself cannot keep the loop from its other work.
  for (; count > 0; --count) {
    PostedMessage m;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.posted.empty()) return;
      m = s.posted.front();
      s.posted.pop_front();
    }
    m.target->WindowProc(m.msg, m.wParam, m.lParam);
  }
}

void TimersServe(MessageSystem& s) {
  std::vector<Timer> due;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint32_t now = ClockCurrent().Now();
    for (Timer& t : s.timers) {
      if (ClockReached(now, t.due)) {
        due.push_back(t);
        t.due = now + t.interval;
      }
    }
  }
  for (const Timer& t : due) {
    {
      // A handler before this one may have killed or restarted it.
      std::lock_guard<std::mutex> lock(s.mutex);
      const bool still =
          std::any_of(s.timers.begin(), s.timers.end(), [&](const Timer& x) { return x.serial == t.serial; });
      if (!still) continue;
    }
    t.target->WindowProc(WM_TIMER, t.id, 0);
  }
}

void QueuedServe(MessageSystem& s) {
  SentServe(s);
  PostedServe(s);
}

// The events SDL has now, one at a time; what each one's handling sent or
// posted is handed out before the next.
void InputServe(MessageSystem& s) {
  SdlEventHandler handler;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.sdlReady) return;
    handler = s.handler;
  }
  SDL_PumpEvents();
  int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (; count > 0; --count) {
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) break;
    if (SdlEventDispatch(s, event, handler)) QueuedServe(s);
  }
}

// One pass over everything pending. Returns whether a quit is pending.
bool ServePass(MessageSystem& s) {
  QueuedServe(s);
  InputServe(s);
  TimersServe(s);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.quit;
}

// How long the loop may sleep before its next pass: at most `limit`, and no
// longer than until the next timer is due.
uint32_t IdleTimeLocked(MessageSystem& s, uint32_t limit) {
  if (!s.sent.empty() || !s.posted.empty() || s.quit) return 0;
  if (s.timers.empty()) return limit;
  Clock& clock = ClockCurrent();
  // Virtual time may move at any moment from another thread.
  if (clock.IsVirtual()) return 1;
  const uint32_t now = clock.Now();
  uint32_t wait = limit;
  for (const Timer& t : s.timers) {
    if (ClockReached(now, t.due)) return 0;
    wait = std::min(wait, t.due - now);
  }
  return wait;
}

// Waits until something may be there to serve, at most `cap` ms (kNoLimit:
// no limit of the caller's). The events stay queued: the next pass hands
// them out in their order. The poll-only loop is woken by everything of the
// engine's that brings it work, and by the quit signals, so it looks only
// every kPollOnlyLookMs for the rest; a window system's wait looks again at
// least every kLoopIdleMs.
void LoopWait(MessageSystem& s, uint32_t cap) {
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.sdlReady && s.sdlPollOnly) {
    const uint32_t wait = std::min(IdleTimeLocked(s, kPollOnlyLookMs), cap);
    if (wait == 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
    // A wake from here on writes the descriptor, and the write is still
    // there for the sleep.
    s.pollSleeping = true;
    s.pollWoken = false;
    lock.unlock();
    PollOnlySleep(wait);
    lock.lock();
    s.pollSleeping = false;
    return;
  }
  const uint32_t wait = std::min(IdleTimeLocked(s, kLoopIdleMs), cap);
  if (wait == 0) return;
  if (!s.sdlReady) {
    s.wakeNoSdl.wait_for(lock, std::chrono::milliseconds(wait));
    return;
  }
  lock.unlock();
  SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
}

// Under the leak checker, the process's check runs before SDL unloads the
// display libraries it opened: afterwards their allocations have no module
// to be named by, and the suppressions for them could not match.
std::atomic<bool> g_leakCheckAtShutdown{false};

void LeakCheckBeforeUnload() {
#if KIRU_LEAK_CHECKER
  if (g_leakCheckAtShutdown.load()) __lsan_do_leak_check();
#endif
}

}  // namespace

MessageTarget::MessageTarget() {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.live.insert(this);
}

MessageTarget::~MessageTarget() {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.live.erase(this);
  std::erase_if(s.posted, [this](const PostedMessage& m) { return m.target == this; });
  std::erase_if(s.timers, [this](const Timer& t) { return t.target == this; });
  bool released = false;
  std::erase_if(s.sent, [&](SentMessage* m) {
    if (m->target != this) return false;
    m->result = 0;
    m->done = true;
    released = true;
    return true;
  });
  if (released) s.sendDone.notify_all();
}

bool MessagePost(MessageTarget* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (target == nullptr || s.live.count(target) == 0) return false;
  s.posted.push_back(PostedMessage{target, msg, wParam, lParam});
  WakeLocked(s);
  return true;
}

intptr_t MessageSend(MessageTarget* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  MessageSystem& s = System();
  if (IsMainThread()) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (target == nullptr || s.live.count(target) == 0) return 0;
    }
    return target->WindowProc(msg, wParam, lParam);
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  if (target == nullptr || s.live.count(target) == 0 || s.loop == LoopState::Ended) return 0;
  SentMessage m{target, msg, wParam, lParam};
  s.sent.push_back(&m);
  WakeLocked(s);
  s.sendDone.wait(lock, [&] { return m.done; });
  return m.result;
}

int MessageLoopRun() {
  if (!IsMainThread()) return 0;
  MessageSystem& s = System();
  PlatformInit();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loop = LoopState::Running;
  }
  while (!ServePass(s)) LoopWait(s, kNoLimit);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.loop = LoopState::Ended;
  s.quit = false;
  // Nobody will serve the senders still waiting.
  for (SentMessage* m : s.sent) {
    m->result = 0;
    m->done = true;
  }
  s.sent.clear();
  s.sendDone.notify_all();
  return s.quitCode;
}

bool MessagePump() {
  if (!IsMainThread()) return false;
  return !ServePass(System());
}

bool MessagePumpWait(uint32_t maxWaitMs) {
  if (!IsMainThread()) return false;
  MessageSystem& s = System();
  LoopWait(s, maxWaitMs);
  return !ServePass(s);
}

void MessageQuitPost(int code) {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.quit = true;
  s.quitCode = code;
  WakeLocked(s);
}

void MessageQuitDrop() {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.loop != LoopState::Running) s.quit = false;
}

void MessageLoopWake() {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  WakeLocked(s);
}

bool TimerSet(MessageTarget* target, uintptr_t id, uint32_t ms) {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (target == nullptr || s.live.count(target) == 0) return false;
  const uint32_t interval = std::max<uint32_t>(ms, 1);
  const uint32_t due = ClockCurrent().Now() + interval;
  const uint64_t serial = ++s.timerSerial;
  auto it =
      std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.target == target && t.id == id; });
  if (it != s.timers.end()) {
    *it = Timer{target, id, interval, due, serial};
  } else {
    s.timers.push_back(Timer{target, id, interval, due, serial});
  }
  WakeLocked(s);
  return true;
}

bool TimerKill(MessageTarget* target, uintptr_t id) {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::erase_if(s.timers, [&](const Timer& t) { return t.target == target && t.id == id; }) > 0;
}

void SdlEventHandlerSet(SdlEventHandler handler) {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = std::move(handler);
}

bool IsMainThread() {
  // On Linux the process's first thread has the process id as its thread id.
  return ::syscall(SYS_gettid) == ::getpid();
}

bool PlatformInit() {
  MessageSystem& s = System();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sdlReady) return true;
  }
  if (!IsMainThread()) return false;
  constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER;
  const bool already = SDL_WasInit(kSubsystems) == kSubsystems;
  // Only the engine ends the engine: closing its last window does not.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!already) {
    // The display libraries SDL tries in turn say on stderr why each one
    // cannot start; the caller says what that means for the game.
    LibraryNoiseHold hold;
    const bool started = SDL_InitSubSystem(kSubsystems) == 0;
    std::string said = hold.Take();
    if (!started) {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.initLibraryMessages = std::move(said);
      return false;
    }
  }
  // One event type for the life of the process, kept across restarts.
  static const Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1)) {
    if (!already) SDL_QuitSubSystem(kSubsystems);
    return false;
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sdlReady = true;
  s.sdlStartedHere = !already;
  s.wakeEventType = type;
  s.wakePending = false;
  {
    const char* driver = SDL_GetCurrentVideoDriver();
    s.sdlPollOnly =
        driver == nullptr || SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0;
  }
  if (s.sdlPollOnly) QuitSignalsChain();
  // Whatever arrived before SDL was there still needs a pass.
  if (!s.posted.empty() || !s.sent.empty() || s.quit) WakeLocked(s);
  return true;
}

std::string PlatformInitLibraryMessages() {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.initLibraryMessages;
}

void PlatformShutdown() {
  MessageSystem& s = System();
  bool quitSdl;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.sdlReady || !IsMainThread()) return;
    s.sdlReady = false;
    quitSdl = s.sdlStartedHere;
    s.sdlStartedHere = false;
  }
  QuitSignalsUnchain();
  if (quitSdl) {
    CursorsSystemRelease();
    LeakCheckBeforeUnload();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
  }
}

void PlatformLeakCheckAtShutdownSet(bool on) { g_leakCheckAtShutdown.store(on); }

bool PlatformReady() {
  MessageSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.sdlReady;
}

}  // namespace kiru
