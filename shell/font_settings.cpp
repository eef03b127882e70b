/*
 * Hands out pointers into one process-wide table, built on first use, so callers edit the settings
 * in place.
 */
#include "shell/font_settings.h"

#include <array>
#include <cstddef>

namespace kiru {

namespace {

std::array<FontSlotSettings, kFontSlotCount>& FontTable() {
  static std::array<FontSlotSettings, kFontSlotCount> table = [] {
    std::array<FontSlotSettings, kFontSlotCount> t;
    t.fill(FontSlotSettingsDefault());
    return t;
  }();
  return table;
}

}  // namespace

FontSlotSettings FontSlotSettingsDefault() {
  FontSlotSettings s;
  s.Font.Height = 24;
  s.Font.CharSet = 128;
  s.CellAdvance = 24;
  s.LineHeight = 24;
  return s;
}

FontSlotSettings* FontSlotSettingsGet(int index) {
  // Tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || index >= kFontSlotCount) return nullptr;
  return &FontTable()[static_cast<std::size_t>(index)];
}

// Refills in place: pointers handed out earlier stay valid and then read the defaults.
void FontSlotSettingsReset() { FontTable().fill(FontSlotSettingsDefault()); }

}  // namespace kiru
