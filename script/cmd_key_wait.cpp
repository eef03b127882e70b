// The key-wait commands (see cmd_key_wait.h).
#include "script/cmd_key_wait.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "graphics/layer.h"
#include "platform/clock.h"
#include "script/cmd_wait.h"
#include "script/engine.h"
#include "script/key_wait.h"

namespace kiru {

namespace {

// The key wait; the ms it took.
uint32_t TimedKeyWait(ScriptEngine& engine) {
  const uint32_t start = timeGetTime();
  KeyWaitRun(engine);
  // Unsigned subtraction stays right when the millisecond clock wraps past 2^32 during the wait: a
  // start of 4294967290 and an end of 10 give 16.
  return timeGetTime() - start;
}

// Operands beyond the list's room are ignored.
void LayerListSet(std::array<int32_t, kKeyWaitLayerListMax>& list, int32_t& listCount, const OperandList& args) {
  const int32_t n = std::min<int32_t>(args.Count(), kKeyWaitLayerListMax);
  for (int32_t i = 0; i < n; ++i) list[i] = args.Int(i);
  // The count alone marks where the list ends. Entries beyond it keep old numbers, and a call
  // without operands empties the list by setting it to 0.
  listCount = n;
}

}  // namespace

ScriptResult CommandKeyWait(ScriptEngine& engine, int32_t, const Operand*) {
  KeyWaitRun(engine);
  return std::nullopt;
}

ScriptResult CommandKeyWaitNA(ScriptEngine& engine, int32_t, const Operand*) {
  // Any non-zero CurrentAlready skips the wait, and the script goes on at once.
  if (engine.CurrentAlready == 0) KeyWaitRun(engine);
  return std::nullopt;
}

ScriptResult CommandKeyWaitTTE(ScriptEngine& engine, int32_t, const Operand*) {
  // The new time replaces the previous one; waits are not added up.
  TteTime = TimedKeyWait(engine);
  return std::nullopt;
}

ScriptResult CommandKeyWaitTTELoop(ScriptEngine& engine, int32_t, const Operand*) {
  // Keeps the stored time within 0 to 9999 ms: a wait of 12345 ms is stored as 2345, one of
  // exactly 10000 as 0.
  TteTime = TimedKeyWait(engine) % 10000;
  return std::nullopt;
}

ScriptResult CommandKeyWaitGraphicShow(ScriptEngine& engine, int32_t count, const Operand* operands) {
  LayerListSet(engine.KeyWaitShownLayers, engine.KeyWaitShownLayerCount, OperandList(count, operands));
  return std::nullopt;
}

ScriptResult CommandKeyWaitGraphicHide(ScriptEngine& engine, int32_t count, const Operand* operands) {
  LayerListSet(engine.KeyWaitHiddenLayers, engine.KeyWaitHiddenLayerCount, OperandList(count, operands));
  return std::nullopt;
}

ScriptResult CommandKeyWaitIcon(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  const int32_t value = args.Int(0);
  // Other values, such as 2 or -1, leave the current setting unchanged.
  if (value == 0 || value == 1) engine.KeyWaitIconEnabled = static_cast<uint8_t>(value);
  return std::nullopt;
}

ScriptResult CommandKeyWaitIconPositionSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Exactly four operands are needed: layer, type, x and y. Three or five change nothing.
  if (args.Count() != 4 || engine.LayerList == nullptr) return std::nullopt;
  // Held from the lookup to the last write, so that other holders of the lock never see a new type
  // with an old position.
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  if (GraphicLayer* layer = LayerFind(*engine.LayerList, args.Int(0))) {
    layer->KeyWaitIconType = args.Int(1);
    layer->KeyWaitIconX = args.Int(2);
    layer->KeyWaitIconY = args.Int(3);
  }
  return std::nullopt;
}

ScriptResult CommandKeyWaitIconNumber(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // With no operand, or more than one, the current pattern stays.
  if (args.Count() == 1) engine.KeyWaitIconPattern = args.Int(0);
  return std::nullopt;
}

}  // namespace kiru
