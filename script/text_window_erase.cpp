// The erased text window (see text_window_erase.h).
#include "script/text_window_erase.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "script/area.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"

namespace kiru {

// Hides the window group under the graphics lock, waits on a local area list with that lock
// released, then shows the layers again and restores the menu state. The list of hidden layers
// links the two halves, so just the layers this call switched off come back.
void TextWindowEraseWait(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  WindowDoor& window = WindowDoorGet();
  WindowScreen* screen = GameScreenGet();
  LayerList* list = engine.LayerList;
  // The same size serves both the redraw rectangle and the clickable picture area.
  const int32_t width = screen != nullptr ? screen->Width : app.WindowSize.width;
  const int32_t height = screen != nullptr ? screen->Height : app.WindowSize.height;

  // Made first, so that the window closing the waits from now on ends this one.
  AreaList areas;

  // No menu saves (and, when so configured, no pop-up menu) meanwhile.
  const bool saveEnable = app.SaveEnable.exchange(false);
  // Stays false when the setting is off, since the call is then skipped, and nothing is given back
  // at the end.
  const bool menuTaken = app.PopmenuDisableViewMode && window.PopupMenuTakeAway();

  std::vector<GraphicLayer*> hidden;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (screen != nullptr) screen->DrawingSuspended = 1;
    if (list != nullptr) {
      const int32_t groupCount = std::min<int32_t>(app.TextWindowGroupCount, kTextWindowGroupMax);
      for (int32_t i = 0; i < groupCount; ++i) {
        GraphicLayer* layer = LayerFind(*list, app.TextWindowGroup[i]);
        // A layer already invisible is not recorded, so it stays invisible after the wait.
        if (layer == nullptr || !layer->Visible) continue;
        layer->Visible = 0;
        hidden.push_back(layer);
      }
      DirtyRectAdd(*list, 0, 0, width, height);
    }
    if (screen != nullptr) screen->DrawingSuspended = 0;
  }
  FrameWait();

  // With nothing hidden just the wait is skipped; the menu state below is still restored.
  if (!hidden.empty()) {
    if (Area* picture = areas.AreaCreate(0)) AreaRectSet(*picture, 0, 0, width, height);
    if (Area* key = areas.AreaCreate(1)) AreaKeySet(*key, app.EraseKey);
    if (Area* right = areas.AreaCreate(2)) AreaButtonSet(*right, kAreaButtonRight);
    areas.AreaWait();
    areas.AreaListClear();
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
  // Restores the earlier value instead of true, so saves that were already disabled stay disabled.
  app.SaveEnable = saveEnable;
}

}  // namespace kiru
