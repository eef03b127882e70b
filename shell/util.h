// Small file, time and text utilities shared by the shell, the script
// commands and the sound lists. Paths are game paths (Shift-JIS, "\"
// separators) and go through the host path resolver. Every text scanner here
// steps over Shift-JIS double-byte characters, so a trail byte is never taken
// for a separator, a quote or a backslash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kiru {

// A point in time as 100-nanosecond ticks since 1601-01-01, in local time
// (the form in which file times are handed to the save-slot labels).
using FileTime = uint64_t;

// Local calendar time.
struct LocalDateTime {
  int year = 0;         // full year, such as 2007
  int month = 0;        // 1-12
  int day = 0;          // 1-31
  int hour = 0;         // 0-23
  int minute = 0;       // 0-59
  int second = 0;       // 0-59 (60 in a leap second)
  int millisecond = 0;  // 0-999
  int weekday = 0;      // 0 Sunday - 6 Saturday
};

// Creation, last-access and last-write time of a file that can be opened for
// reading, each converted to local time; the outputs that are given are
// cleared first. False for a missing file or a folder. Where the file system
// keeps no creation time, the last-write time stands in for it.
bool FileTimeGet(std::string_view path, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);

// Splits a local FileTime into calendar fields. False when out of range.
bool FileTimeToLocalDateTime(FileTime time, LocalDateTime& out);

// Whether a file that is not a folder matches the path; the last component
// may hold the wildcards "*" and "?" (letter case ignored).
bool FileExists(std::string_view path);

// Whether a folder matches the path; one trailing "\" (or "/") is ignored,
// and the last component may hold wildcards.
bool DirectoryExists(std::string_view path);

// Creates a folder and every missing folder above it. True when the folder
// exists afterwards.
bool DirectoryTreeCreate(std::string_view path);

// The first occurrence of the single-byte character `c` in the NUL-terminated
// text, never the second byte of a double-byte character; null when absent
// or when `text` is null.
const char* StringCharFind(const char* text, char c);

// Word `word` (from 1) of a command line: words are separated by runs of
// spaces, a space inside double quotes does not separate, and the quotes are
// never copied. With a buffer, copies the word (cut to bufferSize - 1 bytes,
// never inside a double-byte character) and a NUL, and returns the bytes
// written including the NUL; without a buffer returns 0. `wordCount`, when
// given, receives the number of words. A null text gives -1.
int StringWordGet(const char* text, int word, char* buffer, size_t bufferSize, int* wordCount);

// Field `field` (from 0) of a text split at `separator`. Returns the field's
// length + 1, or 0 when the text is null or the field starts at the end of
// the text. With a buffer, copies the field (cut to bufferSize - 1 bytes,
// never inside a double-byte character) and a NUL.
int StringFieldGet(const char* text, char* buffer, size_t bufferSize, char separator, int field);

// The current local date and time with milliseconds. False (outputs left as
// they were) when the conversion fails.
bool LocalTimeGet(LocalDateTime& out);

// The C runtime's 15-bit generator, one state per thread: each thread starts
// with seed 1; state = state * 214013 + 2531011, value (state >> 16) & 0x7FFF.
void RandomSeed(uint32_t seed);
int Random15();

// Replaces the calling thread's generator (tests); an empty function restores
// the real one.
void RandomSourceOverride(std::function<int()> source);

// A uniform random integer of the closed range [low, high] from the calling
// thread's generator; high when high <= low. Works for the whole int32 range.
int32_t RandomRange(int32_t low, int32_t high);

}  // namespace kiru
