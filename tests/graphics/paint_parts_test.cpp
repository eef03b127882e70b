#include "graphics/paint_parts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace kiru {
namespace {

// Each part writes its own slots, with plain stores: the caller must see
// every one of them, each written once, whatever share the helper took and
// whether it was told ahead or came at all.
void CallsPaintEveryPartOnce(uint32_t salt) {
  std::vector<uint32_t> slots;
  for (uint32_t call = 0; call < 400; ++call) {
    const size_t parts = call % 37;
    if (call % 3 == 0) PaintPartsAhead();
    if (call % 7 == 0) {
      PaintPartsAheadCancel();
      continue;
    }
    slots.assign(parts * 16, 0);
    auto part = [&slots, call, salt](size_t i) {
      for (size_t j = 0; j < 16; ++j) slots[i * 16 + j] += call ^ salt ^ static_cast<uint32_t>(i);
    };
    PaintParts(parts, part);
    for (size_t i = 0; i < parts; ++i) {
      for (size_t j = 0; j < 16; ++j) {
        ASSERT_EQ(slots[i * 16 + j], call ^ salt ^ static_cast<uint32_t>(i)) << "call " << call << " part " << i;
      }
    }
  }
}

TEST(PaintPartsTest, EveryPartIsPaintedOnceAndSeenByTheCaller) { CallsPaintEveryPartOnce(0); }

// Two threads at once: one has the helper, the other paints alone.
TEST(PaintPartsTest, CallsFromTwoThreadsAtOnceEachPaintEveryPart) {
  std::thread other([] { CallsPaintEveryPartOnce(0x5A5A5A5Au); });
  CallsPaintEveryPartOnce(0x0F0F0F0Fu);
  other.join();
}

}  // namespace
}  // namespace kiru
