#include "graphics/paint_parts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "shell/thread.h"

namespace kiru {
namespace {

// How long the helper stays awake for parts it was told come soon.
constexpr std::chrono::microseconds kAheadSpin{2000};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

class PaintHelper final : public ThreadObject {
 public:
  PaintHelper() {
    if (std::thread::hardware_concurrency() >= 2) ThreadStart(&PaintHelper::Routine);
  }

  void Ahead() {
    if (!HasThread() || busy_.load(std::memory_order_relaxed)) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ahead_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_one();
  }

  void AheadCancel() { ahead_.store(false, std::memory_order_relaxed); }

  void Paint(size_t parts, PaintPart part, void* context) {
    if (!HasThread() || busy_.exchange(true, std::memory_order_acquire)) {
      for (size_t i = 0; i < parts; ++i) part(context, i);
      return;
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      part_ = part;
      context_ = context;
      parts_ = parts;
      next_.store(0, std::memory_order_relaxed);
      open_ = true;
      job_.store(job_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
      ahead_.store(false, std::memory_order_relaxed);
    }
    wake_.notify_one();
    Take(parts, part, context);
    {
      // No part is left to take; the helper may still be painting one.
      std::unique_lock<std::mutex> hold(mutex_);
      open_ = false;
      left_.wait(hold, [this] { return inside_ == 0; });
    }
    busy_.store(false, std::memory_order_release);
  }

 private:
  void Take(size_t parts, PaintPart part, void* context) {
    for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < parts;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      part(context, i);
    }
  }

  static uint32_t Routine(ThreadObject* self) {
    auto* helper = static_cast<PaintHelper*>(self);
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(helper->mutex_);
    for (;;) {
      helper->wake_.wait(hold, [&] {
        return helper->job_.load(std::memory_order_relaxed) != seen || helper->ahead_.load(std::memory_order_relaxed);
      });
      if (helper->job_.load(std::memory_order_relaxed) == seen) {
        // Parts come soon: stay on the processor for them, a while at most
        // (real time, since this bounds the processor's use).
        hold.unlock();
        const auto until = std::chrono::steady_clock::now() + kAheadSpin;
        while (helper->job_.load(std::memory_order_acquire) == seen && helper->ahead_.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < until) {
          Pause();
        }
        helper->ahead_.store(false, std::memory_order_relaxed);
        hold.lock();
        continue;
      }
      seen = helper->job_.load(std::memory_order_relaxed);
      // A call that has already painted everything has closed its job.
      if (!helper->open_) continue;
      ++helper->inside_;
      const size_t parts = helper->parts_;
      const PaintPart part = helper->part_;
      void* const context = helper->context_;
      hold.unlock();
      helper->Take(parts, part, context);
      hold.lock();
      if (--helper->inside_ == 0) helper->left_.notify_one();
    }
  }

  std::atomic<bool> busy_{false};   // a call has the helper
  std::mutex mutex_;                // guards what follows, but `next_`
  std::condition_variable wake_;    // the helper: a new job, or stop
  std::condition_variable left_;    // the caller: the helper left the job
  std::atomic<uint64_t> job_{0};    // written with `mutex_` held
  std::atomic<bool> ahead_{false};  // parts come soon
  bool open_ = false;
  int inside_ = 0;
  PaintPart part_ = nullptr;
  void* context_ = nullptr;
  size_t parts_ = 0;
  std::atomic<size_t> next_{0};  // the next part to take
};

// Never destroyed: a composition on a thread that the end of the process
// left running may still call on it; its thread sleeps until the end.
PaintHelper& Helper() {
  static PaintHelper* const helper = new PaintHelper;
  return *helper;
}

}  // namespace

void PaintPartsAhead() { Helper().Ahead(); }

void PaintPartsAheadCancel() { Helper().AheadCancel(); }

void PaintParts(size_t parts, PaintPart part, void* context) {
  if (parts >= 2) {
    Helper().Paint(parts, part, context);
    return;
  }
  Helper().AheadCancel();
  if (parts == 1) part(context, 0);
}

}  // namespace kiru
