// The game window's menu resource 106: one pop-up "ダミー" whose entries are
// the right-click menu (the game window takes the pop-up's contents as its
// pop-up menu).
#pragma once

#include <cstdint>
#include <span>

namespace kiru {

inline constexpr int kPopupMenuResource = 106;

// The menu's command ids.
inline constexpr uint32_t kMenuLoad = 40047;  // its submenu: the load-slot menu
inline constexpr uint32_t kMenuSave = 40046;  // its submenu: the save-slot menu
inline constexpr uint32_t kMenuFullScreen = 40005;
inline constexpr uint32_t kMenuWindow = 40006;
inline constexpr uint32_t kMenuTextSlow = 40012;
inline constexpr uint32_t kMenuTextNormal = 40013;
inline constexpr uint32_t kMenuTextFast = 40014;
inline constexpr uint32_t kMenuTextNoWait = 40015;
inline constexpr uint32_t kMenuEffectSpeed = 40021;
inline constexpr uint32_t kMenuEffectNormal = 40020;
inline constexpr uint32_t kMenuEffectQuality = 40019;
inline constexpr uint32_t kMenuTextWindowErase = 40050;
inline constexpr uint32_t kMenuSkip = 40016;
inline constexpr uint32_t kMenuAlreadySkip = 40024;
inline constexpr uint32_t kMenuAutoPlay = 40044;
inline constexpr uint32_t kMenuTitle = 40023;
inline constexpr uint32_t kMenuExit = 40010;

// One entry of a menu resource, in the resource's order: a command item, a
// separator, or a pop-up whose entries follow it one level deeper.
struct MenuResourceEntry {
  enum Kind { kItem, kSeparator, kPopup };
  int level;  // 0 for the resource's top entries
  Kind kind;
  uint32_t id;       // command items (0 for the rest)
  const char* text;  // UTF-8 (null for separators)
};

// The entries of menu resource 106.
std::span<const MenuResourceEntry> PopupMenuResource();

}  // namespace kiru
