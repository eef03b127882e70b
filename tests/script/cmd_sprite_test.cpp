// The sprite and particle commands, run as script text on a small scene.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "script/cmd_sprite.h"
#include "script/compiler.h"
#include "script_fixture.h"
#include "shell/application.h"
#include "shell/game_wait.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using test::ShowCell;

// A particle image of 16 x 16 whose cell group g is a (g + 2) x (g + 3) cell.
std::vector<uint8_t> ParticleImage(int groups) {
  std::vector<test::CellSpec> cells;
  for (int g = 0; g < groups; ++g) {
    if (g > 0) cells.push_back({});
    cells.push_back({0, 0, g + 2, g + 3, 100, 0, 0, 0});
  }
  return test::KrgEncode({test::BmpSolid(16, 16, 0xFFFFFF), {}, test::CellTableEncode(cells), 0, 64, false});
}

class SpriteCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.LayerList = &list;
    EffectLayerTableClear();
    ParticleState.Kind = kParticleNone;
    ParticleState.FrameSkip = 0;
    app.WindowSize = {64, 48};
    // Base layer 1: an image with three groups: one cell of 4 x 2; three
    // cells of 100 ms; one cell that sets the once-forward mode.
    GraphicLayer* base = LayerCreate(list, 1);
    test::SolidFill(base->Image, 16, 8, 0xFF0000);
    test::CellGroupsSet(base->Image, {{ShowCell(0, 0, 4, 2, 100)},
                                      {ShowCell(0, 0, 2, 2, 100), ShowCell(2, 0, 2, 2, 100), ShowCell(4, 0, 2, 2, 100)},
                                      {ShowCell(8, 0, 3, 3, 100, 4), ShowCell(0, 0, 1, 1, 100)}});
    LayerCreate(list, 5)->Visible = 1;
    dir.Write("snow.krg", ParticleImage(3));
  }
  void TearDown() override {
    ParticleState.Kind = kParticleNone;
    EffectLayerTableClear();
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
    LayerListClear(list);
  }

  void Run(const std::string& text) {
    CompiledScript compiled;
    CompilerMessageLog log;
    ASSERT_TRUE(ScriptCompile(text.data(), text.size(), compiled, log)) << text;
    test::PushCompiled(engine, compiled);
    ScriptStackRun(engine);
  }

  GraphicLayer* Layer(int32_t n) { return LayerFind(list, n); }
  Sprite* Numbered(int32_t layer, int32_t number) {
    GraphicLayer* l = Layer(layer);
    return l != nullptr ? NumberedSpriteFind(*l, number) : nullptr;
  }
  int32_t LiveSprites(int32_t layer) {
    int32_t n = 0;
    if (GraphicLayer* l = Layer(layer)) {
      for (int32_t i = 0; i < l->SpriteCount; ++i) n += l->Sprites[i] != nullptr;
    }
    return n;
  }

  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  LayerList list;
  test::TempDir dir;
  test::ScopedCurrentDirectory cd{dir.path()};
};

// ---- making sprites ----

TEST_F(SpriteCommandTest, CreateFormsShowTheBaseLayersCellGroup) {
  struct Case {
    const char* script;
    uint8_t visible;
    int32_t mode;
    int32_t w, h;
  };
  const Case cases[] = {
      {"SpriteCreate(5, 7, 3, 4, 1, 0)", 1, 2, 4, 2},
      {"SpriteCreateHide(5, 7, 3, 4, 1, 0)", 0, 0, 4, 2},
      {"SpriteCreateHide(5, 7, 3, 4, 1, 2)", 0, 4, 3, 3},  // the first cell's mode still applies
      {"SpriteCreate(5, 7, 3, 4, 1, 1)", 1, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LayerSpritesDeleteAll(*Layer(5));
    Run(c.script);
    ASSERT_EQ(LiveSprites(5), 1);
    const Sprite* s = Numbered(5, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Kind, kSpriteLayerImage);
    EXPECT_EQ(s->Surface, &Layer(1)->Image);
    EXPECT_EQ(s->Visible, c.visible);
    EXPECT_EQ(s->AnimMode, c.mode);
    EXPECT_EQ(s->X, 3);
    EXPECT_EQ(s->Y, 4);
    EXPECT_EQ(s->W, c.w);
    EXPECT_EQ(s->H, c.h);
    EXPECT_EQ(s->Owner, Layer(5));
  }
}

TEST_F(SpriteCommandTest, CreateReplacesTheNumberAndAMissingBaseOnlyDeletes) {
  Run("SpriteCreate(5, 7, 1, 1, 1, 0) SpriteCreate(5, 8, 0, 0, 1, 0) SpriteCreate(5, 7, 9, 9, 1, 1)");
  EXPECT_EQ(LiveSprites(5), 2);
  ASSERT_NE(Numbered(5, 7), nullptr);
  EXPECT_EQ(Numbered(5, 7)->X, 9);
  EXPECT_EQ(Numbered(5, 7)->W, 2);

  // A base layer that does not exist: the old sprite goes, none comes.
  Run("SpriteCreate(5, 7, 0, 0, 99, 0)");
  EXPECT_EQ(Numbered(5, 7), nullptr);
  EXPECT_EQ(LiveSprites(5), 1);
  // A character outside the base image's groups: the same.
  Run("SpriteCreate(5, 8, 0, 0, 1, 3)");
  EXPECT_EQ(LiveSprites(5), 0);
  // A missing layer or too few operands: nothing.
  Run("SpriteCreate(6, 1, 0, 0, 1, 0) SpriteCreate(5, 1, 0, 0, 1)");
  EXPECT_EQ(Layer(6), nullptr);
  EXPECT_EQ(LiveSprites(5), 0);
}

TEST_F(SpriteCommandTest, NumberedSpritesAreShownMovedAndDeleted) {
  // A sprite of the same number made by the engine itself is never found.
  auto own = std::make_unique<Sprite>();
  own->ScriptNumber = 7;
  own->Visible = 1;
  Sprite* unnumbered = LayerSpriteAdd(*Layer(5), std::move(own));
  Run("SpriteCreateHide(5, 7, 0, 0, 1, 0)");
  Sprite* s = Numbered(5, 7);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s, unnumbered);

  Run("SpriteShow(5, 7)");
  EXPECT_EQ(s->Visible, 1);
  list.DirtyRect = {};
  Run("SpriteMove(5, 7, -3, 11)");
  EXPECT_EQ(s->X, -3);
  EXPECT_EQ(s->Y, 11);
  EXPECT_FALSE(list.DirtyRect.Empty());
  Run("SpriteHide(5, 7)");
  EXPECT_EQ(s->Visible, 0);
  // Missing numbers, layers and operands change nothing.
  Run("SpriteShow(5, 8) SpriteShow(6, 7) SpriteShow(5) SpriteMove(5, 7, 1)");
  EXPECT_EQ(s->Visible, 0);
  EXPECT_EQ(s->X, -3);
  EXPECT_EQ(unnumbered->Visible, 1);

  Run("SpriteDelete(5, 7)");
  EXPECT_EQ(Numbered(5, 7), nullptr);
  EXPECT_EQ(LiveSprites(5), 1);
  EXPECT_TRUE(LayerSpriteContains(*Layer(5), unnumbered));
}

// ---- waiting for an animation ----

class MotionWaitTest : public SpriteCommandTest {
 protected:
  // Starts SpriteMotionWait(5, 7) on a thread.
  void WaitStart() {
    done = false;
    waiter = std::thread([this] {
      int32_t numbers[2] = {5, 7};
      Operand ops[2];
      ops[0].intAddress = &numbers[0];
      ops[1].intAddress = &numbers[1];
      CommandSpriteMotionWait(engine, 2, ops);
      done = true;
    });
  }
  // Blocks until the waiter has begun `n` timed waits in all, or has ended.
  void WaitEntries(uint64_t n) {
    while (clock.WaitsBegun() < n && !done.load()) std::this_thread::yield();
  }
  // One frame: the scene's animation moves on by `ms`, then the clock by the
  // poll interval; returns once the waiter has looked and waits again, or
  // has ended.
  void Frame(uint32_t ms) {
    const uint64_t before = clock.WaitsBegun();
    {
      std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
      LayerListTick(list, ms);
    }
    clock.Advance(kSpriteMotionPollMs);
    WaitEntries(before + 1);
  }
  void Join() {
    if (waiter.joinable()) waiter.join();
  }
  void TearDown() override {
    app.QuitRequested = true;
    GameWaitsWake();
    Join();
    SpriteCommandTest::TearDown();
  }

  test::TestClock clock{test::TestClock::kByHand, 5000};
  std::thread waiter;
  std::atomic<bool> done{false};
};

TEST_F(MotionWaitTest, OnceBackwardEndsWhenTheFirstCellShows) {
  Run("SpriteCreate(5, 7, 0, 0, 1, 1)");
  Sprite* s = Numbered(5, 7);
  ASSERT_NE(s, nullptr);
  s->AnimMode = 5;
  SpriteAnimationReset(s);
  ASSERT_EQ(s->CellIndex, 2);

  WaitStart();
  WaitEntries(1);
  const int32_t frames[] = {60, 60, 60, 60};  // cell 1 after the second, cell 0 after the fourth
  for (int32_t ms : frames) {
    EXPECT_FALSE(done.load()) << "cell " << s->CellIndex;
    Frame(ms);
  }
  Join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(s->CellIndex, 0);
}

TEST_F(MotionWaitTest, OnceForwardEndsOnTheLastCell) {
  Run("SpriteCreate(5, 7, 0, 0, 1, 1)");
  Sprite* s = Numbered(5, 7);
  ASSERT_NE(s, nullptr);
  s->AnimMode = 104;
  SpriteAnimationReset(s);
  WaitStart();
  WaitEntries(1);
  Frame(100);  // cell 1
  EXPECT_FALSE(done.load());
  Frame(100);  // cell 2, the last
  Join();
  EXPECT_EQ(s->CellIndex, 2);
}

TEST_F(MotionWaitTest, EndlessModesAndMissingSpritesReturnAtOnce) {
  struct Case {
    const char* script;
    int32_t mode;  // set on sprite 7 afterwards; -1 keeps the command's
  };
  const Case cases[] = {
      {"SpriteCreate(5, 7, 0, 0, 1, 1)", -1},      // loops forward (2)
      {"SpriteCreate(5, 7, 0, 0, 1, 1)", 3},       // loops backward
      {"SpriteCreate(5, 7, 0, 0, 1, 1)", 106},     // loops, adding cell times
      {"SpriteCreateHide(5, 7, 0, 0, 1, 1)", -1},  // stands still (0)
      {"SpriteCreate(5, 7, 0, 0, 1, 1)", 1},       // stands still
      {"SpriteCreate(5, 8, 0, 0, 1, 1)", 4},       // no sprite numbered 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    LayerSpritesDeleteAll(*Layer(5));
    Run(c.script);
    if (c.mode >= 0) {
      for (int32_t i = 0; i < Layer(5)->SpriteCount; ++i) Layer(5)->Sprites[i]->AnimMode = c.mode;
    }
    Run("SpriteMotionWait(5, 7) SpriteMotionWait(6, 7) SpriteMotionWait(5)");
    EXPECT_EQ(clock.WaitsBegun(), 0u);  // never slept
    EXPECT_EQ(GameWaitCount(), 0);
  }
}

TEST_F(MotionWaitTest, ARequestEndsAWaitThatWouldNeverEnd) {
  Run("SpriteCreate(5, 7, 0, 0, 1, 1)");
  Sprite* s = Numbered(5, 7);
  ASSERT_NE(s, nullptr);
  s->AnimMode = 4;  // once forward, but nothing moves the animation on
  WaitStart();
  WaitEntries(1);
  Frame(0);
  Frame(0);
  EXPECT_FALSE(done.load());
  app.QuitRequested = true;
  GameWaitsWake();
  Join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(s->CellIndex, 0);
}

TEST_F(MotionWaitTest, TheWaitEndsWhenItsSpriteGoes) {
  Run("SpriteCreate(5, 7, 0, 0, 1, 1)");
  Numbered(5, 7)->AnimMode = 4;
  WaitStart();
  WaitEntries(1);
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    LayerSpritesDeleteAll(*Layer(5));
  }
  clock.Advance(kSpriteMotionPollMs);
  Join();
  EXPECT_TRUE(done.load());
}

// ---- snow and petals ----

TEST_F(SpriteCommandTest, SnowSpawnsFlakesOfEachLayersGroupOnTheTicks) {
  Run("SnowEffect(\"snow.krg\", 100, 8, 0, 40, 30, 20, 21)");
  EXPECT_EQ(ParticleState.Kind, kParticleSnow);
  EXPECT_EQ(ParticleState.Interval(), 100);
  EXPECT_EQ(ParticleState.Countdown, 0);
  EXPECT_EQ(ParticleState.Area, (ScreenRect{8, 0, 40, 30}));
  EXPECT_EQ(EffectLayerTable[0], 20);
  EXPECT_EQ(EffectLayerTable[1], 21);
  EXPECT_EQ(EffectLayerTable[2], -1);
  ASSERT_NE(Layer(20), nullptr);
  ASSERT_NE(Layer(21), nullptr);

  // The first flakes come with the next tick, then one every 100 ms. (That
  // tick moves no particle, so the flakes are where they started.)
  list.ParticleSkipCounter = 1;
  LayerListTick(list, 16);
  EXPECT_EQ(LiveSprites(20), 1);
  EXPECT_EQ(LiveSprites(21), 1);
  EXPECT_EQ(Layer(20)->Visible, 1);
  for (int32_t layer : {20, 21}) {
    const Sprite& flake = *Layer(layer)->Sprites[0];
    const int32_t group = layer - 20;
    EXPECT_EQ(flake.Surface, &ParticleSurface);
    EXPECT_EQ(flake.W, group + 2);
    EXPECT_EQ(flake.H, group + 3);
    EXPECT_EQ(flake.Y, -flake.H);  // just above the top
    EXPECT_GE(flake.X, 8);
    EXPECT_LT(flake.X, 40);
  }
  for (int i = 0; i < 5; ++i) LayerListTick(list, 16);  // 96 ms
  EXPECT_EQ(LiveSprites(20), 1);
  LayerListTick(list, 16);
  EXPECT_EQ(LiveSprites(20), 2);

  // Without operands no new flakes come; those there fall out at the bottom.
  Run("Snow()");
  EXPECT_EQ(ParticleState.Kind, kParticleNone);
  EXPECT_EQ(EffectLayerTable[0], 20);
  for (int i = 0; i < 100; ++i) LayerListTick(list, 100);
  EXPECT_EQ(LiveSprites(20), 0);
  EXPECT_EQ(LiveSprites(21), 0);
  EXPECT_NE(Layer(20), nullptr);
}

TEST_F(SpriteCommandTest, SnowTakesTheFirstTenLayers) {
  Run("SnowEffect(\"snow.krg\", 50, 0, 0, 64, 48, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42)");
  for (int i = 0; i < kEffectLayerCount; ++i) EXPECT_EQ(EffectLayerTable[i], 30 + i);
  EXPECT_NE(Layer(39), nullptr);
  EXPECT_EQ(Layer(40), nullptr);
}

TEST_F(SpriteCommandTest, SnowWithUnusableValuesStartsNothing) {
  const char* scripts[] = {
      "SnowEffect(\"snow.krg\", 0, 0, 0, 64, 48, 20)",     // no interval
      "SnowEffect(\"snow.krg\", -5, 0, 0, 64, 48, 20)",    // negative interval
      "SnowEffect(\"snow.krg\", 100, 30, 0, 30, 48, 20)",  // no width to start in
      "SnowEffect(\"snow.krg\", 100, 0, 0, 64, 48)",       // no layer
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    Run(script);
    EXPECT_EQ(ParticleState.Kind, kParticleNone);
    EXPECT_EQ(EffectLayerTable[0], -1);
    EXPECT_EQ(Layer(20), nullptr);
  }
}

TEST_F(SpriteCommandTest, PetalsFallOnBufferedLayersAndStopWithTheirLayers) {
  Run("SakuraEffect(\"snow.krg\", 40, 22, 5)");
  EXPECT_EQ(ParticleState.Kind, kParticlePetals);
  EXPECT_EQ(ParticleState.Area, (ScreenRect{0, 0, 64, 48}));
  EXPECT_EQ(EffectLayerTable[0], 22);
  EXPECT_EQ(EffectLayerTable[1], 5);
  for (int32_t n : {22, 5}) {
    ASSERT_NE(Layer(n), nullptr);
    EXPECT_EQ(Layer(n)->EffectBuffer.Width, 64);
    EXPECT_EQ(Layer(n)->EffectBuffer.Height, 48);
  }
  list.ParticleSkipCounter = 1;  // no motion on this tick
  LayerListTick(list, 100);      // 100 ms at 40: three petals on each layer
  EXPECT_EQ(LiveSprites(22), 3);
  EXPECT_EQ(LiveSprites(5), 3);
  const Sprite& petal = *Layer(5)->Sprites[0];
  EXPECT_EQ(petal.W, 3);  // group 1 on the second layer
  EXPECT_GE(petal.X, -64);
  EXPECT_LE(petal.X, 128);
  EXPECT_LE(petal.Y, -petal.H);
  EXPECT_GE(petal.Y, -48 - petal.H);

  // Every call releases the effect buffers first.
  Run("SakuraEffect(\"snow.krg\", 40)");
  EXPECT_EQ(Layer(22)->EffectBuffer.Kind, kSurfaceEmpty);
  EXPECT_EQ(ParticleState.Kind, kParticlePetals);

  // Without operands the petal layers go at once.
  engine.TextWindowNumber = 5;
  engine.TextWindowLayer = Layer(5);
  Run("SakuraEffect()");
  EXPECT_EQ(ParticleState.Kind, kParticleNone);
  EXPECT_EQ(Layer(22), nullptr);
  EXPECT_EQ(Layer(5), nullptr);
  EXPECT_EQ(engine.TextWindowLayer, nullptr);
  for (int i = 0; i < kEffectLayerCount; ++i) EXPECT_EQ(EffectLayerTable[i], -1);
  EXPECT_NE(Layer(1), nullptr);
}

TEST_F(SpriteCommandTest, EffectsWithoutAnImageMakeNoParticles) {
  MessageBoxAnswersSet("ignore,ignore,ignore,ignore");
  Run("SnowEffect(\"none.krg\", 10, 0, 0, 64, 48, 20)");
  EXPECT_FALSE(test::BoxesTaken().empty());
  EXPECT_EQ(ParticleState.Kind, kParticleSnow);
  LayerListTick(list, 100);
  EXPECT_EQ(LiveSprites(20), 0);
}

}  // namespace
}  // namespace kiru
