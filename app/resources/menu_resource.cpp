/*
 * Holds the right-click menu as a constant flat table and hands out a view of it; nesting is
 * expressed only by each entry's level and position.
 */
#include "app/resources/menu_resource.h"

namespace kiru {

namespace {

using E = MenuResourceEntry;

// Order matters: an entry belongs to the nearest pop-up above it that is one level lower, so the
// level 2 speed items fall under "文字速度" and the next level 1 entry closes it.
constexpr MenuResourceEntry kMenu106[] = {
    {0, E::kPopup, 0, "ダミー"},
    {1, E::kItem, kMenuLoad, "ロード"},
    {1, E::kItem, kMenuSave, "セーブ"},
    {1, E::kSeparator, 0, nullptr},
    {1, E::kPopup, 0, "画面"},
    {2, E::kItem, kMenuFullScreen, "フルスクリーンモード"},
    {2, E::kItem, kMenuWindow, "ウィンドウモード"},
    {1, E::kPopup, 0, "文字速度"},
    {2, E::kItem, kMenuTextSlow, "低速"},
    {2, E::kItem, kMenuTextNormal, "通常"},
    {2, E::kItem, kMenuTextFast, "高速"},
    {2, E::kItem, kMenuTextNoWait, "ノーウェイト"},
    {1, E::kPopup, 0, "画面効果"},
    {2, E::kItem, kMenuEffectSpeed, "速度優先"},
    {2, E::kItem, kMenuEffectNormal, "通常"},
    {2, E::kItem, kMenuEffectQuality, "画質優先"},
    {1, E::kSeparator, 0, nullptr},
    {1, E::kItem, kMenuTextWindowErase, "テキストウィンドウを消す"},
    {1, E::kSeparator, 0, nullptr},
    {1, E::kItem, kMenuSkip, "選択肢まで読み飛ばす"},
    {1, E::kItem, kMenuAlreadySkip, "既読部分を読み飛ばす"},
    {1, E::kItem, kMenuAutoPlay, "オートプレイ"},
    {1, E::kSeparator, 0, nullptr},
    {1, E::kItem, kMenuTitle, "タイトルへ戻る"},
    {1, E::kItem, kMenuExit, "終了"},
};

}  // namespace

// The view stays valid for the whole run, as the table is static.
std::span<const MenuResourceEntry> PopupMenuResource() { return kMenu106; }

}  // namespace kiru
