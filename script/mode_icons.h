// The mode icons (skip, auto, already-read skip, already read), as far as
// the step loop and the key wait call them. The icons themselves come with
// the mode commands; until then nothing is shown.
#pragma once

#include <cstdint>

namespace kiru {

class ScriptEngine;

// The icons of the mode icon table.
inline constexpr int32_t kModeIconAuto = 0;
inline constexpr int32_t kModeIconAlreadySkip = 1;
inline constexpr int32_t kModeIconSkip = 2;
inline constexpr int32_t kModeIconAlreadyRead = 3;

// Shows the skip, auto and already-read-skip icons as the flags say.
void ModeIconRefresh(ScriptEngine& engine, bool autoMode, bool alreadySkip, bool skip);
// Shows icon n when it is configured and not shown yet.
void ModeIconCreate(ScriptEngine& engine, int32_t icon);
// Hides and deletes icon n when it is shown.
void ModeIconHide(ScriptEngine& engine, int32_t icon);
// Whether the already-read icon is configured and shown.
bool AlreadyIconShownCheck();

}  // namespace kiru
