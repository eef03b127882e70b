// The drawing and transition commands (see cmd_transition.h).
#include "script/cmd_transition.h"

#include <mutex>

#include "graphics/compose.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "platform/clock.h"
#include "script/engine.h"
#include "shell/application.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// How often DrawStop looks whether the frame thread has captured the screen.
constexpr uint32_t kCapturePollMs = 10;

// The frozen screen ends: the frame thread shows the scene from its next pass.
void DrawingResume(WindowScreen& window) { window.DrawingSuspended.store(0, std::memory_order_release); }

// Whether a skip input may end the coming transition: the running script is
// skippable.
void SkippableSet(ScriptEngine& engine, WindowScreen& window) {
  const Script* top = engine.Stack.Top();
  window.TransitionSkippable.store(top != nullptr && top->skipMode != 0 ? 1 : 0, std::memory_order_release);
}

// Waits until the frame thread has captured the screen (it clears the
// request after the capture), unless drawing is suspended already.
void CaptureAwait(WindowScreen& window) {
  LayerList* list = window.Layers.get();
  if (list == nullptr) return;
  const Application& app = ApplicationGet();
  {
    Lock hold(GraphicsLockGet());
    list->CaptureRequested = 1;
  }
  for (;;) {
    {
      Lock hold(GraphicsLockGet());
      if (list->CaptureRequested == 0) return;
    }
    if (window.DrawingSuspended.load(std::memory_order_acquire) || app.QuitRequested.load()) return;
    SleepMs(kCapturePollMs);
  }
}

// After a load made while drawing was suspended: the loaded scene comes in
// with transition 1. True when that was the case.
bool LoadedSceneShow(ScriptEngine& engine) {
  if (!engine.LoadedDuringDrawStop) return false;
  engine.LoadedDuringDrawStop = 0;
  TransitionRun(1, -1, nullptr);
  return true;
}

}  // namespace

ScriptResult CommandDrawStop(ScriptEngine&, int32_t, const Operand*) {
  WindowScreen* window = GameScreenGet();
  if (window == nullptr) return std::nullopt;
  if (Direct3DDrawingActive()) {
    CaptureAwait(*window);
  } else {
    DrawStopPrepare(*window);
  }
  ScreenRedraw(*window);
  window->DrawingSuspended.store(1, std::memory_order_release);
  return std::nullopt;
}

ScriptResult CommandDrawStart(ScriptEngine& engine, int32_t, const Operand*) {
  if (LoadedSceneShow(engine)) return std::nullopt;
  WindowScreen* window = GameScreenGet();
  if (window == nullptr) return std::nullopt;
  DrawingResume(*window);
  FrameWait();
  return std::nullopt;
}

ScriptResult CommandTransition(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (LoadedSceneShow(engine)) return std::nullopt;
  WindowScreen* window = GameScreenGet();
  if (window == nullptr) return std::nullopt;
  if (SkipActiveCheck(engine)) {
    DrawingResume(*window);
    if (!ApplicationGet().SkipDrawSmooth) FrameWait();
    return std::nullopt;
  }
  SkippableSet(engine, *window);
  const int32_t type = args.Int(0);
  if (args.Count() == 1) {
    TransitionRun(type, -1, nullptr);
  } else if (args.Count() == 2) {
    TransitionRun(type, args.Int(1), nullptr);
  } else if (args.Count() == 6) {
    const ScreenRect rect{args.Int(2), args.Int(3), args.Int(4), args.Int(5)};
    TransitionRun(type, args.Int(1), &rect);
  }
  return std::nullopt;
}

ScriptResult CommandUserTransition(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  WindowScreen* window = GameScreenGet();
  if (window == nullptr) return std::nullopt;
  if (SkipActiveCheck(engine)) {
    DrawingResume(*window);
    FrameWait();
    return std::nullopt;
  }
  // A rule image that cannot be loaded has shown its error box; the
  // transition then shows the new scene at once.
  Surface rule;
  rule.SurfaceLoad(args.Text(1));
  SkippableSet(engine, *window);
  const int32_t type = args.Int(0);
  if (args.Count() == 2) {
    UserTransitionRun(type, rule, 1000, nullptr);
  } else if (args.Count() == 3) {
    UserTransitionRun(type, rule, args.Int(2), nullptr);
  } else if (args.Count() == 7) {
    const ScreenRect rect{args.Int(3), args.Int(4), args.Int(5), args.Int(6)};
    UserTransitionRun(type, rule, args.Int(2), &rect);
  }
  return std::nullopt;
}

ScriptResult CommandEffect(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.CountIn({1, 2, 3})) EffectRun(args.Int(0), args.Int(1, -1), args.Int(2, 5));
  return std::nullopt;
}

}  // namespace kiru
