#include "support/login_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "support/xvfb_runner.h"

namespace kiru::test {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

// Gives a started connection that the caller must release, or null after dropping the half-made
// one. Being a bus client makes sd-bus send the Hello call that a message bus expects first.
sd_bus* Connect(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// An eventfd takes exactly eight bytes and adds them to its counter, so the wake-up is kept even
// when nobody is polling yet.
void Wake(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

// ---- the bus ------------------------------------------------------------------

PrivateBus::PrivateBus() {
  const std::string daemon = ProgramPath("dbus-daemon");
  if (daemon.empty()) return;
  const std::string config =
      dir_.Write("bus.conf",
                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n"
                 "  <type>session</type>\n"
                 "  <listen>unix:dir=" +
                     dir_.path() +
                     "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // Both arguments are built before the fork, because a child forked from a threaded process
  // should not allocate memory before exec.
  const std::string printTo = "--print-address=" + std::to_string(fds[1]);
  const std::string configArg = "--config-file=" + config;
  pid_ = fork();
  if (pid_ == 0) {
    fcntl(fds[1], F_SETFD, 0);  // the daemon writes its address there
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    execl(daemon.c_str(), daemon.c_str(), configArg.c_str(), printTo.c_str(), "--nofork", "--nopidfile",
          static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit keeps the child from running the parent's exit handlers
    // or flushing its copied buffers.
    _exit(127);
  }
  // Without this the parent would hold a write end itself, and a daemon that died early would
  // never show as end of file below.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The address may arrive in pieces, so reading goes on until a newline, end of file, an error or
  // 30 seconds. A poll that times out or is interrupted just tries again.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  const size_t end = line.find('\n');
  if (end != std::string::npos) address_ = line.substr(0, end);
}

PrivateBus::~PrivateBus() {
  // The check matters because kill with -1 would signal every process it may reach. Waiting here
  // also ends the daemon before the member dir_ removes its socket folder.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// ---- the stand-in ---------------------------------------------------------------

struct StandInLogin::Handlers {
  // Serves both lookup methods and ignores their argument. The count rises before the reply is
  // sent, so a client holding the answer has already been counted.
  static int SessionAnswer(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<StandInLogin*>(data);
    ++self->sessionAsks_;
    return sd_bus_reply_method_return(m, "o", kSessionPath);
  }
  static int Active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* self = static_cast<StandInLogin*>(data);
    ++self->activeAsks_;
    return sd_bus_message_append(reply, "b", self->active_.load() ? 1 : 0);
  }
  // The login manager's two objects, as far as the engine uses them.
  static const sd_bus_vtable* Manager() {
    // sd-bus keeps a pointer to the table instead of copying it, so the table must outlive the
    // registration; hence static.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetSessionByPID", "u", "o", &SessionAnswer, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetSession", "s", "o", &SessionAnswer, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    return table;
  }
  static const sd_bus_vtable* Session() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Active", "b", &Active, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_SIGNAL("Lock", "", 0),
        SD_BUS_SIGNAL("Unlock", "", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
  }
};

StandInLogin::StandInLogin(const std::string& address) {
  // The wake descriptor is non-blocking because Serve reads it until it is empty. The stop
  // descriptor is only polled, never read, so it stays raised.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  std::promise<void> started;
  std::future<void> up = started.get_future();
  thread_ = std::thread([this, address, &started] {
    bus_ = Connect(address);
    if (bus_ != nullptr) {
      // The objects are added before the name is requested, so a client that sees the name finds
      // them in place. The first failure skips the rest and leaves ready_ false.
      ready_ = sd_bus_add_object_vtable(bus_, nullptr, kManagerPath, kManager, Handlers::Manager(), this) >= 0 &&
               sd_bus_add_object_vtable(bus_, nullptr, kSessionPath, kSession, Handlers::Session(), this) >= 0 &&
               sd_bus_add_object_vtable(bus_, nullptr, kOtherSessionPath, kSession, Handlers::Session(), this) >= 0 &&
               sd_bus_request_name(bus_, kLogin, 0) >= 0;
    }
    started.set_value();
    if (ready_) Serve();
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
  });
  // ready_ is settled before the promise is fulfilled, so Ready() gives the final answer as soon
  // as the constructor returns.
  up.wait();
}

StandInLogin::~StandInLogin() {
  // The thread polls both descriptors, so it must be joined before they are closed.
  Wake(stopFd_);
  if (thread_.joinable()) thread_.join();
  close(wakeFd_);
  close(stopFd_);
}

// Each round runs the queued work, then lets sd-bus handle its messages, and polls only when both
// have nothing left. Work queued just before the poll is not missed, because its wake-up stays in
// the eventfd.
void StandInLogin::Serve() {
  for (;;) {
    for (;;) {
      std::function<void(sd_bus*)> work;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (work_.empty()) break;
        work = std::move(work_.front());
        work_.pop_front();
      }
      // Runs with the mutex released, so other threads can queue more meanwhile.
      work(bus_);
    }
    const int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) return;
    // sd-bus may hold further messages it has already read, which polling the socket would not
    // reveal.
    if (processed > 0) continue;
    pollfd fds[3] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                     {wakeFd_, POLLIN, 0},
                     {stopFd_, POLLIN, 0}};
    if (poll(fds, 3, 100) < 0 && errno != EINTR) return;
    if ((fds[2].revents & POLLIN) != 0) return;
    if ((fds[1].revents & POLLIN) != 0) {
      uint64_t n = 0;
      // The first read resets the counter to 0 and the next fails with EAGAIN, which ends the
      // loop.
      while (read(wakeFd_, &n, sizeof n) > 0) {
      }
    }
  }
}

void StandInLogin::Run(std::function<void(sd_bus*)> work) {
  if (!ready_) return;
  // Shared because std::function needs a copyable callable and a promise is not one; it also stays
  // valid if the work runs after the wait below gave up.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back([work = std::move(work), done](sd_bus* bus) {
      work(bus);
      sd_bus_flush(bus);
      done->set_value();
    });
  }
  Wake(wakeFd_);
  // A stand-in whose connection broke serves nothing more: the test sees
  // what did not arrive.
  finished.wait_for(std::chrono::seconds(30));
}

void StandInLogin::Lock(const char* path) {
  // Copied, since the work may outlive the caller's pointer after a timeout.
  const std::string where = path;
  Run([where](sd_bus* bus) { sd_bus_emit_signal(bus, where.c_str(), kSession, "Lock", nullptr); });
}

void StandInLogin::Unlock() {
  Run([](sd_bus* bus) { sd_bus_emit_signal(bus, kSessionPath, kSession, "Unlock", nullptr); });
}

void StandInLogin::ActiveSet(bool active) {
  Run([this, active](sd_bus* bus) {
    // Set before announcing, because sd-bus calls the property getter to fill the new value into
    // the signal.
    active_ = active;
    sd_bus_emit_properties_changed(bus, kSessionPath, kSession, "Active", nullptr);
  });
}

void StandInLogin::ForeignLock(const std::string& address) {
  sd_bus* bus = Connect(address);
  if (bus == nullptr) return;
  sd_bus_emit_signal(bus, kSessionPath, kSession, "Lock", nullptr);
  // A call the bus answers after it has passed the signal on.
  sd_bus_error error{};  // no error yet
  sd_bus_message* reply = nullptr;
  sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", &error,
                     &reply, "");
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
}

}  // namespace kiru::test
