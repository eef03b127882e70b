// The step loop in a tight loop: ten million assignments with an addition
// (Flag[1] = Flag[1] + 1), reported as instructions per second.
#include <benchmark/benchmark.h>

#include <string>

#include "script/compiler.h"
#include "script/engine.h"

namespace {

using namespace kiru;

constexpr int kStatements = 1000;
constexpr int kRounds = 10000;  // kStatements * kRounds assignments

void BM_ScriptAssignments(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < kStatements; ++i) text += "Flag[1] = Flag[1] + 1\n";
  CompilerMessageLog log;
  CompiledScript compiled;
  if (!ScriptCompile(text.data(), text.size(), compiled, log)) {
    state.SkipWithError("the script does not compile");
    return;
  }
  ScriptEngine& engine = ScriptEngineGet();
  engine.Stack.Clear();
  Script* script = ScriptPush(engine);
  script->compiled = compiled;
  script->variables.resize(static_cast<size_t>(compiled.variableCount));

  int64_t instructions = 0;
  for (auto _ : state) {
    engine.Flag[1] = 0;
    for (int round = 0; round < kRounds; ++round) {
      script->pc = 0;
      ScriptStepRun(engine);
    }
    benchmark::DoNotOptimize(engine.Flag[1]);
    // A marker and an expression instruction per statement.
    instructions += int64_t{2} * kStatements * kRounds;
  }
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["Flag[1]"] = engine.Flag[1];
  engine.Stack.Clear();
}
BENCHMARK(BM_ScriptAssignments)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
