/*
 * Builds the slot labels and keeps the save and load menus in step with the files on disk, and
 * works out the font items and the pop-up menu's marks. Build must run before Relabel, which finds
 * no items to change otherwise. Relabel asks SlotLabelNow for each slot's label and compares it
 * with the one kept in shown_, so unchanged items are left alone.
 */
#include "app/slot_menus.h"

#include <algorithm>
#include <cstdio>

#include "app/resources/menu_resource.h"
#include "platform/popup_menu.h"
#include "platform/text.h"
#include "script/save_data.h"

namespace kiru {

std::string SjisCut(const std::string& sjis, size_t max) {
  const char* begin = sjis.data();
  const char* end = begin + sjis.size();
  const char* p = begin;
  while (p < end) {
    const char* next = SjisNext(p, end);
    // Tested before p advances, so the cut falls on a character boundary: with max 255, 254 bytes
    // taken and a double-byte character next, 256 exceeds the limit and the result has 254 bytes.
    if (static_cast<size_t>(next - begin) > max) break;
    p = next;
  }
  return std::string(begin, p);
}

std::string SlotLabelEmpty(int slot) {
  char label[64];
  std::snprintf(label, sizeof label, "%2.2d: ---------------------------------------- ", slot);
  return label;
}

std::string SlotLabelSaved(int slot, const LocalDateTime* written, const std::string& sjisComment) {
  char head[64];
  if (written != nullptr) {
    std::snprintf(head, sizeof head, "%2.2d:[ %4.4d/%2.2d/%2.2d %2.2d:%2.2d ]    ", slot, written->year, written->month,
                  written->day, written->hour, written->minute);
  } else {
    std::snprintf(head, sizeof head, "%2.2d: ", slot);
  }
  // The head counts towards the limit: a dated one such as "01:[ 2024/05/06 07:08 ]" with its four
  // spaces takes 27 bytes, leaving 228 for the comment.
  return SjisCut(std::string(head) + sjisComment, kSlotLabelMax);
}

std::string SlotLabelNow(int slot, bool& exists) {
  FileTime written = 0;
  exists = SaveDataExistCheck(slot, &written);
  if (!exists) return SlotLabelEmpty(slot);
  std::string comment;
  SaveDataCommentRead(slot, comment);
  LocalDateTime time;
  return SlotLabelSaved(slot, FileTimeToLocalDateTime(written, time) ? &time : nullptr, comment);
}

void SlotMenus::Build() {
  if (built_) return;
  built_ = true;
  for (int n = 1; n <= kSlotMenuSlots; ++n) {
    // Plain ASCII, the same bytes in Shift-JIS and UTF-8, so it goes in unconverted; Relabel must
    // convert because a comment may hold Japanese.
    const std::string label = SlotLabelEmpty(n);
    save_.ItemAppend(kSaveSlotItemBase + n, label);
    load_.ItemAppend(kLoadSlotItemBase + n, label);
  }
}

void SlotMenus::Relabel() {
  // Also keeps n - 1 inside the two arrays, whatever the menu holds.
  const int count = std::min(save_.ItemCount(), kSlotMenuSlots);
  for (int n = 1; n <= count; ++n) {
    bool exists = false;
    const std::string label = SlotLabelNow(n, exists);
    const size_t i = static_cast<size_t>(n - 1);
    // Build fills neither array, so the first pass gets through for each slot and sets the load
    // item's grey state, even where the text is still the dashed one.
    if (labelled_[i] && shown_[i] == label) continue;
    labelled_[i] = true;
    shown_[i] = label;
    const std::string text = SjisToUtf8(label);
    save_.TextSet(kSaveSlotItemBase + n, text);
    load_.TextSet(kLoadSlotItemBase + n, text);
    load_.GreyedSet(kLoadSlotItemBase + n, !exists);
  }
}

std::vector<FontMenuEntry> FontMenuEntries(const std::vector<std::string>& families) {
  std::vector<FontMenuEntry> entries;
  int seen = 0;
  for (const std::string& name : families) {
    if (seen >= kFontMenuFacesMax) break;
    // The number comes from faces seen, not from entries made: "A", "@A", "B" give 47000 and
    // 47002. With at most 1000 seen, the last possible id is 47999, just below the save-slot
    // items.
    if (name.empty() || name[0] != '@') entries.push_back({kFontItemBase + static_cast<uint32_t>(seen), name});
    ++seen;
  }
  return entries;
}

void MenuStatesApply(PopupMenu& popup, const MenuStateInputs& in) {
  // The four speed ranges (0 or less, 1 to 9, 10 to 59, 60 and up) neither overlap nor leave a
  // gap, so exactly one speed item is checked. A transition mode outside 0 to 2 checks none of its
  // three.
  const int32_t speed = in.textSpeed;
  const struct {
    uint32_t id;
    bool checked;
    bool greyed;
  } states[] = {
      {kMenuFullScreen, in.fullScreen, in.movie},
      // A desktop of 256 colours or fewer never comes here: only a movie
      // greys the window item.
      {kMenuWindow, !in.fullScreen, in.movie},
      {kMenuTextSlow, speed >= 60, false},
      {kMenuTextNormal, speed >= 10 && speed < 60, false},
      {kMenuTextFast, speed >= 1 && speed < 10, false},
      {kMenuTextNoWait, speed <= 0, false},
      {kMenuEffectSpeed, in.transitionMode == 0, false},
      {kMenuEffectNormal, in.transitionMode == 1, false},
      {kMenuEffectQuality, in.transitionMode == 2, false},
      {kMenuSave, false, !in.saveEnable},
      {kMenuLoad, false, !in.loadEnable},
      {kMenuSkip, in.skipMode, !in.skippable},
      {kMenuAlreadySkip, in.alreadySkipMode, !in.skippable},
      {kMenuAutoPlay, in.autoMode, false},
  };
  // False is written too, which clears marks left from the last opening.
  for (const auto& s : states) {
    popup.CheckSet(s.id, s.checked);
    popup.GreyedSet(s.id, s.greyed);
  }
}

}  // namespace kiru
