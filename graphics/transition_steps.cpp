/*
 * Works out step sizes, step times and step counts as plain arithmetic, keeping no state between
 * calls. Under step pacing the tuning functions trade distance against time: a step too long for
 * the speed setting is cut in both, so the motion gets finer at about the same speed. Under
 * schedule pacing the time stays whole, and the quadrants and split wipes size their steps from it
 * instead. Their callers ask once before drawing, store the returned step time and loop over the
 * returned count.
 */
#include "graphics/transition_steps.h"

#include <algorithm>
#include <new>

namespace kiru {

int32_t TransitionDefaultTime(int32_t type, int32_t waitType) {
  if (waitType != 0 && waitType != 1) return 1000;
  switch (type) {
    case 1:
      return 50;
    case 2:
      return waitType == 0 ? 100 : 1000;
    case 3:
    case 4:
    case 5:
    case 6:
      return 50;
    case 7:
    case 8:
    case 9:
    case 10:
      return 100;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      return 50;
    case 20:
      return 10;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
      return 100;
    // Types 29 to 32 and numbers outside the range end here as well.
    default:
      return 1000;
  }
}

uint32_t TransitionTimeScale(uint32_t time, int32_t mode) {
  if (mode == 0 || mode == 1) {
    const uint32_t scaled = mode == 0 ? time / 4 : time / 2;
    // Truncation would turn a time of 3 in mode 0 into 0, so the scaled modes return at least 1.
    return scaled == 0 ? 1 : scaled;
  }
  return time;
}

// Up to level 7 the bounds hold the step time to at most 264, 128 or 32 ms in modes 0, 1 and 2. A
// time of 100 gives 8 steps of 100 ms in mode 0 but level 5, 32 steps of 25 ms, in mode 2; both
// last 800 ms.
CrossfadeLevel CrossfadeLevelChoose(uint32_t s, int32_t mode) {
  uint32_t level = 8;
  if (mode == 0) {
    level = s < 66 ? 2 : s <= 264 ? 3 : s <= 528 ? 4 : s <= 1056 ? 5 : s <= 2112 ? 6 : s <= 4224 ? 7 : 8;
  } else if (mode == 1) {
    level = s < 32 ? 2 : s <= 128 ? 3 : s <= 256 ? 4 : s <= 512 ? 5 : s <= 1024 ? 6 : s <= 2048 ? 7 : 8;
  } else {
    level = s <= 32 ? 3 : s <= 64 ? 4 : s <= 128 ? 5 : s <= 256 ? 6 : s <= 512 ? 7 : 8;
  }
  CrossfadeLevel out;
  out.level = level;
  out.steps = 1 << level;
  // Level 3 keeps the step time, each level above it halves it, level 2
  // doubles it (the time of the whole crossfade stays about 8 s).
  out.stepTime = level == 2 ? s * 2 : s >> (level - 3);
  return out;
}

int32_t CrossfadeStepsDropped(uint32_t taken, uint32_t stepTime, int32_t mode) {
  if (taken < stepTime) return 0;
  // A step time of 0 gets past the test above and must be caught before the division. With 25 ms
  // steps, one that took 70 ms drops 2.
  if (mode == 0) return stepTime == 0 ? 0 : static_cast<int32_t>(std::min<uint32_t>(taken / stepTime, INT32_MAX));
  return mode == 1 ? 1 : 0;
}

StripTuning WipeTune(uint32_t t, int32_t waitType, int32_t mode) {
  StripTuning out{8, t};
  if (waitType >= 2 || mode != 2) return out;
  // Each lower bound divides down to 16 ms. A time of 100 gives 2 pixels every 25 ms, the speed of
  // 8 pixels every 100.
  if (t >= 128) {
    out = {1, t / 8};
  } else if (t >= 64) {
    out = {2, t / 4};
  } else if (t >= 32) {
    out = {4, t / 2};
  }
  return out;
}

StripTuning SoftWipeTune(uint32_t t, int32_t waitType, int32_t mode) {
  StripTuning out{8, t};
  if (waitType >= 2) return out;
  if (mode == 0) {
    // Short steps are merged: 5 ms becomes 40 ms with an advance of 64. The limit of four
    // doublings ends the loop for a time of 0, which never grows.
    for (int doubling = 0; doubling < 4 && out.stepTime < 32; ++doubling) {
      out.stepTime *= 2;
      out.width *= 2;
    }
  } else if (mode == 2) {
    if (t > 128) {
      out = {1, t / 8};
    } else if (t > 64) {
      out = {2, t / 4};
    } else if (t > 32) {
      out = {4, t / 2};
    } else if (t < 16) {
      out = {16, t * 2};
    }
  }
  return out;
}

namespace {

// The step time above which the quadrants, split wipes and openings halve
// their steps, by speed setting.
uint32_t HalvingThreshold(int32_t mode) { return mode == 0 ? 66 : mode == 1 ? 33 : 16; }

}  // namespace

QuadrantSteps QuadrantStepsChoose(int32_t hw, int32_t hh, uint32_t t, int32_t waitType, int32_t mode) {
  QuadrantSteps out;
  out.stepTime = t;
  const uint64_t uhw = static_cast<uint64_t>(std::max(hw, 0));
  const uint64_t uhh = static_cast<uint64_t>(std::max(hh, 0));
  if (TransitionSchedulePaced(waitType)) {
    // About 10 ms of travel per step, plus 1 so that the step is never 0. A half width of 320 over
    // 1000 ms gives 3 + 1 = 4 pixels, hence 80 steps.
    out.dx = static_cast<int32_t>(uhw * 10 / (static_cast<uint64_t>(t) + 1) + 1);
    out.dy = static_cast<int32_t>(uhh * 10 / (static_cast<uint64_t>(t) + 1) + 1);
  } else {
    uint64_t dx = 32;
    uint64_t dy = 32;
    // Step counts at the starting 32 pixels. Halves of 640 and 180 give 20 and 5; dx doubles twice
    // to 128, after which both axes take 5 steps.
    const uint64_t cx = uhw / 32;
    const uint64_t cy = uhh / 32;
    // The longer side takes larger steps, so that its step count stays below
    // 1.75 times the other's. A side under 32 pixels has no count to
    // balance against.
    if (cx > cy) {
      while (cy > 0 && (uhw * 100 / dx) / cy >= 175) dx *= 2;
    } else {
      while (cx > 0 && (uhh * 100 / dy) / cx >= 175) dy *= 2;
    }
    const uint32_t m = HalvingThreshold(mode);
    // Halving both distances together keeps their ratio. In mode 2 a time of 100 goes to 50, 25
    // and 12 while 32 pixels become 4; neither distance can fall below 1, so the divisions below
    // are valid.
    while (out.stepTime > m && dx >= 2 && dy >= 2) {
      dx /= 2;
      dy /= 2;
      out.stepTime /= 2;
    }
    out.dx = static_cast<int32_t>(dx);
    out.dy = static_cast<int32_t>(dy);
  }
  // The axis needing more steps sets the count. Remainders are dropped, and the result is 0 when
  // both halves are shorter than their step.
  out.steps = std::max(static_cast<int32_t>(uhh / static_cast<uint64_t>(out.dy)),
                       static_cast<int32_t>(uhw / static_cast<uint64_t>(out.dx)));
  return out;
}

SplitSteps SplitStepsChoose(int32_t rectWidth, int32_t span, uint32_t t, int32_t waitType, int32_t mode) {
  SplitSteps out;
  out.width = 64;
  out.stepTime = t;
  if (TransitionSchedulePaced(waitType)) {
    const uint64_t width = static_cast<uint64_t>(std::max(rectWidth, 0));
    out.width = static_cast<int32_t>(width * 10 / (static_cast<uint64_t>(t) + 1) + 1);
  } else {
    const uint32_t m = HalvingThreshold(mode);
    // In mode 2 a time of 100 ends at 8-pixel strips of 12 ms. The width stops at 1, which keeps
    // the division below valid.
    while (out.stepTime > m && out.width >= 2) {
      out.width /= 2;
      out.stepTime /= 2;
    }
  }
  out.steps = std::max(span, 0) / out.width;
  return out;
}

int32_t PushOffsetNext(int32_t k, int64_t l, int32_t distance, uint32_t time, int32_t mode) {
  const int64_t t = std::max<uint32_t>(time, 1);
  const int64_t j33 = static_cast<int64_t>(distance) * 33 / t;
  const int64_t j16 = static_cast<int64_t>(distance) * 16 / t;
  int64_t next = l;
  if (mode == 2 || mode == 1) {
    int64_t from = k;
    if (mode == 1) from = std::min<int64_t>(k + j33, l);
    // With 800 pixels in 1000 ms, j33 is 26 and j16 is 12. In mode 2 at offset 100, a clock at 110
    // is taken as it is, while one at 150 gives 126.
    next = l < from + j16 ? l : from + j33;
  }
  // A picture slower than a pixel per 33 ms still moves a pixel per frame.
  next = std::max<int64_t>(next, static_cast<int64_t>(k) + 1);
  // The result is not limited to distance, so it can pass the end of the travel.
  return static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
}

std::vector<int32_t> TileOrderShuffle(int32_t count, int (*random)()) {
  std::vector<int32_t> order;
  if (count <= 0) return order;
  try {
    order.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return {};
  }
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  for (int32_t i = 0; i < count; ++i) {
    // The draw must not be negative, as it becomes an index. Swapping keeps every tile in the
    // order exactly once.
    const int32_t r = random() % count;
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(r)]);
  }
  return order;
}

bool EffectPlanMake(int32_t type, int32_t time, int32_t amplitude, int32_t waitType, EffectPlan& plan) {
  // Clearing first means that an unknown type leaves an empty plan behind.
  plan = EffectPlan{};
  const int32_t b = amplitude;
  const uint32_t given = static_cast<uint32_t>(time <= 0 ? 1 : time);
  if (type >= 1 && type <= 4) {
    // Variant 1 spreads the time over the four offsets, so 400 gives 100 each; otherwise the time
    // is the pause itself, and a negative one becomes 100.
    plan.pause = waitType == 1 ? given / 4 : time >= 0 ? static_cast<uint32_t>(time) : 100;
    std::pair<int32_t, int32_t> first;
    std::pair<int32_t, int32_t> second;
    switch (type) {
      case 1:
        first = {0, b};
        second = {0, -b};
        break;
      case 2:
        first = {b, 0};
        second = {-b, 0};
        break;
      case 3:
        first = {b, -b};
        second = {-b, b};
        break;
      default:
        first = {b, b};
        second = {-b, -b};
        break;
    }
    // The list does not end at the resting position unless the amplitude is 0.
    plan.offsets = {first, second, first, second};
    return true;
  }
  if (type == 5 || type == 6) {
    plan.pause = waitType == 1 ? given / 12 : time >= 0 ? static_cast<uint32_t>(time) : 50;
    // Type 5 shakes half as far as type 6: an amplitude of 20 gives h 10 and q 5 against 20 and
    // 10.
    const int32_t h = type == 5 ? b / 2 : b;
    const int32_t q = type == 5 ? h / 2 : b / 2;
    plan.offsets = {{-h, -h}, {h, -h},  {-h, h}, {h, h},  {-q, -q}, {h, h},
                    {h, -h},  {-h, -h}, {-h, q}, {0, -h}, {-q, h},  {h, -h}};
    return true;
  }
  return false;
}

}  // namespace kiru
