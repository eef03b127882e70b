// The history commands (see cmd_history.h).
#include "script/cmd_history.h"

#include <algorithm>
#include <vector>

#include "script/engine.h"
#include "script/history.h"
#include "shell/application.h"
#include "sound/sound.h"

namespace kiru {

namespace {

// Takes the leading operands, at most max of them, in the order given; the rest are dropped
// without a report. With a max of 16, a script passing 20 numbers gets the first 16, and one
// passing none gets an empty list.
std::vector<int32_t> Ints(const OperandList& args, int32_t max) {
  std::vector<int32_t> out;
  const int32_t n = std::min(args.Count(), max);
  for (int32_t i = 0; i < n; ++i) out.push_back(args.Int(i));
  return out;
}

}  // namespace

ScriptResult CommandPF(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const std::vector<int32_t> layers = Ints(OperandList(count, operands), kOperandMax);
  // An empty list is passed on as a count of 0, which is how a bare PF comes to clear every layer.
  PageFeed(engine, layers.data(), static_cast<int32_t>(layers.size()));
  return std::nullopt;
}

ScriptResult CommandHistoryRecord(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const std::vector<int32_t> layers = Ints(OperandList(count, operands), kHistoryRecordLayerMax);
  HistoryPageCapture(engine, static_cast<int32_t>(layers.size()), layers.data());
  return std::nullopt;
}

ScriptResult CommandHistoryReset(ScriptEngine& engine, int32_t, const Operand*) {
  HistoryClear(engine);
  return std::nullopt;
}

ScriptResult CommandHistoryMode(ScriptEngine& engine, int32_t, const Operand*) {
  HistoryModeRun(engine);
  return std::nullopt;
}

ScriptResult CommandHistorySoundGroupSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Without operands the stored list stays as it is and is only sent to the sound manager again.
  if (args.Count() > 0) {
    const std::vector<int32_t> groups = Ints(args, kHistorySoundGroupMax);
    // Zeroing first leaves no groups of a longer earlier list behind: going from 5 groups to 3
    // clears the last two entries.
    engine.HistorySoundGroups.fill(0);
    std::copy(groups.begin(), groups.end(), engine.HistorySoundGroups.begin());
    engine.HistorySoundGroupCount = static_cast<int32_t>(groups.size());
  }
  // The count is an engine field, so it is bounded again before it tells the manager how many
  // entries to read.
  const int32_t n = std::clamp(engine.HistorySoundGroupCount, 0, kHistorySoundGroupMax);
  SoundManagerHistoryGroupsSet(engine.SoundManager, engine.HistorySoundGroups.data(), n);
  return std::nullopt;
}

ScriptResult CommandHistorySoundIconSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() == 0) return std::nullopt;
  HistoryVoiceIcon& icon = engine.History.VoiceIcon;
  icon.Set = true;
  icon.Layer = args.Int(0);
  // Each call replaces both patterns, so one given only a layer and a normal pattern sets the
  // hover pattern to -1 even if an earlier call had set it.
  icon.NormalPattern = args.Int(1, -1);
  icon.HoverPattern = args.Int(2, -1);
  return std::nullopt;
}

ScriptResult CommandHistorySoundNumberSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  // Without an operand only the flag is cleared; the old number stays stored, so it counts only
  // while the flag is true.
  app.HistorySoundNumberSet = args.Has(0);
  if (args.Has(0)) app.HistorySoundNumber = args.Int(0);
  return std::nullopt;
}

ScriptResult CommandHistoryExitToNext(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  if (args.Has(0)) app.HistoryExitToNextFlag = args.Int(0) != 0;
  // The result is read after any change, so an operand of 5 returns 1, and a call without one just
  // queries the flag.
  return ScriptValue::Int(app.HistoryExitToNextFlag ? 1 : 0);
}

}  // namespace kiru
