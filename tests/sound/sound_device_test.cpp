// The device set-up: no device asked for, an unknown device type, SDL's
// audio device (its disk driver), SDL's dummy driver (the null device takes
// its place), no driver that opens, and the null device; the threads each
// starts and the shutdown stops.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio.h"
#include "platform/clock.h"
#include "sound/sound.h"

namespace kiru {
namespace {

TEST(SoundDeviceSetUp, DeviceKindsAndTheirThreads) {
  VirtualClock clock(1000);
  ScopedClockOverride use(&clock);
  SoundTimer& timer = SoundTimerGet();
  SoundStreamThread& stream = SoundStreamThreadGet();
  struct Case {
    const char* name;
    const char* driver;  // SDL_AUDIODRIVER; null: the null device
    int32_t type;
    bool result;
    int32_t mode;
    AudioDeviceKind kind;
  };
  const Case cases[] = {
      {"no device asked for", "dummy", 1, true, kSoundDeviceNone, AudioDeviceKind::kClosed},
      {"unknown type", "dummy", 3, false, kSoundDeviceNone, AudioDeviceKind::kClosed},
      {"SDL's disk driver", "disk", 2, true, kSoundDeviceDirect, AudioDeviceKind::kSdl},
      {"SDL's dummy driver", "dummy", 2, true, kSoundDeviceDirect, AudioDeviceKind::kNull},
      {"no driver opens", "no-such-driver", 2, false, kSoundDeviceNone, AudioDeviceKind::kClosed},
      {"the null device", nullptr, 2, true, kSoundDeviceDirect, AudioDeviceKind::kNull},
  };
  const char* previous = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = previous != nullptr ? previous : "";
  // The disk driver's sound goes nowhere.
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioNullDeviceSelect(c.driver == nullptr);
    if (c.driver != nullptr) setenv("SDL_AUDIODRIVER", c.driver, 1);
    EXPECT_EQ(SoundDeviceInit(nullptr, c.type), c.result);
    EXPECT_EQ(SoundDeviceMode(), c.mode);
    EXPECT_EQ(AudioDeviceKindGet(), c.kind);
    EXPECT_TRUE(timer.HasThread());
    EXPECT_EQ(stream.HasThread(), c.mode == kSoundDeviceDirect);
    SoundDeviceShutdown();
    EXPECT_FALSE(timer.HasThread());
    EXPECT_FALSE(stream.HasThread());
    EXPECT_FALSE(AudioDeviceIsOpen());
    EXPECT_EQ(SoundDeviceMode(), kSoundDeviceNone);
  }
  AudioNullDeviceSelect(false);
  unsetenv("SDL_DISKAUDIOFILE");
  if (previous != nullptr) {
    setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

}  // namespace
}  // namespace kiru
