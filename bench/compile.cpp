// Compiling a generated 1 MB script text: assignments, expressions with
// elements and calls, blocks, labels, text output and comments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/text.h"
#include "script/compiler.h"

namespace {

// Appends whole blocks until the text holds at least the requested bytes, so it may overshoot by
// part of a block. Numbering the labels by block keeps each one unique, and every block's closing
// jump names its own label.
std::string ScriptGenerate(size_t bytes) {
  std::string text;
  const std::string line = kiru::Utf8ToSjis("「こんにちは、データの世界へ。」");
  char buf[512];
  for (int block = 0; text.size() < bytes; ++block) {
    // The remainder keeps element indexes within 0 to 59999: block 59999 would read Flag[0]. This
    // piece stops inside StrOut's open quote, which the second piece closes after the Shift-JIS
    // line.
    std::snprintf(buf, sizeof buf,
                  "Scene%d\n"
                  "// block %d\n"
                  "Flag[%d] = Flag[%d] + %d * (Flag[Flag[2]] - 3) %% 7\n"
                  "String[%d] = String[1] + \"name\"\n"
                  "If(Flag[%d] > %d) {\n"
                  "\tStrOut(\"",
                  block, block, block % 60000, (block + 1) % 60000, block, block % 60000, block % 60000, block);
    text += buf;
    text += line;
    std::snprintf(buf, sizeof buf,
                  "\")\n"
                  "\tKeyWait()\n"
                  "} else {\n"
                  "\tWait(Random(10) + 1)\n"
                  "}\n"
                  "ScriptJump(Scene%d)\n",
                  block);
    text += buf;
  }
  return text;
}

void BM_ScriptCompile(benchmark::State& state) {
  // Generated before the loop, so that only compilation is timed.
  const std::string text = ScriptGenerate(1 << 20);
  for (auto _ : state) {
    kiru::CompiledScript compiled;
    kiru::CompilerMessageLog log;
    bool ok = kiru::ScriptCompile(text.data(), text.size(), compiled, log);
    benchmark::DoNotOptimize(ok);
    // A message fails the run even when compilation succeeds.
    if (!ok || !log.messages.empty()) state.SkipWithError("the generated script did not compile cleanly");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScriptCompile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
