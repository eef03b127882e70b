// Writes a contact sheet of a transition or screen effect for a person to
// look at: the pictures it presents, evenly picked from its first to its
// last, side by side in a grid.
//
//   transition_sheet TYPE OUT.png [options]
//
//   TYPE            1 to 32 (transitions), rule1 or rule2 (hard or soft rule
//                   image), effect1 to effect6 (shakes)
//   --size W H      the screen (default 320 240)
//   --frames N      pictures on the sheet (default 12)
//   --columns N     pictures per row (default 4)
//   --time MS       the transition's time (default: the type's own)
//   --wait-type N   TransitionWaitType (default 0)
//   --mode N        TransitionModeValue: 0 quarter, 1 half, 2 full (default 2)
//   --rect L T R B  the rectangle of the transition (default the screen)
//   --old FILE      the old picture (default a drawn one)
//   --new FILE      the new picture (default a drawn one)
//   --rule FILE     the rule image (default a ramp from the left)
//
// The transition runs on a clock on which sleeping takes no time, so the
// sheet shows every step the pattern draws, as a fast machine would.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/test_driver.h"
#include "shell/application.h"
#include "shell/util.h"

namespace {

using namespace kiru;

class InstantClock : public Clock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override { now_ += ms; }

 private:
  std::atomic<uint32_t> now_{0};
};

// Keeps copies of the chosen presents (all of them counted).
class Collector : public TransitionObserver {
 public:
  std::vector<size_t> wanted;  // indices of the presents to keep, ascending
  size_t count = 0;
  std::vector<std::vector<uint32_t>> kept;
  std::vector<uint32_t> times;
  std::vector<int32_t> steps;

  void StepDrawn(int32_t step) override { step_ = step; }
  void Presented(const WindowScreen& window, const ScreenRect&) override {
    const size_t index = count++;
    if (!std::binary_search(wanted.begin(), wanted.end(), index)) return;
    const Surface& b = window.BackBuffer;
    std::vector<uint32_t> picture(static_cast<size_t>(b.Width) * static_cast<size_t>(b.Height));
    for (int32_t y = 0; y < b.Height; ++y)
      std::memcpy(&picture[static_cast<size_t>(y) * b.Width], b.ColorRow(y), b.Width * 4u);
    kept.push_back(std::move(picture));
    times.push_back(ClockCurrent().Now());
    steps.push_back(step_);
  }

 private:
  int32_t step_ = -1;
};

struct Options {
  std::string type;
  std::string out;
  int32_t width = 320, height = 240;
  int32_t frames = 12, columns = 4;
  int32_t time = -1;
  int32_t waitType = 0, mode = 2;
  bool hasRect = false;
  ScreenRect rect;
  std::string oldFile, newFile, ruleFile;
};

bool Parse(int argc, char** argv, Options& o) {
  if (argc < 3) return false;
  o.type = argv[1];
  o.out = argv[2];
  auto number = [&](int& i, int32_t& v) {
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const long n = std::strtol(argv[++i], &end, 10);
    if (end == argv[i] || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
    v = static_cast<int32_t>(n);
    return true;
  };
  auto text = [&](int& i, std::string& v) {
    if (i + 1 >= argc) return false;
    v = argv[++i];
    return true;
  };
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    bool ok = false;
    if (a == "--size") {
      ok = number(i, o.width) && number(i, o.height);
    } else if (a == "--frames") {
      ok = number(i, o.frames);
    } else if (a == "--columns") {
      ok = number(i, o.columns);
    } else if (a == "--time") {
      ok = number(i, o.time);
    } else if (a == "--wait-type") {
      ok = number(i, o.waitType);
    } else if (a == "--mode") {
      ok = number(i, o.mode);
    } else if (a == "--rect") {
      o.hasRect = true;
      ok = number(i, o.rect.left) && number(i, o.rect.top) && number(i, o.rect.right) && number(i, o.rect.bottom);
    } else if (a == "--old") {
      ok = text(i, o.oldFile);
    } else if (a == "--new") {
      ok = text(i, o.newFile);
    } else if (a == "--rule") {
      ok = text(i, o.ruleFile);
    }
    if (!ok) return false;
  }
  return o.width >= 1 && o.height >= 1 && o.width <= 4096 && o.height <= 4096 && o.frames >= 1 && o.columns >= 1 &&
         o.mode >= 0 && o.mode <= 2;
}

// The drawn pictures: warm bands with a grid for the old one, cool rings for
// the new one, so that every pattern shows which is which.
uint32_t OldPicture(int32_t x, int32_t y, int32_t w, int32_t h) {
  const bool line = x % 40 == 0 || y % 40 == 0;
  if (line) return 0x202020;
  const uint32_t r = 160 + static_cast<uint32_t>(95 * x / std::max(w, 1));
  const uint32_t g = 60 + static_cast<uint32_t>(100 * y / std::max(h, 1));
  return (r << 16) | (g << 8) | 40;
}
uint32_t NewPicture(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double d = std::hypot(x - w / 2.0, y - h / 2.0);
  const bool ring = static_cast<int>(d) / 12 % 2 == 0;
  const uint32_t b = ring ? 230 : 150;
  const uint32_t g = 80 + static_cast<uint32_t>(120 * y / std::max(h, 1));
  return (30u << 16) | (g << 8) | b;
}

// A picture file, or the drawn picture; scaled by nearest pixel to w x h.
bool PictureMake(Surface& target, const std::string& file, int32_t w, int32_t h,
                 uint32_t (*drawn)(int32_t, int32_t, int32_t, int32_t)) {
  if (!target.SurfaceCreate(w, h, 32)) return false;
  // The file is the user's own, named on the command line: read as it is,
  // not looked up as a game's data file.
  Surface loaded;
  std::vector<uint8_t> bytes;
  if (!file.empty() && (!HostFileRead(file, bytes) || !loaded.SurfaceLoadMemory(bytes.data(), bytes.size()))) {
    return false;
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      target.ColorRow(y)[x] =
          file.empty() ? drawn(x, y, w, h) : loaded.ColorRow(y * loaded.Height / h)[x * loaded.Width / w] & 0xFFFFFF;
    }
  }
  return true;
}

uint32_t RampRule(int32_t x, int32_t, int32_t w, int32_t) {
  const uint32_t g = static_cast<uint32_t>(255 - 255 * x / std::max(w - 1, 1));
  return (g << 16) | (g << 8) | g;
}

// One run of the transition with a fresh screen and the same seed.
bool RunOnce(const Options& o, Collector& collector) {
  InstantClock clock;
  ScopedClockOverride useClock(&clock);
  WindowScreen window;
  if (!WindowScreenSurfacesCreate(window, o.width, o.height)) return false;
  if (!PictureMake(window.BackBuffer, o.oldFile, o.width, o.height, OldPicture)) return false;
  GraphicLayer* layer = LayerCreate(*window.Layers, 0);
  if (!PictureMake(layer->Image, o.newFile, o.width, o.height, NewPicture)) return false;
  layer->Visible = 1;
  Application& app = ApplicationGet();
  app.TransitionWaitType = o.waitType;
  app.TransitionModeValue = o.mode;
  RandomSeed(1);
  TransitionObserverSet(&collector);
  const ScreenRect* rect = o.hasRect ? &o.rect : nullptr;
  bool known = true;
  if (o.type == "rule1" || o.type == "rule2") {
    Surface rule;
    if (!PictureMake(rule, o.ruleFile, o.width, o.height, RampRule)) return false;
    UserTransitionRun(window, o.type == "rule1" ? 1 : 2, rule, o.time < 0 ? 1000 : o.time, rect);
  } else if (o.type.rfind("effect", 0) == 0) {
    EffectRun(window, std::atoi(o.type.c_str() + 6), o.time, 8);
  } else {
    const int32_t type = std::atoi(o.type.c_str());
    known = type >= 1 && type <= 32;
    TransitionRun(window, type, o.time, rect);
  }
  TransitionObserverSet(nullptr);
  return known;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: transition_sheet 1..32|rule1|rule2|effect1..effect6 OUT.png [--size W H] [--frames N] "
                 "[--columns N] [--time MS] [--wait-type N] [--mode N] [--rect L T R B] [--old FILE] [--new FILE] "
                 "[--rule FILE]\n");
    return 2;
  }
  // A first run counts the presents, a second keeps the chosen ones.
  Collector counting;
  if (!RunOnce(o, counting)) {
    std::fprintf(stderr, "transition_sheet: unknown type or unreadable picture\n");
    return 2;
  }
  if (counting.count == 0) {
    std::fprintf(stderr, "transition_sheet: the transition presented nothing\n");
    return 1;
  }
  Collector collector;
  const size_t frames = std::min<size_t>(static_cast<size_t>(o.frames), counting.count);
  for (size_t i = 0; i < frames; ++i) {
    collector.wanted.push_back(frames == 1 ? counting.count - 1 : i * (counting.count - 1) / (frames - 1));
  }
  collector.wanted.erase(std::unique(collector.wanted.begin(), collector.wanted.end()), collector.wanted.end());
  RunOnce(o, collector);

  constexpr int32_t kGap = 4;
  const int32_t n = static_cast<int32_t>(collector.kept.size());
  const int32_t columns = std::min(o.columns, n);
  const int32_t rows = (n + columns - 1) / columns;
  const int32_t sheetW = columns * o.width + (columns + 1) * kGap;
  const int32_t sheetH = rows * o.height + (rows + 1) * kGap;
  std::vector<uint32_t> sheet(static_cast<size_t>(sheetW) * static_cast<size_t>(sheetH), 0x404040);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t left = kGap + (i % columns) * (o.width + kGap);
    const int32_t top = kGap + (i / columns) * (o.height + kGap);
    for (int32_t y = 0; y < o.height; ++y) {
      std::memcpy(&sheet[static_cast<size_t>(top + y) * sheetW + left],
                  &collector.kept[i][static_cast<size_t>(y) * o.width], static_cast<size_t>(o.width) * 4u);
    }
    std::printf("picture %d: present %zu of %zu, after step %d, at %u ms\n", i + 1, collector.wanted[i] + 1,
                counting.count, collector.steps[i], collector.times[i]);
  }
  if (!PngFileWrite(o.out, sheet.data(), sheetW, sheetH)) {
    std::fprintf(stderr, "transition_sheet: cannot write %s\n", o.out.c_str());
    return 1;
  }
  return 0;
}
