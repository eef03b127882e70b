/*
 * Runs a thread that calls the relabel function once, then sleeps in poll until the save folder
 * changes or Stop writes to the eventfd. Start creates the eventfd before the thread, since
 * Routine polls it, and Stop closes it only after the thread has ended. The inotify descriptor
 * belongs to Routine alone, which opens and closes it.
 */
#include "app/slot_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/hostfile.h"
#include "shell/application.h"

namespace kiru {

namespace {

// IN_ONLYDIR makes adding the watch fail when the path is not a folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads every notification queued now; false once the watch is gone (the
// folder was deleted or moved away).
bool NotificationsDrain(int fd) {
  alignas(inotify_event) char buffer[4096];
  bool watching = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an empty queue gives -1 with EAGAIN and ends the loop
    // here instead of hanging.
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The kernel queues IN_IGNORED when a watch is removed, as after the folder's deletion.
      // Reading goes on so that the queue is still emptied.
      if ((event->mask & IN_IGNORED) != 0) watching = false;
      // Events vary in size: the name that follows the header takes event->len bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return watching;
}

}  // namespace

// Stops the thread while the fields that Routine uses still exist.
SaveSlotWatcher::~SaveSlotWatcher() { Stop(); }

bool SaveSlotWatcher::Start(const std::string& hostFolder, std::function<void()> relabel) {
  Stop();
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) return false;
  folder_ = hostFolder;
  relabel_ = std::move(relabel);
  if (!ThreadStart(Routine)) {
    ::close(stopFd_);
    stopFd_ = -1;
    return false;
  }
  return true;
}

bool SaveSlotWatcher::Stop() {
  if (!HasThread()) {
    if (stopFd_ >= 0) ::close(stopFd_);
    stopFd_ = -1;
    return true;
  }
  StopRequest();
  const uint64_t one = 1;
  // EAGAIN means the eventfd's counter is full, so it is readable already and the thread wakes
  // anyway.
  if (::write(stopFd_, &one, sizeof one) < 0 && errno != EAGAIN) {
    std::fprintf(stderr, "kiru: cannot wake the save-slot watcher\n");
  }
  const bool ended = ThreadWait(kThreadStopWaitMs);
  ThreadStopAndClose();
  // A thread that is still there keeps its descriptor.
  if (ended) ::close(stopFd_);
  stopFd_ = -1;
  return ended;
}

uint32_t SaveSlotWatcher::Routine(ThreadObject* self) {
  auto& w = *static_cast<SaveSlotWatcher*>(self);
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch is set before the first pass, so a change made during that pass is queued and brings
  // another one.
  bool watching = notify >= 0 && ::inotify_add_watch(notify, w.folder_.c_str(), kWatchMask) >= 0;
  while (!w.StopRequested()) {
    if (w.relabel_) w.relabel_();
    w.passes_.fetch_add(1, std::memory_order_acq_rel);
    // No time limit: a change or the stop wakes it.
    pollfd fds[2] = {{w.stopFd_, POLLIN, 0}, {watching ? notify : -1, POLLIN, 0}};
    int ready;
    do {
      // poll skips a negative descriptor: without a watch only the stop can wake it. A signal
      // repeats the wait without a new pass.
      ready = ::poll(fds, 2, -1);
    } while (ready < 0 && errno == EINTR && !w.StopRequested());
    if (ready < 0 || (fds[0].revents & POLLIN) != 0) break;
    // Draining everything first turns a burst of events into one relabel on the next turn.
    if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) watching = NotificationsDrain(notify);
  }
  if (notify >= 0) ::close(notify);
  return 0;
}

std::string SaveFolderHostPath() {
  const std::string& folder = ApplicationGet().SaveDataDirectory;
  return folder.empty() ? std::string(".") : HostPathResolve(folder);
}

}  // namespace kiru
