// Holding the game thread still (the menu save): a thread at its
// instruction boundaries parks, a thread blocked in a wait stays blocked
// when the wait ends, both go on when the hold ends, and a quit ends every
// park.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/application.h"
#include "shell/game_wait.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

TEST(GameHold, TheGameThreadParksAtItsNextStopAndGoesOnAfterTheHold) {
  test::ScopedApplication application;
  test::TestClock clock;
  const struct {
    const char* name;
    bool inWait;  // blocked in a 50 ms wait between its steps
  } cases[] = {{"at instruction boundaries", false}, {"in a wait that ends during the hold", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::thread game([&] {
      while (!stop && GameHoldPark()) {
        if (c.inWait) {
          GameWait wait;
          wait.Sleep(50);
        }
        steps.fetch_add(1);
      }
    });
    if (c.inWait) {
      ASSERT_TRUE(clock.Settle(1));  // blocked in its wait
    } else {
      ASSERT_TRUE(test::Eventually([&] { return steps.load() > 0; }));
    }
    GameHoldBegin();
    ASSERT_TRUE(test::Eventually([] { return GameHoldParked(); }));
    const int held = steps.load();
    // Time moves on and the wait runs out: still nothing goes on.
    clock.Advance(200);
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_EQ(steps.load(), held);
    EXPECT_TRUE(GameHoldParked());
    GameHoldEnd();
    EXPECT_FALSE(GameHoldParked());
    ASSERT_TRUE(test::Eventually([&] { return steps.load() > held; }));
    stop = true;
    if (c.inWait) {
      GameWaitsWake();
      clock.Advance(100);
    }
    game.join();
  }
}

TEST(GameHold, AQuitEndsThePark) {
  test::ScopedApplication application;
  GameHoldBegin();
  std::atomic<bool> parked{true};
  std::thread game([&] { parked = GameHoldPark(); });
  ASSERT_TRUE(test::Eventually([] { return GameHoldParked(); }));
  application.Get().QuitRequested = true;
  GameWaitsWake();
  game.join();
  EXPECT_FALSE(parked.load());
  GameHoldEnd();
}

}  // namespace
}  // namespace kiru
