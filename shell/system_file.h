// The policy shared by the system files ("System.dat" and "Already.dat"):
// each open is tried up to ten times, 100 ms apart on the platform clock;
// after the tenth failure the "File Access Error" box asks what to do
// (writers: Retry or Cancel; readers: Abort, Retry or Ignore; Abort ends the
// process at once, with the status kExitAborted). With quiet set (the
// FileWriteFalseContinue setting) one failed attempt fails at once, without a
// pause or a box.
//
// Writes go through HostFileReplace: the new contents reach the disk in a
// temporary file of the same folder that is renamed over the old one, so
// the old file stays whole until the new one is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kiru {

enum class SystemFileAccess { kRead, kWrite };

inline constexpr int kSystemFileAttempts = 10;
inline constexpr uint32_t kSystemFileRetryDelayMs = 100;

// Runs attempt() under the policy. attempt returns 0 on success, else the
// system error code (errno) of the failure, which the box shows. True when an
// attempt succeeded; otherwise `lastError` (when given) receives the code of
// the last attempt.
bool SystemFileRetry(const std::string& gamePath, SystemFileAccess access, bool quiet,
                     const std::function<int()>& attempt, int* lastError = nullptr);

// Reads a whole file under the policy (game path).
bool SystemFileRead(const std::string& gamePath, bool quiet, std::vector<uint8_t>& out);

// Replaces a file durably under the policy (game path); `error` as above.
bool SystemFileWrite(const std::string& gamePath, bool quiet, std::span<const uint8_t> bytes, int* error = nullptr);

// The text of the box: "filename:%s\nerrorcode:%x\n\nerrorcomment:%s\n".
std::string SystemFileErrorText(const std::string& gamePath, int errorCode);

}  // namespace kiru
