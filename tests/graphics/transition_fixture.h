// What the transition tests share: a small screen whose back buffer shows an
// old picture and whose scene is one layer with a new picture, a clock on
// which sleeping moves the time on at once (drawing takes no time unless a
// test adds some), and an observer that records every step and present.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "platform/clock.h"
#include "shell/application.h"
#include "support/fresh_engine.h"

namespace kiru::test {

// Sleep moves the time on by exactly the time asked for.
class InstantClock : public Clock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override { now_ += ms; }
  // Time that passes while a step draws.
  void Add(uint32_t ms) { now_ += ms; }

 private:
  std::atomic<uint32_t> now_{5000};
};

// Pictures whose neighbouring pixels all differ.
inline uint32_t OldPixel(int32_t x, int32_t y) {
  return (static_cast<uint32_t>((x * 7 + y * 3) & 0xFF) << 16) | (static_cast<uint32_t>((x * 2 + 40) & 0xFF) << 8) |
         static_cast<uint32_t>((y * 5 + 10) & 0xFF);
}
inline uint32_t NewPixel(int32_t x, int32_t y) {
  return (static_cast<uint32_t>((255 - x * 3) & 0xFF) << 16) | (static_cast<uint32_t>((y * 9 + 100) & 0xFF) << 8) |
         static_cast<uint32_t>((x + y * 2 + 200) & 0xFF);
}

inline void Paint(Surface& s, uint32_t (*pixel)(int32_t, int32_t)) {
  for (int32_t y = 0; y < s.Height; ++y) {
    for (int32_t x = 0; x < s.Width; ++x) s.ColorRow(y)[x] = pixel(x, y);
  }
}

inline uint64_t Checksum(const Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t y = 0; y < s.Height; ++y) {
    for (int32_t x = 0; x < s.Width; ++x) {
      h ^= s.ColorRow(y)[x] & 0xFFFFFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

// The steps and presents of a transition, in order.
class Recorder : public TransitionObserver {
 public:
  struct Event {
    bool present = false;  // else a drawn step
    int32_t step = 0;      // the drawn step, or the last one drawn before the present
    ScreenRect rect;
    uint32_t time = 0;
    uint64_t sum = 0;
    bool outsideKept = true;  // nothing outside `outside` changed from the old picture
  };

  // Called on each drawn step with its number and how many steps were drawn before.
  std::function<void(int32_t step, int32_t index)> onStep;
  // Pixels outside this rectangle must keep the old picture at every present.
  ScreenRect outside{0, 0, 0, 0};
  bool checkOutside = false;
  // Whether a present records the back buffer's checksum.
  bool sums = true;

  void StepDrawn(int32_t step) override {
    const int32_t index = drawn_++;
    last_ = step;
    events.push_back({false, step, {}, ClockCurrent().Now(), 0, true});
    if (onStep) onStep(step, index);
  }
  void Presented(const WindowScreen& window, const ScreenRect& rect) override {
    Event e{true, last_, rect, ClockCurrent().Now(), sums ? Checksum(window.BackBuffer) : 0, true};
    if (checkOutside) {
      const Surface& b = window.BackBuffer;
      for (int32_t y = 0; y < b.Height && e.outsideKept; ++y) {
        for (int32_t x = 0; x < b.Width; ++x) {
          const bool inside = x >= outside.left && x < outside.right && y >= outside.top && y < outside.bottom;
          if (!inside && (b.ColorRow(y)[x] & 0xFFFFFF) != OldPixel(x, y)) {
            e.outsideKept = false;
            break;
          }
        }
      }
    }
    events.push_back(e);
  }

  // Forgets everything recorded (the step callback stays).
  void Clear() {
    events.clear();
    drawn_ = 0;
    last_ = -1;
  }

  std::vector<Event> Presents() const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.present) out.push_back(e);
    }
    return out;
  }
  std::vector<int32_t> DrawnSteps() const {
    std::vector<int32_t> out;
    for (const Event& e : events) {
      if (!e.present) out.push_back(e.step);
    }
    return out;
  }

  std::vector<Event> events;

 private:
  int32_t drawn_ = 0;
  int32_t last_ = -1;
};

// A w x h screen: the back buffer shows OldPixel, layer 0 holds NewPixel.
class TransitionScreenTest : public ::testing::Test {
 protected:
  void ScreenMake(int32_t w, int32_t h) {
    LayerListClear(*window.Layers);
    ASSERT_TRUE(WindowScreenSurfacesCreate(window, w, h));
    Paint(window.BackBuffer, OldPixel);
    GraphicLayer* layer = LayerCreate(*window.Layers, 0);
    ASSERT_TRUE(layer->Image.SurfaceCreate(w, h, 32));
    Paint(layer->Image, NewPixel);
    layer->Visible = 1;
    fresh.SurfaceCreate(w, h, 32);
    Paint(fresh, NewPixel);
  }
  void SetUp() override {
    ScreenMake(160, 96);
    TransitionObserverSet(&recorder);
  }
  void TearDown() override {
    TransitionObserverSet(nullptr);
    ParticleState = ParticleSettings{};
    EffectLayerTableClear();
  }

  bool ShowsNew() const { return Checksum(window.BackBuffer) == Checksum(fresh); }
  uint32_t Elapsed() { return clock.Now() - 5000; }

  ScopedApplication application;  // the settings each test changes
  InstantClock clock;
  ScopedClockOverride useClock{&clock};
  WindowScreen window;
  Surface fresh;  // the new picture alone
  Recorder recorder;
};

}  // namespace kiru::test
