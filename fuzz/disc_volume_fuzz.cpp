// Feeds arbitrary bytes to the readers of the disc volume search: the mount
// table parser (with its octal escapes), the volume-label decoder and the
// label match. The input is a mount table, optionally followed by a NUL and
// the volume name to look for; a device's label is decoded from the last
// component of its name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "shell/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view mounts = input.substr(0, nul);
  const std::string_view volume = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const std::string decoded = kiru::ComponentVolumeLabelDecode(mounts);
  if (decoded.size() > mounts.size()) std::abort();  // escapes only ever shorten

  const auto label = [](const std::string& device) {
    const size_t slash = device.find_last_of('/');
    return kiru::ComponentVolumeLabelDecode(slash == std::string::npos ? device : device.substr(slash + 1));
  };
  for (const kiru::ComponentDiscDrive& drive : kiru::ComponentDiscDrivesFromMounts(mounts, label)) {
    if (drive.root.empty()) std::abort();
    const size_t at = kiru::SjisFindNoCase(drive.displayName, volume);
    if (at == std::string::npos) continue;
    if (at > drive.displayName.size() ||
        !kiru::SjisStartsWithNoCase(std::string_view(drive.displayName).substr(at), volume)) {
      std::abort();
    }
  }
  return 0;
}
