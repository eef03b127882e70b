// Save files: "savedata.NNN" of the slots (slot 0 is the rollback save, the
// state at the start of the last choice) and named ones ("savedata.---",
// the state before a button or sub-menu script), all in the save folder
// (SaveDataDirectory, or the current folder).
//
// Layout, little-endian, every offset from the first byte of the file; a
// part is an (offset, length) pair of u32, length 0 when it is absent:
//    0  8 bytes  magic "Kiru", two spaces, two zero bytes
//    8  u32      header size, 72
//   16  pair     comment (text and NUL; at most 255 bytes of text)
//   24  pair     index text (the Index command's text, with its NUL)
//   32  pair     engine-state block (script/engine_state.h)
//   40  pair     history block (its offset set also when it is not saved)
//   48  pair     thumbnail: a 24-bit BMP file image of the screen, 80 x 60 by default
//   56  pair     the rollback save embedded whole
//   64  pair     window title (at most 255 bytes, with its NUL)
// The body follows in the order comment, index text, title, thumbnail,
// engine state, history, rollback save.
//
// Every write builds the whole file in memory first and replaces the old
// one durably (a temporary file of the same folder, checked, flushed and
// renamed over it), so a slot is either the old file or the new one, never
// a part of either. A failed write leaves the old file as it was, shows the
// "File Access Error" box (Retry, Cancel; none with FileWriteFalseContinue)
// and returns false. A load reads the whole file before it changes anything:
// parts that do not lie inside the file are absent and the rest loads; only
// a file that could not be restored safely is refused (SaveDataParse).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "script/engine_state.h"
#include "shell/util.h"

namespace kiru {

class ScriptEngine;

inline constexpr uint32_t kSaveDataHeaderSize = 72;
inline constexpr uint8_t kSaveDataMagic[8] = {'K', 'i', 'r', 'u', ' ', ' ', 0, 0};
// The file that holds the state before a button or sub-menu script starts.
inline constexpr char kSaveDataButtonFile[] = "savedata.---";
// Longest comment and window title stored, in bytes without the NUL.
inline constexpr size_t kSaveDataCommentMax = 255;
inline constexpr size_t kSaveDataTitleMax = 255;
// The thumbnail's default size and the largest side a script may set.
inline constexpr int32_t kSaveDataThumbnailWidth = 80;
inline constexpr int32_t kSaveDataThumbnailHeight = 60;
inline constexpr int32_t kSaveDataThumbnailSideMax = 2048;
// The caption of the box shown when a save file cannot be loaded.
inline constexpr char kSaveDataLoadErrorCaption[] = "SaveData Load Error";

// The game path of a slot's file: the save folder and "savedata.%03d".
std::string SaveDataFileName(int32_t slot);
// The game path of a named file of the save folder.
std::string SaveDataNamedFileName(const std::string& name);

// The size thumbnails are made at from now on (any thread); sides outside
// 1 to kSaveDataThumbnailSideMax leave it as it was (false).
bool SaveDataThumbnailSizeSet(int32_t width, int32_t height);
void SaveDataThumbnailSizeGet(int32_t& width, int32_t& height);

// The BMP file image of the thumbnail of the screen as it is now: the game
// window's composed picture stretched to the thumbnail size (black without
// a game window). Takes the GraphicsLock.
std::vector<uint8_t> SaveDataThumbnailCapture();

// The bytes of a save file for the engine's present state, to be written
// as `fileName` (a rollback save to embed is read from the slot-0 file
// unless that is the file itself). Takes the GraphicsLock and the sound lock
// in turn, never both at once: the window thread may run it while the game
// thread is held at its pause event.
std::vector<uint8_t> SaveDataBuild(const std::string& fileName, ScriptEngine& engine, const char* comment);

// Writes a whole save file (the mode icons hidden while it is made, the
// auto, already-skip and skip icons refreshed afterwards). True when the
// file was written; on failure the old file is unchanged.
bool SaveDataFileWrite(const std::string& fileName, ScriptEngine& engine, const char* comment);
bool SaveDataWriteSlot(int32_t slot, ScriptEngine& engine, const std::string& comment);
bool SaveDataWriteSlotNoComment(int32_t slot, ScriptEngine& engine);
bool SaveDataWriteNamed(const std::string& name, ScriptEngine& engine, const char* comment);

// The parts of a save file, checked.
struct SaveDataContents {
  std::string Comment;
  std::optional<std::string> IndexText;
  std::optional<std::string> Title;
  std::span<const uint8_t> Thumbnail;  // inside the bytes parsed
  EngineStateData Engine;
  std::span<const uint8_t> History;
  std::span<const uint8_t> Rollback;
};

// Takes the parts of a save file's bytes: the header (zero past the size it
// gives, at most 72); the comment, index text and title (absent when they do
// not lie inside the file; a text ends at its first NUL or its length); the
// thumbnail, history and rollback save (absent when outside the file, the
// history also when it does not read as whole pages); the engine-state block
// (EngineStateParse). False, with a short reason, for a file of 72 bytes or
// fewer and for the forms EngineStateParse refuses.
bool SaveDataParse(std::span<const uint8_t> bytes, SaveDataContents& out, std::string* reason = nullptr);

// Restores the engine from checked contents (the file they came from is
// `fileName`); the caller has emptied the script stack. Then the slot-0
// file is deleted and, with SelectPointSaveDataEnable, the embedded rollback
// save put in its place, and the whole screen is redrawn.
void SaveDataRestore(const std::string& fileName, ScriptEngine& engine, const SaveDataContents& contents);

// Reads a save file and, when it passes the checks, empties the script stack
// and restores the engine from it. False (nothing changed, `reason` says
// why) when it cannot be read or fails.
bool SaveDataFileRead(const std::string& fileName, ScriptEngine& engine, std::string* reason = nullptr);
bool SaveDataReadSlot(int32_t slot, ScriptEngine& engine, std::string* reason = nullptr);

// The text of the box of a save file that cannot be loaded.
std::string SaveDataLoadErrorText(const std::string& fileName, const std::string& reason);

// What the slot lists show of a file: comment 1 (the comment), comment 2
// (the index text, else the window title), the local last-write time and a
// copy of the thumbnail; each output may be null and is cleared first. True
// when the file could be read (also when it is too short for a header).
// Texts that do not lie inside the file read as empty; a text ends at its
// first NUL or its stored length.
bool SaveDataRead(const std::string& fileName, std::string* comment1, std::string* comment2, FileTime* lastWrite,
                  std::vector<uint8_t>* thumbnail);
// Whether the slot's file exists (a file, not a folder), with its local
// last-write time.
bool SaveDataExistCheck(int32_t slot, FileTime* lastWrite = nullptr);
bool SaveDataCommentRead(int32_t slot, std::string& comment);
bool SaveDataCommentsRead(int32_t slot, std::string& comment1, std::string& comment2);
bool SaveDataThumbnailRead(int32_t slot, std::vector<uint8_t>& thumbnail);

// Replaces the comment of a save file (the new text appended, the header
// pointed at it; the old text stays unreferenced). False, the file unchanged,
// when it cannot be read, is no save file or cannot be written.
bool SaveDataCommentReplace(const std::string& fileName, const std::string& text);
bool SaveDataCommentWrite(int32_t slot, const std::string& text);
// Replaces the thumbnail by an image file of the game scaled to the
// thumbnail size, the same way.
bool SaveDataThumbnailReplace(const std::string& fileName, const std::string& imageFile);

// Copies the first slot's file over the second's, or a named file of the
// save folder over a slot's (durably). True when the copy is complete.
bool SaveDataFileCopy(int32_t from, int32_t to);
bool SaveDataFileImport(const std::string& name, int32_t slot);
// Deletes a slot's file, or a named file of the save folder; true when it was deleted.
bool SaveDataFileDelete(int32_t slot);
bool SaveDataNamedFileDelete(const std::string& name);

}  // namespace kiru
