// The CD and MIDI commands in scripts: the engine's CD track and loop mode
// and the CD-audio state they keep, the silent flag, the drive chosen once
// per run, the CD wait on the test clock and a click that ends it, MIDI
// plays through the media door, their table rows, and the CD track that a
// save and a load carry.
#include "script/cmd_media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.h"
#include "platform/audio.h"
#include "platform/messages.h"
#include "script/save_data.h"
#include "script/save_data_door.h"
#include "shell/archive.h"
#include "shell/game_wait.h"
#include "sound/cd_audio.h"
#include "sound/media_door.h"
#include "sound/midi_player.h"
#include "support/eventually.h"
#include "tools/midi_writer.h"
#include "tools/soundfont_writer.h"

namespace kiru {
namespace {

using test::Call;
using test::Operands;

// The window MIDI notices would go to; the tests do not serve it.
class QuietWindow : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override { return 0; }
};
// Created on the first call and not deleted, so the pointer handed to the media door stays valid
// across all the tests in the process.
QuietWindow* NoticeWindow() {
  static QuietWindow* window = new QuietWindow;
  return window;
}

// The CD-audio state, the drive list and the MIDI player live outside the engine, so a new fixture
// object alone would not clear them; SetUp and TearDown do that.
class MediaCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { CDAudioReset(); }
  // gtest calls this before the members are destroyed, so the MIDI player shuts down while the
  // media door is still in its slot.
  void TearDown() override {
    CDAudioReset();
    ComponentDiscDriveListOverride({});
    MidiShutdown();
  }
  void Run(const std::string& text) { test::RunGame(engine, folder, text); }

  // Member order matters here: engine and app are bound to parts of fresh, so fresh has to be
  // constructed before them.
  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::ScriptFolder folder;
  test::RecordingDoors doors;
  MediaPlayersDoor players{[]() -> MessageTarget* { return NoticeWindow(); }};
  // Holds a pointer to players and is declared after it, so it is destroyed first and the slot
  // does not keep a pointer to a dead door.
  ScopedDoor<MediaDoor> media{MediaDoorSlot(), &players};
};

TEST_F(MediaCommandTest, TheCDCommandsKeepTheTrackTheLoopModeAndTheSilentFlag) {
  struct Case {
    const char* script;
    bool skipping;
    int32_t track, loop;          // the engine's
    // Kept apart from the engine's pair because the two can differ: after CD(3, 1) and CD(3, 0)
    // the engine's loop is 0 while PlayMode is still 1.
    int32_t requested, playMode;  // the CD-audio state's
    uint8_t silent;
    int32_t flag1;  // Flag[1] afterwards
  };
  // Each script starts from a cleared state. CD(4) followed by silence on and off leaves the
  // engine's track at 4 but the requested track at 0, while CD(4, 1) keeps 4 in both.
  // CDSilentSet(5) is stored as 1, and the call without an operand leaves that 1 alone.
  const Case cases[] = {
      {"CD(2, 1)\nCD(2)", false, 2, 1, 2, 1, 0, 0},  // one operand keeps the loop mode
      {"CD(3)\nCD(3)", false, 3, 0, 3, 0, 0, 0},
      {"CD(2, 1)\nCD(0)", false, 0, 1, 0, 1, 0, 0},  // 0 clears the track
      {"CD(2, 7)", false, 2, 0, 2, 0, 0, 0},         // only 1 loops
      {"CD()\nCD(1, 1, 1)", false, 0, 0, 0, 0, 0, 0},
      {"CD(3, 1)\nCD(3, 0)", false, 3, 0, 3, 1, 0, 0},                    // the same track is not asked for again
      {"ScriptSkipMode(1)\nCD(3, 1)\nCD(3, 0)", true, 3, 0, 3, 0, 0, 0},  // while skipping it is
      {"ScriptSkipMode(1)\nCD(3, 1)\nCD(0)", true, 0, 1, 0, 1, 0, 0},
      {"CDPlayMode(1)", false, 0, 1, 0, 1, 0, 0},
      {"CD(5)\nCDPlayMode(2)", false, 5, 0, 5, 0, 0, 0},
      {"CDPlayMode(1)\nCDPlayMode()", false, 0, 1, 0, 1, 0, 0},
      {"CDPlayTime()", false, 0, 0, 0, 0, 0, 0},
      {"CD(4, 1)\nCDSilentSet(1)\nCDSilentSet(0)", false, 4, 1, 4, 1, 0, 0},  // a looping track stays
      {"CD(4)\nCDSilentSet(1)\nCDSilentSet(0)", false, 4, 0, 0, 0, 0, 0},     // one played once goes
      {"CDSilentSet(5)\nCDSilentSet()\nFlag[1] = CDSilentGet()", false, 0, 0, 0, 0, 1, 1},
      {"CDSilentSet(1)\nCDSilentSet(0)\nFlag[1] = CDSilentGet() + 7", false, 0, 0, 0, 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Two resets are needed: Renew is for the engine, and the CD-audio state has its own. Without
    // the second, a track requested by one row could count as the same track in the next.
    fresh.Renew();
    CDAudioReset();
    app.SkipMode = c.skipping;
    Run(c.script);
    EXPECT_EQ(engine.CDTrack, c.track);
    EXPECT_EQ(engine.CDLoop, c.loop);
    const CDAudioState cd = CDAudioStateGet();
    EXPECT_EQ(cd.RequestedTrack, c.requested);
    EXPECT_EQ(cd.PlayMode, c.playMode);
    EXPECT_EQ(cd.Silent, c.silent);
    EXPECT_EQ(engine.Flag[1], c.flag1);
  }
}

// The call without a name does not use up the choice, "game" takes the second drive in spite of
// its capitals, and the later "OTHER" changes nothing although a drive has exactly that label.
TEST_F(MediaCommandTest, OnlyTheFirstCDNameSetOfTheRunChoosesTheDrive) {
  ComponentDiscDriveListOverride([] {
    return std::vector<ComponentDiscDrive>{{"/media/other", "OTHER", true}, {"/media/game", "GAME DISC", true}};
  });
  Run("CDNameSet()\nCDNameSet(\"game\")\nCDNameSet(\"OTHER\")");
  EXPECT_EQ(CDAudioStateGet().DriveRoot, "/media/game");
}

TEST_F(MediaCommandTest, CDWaitWaitsItsTimeOrUntilAClick) {
  // The handler is called directly below instead of through Run, so an empty script is pushed to
  // stand in for a running one.
  test::PushCompiled(engine, CompiledScript{});
  struct Case {
    const char* name;
    Operands ops;
    uint32_t clickAt;  // 0: no click
    uint32_t ends;     // ms after the start
  };
  Case cases[] = {
      {"three seconds", Operands().Int(3000), 0, 3000},
      {"a click ends it", Operands().Int(3000), 1000, 1000},
      {"0 ms", Operands().Int(0), 0, 0},
      {"negative", Operands().Int(-5), 0, 0},
      {"no operand", Operands(), 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock for each case, so Elapsed counts that case's wait alone.
    test::TestClock clock(test::TestClock::kRunning);
    if (c.clickAt != 0) {
      // Scheduled before the call, because CDWait does not return until the wait is over. With the
      // click at 1000, the wait of 3000 ends at 1000.
      clock.At(c.clickAt,
               [] { GameWindowGet().ListenersDispatch(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(600, 470)); });
    }
    EXPECT_FALSE(Call(engine, CommandCDWait, c.ops).has_value());
    EXPECT_EQ(clock.Elapsed(), c.ends);
    // However the wait ended, by time, by click or at once, it must leave no area-list listener on
    // the game window.
    EXPECT_FALSE(GameWindowGet().ListenerKindRegistered(kListenerKindAreaList));
  }
}

TEST_F(MediaCommandTest, MIDIPlayAndMIDIStopGoThroughTheMediaDoor) {
  ASSERT_TRUE(AudioDeviceOpenTest(false));
  test::TempDir soundFont;
  const std::vector<uint8_t> tone = fixtures::SoundFontTone();
  MidiSoundFontOverride(soundFont.Write("tone.sf2", tone));
  const std::vector<uint8_t> tune = fixtures::SmfNote(60, 1000, 1000);
  // Built from iterators, not from a C string, so zero bytes in the MIDI data do not cut the file
  // short.
  folder.Write("tune.mid", std::string(tune.begin(), tune.end()));
  struct Case {
    const char* script;
    const char* playing;  // "" nothing
  };
  // A missing operand and a missing file differ: MIDIPlay() leaves the tune playing, while
  // "none.mid" ends it and starts nothing.
  const Case cases[] = {
      {"MIDIPlay(\"tune.mid\")", "tune.mid"},
      {"MIDIPlay(\"tune.mid\")\nMIDIPlay()", "tune.mid"},  // without a file nothing changes
      {"MIDIPlay(\"tune.mid\")\nMIDIStop()", ""},
      {"MIDIPlay(\"tune.mid\")\nMIDIPlay(\"none.mid\")\nFlag[1] = 1", ""},  // silently, and the script goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fresh.Renew();
    Run(c.script);
    const MidiPlayerState state = MidiPlayerStateGet();
    EXPECT_EQ(state.FileName, c.playing);
    EXPECT_EQ(state.Open, c.playing[0] != '\0');
    EXPECT_TRUE(test::BoxesTaken().empty());
    // The player is outside the engine, so Renew is not relied on to end the tune before the next
    // case.
    MidiFileStop();
  }
  // Reads the engine as the last case left it, since Renew runs only at the start of a case. The
  // row that sets Flag[1] must therefore stay last in the table.
  EXPECT_EQ(engine.Flag[1], 1);
  // The player goes down before its sound font is withdrawn and the device closed. TearDown calls
  // MidiShutdown once more, so a second call has to be harmless.
  MidiShutdown();
  MidiSoundFontOverride(std::nullopt);
  AudioDeviceClose();
}

TEST_F(MediaCommandTest, TheRowsRunInATimeInterruptBlockAsTheyShould) {
  struct Row {
    const char* name;
    CommandHandler handler;
    bool interrupt;
  };
  const Row rows[] = {
      {"CD", CommandCD, true},
      {"CDPlayMode", CommandCDPlayMode, true},
      {"CDPlayTime", CommandCDPlayTime, true},
      {"CDSilentSet", CommandCDSilentSet, true},
      {"CDSilentGet", CommandCDSilentGet, true},
      {"MIDIPlay", CommandMIDIPlay, true},
      {"MIDIStop", CommandMIDIStop, true},
      {"CDNameSet", CommandCDNameSet, false},
      {"CDWait", CommandCDWait, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Looks the row up by its script name, so comparing the handler also catches a name tied to
    // another command's function.
    const CommandEntry& entry = CommandRow(CommandFind(r.name));
    EXPECT_EQ(entry.handler, r.handler);
    EXPECT_EQ(entry.interrupt, r.interrupt);
  }
}

TEST_F(MediaCommandTest, ASaveAndALoadCarryTheCDTrackAndAskForItAgain) {
  SaveDataDoor save;
  ScopedDoor<SaveDoor> useSave(SaveDoorSlot(), &save);
  struct Case {
    const char* saved;  // the script before the save
    int32_t track, loop;
  };
  // The last row saves a cleared track with loop mode 1, so the loop mode has to survive even
  // without a track.
  const Case cases[] = {
      {"CD(4, 1)", 4, 1},
      {"CD(6)", 6, 0},
      {"CD(4, 1)\nCD(0)", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    fresh.Renew();
    CDAudioReset();
    Run(c.saved);
    ASSERT_TRUE(SaveDataWriteSlot(1, engine, "cd"));
    // Moves the state away from the saved one, to track 9 without a loop, so the checks cannot
    // pass on leftovers: for the first row the load must bring back 4 and 1.
    Run("CD(9)\nCDPlayMode(0)");
    // The load is only requested here; it is carried out within ScriptStackRun, on the same engine
    // that was just changed.
    app.LoadRequest = true;
    app.LoadRequestSlot = 1;
    ScriptStackRun(engine);
    EXPECT_EQ(engine.CDTrack, c.track);
    EXPECT_EQ(engine.CDLoop, c.loop);
    const CDAudioState cd = CDAudioStateGet();
    EXPECT_EQ(cd.RequestedTrack, c.track) << "the loaded track is asked for again (or none)";
    // With track 0 there is nothing to play again, so the play mode is checked only for a real
    // track.
    if (c.track != 0) {
      EXPECT_EQ(cd.PlayMode, c.loop);
    }
  }
}

}  // namespace
}  // namespace kiru
