// What compiling a long or deeply nested line costs: the bytes the compiler
// steps over and the memory it takes stay within a small multiple of the
// text, also for nesting far beyond what it follows (the part beyond the
// limit is refused without being looked at). The allocations of this test
// program are counted by its own operator new (not under ThreadSanitizer,
// whose runtime has the only one).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "script/compiled_script.h"
#include "script/compiler.h"

#if defined(__SANITIZE_THREAD__)
#define KIRU_ALLOCATIONS_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIRU_ALLOCATIONS_COUNTED 0
#endif
#endif
#ifndef KIRU_ALLOCATIONS_COUNTED
#define KIRU_ALLOCATIONS_COUNTED 1
#endif

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

}  // namespace

#if KIRU_ALLOCATIONS_COUNTED
void* operator new(size_t size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  const size_t live = gLive += malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  gLive -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
#endif

namespace kiru {
namespace {

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Counts the findings without keeping them.
class CountingReporter final : public CompilerReporter {
 public:
  bool Report(const CompilerMessage& message) override {
    if (message.text.rfind("Expression Nesting OverFlow", 0) == 0) ++nesting;
    ++count;
    return true;
  }
  int count = 0;
  int nesting = 0;
};

TEST(CompilerCost, StaysWithinASmallMultipleOfTheText) {
  // Far deeper than the 200 levels the compiler follows: each case is
  // refused once, at the limit.
  constexpr size_t kDeep = 40000;
  struct Case {
    const char* what;
    std::string text;
    bool refused;
    double memory;  // peak allocation per text byte
  } cases[] = {
      {"parentheses", "Flag[1] = " + Repeat("(", kDeep) + "1" + Repeat(")", kDeep) + " Wait(1)", true, 32},
      {"calls", "Flag[1] = " + Repeat("StringLength(", kDeep) + "\"a\"" + Repeat(")", kDeep), true, 32},
      {"elements", "Flag[1] = " + Repeat("Flag[", kDeep) + "1" + Repeat("]", kDeep), true, 32},
      {"arguments", "StrOut(" + Repeat("Random(1, ", kDeep) + "1" + Repeat(")", kDeep) + ")", true, 32},
      {"mixed", "Flag[1] = " + Repeat("( Random(\"q\", Flag[", kDeep) + "1" + Repeat("]) )", kDeep), true, 32},
      // A flat line of short operands: its compiled form alone (an item of
      // 16 bytes and a few code words for every two bytes or so) is many
      // times the text.
      {"sum", "Flag[1] = 1" + Repeat("+1", kDeep), false, 128},
      {"signs", "Flag[1] = 1" + Repeat(" * -1", kDeep), false, 128},
      {"argument list", "Random(1" + Repeat(",1", kDeep) + ")", false, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingReporter reporter;
    CompiledScript compiled;
    ScriptCompileCost cost;
    const size_t before = gLive.load();
    gPeak = before;
    ASSERT_TRUE(ScriptCompile(c.text.data(), c.text.size(), compiled, reporter, &cost));
    const double size = static_cast<double>(c.text.size());
    EXPECT_LE(static_cast<double>(cost.scanned), 16 * size);
    if (KIRU_ALLOCATIONS_COUNTED) {
      EXPECT_LE(static_cast<double>(gPeak.load() - before), c.memory * size);
    }
    EXPECT_EQ(reporter.nesting, c.refused ? 1 : 0);
    EXPECT_GT(compiled.CodeCount(), 0);
  }
}

}  // namespace
}  // namespace kiru
