// What a player hears of the sound objects' fades and cuts: the output of
// the manual device while the fade tick moves a sound's volume and while a
// load deletes every sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "sound_fixture.h"

namespace kiru::test {
namespace {

constexpr int16_t kLevel = 16000;

class SoundMix : public SoundStage {
 protected:
  void SetUp() override {
    SoundStage::SetUp();
    // The manual device: the output is what the test mixes.
    AudioDeviceClose();
    ASSERT_TRUE(AudioDeviceOpenTest(false));
    // A steady level shows every change of the gain.
    const std::vector<int16_t> level(2 * 44100, kLevel);
    folder.Write("level.wav", fixtures::WaveImage16(level, 2, 44100));
    const std::vector<int16_t> mono(22050, kLevel);
    folder.Write("level22.wav", fixtures::WaveImage16(mono, 1, 22050));
  }

  void Render(uint32_t frames) {
    const size_t at = out.size();
    out.resize(at + 2 * static_cast<size_t>(frames));
    AudioMixRender(out.data() + at, frames);
  }
  int32_t LargestJump() const {
    int32_t jump = 0;
    for (size_t i = 2; i < out.size(); ++i) jump = std::max(jump, std::abs(out[i] - out[i - 2]));
    return jump;
  }

  std::vector<int16_t> out;
};

TEST_F(SoundMix, AFadeOutOfASoundHasNoSteps) {
  // A fade-out over 500 ms with a stop at its end, ticked every 10 ms with
  // 10 ms of sound mixed after each tick: the first tick alone lowers the
  // volume by 2 dB, a step of about 3,300 if the gain stepped; ramped, no
  // frame differs from the one before by more than 0.1% of the level.
  for (const char* file : {"level.wav", "level22.wav"}) {
    SCOPED_TRACE(file);
    out.clear();
    auto s = SoundManagerCreate(manager, 1);
    ASSERT_TRUE(s->Load(file));
    s->Play(true);
    Render(2048);
    ASSERT_EQ(out.back(), kLevel);
    {
      std::lock_guard<RecursiveLock> hold(SoundLockGet());
      s->FadeTarget = 0;
      s->FadeRate = -s->Volume / 500.0;
      s->StopAfterFade = 1;
    }
    for (int t = 0; t < 60; ++t) {
      SoundManagerTick(manager, 10);
      Render(441);
    }
    Render(1024);
    EXPECT_EQ(s->PlayStatusGet(), 0) << "stopped at the end of the fade";
    EXPECT_LE(LargestJump(), kLevel / 1000);
    EXPECT_EQ(out.back(), 0);
    SoundManagerDelete(manager, 1);
  }
}

TEST_F(SoundMix, ALoadCutsEverySoundWithoutAClick) {
  // A load deletes every sound at once; what was sounding fades out within
  // a few milliseconds instead of stopping dead.
  auto a = SoundManagerCreate(manager, 1);
  auto b = SoundManagerCreate(manager, 2);
  ASSERT_TRUE(a->Load("level.wav"));
  ASSERT_TRUE(b->Load("level22.wav"));
  a->Play(true);
  b->Play(true);
  Render(3000);
  ASSERT_EQ(out.back(), 2 * kLevel);
  {
    std::lock_guard<RecursiveLock> hold(SoundLockGet());
    while (!manager.Sounds.empty()) SoundManagerDelete(manager, manager.Sounds.front()->SoundNumber);
  }
  a.reset();
  b.reset();
  Render(1024);
  EXPECT_LE(LargestJump(), 2 * kLevel / 128);
  EXPECT_GT(out[2 * 3010], kLevel) << "still fading just after the cut";
  EXPECT_EQ(out.back(), 0);
}

}  // namespace
}  // namespace kiru::test
