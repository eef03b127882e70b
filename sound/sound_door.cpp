// The sound door. Every walk of the sound list holds the sound lock; the
// fades that sleep (the session pause, the voice fade-out of a key wait) run
// on a snapshot of the sounds taken under the lock, each sound kept alive by
// its reference while the lock is released for its fade, since the fade
// timer's tick needs the lock to carry the fade out.
#include "sound/sound_door.h"

#include <algorithm>
#include <vector>

#include "sound/sound.h"

namespace kiru {

namespace {

using Hold = std::lock_guard<RecursiveLock>;

bool Listed(SoundManager& m, const std::shared_ptr<SoundObject>& sound) {
  return std::find(m.Sounds.begin(), m.Sounds.end(), sound) != m.Sounds.end();
}

}  // namespace

bool SoundManagerDoor::DeviceInit(MessageTarget* applicationWindow, int deviceType) {
  return SoundDeviceInit(applicationWindow, deviceType);
}

void SoundManagerDoor::DeviceShutdown() { SoundDeviceShutdown(); }

void SoundManagerDoor::SessionPause() {
  SoundManager& m = manager_();
  std::vector<std::shared_ptr<SoundObject>> playing;
  {
    Hold hold(SoundLockGet());
    for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
      if (s->Playing) playing.push_back(s);
    }
  }
  for (const std::shared_ptr<SoundObject>& s : playing) {
    bool loop;
    {
      Hold hold(SoundLockGet());
      // Deleted or stopped by the game thread meanwhile: nothing to pause.
      if (!Listed(m, s) || !s->Playing) continue;
      loop = s->Loop != 0;
    }
    if (loop) {
      s->PauseToFade();
    } else {
      s->StopToFade(1000);
    }
  }
}

void SoundManagerDoor::SessionResume(bool takeBackVolumes) {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (s->Loop && s->Playing) {
      if (takeBackVolumes) s->Volume = s->SavedVolume;
      if (!SoundSilentListContains(s->SoundNumber)) s->Play(true);
    } else {
      s->Playing = 0;
    }
  }
}

void SoundManagerDoor::FadeOutAll() {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    s->DeleteAfterFade = 1;
    s->FadeTarget = 0;
    s->FadeRate = SoundFadeRateNonZero(-s->Volume * 0.002);
  }
}

void SoundManagerDoor::DeleteAll() {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  while (!m.Sounds.empty()) SoundManagerDelete(m, m.Sounds.front()->SoundNumber);
}

void SoundManagerDoor::OneShotPlay(int32_t soundNumber) {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  if (SoundSilentListContains(soundNumber)) return;
  if (std::shared_ptr<SoundObject> source = SoundManagerFind(m, soundNumber)) SoundOneShotPlay(*source);
}

void SoundManagerDoor::PlayOnceQueue(int32_t soundNumber) {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  if (SoundSilentListContains(soundNumber)) return;
  if (std::shared_ptr<SoundObject> sound = SoundManagerFind(m, soundNumber)) sound->PlayOncePending = 1;
}

bool SoundManagerDoor::VoicePlaying() {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (SoundManagerAutomodeCheck(m, s->SoundNumber) && !SoundManagerSilencedCheck(m, s->SoundNumber) &&
        s->PlayStatusGet() == 1) {
      return true;
    }
  }
  return false;
}

void SoundManagerDoor::VoicesStop() {
  SoundManager& m = manager_();
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (s->Playing && !s->Loop && SoundManagerAutomodeCheck(m, s->SoundNumber)) s->Stop();
  }
}

void SoundManagerDoor::VoicesFadeOutBegin(uint32_t ms) {
  SoundManager& m = manager_();
  const double span = static_cast<double>(std::max<uint32_t>(ms, 1));
  Hold hold(SoundLockGet());
  for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
    if (!s->Playing || s->Loop || !SoundManagerAutomodeCheck(m, s->SoundNumber)) continue;
    s->StopAfterFade = 1;
    s->FadeTarget = 0;
    s->FadeRate = SoundFadeRateNonZero(-s->Volume / span);
  }
}

void SoundManagerDoor::VoicesFadeOut(uint32_t ms, const int32_t* exceptNumbers, int32_t exceptCount) {
  SoundManager& m = manager_();
  const int32_t* exceptEnd = exceptNumbers != nullptr ? exceptNumbers + std::max(exceptCount, 0) : exceptNumbers;
  std::vector<std::shared_ptr<SoundObject>> voices;
  {
    Hold hold(SoundLockGet());
    for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
      if (!s->Playing || s->Loop || !SoundManagerAutomodeCheck(m, s->SoundNumber)) continue;
      if (std::find(exceptNumbers, exceptEnd, s->SoundNumber) != exceptEnd) continue;
      voices.push_back(s);
    }
  }
  const auto fadeMs = static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX));
  for (const std::shared_ptr<SoundObject>& s : voices) {
    // One that has already ended needs no fade.
    if (s->PlayStatusGet() == 0) {
      s->Stop();
    } else {
      s->StopToFade(fadeMs);
    }
  }
}

}  // namespace kiru
