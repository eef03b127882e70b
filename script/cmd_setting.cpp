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
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  // The style is resolved when a glyph is drawn: values outside 1..4 draw
  // plain, so the sum only has to stay defined.
  ApplicationGet().DefaultTextEffect = ClampInt32(int64_t{args.Int(0)} + 1);
  return std::nullopt;
}

ScriptResult CommandDefaultTextShadowColor(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) ApplicationGet().DefaultTextShadowColor = TextColorOrNone(args.Int(0));
  return std::nullopt;
}

ScriptResult CommandDefaultTextBorderColor(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) ApplicationGet().DefaultTextBorderColor = TextColorOrNone(args.Int(0));
  return std::nullopt;
}

ScriptResult CommandDefaultFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 4 || args.Count() > 7) return std::nullopt;
  const int32_t slot = args.Int(0);
  FontSlotSettings* settings = FontSlotSettingsGet(slot);
  if (settings == nullptr) return std::nullopt;

  const int32_t height = args.Int(2);
  int32_t width = 0;
  int32_t weight = 0;
  int32_t advance = height;
  int32_t lineHeight = height;
  switch (args.Count()) {
    case 4:
      weight = args.Int(3);
      break;
    case 5:
      width = args.Int(3);
      weight = args.Int(4);
      if (width != 0) lineHeight = width;
      break;
    case 6:
      weight = args.Int(3);
      advance = args.Int(4);
      lineHeight = args.Int(5);
      break;
    default:  // 7
      width = args.Int(3);
      weight = args.Int(4);
      advance = args.Int(5);
      lineHeight = args.Int(6);
      break;
  }

  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  LogFontRecord& font = settings->Font;
  font.Height = height;
  font.Width = width;
  font.Weight = weight;
  std::memset(font.FaceName, 0, sizeof font.FaceName);
  std::strncpy(font.FaceName, args.Text(1), sizeof font.FaceName - 1);
  FontSlotPrepare(slot);
  settings->CellAdvance = advance;
  settings->LineHeight = lineHeight;
  return std::nullopt;
}

}  // namespace kiru
