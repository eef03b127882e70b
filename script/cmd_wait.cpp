/*
 * Handlers for timed waits, script timers, random numbers, trigonometry and the answer-time test,
 * most of them short conversions from operands to a result. Wait and TimerWait both end in
 * SkippableSleepUntil, which measures from a given start time, so the two differ mainly in where
 * that start comes from. Timer slots live in the application, where 0 means not started, and
 * TteTime carries an answer time from a timed wait to the TTE command that tests it. TTE must
 * therefore run after the wait whose answer it judges.
 */
#include "script/cmd_wait.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/saturate.h"
#include "script/cmd_control.h"
#include "script/engine.h"
#include "script/history.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"
#include "shell/util.h"

namespace kiru {

std::atomic<uint32_t> TteTime{0};

namespace {

// The timer an operand names, or null outside 0..15.
uint32_t* TimerOf(const Operand& op) {
  const int32_t i = op.Int();
  if (i < 0 || i >= kScriptTimerCount) return nullptr;
  return &ApplicationGet().ScriptTimerTable[i];
}

// A uniform value of 0..m - 1, for m from 1 to 2^32. Ranges the 15-bit
// generator covers draw one value at a time, rejecting the top remainder;
// wider ones draw 45 bits and reject the top remainder of those.
uint64_t RandomBelow(uint64_t m) {
  // A plain remainder would favour small values. For m = 10, c is 7, so draws from 32760 up are
  // repeated and the 32760 left split evenly into ten results. m must not be 0; RandomOfCount
  // answers that case itself.
  if (m <= 32767) {
    const int c = static_cast<int>(32767 % m);
    int v;
    do {
      v = Random15();
    } while (v >= 32767 - c);
    return static_cast<uint64_t>(v) % m;
  }
  constexpr uint64_t kSpan = uint64_t(1) << 45;
  const uint64_t limit = kSpan - kSpan % m;
  uint64_t v;
  do {
    // Each draw is widened before its shift, because the top one moves up by 30 bits and would not
    // fit in 32.
    v = (static_cast<uint64_t>(Random15()) << 30) | (static_cast<uint64_t>(Random15()) << 15) |
        static_cast<uint64_t>(Random15());
  } while (v >= limit);
  return v % m;
}

// A value of 0..|m| - 1 for a value count m (64 bits: b - a + 1 of two int32
// does not fit in 32); 0 for a count of 0.
int64_t RandomOfCount(int64_t m) {
  // A reversed range gives a negative count and its size is used: Random (-5) has the count -4 and
  // yields 0 to 3.
  const uint64_t count = m < 0 ? static_cast<uint64_t>(-m) : static_cast<uint64_t>(m);
  return count == 0 ? 0 : static_cast<int64_t>(RandomBelow(count));
}

template <typename Function>
ScriptResult Trigonometry(Function f, const OperandList& args) {
  if (args.Count() != 1) return std::nullopt;
  // The 0.4 makes up for results just below a whole number: sin of 30 degrees gives about
  // 499.9999, which truncation alone would turn into 499 and not 500.
  const double r = f(args.Int(0) * 3.141592 / 180.0) * 1000.0 + 0.4;
  // Clamping does not remove a NaN, and converting one to an integer is undefined.
  if (std::isnan(r)) return ScriptValue::Int(0);
  // Beyond the int32 range (tan near 90 degrees) the value is held at its ends.
  const double limited = std::clamp(std::trunc(r), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
  return ScriptValue::Int(static_cast<int32_t>(limited));
}

}  // namespace

void SkippableSleepUntil(ScriptEngine& engine, uint32_t start, int64_t ms) {
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms. It
  // is compared as 64 bits, so a negative limit counts as passed.
  if (static_cast<uint32_t>(timeGetTime() - start) >= ms) return;
  GameWait wait;
  for (;;) {
    const int64_t elapsed = static_cast<uint32_t>(timeGetTime() - start);
    if (elapsed >= ms) return;
    if (wait.RequestPending() || SkipActiveCheck(engine)) return;
    // The remainder is positive here, since the test above has returned otherwise. A wait of 250
    // ms sleeps about 100, 100 and 50.
    wait.Sleep(static_cast<uint32_t>(std::min<int64_t>(ms - elapsed, kWaitSliceMs)));
  }
}

ScriptResult CommandWait(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  const int32_t ms = args.Int(0);
  // Returns before the input part below, so Wait (0) leaves pending presses for the next command.
  if (ms <= 0) return std::nullopt;
  SkippableSleepUntil(engine, timeGetTime(), ms);
  const Script* top = engine.Stack.Top();
  if (top != nullptr && top->skipMode == 2) return std::nullopt;
  if (GameInput* in = WindowDoorGet().Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
    in->RightConsumed = in->RightPress.load();
  }
  return std::nullopt;
}

ScriptResult CommandTimerStart(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() != 1) return std::nullopt;
  if (uint32_t* timer = TimerOf(args.At(0))) *timer = timeGetTime();
  return std::nullopt;
}

ScriptResult CommandTimerWait(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() != 2) return std::nullopt;
  const uint32_t* timer = TimerOf(args.At(0));
  if (timer == nullptr || *timer == 0) return std::nullopt;
  // Counts from the timer's start, not from this call: with 300 ms already gone, a limit of 500
  // sleeps about 200 more.
  SkippableSleepUntil(engine, *timer, args.Int(1));
  return std::nullopt;
}

ScriptResult CommandTimerGet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() != 1) return ScriptValue::Int(0);
  const uint32_t* timer = TimerOf(args.At(0));
  if (timer == nullptr || *timer == 0) return ScriptValue::Int(0);
  return ScriptValue::Int(static_cast<int32_t>(timeGetTime() - *timer));
}

ScriptResult CommandStringLength(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.At(0).IsText()) return ScriptValue::Int(0);
  return ScriptValue::Int(static_cast<int32_t>(std::min<size_t>(std::strlen(args.Text(0)), INT32_MAX)));
}

ScriptResult CommandRandom(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  switch (args.Count()) {
    case 0:
      return ScriptValue::Int(Random15());
    case 1:
      return ScriptValue::Int(WrapInt32(RandomOfCount(static_cast<int64_t>(args.Int(0)) + 1)));
    case 2: {
      const int64_t a = args.Int(0);
      const int64_t b = args.Int(1);
      // Random (1, 6) has a count of 6, so 0 to 5 is drawn and 2 to 7 returned.
      return ScriptValue::Int(WrapInt32(RandomOfCount(b - a + 1) + a + 1));
    }
    default:
      return ScriptValue::None();
  }
}

ScriptResult CommandSin(ScriptEngine&, int32_t count, const Operand* operands) {
  return Trigonometry([](double x) { return std::sin(x); }, OperandList(count, operands));
}

ScriptResult CommandCos(ScriptEngine&, int32_t count, const Operand* operands) {
  return Trigonometry([](double x) { return std::cos(x); }, OperandList(count, operands));
}

ScriptResult CommandTan(ScriptEngine&, int32_t count, const Operand* operands) {
  return Trigonometry([](double x) { return std::tan(x); }, OperandList(count, operands));
}

ScriptResult CommandFlagReset(ScriptEngine& engine, int32_t, const Operand*) {
  engine.Flag.fill(0);
  HistoryClear(engine);
  return std::nullopt;
}

ScriptResult CommandTte(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  // As unsigned, a negative limit becomes very large: -1 accepts practically every stored answer.
  const uint32_t limit = static_cast<uint32_t>(args.Int(0));
  const uint32_t answered = TteTime.load();
  if (answered != 0 && answered < limit) {
    // Clearing keeps a later TTE from accepting the same answer again. An answer at or over the
    // limit stays stored.
    TteTime = 0;
  } else if (Script* top = engine.Stack.Top()) {
    BlockSkipApply(*top);
  }
  return std::nullopt;
}

}  // namespace kiru
