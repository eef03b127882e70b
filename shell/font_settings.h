// The ten font slots' settings as the player keeps them in "System.dat": a
// font description and a fixed advance and line height per slot. The font
// slots of graphics/font.h draw with them; "System.dat" reads and writes them.
#pragma once

#include <cstdint>

namespace kiru {

// The logical-font record as stored (60 bytes).
struct LogFontRecord {
  int32_t Height = 0;
  int32_t Width = 0;
  int32_t Escapement = 0;
  int32_t Orientation = 0;
  int32_t Weight = 0;
  uint8_t Italic = 0;
  uint8_t Underline = 0;
  uint8_t StrikeOut = 0;
  uint8_t CharSet = 0;
  uint8_t OutPrecision = 0;
  uint8_t ClipPrecision = 0;
  uint8_t Quality = 0;
  uint8_t PitchAndFamily = 0;
  char FaceName[32] = {};  // Shift-JIS, always NUL-terminated
};
static_assert(sizeof(LogFontRecord) == 60);

// What "System.dat" keeps of one font slot: its font description and the
// fixed character advance and line height (0 or less: measured).
struct FontSlotSettings {
  LogFontRecord Font;
  int32_t CellAdvance = 0;
  int32_t LineHeight = 0;
};

inline constexpr int kFontSlotCount = 10;

// Defaults of a slot: height 24, character set 128, advance 24, line height 24.
FontSlotSettings FontSlotSettingsDefault();
// Slot 0..9 of the global table; nullptr for any other index.
FontSlotSettings* FontSlotSettingsGet(int index);
// Every slot back to its defaults.
void FontSlotSettingsReset();

}  // namespace kiru
