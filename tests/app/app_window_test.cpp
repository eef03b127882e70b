// The application window: its requests on the main thread, the end of the
// engine through WM_DESTROY, and the session pause and resume.
#include "app/app_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "platform/messages.h"
#include "shell/already_data.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/system_data.h"
#include "support/engine_runner.h"

namespace kiru {
namespace {

using test::ReadOnlySaveDirectory;
using test::TempDir;

class ApplicationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PlatformInit());
    window_ = ApplicationWindowCreate();
    ASSERT_NE(window_, nullptr);
    Application& app = ApplicationGet();
    app.ApplicationWindow = window_;
    app.ApplicationClosing = false;
    // The folder has to be set before SystemDataLoad, which is handed the same application object
    // and would otherwise see the directory left by an earlier test.
    SaveDirectorySet(DirectoryGameForm(folder_.path()) + "\\", false);
    SystemDataLoad(app);  // arms the writer
    uint8_t* data = nullptr;
    ASSERT_TRUE(AlreadyDataEntryGet(AlreadyDataListGet(), "start.krs", 4, &data));
    data[2] = 1;
  }
  void TearDown() override {
    // The pause state and the registration live outside the fixture, so they are cleared here for
    // the next test. This also runs for tests that never registered, hence the ignored result.
    SessionPauseStateReset();
    SessionNotificationUnregister(window_);
  }
  // The application and the already-read list each keep their own directory and quiet flag. Both
  // pairs must change together, or one of the two files would still follow the old settings.
  static void SaveDirectorySet(const std::string& directory, bool quiet) {
    Application& app = ApplicationGet();
    app.SaveDataDirectory = directory;
    app.FileWriteFalseContinue = quiet;
    AlreadyDataListGet().directory = directory;
    AlreadyDataListGet().noRetry = quiet;
  }

  TempDir folder_{"kiru-appwindow"};
  MessageTarget* window_ = nullptr;
};

// Media and sound doors that log what the application window asks of them.
struct LoggingMediaDoors : MediaDoor, SoundDoor {
  explicit LoggingMediaDoors(std::vector<std::string>& log, MessageTarget* window = nullptr)
      : log(log), window(window) {}
  // A wrong window gets a different log entry, so comparing the log also checks which window was
  // passed.
  void MovieGraphCreate(MessageTarget* w) override { log.push_back(w == window ? "create" : "create elsewhere"); }
  void MovieGraphRelease() override { log.push_back("release"); }
  int32_t CDAudioCurrentTrack() override { return track; }
  void CDAudioStop() override { log.push_back("cd stop"); }
  void CDAudioPlay(int32_t t, int32_t mode) override {
    log.push_back("cd play " + std::to_string(t) + " mode " + std::to_string(mode));
  }
  // A fixed mode that should reappear in the "cd play" entry, showing that the mode read from the
  // door is handed back on resume.
  int32_t CDAudioPlayModeGet() override { return 3; }
  void SessionPause() override { log.push_back("sounds pause"); }
  void MidiPause() override { log.push_back("midi pause"); }
  void MidiResume() override { log.push_back("midi resume"); }
  void SessionResume(bool takeBack) override {
    log.push_back(takeBack ? "sounds resume, volumes back" : "sounds resume");
  }

  // Held by reference: the test's vector must outlive the doors, and clearing it in the test
  // clears it here.
  std::vector<std::string>& log;
  MessageTarget* window;
  int32_t track = 0;
};

TEST_F(ApplicationWindowTest, DestroyWritesBothFilesAndEndsTheLoop) {
  // Posted rather than sent, so the window handles it inside the loop. Nothing else here posts a
  // quit: the loop returns only because WM_DESTROY ends it.
  ASSERT_TRUE(MessagePost(window_, WM_DESTROY));
  EXPECT_EQ(MessageLoopRun(), 0);
  EXPECT_TRUE(ApplicationGet().ApplicationClosing);
  const auto system = folder_.ReadText("System.dat");
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(system->size() > kSystemDataHeaderSize, true);
  const auto already = folder_.ReadText("Already.dat");
  ASSERT_TRUE(already.has_value());
  EXPECT_EQ(already->compare(0, 11, "KRALREADY01"), 0);
}

TEST_F(ApplicationWindowTest, SaveRequestsAnswerWhetherTheFileWasWritten) {
  struct Case {
    bool readOnly;
    intptr_t expected;
  };
  // Each case gets a fresh folder, so a file written by the first cannot be mistaken for one from
  // the second. Quiet mode is on because a failed write is expected: for {true, 0} both sends
  // answer 0 and neither file exists.
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    SCOPED_TRACE(c.readOnly ? "read-only folder" : "writable folder");
    TempDir target("kiru-savetarget");
    SaveDirectorySet(c.readOnly ? ReadOnlySaveDirectory(target) : DirectoryGameForm(target.path()) + "\\", true);
    EXPECT_EQ(MessageSend(window_, SystemDataSaveMessage), c.expected);
    EXPECT_EQ(MessageSend(window_, AlreadyDataSaveMessage), c.expected);
    EXPECT_EQ(target.Exists("System.dat"), !c.readOnly);
    EXPECT_EQ(target.Exists("Already.dat"), !c.readOnly);
  }
}

class CountingWindow : public WindowObject {
 public:
  bool Create() override {
    creates++;
    createdOnMain = IsMainThread();
    return true;
  }
  bool Destroy() override {
    destroys++;
    destroyedOnMain = IsMainThread();
    return true;
  }
  int creates = 0;
  int destroys = 0;
  bool createdOnMain = false;
  bool destroyedOnMain = false;
};

TEST_F(ApplicationWindowTest, WindowObjectsAreMadeOnTheMainThread) {
  CountingWindow object;
  // The requests need this thread to be in MessageLoopRun, so the join comes after the loop;
  // joining first would leave both threads waiting. The worker posts the quit last, once both
  // requests have been answered.
  std::thread worker([&] {
    EXPECT_TRUE(WindowCreateRequest(&object));
    // The sender waited: the object is made by now.
    EXPECT_EQ(object.creates, 1);
    EXPECT_TRUE(WindowDestroyRequest(&object));
    EXPECT_EQ(object.destroys, 1);
    MessageQuitPost(0);
  });
  EXPECT_EQ(MessageLoopRun(), 0);
  worker.join();
  EXPECT_TRUE(object.createdOnMain);
  EXPECT_TRUE(object.destroyedOnMain);
  // A request without an object does nothing.
  EXPECT_EQ(MessageSend(window_, WindowCreateMessage, 0, 0), 0);
}

TEST_F(ApplicationWindowTest, MovieGraphRequestsReachTheMediaDoor) {
  std::vector<std::string> log;
  LoggingMediaDoors doors(log, window_);
  ScopedDoor<MediaDoor> media(MediaDoorSlot(), &doors);
  MessageSend(window_, MovieCreateMessage);
  // The quit is queued behind the release, so the loop still handles the release before it ends.
  MessagePost(window_, MovieReleaseMessage);
  MessageQuitPost(0);
  MessageLoopRun();
  EXPECT_EQ(log, (std::vector<std::string>{"create", "release"}));
}

// ---- Session pause and resume ------------------------------------------

TEST_F(ApplicationWindowTest, SessionNotificationsPauseOnceAndResumeWhenConnected) {
  std::vector<std::string> log;
  LoggingMediaDoors doors(log);
  doors.track = 5;
  // An alias, so setting track to 0 further down changes what the door reports.
  int32_t& track = doors.track;
  ScopedDoor<MediaDoor> media(MediaDoorSlot(), &doors);
  ScopedDoor<SoundDoor> sound(SoundDoorSlot(), &doors);

  // Not registered: nothing arrives.
  EXPECT_FALSE(SessionNotificationDeliver(WTS_SESSION_LOCK));
  EXPECT_TRUE(SessionNotificationRegister(window_));

  struct Step {
    uintptr_t code;
    std::vector<std::string> calls;
    bool paused;
    bool disconnected;
  };
  const std::vector<std::string> pause = {"sounds pause", "midi pause", "cd stop"};
  // The rows form one running sequence, each starting from the state the previous one left, so
  // they cannot be reordered. For example, the disconnect sets both flags, the later unlock
  // changes neither, and only the connect clears them. The volumes are taken back after an unlock
  // but not after a connect.
  const Step steps[] = {
      {WTS_SESSION_LOCK, pause, true, false},
      {WTS_SESSION_LOCK, {}, true, false},  // paused already
      {WTS_SESSION_UNLOCK, {"cd play 5 mode 3", "sounds resume, volumes back", "midi resume"}, false, false},
      {WTS_SESSION_UNLOCK, {}, false, false},  // not paused
      {WTS_CONSOLE_DISCONNECT, pause, true, true},
      {WTS_SESSION_LOCK, {}, true, true},    // a disconnect and a lock pause once
      {WTS_SESSION_UNLOCK, {}, true, true},  // still disconnected
      {3, {}, true, true},                   // other codes do nothing
      {WTS_CONSOLE_CONNECT, {"cd play 5 mode 3", "sounds resume", "midi resume"}, false, false},
      {WTS_CONSOLE_CONNECT, {}, false, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    log.clear();
    // Delivery succeeds even for rows that cause no calls: the result tells whether a window is
    // registered, not whether it acted.
    EXPECT_TRUE(SessionNotificationDeliver(steps[i].code));
    EXPECT_EQ(log, steps[i].calls);
    const SessionPauseState state = SessionPauseStateGet();
    EXPECT_EQ(state.paused, steps[i].paused);
    EXPECT_EQ(state.consoleDisconnected, steps[i].disconnected);
  }

  // Without a CD track the CD is left alone on both sides.
  track = 0;
  // Cleared once for the pair, so the expected list covers lock and unlock together, with neither
  // "cd stop" nor "cd play" in it.
  log.clear();
  SessionNotificationDeliver(WTS_SESSION_LOCK);
  SessionNotificationDeliver(WTS_SESSION_UNLOCK);
  EXPECT_EQ(log,
            (std::vector<std::string>{"sounds pause", "midi pause", "sounds resume, volumes back", "midi resume"}));

  EXPECT_TRUE(SessionNotificationUnregister(window_));
  EXPECT_FALSE(SessionNotificationDeliver(WTS_SESSION_LOCK));
}

}  // namespace
}  // namespace kiru
