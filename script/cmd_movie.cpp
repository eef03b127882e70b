// The movie commands (see cmd_movie.h).
#include "script/cmd_movie.h"

#include <mutex>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "script/engine.h"
#include "shell/application.h"
#include "sound/movie_player.h"

namespace kiru {

ScriptResult CommandMoviePlay(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 1) return std::nullopt;
  WindowScreen* window = GameScreenGet();
  MovieWindow size;
  if (window != nullptr) {
    size.width = window->Width;
    size.height = window->Height;
  } else {
    size.width = ApplicationGet().WindowSize.width;
    size.height = ApplicationGet().WindowSize.height;
  }
  // The scene does not draw over the movie.
  if (window != nullptr) window->MovieShowing.store(1, std::memory_order_release);
  const Script* top = engine.Stack.Top();
  MovieRun(size, args.Text(0), top != nullptr && top->skipMode != 0);
  if (window != nullptr) {
    // The scene replaces the movie's last picture at once (under the lock
    // from the flag on, so no pass of the frame thread shows a part of the
    // scene first).
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    window->MovieShowing.store(0, std::memory_order_release);
    if (window->Layers != nullptr) DirtyRectAdd(*window->Layers, 0, 0, window->Width, window->Height);
    ScreenUpdate(*window);
  }
  return std::nullopt;
}

ScriptResult CommandMovieVolume(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) MovieVolumeSet(args.Int(0));
  return ScriptValue::Int(MovieVolumeGet());
}

}  // namespace kiru
