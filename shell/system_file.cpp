// The open-and-retry policy of the system files and the "File Access Error" box.
#include "shell/system_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "shell/exit_status.h"

namespace kiru {

// The code is printed in hexadecimal without a prefix, so errno 13 appears as "d", and strerror
// describes the same number in words.
std::string SystemFileErrorText(const std::string& gamePath, int errorCode) {
  char code[16];
  std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(errorCode));
  std::string text = "filename:";
  text += gamePath;
  text += "\nerrorcode:";
  text += code;
  text += "\n\nerrorcomment:";
  text += std::strerror(errorCode);
  text += "\n";
  return text;
}

bool SystemFileRetry(const std::string& gamePath, SystemFileAccess access, bool quiet,
                     const std::function<int()>& attempt, int* lastError) {
  if (lastError != nullptr) *lastError = 0;
  for (;;) {
    int error = 0;
    for (int i = 0; i < kSystemFileAttempts; ++i) {
      // The first attempt of a round runs at once, so ten attempts hold nine pauses, at least 900
      // ms of requested waiting before the box appears.
      if (i > 0) SleepMs(kSystemFileRetryDelayMs);
      error = attempt();
      if (lastError != nullptr) *lastError = error;
      if (error == 0) return true;
      // Tested only after lastError is stored, so a quiet caller also gets the code of its single
      // attempt.
      if (quiet) return false;
    }
    const uint32_t buttons = access == SystemFileAccess::kWrite ? MB_RETRYCANCEL : MB_ABORTRETRYIGNORE;
    const int answer = MessageBoxShow(nullptr, SystemFileErrorText(gamePath, error).c_str(), "File Access Error",
                                      buttons | MB_ICONWARNING);
    // Retry starts a full new round of ten attempts; the number of rounds has no limit.
    if (answer == IDRETRY) continue;
    // Reads happen at start, before there is anything to save.
    if (answer == IDABORT) std::_Exit(kExitAborted);
    // Cancel, Ignore and any other answer count as failure.
    return false;
  }
}

namespace {
// errno of a failure, never 0 (a failure without a reason still fails).
int FailureCode() { return errno != 0 ? errno : EIO; }
}  // namespace

bool SystemFileRead(const std::string& gamePath, bool quiet, std::vector<uint8_t>& out) {
  return SystemFileRetry(gamePath, SystemFileAccess::kRead, quiet, [&] {
    // A failing call may leave errno alone, and an old value would then be shown as the reason.
    // Cleared, it makes FailureCode fall back to EIO, because 0 would read as success in
    // SystemFileRetry.
    errno = 0;
    return HostFileRead(gamePath, out) ? 0 : FailureCode();
  });
}

bool SystemFileWrite(const std::string& gamePath, bool quiet, std::span<const uint8_t> bytes, int* error) {
  return SystemFileRetry(
      gamePath, SystemFileAccess::kWrite, quiet,
      [&] {
        errno = 0;
        return HostFileReplace(gamePath, bytes) ? 0 : FailureCode();
      },
      error);
}

}  // namespace kiru
