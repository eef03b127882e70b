#include "graphics/display.h"

#include "graphics/frame_thread.h"
#include "platform/messages.h"

namespace kiru {

bool GraphicsInit(int32_t drawingMode) {
  // Both drawing modes compose by software for now; the platform's video
  // (on the main thread) shows the picture.
  (void)drawingMode;
  const bool displayReady = PlatformReady();
  FrameThreadGet().Start();
  return displayReady;
}

void GraphicsShutdown() { FrameThreadGet().Stop(); }

}  // namespace kiru
