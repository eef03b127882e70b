// The sound commands, run from scripts on the engine with the null audio
// device on a virtual clock that moves only while the script waits, the
// manager ticked every 10 ms of it: results, the silent list, streams and
// their static fallback, the waits and fades in script time, skipping,
// voices and the history page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/command_fixture.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/game_wait.h"
#include "sound/sound.h"
#include "support/fresh_engine.h"
#include "support/test_clock.h"
#include "tools/sound_fixtures.h"

namespace kiru {
namespace {

namespace fx = fixtures;

class SoundCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AudioDeviceOpenTest(true));
    SoundDeviceModeSet(kSoundDeviceDirect);
    TickAt(clock.Elapsed() + 10);
    Tone("a.wav", 0.5);
    Tone("long.wav", 5.0);
    const std::vector<uint8_t> ogg = fx::OggVorbisEncode(fx::ToneSamples(22050, 2, 44100, 660, 0.4), 2, 44100);
    folder.Write("t.ogg", std::string(ogg.begin(), ogg.end()));
  }
  void TearDown() override {
    engine.Stack.Clear();
    SoundManagerDeleteAll(engine.SoundManager);
    AudioDeviceClose();
    SoundDeviceModeSet(kSoundDeviceNone);
  }

  // The fade timer's tick at every 10 ms of the clock, which moves only
  // while the script waits.
  void TickAt(uint32_t elapsed) {
    clock.At(elapsed, [this, elapsed] {
      SoundManagerTick(engine.SoundManager, 10);
      TickAt(elapsed + 10);
    });
  }

  void Tone(const std::string& name, double seconds) {
    const std::vector<uint8_t> w =
        fx::WaveImage16(fx::ToneSamples(static_cast<size_t>(seconds * 44100), 2, 44100, 440, 0.4), 2, 44100);
    folder.Write(name, std::string(w.begin(), w.end()));
  }

  // Runs a script; skipMode: the script's skip mode. Returns the script time.
  uint32_t Run(const std::string& text, int32_t skipMode = 0) {
    folder.Write("start.krs", text);
    const uint32_t start = clock.Elapsed();
    ScriptStart(engine, "start.krs");
    engine.Stack.Top()->skipMode = skipMode;
    ScriptStackRun(engine);
    return clock.Elapsed() - start;
  }

  std::vector<int32_t> Flags(int from, int to) {
    return std::vector<int32_t>(engine.Flag.begin() + from, engine.Flag.begin() + to + 1);
  }

  std::shared_ptr<SoundObject> Sound(int32_t n) { return SoundManagerFind(engine.SoundManager, n); }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  test::TestClock clock{test::TestClock::kRunning};
  test::ScriptFolder folder;
};

TEST_F(SoundCommandTest, ResultsOfTheGroupAndSoundQueries) {
  struct Case {
    const char* script;
    std::vector<int32_t> flags;  // Flag[1] onwards
  };
  const Case cases[] = {
      {"Flag[1] = SoundGroupVolumeSet(40, 500) Flag[2] = SoundGroupVolumeGet(40) Flag[3] = SoundGroupSilentGet(-1) "
       "Flag[4] = SoundGroupAutomodeSkipGet(34)",
       {1000, 1000, 0, 0}},
      {"Flag[1] = SoundGroupVolumeSet(3, 400) Flag[2] = SoundGroupVolumeGet(3) Flag[3] = SoundGroupVolumeSet(3)",
       {400, 400, 400}},
      {"Flag[1] = SoundGroupSilentSet(3, 1) Flag[2] = SoundGroupSilentGet(3) Flag[3] = SoundGroupSilentSet(3, 5) "
       "Flag[4] = SoundGroupSilentSet(3)",
       {1, 1, 0, 0}},
      {"Flag[1] = SoundGroupAutomodeSkipSet(3, 6) Flag[2] = SoundGroupAutomodeSkipGet(3) "
       "Flag[3] = SoundGroupAutomodeSkipSet(3)",
       {6, 6, 6}},
      {"Flag[1] = SoundGroupSilentSetToFade(3, 1, 100) Flag[2] = SoundGroupSilentSetToFade(3, 0, 100) "
       "Flag[3] = SoundGroupVolumeSetToFade(3, 200, 100) Flag[4] = SoundGroupVolumeSetToFade(50, 200)",
       {1, 0, 200, 1000}},
      {"Flag[1] = SoundLoopGet(9) Flag[2] = SoundPlayCheck(9) Flag[3] = SoundSilentGet(9) SoundStop(9) "
       "SoundPlayWait(9) SoundVolume(9, 5) SoundStopALL() Flag[4] = 7",
       {0, 0, 0, 7}},
      {"SoundLoad(1, \"a.wav\") Flag[1] = SoundPlayCheck(1) SoundPlay(1) Flag[2] = SoundPlayCheck(1) "
       "SoundLoopSet(1, 3) Flag[3] = SoundLoopGet(1) Flag[4] = SoundPlayCheck(1) SoundPlayLoop(1) "
       "Flag[5] = SoundPlayCheck(1)",
       {0, 1, 1, 1, 4}},
      {"SoundPlayLoop(2, \"a.wav\") Flag[1] = SoundPlayCheck(2) SoundStop(2, 0) Flag[2] = SoundPlayCheck(2) "
       "SoundDelete(2) Flag[3] = SoundLoopGet(2)",
       {4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    engine.Flag.fill(0);
    Run(c.script);
    EXPECT_EQ(Flags(1, static_cast<int>(c.flags.size())), c.flags);
    TearDown();
    fresh.Renew();
    SetUp();
  }
}

TEST_F(SoundCommandTest, TheSilentList) {
  Run("SoundSilentSet(7, 1) SoundSilentSet(7, 1) SoundSilentSet(8, 1) Flag[1] = SoundSilentGet(7) "
      "SoundSilentSet(7, 0) Flag[2] = SoundSilentGet(7) SoundPlayLoop(7, \"a.wav\") Flag[3] = SoundPlayCheck(7) "
      "SoundPlayLoop(8, \"a.wav\") Flag[4] = SoundPlayCheck(8) SoundPlay(8, \"a.wav\") Flag[5] = SoundPlayCheck(8) "
      "SoundSilentSet(9, 1) SoundSilentSet(9)");
  EXPECT_EQ(Flags(1, 5), (std::vector<int32_t>{1, 0, 4, 0, 0}));
  EXPECT_EQ(fresh.app.SoundSilentList, (std::vector<int32_t>{9, 8}));
  // The silenced sound exists with its name, for a later play or a save.
  ASSERT_NE(Sound(8), nullptr);
  EXPECT_EQ(Sound(8)->Name, "a.wav");
}

TEST_F(SoundCommandTest, StreamsAndTheirStaticFallback) {
  Run("SoundLoadStream(4, \"t.ogg\") SoundPlayLoop(4) Flag[1] = SoundPlayCheck(4) "
      "SoundLoadStream(5, \"a.wav\ta.wav\", 1) SoundPlayLoop(5) Flag[2] = SoundPlayCheck(5) "
      "SoundLoadStream(6, \"t.ogg\") SoundPlay(6) Flag[3] = SoundPlayCheck(6) SoundLoadStream(7)");
  EXPECT_EQ(Flags(1, 3), (std::vector<int32_t>{4, 4, 1}));
  ASSERT_NE(Sound(4), nullptr);
  EXPECT_EQ(Sound(4)->Streaming, 1);
  EXPECT_EQ(Sound(5)->Streaming, 0);
  EXPECT_EQ(Sound(5)->Name, "a.wav\ta.wav");
  EXPECT_EQ(static_cast<DirectSoundObject&>(*Sound(5)).Buffer->Size(), 2u * 22050 * 4);
  EXPECT_EQ(Sound(7), nullptr);
}

TEST_F(SoundCommandTest, WaitsAndFadesInScriptTime) {
  // A fade that stops the sound holds the script for its time.
  EXPECT_GE(Run("SoundPlayLoop(3, \"long.wav\") SoundStop(3)"), 1000u);
  EXPECT_EQ(Sound(3)->PlayStatusGet(), 0);
  EXPECT_EQ(Sound(3)->Volume, 1000);
  EXPECT_GE(Run("SoundPlayLoop(3, \"long.wav\") SoundStop(3, 300)"), 300u);
  fresh.app.SkipMode = true;
  EXPECT_EQ(Run("SoundPlayLoop(3, \"long.wav\") SoundStop(3)", 1), 0u);
  EXPECT_EQ(Sound(3)->PlayStatusGet(), 0);
  fresh.app.SkipMode = false;

  // Playing a sound anew while it plays pauses 100 ms first.
  EXPECT_EQ(Run("SoundPlay(5, \"long.wav\")"), 0u);
  EXPECT_GE(Run("SoundPlay(5, \"a.wav\")"), 100u);
  EXPECT_EQ(Sound(5)->Name, "a.wav");
  // SoundPlayWait waits for a sound played once, not for a looping one.
  const uint32_t waited = Run("SoundPlayWait(5)");
  EXPECT_GE(waited, 500u);
  EXPECT_LT(waited, 700u);
  EXPECT_EQ(Sound(5)->PlayStatusGet(), 0);
  EXPECT_EQ(Run("SoundPlayLoop(5) SoundPlayWait(5)"), 0u);
  // The end of the game ends the wait for a long voice at once.
  clock.At(clock.Elapsed() + 200, [this] {
    fresh.app.QuitRequested = true;
    GameWaitsWake();
  });
  EXPECT_LT(Run("SoundPlay(6, \"long.wav\") SoundPlayWait(6)"), 400u);
  fresh.app.QuitRequested = false;

  // The fades that return at once: out and stopped, out and deleted, a volume.
  engine.Flag.fill(0);
  Run("SoundPlayLoop(1, \"long.wav\") SoundPlayLoop(2, \"long.wav\") SoundStopToFade(1, 200) "
      "SoundDeleteToFade(2, 200) Flag[1] = SoundPlayCheck(1) Wait(300) Flag[2] = SoundPlayCheck(1) "
      "Flag[3] = SoundPlayCheck(2) SoundPlayLoop(1) SoundVolumeToFade(1, 250, 0) Wait(20)");
  EXPECT_EQ(Flags(1, 3), (std::vector<int32_t>{4, 0, 0}));
  EXPECT_EQ(Sound(1)->Volume, 250);
  EXPECT_EQ(static_cast<DirectSoundObject&>(*Sound(1)).Buffer->VolumeGet(), 250 * 10 - 10000);
  Run("SoundLoad(9, \"a.wav\")");  // the next sound made purges sound 2
  EXPECT_EQ(Sound(2), nullptr);
  Run("SoundPlayLoop(3, \"long.wav\") SoundStopALL() Wait(600)");
  for (const int32_t n : {1, 3}) EXPECT_EQ(Sound(n)->PlayStatusGet(), 0) << n;
}

TEST_F(SoundCommandTest, VoicesCutOneAnotherAndGoIntoTheHistoryPage) {
  SoundManager& m = engine.SoundManager;
  SoundManagerGroupRangeSet(m, 0, 100, 199);
  SoundManagerGroupAutomodeSkipSet(m, 0, 4);
  SoundManagerGroupRangeSet(m, 1, 200, 299);
  SoundManagerGroupAutomodeSkipSet(m, 1, 2);
  engine.HistorySoundGroups[0] = 0;
  engine.HistorySoundGroups[1] = 1;
  engine.HistorySoundGroupCount = 2;

  engine.VoiceCutPending = 1;
  Run("SoundPlay(101, \"long.wav\") SoundPlay(150, \"long.wav\")");
  EXPECT_EQ(engine.VoiceCutPending, 0);
  EXPECT_EQ(Sound(101)->PlayStatusGet(), 1);  // no key wait between them
  engine.VoiceCutPending = 1;
  Run("SoundPlay(102, \"long.wav\") Wait(150)");
  EXPECT_EQ(Sound(101)->PlayStatusGet(), 0);
  EXPECT_EQ(Sound(150)->PlayStatusGet(), 0);
  EXPECT_EQ(Sound(102)->PlayStatusGet(), 1);

  // Not played while skipping, but named and noted all the same.
  fresh.app.SkipMode = true;
  Run("SoundPlay(201, \"a.wav\")", 1);
  fresh.app.SkipMode = false;
  ASSERT_NE(Sound(201), nullptr);
  EXPECT_EQ(Sound(201)->Name, "a.wav");
  EXPECT_EQ(Sound(201)->PlayStatusGet(), 0);
  Run("SoundPlay(300, \"a.wav\")");  // in no history group
  EXPECT_EQ(engine.PageVoiceNames, "long.wav\tlong.wav\tlong.wav\ta.wav");
}

}  // namespace
}  // namespace kiru
