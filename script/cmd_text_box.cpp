// The text input box commands (see cmd_text_box.h).
#include "script/cmd_text_box.h"

#include "shell/doors.h"

namespace kiru {

// The rectangle goes to the shell door exactly as the script gave it; no state is kept here.
ScriptResult CommandTextBoxSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 4) return std::nullopt;
  // The colour is optional, so the count test above stops at four. The cast only changes the type:
  // 255 becomes 0x000000FF, pure red.
  const uint32_t color = static_cast<uint32_t>(args.Int(4, 0));
  ShellDoorGet().TextBoxSet(args.Int(0), args.Int(1), args.Int(2), args.Int(3), color);
  return std::nullopt;
}

ScriptResult CommandTextBoxDelete(ScriptEngine&, int32_t, const Operand*) {
  ShellDoorGet().TextBoxDelete();
  return std::nullopt;
}

// Ignores its operands and, unlike the other three handlers, hands a value back to the script.
ScriptResult CommandTextBoxStringGet(ScriptEngine&, int32_t, const Operand*) {
  return ScriptValue::Text(ShellDoorGet().TextBoxTextGet());
}

ScriptResult CommandTextBoxStringSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Operands after the first are ignored.
  if (args.Has(0)) ShellDoorGet().TextBoxTextSet(args.Text(0));
  return std::nullopt;
}

}  // namespace kiru
