// Pop-up menus drawn by the main loop: a model of items (command ids,
// texts, check marks, greyed items, separators and submenus) and its modal
// loop, drawn over the owner's window with the message boxes' fonts
// (platform/modal_ui.h).
//
// A menu is tracked from a point of the owner's picture. While it is up the
// main loop keeps serving (sent and posted messages, frames, timers), the
// picture keeps being presented behind it, and the owner hears what a
// system menu tells its window:
//   WM_ENTERMENULOOP (wParam 1: a pop-up menu) before it opens,
//   WM_INITMENUPOPUP (wParam the PopupMenu*, lParam the item's position in
//     its parent, 0 for the menu itself) each time a menu of the tree is
//     about to open, so the owner can set checks and greyed items,
//   WM_EXITMENULOOP after it has closed,
// and then, when an item was chosen, WM_COMMAND with its id (posted).
//
// The player's rules: the pointer highlights the item under it and opens
// the submenu of a submenu item; a button released over an enabled item
// chooses it (the left or the right button, when it went down while the
// menu was up); a press outside every open menu closes them all, nothing
// chosen, and is not passed on. Up and Down move the highlight (wrapping,
// passing over separators), Right and Return open a submenu with its first
// item highlighted, Left and Esc close the innermost submenu, Esc at the top
// closes the menu, Return chooses an enabled item. Greyed items are drawn
// grey and are neither chosen nor opened.
//
// Texts are UTF-8. The model may be changed from any thread (the save-slot
// watcher relabels its items while the menu may be up); everything else is
// for the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiru {

class MessageTarget;

// Alignment flags of PopupMenuTrack (the menu-tracking flags).
inline constexpr uint32_t TPM_LEFTALIGN = 0x0000;
inline constexpr uint32_t TPM_CENTERALIGN = 0x0004;
inline constexpr uint32_t TPM_RIGHTALIGN = 0x0008;
inline constexpr uint32_t TPM_TOPALIGN = 0x0000;
inline constexpr uint32_t TPM_VCENTERALIGN = 0x0010;
inline constexpr uint32_t TPM_BOTTOMALIGN = 0x0020;

class PopupMenu {
 public:
  struct Item {
    uint32_t id = 0;  // 0 for separators and most submenu items
    std::string text;
    bool checked = false;
    bool greyed = false;
    bool separator = false;
    PopupMenu* submenu = nullptr;  // not owned; lives as long as this menu
  };

  PopupMenu() = default;
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  void ItemAppend(uint32_t id, const std::string& text);
  void SubmenuAppend(const std::string& text, PopupMenu* submenu, uint32_t id = 0);
  void SeparatorAppend();
  // Every item gone.
  void Clear();

  // By command id, in this menu and its submenus (the first match): false
  // when no item has the id.
  bool TextSet(uint32_t id, const std::string& text);
  bool CheckSet(uint32_t id, bool checked);
  bool GreyedSet(uint32_t id, bool greyed);
  bool SubmenuSet(uint32_t id, PopupMenu* submenu);
  std::optional<Item> ItemGet(uint32_t id) const;

  // The items now, in order.
  std::vector<Item> Items() const;
  int ItemCount() const;
  // Grows with every change (so a menu that is up draws it anew).
  uint64_t Revision() const;

 private:
  // Applies `change` to the first item with the id here or below.
  bool Change(uint32_t id, const std::function<void(Item&)>& change);

  mutable std::mutex mutex_;
  std::vector<Item> items_;
  uint64_t revision_ = 0;
};

// Opens `menu` with its top left (or the corner or edge `flags` name) at
// the point (x, y) of the owner's picture, the whole menu kept inside the
// picture, and returns the chosen id once it has closed (0: nothing
// chosen, also when the owner has no window with a picture, or the
// window goes or the process ends while it is up). Main thread; a menu
// opened while another is up returns 0 at once.
uint32_t PopupMenuTrack(MessageTarget* owner, PopupMenu& menu, int32_t x, int32_t y, uint32_t flags);

// Whether a menu is up now (main thread).
bool PopupMenuShown();

// ---- the test driver's hand -------------------------------------------------

enum class PopupMenuChoice {
  kChosen,     // the item was clicked and chosen
  kGreyed,     // the item (or a submenu item on its way) is greyed
  kAbsent,     // the menu holds no item of that id
  kNotChosen,  // the menu closed before the item could be chosen
};

// The next menu that opens is driven to choose item `id` as a player
// would: the pointer moves onto each submenu item on the way (opening it,
// with its WM_INITMENUPOPUP), then onto the item and clicks it, all as
// queued input of the window. A greyed or absent item closes the menu with
// Esc, nothing chosen. `done` runs on the main thread once the menu has
// closed (after the chosen item's WM_COMMAND was posted). A later call
// replaces a request that no menu has taken yet (its `done` runs with
// kNotChosen). Main thread.
void PopupMenuDriveNext(uint32_t id, std::function<void(PopupMenuChoice)> done);
// Drops a request that no menu has taken (its `done` does not run).
void PopupMenuDriveCancel();

}  // namespace kiru
