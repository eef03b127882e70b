// The sound manager: the number-sorted sound list, the 34 sound groups, the
// ducking of two groups while a voice plays, purging, the fade timer's tick
// and the one-shot pool of the click areas.
//
// Locks: every function takes the sound lock itself (it is re-entrant, so
// callers may hold it already). The tick holds it for its whole pass.
#include <algorithm>
#include <cmath>

#include "sound/sound.h"

namespace kiru {

namespace {

using Hold = std::lock_guard<RecursiveLock>;

bool GroupIndexValid(int32_t index) { return index >= 0 && index < kSoundGroupCount; }

bool Contains(const SoundGroup& g, int32_t number) {
  // A range of 0 to 0 marks a group without numbers, so sound 0 is not in it; a range of 0 to 5
  // does hold sound 0.
  if (g.RangeLow == 0 && g.RangeHigh == 0) return false;
  return g.RangeLow <= number && number <= g.RangeHigh;
}

// Cuts towards zero, so 499.9 gives 499. The clamp comes before the cast because converting a
// double outside the int32 range is undefined.
int32_t Saturate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(
      std::clamp(std::trunc(v), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

int32_t Saturate64(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Whether a fade still has to move the volume towards its target.
bool ShortOfTarget(double rate, int32_t volume, int32_t target) {
  // The sign of the rate gives the direction. At or past the target the answer is false, which the
  // tick takes as the sign to finish the fade.
  return (rate > 0 && volume < target) || (rate < 0 && volume > target);
}

// Ends a running group fade at once, as if it had reached its end.
void GroupFadeEnd(SoundGroup& g) {
  if (g.FadeRate == 0) return;
  // A fade to silence sets RestoreAtEnd, so the group gets its former volume back while Silent
  // mutes it. The volume and silence setters call this before storing their value, which a fade
  // left running would overwrite on a later tick.
  g.Volume = g.RestoreAtEnd ? g.SavedVolume : g.FadeTarget;
  g.Silent = g.SilentAtEnd;
  g.FadeRate = 0;
  g.RestoreAtEnd = 0;
  g.FadeTarget = 0;
  g.SilentAtEnd = 0;
}

// The one-shot pool: ten objects played in turn, kept for the whole run.
struct OneShotPool {
  std::array<std::shared_ptr<SoundObject>, kSoundOneShotPoolSize> slots;
  int32_t next = 0;
};

OneShotPool& Pool() {
  static OneShotPool* pool = new OneShotPool;  // guarded by the sound lock; lives until the end
  return *pool;
}

// The caller holds the lock. The local reference keeps the object alive past the erase, so Stop
// runs on a sound that has already left the list.
void DeleteAt(SoundManager& m, size_t index) {
  std::shared_ptr<SoundObject> sound = std::move(m.Sounds[index]);
  m.Sounds.erase(m.Sounds.begin() + static_cast<std::ptrdiff_t>(index));
  sound->Stop();
}

}  // namespace

SoundManager::~SoundManager() {
  // Sounds and pool slots hold a plain pointer to their manager, so they are dropped while it
  // still exists.
  SoundManagerDeleteAll(*this);
  if (TimerRegistered.load()) SoundTimerUnregister(this);
}

// Numbers may repeat; the first match is the oldest, since SoundManagerCreate inserts behind
// equals. The returned reference keeps the sound alive after the lock is released.
std::shared_ptr<SoundObject> SoundManagerFind(SoundManager& m, int32_t number) {
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (s->SoundNumber == number) return s;
  }
  return nullptr;
}

std::shared_ptr<SoundObject> SoundManagerCreate(SoundManager& m, int32_t number) {
  SoundManagerPurge(m);
  // The exchange returns the old value, so the manager is registered with the timer once, by its
  // first creation.
  if (!m.TimerRegistered.exchange(1)) SoundTimerRegister(&m, 1);
  std::shared_ptr<SoundObject> sound = SoundObjectMake();
  Hold hold(SoundLockGet());
  sound->SoundNumber = number;
  sound->Manager = &m;
  // Adding 20 to 10, 20, 30 puts the new sound between the old 20 and 30; the old one is not
  // replaced.
  const auto at = std::upper_bound(m.Sounds.begin(), m.Sounds.end(), number,
                                   [](int32_t n, const std::shared_ptr<SoundObject>& s) { return n < s->SoundNumber; });
  m.Sounds.insert(at, sound);
  return sound;
}

// Removes at most one sound, the first with this number, and returns true even when there is none.
bool SoundManagerDelete(SoundManager& m, int32_t number) {
  Hold hold(SoundLockGet());
  for (size_t i = 0; i < m.Sounds.size(); ++i) {
    if (m.Sounds[i]->SoundNumber == number) {
      DeleteAt(m, i);
      break;
    }
  }
  return true;
}

void SoundManagerDeleteAll(SoundManager& m) {
  Hold hold(SoundLockGet());
  while (!m.Sounds.empty()) DeleteAt(m, 0);
  // The pool belongs to the process and not to m, so it is emptied whichever manager is given.
  // SoundOneShotPlay refills the slots on demand.
  OneShotPool& pool = Pool();
  for (std::shared_ptr<SoundObject>& slot : pool.slots) slot.reset();
  pool.next = 0;
}

void SoundManagerPurge(SoundManager& m) {
  Hold hold(SoundLockGet());
  for (size_t i = 0; i < m.Sounds.size();) {
    SoundObject& s = *m.Sounds[i];
    // The tick stops a faded-out sound but leaves it in the list; it goes here, when the next
    // sound is created. The flag is cleared first because DeleteAt may destroy s, and i stays put
    // because the next sound moves into its place.
    if (s.FadeRate == 0 && s.DeleteAfterFade) {
      s.DeleteAfterFade = 0;
      DeleteAt(m, i);
    } else if (s.DeleteWhenFinished && s.PlayStatusGet() == 0) {
      s.DeleteWhenFinished = 0;
      DeleteAt(m, i);
    } else {
      ++i;
    }
  }
}

bool SoundManagerGroupRangeSet(SoundManager& m, int32_t index, int32_t a, int32_t b) {
  if (!GroupIndexValid(index)) return false;
  Hold hold(SoundLockGet());
  m.Groups[index].RangeLow = std::min(a, b);
  m.Groups[index].RangeHigh = std::max(a, b);
  return true;
}

bool SoundManagerGroupContains(SoundManager& m, int32_t index, int32_t number) {
  if (!GroupIndexValid(index)) return false;
  Hold hold(SoundLockGet());
  return Contains(m.Groups[index], number);
}

bool SoundManagerSilencedCheck(SoundManager& m, int32_t number) {
  Hold hold(SoundLockGet());
  // Groups may overlap, and one silent group is enough to mute the number.
  return std::any_of(m.Groups.begin(), m.Groups.end(),
                     [&](const SoundGroup& g) { return Contains(g, number) && g.Silent == 1; });
}

bool SoundManagerAutomodeCheck(SoundManager& m, int32_t number) {
  Hold hold(SoundLockGet());
  return std::any_of(m.Groups.begin(), m.Groups.end(), [&](const SoundGroup& g) {
    // The whole value 1 or the bit 4 counts: 1, 4 and 6 pass, 2 and 3 do not. The door picks its
    // voices with this test.
    return Contains(g, number) && (g.AutomodeSkip == 1 || (g.AutomodeSkip & 4) != 0);
  });
}

bool SoundManagerSkipCheck(SoundManager& m, int32_t number) {
  Hold hold(SoundLockGet());
  return std::any_of(m.Groups.begin(), m.Groups.end(), [&](const SoundGroup& g) {
    // Here the bit is 2: 1, 2, 3 and 6 pass, 4 and 5 do not.
    return Contains(g, number) && (g.AutomodeSkip == 1 || (g.AutomodeSkip & 2) != 0);
  });
}

int32_t SoundManagerGroupVolumeSet(SoundManager& m, int32_t index, int32_t v) {
  if (!GroupIndexValid(index)) return 1000;
  Hold hold(SoundLockGet());
  GroupFadeEnd(m.Groups[index]);
  m.Groups[index].Volume = v;
  return v;
}

int32_t SoundManagerGroupVolumeFade(SoundManager& m, int32_t index, int32_t v, int32_t ms) {
  if (!GroupIndexValid(index)) return 1000;
  Hold hold(SoundLockGet());
  SoundGroup& g = m.Groups[index];
  // A silent group is not heard, so there is nothing to fade; the stored volume is what it rises
  // to once the silence is lifted.
  if (g.Silent) {
    g.Volume = v;
    return v;
  }
  g.FadeTarget = v;
  // Clearing RestoreAtEnd and SilentAtEnd turns a fade to silence under way into a plain one. The
  // tick moves the volume: 1000 to 400 in 200 ms is a rate of -3 per ms.
  g.RestoreAtEnd = 0;
  g.SavedVolume = v;
  g.SilentAtEnd = 0;
  g.FadeRate = SoundFadeRate(static_cast<double>(v) - g.Volume, ms);
  return v;
}

int32_t SoundManagerGroupVolumeGet(SoundManager& m, int32_t index) {
  if (!GroupIndexValid(index)) return 1000;
  Hold hold(SoundLockGet());
  return m.Groups[index].Volume;
}

int32_t SoundManagerGroupSilentSet(SoundManager& m, int32_t index, int32_t s) {
  if (!GroupIndexValid(index)) return 0;
  Hold hold(SoundLockGet());
  GroupFadeEnd(m.Groups[index]);
  m.Groups[index].Silent = static_cast<uint8_t>(s);
  return s;
}

int32_t SoundManagerGroupSilentFade(SoundManager& m, int32_t index, int32_t s, int32_t ms) {
  if (!GroupIndexValid(index)) return 0;
  Hold hold(SoundLockGet());
  SoundGroup& g = m.Groups[index];
  if (s == 1) {
    if (g.Silent) return g.SilentAtEnd;
    // Remembers the level the group was heading for: at 600 on the way to 800, 800 is saved. The
    // tick puts it back once the fade to 0 ends and Silent takes over.
    g.SavedVolume = g.FadeRate != 0 && !g.RestoreAtEnd ? g.FadeTarget : g.Volume;
    g.RestoreAtEnd = 1;
    g.FadeTarget = 0;
    g.SilentAtEnd = 1;
    g.FadeRate = SoundFadeRate(-static_cast<double>(g.Volume), ms);
    return g.SilentAtEnd;
  }
  if (g.Silent) {
    // After a finished fade to silence Volume already holds the restored level, so that is the
    // level to rise to.
    g.FadeTarget = g.FadeRate != 0 && g.RestoreAtEnd ? g.SavedVolume : g.Volume;
  } else {
    if (g.FadeRate == 0) return g.SilentAtEnd;
    if (g.RestoreAtEnd) g.FadeTarget = g.SavedVolume;
  }
  g.RestoreAtEnd = 0;
  g.SavedVolume = g.Volume;
  g.SilentAtEnd = 0;
  // The rise starts from 0: a target of 800 in 400 ms gives 2 per ms. Silent must go now, or the
  // rise would not be heard.
  g.Volume = 0;
  g.Silent = 0;
  g.FadeRate = SoundFadeRate(g.FadeTarget, ms);
  return g.SilentAtEnd;
}

int32_t SoundManagerGroupSilentGet(SoundManager& m, int32_t index) {
  if (!GroupIndexValid(index)) return 0;
  Hold hold(SoundLockGet());
  // Stays 0 while a fade to silence is still running.
  return m.Groups[index].Silent;
}

int32_t SoundManagerGroupAutomodeSkipSet(SoundManager& m, int32_t index, int32_t flags) {
  if (!GroupIndexValid(index)) return 0;
  Hold hold(SoundLockGet());
  m.Groups[index].AutomodeSkip = flags;
  return flags;
}

int32_t SoundManagerGroupAutomodeSkipGet(SoundManager& m, int32_t index) {
  if (!GroupIndexValid(index)) return 0;
  Hold hold(SoundLockGet());
  return m.Groups[index].AutomodeSkip;
}

bool SoundManagerVolumeApplyAll(SoundManager& m) {
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (s->Playing) {
      // Sends the sound's own volume again, so that VolumeSet works out the effective volume from
      // the changed groups.
      s->VolumeSet(s->Volume);
    } else {
      s->Stop();
    }
  }
  return true;
}

bool SoundManagerRestrainSet(SoundManager& m, int32_t level, int32_t groupA, int32_t groupB) {
  Hold hold(SoundLockGet());
  // A level of 1000 turns the ducking off. The group indexes are stored unchecked; the tick and
  // SoundManagerQuiet skip those out of range.
  m.RestrainLevel = level;
  m.RestrainGroupA = groupA;
  m.RestrainGroupB = groupB;
  return true;
}

bool SoundManagerHistoryGroupsSet(SoundManager& m, const int32_t* list, int32_t count) {
  Hold hold(SoundLockGet());
  // A null list or a negative count leaves no history groups.
  const int32_t n = list != nullptr ? std::clamp(count, 0, kSoundGroupCount) : 0;
  std::copy(list, list + n, m.HistoryGroups.begin());
  m.HistoryGroupCount = n;
  return true;
}

int32_t SoundManagerGroupVolumeProduct(SoundManager& m, int32_t number) {
  Hold hold(SoundLockGet());
  int64_t p = 1000;
  for (const SoundGroup& g : m.Groups) {
    // Volumes are in thousandths: groups at 500 and 800 give 500, then 400, and a sound in no
    // group keeps 1000. Saturating at each step keeps the next product within 64 bits.
    if (Contains(g, number)) p = Saturate64(static_cast<int64_t>(g.Volume) * p / 1000);
  }
  return static_cast<int32_t>(p);
}

int32_t SoundEffectiveVolume(SoundObject& sound, int32_t v) {
  if (sound.Manager == nullptr) return v;
  Hold hold(SoundLockGet());
  if (SoundManagerSilencedCheck(*sound.Manager, sound.SoundNumber)) return 0;
  const int64_t p = SoundManagerGroupVolumeProduct(*sound.Manager, sound.SoundNumber);
  // A product of 400 and a sound volume of 500 give 200.
  return Saturate64(p * v / 1000);
}

bool SoundManagerTick(SoundManager& m, uint32_t elapsedMs) {
  Hold hold(SoundLockGet());
  bool changed = false;
  const double elapsed = elapsedMs;

  // Ducking: two groups drop to the level while a voice plays once.
  if (m.RestrainLevel != 1000) {
    bool voice = false;
    for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
      if (!s->Playing || s->Loop) continue;
      bool inHistoryGroup = false;
      for (int32_t i = 0; i < std::min(m.HistoryGroupCount, kSoundGroupCount) && !inHistoryGroup; ++i) {
        const int32_t g = m.HistoryGroups[i];
        inHistoryGroup = GroupIndexValid(g) && Contains(m.Groups[g], s->SoundNumber);
      }
      // Playing alone does not tell that a sound has ended by itself, so the play status is asked
      // too; 1 means playing once.
      if (inHistoryGroup && s->PlayStatusGet() == 1) {
        voice = true;
        break;
      }
    }
    for (const int32_t g : {m.RestrainGroupA, m.RestrainGroupB}) {
      // A group that is already fading is left alone, otherwise the ducking would restart its own
      // fade on each tick.
      if (!GroupIndexValid(g) || m.Groups[g].FadeRate != 0) continue;
      if (voice && m.Groups[g].Volume != m.RestrainLevel) {
        SoundManagerGroupVolumeFade(m, g, m.RestrainLevel, 200);
      } else if (!voice && m.Groups[g].Volume != 1000) {
        SoundManagerGroupVolumeFade(m, g, 1000, 500);
      }
    }
  }

  for (SoundGroup& g : m.Groups) {
    if (g.FadeRate == 0) continue;
    changed = true;
    if (!SoundFadeIsImmediate(g.FadeRate) && ShortOfTarget(g.FadeRate, g.Volume, g.FadeTarget)) {
      g.Volume = Saturate(elapsed * g.FadeRate + g.Volume);
      continue;
    }
    // The pass that reaches the target does not end the fade; the following one does and stores
    // the exact end value. Volume and Silent change under one lock, so the restored volume is not
    // heard.
    g.Volume = g.RestoreAtEnd ? g.SavedVolume : g.FadeTarget;
    g.RestoreAtEnd = 0;
    g.FadeRate = 0;
    if (g.SilentAtEnd) {
      g.Silent = 1;
      g.SilentAtEnd = 0;
    }
  }

  // A sound that a fade stops stays in the list; index by index, since
  // nothing here adds or removes sounds.
  for (size_t i = 0; i < m.Sounds.size(); ++i) {
    std::shared_ptr<SoundObject> s = m.Sounds[i];
    if (s->FadeRate != 0) {
      changed = true;
      if (!SoundFadeIsImmediate(s->FadeRate) && ShortOfTarget(s->FadeRate, s->Volume, s->FadeTarget)) {
        int32_t x = Saturate(elapsed * s->FadeRate + s->Volume);
        // Holds the step at the target: 50 with a step of -80 towards 0 gives 0, not -30.
        x = s->FadeRate > 0 ? std::min(x, s->FadeTarget) : std::max(x, s->FadeTarget);
        s->VolumeSet(x);
      } else {
        s->VolumeSet(s->FadeTarget);
        s->FadeRate = 0;
        s->Volume = s->FadeTarget;
        if (s->StopAfterFade) {
          s->StopAfterFade = 0;
          s->Stop();
        }
        // DeleteAfterFade stays set, so that SoundManagerPurge can remove the sound later.
        if (s->DeleteAfterFade) s->Stop();
      }
    }
    if (s->PlayOncePending == 1) {
      s->PlayOncePending = 0;
      s->PlayOnce();
    }
  }

  // Runs after both fade loops because a group's new volume also changes sounds that are not
  // fading themselves.
  if (changed) SoundManagerVolumeApplyAll(m);
  return true;
}

// Tells whether a tick would have nothing to do. It takes no lock, so the caller must hold the
// sound lock.
bool SoundManagerQuiet(const SoundManager& m) {
  for (const SoundGroup& g : m.Groups) {
    if (g.FadeRate != 0) return false;
  }
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (s->FadeRate != 0 || s->PlayOncePending == 1) return false;
  }
  if (m.RestrainLevel == 1000) return true;
  // A voice that plays (or ends) changes the ducking without a change
  // under the lock: the timer keeps watching while one may play, and until
  // the ducked groups are back at full volume.
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (s->Playing && !s->Loop) return false;
  }
  // The tick must still start the fade back to 1000 after the voice has ended.
  for (const int32_t g : {m.RestrainGroupA, m.RestrainGroupB}) {
    if (GroupIndexValid(g) && m.Groups[g].Volume != 1000) return false;
  }
  return true;
}

int32_t SoundOneShotPlay(SoundObject& source) {
  Hold hold(SoundLockGet());
  OneShotPool& pool = Pool();
  std::shared_ptr<SoundObject>& slot = pool.slots[static_cast<size_t>(pool.next)];
  if (!slot) slot = SoundObjectMake();
  // Number and manager go in before Load, which decides by the number what to load; they also make
  // the source's group volumes apply to the copy.
  slot->SoundNumber = source.SoundNumber;
  slot->Manager = source.Manager;
  const std::string name = source.Name;
  // Load first unloads the slot, so an eleventh sound cuts off the first if that is still playing.
  slot->Load(name);
  slot->PlayOnce();
  pool.next = (pool.next + 1) % kSoundOneShotPoolSize;
  return 0;
}

}  // namespace kiru
