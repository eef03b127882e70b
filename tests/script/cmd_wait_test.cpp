// Waits and timers on the virtual clock (ending on time, on every request
// flag and on skip input), random numbers over every range, integer
// trigonometry, text length and the reset of the flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "script/cmd_wait.h"
#include "shell/game_wait.h"
#include "shell/util.h"

namespace kiru {
namespace {

using test::Call;
using test::Operands;
using test::RecordingDoors;

// Calls the wait, timer, random, trigonometry, text-length and flag-reset handlers directly with
// hand-made operands and compares results and elapsed virtual time. SetUp pushes an empty compiled
// script first, because the wait handlers look at the running script's skip mode, which the tests
// set through `script`. IntOf unpacks integer results. Tests that depend on time make their own
// TestClock, so elapsed time starts at zero for each. The random source is shared beyond a single
// test, so an override has to be taken back at tear-down.
class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers read the running script (its skip mode).
    script = test::PushCompiled(engine, CompiledScript{});
  }
  // The override set by the small-range test captures that test's locals by reference, so it must
  // not outlive the test.
  void TearDown() override { RandomSourceOverride({}); }

  test::FreshEngine fresh;
  // These alias members of `fresh`, which therefore has to be declared first. The flag test goes
  // on using them after fresh.Renew().
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  // Belongs to the engine's current stack. After fresh.Renew() it has to be set again from a new
  // push.
  Script* script = nullptr;
};

// Records a missing or non-integer result as a failure. Without a value it returns INT32_MIN
// instead of reading the empty result. It uses EXPECT because the ASSERT macros need a function
// returning void.
int32_t IntOf(const ScriptResult& r) {
  EXPECT_TRUE(r.has_value());
  if (!r) return INT32_MIN;
  EXPECT_EQ(r->type, kValueInt);
  return r->value;
}

TEST_F(WaitTest, WaitEndsOnItsTimeAsAGameWait) {
  struct Case {
    const char* name;
    Operands ops;
    uint32_t ms;  // 0: no wait at all
  };
  Case cases[] = {
      {"250 ms", Operands().Int(250), 250}, {"100 ms", Operands().Int(100), 100}, {"1 ms", Operands().Int(1), 1},
      {"0 ms", Operands().Int(0), 0},       {"negative", Operands().Int(-5), 0},  {"no operand", Operands(), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestClock clock(test::TestClock::kRunning);
    std::atomic<int> blocked{0};
    // Keeps the highest count seen while the wait sleeps, so a wait that counted itself twice
    // would show as 2. With no sleep it stays 0.
    clock.WhileWaiting([&](uint32_t) { blocked = std::max(blocked.load(), GameWaitCount()); });
    Call(engine, CommandWait, c.ops);
    // The time is exact, not rounded up to whole slices: 250 ms ends at 250, not at 300.
    EXPECT_EQ(clock.Elapsed(), c.ms);
    EXPECT_EQ(blocked.load(), c.ms != 0 ? 1 : 0);
    EXPECT_EQ(GameWaitCount(), 0);
  }
}

TEST_F(WaitTest, WaitsEndWithinASliceOfARequestOrSkipInput) {
  struct Flag {
    const char* name;
    std::function<void(Application&)> set;
  };
  const Flag flags[] = {
      {"quit", [](Application& a) { a.QuitRequested = true; }},
      {"load", [](Application& a) { a.LoadRequest = true; }},
      {"title", [](Application& a) { a.TitleReturnRequest = true; }},
      {"closing", [](Application& a) { a.ApplicationClosing = true; }},
      {"skip mode (the script is skippable)", [](Application& a) { a.SkipMode = true; }},
  };
  for (const Flag& f : flags) {
    for (const bool timer : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (timer ? " TimerWait" : " Wait"));
      // A flag left set by the round before would end the next wait before its time.
      fresh.Renew();
      script = test::PushCompiled(engine, CompiledScript{});
      script->skipMode = 1;
      test::TestClock clock(test::TestClock::kRunning);
      // Set without waking the wait: it sees the flag at its next look, when
      // the slice that began at 100 ms ends.
      clock.At(150, [&] { f.set(app); });
      // The timer must be started first, since TimerWait on a timer that never started returns at
      // once. 15 is the highest valid index.
      if (timer) {
        Call(engine, CommandTimerStart, Operands().Int(15));
        Call(engine, CommandTimerWait, Operands().Int(15).Int(100000));
      } else {
        Call(engine, CommandWait, Operands().Int(100000));
      }
      EXPECT_GE(clock.Elapsed(), 150u);
      EXPECT_LT(clock.Elapsed(), 150 + kWaitSliceMs);
      // With slices of 100 ms the wait looks at 100 and 200, so a flag set at 150 is seen at 200.
      // The two bounds above would also accept an end at 160; this line fixes the slice grid.
      EXPECT_EQ(clock.Elapsed(), 2 * kWaitSliceMs);
    }
  }
}

TEST_F(WaitTest, SkipInputEndsAWaitOnlyInASkippableScript) {
  RecordingDoors services;
  for (const int32_t skipMode : {0, 1}) {
    SCOPED_TRACE(skipMode);
    script->skipMode = skipMode;
    // One press against none consumed is a click still to be dealt with. Both counters are set
    // anew in each round, because a wait under skip mode 0 consumes the click.
    services.input.LeftPress = 1;
    services.input.LeftConsumed = 0;
    test::TestClock clock(test::TestClock::kRunning);
    Call(engine, CommandWait, Operands().Int(300));
    if (skipMode == 0) {
      EXPECT_GE(clock.Elapsed(), 300u);
    } else {
      // The click was there before the wait began, so the wait ends without sleeping at all.
      EXPECT_EQ(clock.Elapsed(), 0u);
    }
  }
}

TEST_F(WaitTest, WaitCountsTheInputGivenMeanwhileAsDealtWith) {
  RecordingDoors services;
  for (const int32_t skipMode : {0, 2}) {
    SCOPED_TRACE(skipMode);
    script->skipMode = skipMode;
    GameInput& in = services.input;
    // Four different counts, so that a consumed counter copied from the wrong press counter would
    // show.
    in.DecidePress = 3;
    in.LeftPress = 4;
    in.RightPress = 5;
    in.ErasePress = 6;
    in.DecideConsumed = 0;
    in.LeftConsumed = 0;
    in.RightConsumed = 0;
    in.EraseConsumed = 0;
    test::TestClock clock(test::TestClock::kRunning);
    Call(engine, CommandWait, Operands().Int(10));
    // Under mode 0 the wait brings three consumed counters up to their press counters; under mode
    // 2 it leaves them alone.
    const bool consumed = skipMode != 2;
    EXPECT_EQ(in.DecideConsumed.load(), consumed ? 3 : 0);
    EXPECT_EQ(in.LeftConsumed.load(), consumed ? 4 : 0);
    EXPECT_EQ(in.RightConsumed.load(), consumed ? 5 : 0);
    // The erase input stays pending in both modes, although six presses are waiting.
    EXPECT_EQ(in.EraseConsumed.load(), 0);
  }
}

TEST_F(WaitTest, Timers) {
  // The clock starts at 5000, so the stamp of a started timer differs from 0, while Elapsed still
  // counts from 0.
  test::TestClock clock(test::TestClock::kRunning, 5000);
  // A timer that never started: no wait, 0.
  Call(engine, CommandTimerWait, Operands().Int(3).Int(1000));
  EXPECT_EQ(clock.Elapsed(), 0u);
  EXPECT_EQ(IntOf(Call(engine, CommandTimerGet, Operands().Int(3))), 0);

  Call(engine, CommandTimerStart, Operands().Int(3));
  EXPECT_EQ(app.ScriptTimerTable[3], 5000u);
  clock.Advance(150);
  EXPECT_EQ(IntOf(Call(engine, CommandTimerGet, Operands().Int(3))), 150);
  // The wait counts from the timer's start.
  Call(engine, CommandTimerWait, Operands().Int(3).Int(400));
  // 150 ms of the 400 had passed since the start, so only the other 250 are slept. Counting from
  // the call would give 550.
  EXPECT_EQ(clock.Elapsed(), 400u);
  const uint32_t after = clock.Elapsed();
  EXPECT_EQ(IntOf(Call(engine, CommandTimerGet, Operands().Int(3))), static_cast<int32_t>(after));
  Call(engine, CommandTimerWait, Operands().Int(3).Int(400));  // already past
  Call(engine, CommandTimerWait, Operands().Int(3).Int(-1));
  EXPECT_EQ(clock.Elapsed(), after);

  // Indices outside 0..15 and other operand counts change nothing.
  const auto before = app.ScriptTimerTable;
  Call(engine, CommandTimerStart, Operands().Int(16));
  Call(engine, CommandTimerStart, Operands().Int(-1));
  // Index 4 is valid here; the extra operand alone makes the call do nothing.
  Call(engine, CommandTimerStart, Operands().Int(4).Int(5));
  EXPECT_EQ(app.ScriptTimerTable, before);
  EXPECT_EQ(IntOf(Call(engine, CommandTimerGet, Operands().Int(16))), 0);
  EXPECT_EQ(IntOf(Call(engine, CommandTimerGet, Operands())), 0);
  Call(engine, CommandTimerWait, Operands().Int(3).Int(4000).Int(1));
  EXPECT_EQ(clock.Elapsed(), after);
  // Elapsed times are taken across the wrap of the clock.
  app.ScriptTimerTable[5] = 0xFFFFFF00u;
  // The stamp lies 0x100 before the wrap. With the clock at 5400 the unsigned difference is 5400 +
  // 256 = 5656.
  EXPECT_EQ(IntOf(Call(engine, CommandTimerGet, Operands().Int(5))), static_cast<int32_t>(clock.Now() + 0x100));
}

TEST_F(WaitTest, RandomInSmallRangesDrawsAsTheGeneratorGives) {
  struct Case {
    const char* name;
    Operands ops;
    std::vector<int> draws;
    int32_t want;
  };
  // Random(5) has six values: 32766 and 32767 are rejected and 17 gives 17 mod 6 = 5. Random(1, 3)
  // has three values from 2 up: 32766 is rejected and 7 gives 2 + 1 = 3. Random(-1) has a count of
  // 0, so it must return without drawing.
  Case cases[] = {
      {"no operand", Operands(), {1234}, 1234},
      {"Random(0)", Operands().Int(0), {32766}, 0},
      // 32767 mod 6 = 1: a draw of 32766 or more is drawn again.
      {"Random(5) rejects the top", Operands().Int(5), {32766, 32767, 17}, 5},
      {"Random(5)", Operands().Int(5), {32765}, 32765 % 6},
      // a + 1 to b + 1.
      {"Random(1, 3)", Operands().Int(1).Int(3), {32766, 7}, 2 + 7 % 3},
      {"Random(1, 3) lowest", Operands().Int(1).Int(3), {0}, 2},
      {"Random(10, 10)", Operands().Int(10).Int(10), {99}, 11},
      {"Random(-1) has no values", Operands().Int(-1), {}, 0},
      {"Random(-5) counts |n + 1| values", Operands().Int(-5), {9}, 9 % 4},
      {"Random(3, 0) counts |b - a + 1| values", Operands().Int(3).Int(0), {5}, 5 % 2 + 4},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t next = 0;
    RandomSourceOverride([&] { return next < c.draws.size() ? c.draws[next++] : 0; });
    EXPECT_EQ(IntOf(Call(engine, CommandRandom, c.ops)), c.want);
    // All listed draws must be used up, which shows that the rejected ones were really drawn.
    // After the list the source gives 0.
    EXPECT_EQ(next, c.draws.size());
  }
  // Three operands still give a result, but one of type none.
  const ScriptResult more = Call(engine, CommandRandom, Operands().Int(1).Int(2).Int(3));
  ASSERT_TRUE(more.has_value());
  EXPECT_EQ(more->type, kValueNone);
}

TEST_F(WaitTest, RandomOverWideRangesTerminatesAndStaysUniform) {
  // A fixed seed repeats the same sequence in each run, so the tolerances below cannot fail by
  // chance now and then.
  RandomSeed(12345);
  // 0..99999: every tenth of the range equally often, values above 32767
  // included.
  std::vector<int> tenths(10);
  constexpr int kDraws = 200000;
  for (int i = 0; i < kDraws; ++i) {
    const int32_t v = IntOf(Call(engine, CommandRandom, Operands().Int(99999)));
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 99999);
    ++tenths[v / 10000];
  }
  // Each tenth should get 20000 draws, give or take 2000. A single draw of at most 32767 would
  // leave the tenths from 40000 up empty.
  for (int t : tenths) EXPECT_NEAR(t, kDraws / 10, kDraws / 100);

  struct Wide {
    const char* name;
    Operands ops;
    // 64 bits, because high - low of the full range is 2^32 - 1 and would overflow int32_t.
    int64_t low, high;
  };
  Wide wides[] = {
      {"Random(32767)", Operands().Int(32767), 0, 32767},
      {"Random(65535)", Operands().Int(65535), 0, 65535},
      {"Random(INT32_MAX)", Operands().Int(INT32_MAX), 0, INT32_MAX},
      {"Random(-65536, 65535)", Operands().Int(-65536).Int(65535), -65535, 65536},
      {"Random(INT32_MIN, INT32_MAX)", Operands().Int(INT32_MIN).Int(INT32_MAX), INT32_MIN, INT32_MAX},
  };
  for (Wide& w : wides) {
    SCOPED_TRACE(w.name);
    // Both halves of the range are reached.
    const int64_t middle = w.low + (w.high - w.low) / 2;
    int below = 0;
    int above = 0;
    for (int i = 0; i < 4000; ++i) {
      const int64_t v = IntOf(Call(engine, CommandRandom, w.ops));
      ASSERT_GE(v, w.low);
      ASSERT_LE(v, w.high);
      (v <= middle ? below : above)++;
    }
    // An even split of 4000 draws has a standard deviation of about 32, so 200 leaves ample room.
    EXPECT_NEAR(below, 2000, 200);
    EXPECT_NEAR(above, 2000, 200);
  }
}

TEST_F(WaitTest, TrigonometryInThousandths) {
  struct Case {
    CommandHandler f;
    int32_t degrees;
    int32_t want;
  };
  // The results are not symmetric about zero: sin 30 gives 500 but sin -30 gives -499, and cos 180
  // gives -999. At 90 and -90 degrees the tangent gives the limits of int32_t, at 270 a value of
  // its own.
  const Case cases[] = {
      {CommandSin, 30, 500},        {CommandSin, -30, -499}, {CommandSin, 90, 1000},      {CommandSin, 45, 707},
      {CommandCos, 45, 707},        {CommandCos, 90, 0},     {CommandCos, 0, 1000},       {CommandCos, 180, -999},
      {CommandTan, 45, 1000},       {CommandTan, 0, 0},      {CommandTan, 90, INT32_MAX}, {CommandTan, 270, 1020007769},
      {CommandTan, -90, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(IntOf(Call(engine, c.f, Operands().Int(c.degrees))), c.want);
  }
  // A wrong operand count gives no result at all here, unlike Random, which returns one of type
  // none.
  EXPECT_FALSE(Call(engine, CommandSin, Operands()).has_value());
  EXPECT_FALSE(Call(engine, CommandCos, Operands().Int(1).Int(2)).has_value());
}

TEST_F(WaitTest, StringLengthInBytes) {
  // Three double-byte characters count as six.
  EXPECT_EQ(IntOf(Call(engine, CommandStringLength, Operands().Text("\x82\xa0\x82\xa2\x82\xa4"))), 6);
  EXPECT_EQ(IntOf(Call(engine, CommandStringLength, Operands().Text("abc"))), 3);
  EXPECT_EQ(IntOf(Call(engine, CommandStringLength, Operands().Text(""))), 0);
  // An unbound name, an integer and a missing operand all give the integer 0, not an empty result.
  EXPECT_EQ(IntOf(Call(engine, CommandStringLength, Operands().Unbound(kItemStringName))), 0);
  EXPECT_EQ(IntOf(Call(engine, CommandStringLength, Operands().Int(12345))), 0);
  EXPECT_EQ(IntOf(Call(engine, CommandStringLength, Operands())), 0);
}

TEST_F(WaitTest, FlagResetClearsFlagsAndHistoryOnly) {
  RecordingDoors services;
  // Engine and global tables are filled side by side. Only the engine's flags may go to 0; the
  // global flags and both string tables must keep their contents.
  engine.Flag[0] = 1;
  engine.Flag[65535] = 2;
  app.GlobalFlag[3] = 3;
  engine.String[4] = "s";
  app.GlobalString[5] = "g";
  Call(engine, CommandFlagReset, Operands());
  EXPECT_EQ(engine.Flag[0], 0);
  EXPECT_EQ(engine.Flag[65535], 0);
  EXPECT_EQ(app.GlobalFlag[3], 3);
  EXPECT_EQ(engine.String[4], "s");
  EXPECT_EQ(app.GlobalString[5], "g");
}

}  // namespace
}  // namespace kiru
