// The step loop on the running engine's path: the game window's input door
// installed and a read-text buffer behind the script, as every script the
// engine loads has.
//
// "loop/side_by_side": ten million rounds of a loop of arithmetic, an
// assignment and a conditional jump back, against the same loop on an array
// in Lua 5.4 and Python 3 (each run by its interpreter, which times its own
// loop; one that is not installed is left out with a note). The times are
// processor times of the running thread or process, so a busy machine
// stretches them less. "BM_ScriptAssignments": ten million assignments with
// an addition, reported as instructions per second.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/game_window.h"
#include "bench/side_by_side.h"
#include "script/cmd_control.h"
#include "script/compiler.h"
#include "script/engine.h"
#include "script/variables.h"
#include "shell/doors.h"

namespace {

using namespace kiru;
using kiru::bench::kSideBySide;

constexpr int32_t kLoopRounds = 10000000;

// The loop in each language; all three end with the same two values.
const std::string kKiruLoop =
    "Top\n"
    "Flag[1] = Flag[1] + 1\n"
    "Flag[2] = Flag[1] * 3 - Flag[2] / 2\n"
    "If(Flag[1] < " +
    std::to_string(kLoopRounds) + ") { ScriptJump(Top) }\n";

const std::string kLuaLoop = "local N = " + std::to_string(kLoopRounds) +
                             "\n"
                             "local F = {0, 0, 0}\n"
                             "local t0 = os.clock()\n"
                             "::top::\n"
                             "F[1] = F[1] + 1\n"
                             "F[2] = F[1] * 3 - F[2] // 2\n"
                             "if F[1] < N then goto top end\n"
                             "io.write(string.format('%.6f %d %d\\n', os.clock() - t0, F[1], F[2]))\n";

const std::string kPythonLoop =
    "import time\n"
    "def run():\n"
    "    N = " +
    std::to_string(kLoopRounds) +
    "\n"
    "    F = [0, 0, 0]\n"
    "    t0 = time.process_time()\n"
    "    while True:\n"
    "        F[1] = F[1] + 1\n"
    "        F[2] = F[1] * 3 - F[2] // 2\n"
    "        if not F[1] < N:\n"
    "            break\n"
    "    print('%.6f %d %d' % (time.process_time() - t0, F[1], F[2]))\n"
    "run()\n";

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The engine's path for a script: the game window's input door and a
// read-text buffer, as the loader gives every script.
class EngineScript {
 public:
  explicit EngineScript(const std::string& text) : door_(WindowDoorSlot(), &windowDoor_) {
    CompilerMessageLog log;
    if (!ScriptCompile(text.data(), text.size(), compiled_, log)) return;
    ItemNamesResolve(compiled_);
    ScriptEngine& engine = ScriptEngineGet();
    engine.Stack.Clear();
    script_ = ScriptPush(engine);
    script_->compiled = compiled_;
    script_->variables.resize(static_cast<size_t>(compiled_.variableCount));
    readFlags_.assign(compiled_.code.size(), 0);
    script_->readFlags = readFlags_.data();
  }
  ~EngineScript() {
    if (script_ != nullptr) script_->readFlags = nullptr;
    ScriptEngineGet().Stack.Clear();
  }

  bool Ready() const { return script_ != nullptr; }
  const CompiledScript& Compiled() const { return compiled_; }
  // Runs the script from its start until it ends.
  void Run() {
    ScriptEngine& engine = ScriptEngineGet();
    script_->pc = 0;
    while (script_->pc < script_->CodeCount() && engine.Stack.Top() == script_) {
      if (!ScriptStepRun(engine)) break;
    }
  }

 private:
  GameWindowDoor windowDoor_;
  ScopedDoor<WindowDoor> door_;
  CompiledScript compiled_;
  Script* script_ = nullptr;
  std::vector<uint8_t> readFlags_;
};

// The instructions one round of the loop runs: from the label's place to
// the jump back, both included.
int64_t LoopInstructions(const CompiledScript& c) {
  int32_t at = 0;
  if (!LabelFind(c, "Top", at)) return 0;
  int64_t count = 0;
  for (int32_t pc = at; pc < c.CodeCount();) {
    ++count;
    const ScriptItem* item = c.ItemAt(pc);
    if (item != nullptr && item->type == kItemCommand && std::string(c.ItemName(*item)) == "ScriptJump") break;
    pc += c.InstructionLength(pc);
  }
  return count;
}

struct Contender {
  double seconds = 0;
  long long f1 = 0;
  long long f2 = 0;
};

// Runs an interpreter on a program given on its command line; false when it
// is not there or printed no time.
bool InterpreterRun(const std::string& commandLine, Contender& out) {
  FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  const int read = std::fscanf(pipe, "%lf %lld %lld", &out.seconds, &out.f1, &out.f2);
  const int status = pclose(pipe);
  return read == 3 && status == 0;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

const bool kHaveLua = Have("lua5.4");
const bool kHavePython = Have("python3");

void LoopSideBySide(benchmark::State& state) {
  EngineScript script(kKiruLoop);
  if (!script.Ready()) {
    state.SkipWithError("the loop does not compile");
    return;
  }
  const int64_t perRound = LoopInstructions(script.Compiled());
  ScriptEngine& engine = ScriptEngineGet();
  double kiru = 0, lua = 0, python = 0;
  int64_t instructions = 0;
  bool agree = true;
  for (auto _ : state) {
    engine.Flag[1] = engine.Flag[2] = 0;
    const double start = ThreadSeconds();
    script.Run();
    kiru += ThreadSeconds() - start;
    instructions += perRound * kLoopRounds;
    if (engine.Flag[1] != kLoopRounds) agree = false;
    Contender c;
    if (kHaveLua) {
      if (InterpreterRun("lua5.4 -e " + Quoted(kLuaLoop), c)) {
        lua += c.seconds;
        agree &= c.f1 == engine.Flag[1] && c.f2 == engine.Flag[2];
      } else {
        state.SkipWithError("lua5.4 did not run the loop");
        return;
      }
    }
    if (kHavePython) {
      if (InterpreterRun("python3 -c " + Quoted(kPythonLoop), c)) {
        python += c.seconds;
        agree &= c.f1 == engine.Flag[1] && c.f2 == engine.Flag[2];
      } else {
        state.SkipWithError("python3 did not run the loop");
        return;
      }
    }
  }
  if (!agree) {
    state.SkipWithError("the loops do not end with the same values");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["kiru_s"] = kiru / n;
  state.counters["Minstr/s"] = static_cast<double>(instructions) / kiru * 1e-6;
  if (kHaveLua) {
    state.counters["lua_s"] = lua / n;
    state.counters["kiru/lua"] = kiru / lua;
  }
  if (kHavePython) {
    state.counters["python_s"] = python / n;
    state.counters["kiru/python"] = kiru / python;
  }
}
BENCHMARK(LoopSideBySide)->Name(std::string("loop") + kSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kStatements = 1000;
constexpr int kRounds = 10000;  // kStatements * kRounds assignments

void BM_ScriptAssignments(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < kStatements; ++i) text += "Flag[1] = Flag[1] + 1\n";
  EngineScript script(text);
  if (!script.Ready()) {
    state.SkipWithError("the script does not compile");
    return;
  }
  ScriptEngine& engine = ScriptEngineGet();
  int64_t instructions = 0;
  for (auto _ : state) {
    engine.Flag[1] = 0;
    for (int round = 0; round < kRounds; ++round) script.Run();
    benchmark::DoNotOptimize(engine.Flag[1]);
    // A marker and an expression instruction per statement.
    instructions += int64_t{2} * kStatements * kRounds;
  }
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["Flag[1]"] = engine.Flag[1];
}
BENCHMARK(BM_ScriptAssignments)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!kiru::bench::SideBySideInitialize(argc, argv)) return 1;
  kiru::bench::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nthe loop, %d rounds (processor time, median of the repetitions):\n", kLoopRounds);
  auto row = reporter.rows.find("loop");
  if (row == reporter.rows.end()) return 0;
  auto& v = row->second;
  std::printf("  kiru    %8.3f s  %7.1f M instructions/s\n", v["kiru_s"], v["Minstr/s"]);
  if (kHaveLua) {
    std::printf("  lua5.4  %8.3f s  kiru/lua    %5.2f\n", v["lua_s"], v["kiru/lua"]);
  } else {
    std::printf("  lua5.4  not installed: left out\n");
  }
  if (kHavePython) {
    std::printf("  python3 %8.3f s  kiru/python %5.2f\n", v["python_s"], v["kiru/python"]);
  } else {
    std::printf("  python3 not installed: left out\n");
  }
  return 0;
}
