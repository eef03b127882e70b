// The save-slot, load-slot and font menus of the game window, and the
// states the pop-up menu's items take each time a menu opens.
//
// Slot labels are Shift-JIS:
//   no save file   "%2.2d: ---------------------------------------- "
//   a save file    "%2.2d:[ %4.4d/%2.2d/%2.2d %2.2d:%2.2d ]    " with the
//                  local last-write time, then the save's comment
//   a save whose time cannot be converted   "%2.2d: " then the comment
// each at most 255 bytes, cut before a character that would not fit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/util.h"

namespace kiru {

class PopupMenu;

inline constexpr uint32_t kSaveSlotItemBase = 48000;  // + slot 1 .. 10
inline constexpr uint32_t kLoadSlotItemBase = 49000;
inline constexpr uint32_t kFontItemBase = 47000;  // + the face's count
inline constexpr int kSlotMenuSlots = 10;
inline constexpr int kFontMenuFacesMax = 1000;
inline constexpr size_t kSlotLabelMax = 255;
// Longest face name a font slot keeps, in bytes without the NUL.
inline constexpr size_t kFontFaceNameMax = 31;

// The text cut to at most `max` bytes, never inside a double-byte
// character.
std::string SjisCut(const std::string& sjis, size_t max);

std::string SlotLabelEmpty(int slot);
// A saved slot's label: with the time of its last write (local), or the
// short form without one.
std::string SlotLabelSaved(int slot, const LocalDateTime* written, const std::string& sjisComment);
// The label of a slot's file as it is now; `exists` tells whether there is
// a save.
std::string SlotLabelNow(int slot, bool& exists);

// The slot menus' items and what they show.
class SlotMenus {
 public:
  SlotMenus(PopupMenu& save, PopupMenu& load) : save_(save), load_(load) {}
  // The ten dashed items of each menu (once).
  void Build();
  // Relabels every slot whose label is not the one it showed last (the
  // whole label, so a save rewritten within the same minute shows its new
  // comment), the load item greyed without a save and enabled with one.
  // One thread at a time (the save-slot watcher).
  void Relabel();

 private:
  PopupMenu& save_;
  PopupMenu& load_;
  bool built_ = false;
  std::array<std::string, kSlotMenuSlots> shown_{};
  std::array<bool, kSlotMenuSlots> labelled_{};
};

// The font menu's items from the families as enumerated: the k-th family
// seen becomes item kFontItemBase + k, families whose name begins with "@"
// (vertical faces) are seen but get no item, and the enumeration stops once
// kFontMenuFacesMax families were seen.
struct FontMenuEntry {
  uint32_t id;
  std::string name;
};
std::vector<FontMenuEntry> FontMenuEntries(const std::vector<std::string>& families);

// What the pop-up menu's item states follow.
struct MenuStateInputs {
  bool fullScreen = false;
  bool movie = false;  // a movie plays (a listener of the movie kind)
  int32_t textSpeed = 30;
  int32_t transitionMode = 2;
  bool saveEnable = false;
  bool loadEnable = false;
  bool skipMode = false;
  bool alreadySkipMode = false;
  bool autoMode = false;
  bool skippable = false;  // the running script's skip mode is not 0
};
// Sets the check marks and greyed items of the pop-up menu.
void MenuStatesApply(PopupMenu& popup, const MenuStateInputs& in);

}  // namespace kiru
