// The command table. One row per command name: the name, its handler and its
// interrupt flag (1: the command also runs inside a TimeInterrupt block). The
// order of the rows has no meaning; names are unique. A row whose handler is
// not in the engine yet points to CommandPending; replace the handler in the
// row when the command is built (for the text-output rows also set
// repeatsText). Rows marked "shares" take one handler for several names.
#include "script/commands.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "script/cmd_control.h"
#include "script/cmd_expression.h"
#include "script/cmd_graphic.h"
#include "script/cmd_key_wait.h"
#include "script/cmd_mode.h"
#include "script/cmd_setting.h"
#include "script/cmd_sprite.h"
#include "script/cmd_text_output.h"
#include "script/cmd_text_window.h"
#include "script/cmd_wait.h"
#include "script/engine.h"

namespace kiru {

ScriptResult CommandScriptExit(ScriptEngine& engine, int32_t count, const Operand* operands);

namespace {

// clang-format off
CommandEntry kRows[kCommandCount + 1] = {
    // Expression
    {"=", ExpressionCalc, 1},
    // Control flow
    {"If", CommandIf, 1},  // shares its handler with if
    {"if", CommandIf, 1},  // shares its handler with If
    {"ScriptCall", CommandScriptCall, 1},
    {"ScriptJump", CommandScriptJump, 0},
    {"Return", CommandReturn, 0},
    {"Restart", CommandRestart, 0},
    {"Case", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"Case2", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"MouseCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"MouseCase2", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"MouseKeyCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"KeyCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"KeyTableCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"IndicateUsualCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"IndicateCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"IndicateUsualTimeCase", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"TimeInterrupt", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"AlreadyIndicatePreceding", CommandCaseLine, 0},  // one handler for the twelve choice-line names
    {"ScriptExit", CommandScriptExit, 0},
    // Waits, timers and arithmetic
    {"Random", CommandRandom, 1},
    {"TimerStart", CommandTimerStart, 1},
    {"TimerGet", CommandTimerGet, 1},
    {"sin", CommandSin, 1},
    {"cos", CommandCos, 1},
    {"tan", CommandTan, 1},
    {"StringLength", CommandStringLength, 1},
    {"FlagReset", CommandFlagReset, 1},
    {"TimerWait", CommandTimerWait, 0},
    {"TTE", CommandTte, 0},
    {"Wait", CommandWait, 0},
    // Text output
    {"StrOut", CommandStrOut, 0, true},
    {"StrOutNW", CommandStrOutNW, 0, true},
    {"StrOutNWC", CommandStrOutNWC, 0, true},
    {"LF", CommandLF, 0},
    {"TextColor", CommandTextColor, 0},
    {"TextShadowColor", CommandTextShadowColor, 0},
    {"TextBorderColor", CommandTextBorderColor, 0},
    {"TextAlreadyColor", CommandTextAlreadyColor, 0},
    {"HistoryTextColor", CommandHistoryTextColor, 0},
    // Key wait
    {"KeyWaitIcon", CommandKeyWaitIcon, 1},
    {"KeyWaitIconPositionSet", CommandKeyWaitIconPositionSet, 1},
    {"KeyWaitIconNumber", CommandKeyWaitIconNumber, 1},
    {"KeyWaitTTELoop", CommandKeyWaitTTELoop, 0},
    {"KeyWaitTTE", CommandKeyWaitTTE, 0},
    {"KeyWait", CommandKeyWait, 0},
    {"KeyWaitNA", CommandKeyWaitNA, 0},
    {"KeyWaitGraphicShow", CommandKeyWaitGraphicShow, 0},
    {"KeyWaitGraphicHide", CommandKeyWaitGraphicHide, 0},
    // Choices
    {"SelectTransitionSet", CommandPending, 1},
    {"SelectMode", CommandPending, 0},
    {"SelectPosition", CommandPending, 0},
    {"SelectTTELoop", CommandPending, 0},
    {"SelectTTE", CommandPending, 0},
    {"SelectID", CommandPending, 0},
    {"Select", CommandPending, 0},
    {"MouseSelectTTELoop", CommandPending, 0},
    {"MouseSelectTTE", CommandPending, 0},
    {"MouseSelect", CommandPending, 0},
    // Text-window buttons and areas
    {"KeyWaitFunctionSet", CommandPending, 0},
    {"KeyWaitFunctionGet", CommandPending, 0},
    {"SelectFunctionSet", CommandPending, 0},
    {"SelectFunctionGet", CommandPending, 0},
    {"MouseSelectFunctionSet", CommandPending, 0},
    {"MouseSelectFunctionGet", CommandPending, 0},
    {"AreaSetHistoryMode", CommandPending, 0},
    {"AreaSetSkip", CommandPending, 0},
    {"AreaSetAlreadySkip", CommandPending, 0},
    {"AreaSetAutoMode", CommandPending, 0},
    {"AreaSetWindowErase", CommandPending, 0},
    {"AreaSetHistoryNext", CommandPending, 0},
    {"AreaSetHistoryPrev", CommandPending, 0},
    {"AreaSetHistoryPageNext", CommandPending, 0},
    {"AreaSetHistoryPagePrev", CommandPending, 0},
    {"AreaSetHistoryPageSize", CommandPending, 0},
    {"AreaSetHistoryLast", CommandPending, 0},
    {"AreaSetHistoryHead", CommandPending, 0},
    {"AreaSetHistoryExit", CommandPending, 0},
    {"AreaSetHistoryMouseR", CommandPending, 0},
    {"AreaSetHistoryIndicate", CommandPending, 0},
    {"AreaSetSkipCheck", CommandPending, 0},
    {"AreaSetAlreadySkipCheck", CommandPending, 0},
    {"AreaSetMouseLeftScript", CommandPending, 0},
    {"AreaSetIndicate", CommandPending, 0},
    {"IconSetAutoMode", CommandPending, 0},
    {"IconSetAlreadySkip", CommandPending, 0},
    {"IconSetSkip", CommandPending, 0},
    {"IconSetAlready", CommandPending, 0},
    {"SubMenuScript", CommandPending, 0},
    // History
    {"PF", CommandPF, 0},
    {"HistoryMode", CommandPending, 0},
    {"HistoryReset", CommandPending, 0},
    {"HistoryRecord", CommandPending, 0},
    {"HistorySoundGroupSet", CommandPending, 0},
    {"HistorySoundIconSet", CommandPending, 0},
    {"HistorySoundNumberSet", CommandPending, 0},
    {"HistoryExitToNext", CommandPending, 0},
    // Save data
    {"SaveDataCheck", CommandPending, 1},
    {"SaveDataDelete", CommandPending, 1},
    {"GraphicCreateSaveData", CommandPending, 1},
    {"SaveDataCopy", CommandPending, 1},
    {"SaveDataThumbnailChange", CommandPending, 1},
    {"SaveDataCommentChange", CommandPending, 1},
    {"SaveDataSave", CommandPending, 0},
    {"SaveDataLoad", CommandPending, 0},
    {"SaveDataDisplaySetToFont", CommandPending, 0},
    {"SaveDataDisplaySetToGraphic", CommandPending, 0},
    {"SaveDataDisplaySetToDate", CommandPending, 0},
    {"SaveDataDisplaySetToComment1", CommandPending, 0},
    {"SaveDataDisplaySetToComment2", CommandPending, 0},
    {"SaveDataDisplaySetToComment1Font", CommandPending, 0},
    {"SaveDataDisplaySetToComment2Font", CommandPending, 0},
    // Play modes and enables
    {"ScriptSkipMode", CommandScriptSkipMode, 0},
    {"ScriptSkipReset", CommandPending, 0},  // shares its handler with AllSkipModeReset
    {"AllSkipModeReset", CommandPending, 0},  // shares its handler with ScriptSkipReset
    {"SkipModeReset", CommandPending, 0},
    {"AutoModeReset", CommandPending, 0},
    {"AlreadySkipModeReset", CommandPending, 0},
    {"SkipModeSet", CommandPending, 0},
    {"AutoModeSet", CommandPending, 0},
    {"AlreadySkipModeSet", CommandPending, 0},
    {"SkipModeCheck", CommandPending, 0},
    {"AutoModeCheck", CommandPending, 0},
    {"AlreadySkipModeCheck", CommandPending, 0},
    {"SkipModeCancelLKey", CommandPending, 0},
    {"AutoModeCancelLKey", CommandPending, 0},
    {"AlreadySkipModeCancelLKey", CommandPending, 0},
    {"SaveEnableMode", CommandPending, 0},
    {"LoadEnableMode", CommandPending, 0},
    {"SubMenuEnableMode", CommandPending, 0},
    // Settings, time and menus
    {"Year", CommandPending, 1},
    {"Month", CommandPending, 1},
    {"Day", CommandPending, 1},
    {"Hour", CommandPending, 1},
    {"Minute", CommandPending, 1},
    {"Second", CommandPending, 1},
    {"Millisecond", CommandPending, 1},
    {"Week", CommandPending, 1},
    {"PlayTime", CommandPending, 1},
    {"PlayTimeReset", CommandPending, 1},
    {"NumberToString", CommandPending, 1},
    {"TextSpeedSet", CommandPending, 1},
    {"TextSpeedGet", CommandPending, 1},
    {"AutoSpeedSet", CommandPending, 1},
    {"AutoSpeedGet", CommandPending, 1},
    {"TransitionMode", CommandPending, 1},  // shares its handler with TransitionModeSet
    {"TransitionModeSet", CommandPending, 1},  // shares its handler with TransitionMode
    {"TransitionModeGet", CommandPending, 1},
    {"TransitionSkip", CommandPending, 1},  // shares its handler with TransitionSkipSet
    {"TransitionSkipSet", CommandPending, 1},  // shares its handler with TransitionSkip
    {"TransitionSkipGet", CommandPending, 1},
    {"FullScreenMode", CommandPending, 1},  // shares its handler with FullScreenModeSet
    {"FullScreenModeSet", CommandPending, 1},  // shares its handler with FullScreenMode
    {"FullScreenModeGet", CommandPending, 1},
    {"SavePopMenu", CommandPending, 0},
    {"LoadPopMenu", CommandPending, 0},
    {"FontPopMenu", CommandPending, 0},
    {"DefaultFontSet", CommandDefaultFontSet, 0},
    {"DefaultFontEffect", CommandDefaultFontEffect, 0},
    {"DefaultTextShadowColor", CommandDefaultTextShadowColor, 0},
    {"DefaultTextBorderColor", CommandDefaultTextBorderColor, 0},
    // Graphic layers
    {"GraphicScroll", CommandGraphicScroll, 1},
    {"GraphicScrollLoop", CommandGraphicScrollLoop, 1},
    {"GraphicCopy", CommandGraphicCopy, 1},
    {"GraphicCopy2", CommandGraphicCopy2, 1},
    {"GraphicLoadHide", CommandGraphicLoadHide, 1},
    {"GraphicLoadHideADD", CommandGraphicLoadHideADD, 1},
    {"GraphicLoadHideSUB", CommandGraphicLoadHideSUB, 1},
    {"GraphicLoad", CommandGraphicLoad, 1},
    {"GraphicLoadADD", CommandGraphicLoadADD, 1},
    {"GraphicLoadSUB", CommandGraphicLoadSUB, 1},
    {"GraphicMove", CommandGraphicMove, 1},
    {"GraphicFilter", CommandGraphicFilter, 1},
    {"GraphicTransmittance", CommandGraphicTransmittance, 1},
    {"GraphicTransmittanceScroll", CommandGraphicTransmittanceScroll, 1},
    {"GraphicDelete", CommandGraphicDelete, 1},
    {"GraphicShow", CommandGraphicShow, 1},
    {"GraphicHide", CommandGraphicHide, 1},
    {"GraphicSwap", CommandGraphicSwap, 1},
    {"GraphicTextRect", CommandGraphicTextRect, 1},
    {"GraphicScale", CommandGraphicScale, 1},
    {"GraphicScaleCenter", CommandGraphicScaleCenter, 1},
    {"GraphicScaleScroll", CommandGraphicScaleScroll, 1},
    {"GraphicRotate", CommandGraphicRotate, 1},
    {"GraphicRotateCenter", CommandGraphicRotateCenter, 1},
    {"GraphicRotateScroll", CommandGraphicRotateScroll, 1},
    {"GraphicRotateScrollLoop", CommandGraphicRotateScrollLoop, 1},
    {"GraphicScrollWait", CommandGraphicScrollWait, 0},
    {"GraphicTransmittanceScrollWait", CommandGraphicTransmittanceScrollWait, 0},
    {"GraphicCache", CommandGraphicCache, 0},
    {"GraphicCacheDelete", CommandGraphicCacheDelete, 0},
    {"TextWindowInvisible", CommandTextWindowInvisible, 0},
    // Sprites, fonts and text windows
    {"RubyFontSet", CommandRubyFontSet, 1},
    {"FontSet", CommandFontSet, 1},
    {"WindowNameSet", CommandWindowNameSet, 1},
    {"SnowEffect", CommandSnowEffect, 1},  // shares its handler with Snow
    {"SakuraEffect", CommandSakuraEffect, 1},
    {"Snow", CommandSnowEffect, 1},  // shares its handler with SnowEffect
    {"SpriteCreate", CommandSpriteCreate, 1},
    {"SpriteCreateHide", CommandSpriteCreateHide, 1},
    {"SpriteShow", CommandSpriteShow, 1},
    {"SpriteHide", CommandSpriteHide, 1},
    {"SpriteMove", CommandSpriteMove, 1},
    {"SpriteDelete", CommandSpriteDelete, 1},
    {"TextWindowSet", CommandTextWindowSet, 0},
    {"TextBoxDelete", CommandPending, 0},
    {"TextBoxStringGet", CommandPending, 0},
    {"TextBoxStringSet", CommandPending, 0},
    {"GraphicFontSet", CommandGraphicFontSet, 0},
    {"GraphicFont", CommandGraphicFont, 0},
    {"OriginalFontSet", CommandOriginalFontSet, 0},
    {"OriginalFont", CommandOriginalFont, 0},
    {"StrIn", CommandStrIn, 0},
    {"HistoryWindowSet", CommandHistoryWindowSet, 0},
    {"SpriteMotionWait", CommandSpriteMotionWait, 0},
    {"DefaultTextWindowGroup", CommandDefaultTextWindowGroup, 0},
    // Drawing and transitions
    {"DrawStop", CommandPending, 1},
    {"DrawStart", CommandPending, 1},
    {"Transition", CommandPending, 0},
    {"UserTransition", CommandPending, 0},
    {"Effect", CommandPending, 0},
    // Sound
    {"SoundLoad", CommandPending, 1},
    {"SoundLoadStream", CommandPending, 1},
    {"SoundDelete", CommandPending, 1},
    {"SoundDeleteToFade", CommandPending, 1},
    {"SoundPlayLoop", CommandPending, 1},
    {"SoundPlay", CommandPending, 1},
    {"SoundPlayOneOnly", CommandPending, 1},
    {"SoundStop", CommandPending, 1},
    {"SoundStopToFade", CommandPending, 1},
    {"SoundLoopSet", CommandPending, 1},
    {"SoundLoopGet", CommandPending, 1},
    {"SoundVolume", CommandPending, 1},
    {"SoundVolumeToFade", CommandPending, 1},
    {"SoundStopALL", CommandPending, 1},
    {"SoundPlayCheck", CommandPending, 1},
    {"SoundSilentSet", CommandPending, 1},
    {"SoundSilentGet", CommandPending, 1},
    {"SoundGroupSet", CommandPending, 1},
    {"SoundGroupVolumeSet", CommandPending, 1},
    {"SoundGroupVolumeGet", CommandPending, 1},
    {"SoundGroupSilentSet", CommandPending, 1},
    {"SoundGroupSilentGet", CommandPending, 1},
    {"SoundGroupAutomodeSkipSet", CommandPending, 1},
    {"SoundGroupAutomodeSkipGet", CommandPending, 1},
    {"SoundGroupRestrainTarget", CommandPending, 1},
    {"SoundPlayWait", CommandPending, 0},
    {"SoundGroupVolumeSetToFade", CommandPending, 0},
    {"SoundGroupSilentSetToFade", CommandPending, 0},
    // CD, MIDI and movies
    {"CDPlayMode", CommandPending, 1},
    {"CD", CommandPending, 1},
    {"CDPlayTime", CommandPending, 1},
    {"CDSilentSet", CommandPending, 1},
    {"CDSilentGet", CommandPending, 1},
    {"MIDIPlay", CommandPending, 1},
    {"MIDIStop", CommandPending, 1},
    {"MovieVolumeSet", CommandPending, 1},  // shares its handler with MovieVolumeGet
    {"MovieVolumeGet", CommandPending, 1},  // shares its handler with MovieVolumeSet
    {"CDNameSet", CommandPending, 0},
    {"CDWait", CommandPending, 0},
    {"MoviePlay", CommandPending, 0},
    // Shell
    {"MouseXPointGet", CommandPending, 1},
    {"MouseYPointGet", CommandPending, 1},
    {"MousePointSet", CommandPending, 1},
    {"CursorShow", CommandPending, 1},
    {"CursorHide", CommandPending, 1},
    {"CursorLoad", CommandPending, 1},
    {"CursorAutoHide", CommandPending, 1},
    {"Index", CommandPending, 1},
    {"WindowIconChange", CommandPending, 1},
    {"DebugModeCheck", CommandPending, 1},
    {"TextBoxSet", CommandPending, 0},
    {"DefaultKeyinSoundStopSet", CommandPending, 0},
    {"DefaultKeyinSoundStopGet", CommandPending, 0},
    {"AlreadyNoWaitModeSet", CommandPending, 0},
    {"AlreadyNoWaitModeGet", CommandPending, 0},
    {"Confirmation", CommandPending, 0},
    {"NowScriptStateGet", CommandPending, 0},
    {"SystemDataWrite", CommandPending, 0},
    {"AlreadyDataWrite", CommandPending, 0},
    {"FileExtract", CommandPending, 0},
    {"FileExtractDialog", CommandPending, 0},
    {"FileExistCheck", CommandPending, 0},
    {"", nullptr, 0},  // terminator
};
// clang-format on

}  // namespace

const CommandEntry* CommandTable() { return kRows; }

const CommandEntry& CommandTerminator() { return kRows[kCommandCount]; }

int32_t CommandFind(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < kCommandCount; ++i) {
    if (std::strcmp(kRows[i].name, name) == 0) return i;
  }
  return -1;
}

bool CommandNameCheck(const char* word) { return CommandFind(word) >= 0; }

CommandEntry CommandHandlerOverride(const char* name, CommandHandler handler, bool repeatsText) {
  const int32_t row = CommandFind(name);
  if (row < 0) return kRows[kCommandCount];
  CommandEntry previous = kRows[row];
  kRows[row].handler = handler;
  kRows[row].repeatsText = repeatsText;
  return previous;
}

ScriptResult CommandPending(ScriptEngine& engine, int32_t, const Operand*) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  const char* name = engine.CurrentCommand != nullptr ? engine.CurrentCommand->name : "";
  std::lock_guard<std::mutex> lock(mutex);
  if (reported.insert(name).second) std::fprintf(stderr, "command not yet available: %s\n", name);
  return std::nullopt;
}

}  // namespace kiru
