// The thread wrapper from which every worker thread of the engine is made.
//
// A ThreadObject runs its routine on a new thread with the object itself as
// the argument. Stopping is cooperative: the owner sets the stop flag (and
// wakes the routine if it sleeps on an event) and waits a bounded time; a
// thread that has not ended by then is left running (detached), never killed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/sync.h"

namespace kiru {

class ThreadObject;
using ThreadRoutine = uint32_t (*)(ThreadObject* self);

// How long the owner's stops wait for a thread.
constexpr uint32_t kThreadStopWaitMs = 1000;

class ThreadObject {
 public:
  // No thread, stop flag clear, no routine stored.
  ThreadObject();
  // Set up with the routine already stored (a statically set-up object
  // such as the game thread); ThreadStartStored() starts it.
  explicit ThreadObject(ThreadRoutine routine);
  // ThreadStopAndClose(). Kinds whose routine uses their own members must
  // stop the thread in their own destructor (ThreadStopAndClose or
  // ThreadStopWithEvent), since those members are gone by the time this runs.
  virtual ~ThreadObject();

  ThreadObject(const ThreadObject&) = delete;
  ThreadObject& operator=(const ThreadObject&) = delete;

  // Stores the routine, then starts it as ThreadStartStored() does.
  bool ThreadStart(ThreadRoutine routine);
  // Clears the stop flag and starts the stored routine on a new thread;
  // stores the thread and its id. A thread of an earlier start is released
  // first (joined when it has ended, else left running). False when no
  // routine is stored or no thread could be created.
  bool ThreadStartStored();

  // Sets the stop flag; if a thread exists, waits for it to end for at most
  // `ms`. The thread stays attached. Returns whether it has ended (true when
  // there is no thread).
  bool ThreadStopWait(uint32_t ms);
  // Waits (without setting the stop flag) for at most `ms` for the thread to
  // end; true when it has ended or there is none.
  bool ThreadWait(uint32_t ms);
  // Sets the stop flag; if a thread exists, waits for it at most 1000 ms,
  // then closes it (joined if it ended, else detached) and forgets it.
  void ThreadStopAndClose();
  // Stop of the kinds with one wake event: sets the stop flag and the event
  // (so a routine sleeping on it wakes), waits at most 1000 ms, then does
  // what ThreadStopAndClose() does. The event is the caller's; it must
  // outlive any thread that is left running.
  void ThreadStopWithEvent(Event& event);

  // The stop flag, polled by the routine.
  bool StopRequested() const { return stopFlag_.load(std::memory_order_acquire) != 0; }
  void StopRequest() { stopFlag_.store(1, std::memory_order_release); }
  std::atomic<uint8_t>& StopFlag() { return stopFlag_; }

  // The object's own lock; the wrapper never takes it. Kinds use it as
  // their lock (the frame thread's is the graphics lock).
  RecursiveLock& Lock() { return lock_; }

  // Whether a thread is attached (started and not yet closed).
  bool HasThread() const { return thread_.joinable(); }
  // Whether the attached thread's routine has returned.
  bool ThreadEnded() const;
  // The routine's exit code once it has ended (0 before).
  uint32_t ExitCode() const;
  // The system id of the last started thread (0 before the first start).
  uint32_t ThreadId() const { return threadId_.load(std::memory_order_acquire); }
  ThreadRoutine Routine() const { return routine_; }

 private:
  struct RunState;
  void Release();

  std::thread thread_;
  RecursiveLock lock_;
  std::atomic<uint8_t> stopFlag_{0};
  ThreadRoutine routine_ = nullptr;
  std::atomic<uint32_t> threadId_{0};
  // Shared with the running thread, so a thread left running never touches
  // a freed wrapper when it finally ends.
  std::shared_ptr<RunState> run_;
};

// The system id of the calling thread.
uint32_t CurrentThreadId();

}  // namespace kiru
