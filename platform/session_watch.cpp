/*
 * Follows the process's login session over D-Bus and turns its lock, unlock and activity changes
 * into WM_WTSSESSION_CHANGE messages posted to one window. A background thread owns the bus
 * connection: it subscribes to signals, asks which session the process is in, then asks for that
 * session's Active property, and from there alternates between dispatching bus messages and
 * sleeping in poll. The callbacks run on that thread and share one Listener, so its fields need no
 * lock. Starting and stopping are serialised by a mutex, and an eventfd wakes the thread when it
 * has to end.
 */
#include "platform/session_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/messages.h"

namespace kiru {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// What the listening thread knows (its own; the window is fixed at start).
struct Listener {
  MessageTarget* window = nullptr;
  std::string path;  // the session's object, empty until known
  // The first value seen replaces -1 without a post, since only a change from a known state is
  // reported.
  int active = -1;   // the session's Active property: -1 unknown
  // Set once the lookup by process has failed; it moves SessionAsk on to the environment's id and
  // stops a second failure from asking again.
  bool byIdTried = false;
};

void Post(Listener& l, uintptr_t code) { MessagePost(l.window, WM_WTSSESSION_CHANGE, code); }

// Fed by both the Get reply and the change signal, so repeats are expected: -1 to 1 posts nothing,
// 1 to 0 posts a disconnect, and another 0 posts nothing.
void ActiveSeen(Listener& l, bool active) {
  const int now = active ? 1 : 0;
  if (l.active != -1 && l.active != now) Post(l, active ? WTS_CONSOLE_CONNECT : WTS_CONSOLE_DISCONNECT);
  l.active = now;
}

// The matches name no object path, so signals of other sessions arrive too. While the path is
// still empty every signal is turned away.
bool OurSession(const Listener& l, sd_bus_message* m) {
  const char* path = sd_bus_message_get_path(m);
  return !l.path.empty() && path != nullptr && l.path == path;
}

int OnLock(sd_bus_message* m, void* data, sd_bus_error*) {
  Listener& l = *static_cast<Listener*>(data);
  if (OurSession(l, m)) Post(l, WTS_SESSION_LOCK);
  return 0;
}

int OnUnlock(sd_bus_message* m, void* data, sd_bus_error*) {
  Listener& l = *static_cast<Listener*>(data);
  if (OurSession(l, m)) Post(l, WTS_SESSION_UNLOCK);
  return 0;
}

int OnActiveReply(sd_bus_message* m, void* data, sd_bus_error*) {
  Listener& l = *static_cast<Listener*>(data);
  // sd-bus stores a D-Bus boolean in an int, so a bool variable here would be overrun.
  int active = 0;
  if (sd_bus_message_is_method_error(m, nullptr)) return 0;
  if (sd_bus_message_enter_container(m, 'v', "b") < 0 || sd_bus_message_read(m, "b", &active) < 0) return 0;
  ActiveSeen(l, active != 0);
  return 0;
}

void ActiveAsk(sd_bus* bus, Listener& l) {
  sd_bus_call_method_async(bus, nullptr, kLogin, l.path.c_str(), kProperties, "Get", OnActiveReply, &l, "ss", kSession,
                           "Active");
}

// PropertiesChanged (interface, changed {name: value}, invalidated names).
int OnPropertiesChanged(sd_bus_message* m, void* data, sd_bus_error*) {
  Listener& l = *static_cast<Listener*>(data);
  if (!OurSession(l, m)) return 0;
  const char* interface = nullptr;
  if (sd_bus_message_read(m, "s", &interface) < 0 || interface == nullptr || std::strcmp(interface, kSession) != 0) {
    return 0;
  }
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  // Each entry must be read or skipped to its end and then left, or the next one cannot be
  // entered. The loop ends when the array has no further entry.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0) return 0;
    if (name != nullptr && std::strcmp(name, "Active") == 0) {
      int active = 0;
      if (sd_bus_message_enter_container(m, 'v', "b") < 0 || sd_bus_message_read(m, "b", &active) < 0) return 0;
      sd_bus_message_exit_container(m);
      ActiveSeen(l, active != 0);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return 0;
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  // A property named as changed without its value is asked for.
  if (sd_bus_message_enter_container(m, 'a', "s") < 0) return 0;
  const char* name = nullptr;
  while (sd_bus_message_read(m, "s", &name) > 0) {
    if (name != nullptr && std::strcmp(name, "Active") == 0) ActiveAsk(sd_bus_message_get_bus(m), l);
  }
  return 0;
}

int OnSessionReply(sd_bus_message* m, void* data, sd_bus_error*);

// With no usable id in the environment the second attempt sends nothing, the path stays empty and
// no event is posted.
void SessionAsk(sd_bus* bus, Listener& l) {
  const char* id = std::getenv("XDG_SESSION_ID");
  if (!l.byIdTried) {
    sd_bus_call_method_async(bus, nullptr, kLogin, kManagerPath, kManager, "GetSessionByPID", OnSessionReply, &l, "u",
                             static_cast<uint32_t>(getpid()));
  } else if (id != nullptr && id[0] != '\0') {
    sd_bus_call_method_async(bus, nullptr, kLogin, kManagerPath, kManager, "GetSession", OnSessionReply, &l, "s", id);
  }
}

// The answer to which session the process runs in: by its process first,
// then by the session id of its environment.
int OnSessionReply(sd_bus_message* m, void* data, sd_bus_error*) {
  Listener& l = *static_cast<Listener*>(data);
  const char* path = nullptr;
  if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "o", &path) < 0 || path == nullptr) {
    if (!l.byIdTried) {
      l.byIdTried = true;
      SessionAsk(sd_bus_message_get_bus(m), l);
    }
    return 0;
  }
  // Copied because the string read belongs to the message.
  l.path = path;
  ActiveAsk(sd_bus_message_get_bus(m), l);
  return 0;
}

// An empty override counts as unset. The caller owns the returned connection; null means it could
// not be opened.
sd_bus* BusOpen() {
  sd_bus* bus = nullptr;
  const char* address = std::getenv("KIRU_LOGIN_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') return sd_bus_open_system(&bus) >= 0 ? bus : nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// The listening thread: until `stopFd` is readable.
void Listen(MessageTarget* window, int stopFd) {
  sd_bus* bus = BusOpen();
  if (bus == nullptr) return;
  Listener l;
  l.window = window;
  // The subscriptions come first, so nothing after the answer is missed.
  // The sender is the login manager's name: the bus hands over only what
  // its owner sends.
  const bool subscribed = sd_bus_match_signal(bus, nullptr, kLogin, nullptr, kSession, "Lock", OnLock, &l) >= 0 &&
                          sd_bus_match_signal(bus, nullptr, kLogin, nullptr, kSession, "Unlock", OnUnlock, &l) >= 0 &&
                          sd_bus_match_signal(bus, nullptr, kLogin, nullptr, kProperties, "PropertiesChanged",
                                              OnPropertiesChanged, &l) >= 0;
  if (subscribed) SessionAsk(bus, l);
  while (subscribed) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) break;
    // More messages may already be queued inside the connection, where poll would not see them, so
    // sleep only once nothing was processed.
    if (processed > 0) continue;
    const int fd = sd_bus_get_fd(bus);
    const int events = sd_bus_get_events(bus);
    if (fd < 0 || events < 0) break;
    pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {stopFd, POLLIN, 0}};
    int timeoutMs = -1;
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
      // The bus deadline is absolute monotonic time in microseconds. Rounding up avoids waking
      // just before it: 1500 us left gives 2 ms. The cap keeps the value within int, and an early
      // wake merely goes round the loop again.
      timeoutMs = until <= nowUs ? 0 : static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, 60000));
    }
    const int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) break;
  }
  // The callbacks hold a pointer to the local Listener, so the connection is closed before it goes
  // out of scope.
  sd_bus_flush_close_unref(bus);
}

struct Watch {
  std::mutex mutex;
  std::thread thread;
  int stopFd = -1;
};

Watch& WatchGet() {
  // Never destroyed, because destroying a std::thread that is still joinable at exit would
  // terminate the process.
  static Watch* watch = new Watch;
  return *watch;
}

// The caller holds the mutex. The descriptor is closed only after the join, as the thread polls it
// until then; once this returns, the thread posts nothing more.
void StopLocked(Watch& w) {
  if (!w.thread.joinable()) return;
  const uint64_t one = 1;
  while (write(w.stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  w.thread.join();
  close(w.stopFd);
  w.stopFd = -1;
}

}  // namespace

// Any earlier watch is ended first, even when the window is null. True means the thread was
// started, not that the bus was reached, since the connection is opened on the thread.
bool SessionWatchStart(MessageTarget* window) {
  Watch& w = WatchGet();
  std::lock_guard<std::mutex> lock(w.mutex);
  StopLocked(w);
  if (window == nullptr) return false;
  w.stopFd = eventfd(0, EFD_CLOEXEC);
  if (w.stopFd < 0) return false;
  // The thread gets its own copy, so it never reads the shared Watch without the mutex.
  const int stopFd = w.stopFd;
  w.thread = std::thread([window, stopFd] { Listen(window, stopFd); });
  return true;
}

void SessionWatchStop() {
  Watch& w = WatchGet();
  std::lock_guard<std::mutex> lock(w.mutex);
  StopLocked(w);
}

}  // namespace kiru
