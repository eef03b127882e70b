// The MIDI player on the manual audio device (the test takes the mixed
// output itself) with a tiny SoundFont of one sine tone: a file plays and
// loops from its start once the mixer has played its end, only the notice
// of the current play that ended replays it, files and SoundFonts that
// cannot be used play nothing and leave nothing open, RMID files are
// unwrapped, and the session pause holds the music. Then the engine itself
// through SDL's disk audio driver: a second file stops the first and loops.
#include "sound/midi_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "support/engine_runner.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"
#include "tools/midi_writer.h"
#include "tools/soundfont_writer.h"

namespace kiru {
namespace {

namespace fx = fixtures;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 1024;  // the player renders whole blocks
constexpr uint8_t kKey = 69;       // the tone's own pitch
constexpr int kLoud = 1000;        // the tone plays far above this
constexpr int kQuiet = 100;        // and the silence, reverberation included, far below

uint32_t Frames(uint32_t ms) { return ms * kRate / 1000; }

int Peak(const std::vector<int16_t>& samples, uint32_t fromFrame, uint32_t toFrame) {
  int peak = 0;
  for (size_t i = 2 * static_cast<size_t>(fromFrame); i < 2 * static_cast<size_t>(toFrame) && i < samples.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  }
  return peak;
}

// The window the notices go to; like the game window it asks for the
// replay of a play that ended, unless told not to.
class NoticeWindow : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    if (msg != MM_MCINOTIFY) return 0;
    notices.push_back({wParam, lParam});
    if (replays && wParam == MCI_NOTIFY_SUCCESSFUL) MidiFileReplay(this, lParam);
    return 0;
  }
  struct Notice {
    uintptr_t code;
    intptr_t playId;
  };
  std::vector<Notice> notices;
  bool replays = true;
};

class MidiPlayerTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(AudioDeviceOpenTest(false));
    folder.Write("tone.sf2", fx::SoundFontTone());
    MidiSoundFontOverride(folder.Path("tone.sf2"));
    // a.mid: one long note; b.mid: 100 ms of the tone, then silence to 200 ms.
    folder.Write("a.mid", fx::SmfNote(kKey, 5000, 5000));
    folder.Write("b.mid", fx::SmfNote(kKey, 100, 200));
  }
  void TearDown() override {
    MidiShutdown();
    MidiSoundFontOverride(std::nullopt);
    AudioDeviceClose();
  }

  // The next `frames` frames of the mix, once the player has rendered them
  // (or all it renders of the play).
  std::vector<int16_t> Take(uint32_t frames) {
    EXPECT_TRUE(test::Eventually([&] {
      const MidiPlayerState s = MidiPlayerStateGet();
      return s.QueuedFrames >= frames || s.EndRendered;
    })) << frames;
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    AudioMixRender(out.data(), frames);
    return out;
  }
  // Serves the messages posted to the window until it has `count` notices.
  bool NoticesArrive(size_t count) {
    return test::Eventually([&] {
      MessagePump();
      return window.notices.size() >= count;
    });
  }
  // Plays b.mid up to its end and waits for its notice (not replayed).
  intptr_t PlayedToItsEnd() {
    window.replays = false;
    const size_t before = window.notices.size();
    EXPECT_TRUE(MidiFilePlay(&window, "b.mid"));
    Take(Frames(200) + kBlock);
    EXPECT_TRUE(NoticesArrive(before + 1));
    EXPECT_TRUE(MidiPlayerStateGet().Completed);
    return MidiPlayerStateGet().PlayId;
  }

  test::ScopedApplication application;
  test::ScopedMessageBoxes boxes;
  test::TempDir folder{"kiru-midi"};
  test::ScopedCurrentDirectory cd{folder.path()};
  NoticeWindow window;
};

TEST_F(MidiPlayerTest, AFilePlaysAndAtItsEndStartsAgainFromItsStart) {
  ASSERT_TRUE(MidiFilePlay(&window, "b.mid"));
  const MidiPlayerState first = MidiPlayerStateGet();
  EXPECT_TRUE(first.Open);
  EXPECT_EQ(first.FileName, "b.mid");
  // The tone for 100 ms, then the rest of the file's 200 ms in silence.
  const std::vector<int16_t> out = Take(Frames(200));
  EXPECT_GT(Peak(out, 0, Frames(90)), kLoud);
  EXPECT_LT(Peak(out, Frames(130), Frames(200)), kQuiet);
  EXPECT_TRUE(window.notices.empty()) << "no notice before the end is played";

  // The end has been played: the notice names the play, and the window's
  // replay starts the file again as a new play.
  Take(kBlock);
  ASSERT_TRUE(NoticesArrive(1));
  EXPECT_EQ(window.notices[0].code, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(window.notices[0].playId, first.PlayId);
  const MidiPlayerState again = MidiPlayerStateGet();
  EXPECT_NE(again.PlayId, first.PlayId);
  EXPECT_EQ(again.FileName, "b.mid");
  EXPECT_FALSE(again.Completed);
  EXPECT_GT(Peak(Take(Frames(50)), 0, Frames(50)), kLoud) << "the tone again from the file's start";
}

TEST_F(MidiPlayerTest, ANoticeReplaysOnlyTheCurrentPlayAndOnlyOnceItHasEnded) {
  struct Case {
    const char* name;
    // Makes the play that a notice comes too late for; returns that notice's id.
    intptr_t (*before)(MidiPlayerTest&);
    const char* fileAfter;  // what plays after the notice ("" nothing)
  };
  const Case cases[] = {
      {"a stop came after the end",
       [](MidiPlayerTest& t) {
         const intptr_t id = t.PlayedToItsEnd();
         MidiFileStop();
         return id;
       },
       ""},
      {"a newer play came after the end",
       [](MidiPlayerTest& t) {
         const intptr_t id = t.PlayedToItsEnd();
         EXPECT_TRUE(MidiFilePlay(&t.window, "a.mid"));
         return id;
       },
       "a.mid"},
      {"the play has not reached its end",
       [](MidiPlayerTest& t) {
         EXPECT_TRUE(MidiFilePlay(&t.window, "a.mid"));
         t.Take(kBlock);
         return MidiPlayerStateGet().PlayId;
       },
       "a.mid"},
      {"an older play's notice once the current one has ended too",
       [](MidiPlayerTest& t) {
         const intptr_t id = t.PlayedToItsEnd();
         t.PlayedToItsEnd();
         return id;
       },
       "b.mid"},
      {"the play was replayed already",
       [](MidiPlayerTest& t) {
         const intptr_t id = t.PlayedToItsEnd();
         MidiFileReplay(&t.window, id);
         return id;
       },
       "b.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const intptr_t stale = c.before(*this);
    const MidiPlayerState before = MidiPlayerStateGet();
    MidiFileReplay(&window, stale);
    const MidiPlayerState after = MidiPlayerStateGet();
    EXPECT_EQ(after.PlayId, before.PlayId) << "nothing started";
    EXPECT_EQ(after.FileName, c.fileAfter);
    EXPECT_EQ(after.Open, c.fileAfter[0] != '\0');
    MidiFileStop();
  }
}

TEST_F(MidiPlayerTest, WhatCannotBePlayedPlaysNothingLeavesNothingOpenAndShowsNoBox) {
  // A game folder of its own, with a MIDI file next to it (outside it).
  folder.MakeDir("game");
  test::ScopedCurrentDirectory inGame(folder.Path("game"));
  const Bytes note = fx::SmfNote(kKey, 100, 200);
  folder.Write("outside.mid", note);
  folder.Write("game/long.mid", fx::SmfNote(kKey, 5000, 5000));
  folder.Write("game/text.mid", std::string("not a MIDI file at all"));
  Bytes header = note;
  header[7] = 200;  // the header chunk claims more than the file holds
  folder.Write("game/header.mid", header);
  Bytes noData = fx::RmidImage(note);
  std::copy_n("cake", 4, noData.begin() + 12);  // the "data" chunk renamed
  folder.Write("game/nodata.rmi", noData);
  Bytes cut = fx::RmidImage(note);
  cut.resize(cut.size() - 8);  // the "data" chunk runs past the end
  folder.Write("game/cut.rmi", cut);
  Bytes tracks = note;
  std::copy_n("XXXX", 4, tracks.begin() + 14);  // no track where the header promises one
  folder.Write("game/tracks.mid", tracks);
  struct Case {
    const char* name;
    std::string file;
    bool opens;  // it looks like MIDI, but the synthesizer cannot read it
  };
  const Case cases[] = {
      {"a missing file", "missing.mid", false},
      {"not a MIDI file", "text.mid", false},
      {"a header longer than the file", "header.mid", false},
      {"an RMID file without a data chunk", "nodata.rmi", false},
      {"an RMID file cut short", "cut.rmi", false},
      {"tracks that cannot be read", "tracks.mid", true},
      {"a name outside the game folder", "../outside.mid", false},
      {"an absolute path", folder.Path("game/long.mid"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MidiFilePlay(&window, "long.mid"));
    EXPECT_EQ(MidiFilePlay(&window, c.file), c.opens);
    EXPECT_TRUE(test::Eventually([] { return !MidiPlayerStateGet().Open; })) << "nothing stays open";
    EXPECT_EQ(MidiPlayerStateGet().FileName, "");
    std::vector<int16_t> out(2 * 4096);
    AudioMixRender(out.data(), 4096);
    EXPECT_LT(Peak(out, 0, 4096), kQuiet) << "the file before stopped, and nothing took its place";
    EXPECT_TRUE(MessageBoxRecordsTake().empty());
  }
  MessagePump();
  EXPECT_TRUE(window.notices.empty());
}

TEST_F(MidiPlayerTest, WithoutAUsableSoundFontNothingPlays) {
  folder.Write("text.sf2", std::string("RIFF but no SoundFont"));
  Bytes cut = fx::SoundFontTone();
  cut.resize(cut.size() / 2);
  folder.Write("cut.sf2", cut);
  for (const std::string& soundFont : {folder.Path("missing.sf2"), folder.Path("text.sf2"), folder.Path("cut.sf2")}) {
    SCOPED_TRACE(soundFont);
    MidiSoundFontOverride(soundFont);
    EXPECT_FALSE(MidiFilePlay(&window, "b.mid"));
    EXPECT_FALSE(MidiPlayerStateGet().Open);
    EXPECT_TRUE(MessageBoxRecordsTake().empty());
  }
  // The SoundFont found again, the next play plays.
  MidiSoundFontOverride(folder.Path("tone.sf2"));
  ASSERT_TRUE(MidiFilePlay(&window, "b.mid"));
  EXPECT_GT(Peak(Take(Frames(50)), 0, Frames(50)), kLoud);
}

TEST_F(MidiPlayerTest, AnRmidFileIsUnwrappedToItsDataChunk) {
  const Bytes smf = fx::SmfNote(kKey, 100, 200);
  Bytes odd = smf;
  odd.push_back(0);  // an odd size: the chunk after it would come after a pad byte
  const Bytes wrapped = fx::RmidImage(smf, "odd");
  struct Case {
    const char* name;
    Bytes image;
    bool found;
    size_t at, size;  // where the SMF lies in the image
  };
  const Case cases[] = {
      {"a plain SMF", smf, true, 0, smf.size()},
      {"the data chunk alone", fx::RmidImage(smf), true, 20, smf.size()},
      {"after an odd chunk and its pad byte", wrapped, true, 32, smf.size()},
      {"an odd-sized SMF", fx::RmidImage(odd), true, 20, odd.size()},
      {"a data chunk without an SMF", fx::RmidImage(Bytes(20, 'x')), false, 0, 0},
      {"a RIFF WAVE file", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, 0},
      {"too short for a header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}, false, 0, 0},
      {"empty", Bytes{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::span<const uint8_t> found;
    EXPECT_EQ(MidiImageUnwrap(c.image, found), c.found);
    if (!c.found) continue;
    EXPECT_EQ(found.data() - c.image.data(), static_cast<ptrdiff_t>(c.at));
    EXPECT_EQ(found.size(), c.size);
  }
  folder.Write("b.rmi", wrapped);
  ASSERT_TRUE(MidiFilePlay(&window, "b.rmi"));
  EXPECT_GT(Peak(Take(Frames(50)), 0, Frames(50)), kLoud);
}

TEST_F(MidiPlayerTest, TheSessionPauseHoldsTheMusicWhereItIs) {
  ASSERT_TRUE(MidiFilePlay(&window, "a.mid"));
  EXPECT_GT(Peak(Take(kBlock), 0, kBlock), kLoud);
  MidiPause();
  EXPECT_TRUE(MidiPlayerStateGet().Paused);
  const uint32_t queued = MidiPlayerStateGet().QueuedFrames;
  std::vector<int16_t> out(2 * 4096);
  AudioMixRender(out.data(), 256);  // the fade-out of the pause
  AudioMixRender(out.data(), 4096);
  EXPECT_LT(Peak(out, 0, 4096), kQuiet);
  EXPECT_EQ(MidiPlayerStateGet().QueuedFrames, queued) << "nothing was played meanwhile";
  // A file played during the pause waits for the resume too.
  ASSERT_TRUE(MidiFilePlay(&window, "b.mid"));
  std::fill(out.begin(), out.end(), 0);
  AudioMixRender(out.data(), 4096);
  EXPECT_LT(Peak(out, 0, 4096), kQuiet);
  MidiResume();
  EXPECT_FALSE(MidiPlayerStateGet().Paused);
  EXPECT_GT(Peak(Take(kBlock), 0, kBlock), kLoud);
}

// ---- the engine, through SDL's disk audio driver ----

// Where the output is loud, in windows of 10 ms.
std::vector<bool> LoudWindows(const Bytes& raw) {
  std::vector<bool> loud;
  const size_t window = 4 * Frames(10);
  for (size_t at = 0; at + window <= raw.size(); at += window) {
    int peak = 0;
    for (size_t i = at; i + 1 < at + window; i += 2) {
      const auto s = static_cast<int16_t>(raw[i] | raw[i + 1] << 8);
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    loud.push_back(peak > kLoud);
  }
  return loud;
}

// The lengths of the runs of loud and quiet windows from the first loud
// one, loud runs first. A quiet moment shorter than 50 ms (the switch from
// one file to the next) counts as part of the sound around it.
std::vector<size_t> Runs(const std::vector<bool>& loud) {
  std::vector<size_t> runs;
  size_t i = 0;
  while (i < loud.size() && !loud[i]) ++i;
  while (i < loud.size()) {
    size_t j = i;
    while (j < loud.size() && loud[j] == loud[i]) ++j;
    const bool merge = !loud[i] && j - i < 5 && j < loud.size() && !runs.empty();
    if (merge) {
      runs.back() += j - i;
    } else if (loud[i] && runs.size() % 2 == 1) {
      runs.back() += j - i;  // the sound after a merged moment
    } else {
      runs.push_back(j - i);
    }
    i = j;
  }
  return runs;
}

TEST(MidiEngine, ASecondFileStopsTheFirstAndLoopsThroughTheMixer) {
  test::TempDir game("kiru-midi-engine");
  game.Write("default.ini", "WindowSize = 640 480\n");
  game.Write("tone.sf2", fx::SoundFontTone());
  // a.mid holds its tone for five seconds; b.mid sounds for 200 ms of its
  // 600, so when b has taken a's place the output falls silent after 200 ms
  // and sounds again once b's length has passed.
  game.Write("a.mid", fx::SmfNote(kKey, 5000, 5000));
  game.Write("b.mid", fx::SmfNote(kKey, 200, 600));
  game.Write("start.krs",
             "MIDIPlay(\"a.mid\")\n"
             "Wait(500)\n"
             "MIDIPlay(\"b.mid\")\n"
             "Wait(2500)\n");
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.env["SDL_AUDIODRIVER"] = "disk";
  options.env["SDL_DISKAUDIOFILE"] = game.Path("out.raw");
  options.env["KIRU_SOUNDFONT"] = game.Path("tone.sf2");
  options.timeLimitSeconds = 120;
  const test::EngineRunResult result = test::RunEngine(options);
  ASSERT_TRUE(result.ExitedWith(0)) << result.Describe();
  EXPECT_TRUE(result.messageBoxes.empty()) << result.Describe();
  EXPECT_EQ(result.err.find("command not yet available"), std::string::npos) << result.err;

  const std::vector<size_t> runs = Runs(LoudWindows(game.Read("out.raw")));
  // a, then b's first 200 ms (the same tone), b's silence, b again from its
  // start, its silence, and b once more: at least five runs.
  ASSERT_GE(runs.size(), 5u) << "the output has no silence after a, or no sound after b's length";
  EXPECT_GE(runs[0], 40u) << "a played until b came";
  for (size_t i = 1; i < 5; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    if (i % 2 == 1) {
      EXPECT_GE(runs[i], 25u) << "b's silence: a no longer plays";
    } else {
      EXPECT_GE(runs[i], 10u) << "b's tone again";
    }
  }
}

}  // namespace
}  // namespace kiru
