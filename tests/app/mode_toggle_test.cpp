// The menu's mode toggles against the game thread: each toggle sent to a
// running key wait flips the mode once and ends that one wait, never the
// next, however the threads interleave (repeated many times on the test
// clock); presses counted before a toggle (the right click that opened the
// menu) cancel nothing of it, presses after it do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/game_window.h"
#include "script/command_fixture.h"
#include "script/engine.h"
#include "script/key_wait.h"
#include "shell/application.h"
#include "shell/game_wait.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/test_clock.h"
#include "support/window_door.h"

namespace kiru {
namespace {

class ModeToggleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (game.joinable()) {
      app.QuitRequested = true;
      GameWaitsWake();
      game.join();
    }
    window.WindowListenersClear();
    window.Input.Reset();
  }
  bool Waiting() { return window.ListenerKindRegistered(kListenerKindAreaList); }
  void Toggle(uintptr_t id) { window.WindowProc(WM_COMMAND, id, 0); }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::TestClock clock;  // by hand: an auto-mode wait never runs out by itself
  GameWindow& window = GameWindowGet();
  test::WindowBaseDoor door{window};
  std::thread game;
};

TEST_F(ModeToggleTest, EachToggleFlipsTheModeOnceAndEndsOneKeyWait) {
  const struct {
    const char* name;
    uintptr_t command;
    std::atomic<bool>& mode;
  } cases[] = {{"auto play", kCommandAutoMode, app.AutoMode},
               {"read text skipped (nothing read yet)", kCommandAlreadySkipMode, app.AlreadySkipMode}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kToggles = 200;
    std::atomic<int> ended{0};
    c.mode = false;
    game = std::thread([&] {
      while (!app.QuitRequested && ended.load() <= kToggles) {
        KeyWaitRun(engine);
        ended.fetch_add(1);
      }
    });
    bool on = false;
    for (int i = 0; i < kToggles; ++i) {
      ASSERT_TRUE(test::Eventually([&] { return ended.load() >= i && Waiting(); }));
      ASSERT_EQ(ended.load(), i) << "toggle " << i << " ended more than one wait";
      Toggle(c.command);
      on = !on;
      ASSERT_TRUE(test::Eventually([&] { return ended.load() >= i + 1 && Waiting(); }));
      ASSERT_EQ(ended.load(), i + 1) << "toggle " << i << " ended more than one wait";
      ASSERT_EQ(c.mode.load(), on) << "toggle " << i;
    }
    app.QuitRequested = true;
    GameWaitsWake();
    game.join();
    app.QuitRequested = false;
  }
}

TEST_F(ModeToggleTest, OnlyPressesAfterAToggleCancelIt) {
  const struct {
    const char* name;
    InputCounter GameInput::*press;
    bool beforeToggle;
    bool stillOn;
  } cases[] = {
      {"the right click that opened the menu", &WindowInput::RightPress, true, true},
      {"a right click after the toggle", &WindowInput::RightPress, false, false},
      {"a left click before the toggle", &WindowInput::LeftPress, true, true},
      {"a left click after the toggle", &WindowInput::LeftPress, false, false},
      {"the erase key before the toggle", &WindowInput::ErasePress, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh.Renew();
    window.Input.Reset();
    if (c.beforeToggle) (window.Input.*c.press).fetch_add(1);
    Toggle(kCommandSkipMode);
    ASSERT_TRUE(app.SkipMode);
    if (!c.beforeToggle) (window.Input.*c.press).fetch_add(1);
    // One instruction of a skippable script: the step loop applies the
    // cancel rules first.
    test::PushCompiled(engine, test::CompileText("Flag[1] = 1"))->skipMode = 1;
    ScriptStackRun(engine);
    EXPECT_EQ(engine.Flag[1], 1);
    EXPECT_EQ(app.SkipMode.load(), c.stillOn);
  }
}

}  // namespace
}  // namespace kiru
