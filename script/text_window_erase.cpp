// The erased text window (see text_window_erase.h).
#include "script/text_window_erase.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "platform/messages.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"

namespace kiru {

EraseWaitListener::EraseWaitListener(int32_t width, int32_t height, int32_t decideKey, int32_t eraseKey,
                                     bool pointerInside)
    : WindowListener(kListenerKindAreaList),
      width_(width),
      height_(height),
      decideKey_(decideKey),
      eraseKey_(eraseKey),
      focused_(pointerInside) {}

bool EraseWaitListener::Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x <= width_ && y <= height_; }

void EraseWaitListener::Choose(int32_t answer) {
  int32_t none = kNone;
  answer_.compare_exchange_strong(none, answer, std::memory_order_acq_rel);
  Answered.Set();
}

int EraseWaitListener::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_DESTROY:
      Choose(kClosed);
      break;
    case WM_MOUSEMOVE:
      // The game area takes the focus when the pointer comes over it; it
      // keeps it when the pointer leaves.
      if (Inside(LParamX(lParam), LParamY(lParam))) focused_ = true;
      break;
    case WM_LBUTTONDOWN:
      if (Inside(LParamX(lParam), LParamY(lParam))) {
        focused_ = true;
        Choose(kArea);
      }
      break;
    case WM_RBUTTONDOWN:
      Choose(kRightButton);
      break;
    case WM_KEYDOWN: {
      if ((lParam & KF_PREVIOUS_STATE_BIT) != 0) break;
      const auto key = static_cast<int32_t>(wParam);
      if (key == eraseKey_) {
        Choose(kEraseKey);
      } else if (key == decideKey_ && focused_) {
        Choose(kArea);
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

void TextWindowEraseWait(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  WindowDoor& window = WindowDoorGet();
  WindowScreen* screen = GameScreenGet();
  LayerList* list = engine.LayerList;
  const int32_t width = screen != nullptr ? screen->Width : app.WindowSize.width;
  const int32_t height = screen != nullptr ? screen->Height : app.WindowSize.height;

  // No menu saves (and, when so configured, no pop-up menu) meanwhile.
  const bool saveEnable = app.SaveEnable.exchange(false);
  const bool menuTaken = app.PopmenuDisableViewMode && window.PopupMenuTakeAway();

  std::vector<GraphicLayer*> hidden;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (screen != nullptr) screen->DrawingSuspended = 1;
    if (list != nullptr) {
      const int32_t groupCount = std::min<int32_t>(app.TextWindowGroupCount, kTextWindowGroupMax);
      for (int32_t i = 0; i < groupCount; ++i) {
        GraphicLayer* layer = LayerFind(*list, app.TextWindowGroup[i]);
        if (layer == nullptr || !layer->Visible) continue;
        layer->Visible = 0;
        hidden.push_back(layer);
      }
      DirtyRectAdd(*list, 0, 0, width, height);
    }
    if (screen != nullptr) screen->DrawingSuspended = 0;
  }
  FrameWait();

  if (!hidden.empty()) {
    int32_t x = 0;
    int32_t y = 0;
    window.MousePosition(x, y);
    const bool inside = x >= 0 && y >= 0 && x <= width && y <= height;
    EraseWaitListener listener(width, height, app.DecideKey, app.EraseKey, inside);
    GameWait wait(kWaitOnAllRequests);
    wait.ListenerWait(listener, listener.Answered, kInfinite);
  }

  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    for (GraphicLayer* layer : hidden) {
      layer->Visible = 1;
      LayerInvalidate(*layer);
    }
  }
  GameScreenRedraw();
  if (menuTaken) window.PopupMenuGiveBack();
  app.SaveEnable = saveEnable;
}

}  // namespace kiru
