// Sound objects: the volume curve, stop and replay, the fade of StopToFade,
// TAB lists, sound number 0, the kind made without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "shell/application.h"
#include "sound/sound.h"
#include "sound_fixture.h"

namespace kiru {
namespace {

using test::SoundStage;

TEST(SoundVolumeCurve, LinearAndLogarithmic) {
  struct Case {
    int32_t effective;
    int32_t linear;
    int32_t logarithmic;
  };
  const Case cases[] = {
      {1000, 0, 0},         {500, -5000, -1003}, {100, -9000, -3333}, {1, -9990, -10000}, {0, -10000, -10000},
      {-5, -10000, -10000}, {1500, 0, 0},        {999, -10, -1},      {INT32_MAX, 0, 0},  {INT32_MIN, -10000, -10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effective);
    EXPECT_EQ(SoundVolumeToDecibels(c.effective, false), c.linear);
    EXPECT_EQ(SoundVolumeToDecibels(c.effective, true), c.logarithmic);
  }
}

class SoundObjectTest : public SoundStage {};

TEST_F(SoundObjectTest, VolumeThroughTheGroups) {
  WriteTone("a.wav", 0.2);
  auto s = SoundManagerCreate(manager, 5);
  ASSERT_TRUE(s->Load("a.wav"));
  struct Case {
    int32_t group;  // volume of the one group holding sound 5
    int32_t own;
    int32_t db;
  };
  SoundManagerGroupRangeSet(manager, 3, 1, 9);
  for (const Case c : {Case{1000, 1000, 0}, Case{1000, 0, -10000}, Case{500, 1000, -5000}, Case{500, 800, -6000},
                       Case{2000, 1000, 0}, Case{-100, 1000, -10000}, Case{1000, 5000, 0}}) {
    SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.own));
    SoundManagerGroupVolumeSet(manager, 3, c.group);
    EXPECT_TRUE(s->VolumeSet(c.own));
    EXPECT_EQ(BufferVolume(*s), c.db);
    EXPECT_EQ(s->Volume, c.own);
  }
  SoundManagerGroupSilentSet(manager, 3, 1);
  s->VolumeSet(1000);
  EXPECT_EQ(BufferVolume(*s), -10000);
}

TEST_F(SoundObjectTest, StopThenPlayGoesOnFromTheCursor) {
  WriteTone("a.wav", 1.0);
  auto s = SoundManagerCreate(manager, 1);
  ASSERT_TRUE(s->Load("a.wav"));
  auto& d = static_cast<DirectSoundObject&>(*s);
  s->Play(false);
  EXPECT_EQ(s->PlayStatusGet(), 1);
  clock.Advance(400);
  s->Stop();
  EXPECT_EQ(s->PlayStatusGet(), 0);
  EXPECT_EQ(s->Playing, 0);
  uint32_t play = 0;
  d.Buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, 17640u * 4);
  clock.Advance(1000);
  s->Play(false);
  clock.Advance(500);
  d.Buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, (17640u + 22050) * 4);
  // It runs to its end; Playing stays set, the status tells the truth; the
  // next play starts from the beginning.
  clock.Advance(200);
  EXPECT_EQ(s->PlayStatusGet(), 0);
  EXPECT_EQ(s->Playing, 1);
  s->Play(true);
  EXPECT_EQ(s->PlayStatusGet(), 4);
  clock.Advance(100);
  d.Buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_EQ(play, 4410u * 4);
}

TEST_F(SoundObjectTest, StopToFadeLowersTheVolumeAndKeepsIt) {
  WriteTone("a.wav", 3.0);
  auto s = SoundManagerCreate(manager, 1);
  s->Load("a.wav");
  s->VolumeSet(800);
  s->Play(true);
  std::thread fader([&] { s->StopToFade(1000); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  {
    std::lock_guard<RecursiveLock> hold(SoundLockGet());
    EXPECT_EQ(s->StopAfterFade, 1);
    EXPECT_EQ(s->FadeTarget, 0);
    EXPECT_DOUBLE_EQ(s->FadeRate, -0.8);
  }
  // The envelope: 800 down by 0.8 per ms, linear in the buffer volume.
  for (int step = 1; step <= 99; ++step) {
    Run(10);
    ASSERT_EQ(s->Volume, 800 - 8 * step) << step;
    ASSERT_EQ(BufferVolume(*s), (800 - 8 * step) * 10 - 10000) << step;
  }
  EXPECT_EQ(s->PlayStatusGet(), 4);
  Run(10);  // 1000 ms: the sleep ends
  fader.join();
  EXPECT_EQ(s->PlayStatusGet(), 0);
  EXPECT_EQ(s->Playing, 0);
  EXPECT_EQ(s->Volume, 800);
  EXPECT_EQ(s->FadeRate, 0);
  EXPECT_EQ(s->StopAfterFade, 0);
}

TEST_F(SoundObjectTest, TabListJoinsTheFiles) {
  auto wave = [](std::vector<uint8_t> data) { return fixtures::WaveImage(data.data(), data.size(), 1, 44100); };
  folder.Write("a.wav", wave({1, 0, 2, 0, 3, 0}));
  folder.Write("b.wav", wave({4, 0, 5, 0, 6, 0}));
  folder.Write("c.wav", wave({7, 0, 8, 0, 9}));
  folder.Write("d.txt", std::string("not a sound"));
  auto s = SoundManagerCreate(manager, 1);
  ASSERT_TRUE(s->Load("a.wav\tb.wav\tmissing.wav\t\td.txt\tc.wav"));
  auto& d = static_cast<DirectSoundObject&>(*s);
  // 6 + 6 + 5 bytes: the odd total loses its last byte.
  ASSERT_EQ(d.Buffer->Size(), 16u);
  AudioDeviceClose();
  ASSERT_TRUE(AudioDeviceOpenTest(false));
  ASSERT_TRUE(s->Load("a.wav\tb.wav\tc.wav"));
  s->VolumeSet(1000);
  s->Play(false);
  std::vector<int16_t> out(2 * 8);
  AudioMixRender(out.data(), 8);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
  // A file that is no sound file gives no buffer; playing it plays nothing.
  EXPECT_FALSE(s->Load("d.txt"));
  EXPECT_TRUE(s->Play(false));
  EXPECT_EQ(s->PlayStatusGet(), 0);
}

TEST_F(SoundObjectTest, NamesThatLeadOutOfTheGameFolderAreNotFound) {
  // The game folder is "game"; beside it lie sounds that a game must not
  // reach. "C:" is a folder inside it, so that only the drive-letter rule
  // keeps "C:\\out.wav" out.
  auto wave = [](std::vector<uint8_t> data) { return fixtures::WaveImage(data.data(), data.size(), 1, 44100); };
  folder.Write("out.wav", wave({9, 0, 9, 0}));
  folder.Write("out.ogg", fixtures::OggVorbisEncode(fixtures::ToneSamples(4410, 1, 22050, 440, 0.5), 1, 22050));
  folder.Write("game/in.wav", wave({1, 0, 2, 0}));
  folder.Write("game/C:/out.wav", wave({9, 0, 9, 0}));
  folder.Write("game/c:out.wav", wave({9, 0, 9, 0}));
  folder.MakeDir("game/sub");
  test::ScopedCurrentDirectory game(folder.Path("game"));
  std::string absolute = folder.Path("out.wav");
  std::string absoluteBackslashed = absolute;
  std::replace(absoluteBackslashed.begin(), absoluteBackslashed.end(), '/', '\\');
  for (const std::string& name :
       {std::string("../out.wav"), std::string("..\\out.wav"), std::string("sub\\..\\..\\out.wav"),
        std::string("sub/../../out.wav"), std::string(".\\..\\out.wav"), absolute, absoluteBackslashed,
        std::string("C:\\out.wav"), std::string("c:out.wav")}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> image = {1};
    EXPECT_FALSE(SoundFileRead(name, image));
    EXPECT_TRUE(image.empty());
    // The silence of a missing sound: it loads nothing and plays nothing.
    auto s = SoundManagerCreate(manager, 1);
    EXPECT_FALSE(s->Load(name));
    EXPECT_TRUE(s->Play(false));
    EXPECT_EQ(s->PlayStatusGet(), 0);
    // In a list only the entries inside count.
    ASSERT_TRUE(s->Load("in.wav\t" + name));
    EXPECT_EQ(static_cast<DirectSoundObject&>(*s).Buffer->Size(), 4u);
  }
  // A stream of a name outside cannot be streamed: it loads as a static
  // sound, which finds nothing either.
  auto stream = SoundManagerCreate(manager, 2);
  EXPECT_FALSE(stream->LoadStream("../out.ogg", 0));
  // Inside the folder, a climb that stays inside is found.
  std::vector<uint8_t> image;
  EXPECT_TRUE(SoundFileRead("sub\\..\\IN.WAV", image));
}

TEST_F(SoundObjectTest, SoundZeroAndTheNoDeviceKind) {
  WriteTone("a.wav", 0.5);
  folder.Write("b.ogg", fixtures::OggVorbisEncode(fixtures::ToneSamples(22050, 1, 22050, 440, 0.5), 1, 22050));
  auto zero = SoundManagerCreate(manager, 0);
  EXPECT_TRUE(zero->Load("a.wav"));
  EXPECT_TRUE(zero->Play(false));
  EXPECT_EQ(zero->PlayStatusGet(), 0);
  EXPECT_EQ(static_cast<DirectSoundObject&>(*zero).Buffer, nullptr);

  // Without a device only sound 0 reaches the one-sound player.
  SoundDeviceModeSet(kSoundDeviceNone);
  auto none0 = SoundManagerCreate(manager, 0);
  auto none7 = SoundManagerCreate(manager, 7);
  ASSERT_NE(dynamic_cast<PlaySoundObject*>(none0.get()), nullptr);
  const uint32_t plays = PlaySoundStateGet().plays;
  EXPECT_FALSE(none7->Load("a.wav"));
  EXPECT_FALSE(none7->Play(true));
  EXPECT_EQ(none7->Playing, 1);
  EXPECT_EQ(PlaySoundStateGet().plays, plays);
  ASSERT_TRUE(none0->Load("b.ogg"));
  EXPECT_TRUE(none0->Play(true));
  PlaySoundState state = PlaySoundStateGet();
  EXPECT_EQ(state.plays, plays + 1);
  ASSERT_EQ(state.size, 46u + 22050 * 2);  // the Ogg file as a WAVE image
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.image), 4), "RIFF");
  EXPECT_TRUE(state.loop);
  EXPECT_EQ(none0->PlayStatusGet(), 0);
  EXPECT_FALSE(none0->VolumeSet(300));
  EXPECT_EQ(none0->Volume, 300);
  // Stopping sound 0 of either kind stops the player.
  zero->Stop();
  EXPECT_EQ(PlaySoundStateGet().image, nullptr);
  none0->Play(false);
  none0->Unload();
  EXPECT_EQ(PlaySoundStateGet().image, nullptr);
}

}  // namespace
}  // namespace kiru
