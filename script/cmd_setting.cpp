// The setting, time and menu commands (see cmd_setting.h).
#include "script/cmd_setting.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "graphics/font.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/saturate.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/util.h"

namespace kiru {

// Applies the settings scripts ask for, opens menus and reports the time. Plain settings are
// single fields of the application, changed only when the operands fit. A font slot is rebuilt
// under its own lock, the transition mode also reaches the frame thread and the particles, and the
// screen mode and menus are requested through the window door. The default effect is stored one
// higher than given, so -1 selects plain; the sum is made in 64 bits and clamped, so the largest
// operand cannot overflow.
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
  // A colour out of range is not ignored: it replaces the old one with none. Only a missing
  // operand keeps the present colour.
  if (args.Has(0)) ApplicationGet().DefaultTextShadowColor = TextColorOrNone(args.Int(0));
  return std::nullopt;
}

ScriptResult CommandDefaultTextBorderColor(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) ApplicationGet().DefaultTextBorderColor = TextColorOrNone(args.Int(0));
  return std::nullopt;
}

// The operand count alone decides what the fourth and later operands mean, so all values are
// worked out first and the slot is touched only once they are complete.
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
      // With (slot, face, 24, 12, 400) the advance is 24 and the line height 12; with a width of 0
      // both stay 24.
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

  // Held until the end, so that no other holder of the lock sees the new font with the old cell
  // measures.
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  LogFontRecord& font = settings->Font;
  font.Height = height;
  font.Width = width;
  font.Weight = weight;
  // Clearing the whole name and copying one byte less than its size keeps it terminated however
  // long the face is, and leaves no tail of a longer earlier name.
  std::memset(font.FaceName, 0, sizeof font.FaceName);
  std::strncpy(font.FaceName, args.Text(1), sizeof font.FaceName - 1);
  // Must come after the font record is filled, as it rebuilds the slot from it, and before the two
  // measures below, so that the script's values are the ones that remain.
  FontSlotPrepare(slot);
  settings->CellAdvance = advance;
  settings->LineHeight = lineHeight;
  return std::nullopt;
}

// ---- speeds, transitions, the screen mode ----------------------------------

namespace {

ScriptResult IntResult(int32_t v) { return ScriptValue::Int(v); }

// The local date and time, or all zero when it cannot be read.
LocalDateTime LocalNow() {
  LocalDateTime now;
  // A failed read may have left part of the fields filled, so all are cleared. A month or day of 0
  // therefore shows the failure, while an hour of 0 may just be midnight.
  if (!LocalTimeGet(now)) now = LocalDateTime{};
  return now;
}

// The slot or font menu: at (x, y) with two operands, else right-aligned at
// the game's width.
ScriptResult MenuPop(uint32_t message, const OperandList& args) {
  // A single operand is not a position and counts as none.
  if (args.Count() >= 2) {
    WindowDoorGet().MenuPopRequest(message, 0, PointToLParam(args.Int(0), args.Int(1)));
  } else {
    // The bare width serves as a packed point: x in the low word, y 0 in the high word, so the
    // menu hangs from the top edge.
    WindowDoorGet().MenuPopRequest(message, 8, ApplicationGet().WindowSize.width);
  }
  return std::nullopt;
}

}  // namespace

ScriptResult CommandTextSpeedSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() == 1) ApplicationGet().TextSpeed = args.Int(0);
  return std::nullopt;
}

ScriptResult CommandTextSpeedGet(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(ApplicationGet().TextSpeed);
}

ScriptResult CommandAutoSpeedSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() == 1) ApplicationGet().AutoSpeed = args.Int(0);
  return std::nullopt;
}

ScriptResult CommandAutoSpeedGet(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(ApplicationGet().AutoSpeed);
}

// Calling this without an operand keeps the mode but still applies the interval and particle skip
// again. Mode 1 is stored as 2 and gives a skip of 0; mode 5 is clamped to the same 2, and mode -9
// ends at -1.
ScriptResult CommandTransitionMode(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  if (args.Count() == 1) {
    app.TransitionModeValue = static_cast<int32_t>(std::clamp<int64_t>(int64_t{args.Int(0)} + 1, -1, 2));
  }
  FrameThreadGet().Interval = kFrameIntervalMs;
  static constexpr int32_t kFrameSkip[] = {2, 2, 1, 0};  // for the values -1, 0, 1, 2
  // Clamped again because the field belongs to the application and need not hold what this command
  // stored; mode + 1 must stay within 0..3 to index the table.
  const int32_t mode = std::clamp<int32_t>(app.TransitionModeValue, -1, 2);
  // ParticleState is changed under the graphics lock, which the interval above does not take.
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  ParticleState.FrameSkip = kFrameSkip[mode + 1];
  return std::nullopt;
}

ScriptResult CommandTransitionModeGet(ScriptEngine&, int32_t, const Operand*) {
  // Undoes the shift made when storing, but not the clamp: after TransitionMode (5) this returns
  // 1.
  return IntResult(ApplicationGet().TransitionModeValue - 1);
}

ScriptResult CommandTransitionSkip(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() == 1) ApplicationGet().TransitionSkipFlag = args.Int(0) != 0;
  return std::nullopt;
}

ScriptResult CommandTransitionSkipGet(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(ApplicationGet().TransitionSkipFlag ? 1 : 0);
}

ScriptResult CommandFullScreenMode(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  const bool wanted = args.Int(0) != 0;
  // Asking for the mode already in use sends nothing. The flag is not written here; the change is
  // left to the window door.
  if (wanted != ApplicationGet().FullScreen.load()) WindowDoorGet().ScreenModeCommand(wanted);
  return std::nullopt;
}

ScriptResult CommandFullScreenModeGet(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(ApplicationGet().FullScreen ? 1 : 0);
}

ScriptResult CommandSavePopMenu(ScriptEngine&, int32_t count, const Operand* operands) {
  return MenuPop(SaveMenuMessage, OperandList(count, operands));
}

ScriptResult CommandLoadPopMenu(ScriptEngine&, int32_t count, const Operand* operands) {
  return MenuPop(LoadMenuMessage, OperandList(count, operands));
}

ScriptResult CommandFontPopMenu(ScriptEngine&, int32_t count, const Operand* operands) {
  return MenuPop(FontMenuMessage, OperandList(count, operands));
}

// ---- date, time and play time ----------------------------------------------

ScriptResult CommandYear(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().year); }
// The date and time commands each read the clock for themselves, so values from two calls belong
// to two slightly different moments.
ScriptResult CommandMonth(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().month); }
ScriptResult CommandDay(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().day); }
ScriptResult CommandHour(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().hour); }
ScriptResult CommandMinute(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().minute); }
ScriptResult CommandSecond(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().second); }
ScriptResult CommandMillisecond(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().millisecond); }
ScriptResult CommandWeek(ScriptEngine&, int32_t, const Operand*) { return IntResult(LocalNow().weekday); }

ScriptResult CommandPlayTime(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(static_cast<int32_t>(ApplicationGet().PlayTimeNow()));
}

ScriptResult CommandPlayTimeReset(ScriptEngine&, int32_t, const Operand*) {
  Application& app = ApplicationGet();
  // The stored seconds and the start of the running stretch are reset together; resetting just one
  // would leave earlier time in the count.
  app.PlayTimeSeconds = 0;
  app.PlayTimeStart = timeGetTime();
  return std::nullopt;
}

ScriptResult CommandNumberToString(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Without an operand there is no value at all, which a script can tell apart from the text "0"
  // given for the number 0.
  if (!args.Has(0)) return std::nullopt;
  return ScriptValue::Text(std::to_string(args.Int(0)));
}

}  // namespace kiru
