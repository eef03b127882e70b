// The default text style and the font-slot setting commands (see cmd_setting.h).
#include "script/cmd_setting.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "graphics/font.h"
#include "platform/saturate.h"
#include "shell/application.h"
#include "shell/system_data.h"

namespace kiru {

ScriptResult CommandDefaultFontEffect(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count < 1) return std::nullopt;
  // The style is resolved when a glyph is drawn: values outside 1..4 draw
  // plain, so the sum only has to stay defined.
  ApplicationGet().DefaultTextEffect = ClampInt32(int64_t{operands[0].Int()} + 1);
  return std::nullopt;
}

ScriptResult CommandDefaultTextShadowColor(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count >= 1) ApplicationGet().DefaultTextShadowColor = TextColorOrNone(operands[0].Int());
  return std::nullopt;
}

ScriptResult CommandDefaultTextBorderColor(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count >= 1) ApplicationGet().DefaultTextBorderColor = TextColorOrNone(operands[0].Int());
  return std::nullopt;
}

ScriptResult CommandDefaultFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count < 4 || count > 7) return std::nullopt;
  const int32_t slot = operands[0].Int();
  FontSlotSettings* settings = FontSlotSettingsGet(slot);
  if (settings == nullptr) return std::nullopt;

  const int32_t height = operands[2].Int();
  int32_t width = 0;
  int32_t weight = 0;
  int32_t advance = height;
  int32_t lineHeight = height;
  switch (count) {
    case 4:
      weight = operands[3].Int();
      break;
    case 5:
      width = operands[3].Int();
      weight = operands[4].Int();
      if (width != 0) lineHeight = width;
      break;
    case 6:
      weight = operands[3].Int();
      advance = operands[4].Int();
      lineHeight = operands[5].Int();
      break;
    default:  // 7
      width = operands[3].Int();
      weight = operands[4].Int();
      advance = operands[5].Int();
      lineHeight = operands[6].Int();
      break;
  }

  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  LogFontRecord& font = settings->Font;
  font.Height = height;
  font.Width = width;
  font.Weight = weight;
  std::memset(font.FaceName, 0, sizeof font.FaceName);
  std::strncpy(font.FaceName, operands[1].text, sizeof font.FaceName - 1);
  FontSlotPrepare(slot);
  settings->CellAdvance = advance;
  settings->LineHeight = lineHeight;
  return std::nullopt;
}

}  // namespace kiru
