// The command table. One row per command name, in the order of
// kCommandNames: the name, its handler and its interrupt flag (true: the
// command also runs inside a TimeInterrupt block; the text-output rows also
// set repeatsText). Rows marked "shares" take one handler for several names.
#include "script/commands.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/messagebox.h"
#include "script/cmd_area.h"
#include "script/cmd_control.h"
#include "script/cmd_cursor.h"
#include "script/cmd_expression.h"
#include "script/cmd_graphic.h"
#include "script/cmd_history.h"
#include "script/cmd_key_wait.h"
#include "script/cmd_media.h"
#include "script/cmd_mode.h"
#include "script/cmd_movie.h"
#include "script/cmd_save_data.h"
#include "script/cmd_select.h"
#include "script/cmd_setting.h"
#include "script/cmd_shell.h"
#include "script/cmd_sound.h"
#include "script/cmd_sprite.h"
#include "script/cmd_text_box.h"
#include "script/cmd_text_output.h"
#include "script/cmd_text_window.h"
#include "script/cmd_transition.h"
#include "script/cmd_wait.h"
#include "script/engine.h"

namespace kiru {

// Declared ahead of kRows so that the ScriptExit row can take its address. It must stay outside
// the unnamed namespace below: in there it would name a different function, local to this source
// file, and the row would no longer refer to the handler defined elsewhere in kiru.
ScriptResult CommandScriptExit(ScriptEngine& engine, int32_t count, const Operand* operands);

namespace {

// clang-format off
constexpr CommandEntry kRows[] = {
    // Expression
    {"=", ExpressionCalc, true},
    // Control flow
    {"If", CommandIf, true},  // shares its handler with if
    {"if", CommandIf, true},  // shares its handler with If
    {"ScriptCall", CommandScriptCall, true},
    {"ScriptJump", CommandScriptJump, false},
    {"Return", CommandReturn, false},
    {"Restart", CommandRestart, false},
    {"Case", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"Case2", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"MouseCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"MouseCase2", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"MouseKeyCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"KeyCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"KeyTableCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"IndicateUsualCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"IndicateCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"IndicateUsualTimeCase", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"TimeInterrupt", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"AlreadyIndicatePreceding", CommandCaseLine, false},  // one handler for the twelve choice-line names
    {"ScriptExit", CommandScriptExit, false},
    // Waits, timers and arithmetic
    {"Random", CommandRandom, true},
    {"TimerStart", CommandTimerStart, true},
    {"TimerGet", CommandTimerGet, true},
    {"sin", CommandSin, true},
    {"cos", CommandCos, true},
    {"tan", CommandTan, true},
    {"StringLength", CommandStringLength, true},
    {"FlagReset", CommandFlagReset, true},
    {"TimerWait", CommandTimerWait, false},
    {"TTE", CommandTte, false},
    {"Wait", CommandWait, false},
    // Text output
    {"StrOut", CommandStrOut, false, true},
    {"StrOutNW", CommandStrOutNW, false, true},
    {"StrOutNWC", CommandStrOutNWC, false, true},
    {"LF", CommandLF, false},
    {"TextColor", CommandTextColor, false},
    {"TextShadowColor", CommandTextShadowColor, false},
    {"TextBorderColor", CommandTextBorderColor, false},
    {"TextAlreadyColor", CommandTextAlreadyColor, false},
    {"HistoryTextColor", CommandHistoryTextColor, false},
    // Key wait
    {"KeyWaitIcon", CommandKeyWaitIcon, true},
    {"KeyWaitIconPositionSet", CommandKeyWaitIconPositionSet, true},
    {"KeyWaitIconNumber", CommandKeyWaitIconNumber, true},
    {"KeyWaitTTELoop", CommandKeyWaitTTELoop, false},
    {"KeyWaitTTE", CommandKeyWaitTTE, false},
    {"KeyWait", CommandKeyWait, false},
    {"KeyWaitNA", CommandKeyWaitNA, false},
    {"KeyWaitGraphicShow", CommandKeyWaitGraphicShow, false},
    {"KeyWaitGraphicHide", CommandKeyWaitGraphicHide, false},
    // Choices
    {"SelectTransitionSet", CommandSelectTransitionSet, true},
    {"SelectMode", CommandSelectMode, false},
    {"SelectPosition", CommandSelectPosition, false},
    {"SelectTTELoop", CommandSelectTTELoop, false},
    {"SelectTTE", CommandSelectTTE, false},
    {"SelectID", CommandSelectID, false},
    {"Select", CommandSelect, false},
    {"MouseSelectTTELoop", CommandMouseSelectTTELoop, false},
    {"MouseSelectTTE", CommandMouseSelectTTE, false},
    {"MouseSelect", CommandMouseSelect, false},
    // Text-window buttons and areas
    {"KeyWaitFunctionSet", CommandKeyWaitFunctionSet, false},
    {"KeyWaitFunctionGet", CommandKeyWaitFunctionGet, false},
    {"SelectFunctionSet", CommandSelectFunctionSet, false},
    {"SelectFunctionGet", CommandSelectFunctionGet, false},
    {"MouseSelectFunctionSet", CommandMouseSelectFunctionSet, false},
    {"MouseSelectFunctionGet", CommandMouseSelectFunctionGet, false},
    {"AreaSetHistoryMode", CommandAreaSetHistoryMode, false},
    {"AreaSetSkip", CommandAreaSetSkip, false},
    {"AreaSetAlreadySkip", CommandAreaSetAlreadySkip, false},
    {"AreaSetAutoMode", CommandAreaSetAutoMode, false},
    {"AreaSetWindowErase", CommandAreaSetWindowErase, false},
    {"AreaSetHistoryNext", CommandAreaSetHistoryNext, false},
    {"AreaSetHistoryPrev", CommandAreaSetHistoryPrev, false},
    {"AreaSetHistoryPageNext", CommandAreaSetHistoryPageNext, false},
    {"AreaSetHistoryPagePrev", CommandAreaSetHistoryPagePrev, false},
    {"AreaSetHistoryPageSize", CommandAreaSetHistoryPageSize, false},
    {"AreaSetHistoryLast", CommandAreaSetHistoryLast, false},
    {"AreaSetHistoryHead", CommandAreaSetHistoryHead, false},
    {"AreaSetHistoryExit", CommandAreaSetHistoryExit, false},
    {"AreaSetHistoryMouseR", CommandAreaSetHistoryMouseR, false},
    {"AreaSetHistoryIndicate", CommandAreaSetHistoryIndicate, false},
    {"AreaSetSkipCheck", CommandAreaSetSkipCheck, false},
    {"AreaSetAlreadySkipCheck", CommandAreaSetAlreadySkipCheck, false},
    {"AreaSetMouseLeftScript", CommandAreaSetMouseLeftScript, false},
    {"AreaSetIndicate", CommandAreaSetIndicate, false},
    {"IconSetAutoMode", CommandIconSetAutoMode, false},
    {"IconSetAlreadySkip", CommandIconSetAlreadySkip, false},
    {"IconSetSkip", CommandIconSetSkip, false},
    {"IconSetAlready", CommandIconSetAlready, false},
    {"SubMenuScript", CommandSubMenuScript, false},
    // History
    {"PF", CommandPF, false},
    {"HistoryMode", CommandHistoryMode, false},
    {"HistoryReset", CommandHistoryReset, false},
    {"HistoryRecord", CommandHistoryRecord, false},
    {"HistorySoundGroupSet", CommandHistorySoundGroupSet, false},
    {"HistorySoundIconSet", CommandHistorySoundIconSet, false},
    {"HistorySoundNumberSet", CommandHistorySoundNumberSet, false},
    {"HistoryExitToNext", CommandHistoryExitToNext, false},
    // Save data
    {"SaveDataCheck", CommandSaveDataCheck, true},
    {"SaveDataDelete", CommandSaveDataDelete, true},
    {"GraphicCreateSaveData", CommandGraphicCreateSaveData, true},
    {"SaveDataCopy", CommandSaveDataCopy, true},
    {"SaveDataThumbnailChange", CommandSaveDataThumbnailChange, true},
    {"SaveDataCommentChange", CommandSaveDataCommentChange, true},
    {"SaveDataSave", CommandSaveDataSave, false},
    {"SaveDataLoad", CommandSaveDataLoad, false},
    {"SaveDataDisplaySetToFont", CommandSaveDataDisplaySetToFont, false},
    {"SaveDataDisplaySetToGraphic", CommandSaveDataDisplaySetToGraphic, false},
    {"SaveDataDisplaySetToDate", CommandSaveDataDisplaySetToDate, false},
    {"SaveDataDisplaySetToComment1", CommandSaveDataDisplaySetToComment1, false},
    {"SaveDataDisplaySetToComment2", CommandSaveDataDisplaySetToComment2, false},
    {"SaveDataDisplaySetToComment1Font", CommandSaveDataDisplaySetToComment1Font, false},
    {"SaveDataDisplaySetToComment2Font", CommandSaveDataDisplaySetToComment2Font, false},
    // Play modes and enables
    {"ScriptSkipMode", CommandScriptSkipMode, false},
    {"ScriptSkipReset", CommandAllSkipModeReset, false},  // shares its handler with AllSkipModeReset
    {"AllSkipModeReset", CommandAllSkipModeReset, false},  // shares its handler with ScriptSkipReset
    {"SkipModeReset", CommandSkipModeReset, false},
    {"AutoModeReset", CommandAutoModeReset, false},
    {"AlreadySkipModeReset", CommandAlreadySkipModeReset, false},
    {"SkipModeSet", CommandSkipModeSet, false},
    {"AutoModeSet", CommandAutoModeSet, false},
    {"AlreadySkipModeSet", CommandAlreadySkipModeSet, false},
    {"SkipModeCheck", CommandSkipModeCheck, false},
    {"AutoModeCheck", CommandAutoModeCheck, false},
    {"AlreadySkipModeCheck", CommandAlreadySkipModeCheck, false},
    {"SkipModeCancelLKey", CommandSkipModeCancelLKey, false},
    {"AutoModeCancelLKey", CommandAutoModeCancelLKey, false},
    {"AlreadySkipModeCancelLKey", CommandAlreadySkipModeCancelLKey, false},
    {"SaveEnableMode", CommandSaveEnableMode, false},
    {"LoadEnableMode", CommandLoadEnableMode, false},
    {"SubMenuEnableMode", CommandSubMenuEnableMode, false},
    // Settings, time and menus
    {"Year", CommandYear, true},
    {"Month", CommandMonth, true},
    {"Day", CommandDay, true},
    {"Hour", CommandHour, true},
    {"Minute", CommandMinute, true},
    {"Second", CommandSecond, true},
    {"Millisecond", CommandMillisecond, true},
    {"Week", CommandWeek, true},
    {"PlayTime", CommandPlayTime, true},
    {"PlayTimeReset", CommandPlayTimeReset, true},
    {"NumberToString", CommandNumberToString, true},
    {"TextSpeedSet", CommandTextSpeedSet, true},
    {"TextSpeedGet", CommandTextSpeedGet, true},
    {"AutoSpeedSet", CommandAutoSpeedSet, true},
    {"AutoSpeedGet", CommandAutoSpeedGet, true},
    {"TransitionMode", CommandTransitionMode, true},  // shares its handler with TransitionModeSet
    {"TransitionModeSet", CommandTransitionMode, true},  // shares its handler with TransitionMode
    {"TransitionModeGet", CommandTransitionModeGet, true},
    {"TransitionSkip", CommandTransitionSkip, true},  // shares its handler with TransitionSkipSet
    {"TransitionSkipSet", CommandTransitionSkip, true},  // shares its handler with TransitionSkip
    {"TransitionSkipGet", CommandTransitionSkipGet, true},
    {"FullScreenMode", CommandFullScreenMode, true},  // shares its handler with FullScreenModeSet
    {"FullScreenModeSet", CommandFullScreenMode, true},  // shares its handler with FullScreenMode
    {"FullScreenModeGet", CommandFullScreenModeGet, true},
    {"SavePopMenu", CommandSavePopMenu, false},
    {"LoadPopMenu", CommandLoadPopMenu, false},
    {"FontPopMenu", CommandFontPopMenu, false},
    {"DefaultFontSet", CommandDefaultFontSet, false},
    {"DefaultFontEffect", CommandDefaultFontEffect, false},
    {"DefaultTextShadowColor", CommandDefaultTextShadowColor, false},
    {"DefaultTextBorderColor", CommandDefaultTextBorderColor, false},
    // Graphic layers
    {"GraphicScroll", CommandGraphicScroll, true},
    {"GraphicScrollLoop", CommandGraphicScrollLoop, true},
    {"GraphicCopy", CommandGraphicCopy, true},
    {"GraphicCopy2", CommandGraphicCopy2, true},
    {"GraphicLoadHide", CommandGraphicLoadHide, true},
    {"GraphicLoadHideADD", CommandGraphicLoadHideADD, true},
    {"GraphicLoadHideSUB", CommandGraphicLoadHideSUB, true},
    {"GraphicLoad", CommandGraphicLoad, true},
    {"GraphicLoadADD", CommandGraphicLoadADD, true},
    {"GraphicLoadSUB", CommandGraphicLoadSUB, true},
    {"GraphicMove", CommandGraphicMove, true},
    {"GraphicFilter", CommandGraphicFilter, true},
    {"GraphicTransmittance", CommandGraphicTransmittance, true},
    {"GraphicTransmittanceScroll", CommandGraphicTransmittanceScroll, true},
    {"GraphicDelete", CommandGraphicDelete, true},
    {"GraphicShow", CommandGraphicShow, true},
    {"GraphicHide", CommandGraphicHide, true},
    {"GraphicSwap", CommandGraphicSwap, true},
    {"GraphicTextRect", CommandGraphicTextRect, true},
    {"GraphicScale", CommandGraphicScale, true},
    {"GraphicScaleCenter", CommandGraphicScaleCenter, true},
    {"GraphicScaleScroll", CommandGraphicScaleScroll, true},
    {"GraphicRotate", CommandGraphicRotate, true},
    {"GraphicRotateCenter", CommandGraphicRotateCenter, true},
    {"GraphicRotateScroll", CommandGraphicRotateScroll, true},
    {"GraphicRotateScrollLoop", CommandGraphicRotateScrollLoop, true},
    {"GraphicScrollWait", CommandGraphicScrollWait, false},
    {"GraphicTransmittanceScrollWait", CommandGraphicTransmittanceScrollWait, false},
    {"GraphicCache", CommandGraphicCache, false},
    {"GraphicCacheDelete", CommandGraphicCacheDelete, false},
    {"TextWindowInvisible", CommandTextWindowInvisible, false},
    // Sprites, fonts and text windows
    {"RubyFontSet", CommandRubyFontSet, true},
    {"FontSet", CommandFontSet, true},
    {"WindowNameSet", CommandWindowNameSet, true},
    {"SnowEffect", CommandSnowEffect, true},  // shares its handler with Snow
    {"SakuraEffect", CommandSakuraEffect, true},
    {"Snow", CommandSnowEffect, true},  // shares its handler with SnowEffect
    {"SpriteCreate", CommandSpriteCreate, true},
    {"SpriteCreateHide", CommandSpriteCreateHide, true},
    {"SpriteShow", CommandSpriteShow, true},
    {"SpriteHide", CommandSpriteHide, true},
    {"SpriteMove", CommandSpriteMove, true},
    {"SpriteDelete", CommandSpriteDelete, true},
    {"TextWindowSet", CommandTextWindowSet, false},
    {"TextBoxDelete", CommandTextBoxDelete, false},
    {"TextBoxStringGet", CommandTextBoxStringGet, false},
    {"TextBoxStringSet", CommandTextBoxStringSet, false},
    {"GraphicFontSet", CommandGraphicFontSet, false},
    {"GraphicFont", CommandGraphicFont, false},
    {"OriginalFontSet", CommandOriginalFontSet, false},
    {"OriginalFont", CommandOriginalFont, false},
    {"StrIn", CommandStrIn, false},
    {"HistoryWindowSet", CommandHistoryWindowSet, false},
    {"SpriteMotionWait", CommandSpriteMotionWait, false},
    {"DefaultTextWindowGroup", CommandDefaultTextWindowGroup, false},
    // Drawing and transitions
    {"DrawStop", CommandDrawStop, true},
    {"DrawStart", CommandDrawStart, true},
    {"Transition", CommandTransition, false},
    {"UserTransition", CommandUserTransition, false},
    {"Effect", CommandEffect, false},
    // Sound
    {"SoundLoad", CommandSoundLoad, true},
    {"SoundLoadStream", CommandSoundLoadStream, true},
    {"SoundDelete", CommandSoundDelete, true},
    {"SoundDeleteToFade", CommandSoundDeleteToFade, true},
    {"SoundPlayLoop", CommandSoundPlayLoop, true},
    {"SoundPlay", CommandSoundPlay, true},
    {"SoundPlayOneOnly", CommandSoundPlayOneOnly, true},
    {"SoundStop", CommandSoundStop, true},
    {"SoundStopToFade", CommandSoundStopToFade, true},
    {"SoundLoopSet", CommandSoundLoopSet, true},
    {"SoundLoopGet", CommandSoundLoopGet, true},
    {"SoundVolume", CommandSoundVolume, true},
    {"SoundVolumeToFade", CommandSoundVolumeToFade, true},
    {"SoundStopALL", CommandSoundStopALL, true},
    {"SoundPlayCheck", CommandSoundPlayCheck, true},
    {"SoundSilentSet", CommandSoundSilentSet, true},
    {"SoundSilentGet", CommandSoundSilentGet, true},
    {"SoundGroupSet", CommandSoundGroupSet, true},
    {"SoundGroupVolumeSet", CommandSoundGroupVolumeSet, true},
    {"SoundGroupVolumeGet", CommandSoundGroupVolumeGet, true},
    {"SoundGroupSilentSet", CommandSoundGroupSilentSet, true},
    {"SoundGroupSilentGet", CommandSoundGroupSilentGet, true},
    {"SoundGroupAutomodeSkipSet", CommandSoundGroupAutomodeSkipSet, true},
    {"SoundGroupAutomodeSkipGet", CommandSoundGroupAutomodeSkipGet, true},
    {"SoundGroupRestrainTarget", CommandSoundGroupRestrainTarget, true},
    {"SoundPlayWait", CommandSoundPlayWait, false},
    {"SoundGroupVolumeSetToFade", CommandSoundGroupVolumeSetToFade, false},
    {"SoundGroupSilentSetToFade", CommandSoundGroupSilentSetToFade, false},
    // CD, MIDI and movies
    {"CDPlayMode", CommandCDPlayMode, true},
    {"CD", CommandCD, true},
    {"CDPlayTime", CommandCDPlayTime, true},
    {"CDSilentSet", CommandCDSilentSet, true},
    {"CDSilentGet", CommandCDSilentGet, true},
    {"MIDIPlay", CommandMIDIPlay, true},
    {"MIDIStop", CommandMIDIStop, true},
    {"MovieVolumeSet", CommandMovieVolume, true},  // shares its handler with MovieVolumeGet
    {"MovieVolumeGet", CommandMovieVolume, true},  // shares its handler with MovieVolumeSet
    {"CDNameSet", CommandCDNameSet, false},
    {"CDWait", CommandCDWait, false},
    {"MoviePlay", CommandMoviePlay, false},
    // Shell
    {"MouseXPointGet", CommandMouseXPointGet, true},
    {"MouseYPointGet", CommandMouseYPointGet, true},
    {"MousePointSet", CommandMousePointSet, true},
    {"CursorShow", CommandCursorShow, true},
    {"CursorHide", CommandCursorHide, true},
    {"CursorLoad", CommandCursorLoad, true},
    {"CursorAutoHide", CommandCursorAutoHide, true},
    {"Index", CommandIndex, true},
    {"WindowIconChange", CommandWindowIconChange, true},
    {"DebugModeCheck", CommandDebugModeCheck, true},
    {"TextBoxSet", CommandTextBoxSet, false},
    {"DefaultKeyinSoundStopSet", CommandDefaultKeyinSoundStopSet, false},
    {"DefaultKeyinSoundStopGet", CommandDefaultKeyinSoundStopGet, false},
    {"AlreadyNoWaitModeSet", CommandAlreadyNoWaitModeSet, false},
    {"AlreadyNoWaitModeGet", CommandAlreadyNoWaitModeGet, false},
    {"Confirmation", CommandConfirmation, false},
    {"NowScriptStateGet", CommandNowScriptStateGet, false},
    {"SystemDataWrite", CommandSystemDataWrite, false},
    {"AlreadyDataWrite", CommandAlreadyDataWrite, false},
    {"FileExtract", CommandFileExtract, false},
    {"FileExtractDialog", CommandFileExtractDialog, false},
    {"FileExistCheck", CommandFileExistCheck, false},
    {"", nullptr, false},  // terminator
};
// clang-format on

static_assert(std::size(kRows) == kCommandCount + 1, "one row per command name and the terminator");

// Index of the first row whose name is not the command name of its index, or
// -1.
consteval int32_t FirstRowOffItsName() {
  // Runs in the compiler, so a wrong order stops the build and costs nothing at run time. The size
  // check above has already made sure that every index below kCommandCount has a row, and the
  // terminator is left out because it has no command name to match.
  for (int32_t i = 0; i < kCommandCount; ++i) {
    // Wrapping the row's name in a string_view makes this a comparison of characters; two equal
    // literals need not share an address. The case of letters counts, which keeps the rows "If"
    // and "if" apart although they run the same handler.
    if (std::string_view(kRows[i].name) != kCommandNames[i]) return i;
  }
  // Reached only when every row matched. -1 cannot be mistaken for a row, as indices start at 0.
  return -1;
}
// Lookup depends on this order: CommandFind returns a position in kCommandNames, and CommandRow
// uses the same number in kRows. "If" is found at 1 and must be row 1. A new command needs its
// name and its row at the same position; with the name put before "Restart" and the row after it,
// the sizes still agree, but index 6 no longer matches and the build fails here.
static_assert(FirstRowOffItsName() == -1, "the rows follow the command names in order");
// The terminator is also the answer for unknown commands, so both halves matter: the empty name
// ends a walk over the table, and the null handler tells a caller that there is nothing to run. A
// real command appended after it would fail this check.
static_assert(kRows[kCommandCount].name[0] == '\0' && kRows[kCommandCount].handler == nullptr);

// Rows that tests run with another handler: null for the table's own row.
// A replacement is never freed, so an entry the step loop or the engine
// still holds stays valid after the row is restored.
std::atomic<const CommandEntry*> gRowOverrides[kCommandCount] = {};

// Copies an entry into storage that lasts until the program ends and returns its address. Each
// call adds one entry, even for values used before, so the storage grows with the number of
// replacements made and not with the number of rows.
const CommandEntry* OverrideEntryMake(const CommandEntry& entry) {
  // Both statics are set up on the first call, which the language makes thread-safe, so no
  // start-up order has to be kept between this function and its callers.
  static std::mutex mutex;
  // A deque keeps its elements in place when it grows at the end. In a vector, growth could move
  // them, and the pointers already stored in gRowOverrides would then dangle.
  static std::deque<CommandEntry> made;
  // Protects the growth of the deque only. The entry is read later without this lock, which works
  // because nothing here changes an entry once it has been added.
  std::lock_guard<std::mutex> lock(mutex);
  // The address is taken while the lock is still held, so another thread's insertion cannot come
  // between adding the entry and finding it.
  return &made.emplace_back(entry);
}

}  // namespace

// Gives the built-in rows, without any replacement set by CommandHandlerOverride. Code that is
// about to run a command should go through CommandRow; this pointer suits walks over names, which
// end at the row with the empty name.
const CommandEntry* CommandTable() { return kRows; }

// The same object is returned on every call, and CommandRow and this function share it, so a
// caller may recognise an unknown command by address as well as by its null handler.
const CommandEntry& CommandTerminator() { return kRows[kCommandCount]; }

// Turns a row number into the entry in force, which is the replacement if one is set and the
// built-in row otherwise. The result is a reference to lasting storage, so it may be kept, but it
// does not follow later changes: whoever holds one goes on seeing the old handler until the row is
// looked up again.
const CommandEntry& CommandRow(int32_t row) {
  // The test comes first because gRowOverrides has no element for the terminator: kCommandCount is
  // a valid index in kRows but one past the end there. The -1 that CommandFind gives for an
  // unknown name can be passed in directly and ends up here too.
  if (row < 0 || row >= kCommandCount) return kRows[kCommandCount];
  // Acquire pairs with the release store in CommandHandlerOverride. A thread that sees the new
  // pointer therefore also sees the name, handler and flags written before it was published.
  const CommandEntry* replaced = gRowOverrides[row].load(std::memory_order_acquire);
  // The pointer was loaded once into a local and is used for both the test and the result. Loading
  // it a second time could give null if the row were restored in between.
  return replaced != nullptr ? *replaced : kRows[row];
}

// Replaces the handler and the repeatsText flag of one command and returns what was in force
// before. Passing the returned handler and repeatsText back in undoes the change. Nested
// replacements have to be undone in reverse order: if X and then Y were set, undoing Y brings back
// X, and undoing X brings back the built-in row.
CommandEntry CommandHandlerOverride(const char* name, CommandHandler handler, bool repeatsText) {
  const int32_t row = CommandFind(name);
  // An unknown or null name changes nothing and does not advance the change counter. The caller
  // can tell by the null handler of the returned entry.
  if (row < 0) return kRows[kCommandCount];
  // Taken before the store below, and through CommandRow, so that it reflects an earlier
  // replacement and not just the built-in row. Read after the store, it would describe the new
  // state and could not be used to undo the change.
  const CommandEntry previous = CommandRow(row);
  // Read straight from kRows, past any replacement, because the comparison below asks whether the
  // request equals the built-in row.
  const CommandEntry& own = kRows[row];
  // Stays null when the request matches the built-in row, and storing null is what removes a
  // replacement.
  const CommandEntry* replaced = nullptr;
  // Both values must match for the row to count as restored. StrOut with its own handler but
  // repeatsText false is still a replacement, since its built-in row has the flag set. Without
  // this test each restore would add another entry that merely repeats the built-in row.
  if (handler != own.handler || repeatsText != own.repeatsText) {
    // Name and interrupt flag come from the built-in row, so a replacement cannot alter whether
    // the command runs inside a TimeInterrupt block. The name points to a string literal and needs
    // no copy of its own.
    replaced = OverrideEntryMake(CommandEntry{own.name, handler, own.interrupt, repeatsText});
  }
  // The entry is complete by now, and release order makes its contents visible to any thread whose
  // acquire load finds this pointer. Publishing it earlier could let another thread run a
  // half-written entry.
  gRowOverrides[row].store(replaced, std::memory_order_release);
  // Advanced after the store, so that a thread which sees the new count with an acquire load also
  // finds the new row. The other way round, it could note the new count, fetch the old entry and
  // have no sign that it is out of date. The count also moves when a row is restored or set to
  // what it already was, so a change in it means "look again", not "different".
  gCommandRowsChanges.fetch_add(1, std::memory_order_acq_rel);
  return previous;
}

// Reports an operand count the command does not take. It returns nothing and leaves the operand
// list as it is, so whether the command then stops or goes on is up to the handler that called it.
void OperandList::CountUnsupportedShow(const char* command) const {
  // The fixed wording takes 74 bytes, the count at most 11 and the NUL one, which leaves 170 for
  // the command name. snprintf cuts a longer name and still ends the text properly.
  char text[256];
  // A null name is shown as empty, because passing null for %s is undefined. The count is cast so
  // that its type matches %d exactly.
  std::snprintf(text, sizeof text, "Command parameter counts no support\n\nCommand         :%s()\nparameter counts:%d",
                command != nullptr ? command : "", static_cast<int>(count_));
  MessageBoxShow(nullptr, text, "error", MB_OK | MB_ICONWARNING);
}

}  // namespace kiru
