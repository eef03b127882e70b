// "System.dat": what belongs to the player rather than to one save (global
// flags and strings, the protagonist name, the ten text fonts, the player's
// settings and the play time), read once at start and written at start as a
// test, at exit and on a script's request.
//
// Layout (little-endian, absolute offsets): a 104-byte header, the
// GlobalFlag block (10000 x i32), the texts of the non-empty global strings
// (bytes, NUL, one more zero), the string table (10000 x {u32 offset, u32
// length}), the font block (u32 record size 76, then 10 records) and the
// protagonist name with its NUL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "shell/font_settings.h"

namespace kiru {

class Application;

// Sizes and offsets of the file.
inline constexpr uint32_t kSystemDataHeaderSize = 104;
inline constexpr uint32_t kSystemDataFlagBlockSize = 40000;
inline constexpr uint32_t kSystemDataStringTableSize = 80000;
inline constexpr uint32_t kSystemDataFontRecordSize = 76;
inline constexpr uint32_t kSystemDataFontBlockSize = 4 + 10 * kSystemDataFontRecordSize;  // 764
inline constexpr uint32_t kSystemDataOldFontBlockSize = 600;

// Serialises every read and write of the file (boxes included).
RecursiveLock& SystemDataLock();

// The game path of the file: SaveDataDirectory + "System.dat".
std::string SystemDataPath(const Application& app);

// The bytes of the file for the application's present state and the global
// font slots (the play time is PlayTimeNow()).
std::vector<uint8_t> SystemDataBuild(const Application& app);

// Applies the bytes of a file to the application and the font slots; parts
// that do not lie inside the bytes are not read. False when the bytes cannot
// hold a header (nothing is changed then).
bool SystemDataApply(std::span<const uint8_t> bytes, Application& app);

// Whether the bytes hold a whole file: a header and every block, table and
// text that the header names inside them.
bool SystemDataComplete(std::span<const uint8_t> bytes);

// Reads the file into the application: the newest whole one of the file and
// its "%s.bak" copy (the copy also when the file is missing). True when a
// file was read. Sets the load guard on every way out.
bool SystemDataLoad(Application& app);

// Writes the file. Before the first SystemDataLoad it writes nothing and
// returns true, so defaults never overwrite a file not yet read. True when
// the file was written whole; on failure the old file stays as it was, with
// its "%s.bak" copy (a second name of the same data, where the file system
// allows), and `error` (when given) receives the system's error code.
bool SystemDataSave(Application& app, int* error = nullptr);

// The text of the "SystemFile Write Error" box that ends the start when the
// write test failed with that system error code: the folder is missing or may
// not be written, or, for any other reason (a full disk), what the system
// says happened.
std::string SystemDataWriteErrorText(int code);

// Whether SystemDataLoad has run.
bool SystemDataLoaded();

}  // namespace kiru
