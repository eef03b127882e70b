// Compiles arbitrary bytes (or reads them as a compiled file when they begin
// with the magic) and runs the result for a bounded number of steps.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <thread>

#include "platform/clock.h"
#include "script/compiler.h"
#include "script/engine.h"
#include "script/script_file.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"

namespace {

using namespace kiru;

constexpr int kStepLimit = 20000;

// Counts instructions (the step loop reads the window's input before each,
// and a few commands read it too) and asks the engine to quit when the limit
// is reached.
class StepBudget : public WindowDoor {
 public:
  WindowInput* Input() override {
    if (++steps >= kStepLimit) ApplicationGet().QuitRequested = true;
    return &input;
  }
  int steps = 0;
  WindowInput input;
};

// Waits of the scripts sleep on a virtual clock that this thread moves on.
// A run that goes on for a second of real time (a wait for input that never
// comes) is asked to quit, as the window thread would.
class ClockPump {
 public:
  ClockPump()
      : thread_([this] {
          uint32_t seen = 0;
          auto since = std::chrono::steady_clock::now();
          for (;;) {
            if (clock.Waiters() > 0) clock.Advance(50);
            const uint32_t run = runs.load();
            const auto now = std::chrono::steady_clock::now();
            if (run != seen) {
              seen = run;
              since = now;
            } else if (running.load() && now - since > std::chrono::seconds(1)) {
              ApplicationGet().QuitRequested = true;
            }
            std::this_thread::yield();
          }
        }) {
    ClockOverride(&clock);
    thread_.detach();
  }
  VirtualClock clock;
  std::atomic<uint32_t> runs{0};
  std::atomic<bool> running{false};

 private:
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ClockPump* pump = new ClockPump();
  static StepBudget* budget = new StepBudget();
  WindowDoorSlot().Set(budget);

  CompiledScript compiled;
  if (CompiledScriptMagicCheck(std::span<const uint8_t>(data, size))) {
    if (!CompiledScriptRead(std::span<const uint8_t>(data, size), compiled)) return 0;
  } else {
    CompilerMessageLog log;
    if (!ScriptCompile(reinterpret_cast<const char*>(data), size, compiled, log)) return 0;
    // A compiled text that passes the file checks comes back unchanged
    // through a compiled file.
    if (CompiledScriptValidate(compiled)) {
      CompiledScript back;
      if (!CompiledScriptRead(CompiledScriptWrite(compiled, true), back) || back.code != compiled.code ||
          back.pool != compiled.pool || back.items.size() != compiled.items.size()) {
        std::abort();
      }
    }
  }

  ScriptEngine& engine = ScriptEngineGet();
  Application& app = ApplicationGet();
  engine.Stack.Clear();
  app.QuitRequested = false;
  app.LoadRequest = false;
  app.TitleReturnRequest = false;
  app.ApplicationClosing = false;
  engine.InterruptBlockActive = 0;
  budget->steps = 0;

  Script* script = ScriptPush(engine);
  script->compiled = std::move(compiled);
  script->variables.resize(static_cast<size_t>(script->compiled.variableCount));
  script->name = "fuzz.krs";
  ++pump->runs;
  pump->running = true;
  ScriptStackRun(engine);
  pump->running = false;

  engine.Stack.Clear();
  app.QuitRequested = false;
  app.LoadRequest = false;
  app.TitleReturnRequest = false;
  return 0;
}
