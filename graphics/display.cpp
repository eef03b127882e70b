/*
 * Stores the requested drawing mode, then switches the accelerated road on or off once the
 * window's renderer is known. GraphicsInit has to come first, because a missing renderer is
 * reported to the player only if the stored mode is 1.
 */
#include "graphics/display.h"

#include <atomic>
#include <cstdio>

#include "graphics/accelerated.h"
#include "graphics/frame_thread.h"
#include "platform/messagebox.h"
#include "platform/messages.h"

namespace kiru {

namespace {

std::atomic<int32_t> g_drawingMode{0};
std::atomic<bool> g_boxShown{false};

}  // namespace

bool GraphicsInit(int32_t drawingMode) {
  g_drawingMode = drawingMode;
  const bool displayReady = PlatformReady();
  // Starts even when the platform is not ready; the result only informs the caller.
  FrameThreadGet().Start();
  return displayReady;
}

bool GraphicsAccelerationAsked() { return g_drawingMode.load() == 1; }

bool DisplayDeviceCreate(MessageTarget* owner, const std::string& renderer, const std::string& why) {
  if (!renderer.empty()) {
    AcceleratedRoadInstall(true);
    std::fprintf(stderr, "kiru: drawing with OpenGL (%s)\n", renderer.c_str());
    return true;
  }
  AcceleratedRoadInstall(false);
  if (!GraphicsAccelerationAsked()) {
    std::fprintf(stderr, "kiru: drawing in software\n");
    return false;
  }
  std::fprintf(stderr, "kiru: drawing in software (%s)\n", why.empty() ? "no OpenGL context" : why.c_str());
  // exchange returns the old value, so only the first failing call gets false and shows the box.
  if (!g_boxShown.exchange(true)) {
    MessageBoxShow(owner, "PixelShader Not Found\n\nThe graphic mode is made the ordinary mode.",
                   "Direct3D DeviceCreateError", MB_OK | MB_ICONWARNING);
  }
  return false;
}

void GraphicsShutdown() {
  // Stopped first, since the thread may still be drawing through the road removed next.
  FrameThreadGet().Stop();
  AcceleratedRoadInstall(false);
}

}  // namespace kiru
