#include "shell/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

namespace kiru {

// What the running thread and its wrapper share: the end signal and the exit
// code. The thread keeps its own reference, so it may outlive the wrapper.
struct ThreadObject::RunState {
  Event ended{true, false};
  Event idStored{true, false};
  std::atomic<uint32_t> exitCode{0};
};

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

ThreadObject::ThreadObject() = default;

ThreadObject::ThreadObject(ThreadRoutine routine) : routine_(routine) {}

ThreadObject::~ThreadObject() { ThreadStopAndClose(); }

bool ThreadObject::ThreadStart(ThreadRoutine routine) {
  routine_ = routine;
  return ThreadStartStored();
}

bool ThreadObject::ThreadStartStored() {
  if (routine_ == nullptr) return false;
  Release();
  stopFlag_.store(0, std::memory_order_release);
  auto run = std::make_shared<RunState>();
  ThreadRoutine routine = routine_;
  try {
    thread_ = std::thread([this, run, routine] {
      threadId_.store(CurrentThreadId(), std::memory_order_release);
      run->idStored.Set();
      run->exitCode.store(routine(this), std::memory_order_release);
      run->ended.Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  run_ = std::move(run);
  // The id is known once the new thread has stored it.
  run_->idStored.Wait(kInfinite);
  return true;
}

bool ThreadObject::ThreadWait(uint32_t ms) {
  if (!thread_.joinable() || !run_) return true;
  return run_->ended.Wait(ms) == kWaitObject0;
}

bool ThreadObject::ThreadStopWait(uint32_t ms) {
  StopRequest();
  return ThreadWait(ms);
}

void ThreadObject::ThreadStopAndClose() {
  StopRequest();
  if (!thread_.joinable()) return;
  ThreadWait(kThreadStopWaitMs);
  Release();
}

void ThreadObject::ThreadStopWithEvent(Event& event) {
  StopRequest();
  event.Set();
  ThreadWait(kThreadStopWaitMs);
  ThreadStopAndClose();
}

bool ThreadObject::ThreadEnded() const { return run_ && run_->ended.IsSet(); }

uint32_t ThreadObject::ExitCode() const { return run_ ? run_->exitCode.load(std::memory_order_acquire) : 0; }

void ThreadObject::Release() {
  if (thread_.joinable()) {
    if (run_ && run_->ended.IsSet()) {
      thread_.join();
    } else {
      // Still running: left alone, as every stop promises.
      thread_.detach();
    }
  }
}

}  // namespace kiru
