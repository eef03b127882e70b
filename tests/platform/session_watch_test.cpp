// The session notifications from a stand-in login manager on a bus of the
// test's own: the session's Lock and Unlock and its Active changes arrive as
// WM_WTSSESSION_CHANGE with their codes, in order; a Lock of another
// session, a Lock sent by another connection than the login manager, and an
// Active that does not change bring nothing; without a bus nothing arrives
// and the watch still stops.
#include "platform/session_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "support/login_bus.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

class Recorder : public MessageTarget {
 public:
  std::vector<uintptr_t> codes;
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t) override {
    if (msg == WM_WTSSESSION_CHANGE) codes.push_back(wParam);
    return 0;
  }
};

// Serves the main loop until the condition holds, at most 30 s.
template <class Condition>
bool Within30s(Condition done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    MessagePumpWait(10);
  }
  return done();
}

class SessionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PlatformInit()); }
  void TearDown() override {
    SessionWatchStop();
    unsetenv("KIRU_LOGIN_BUS_ADDRESS");
  }
};

TEST_F(SessionWatchTest, TheLoginManagersSignalsArriveWithTheirCodes) {
  test::PrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
  test::StandInLogin login(bus.Address());
  ASSERT_TRUE(login.Ready());
  setenv("KIRU_LOGIN_BUS_ADDRESS", bus.Address().c_str(), 1);
  Recorder window;
  ASSERT_TRUE(SessionWatchStart(&window));
  // The watch has found its session and read whether it is active.
  ASSERT_TRUE(Within30s([&] { return login.SessionAsks() >= 1 && login.ActiveAsks() >= 1; }));

  login.ForeignLock(bus.Address());
  login.Lock(test::StandInLogin::kOtherSessionPath);
  login.Lock();
  login.Unlock();
  login.ActiveSet(true);  // active already: no change
  login.ActiveSet(false);
  login.ActiveSet(true);
  login.Unlock();  // the last one: everything before it has arrived with it
  const std::vector<uintptr_t> expected = {WTS_SESSION_LOCK, WTS_SESSION_UNLOCK, WTS_CONSOLE_DISCONNECT,
                                           WTS_CONSOLE_CONNECT, WTS_SESSION_UNLOCK};
  EXPECT_TRUE(Within30s([&] { return window.codes.size() >= expected.size(); }));
  EXPECT_EQ(window.codes, expected);
}

TEST_F(SessionWatchTest, WithoutABusNothingArrivesAndTheWatchStops) {
  test::TempDir nowhere("kiru-nobus");
  const std::string address = "unix:path=" + nowhere.Path("no-such-socket");
  setenv("KIRU_LOGIN_BUS_ADDRESS", address.c_str(), 1);
  Recorder window;
  EXPECT_TRUE(SessionWatchStart(&window));
  MessagePumpWait(50);
  SessionWatchStop();
  MessagePump();
  EXPECT_TRUE(window.codes.empty());
}

}  // namespace
}  // namespace kiru
