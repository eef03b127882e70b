// A message bus of a test's own (dbus-daemon, started for it and ended with
// it) and a stand-in login manager on it: the stand-in owns the login
// manager's name, answers which session a process runs in (always
// kSessionPath), serves that session's Active property, and emits the
// session's Lock and Unlock signals and its Active changes when told.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_dir.h"

struct sd_bus;

namespace kiru::test {

class PrivateBus {
 public:
  // Starts the daemon (dbus-daemon of PATH); Address() is empty when it
  // could not be started.
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  TempDir dir_{"kiru-bus"};
  pid_t pid_ = -1;
  std::string address_;
};

class StandInLogin {
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
  static constexpr const char* kOtherSessionPath = "/org/freedesktop/login1/session/_99";

  // Connects to the bus and serves on a thread of its own.
  explicit StandInLogin(const std::string& address);
  ~StandInLogin();
  StandInLogin(const StandInLogin&) = delete;
  StandInLogin& operator=(const StandInLogin&) = delete;

  // Whether it owns the login manager's name.
  bool Ready() const { return ready_; }
  // How often a client asked for its session, and for the session's Active
  // property.
  int SessionAsks() const { return sessionAsks_; }
  int ActiveAsks() const { return activeAsks_; }

  // The session's signals (Lock and Unlock on `path`), and its Active
  // property changed (with the change announced). Each returns once the
  // signal is on its way to the bus.
  void Lock(const char* path = kSessionPath);
  void Unlock();
  void ActiveSet(bool active);
  // A Lock of the session that another connection sends, which is not the
  // login manager's; returns once the bus has taken it.
  void ForeignLock(const std::string& address);

 private:
  struct Handlers;
  friend struct Handlers;
  void Serve();
  void Run(std::function<void(sd_bus*)> work);

  sd_bus* bus_ = nullptr;
  int wakeFd_ = -1;
  int stopFd_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void(sd_bus*)>> work_;
  std::atomic<bool> ready_{false};
  std::atomic<int> sessionAsks_{0};
  std::atomic<int> activeAsks_{0};
  std::atomic<bool> active_{true};
  std::thread thread_;
};

}  // namespace kiru::test
