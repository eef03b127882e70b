// The sound commands. They run on the game thread and take the sound lock
// around every deletion and every direct write of a sound's fields; the
// manager's functions and the sound operations take it themselves. SoundStop
// with a fade and SoundPlayWait sleep holding no lock.
#include "script/cmd_sound.h"

#include <algorithm>
#include <thread>

#include "platform/clock.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"
#include "sound/sound.h"

namespace kiru {

namespace {

using Hold = std::lock_guard<RecursiveLock>;

// Carries out the script's sound commands on the numbered sounds of engine.SoundManager. A command
// finds sound n or makes it anew, then acts on it directly or leaves a target, a rate and an end
// flag in its fields for a fade that goes on after the command returns. SoundPlay and
// SoundPlayOneOnly share PlayCommand, which also handles voice cutting and the history. The
// shared_ptr a command holds keeps its sound alive while it works or waits without the lock. The
// silent list belongs to the Application, not to the engine.
constexpr int32_t kDefaultFadeMs = 1000;
// The longest SoundPlayWait sleeps before it looks again at the skip state and the sound; a larger
// value makes the script react later.
constexpr uint32_t kPlayWaitSliceMs = 100;
constexpr uint32_t kRestartPauseMs = 100;

ScriptResult Int(int32_t v) { return ScriptValue::Int(v); }

// Locked because SoundSilentSet changes the list in place and may make it grow.
bool Silenced(int32_t number) {
  Hold hold(SoundLockGet());
  return SoundSilentListContains(number);
}

bool SkipKeyHeld() {
  // Without an input object no key counts as held.
  const GameInput* in = WindowDoorGet().Input();
  return in != nullptr && in->SkipHeld.load();
}

// Whether the game skips the text now (a voice of a group that is not played
// while skipping then stays silent).
bool Skipping(ScriptEngine& engine) {
  // The top script's skipMode overrides the rest: at 0 nothing counts as skipping, not even a held
  // key.
  const Script* top = engine.Stack.Top();
  if (top == nullptr || top->skipMode == 0) return false;
  const Application& app = ApplicationGet();
  // SkipMode skips any text, AlreadySkipMode only while the current text is marked as already
  // read, and the held key works without either.
  return app.SkipMode || (app.AlreadySkipMode && engine.CurrentAlready) || SkipKeyHeld();
}

// Sound n anew: the old one deleted, a new one made (the sound lock held).
std::shared_ptr<SoundObject> Remake(SoundManager& m, int32_t n) {
  // A caller that still holds the old sound's pointer keeps that object alive, but sound n now
  // means the new one.
  SoundManagerDelete(m, n);
  return SoundManagerCreate(m, n);
}

void FadeOut(SoundObject& s, bool deleteAtEnd, int32_t ms) {
  Hold hold(SoundLockGet());
  if (deleteAtEnd) {
    s.DeleteAfterFade = 1;
  } else {
    s.StopAfterFade = 1;
  }
  s.FadeTarget = 0;
  // The change is the whole volume downwards: a sound at 80 gets a change of -80 spread over ms.
  s.FadeRate = SoundFadeRate(-static_cast<double>(s.Volume), ms);
}

// With the number alone, the existing sound is replayed and nothing else happens: no voice cut, no
// new sound, no history entry. With a file, the steps run in order: cut older voices, pause if
// sound n is playing, make it anew, note it for the history.
void PlayCommand(ScriptEngine& engine, const OperandList& args) {
  if (args.Count() < 1) return;
  SoundManager& m = engine.SoundManager;
  const int32_t n = args.Int(0);
  // Decided once, before the pause further down, so a skip that begins during the pause does not
  // change the outcome.
  const bool suppressed = Silenced(n) || (SoundManagerSkipCheck(m, n) && Skipping(engine));
  if (args.Count() == 1) {
    if (std::shared_ptr<SoundObject> s = SoundManagerFind(m, n); s && !suppressed) s->PlayOnce();
    return;
  }
  const std::string file = args.Text(1);
  // The first voice after a key wait cuts the voices still playing.
  if (engine.VoiceCutPending && SoundManagerAutomodeCheck(m, n)) {
    Hold hold(SoundLockGet());
    for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
      // Looped sounds and sounds outside the automode groups play on.
      if (s->Playing == 1 && s->Loop == 0 && SoundManagerAutomodeCheck(m, s->SoundNumber)) {
        s->StopAfterFade = 1;
        s->FadeTarget = 0;
        // One hundredth of the volume per millisecond ends the fade after 100 ms at any volume:
        // from 80 it falls by 0.8 each millisecond. A volume of 0 gives a product of 0, hence the
        // NonZero form.
        s->FadeRate = SoundFadeRateNonZero(-s->Volume * 0.01);
      }
    }
    // Cleared so that later voices of the same page can play beside this one.
    engine.VoiceCutPending = 0;
  }
  bool playing;
  {
    // The state is read in its own block, so the lock is free again before the pause.
    Hold hold(SoundLockGet());
    std::shared_ptr<SoundObject> s = SoundManagerFind(m, n);
    playing = s && s->Playing == 1 && s->PlayStatusGet() != 0;
  }
  // Only a sound that is still playing under this number costs the pause. It is as long as the
  // voice cut's fade, which gives a cut voice time to fade before Remake deletes it.
  if (playing) SleepMs(kRestartPauseMs);
  {
    Hold hold(SoundLockGet());
    // Works by number again rather than with the pointer from before the pause, since the sound
    // may have changed meanwhile.
    std::shared_ptr<SoundObject> s = Remake(m, n);
    if (suppressed) {
      // A suppressed voice still gets its sound object with the file's name, but nothing is loaded
      // or played. Later commands on n therefore find the new sound and not the old one.
      s->NameSet(file);
    } else {
      s->Load(file);
      s->Play(false);
    }
  }
  // Voices go into the history page, unless a button or sub-menu script plays them.
  const Script* top = engine.Stack.Top();
  // With no script on the stack the voice is still noted.
  if (top != nullptr && top->subMenuScript) return;
  // Keeps the index within the fixed table of history groups; a negative count becomes 0.
  const int32_t groups = std::clamp(engine.HistorySoundGroupCount, 0, kHistorySoundGroupMax);
  for (int32_t i = 0; i < groups; ++i) {
    // Stops at the first matching group, so a voice in two history groups is noted once.
    // Suppressed voices are noted too, since their text can still be read back.
    if (SoundManagerGroupContains(m, engine.HistorySoundGroups[static_cast<size_t>(i)], n)) {
      // Names are joined with tabs, without one at the start: "a", then "b" gives "a", a tab and
      // "b".
      if (!engine.PageVoiceNames.empty()) engine.PageVoiceNames += '\t';
      engine.PageVoiceNames += file;
      break;
    }
  }
}

}  // namespace

ScriptResult CommandSoundLoad(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  // Held across both steps, so no other holder of the lock meets sound n between its creation and
  // its loading.
  Hold hold(SoundLockGet());
  Remake(engine.SoundManager, args.Int(0))->Load(args.Text(1));
  return std::nullopt;
}

ScriptResult CommandSoundLoadStream(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  const std::string files = args.Text(1);
  const int32_t loopStart = args.Int(2, 0);
  Hold hold(SoundLockGet());
  std::shared_ptr<SoundObject> s = Remake(engine.SoundManager, args.Int(0));
  // The fallback loads the same list as a static sound; loopStart has no part in it.
  if (!s->LoadStream(files, loopStart)) s->Load(files);
  return std::nullopt;
}

ScriptResult CommandSoundDelete(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  Hold hold(SoundLockGet());
  SoundManagerDelete(engine.SoundManager, args.Int(0));
  return std::nullopt;
}

ScriptResult CommandSoundPlay(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  PlayCommand(engine, args);
  return std::nullopt;
}

ScriptResult CommandSoundPlayOneOnly(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  // Must come before the lookup below: the file form replaces sound n, and a flag set earlier
  // would go to the old object.
  PlayCommand(engine, args);
  Hold hold(SoundLockGet());
  if (std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0))) {
    s->DeleteWhenFinished = 1;
  }
  return std::nullopt;
}

ScriptResult CommandSoundPlayLoop(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  SoundManager& m = engine.SoundManager;
  const int32_t n = args.Int(0);
  std::shared_ptr<SoundObject> s;
  if (args.Count() >= 2) {
    Hold hold(SoundLockGet());
    // The file is loaded even when n is silenced, so the sound exists and only its start is held
    // back.
    s = Remake(m, n);
    s->Load(args.Text(1));
  } else {
    s = SoundManagerFind(m, n);
  }
  // Only the silent list counts here; unlike in PlayCommand, skipping text does not hold back a
  // looped sound.
  if (s && !Silenced(n)) s->Play(true);
  return std::nullopt;
}

ScriptResult CommandSoundStop(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0));
  if (!s) return std::nullopt;
  const int32_t ms = args.Int(1, kDefaultFadeMs);
  // While skipping, the fade time is ignored, so the script is not held up.
  if (SkipActiveCheck(engine) || ms == 0) {
    s->Stop();
    return std::nullopt;
  }
  // The script waits for the fade; no request shortens it.
  GameWait block(0);
  s->StopToFade(ms);
  return std::nullopt;
}

namespace {

// SoundStopToFade and SoundDeleteToFade: the fade out, the sound kept or
// deleted at its end; 0 ms stops it at once.
ScriptResult FadeOutCommand(ScriptEngine& engine, int32_t count, const Operand* operands, bool deleteAfter) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0));
  if (!s) return std::nullopt;
  const int32_t ms = args.Int(1, kDefaultFadeMs);
  if (ms == 0) {
    s->Stop();
  } else {
    // Only sets the fade up and returns. Unlike SoundStop, this does not look at skipping, so the
    // fade runs its full time then too.
    FadeOut(*s, deleteAfter, ms);
  }
  return std::nullopt;
}

}  // namespace

ScriptResult CommandSoundStopToFade(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FadeOutCommand(engine, count, operands, false);
}

ScriptResult CommandSoundDeleteToFade(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return FadeOutCommand(engine, count, operands, true);
}

ScriptResult CommandSoundLoopSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  Hold hold(SoundLockGet());
  if (std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0))) {
    // Any value but 0 counts as 1. A sound marked as looping is also passed over by the voice cut
    // in PlayCommand and not waited for by SoundPlayWait.
    s->Loop = args.Int(1) != 0 ? 1 : 0;
  }
  return std::nullopt;
}

ScriptResult CommandSoundLoopGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  Hold hold(SoundLockGet());
  std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0));
  // A number without a sound gives 0, the same as a sound that does not loop; only a missing
  // operand gives no value.
  return Int(s && s->Loop != 0 ? 1 : 0);
}

ScriptResult CommandSoundVolume(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  Hold hold(SoundLockGet());
  if (std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0))) {
    // Without v the sound's present volume is set again, so the level stays as it was.
    s->VolumeSet(args.Int(1, s->Volume));
  }
  return std::nullopt;
}

ScriptResult CommandSoundVolumeToFade(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  {
    Hold hold(SoundLockGet());
    std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0));
    if (!s) return std::nullopt;
    const int32_t v = args.Int(1);
    const int32_t ms = args.Int(2, kDefaultFadeMs);
    s->FadeTarget = v;
    // The sign gives the direction: from 100 to 40 the change is -60, from 40 to 100 it is +60. No
    // end flag is set here, so this command does not itself ask for a stop at the target.
    s->FadeRate = SoundFadeRate(static_cast<double>(v) - s->Volume, ms);
  }
  // Placed after the block, so the lock is already free when another thread gets its turn.
  std::this_thread::yield();
  return std::nullopt;
}

ScriptResult CommandSoundStopALL(ScriptEngine& engine, int32_t, const Operand*) {
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : engine.SoundManager.Sounds) {
    // Looped sounds are included, unlike in the voice cut; only sounds that are not playing are
    // left alone.
    if (!s->Playing) continue;
    s->StopAfterFade = 1;
    s->FadeTarget = 0;
    // At 0.002 of the volume per millisecond, any volume takes 500 ms: 100 falls by 0.2 each
    // millisecond.
    s->FadeRate = SoundFadeRateNonZero(-s->Volume * 0.002);
  }
  return std::nullopt;
}

ScriptResult CommandSoundPlayWait(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0));
  if (!s) return std::nullopt;
  {
    Hold hold(SoundLockGet());
    // A looped sound has no end of its own, so waiting for it would hold the script until a
    // request or a skip.
    if (s->Loop || s->PlayStatusGet() != 1) return std::nullopt;
  }
  // A load or a return to the title ends the wait, and so does the end of
  // the game: a long voice must not hold up the quit.
  GameWait wait(kWaitOnLoad | kWaitOnTitle | kWaitOnQuit | kWaitOnClosing);
  // Checked before the first sleep, so a script that is already skipping does not wait at all.
  while (!wait.RequestPending() && !SkipActiveCheck(engine) && !SkipKeyHeld()) {
    wait.Sleep(kPlayWaitSliceMs);
    // Read after each sleep, so the script goes on up to one slice after the sound has ended.
    if (s->PlayStatusGet() != 1) break;
  }
  return std::nullopt;
}

ScriptResult CommandSoundPlayCheck(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  std::shared_ptr<SoundObject> s = SoundManagerFind(engine.SoundManager, args.Int(0));
  // A missing sound reads the same as a stopped one.
  return Int(s ? s->PlayStatusGet() : 0);
}

ScriptResult CommandSoundSilentSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  const int32_t n = args.Int(0);
  Hold hold(SoundLockGet());
  std::vector<int32_t>& list = ApplicationGet().SoundSilentList;
  if (args.Int(1) != 0) {
    // Keeps each number in the list once; clearing relies on that, since it removes only the first
    // match.
    if (std::find(list.begin(), list.end(), n) != list.end()) return std::nullopt;
    // Cleared entries stay as -1 and are filled again before the list grows: adding 5 to 3, -1, 7
    // gives 3, 5, 7.
    const auto free = std::find_if(list.begin(), list.end(), [](int32_t e) { return e < 0; });
    if (free != list.end()) {
      *free = n;
    } else {
      list.push_back(n);
    }
  } else if (const auto at = std::find(list.begin(), list.end(), n); at != list.end()) {
    *at = -1;
  }
  return std::nullopt;
}

ScriptResult CommandSoundSilentGet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  return Int(Silenced(args.Int(0)) ? 1 : 0);
}

ScriptResult CommandSoundGroupSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 3) return std::nullopt;
  SoundManagerGroupRangeSet(engine.SoundManager, args.Int(0), args.Int(1), args.Int(2));
  return std::nullopt;
}

ScriptResult CommandSoundGroupVolumeSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  SoundManager& m = engine.SoundManager;
  const int32_t g = args.Int(0);
  // With the group alone this only reads, and no volumes are applied again.
  if (args.Count() == 1) return Int(SoundManagerGroupVolumeGet(m, g));
  const int32_t v = SoundManagerGroupVolumeSet(m, g, args.Int(1));
  // Brings the group's new volume to the sounds that already exist; the value returned is the one
  // the manager reported, not the operand.
  SoundManagerVolumeApplyAll(m);
  return Int(v);
}

ScriptResult CommandSoundGroupVolumeSetToFade(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  SoundManager& m = engine.SoundManager;
  const int32_t g = args.Int(0);
  if (args.Count() == 1) return Int(SoundManagerGroupVolumeGet(m, g));
  const int32_t ms = args.Int(2, kDefaultFadeMs);
  return Int(SoundManagerGroupVolumeFade(m, g, args.Int(1), ms));
}

ScriptResult CommandSoundGroupVolumeGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  return Int(SoundManagerGroupVolumeGet(engine.SoundManager, args.Int(0)));
}

ScriptResult CommandSoundGroupSilentSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  SoundManager& m = engine.SoundManager;
  const int32_t g = args.Int(0);
  if (args.Count() == 1) return Int(SoundManagerGroupSilentGet(m, g) != 0 ? 1 : 0);
  // Only exactly 1 silences the group; 2 counts as 0. SoundSilentSet, by contrast, takes any value
  // but 0 as on.
  const int32_t s = SoundManagerGroupSilentSet(m, g, args.Int(1) == 1 ? 1 : 0);
  SoundManagerVolumeApplyAll(m);
  return Int(s);
}

ScriptResult CommandSoundGroupSilentSetToFade(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  SoundManager& m = engine.SoundManager;
  const int32_t g = args.Int(0);
  if (args.Count() == 1) return Int(SoundManagerGroupSilentGet(m, g) != 0 ? 1 : 0);
  const int32_t ms = args.Int(2, kDefaultFadeMs);
  // The same reading of the operand as in SoundGroupSilentSet, with the manager's answer reduced
  // to 1 or 0.
  return Int(SoundManagerGroupSilentFade(m, g, args.Int(1) == 1 ? 1 : 0, ms) != 0 ? 1 : 0);
}

ScriptResult CommandSoundGroupSilentGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  return Int(SoundManagerGroupSilentGet(engine.SoundManager, args.Int(0)) != 0 ? 1 : 0);
}

ScriptResult CommandSoundGroupAutomodeSkipSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  SoundManager& m = engine.SoundManager;
  const int32_t g = args.Int(0);
  if (args.Count() == 1) return Int(SoundManagerGroupAutomodeSkipGet(m, g));
  // The operand is passed on whole, not reduced to 0 or 1, and the manager's resulting flags go
  // back to the script.
  const int32_t flags = SoundManagerGroupAutomodeSkipSet(m, g, args.Int(1));
  SoundManagerVolumeApplyAll(m);
  return Int(flags);
}

ScriptResult CommandSoundGroupAutomodeSkipGet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  return Int(SoundManagerGroupAutomodeSkipGet(engine.SoundManager, args.Int(0)));
}

ScriptResult CommandSoundGroupRestrainTarget(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Takes exactly two or three operands. A fourth makes the command do nothing, whereas the other
  // commands here ignore extra ones.
  if (!args.CountIn({2, 3})) return std::nullopt;
  SoundManagerRestrainSet(engine.SoundManager, args.Int(0), args.Int(1), args.Int(2, kSoundGroupNone));
  return std::nullopt;
}

}  // namespace kiru
