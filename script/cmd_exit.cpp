// ScriptExit: the end of the game.
#include "platform/messages.h"
#include "script/commands.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"

namespace kiru {

// With a non-zero operand the game ends at once: the system data and the
// read-text store are written first (the application window does it and
// answers), then every script ends. Otherwise the game window asks the
// player.
ScriptResult CommandScriptExit(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Int(0) != 0) {
    Application& app = ApplicationGet();
    app.QuitRequested = true;
    MessageSend(app.ApplicationWindow, SystemDataSaveMessage);
    MessageSend(app.ApplicationWindow, AlreadyDataSaveMessage);
    for (Script* s = engine.Stack.Bottom(); s != nullptr; s = s->newer) s->nextPc = s->CodeCount();
  } else {
    WindowDoorGet().CloseRequest();
  }
  return std::nullopt;
}

}  // namespace kiru
