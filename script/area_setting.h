// Text-window buttons: the description of a button (AreaSetting) that the
// waits turn into a click area with its sprites and sounds each time they
// start, the settings the engine keeps, and the numbered buttons.
//
// The engine keeps thirteen settings (all disabled at start) and the list of
// numbered buttons; the area commands fill them. Which buttons a wait offers
// is given by a flag word (the bits below).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "script/commands.h"

namespace kiru {

class AreaList;
class ScriptEngine;
struct Area;
struct Sprite;

// Bits of a wait's button flag word.
inline constexpr int32_t kButtonHistory = 1 << 0;         // the history button
inline constexpr int32_t kButtonErase = 1 << 1;           // the window-erase button (and the erase message)
inline constexpr int32_t kButtonSubMenu = 1 << 2;         // the sub-menu script on the right button
inline constexpr int32_t kButtonScripts = 1 << 3;         // the numbered buttons
inline constexpr int32_t kButtonAutoMode = 1 << 4;        // the auto-mode button
inline constexpr int32_t kButtonSkip = 1 << 5;            // the skip button
inline constexpr int32_t kButtonAlreadySkip = 1 << 6;     // the already-read skip button
inline constexpr int32_t kButtonEraseKey = 1 << 7;        // with the erase bit: the erase key erases too
inline constexpr int32_t kButtonHistoryWheel = 1 << 8;    // with the history bit: the wheel turned up
inline constexpr int32_t kButtonHistoryBack = 1 << 9;     // with the history bit: the back key and Up
inline constexpr int32_t kButtonHistoryPageUp = 1 << 10;  // with the history bit: the page-up key

// One button (17 int32 in this order; the engine state stores it so).
struct AreaSetting {
  int32_t Enabled = 0;  // a disabled setting makes no button
  int32_t Layer = 0;    // the button exists only while this layer exists and is visible
  int32_t X1 = 0;       // the click rectangle relative to the layer's position,
  int32_t Y1 = 0;       // edges included
  int32_t X2 = 0;
  int32_t Y2 = 0;
  int32_t SpriteBaseLayer = 0;  // whose image's cell groups give the looks (-1 none)
  int32_t SpriteX = 0;          // where the sprites go in the button's layer
  int32_t SpriteY = 0;
  int32_t NormalPattern = 0;  // cell groups of the looks (-1 none)
  int32_t FocusPattern = 0;
  int32_t FourthPattern = 0;  // kept, never shown
  int32_t DisabledPattern = 0;
  int32_t FocusSound = 0;  // sound numbers (-1 none)
  int32_t SelectSound = 0;
  int32_t DisabledSound = 0;
  int32_t Flags = 0;  // kAreaSettingHistoryOnly on a numbered button history mode alone shows
};
static_assert(sizeof(AreaSetting) == 17 * sizeof(int32_t));

inline constexpr int32_t kAreaSettingHistoryOnly = INT32_MIN;  // bit 31 of Flags

// The settings the engine keeps, by index.
enum AreaSettingIndex : int32_t {
  kAreaSetHistoryMode = 0,
  kAreaSetSkip,
  kAreaSetAlreadySkip,
  kAreaSetAutoMode,
  kAreaSetWindowErase,
  kAreaSetHistoryNext,
  kAreaSetHistoryPageNext,
  kAreaSetHistoryPrev,
  kAreaSetHistoryPagePrev,
  kAreaSetHistoryLast,
  kAreaSetHistoryHead,
  kAreaSetHistoryExit,
  kAreaSetHistoryMouseR,
  kAreaSettingCount,
};
using AreaSettingTable = std::array<AreaSetting, kAreaSettingCount>;

// One numbered button; the engine keeps them in creation order and never
// removes one. A button without a script name only lights up under the
// pointer.
struct MouseLeftScriptArea {
  AreaSetting Setting;
  std::string ScriptName;  // empty: a hover button
  int32_t Number = 0;
};

// A sprite a wait made for a button, by its layer and id: deleted from its
// layer when the wait ends (when the layer still holds it).
struct AreaSprite {
  int32_t LayerNumber = 0;
  uint64_t SpriteId = 0;
};

// Makes the button of a setting in the list: none when the setting is
// disabled or its layer is absent or hidden. The area's rectangle is the
// setting's moved by the layer's position; it shows the select cursor; it is
// a hover zone when `hover` is set. Its normal, focus and disabled looks are
// sprites of the base layer's cell groups, added (hidden) to the button's
// layer and to `sprites`; its sounds are the setting's. Game thread, holding
// nothing (the GraphicsLock is taken inside).
Area* AreaItemCreate(const AreaSetting& setting, int32_t id, bool notNavigable, bool disabled, ScriptEngine& engine,
                     AreaList& list, std::vector<AreaSprite>& sprites, bool hover);

// Deletes the sprites a wait made from their layers (those still there).
void AreaSpritesDelete(ScriptEngine& engine, std::vector<AreaSprite>& sprites);

// Fills a setting from a button command's operands. No operand switches the
// button off and keeps the rest. Otherwise every field starts at -1 (flags
// 0) and the count says what follows: 5 the layer and the rectangle (the
// button is on); 11 also the sprite base layer, the sprite position and the
// normal, focus and disabled patterns; 14 also the focus, select and
// disabled sounds; 12 as 11 with the fourth pattern; 15 and 16 as 12 with
// the three sounds (a 16th operand is not read). Any other count shows the
// "Command parameter counts no support" box of the running command and
// leaves the button off (below 5 operands) or with its rectangle only.
void AreaSetParamParse(AreaSetting& setting, ScriptEngine& engine, const OperandList& args);

// Defines or switches off numbered button `number` (operand 0): the node of
// that number, appended when there is none, is switched off; with 7
// operands or more it takes the script name (operand 1; empty: a hover
// button) and the button operands after it. Null without an operand.
MouseLeftScriptArea* AreaMouseLeftScriptSet(ScriptEngine& engine, const OperandList& args);

// A numbered hover button (number, then up to 11 button operands: the layer
// and the rectangle, the sprite base layer, the sprite position, the normal
// and hover patterns, the hover sound). 13 operands or more are a count the
// button commands do not take: the box, and nothing changes. Null when no
// node was touched.
MouseLeftScriptArea* AreaIndicateSet(ScriptEngine& engine, const OperandList& args);

// The areas of the numbered buttons a key wait or a choice offers: the
// nodes that are not history mode's own, ids from `firstId` on in the order
// of the list (a hover button takes its id too; it only answers nothing).
void ScriptButtonAreasCreate(ScriptEngine& engine, int32_t firstId, AreaList& list, std::vector<AreaSprite>& sprites);

// The script of the numbered button that gave `answer` (ids from `firstId`
// on, as ScriptButtonAreasCreate gave them); empty for a hover button or an
// answer past the list.
std::string ScriptButtonName(const ScriptEngine& engine, int32_t firstId, int32_t answer);

}  // namespace kiru
