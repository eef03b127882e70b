// The game window's menus: the right-click pop-up menu of menu resource 106
// (app/resources/menu_resource.h), the save-slot, load-slot and font menus,
// the save-slot watcher, and the menu door that the game window calls
// (shell/doors.h). The menus are drawn by the main loop (platform/popup_menu.h).
//
// The commands of the slot and font menus are carried out here; the other
// commands of the pop-up menu are the game window's own (app/game_window.h).
//
// A save from the menu holds the game thread still while it writes: the
// engine's pause event is reset and the game's waits held (GameHoldBegin),
// the player asked, and the file written only once the game thread is
// parked at an instruction boundary or blocked in a wait; the hold ends on
// every road (OK, Cancel, a failed write).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/slot_menus.h"
#include "app/slot_watcher.h"
#include "platform/popup_menu.h"
#include "shell/doors.h"

namespace kiru {

class GameWindow;

class GameMenuDoor : public MenuDoor {
 public:
  // Over the process's game window, or the one given (tests).
  GameMenuDoor();
  explicit GameMenuDoor(GameWindow& window);
  ~GameMenuDoor() override;

  // Builds the menus (once) and gives the window its pop-up, slot and font
  // menus; starts the save-slot watcher on the save folder.
  void MenusBuild() override;
  // Tracks the pop-up menu at a client point; the chosen item comes back to
  // the window as WM_COMMAND.
  bool PopupMenuOpen(int32_t x, int32_t y) override;
  void WatcherStop() override;
  bool MenuMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;

  PopupMenu& Popup() { return popup_; }
  PopupMenu& SaveSlots() { return saveSlots_; }
  PopupMenu& LoadSlots() { return loadSlots_; }
  PopupMenu& Fonts() { return fonts_; }
  SaveSlotWatcher& Watcher() { return watcher_; }

 private:
  void Build();
  void StatesApply();
  void SlotSave(int32_t slot);
  void SlotLoad(int32_t slot);
  void FontChoose(uint32_t id);

  GameWindow& window_;
  bool built_ = false;
  int32_t facesSeen_ = 0;
  PopupMenu popup_;
  std::vector<std::unique_ptr<PopupMenu>> submenus_;
  PopupMenu saveSlots_;
  PopupMenu loadSlots_;
  PopupMenu fonts_;
  SlotMenus slots_{saveSlots_, loadSlots_};
  SaveSlotWatcher watcher_;
};

}  // namespace kiru
