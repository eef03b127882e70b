// Feeds arbitrary bytes to the default.ini parser and checks what it makes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shell/application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiru::ConfigSettings settings;
  std::vector<kiru::ConfigAction> actions;
  kiru::ConfigTextParse(data, size, settings, &actions);
  // A save folder is at most 259 bytes and a backslash.
  if (settings.SaveDataDirectory.size() > kiru::kSettingPathMax + 1) std::abort();
  if (!settings.SaveDataDirectory.empty() && settings.SaveDataDirectory.back() != '\\') std::abort();
  for (const std::string& name : settings.CursorFileNames) {
    if (name.size() > kiru::kSettingPathMax) std::abort();
  }
  // At most 16 values per line: a list grows by no more than 16 per line end.
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' || data[i] == '\r';
  if (settings.SaveDataWithoutGraphicLayer.size() > 16 * lines) std::abort();
  return 0;
}
