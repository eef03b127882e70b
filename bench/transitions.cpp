// Software transitions at 640 x 480 and 1920 x 1080: the fixed crossfade
// (256 steps, each blending the whole screen) and the soft-edged diagonal
// wipe (each step blending a 255-pixel band on every row). Every step draws
// and presents as in the engine; the clock skips the pauses, so the time
// measured is the drawing alone. Reported per step: steps per second and
// the share of the 16 ms pacing slot one step takes (below 1 fits).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "platform/clock.h"
#include "shell/application.h"

namespace kiru {
namespace {

constexpr double kSlotMs = 16.0;

class InstantClock : public Clock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override { now_ += ms; }

 private:
  std::atomic<uint32_t> now_{0};
};

class StepCounter : public TransitionObserver {
 public:
  void StepDrawn(int32_t) override { ++steps; }
  int64_t steps = 0;
};

void Fill(Surface& s, uint32_t seed) {
  for (int32_t y = 0; y < s.Height; ++y) {
    uint32_t* row = s.ColorRow(y);
    for (int32_t x = 0; x < s.Width; ++x) row[x] = (static_cast<uint32_t>(x * 3 + y) * 2654435761u + seed) & 0xFFFFFF;
  }
}

// One transition per iteration on a fresh old picture.
void TransitionBench(benchmark::State& state, int32_t type, int32_t waitType, int32_t time) {
  const int32_t w = static_cast<int32_t>(state.range(0));
  const int32_t h = static_cast<int32_t>(state.range(1));
  InstantClock clock;
  ScopedClockOverride useClock(&clock);
  Application& app = ApplicationGet();
  app.TransitionWaitType = waitType;
  app.TransitionModeValue = 2;
  WindowScreen window;
  if (!WindowScreenSurfacesCreate(window, w, h)) {
    state.SkipWithError("no screen");
    return;
  }
  GraphicLayer* layer = LayerCreate(*window.Layers, 0);
  layer->Image.SurfaceCreate(w, h, 32);
  Fill(layer->Image, 17);
  layer->Visible = 1;
  StepCounter counter;
  TransitionObserverSet(&counter);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(window.BackBuffer, 99);
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    TransitionRun(window, type, time, nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  TransitionObserverSet(nullptr);
  app.TransitionWaitType = 0;
  const double msPerStep = counter.steps > 0 ? seconds * 1000.0 / static_cast<double>(counter.steps) : 0;
  state.counters["steps_per_s"] = msPerStep > 0 ? 1000.0 / msPerStep : 0;
  state.counters["ms_per_step"] = msPerStep;
  state.counters["slot_share"] = msPerStep / kSlotMs;
}

void BM_Crossfade(benchmark::State& state) { TransitionBench(state, 2, 1, 100000); }
void BM_SoftWipe(benchmark::State& state) { TransitionBench(state, 15, 0, -1); }

BENCHMARK(BM_Crossfade)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftWipe)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiru

BENCHMARK_MAIN();
