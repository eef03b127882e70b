// The CD-audio state: each operation on the track, the mode and the silent
// flag, one after another from the state at start, and the choice of the
// drive by the beginning of its display name.
#include "sound/cd_audio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/archive.h"

namespace kiru {
namespace {

// The CD state is shared by the whole process, so it is reset before and after each test, and a
// drive list set by a test is taken away again.
class CDAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { CDAudioReset(); }
  void TearDown() override {
    CDAudioReset();
    ComponentDiscDriveListOverride({});
  }
};

// The steps share one state and their order matters: each row's expected values build on the row
// before, so a failure can carry into later rows.
TEST_F(CDAudioTest, EachOperationChangesTheStateAsItShould) {
  struct Step {
    const char* name;
    std::function<int32_t()> op;  // its result (0 where it has none)
    int32_t result;
    int32_t track, mode;
    uint8_t silent;
  };
  // Track 0 means no track. Asking for the track already playing succeeds but keeps its mode, so 3
  // stays looping after a request to play it once. Leaving silence keeps a looping track, as with
  // 5, but drops one played once, as with 6. The comma expressions call the setter first and then
  // give the value to compare.
  const Step steps[] = {
      {"play 3 looping", [] { return CDAudioPlay(3, 1) ? 1 : 0; }, 1, 3, 1, 0},
      {"the same track once only: nothing changes", [] { return CDAudioPlay(3, 0) ? 1 : 0; }, 1, 3, 1, 0},
      {"another track once only", [] { return CDAudioPlay(4, 0) ? 1 : 0; }, 1, 4, 0, 0},
      {"the mode set", [] { return CDAudioPlayModeSet(1); }, 1, 4, 1, 0},
      {"the mode read", [] { return CDAudioPlayModeGet(); }, 1, 4, 1, 0},
      {"the current track", [] { return CDAudioCurrentTrack(); }, 4, 4, 1, 0},
      {"nothing has played", [] { return CDAudioElapsedGet(2); }, 0, 4, 1, 0},
      {"stop: the mode stays", [] { return CDAudioStop() ? 1 : 0; }, 1, 0, 1, 0},
      {"play 5 looping", [] { return CDAudioPlay(5, 1) ? 1 : 0; }, 1, 5, 1, 0},
      {"stop while skipping", [] { return CDAudioStopReset() ? 1 : 0; }, 1, 0, 1, 0},
      {"play 5 looping again", [] { return CDAudioPlay(5, 1) ? 1 : 0; }, 1, 5, 1, 0},
      {"silent", [] { return (CDAudioSilentSet(true), CDAudioSilentGet()) ? 1 : 0; }, 1, 5, 1, 1},
      {"not silent: a looping track stays", [] { return (CDAudioSilentSet(false), CDAudioSilentGet()) ? 1 : 0; }, 0, 5,
       1, 0},
      {"play 6 once only", [] { return CDAudioPlay(6, 0) ? 1 : 0; }, 1, 6, 0, 0},
      {"silent again", [] { return (CDAudioSilentSet(true), 0); }, 0, 6, 0, 1},
      {"not silent: a track played once goes", [] { return (CDAudioSilentSet(false), 0); }, 0, 0, 0, 0},
      {"looping with no track", [] { return CDAudioPlayModeSet(1); }, 1, 0, 1, 0},
      {"not silent without a track", [] { return (CDAudioSilentSet(false), 0); }, 0, 0, 1, 0},
      {"closing CD audio changes nothing", [] { return (CDAudioShutdown(), 0); }, 0, 0, 1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.op(), s.result);
    // All three fields are compared after each step, so an operation that disturbs a field it
    // should leave alone is caught too.
    const CDAudioState state = CDAudioStateGet();
    EXPECT_EQ(state.RequestedTrack, s.track);
    EXPECT_EQ(state.PlayMode, s.mode);
    EXPECT_EQ(state.Silent, s.silent);
  }
}

// The list order decides between several matches: "gamedisc" fits two optical drives, and the
// earlier one wins.
TEST_F(CDAudioTest, TheDriveIsTheFirstOpticalOneWhoseNameBeginsWithTheVolumeName) {
  ComponentDiscDriveListOverride([] {
    return std::vector<ComponentDiscDrive>{{"/mnt/other", "OTHER DISC", true},
                                           {"/media/usb", "GameDisc", false},
                                           {"/media/cd", "GameDisc Vol 1", true},
                                           {"/media/cd2", "GAMEDISC", true}};
  });
  struct Case {
    const char* volume;
    bool found;
    const char* root;  // the choice afterwards
  };
  // The root column carries over from row to row. A failed search keeps the last choice, so "Disc"
  // still shows /media/cd, and the name longer than any drive's still shows /mnt/other.
  const Case cases[] = {
      {"gamedisc", true, "/media/cd"},  // letter case aside; the removable medium is no CD drive
      {"Disc", false, "/media/cd"},     // the name must begin with it; the choice stays
      {"GAMEDISC V", true, "/media/cd"},
      {"", true, "/mnt/other"},  // every name begins with nothing
      {"GameDisc Vol 1 and more", false, "/mnt/other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(CDAudioDriveFind(c.volume), c.found);
    EXPECT_EQ(CDAudioStateGet().DriveRoot, c.root);
  }
}

// The first call uses up the choice even when it finds nothing: after "NONE" fails, "GAME" is
// refused although its drive is present. A reset opens the choice again, and "game" then matches
// without regard to case.
TEST_F(CDAudioTest, OnlyTheRunsFirstNameSetChoosesADrive) {
  ComponentDiscDriveListOverride([] { return std::vector<ComponentDiscDrive>{{"/media/cd", "GAME", true}}; });
  EXPECT_FALSE(CDAudioDriveNameSet("NONE"));
  EXPECT_FALSE(CDAudioDriveNameSet("GAME"));
  EXPECT_EQ(CDAudioStateGet().DriveRoot, "");
  CDAudioReset();
  EXPECT_TRUE(CDAudioDriveNameSet("game"));
  EXPECT_EQ(CDAudioStateGet().DriveRoot, "/media/cd");
}

}  // namespace
}  // namespace kiru
