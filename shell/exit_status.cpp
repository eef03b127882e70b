/*
 * Keeps one process-wide status, readable from any thread, that the first recorded error claims
 * until a reset.
 */
#include "shell/exit_status.h"

#include <atomic>

#include "shell/application.h"

namespace kiru {

namespace {
std::atomic<int> gStatus{kExitNormal};
}  // namespace

void ExitStatusRaise(ExitStatus status) {
  int none = kExitNormal;
  // Swaps only while the status is still 0: after 5 is stored, a later 6 changes nothing.
  gStatus.compare_exchange_strong(none, status, std::memory_order_acq_rel);
}

ExitStatus ExitStatusGet() { return static_cast<ExitStatus>(gStatus.load(std::memory_order_acquire)); }

void ExitStatusReset() { gStatus.store(kExitNormal, std::memory_order_release); }

void GameEndForError(ExitStatus status) {
  ExitStatusRaise(status);
  ApplicationGet().QuitRequested = true;
}

}  // namespace kiru
