// The sound door (shell/doors.h) over a sound manager: start-up and shutdown
// of the device, the session pause and resume, the fade-out of a return to
// the title, the sounds of click areas and the voice steps of the waits.
#pragma once

#include "shell/doors.h"

namespace kiru {

class SoundManager;

class SoundManagerDoor : public SoundDoor {
 public:
  // `manager` gives the manager of the running engine (asked on every call,
  // so the engine need not exist when the door is installed).
  explicit SoundManagerDoor(SoundManager& (*manager)()) : manager_(manager) {}

  bool DeviceInit(MessageTarget* applicationWindow, int deviceType) override;
  void DeviceShutdown() override;
  void SessionPause() override;
  void SessionResume(bool takeBackVolumes) override;
  void FadeOutAll() override;
  void DeleteAll() override;
  void OneShotPlay(int32_t soundNumber) override;
  void PlayOnceQueue(int32_t soundNumber) override;
  bool VoicePlaying() override;
  void VoicesStop() override;
  void VoicesFadeOut(uint32_t ms, const int32_t* exceptNumbers, int32_t exceptCount) override;
  void VoicesFadeOutBegin(uint32_t ms) override;

 private:
  SoundManager& (*manager_)();
};

}  // namespace kiru
