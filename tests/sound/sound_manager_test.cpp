// The sound manager: group fades on 10-ms ticks, fades to and from silence,
// fades that end at once, ducking, volume products, purging, bad indices,
// the fade timer's thread, and the sound door over the manager.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/application.h"
#include "sound/sound.h"
#include "sound/sound_door.h"
#include "sound_fixture.h"

namespace kiru {
namespace {

class SoundManagerTest : public test::SoundStage {
 protected:
  SoundGroup& Group(int32_t g) { return manager.Groups[static_cast<size_t>(g)]; }
};

TEST_F(SoundManagerTest, GroupFadeOnTenMillisecondTicks) {
  SoundManagerGroupVolumeSet(manager, 4, 0);
  EXPECT_EQ(SoundManagerGroupVolumeFade(manager, 4, 1000, 1000), 1000);
  for (int tick = 1; tick <= 100; ++tick) {
    SoundManagerTick(manager, 10);
    ASSERT_EQ(Group(4).Volume, 10 * tick);
  }
  EXPECT_NE(Group(4).FadeRate, 0);  // at the target: the next tick ends the fade
  SoundManagerTick(manager, 10);
  EXPECT_EQ(Group(4).FadeRate, 0);
  EXPECT_EQ(Group(4).Volume, 1000);
  // A late pass takes the whole elapsed time; the last step may pass the
  // target, the end sets it.
  SoundManagerGroupVolumeFade(manager, 4, 500, 100);
  SoundManagerTick(manager, 60);
  EXPECT_EQ(Group(4).Volume, 700);
  SoundManagerTick(manager, 60);
  EXPECT_EQ(Group(4).Volume, 400);
  SoundManagerTick(manager, 10);
  EXPECT_EQ(Group(4).Volume, 500);
  EXPECT_EQ(Group(4).FadeRate, 0);
}

TEST_F(SoundManagerTest, FadesToAndFromSilence) {
  SoundManagerGroupVolumeSet(manager, 2, 500);
  EXPECT_EQ(SoundManagerGroupSilentFade(manager, 2, 1, 1000), 1);
  Run(500);
  EXPECT_EQ(Group(2).Volume, 250);
  EXPECT_EQ(Group(2).Silent, 0);
  Run(510);
  EXPECT_EQ(Group(2).Silent, 1);
  EXPECT_EQ(Group(2).Volume, 500);
  EXPECT_EQ(Group(2).FadeRate, 0);

  EXPECT_EQ(SoundManagerGroupSilentFade(manager, 2, 0, 1000), 0);
  EXPECT_EQ(Group(2).Silent, 0);
  EXPECT_EQ(Group(2).Volume, 0);
  Run(500);
  EXPECT_EQ(Group(2).Volume, 250);
  Run(510);
  EXPECT_EQ(Group(2).Volume, 500);
  EXPECT_EQ(Group(2).FadeRate, 0);

  // Set while a fade to silence runs: the fade ends at once, the volume back.
  SoundManagerGroupSilentFade(manager, 2, 1, 500);
  Run(100);
  EXPECT_EQ(SoundManagerGroupSilentSet(manager, 2, 0), 0);
  EXPECT_EQ(Group(2).Volume, 500);
  EXPECT_EQ(Group(2).Silent, 0);
  EXPECT_EQ(Group(2).FadeRate, 0);
  // A volume fade of a silent group sets the volume at once.
  SoundManagerGroupSilentSet(manager, 2, 1);
  SoundManagerGroupVolumeFade(manager, 2, 300, 1000);
  EXPECT_EQ(Group(2).Volume, 300);
  EXPECT_EQ(Group(2).FadeRate, 0);
}

TEST_F(SoundManagerTest, FadesThatEndAtTheNextTick) {
  WriteTone("a.wav", 2.0);
  auto s = SoundManagerCreate(manager, 1);
  s->Load("a.wav");
  s->Play(true);
  struct Case {
    const char* name;
    int32_t from;
    double rate;
    int32_t target;
  };
  // From volume 0, at 0 ms, at a negative time.
  for (const Case c :
       {Case{"stop from 0", 0, SoundFadeRate(0, 1000), 0}, Case{"0 ms", 600, SoundFadeRate(-600, 0), 0},
        Case{"-5 ms", 600, SoundFadeRate(-600, -5), 0}, Case{"all from 0", 0, SoundFadeRateNonZero(-0 * 0.002), 0}}) {
    SCOPED_TRACE(c.name);
    s->Play(true);
    s->VolumeSet(c.from);
    s->StopAfterFade = 1;
    s->FadeTarget = c.target;
    s->FadeRate = c.rate;
    SoundManagerTick(manager, 10);
    EXPECT_EQ(s->FadeRate, 0);
    EXPECT_EQ(s->Volume, c.target);
    EXPECT_EQ(s->Playing, 0);
    EXPECT_EQ(s->PlayStatusGet(), 0);
  }
  // Groups: silent from volume 0, and a fade of 0 ms.
  SoundManagerGroupVolumeSet(manager, 7, 0);
  EXPECT_EQ(SoundManagerGroupSilentFade(manager, 7, 1, 500), 1);
  SoundManagerTick(manager, 10);
  EXPECT_EQ(Group(7).Silent, 1);
  EXPECT_EQ(Group(7).Volume, 0);
  SoundManagerGroupSilentSet(manager, 7, 0);
  SoundManagerGroupVolumeFade(manager, 7, 800, 0);
  SoundManagerTick(manager, 10);
  EXPECT_EQ(Group(7).Volume, 800);
  EXPECT_EQ(Group(7).FadeRate, 0);
}

TEST_F(SoundManagerTest, VoicesDuckTwoGroups) {
  WriteTone("voice.wav", 1.0);
  WriteTone("bgm.wav", 5.0);
  SoundManagerGroupRangeSet(manager, 0, 100, 199);  // voices
  SoundManagerGroupRangeSet(manager, 1, 1, 9);
  SoundManagerGroupRangeSet(manager, 2, 10, 19);
  const int32_t history[] = {0};
  SoundManagerHistoryGroupsSet(manager, history, 1);
  SoundManagerRestrainSet(manager, 500, 1, 2);
  auto bgm = SoundManagerCreate(manager, 1);
  bgm->Load("bgm.wav");
  bgm->Play(true);
  Run(100);
  EXPECT_EQ(Group(1).Volume, 1000);

  auto voice = SoundManagerCreate(manager, 150);
  voice->Load("voice.wav");
  voice->Play(false);
  Run(210);
  EXPECT_EQ(Group(1).Volume, 500);
  EXPECT_EQ(Group(2).Volume, 500);
  EXPECT_EQ(SoundEffectiveVolume(*bgm, 1000), 500);
  EXPECT_EQ(test::SoundStage::BufferVolume(*bgm), -5000);
  Run(800);  // the voice ends after 1000 ms
  EXPECT_EQ(voice->PlayStatusGet(), 0);
  Run(510);
  EXPECT_EQ(Group(1).Volume, 1000);
  EXPECT_EQ(Group(2).Volume, 1000);

  // A looping voice does not duck; level 1000 switches ducking off.
  voice->Play(true);
  Run(300);
  EXPECT_EQ(Group(1).Volume, 1000);
  voice->Play(false);
  SoundManagerRestrainSet(manager, 1000, 1, 2);
  Run(300);
  EXPECT_EQ(Group(1).Volume, 1000);
}

TEST_F(SoundManagerTest, VolumeProductsAndRanges) {
  SoundManagerGroupRangeSet(manager, 0, 10, 1);
  SoundManagerGroupRangeSet(manager, 1, 5, 20);
  SoundManagerGroupRangeSet(manager, 2, 0, 0);  // empty
  SoundManagerGroupRangeSet(manager, 3, 0, 3);  // holds 0
  SoundManagerGroupVolumeSet(manager, 0, 500);
  SoundManagerGroupVolumeSet(manager, 1, 500);
  SoundManagerGroupVolumeSet(manager, 2, 0);
  SoundManagerGroupVolumeSet(manager, 3, 333);
  auto s = SoundManagerCreate(manager, 7);
  struct Case {
    int32_t number;
    int32_t own;
    int32_t product;
    int32_t effective;
  };
  for (const Case c : {Case{7, 800, 250, 200}, Case{2, 1000, 166, 166}, Case{0, 1000, 333, 333},
                       Case{30, 1000, 1000, 1000}, Case{15, 999, 500, 499}}) {
    SCOPED_TRACE(c.number);
    s->SoundNumber = c.number;
    EXPECT_EQ(SoundManagerGroupVolumeProduct(manager, c.number), c.product);
    EXPECT_EQ(SoundEffectiveVolume(*s, c.own), c.effective);
  }
  EXPECT_TRUE(SoundManagerGroupContains(manager, 0, 1));
  EXPECT_FALSE(SoundManagerGroupContains(manager, 2, 0));
  EXPECT_TRUE(SoundManagerGroupContains(manager, 3, 0));
  SoundManagerGroupSilentSet(manager, 1, 1);
  s->SoundNumber = 7;
  EXPECT_EQ(SoundEffectiveVolume(*s, 1000), 0);
  EXPECT_TRUE(SoundManagerSilencedCheck(manager, 20));
  EXPECT_FALSE(SoundManagerSilencedCheck(manager, 21));
  // Voices and skipped sounds by their groups' flags.
  SoundManagerGroupAutomodeSkipSet(manager, 0, 4);
  SoundManagerGroupAutomodeSkipSet(manager, 1, 2);
  EXPECT_TRUE(SoundManagerAutomodeCheck(manager, 3));
  EXPECT_FALSE(SoundManagerSkipCheck(manager, 3));
  EXPECT_TRUE(SoundManagerSkipCheck(manager, 15));
  EXPECT_FALSE(SoundManagerAutomodeCheck(manager, 15));
  SoundManagerGroupAutomodeSkipSet(manager, 1, 1);
  EXPECT_TRUE(SoundManagerAutomodeCheck(manager, 15));
  EXPECT_TRUE(SoundManagerSkipCheck(manager, 15));
}

TEST_F(SoundManagerTest, BadGroupIndicesChangeNothing) {
  for (const int32_t g : {-1, 34, 1000}) {
    SCOPED_TRACE(g);
    EXPECT_FALSE(SoundManagerGroupRangeSet(manager, g, 1, 2));
    EXPECT_FALSE(SoundManagerGroupContains(manager, g, 1));
    EXPECT_EQ(SoundManagerGroupVolumeSet(manager, g, 500), 1000);
    EXPECT_EQ(SoundManagerGroupVolumeFade(manager, g, 500, 100), 1000);
    EXPECT_EQ(SoundManagerGroupVolumeGet(manager, g), 1000);
    EXPECT_EQ(SoundManagerGroupSilentSet(manager, g, 1), 0);
    EXPECT_EQ(SoundManagerGroupSilentFade(manager, g, 1, 100), 0);
    EXPECT_EQ(SoundManagerGroupSilentGet(manager, g), 0);
    EXPECT_EQ(SoundManagerGroupAutomodeSkipSet(manager, g, 4), 0);
    EXPECT_EQ(SoundManagerGroupAutomodeSkipGet(manager, g), 0);
  }
  for (const SoundGroup& g : manager.Groups) {
    EXPECT_EQ(g.Volume, 1000);
    EXPECT_EQ(g.Silent, 0);
    EXPECT_EQ(g.RangeHigh, 0);
  }
  // A restrain group out of range means none.
  SoundManagerRestrainSet(manager, 300, 34, -1);
  Run(50);
}

TEST_F(SoundManagerTest, ListOrderAndPurging) {
  WriteTone("a.wav", 0.3);
  auto first5 = SoundManagerCreate(manager, 5);
  auto nine = SoundManagerCreate(manager, 9);
  auto second5 = SoundManagerCreate(manager, 5);
  auto one = SoundManagerCreate(manager, 1);
  ASSERT_EQ(manager.Sounds.size(), 4u);
  EXPECT_EQ(manager.Sounds[0], one);
  EXPECT_EQ(manager.Sounds[1], first5);
  EXPECT_EQ(manager.Sounds[2], second5);
  EXPECT_EQ(manager.Sounds[3], nine);
  EXPECT_EQ(SoundManagerFind(manager, 5), first5);
  SoundManagerDelete(manager, 5);
  EXPECT_EQ(SoundManagerFind(manager, 5), second5);
  EXPECT_EQ(SoundManagerFind(manager, 6), nullptr);

  // Faded out for deletion: stopped at the end of its fade, deleted when
  // the next sound is made.
  nine->Load("a.wav");
  nine->Play(true);
  nine->DeleteAfterFade = 1;
  nine->FadeTarget = 0;
  nine->FadeRate = SoundFadeRateNonZero(-nine->Volume * 0.002);
  Run(200);
  EXPECT_EQ(nine->PlayStatusGet(), 4);
  Run(310);
  EXPECT_EQ(nine->PlayStatusGet(), 0);
  EXPECT_EQ(SoundManagerFind(manager, 9), nine);
  // Deleted once it has finished playing.
  one->Load("a.wav");
  one->Play(false);
  one->DeleteWhenFinished = 1;
  SoundManagerCreate(manager, 2);
  EXPECT_EQ(SoundManagerFind(manager, 9), nullptr);
  EXPECT_EQ(SoundManagerFind(manager, 1), one);
  clock.Advance(400);
  SoundManagerCreate(manager, 3);
  EXPECT_EQ(SoundManagerFind(manager, 1), nullptr);
  EXPECT_EQ(manager.Sounds.size(), 3u);  // 2, 3 and the second 5
}

TEST_F(SoundManagerTest, TheTimerThreadTicksWithTheElapsedTime) {
  ASSERT_TRUE(SoundTimerStart());
  SoundTimer& timer = SoundTimerGet();
  SoundManagerCreate(manager, 1);  // registers the manager
  SoundManagerGroupVolumeSet(manager, 0, 0);
  SoundManagerGroupVolumeFade(manager, 0, 1000, 1000);
  auto pass = [&](uint32_t ms) {
    const uint64_t before = timer.Passes.load();
    clock.Advance(ms);
    for (int i = 0; i < 5000 && timer.Passes.load() == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(timer.Passes.load(), before);
  };
  // Wait until the thread sleeps on the clock, so every step is one pass.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  for (int i = 0; i < 50; ++i) pass(10);
  EXPECT_EQ(SoundManagerGroupVolumeGet(manager, 0), 500);
  pass(60);  // a late pass
  EXPECT_EQ(SoundManagerGroupVolumeGet(manager, 0), 560);
  for (int i = 0; i < 44; ++i) pass(10);
  EXPECT_NE(manager.Groups[0].FadeRate, 0);
  pass(10);
  EXPECT_EQ(manager.Groups[0].FadeRate, 0);
  EXPECT_EQ(SoundManagerGroupVolumeGet(manager, 0), 1000);
  timer.ThreadStopWithEvent(timer.TimerEvent);
  SoundTimerUnregister(&manager);
}

// With nothing to fade the timer sleeps; a fade begun under the sound lock
// wakes it and is ticked from its start, not from the timer's last pass.
TEST_F(SoundManagerTest, TheTimerSleepsWhileNothingFadesAndTicksAFadeFromItsStart) {
  ASSERT_TRUE(SoundTimerStart());
  SoundTimer& timer = SoundTimerGet();
  SoundManagerCreate(manager, 1);  // registers the manager
  SoundManagerGroupVolumeSet(manager, 0, 0);
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(10);  // a pass with nothing to do
  for (int i = 0; i < 5000 && !timer.Asleep.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(timer.Asleep.load());
  const uint64_t passes = timer.Passes.load();
  clock.Advance(5000);
  SoundManagerGroupVolumeFade(manager, 0, 1000, 1000);
  EXPECT_FALSE(timer.Asleep.load());
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(timer.Passes.load(), passes);
  clock.Advance(10);
  for (int i = 0; i < 5000 && timer.Passes.load() == passes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(timer.Passes.load(), passes);
  EXPECT_EQ(SoundManagerGroupVolumeGet(manager, 0), 10);
  timer.ThreadStopWithEvent(timer.TimerEvent);
  SoundTimerUnregister(&manager);
}

class SoundDoorTest : public test::SoundStage {
 protected:
  void SetUp() override {
    SoundStage::SetUp();
    current = &manager;
  }
  // Moves the clock and ticks from another thread until `done` is set.
  template <class F>
  void WithTicks(F work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    while (!done) {
      if (clock.Waiters() > 0) Run(10);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    worker.join();
  }
  static SoundManager* current;
  SoundManagerDoor door{[]() -> SoundManager& { return *current; }};
};

SoundManager* SoundDoorTest::current = nullptr;

TEST_F(SoundDoorTest, SessionPauseAndResume) {
  WriteTone("bgm.wav", 10.0);
  WriteTone("voice.wav", 5.0);
  auto bgm = SoundManagerCreate(manager, 1);
  auto silentBgm = SoundManagerCreate(manager, 2);
  auto voice = SoundManagerCreate(manager, 3);
  bgm->Load("bgm.wav");
  silentBgm->Load("bgm.wav");
  voice->Load("voice.wav");
  bgm->VolumeSet(600);
  bgm->Play(true);
  silentBgm->Play(true);
  voice->Play(false);
  ApplicationGet().SoundSilentList = {-1, 2};
  clock.Advance(1000);
  const uint32_t start = clock.Now();
  WithTicks([&] { door.SessionPause(); });
  EXPECT_GE(clock.Now() - start, 3000u);  // one second for each
  for (auto* s : {bgm.get(), silentBgm.get(), voice.get()}) EXPECT_EQ(s->PlayStatusGet(), 0);
  EXPECT_EQ(bgm->Playing, 1);
  EXPECT_EQ(silentBgm->Playing, 1);
  EXPECT_EQ(voice->Playing, 0);
  EXPECT_EQ(bgm->Volume, 600);
  bgm->Volume = 100;
  door.SessionResume(true);
  EXPECT_EQ(bgm->PlayStatusGet(), 4);
  EXPECT_EQ(bgm->Volume, 600);
  EXPECT_EQ(silentBgm->PlayStatusGet(), 0);
  EXPECT_EQ(silentBgm->Playing, 1);
  EXPECT_EQ(voice->PlayStatusGet(), 0);
  // The static sound went on from where the pause stopped it.
  uint32_t play = 0;
  static_cast<DirectSoundObject&>(*bgm).Buffer->CurrentPositionGet(&play, nullptr);
  EXPECT_GE(play, 44100u * 4 * 2);
}

TEST_F(SoundDoorTest, PauseKeepsASoundDeletedMeanwhile) {
  WriteTone("bgm.wav", 10.0);
  auto bgm = SoundManagerCreate(manager, 1);
  bgm->Load("bgm.wav");
  bgm->Play(true);
  std::weak_ptr<SoundObject> watch = bgm;
  bgm.reset();
  std::thread pause([&] { door.SessionPause(); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  SoundManagerDelete(manager, 1);  // the game thread deletes it during its fade
  EXPECT_FALSE(watch.expired());
  Run(1000);
  pause.join();
  EXPECT_TRUE(watch.expired());
}

TEST_F(SoundDoorTest, AreaSoundsVoicesAndTheTitleReturn) {
  WriteTone("click.wav", 0.2);
  WriteTone("voice.wav", 1.0);
  SoundManagerGroupRangeSet(manager, 0, 100, 199);
  SoundManagerGroupAutomodeSkipSet(manager, 0, 4);
  auto click = SoundManagerCreate(manager, 50);
  click->NameSet("click.wav");
  // Eleven plays through the pool of ten: each its own object, none in the list.
  for (int i = 0; i < 11; ++i) door.OneShotPlay(50);
  EXPECT_EQ(manager.Sounds.size(), 1u);
  EXPECT_EQ(click->PlayStatusGet(), 0);
  door.OneShotPlay(51);  // no such sound
  ApplicationGet().SoundSilentList = {50};
  door.PlayOnceQueue(50);
  EXPECT_EQ(click->PlayOncePending, 0);
  ApplicationGet().SoundSilentList.clear();
  door.PlayOnceQueue(50);
  EXPECT_EQ(click->PlayOncePending, 1);
  SoundManagerTick(manager, 10);
  EXPECT_EQ(click->PlayOncePending, 0);
  EXPECT_EQ(click->PlayStatusGet(), 1);

  auto v1 = SoundManagerCreate(manager, 101);
  auto v2 = SoundManagerCreate(manager, 102);
  for (auto* v : {v1.get(), v2.get()}) {
    v->Load("voice.wav");
    v->Play(false);
  }
  EXPECT_TRUE(door.VoicePlaying());
  const int32_t except[] = {102};
  WithTicks([&] { door.VoicesFadeOut(100, except, 1); });
  EXPECT_EQ(v1->PlayStatusGet(), 0);
  EXPECT_EQ(v2->PlayStatusGet(), 1);
  SoundManagerGroupSilentSet(manager, 0, 1);
  EXPECT_FALSE(door.VoicePlaying());
  SoundManagerGroupSilentSet(manager, 0, 0);
  door.VoicesStop();
  EXPECT_EQ(v2->PlayStatusGet(), 0);
  // The history's fade is set going for every voice at once and returns at
  // once; the ticks carry it out.
  for (auto* v : {v1.get(), v2.get()}) v->Play(false);
  door.VoicesFadeOutBegin(100);
  for (auto* v : {v1.get(), v2.get()}) {
    EXPECT_EQ(v->PlayStatusGet(), 1);
    EXPECT_EQ(v->StopAfterFade, 1);
    EXPECT_DOUBLE_EQ(v->FadeRate, -v->Volume / 100.0);
  }
  for (int i = 0; i < 11; ++i) SoundManagerTick(manager, 10);
  EXPECT_EQ(v1->PlayStatusGet(), 0);
  EXPECT_EQ(v2->PlayStatusGet(), 0);
  EXPECT_FALSE(door.VoicePlaying());

  // The title return: every sound fades out over 500 ms, then all go.
  click->Play(true);
  door.FadeOutAll();
  Run(250);
  EXPECT_EQ(click->PlayStatusGet(), 4);
  Run(260);
  EXPECT_EQ(click->PlayStatusGet(), 0);
  door.DeleteAll();
  EXPECT_TRUE(manager.Sounds.empty());
}

}  // namespace
}  // namespace kiru
