// The sound tests' stage: an Application of their own, a virtual clock, the null audio device on it (its
// buffers move as the clock does), sound objects of the normal kind, a game
// folder as the current folder for the sound files, and a manager whose fade
// timer is the test itself (no timer or stream thread runs: the tests tick
// and refill by hand).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "sound/sound.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"
#include "tools/sound_fixtures.h"

namespace kiru::test {

class SoundStage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AudioDeviceOpenTest(true));
    SoundDeviceModeSet(kSoundDeviceDirect);
  }
  void TearDown() override {
    SoundManagerDeleteAll(manager);
    AudioDeviceClose();
    SoundDeviceModeSet(kSoundDeviceNone);
  }

  // A 16-bit WAV file of a tone in the game folder.
  void WriteTone(const std::string& name, double seconds, int channels = 2, int rate = 44100, double hz = 440) {
    const auto frames = static_cast<size_t>(seconds * rate);
    folder.Write(name, fixtures::WaveImage16(fixtures::ToneSamples(frames, channels, rate, hz, 0.5), channels, rate));
  }

  // Moves the clock on in 10-ms steps, ticking the manager after each.
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      clock.Advance(10);
      SoundManagerTick(manager, 10);
    }
  }

  // The buffer volume of a sound of the normal kind (hundredths of a dB).
  static int32_t BufferVolume(SoundObject& s) {
    auto& d = static_cast<DirectSoundObject&>(s);
    return d.Buffer ? d.Buffer->VolumeGet() : 1;
  }

  ScopedApplication application;  // the silent list and the settings
  VirtualClock clock{100000};
  ScopedClockOverride useClock{&clock};
  TempDir folder;
  ScopedCurrentDirectory cd{folder.path()};
  SoundManager manager;
};

}  // namespace kiru::test
