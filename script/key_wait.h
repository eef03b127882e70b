// The key wait: the script stops until the player advances the text (a
// click anywhere, the decide key on the focused area, the wheel turned down,
// a text-window button, the skip key, or the auto-mode time running out). It
// passes at once while skipping. While it waits it shows the key-wait icon,
// the text-window buttons its flag word offers and the layers listed for key
// waits, and lets the player open the history, erase the text window, toggle
// skip, auto and already-read skip, and start the sub-menu or a button
// script. Text output runs it when a page is full.
//
// Everything here runs on the game thread; the player answers through the
// wait's click areas (script/area.h).
#pragma once

#include <cstdint>
#include <vector>

#include "script/area_setting.h"

namespace kiru {

class AreaList;
class ScriptEngine;

// Waits for the player (see above). Returns when the wait is answered, or at
// once when a request flag (a load, a return to the title, the end of the
// game) is up or comes up meanwhile.
void KeyWaitRun(ScriptEngine& engine);

// The answer a row of the key wait does not have.
inline constexpr int32_t kKeyWaitNoAnswer = INT32_MIN;
// The answer of a click anywhere, the wheel turned down and the decide key
// on it.
inline constexpr int32_t kKeyWaitAdvance = 1;

// The answer ids of a key wait, given by its button flag word: 1 advances;
// the history button takes 2 when offered; the erase, skip, auto,
// already-skip, skip-key and sub-menu rows follow in that order with the next
// free ids (the skip key always); the numbered buttons count on from
// ButtonBase, one id per button. Rows the flag word leaves out are
// kKeyWaitNoAnswer.
struct KeyWaitAnswerIds {
  int32_t History = kKeyWaitNoAnswer;
  int32_t Erase = kKeyWaitNoAnswer;
  int32_t Skip = kKeyWaitNoAnswer;
  int32_t AutoMode = kKeyWaitNoAnswer;
  int32_t AlreadySkip = kKeyWaitNoAnswer;
  int32_t SkipKey = kKeyWaitNoAnswer;
  int32_t SubMenu = kKeyWaitNoAnswer;
  int32_t ButtonBase = kKeyWaitNoAnswer;
};
KeyWaitAnswerIds KeyWaitAnswerIdsGet(int32_t flagWord);

// Builds the key wait's areas into `list`: the whole picture and the wheel
// turned down; the history button with the back key, Up (repeating), the
// wheel turned up and the page-up key as the flag word says; the erase
// button with the erase key and the erase message; the skip, auto and
// already-skip buttons; the skip key; the right button for the sub-menu
// (when a sub-menu script is set and the running script allows it); the
// numbered buttons (hover buttons for those without a script; none for those
// of history mode alone). The buttons' sprites go into `sprites`.
void KeyWaitAreasBuild(ScriptEngine& engine, int32_t flagWord, const KeyWaitAnswerIds& ids, AreaList& list,
                       std::vector<AreaSprite>& sprites);

// A text-window button or the sub-menu starts its script over the waiting
// instruction of the top script (a key wait or a choice), which runs again
// once that script has ended: the state goes to "savedata.---" first, and
// the started script is marked as a button or sub-menu script.
void ButtonScriptStart(ScriptEngine& engine, const std::string& name);

// The kind of wait that started the running button or sub-menu script: 0 a
// key wait, 1 a choice.
extern int32_t NowScriptState;

}  // namespace kiru
