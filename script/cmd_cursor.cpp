// The cursor and mouse commands (see cmd_cursor.h).
#include "script/cmd_cursor.h"

#include <string>

#include "shell/application.h"
#include "shell/cursor_files.h"
#include "shell/doors.h"

namespace kiru {

ScriptResult CommandCursorShow(ScriptEngine&, int32_t, const Operand*) {
  CursorDoorGet().CursorShowRequest(true);
  return std::nullopt;
}

ScriptResult CommandCursorHide(ScriptEngine&, int32_t, const Operand*) {
  CursorDoorGet().CursorShowRequest(false);
  return std::nullopt;
}

ScriptResult CommandCursorLoad(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.CountIn({1, 2})) return std::nullopt;
  const int32_t kind = args.Int(0);
  if (kind != 0 && kind != 1) return std::nullopt;
  const std::string name = args.Has(1) ? CursorFileNameCut(args.Text(1)) : std::string();
  CursorDoor& door = CursorDoorGet();
  // Capturing by reference relies on the door waiting until the main thread has run this, since
  // kind and name live on this stack frame.
  door.MainThreadRun([&] {
    Application& app = ApplicationGet();
    // The name is stored before CursorReload, which has to see the new one.
    app.CursorFileNames[kind == 0 ? kCursorCurrentNormal : kCursorCurrentSelect] = name;
    CursorReload(app);
    if (kind == 0) door.NormalCursorApply();
  });
  return std::nullopt;
}

ScriptResult CommandCursorAutoHide(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  if (args.Has(0)) app.CursorAutoHideTime = args.Int(0);
  // Returned with or without an operand, so a call without one only reads the setting.
  return ScriptValue::Int(app.CursorAutoHideTime);
}

namespace {

// Each call reads the pointer anew, so an x and a y fetched by the two commands can belong to
// different moments.
ScriptResult PointerCoordinate(bool wantX) {
  int32_t x = 0;
  int32_t y = 0;
  // Both are reset on failure, so a partly written pair is not returned.
  if (!CursorDoorGet().PointerPosition(x, y)) x = y = 0;
  return ScriptValue::Int(wantX ? x : y);
}

}  // namespace

ScriptResult CommandMouseXPointGet(ScriptEngine&, int32_t, const Operand*) { return PointerCoordinate(true); }

ScriptResult CommandMouseYPointGet(ScriptEngine&, int32_t, const Operand*) { return PointerCoordinate(false); }

ScriptResult CommandMousePointSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Any other operand count leaves the pointer where it is.
  if (args.Count() == 2) CursorDoorGet().PointerMove(args.Int(0), args.Int(1));
  return std::nullopt;
}

}  // namespace kiru
