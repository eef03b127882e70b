// The save-slot watcher: a thread of its own that relabels the slot menus
// whenever a file of the save folder changes.
//
// It waits on the folder's change notifications (inotify: names, sizes,
// write times, files moved in and out; not the subfolders) and, beside
// them, on an eventfd through which Stop ends it at once, so shutdown never
// waits on it and no thread is left blocked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/thread.h"

namespace kiru {

class SaveSlotWatcher : public ThreadObject {
 public:
  SaveSlotWatcher() = default;
  ~SaveSlotWatcher() override;

  // Watches `hostFolder` and runs `relabel` on the watcher's thread at once
  // and after every change in the folder (a burst of changes gives one
  // pass). A folder that cannot be watched gets the first pass only. A
  // watcher that runs is stopped first. False when no thread could start.
  bool Start(const std::string& hostFolder, std::function<void()> relabel);
  // Ends the thread at once and waits for it (at most 1000 ms); true when
  // it has ended (also when none ran).
  bool Stop();
  // The passes made since the first start (tests).
  uint64_t Passes() const { return passes_.load(std::memory_order_acquire); }

 private:
  static uint32_t Routine(ThreadObject* self);

  std::string folder_;
  std::function<void()> relabel_;
  int stopFd_ = -1;
  std::atomic<uint64_t> passes_{0};
};

// The host folder of the save files: SaveDataDirectory, or the game folder
// (the current one) without it.
std::string SaveFolderHostPath();

}  // namespace kiru
