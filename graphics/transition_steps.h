// The step arithmetic of the transitions and screen effects: how long a
// step lasts, how wide or far it reaches and how many steps a pattern takes,
// apart from any drawing. Times are milliseconds; the divisions are those of
// unsigned integers and truncate.
//
// The speed setting (TransitionModeValue) is 0 quarter, 1 half and 2 full
// step times; the timing variant (TransitionWaitType) is 0 and 1 step
// pacing (a time is the time of one step), 2 and more schedule pacing (a
// time is the whole transition's), and a negative value paces like 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kiru {

inline constexpr int32_t kTransitionTypeFirst = 1;
inline constexpr int32_t kTransitionTypeLast = 32;

// Whether the timing variant paces by a schedule (the time is the total).
inline bool TransitionSchedulePaced(int32_t waitType) { return waitType >= 2; }

// The time of a transition type when the script gives none: variant 0 takes
// the step times of the type, 1 the same except the crossfade's 1000 ms in
// all, every other variant 1000 ms for every type.
int32_t TransitionDefaultTime(int32_t type, int32_t waitType);

// The time under the speed setting: mode 0 divides by 4, 1 by 2 (a result of
// 0 becomes 1), 2 and any other mode keep it (so 0 stays 0).
uint32_t TransitionTimeScale(uint32_t time, int32_t mode);

// One channel of a blend: old + ((next - old) * weight) >> shift, the shift
// rounding toward minus infinity; weight 0 to 2^shift. Computed as
// (old * (2^shift - weight) + next * weight) >> shift, which is the same
// value without negative intermediates.
inline uint32_t ChannelMix(uint32_t old, uint32_t next, uint32_t weight, uint32_t shift) {
  return (old * ((1u << shift) - weight) + next * weight) >> shift;
}

// The three colour channels of two 0x00RRGGBB pixels blended as ChannelMix
// does; the fourth byte of the result is 0.
inline uint32_t PixelMix(uint32_t old, uint32_t next, uint32_t weight, uint32_t shift) {
  return (ChannelMix((old >> 16) & 0xFF, (next >> 16) & 0xFF, weight, shift) << 16) |
         (ChannelMix((old >> 8) & 0xFF, (next >> 8) & 0xFF, weight, shift) << 8) |
         ChannelMix(old & 0xFF, next & 0xFF, weight, shift);
}

// The adaptive crossfade: it runs in 2^level steps of stepTime each, chosen
// from the scaled step time and the speed setting so that it lasts about
// eight times the step time.
struct CrossfadeLevel {
  uint32_t level = 0;
  int32_t steps = 0;  // 2^level
  uint32_t stepTime = 0;
};
CrossfadeLevel CrossfadeLevelChoose(uint32_t stepTime, int32_t mode);
// How many steps the adaptive crossfade leaves out after a step that took
// `taken` ms, once that is its step time or more: mode 0 one for every whole
// step time taken, mode 1 one, mode 2 none.
int32_t CrossfadeStepsDropped(uint32_t taken, uint32_t stepTime, int32_t mode);

// Strips of the wipes and advance of the soft-edged wipes, with the step time
// they are paced by.
struct StripTuning {
  int32_t width = 0;
  uint32_t stepTime = 0;
};
// The wipes: 8-pixel strips; at full speed under step pacing long step times
// are cut into narrower, shorter steps at the same speed.
StripTuning WipeTune(uint32_t stepTime, int32_t waitType, int32_t mode);
// The soft-edged wipes: an advance of 8 pixels a step, tuned under step
// pacing by the speed setting (width is the advance).
StripTuning SoftWipeTune(uint32_t stepTime, int32_t waitType, int32_t mode);

// The quadrants: how far the pieces move per step on each axis and how many
// steps they take, from half the rectangle's width and height.
struct QuadrantSteps {
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t stepTime = 0;
  int32_t steps = 0;
};
QuadrantSteps QuadrantStepsChoose(int32_t halfWidth, int32_t halfHeight, uint32_t time, int32_t waitType, int32_t mode);

// The split wipes and openings: the strip width and step count over `span`
// (the rectangle's width or height by the member); schedule pacing takes the
// width from the rectangle's width for every member.
struct SplitSteps {
  int32_t width = 0;
  uint32_t stepTime = 0;
  int32_t steps = 0;
};
SplitSteps SplitStepsChoose(int32_t rectWidth, int32_t span, uint32_t time, int32_t waitType, int32_t mode);

// The push-outs: the next offset of the old picture after offset k, with the
// clock at offset `clock` (time since the start x distance / time): mode 0
// follows the clock; 2 follows it while it is less than 16 ms of travel
// ahead, else moves 33 ms of travel; 1 moves at most 33 ms of travel, then
// as 2. The offset always grows by at least one pixel.
int32_t PushOffsetNext(int32_t k, int64_t clock, int32_t distance, uint32_t time, int32_t mode);

// The tile order: indices 0 to count - 1, each swapped in turn with the
// entry at random mod count, the numbers drawn from `random` (0 to 32767).
// Empty when count is not positive or memory runs out.
std::vector<int32_t> TileOrderShuffle(int32_t count, int (*random)());

// A hard rule switches a pixel of grey g at step i (1 to 256) when
// g + i >= 255; a soft rule blends it with the weight returned (0 keeps the
// old pixel, 256 gives the new one).
inline bool RuleHardSwitched(int32_t grey, int32_t step) { return grey + step >= 255; }
inline int32_t RuleSoftWeight(int32_t grey, int32_t step) {
  const int32_t u = grey + 2 * step - 255;
  return u <= 0 ? 0 : u >= 256 ? 256 : u;
}

// A screen effect's steps: the pause of each step and the offsets of the
// picture, in order. False for a type outside 1 to 6.
struct EffectPlan {
  uint32_t pause = 0;
  std::vector<std::pair<int32_t, int32_t>> offsets;
};
bool EffectPlanMake(int32_t type, int32_t time, int32_t amplitude, int32_t waitType, EffectPlan& plan);

}  // namespace kiru
