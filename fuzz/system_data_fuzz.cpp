// Feeds arbitrary bytes to the System.dat reader as a file; whatever it
// reads must come out of a new file and read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "shell/application.h"
#include "shell/system_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiru::VirtualClock clock(5000);
  static kiru::ScopedClockOverride use(&clock);
  kiru::Application& app = kiru::ApplicationGet();
  kiru::ApplicationSettingsReset();
  kiru::FontSlotSettingsReset();
  for (std::string& s : app.GlobalString) s.clear();

  const std::span<const uint8_t> bytes(data, size);
  kiru::SystemDataComplete(bytes);
  if (!kiru::SystemDataApply(bytes, app)) return 0;
  for (int k = 0; k < kiru::kFontSlotCount; ++k) {
    if (std::memchr(kiru::FontSlotSettingsGet(k)->Font.FaceName, 0, 32) == nullptr) std::abort();
  }
  if (app.HeroName.find('\0') != std::string::npos) std::abort();

  app.PlayTimeStart = kiru::timeGetTime();
  const std::vector<uint8_t> first = kiru::SystemDataBuild(app);
  if (!kiru::SystemDataComplete(first)) std::abort();
  if (!kiru::SystemDataApply(first, app)) std::abort();
  app.PlayTimeStart = kiru::timeGetTime();
  if (kiru::SystemDataBuild(app) != first) std::abort();
  return 0;
}
