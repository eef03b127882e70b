/*
 * Carries out the script commands for CD audio and MIDI files, reading operands through
 * OperandList. CommandCD and CommandCDPlayMode store track and loop mode in the engine before they
 * call the CD-audio functions, so the engine holds the last request. The silent flag, the drive
 * name and the elapsed time are reached through those functions alone. The MIDI commands go
 * straight to the media door, and CommandCDWait waits on an area list it builds for itself.
 */
#include "script/cmd_media.h"

#include <string>

#include "graphics/screen.h"
#include "script/area.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "sound/cd_audio.h"

namespace kiru {

namespace {

// The CD's elapsed time in the form CDWait asks for.
constexpr int32_t kCDElapsedKind = 2;

}  // namespace

ScriptResult CommandCD(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.CountIn({1, 2})) return std::nullopt;
  // With one operand the stored loop mode stays and goes along with the new track: CD (3) after CD
  // (2, 1) plays track 3 looped.
  engine.CDTrack = args.Int(0);
  if (args.Count() == 2) engine.CDLoop = args.Int(1) == 1 ? 1 : 0;
  const bool skipping = SkipActiveCheck(engine);
  if (engine.CDTrack != 0) {
    if (skipping) CDAudioStopReset();
    CDAudioPlay(engine.CDTrack, engine.CDLoop);
  } else if (skipping) {
    CDAudioStopReset();
  } else {
    CDAudioStop();
  }
  return std::nullopt;
}

ScriptResult CommandCDPlayMode(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  const int32_t loop = args.Int(0) == 1 ? 1 : 0;
  engine.CDLoop = loop;
  CDAudioPlayModeSet(loop);
  return std::nullopt;
}

ScriptResult CommandCDPlayTime(ScriptEngine&, int32_t, const Operand*) { return std::nullopt; }

ScriptResult CommandCDSilentSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) CDAudioSilentSet(args.Int(0) != 0);
  return std::nullopt;
}

ScriptResult CommandCDSilentGet(ScriptEngine&, int32_t, const Operand*) {
  return ScriptValue::Int(CDAudioSilentGet() ? 1 : 0);
}

ScriptResult CommandCDNameSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) CDAudioDriveNameSet(args.Text(0));
  return std::nullopt;
}

ScriptResult CommandCDWait(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  const int32_t ms = args.Int(0);
  // This test and the one on elapsed keep ms - elapsed above zero; a negative difference would
  // turn into a huge unsigned timeout. With ms 5000 and 1200 elapsed, the wait is 3800.
  if (ms <= 0) return std::nullopt;
  const int32_t elapsed = CDAudioElapsedGet(kCDElapsedKind);
  if (elapsed >= ms) return std::nullopt;
  // One area over the whole window: a click anywhere chooses it.
  const WindowScreen* screen = GameScreenGet();
  const Application& app = ApplicationGet();
  const int32_t width = screen != nullptr ? screen->Width : app.WindowSize.width;
  const int32_t height = screen != nullptr ? screen->Height : app.WindowSize.height;
  AreaList list;
  if (Area* all = list.AreaCreate(0)) AreaRectSet(*all, 0, 0, width, height);
  // The result is dropped, so a click and the timeout end the command alike.
  list.AreaWaitTimeout(static_cast<uint32_t>(ms - elapsed));
  list.AreaListClear();
  return std::nullopt;
}

ScriptResult CommandMIDIPlay(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) MediaDoorGet().MidiFilePlay(args.Text(0));
  return std::nullopt;
}

ScriptResult CommandMIDIStop(ScriptEngine&, int32_t, const Operand*) {
  MediaDoorGet().MidiFileStop();
  return std::nullopt;
}

}  // namespace kiru
