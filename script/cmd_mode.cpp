// The play-mode commands (see cmd_mode.h).
#include "script/cmd_mode.h"

#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"

namespace kiru {

ScriptResult CommandScriptSkipMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  Script* top = engine.Stack.Top();
  if (count != 1 || top == nullptr) return std::nullopt;
  const int32_t mode = operands[0].Int();
  if (mode == 1 || mode == 2) {
    top->skipMode = mode;
  } else if (mode == 0) {
    top->skipMode = 0;
    Application& app = ApplicationGet();
    app.SkipMode = false;
    app.AlreadySkipMode = false;
    if (GameInput* in = WindowDoorGet().Input()) {
      in->DecideConsumed = in->DecidePress.load();
      in->EraseConsumed = in->ErasePress.load();
      in->LeftConsumed = in->LeftPress.load();
      in->RightConsumed = in->RightPress.load();
    }
  }
  return std::nullopt;
}

}  // namespace kiru
