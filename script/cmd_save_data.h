// The save-data commands: scripts test, delete, copy, save and load slots,
// change a slot's comment or thumbnail, and draw a slot (its thumbnail,
// date and two lines of text) into a layer of their own with a look they
// set. Game thread; missing operands make a command do nothing (or give 0).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "graphics/layer.h"
#include "script/commands.h"
#include "shell/util.h"

namespace kiru {

class ScriptEngine;

inline constexpr int32_t kSaveDataDateCodeMax = 16;
inline constexpr char kSaveDataDefaultDateFormat[] = "%4.4d/%2.2d/%2.2d %2.2d:%2.2d";
// Longest date text, in bytes.
inline constexpr size_t kSaveDataDateTextMax = 255;

// Parts of a slot's display (SaveDataDisplaySettings::Parts).
enum : uint32_t {
  kSaveDataShowThumbnail = 1,
  kSaveDataShowDate = 2,
  kSaveDataShowLine1 = 4,
  kSaveDataShowLine2 = 8,
};

// A font of the display: slot, text effect, colour; -1 in a line's font
// takes the display font's value.
struct SaveDataDisplayFont {
  int32_t Slot = -1;
  int32_t Effect = -1;
  int32_t Color = -1;
};

// How GraphicCreateSaveData draws a slot; one for the process, changed only
// by the display-setting commands, never saved.
struct SaveDataDisplaySettings {
  SaveDataDisplayFont Font{9, 2, 0x303030};
  uint32_t Parts = kSaveDataShowThumbnail | kSaveDataShowDate | kSaveDataShowLine1 | kSaveDataShowLine2;
  int32_t ThumbnailX = 5;
  int32_t ThumbnailY = 5;
  int32_t DateX = 140;
  int32_t DateY = 5;
  // One integer for the format per code, up to the first 0: 1 year, 2 year
  // modulo 100, 3 month, 4 day, 11 hour modulo 12, 12 hour, 13 minute,
  // 14 second (any other code gives 0).
  std::array<int32_t, kSaveDataDateCodeMax> DateCodes{1, 3, 4, 12, 13};
  std::optional<std::string> DateFormat;  // the default once first needed
  int32_t Line1X = 140;
  int32_t Line1Y = 25;
  int32_t Line2X = 140;
  int32_t Line2Y = 45;
  SaveDataDisplayFont Line1Font;
  SaveDataDisplayFont Line2Font;
  ScreenRect Line2Rect;  // empty: line 2 does not wrap
};

SaveDataDisplaySettings& SaveDataDisplayGet();

// Formats integers with a printf-like format of our own: "%%" and the
// integer conversions d, i, u, x, X, o, c with the flags "-+ 0#", a width and
// a precision (both at most 255) and any length letters; each takes the next
// value (0 when they have run out). Any other "%" sequence is copied as it
// stands. The result is cut to `limit` bytes, never inside a double-byte
// character.
std::string SaveDataDateFormat(const std::string& format, const int32_t* values, int32_t count,
                               size_t limit = kSaveDataDateTextMax);
// The date text of a file time with the display settings' format and codes.
std::string SaveDataDateText(const SaveDataDisplaySettings& settings, const LocalDateTime& time);

// SaveDataCheck ([slot]): 1 when the slot's file exists (slot 0 by default).
ScriptResult CommandSaveDataCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveDataDelete ([slot]): deletes the slot's file.
ScriptResult CommandSaveDataDelete(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveDataSave ([slot], [comment]): the state into the slot; during a choice
// or inside a button or sub-menu script, "savedata.---" copied onto the slot
// and given the comment. Returns nothing (a failed write shows its box).
ScriptResult CommandSaveDataSave(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveDataLoad ([slot]): asks for the slot to be loaded when its file exists
// (negative: nothing); the run loop loads it once the script has stopped.
ScriptResult CommandSaveDataLoad(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveDataCopy (from, to): the first slot's file over the second's.
ScriptResult CommandSaveDataCopy(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveDataThumbnailChange (slot, image): the thumbnail replaced by the image.
ScriptResult CommandSaveDataThumbnailChange(ScriptEngine& engine, int32_t count, const Operand* operands);
// SaveDataCommentChange (slot, text): the comment replaced.
ScriptResult CommandSaveDataCommentChange(ScriptEngine& engine, int32_t count, const Operand* operands);
// GraphicCreateSaveData (layer, slot, x, y): the layer made anew with the
// slot's parts, moved to (x, y) and shown; 1 when drawn, else 0.
ScriptResult CommandGraphicCreateSaveData(ScriptEngine& engine, int32_t count, const Operand* operands);
// The display settings (see SaveDataDisplaySettings).
ScriptResult CommandSaveDataDisplaySetToFont(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSaveDataDisplaySetToGraphic(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSaveDataDisplaySetToDate(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSaveDataDisplaySetToComment1(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSaveDataDisplaySetToComment2(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSaveDataDisplaySetToComment1Font(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandSaveDataDisplaySetToComment2Font(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
