// The shell commands: the boxes a script asks for, a few settings of the
// Application and the ScriptEngine, writing the system and read-text files
// on request, extracting files from the component archives, the window
// icon and the index text of save files. Each runs on the game thread; what
// needs the window thread is sent there (the boxes, the save-file dialog,
// the writes of "System.dat" and "Already.dat") and the command waits.
#pragma once

#include <cstdint>
#include <string>

#include "script/commands.h"

namespace kiru {

// DefaultKeyinSoundStopSet ([on]): with an argument, a key press in a key
// wait stops the playing voices unless on is 0 (KeyinSoundNoStop := on is
// 0; kept in "System.dat"). Returns 1 when a key press stops them, else 0;
// DefaultKeyinSoundStopGet returns the same.
ScriptResult CommandDefaultKeyinSoundStopSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandDefaultKeyinSoundStopGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// AlreadyNoWaitModeSet ([on]): with an argument, already-read text is drawn
// at once (AlreadyNoWaitMode := on is not 0). Both return the setting.
ScriptResult CommandAlreadyNoWaitModeSet(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAlreadyNoWaitModeGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// Confirmation (text) or (caption, text [, kind]): a box over the game
// window, topmost, warning icon: one argument OK and Cancel with the caption
// "確認"; kind 0 (or none) OK and Cancel, 1 OK, 2 Yes and No; another kind,
// or no argument, shows nothing. Returns 1 for OK or Yes, else 0.
ScriptResult CommandConfirmation(ScriptEngine& engine, int32_t count, const Operand* operands);
// NowScriptStateGet: the kind of wait that started the running button or
// sub-menu script (0 a key wait, 1 a choice).
ScriptResult CommandNowScriptStateGet(ScriptEngine& engine, int32_t count, const Operand* operands);
// SystemDataWrite, AlreadyDataWrite: the window thread writes "System.dat" /
// "Already.dat"; 1 when written, else 0.
ScriptResult CommandSystemDataWrite(ScriptEngine& engine, int32_t count, const Operand* operands);
ScriptResult CommandAlreadyDataWrite(ScriptEngine& engine, int32_t count, const Operand* operands);
// FileExtract (name [, path]): the archive entry `name` written to `path`
// (without one: to `name`), which must lie inside the game folder: a path
// with a drive letter, a leading "\" or "/", ".." that climbs out, or a
// folder or link that leads out of the game folder is refused. 1 when
// written, else 0 (FileExtractTo).
ScriptResult CommandFileExtract(ScriptEngine& engine, int32_t count, const Operand* operands);
// FileExtractDialog (name [, path]): as FileExtract, but the player chooses
// the file in the save-file dialog (proposing path, or name), anywhere.
ScriptResult CommandFileExtractDialog(ScriptEngine& engine, int32_t count, const Operand* operands);
// FileExistCheck (path): 1 when a file (not a folder) matches the path, else
// 0 (also without an argument).
ScriptResult CommandFileExistCheck(ScriptEngine& engine, int32_t count, const Operand* operands);
// Index ([text]): the engine's index text (saved in save files) is cleared;
// with an argument it becomes a copy of the text.
ScriptResult CommandIndex(ScriptEngine& engine, int32_t count, const Operand* operands);
// WindowIconChange (number): the program's icon resource of that number
// (its low 16 bits) becomes the game window's icon; an unknown number
// leaves the icon.
ScriptResult CommandWindowIconChange(ScriptEngine& engine, int32_t count, const Operand* operands);
// DebugModeCheck: 0.
ScriptResult CommandDebugModeCheck(ScriptEngine& engine, int32_t count, const Operand* operands);

// The extraction of FileExtract and FileExtractDialog: the entry is read
// from the archives only (a miss shows "ComponentFile Access Error" and
// gives false); `ask` chooses the target in the save-file dialog; the file is
// written whole or not at all (a temporary file in the target's folder,
// renamed over the target when complete).
bool FileExtractTo(const std::string& name, const std::string& target, bool ask);

// The longest proposed file the save-file dialog takes, in bytes.
inline constexpr size_t kFileDialogPathMax = 2048;
// Paths of this many characters or more that the dialog gives are refused.
inline constexpr size_t kFileDialogChosenCharactersMax = 256;

}  // namespace kiru
