// Shift-JIS text: conversion to and from Unicode, and the one scanner that
// every Shift-JIS parser in the engine uses to step over double-byte
// characters.
//
// All game text (scripts, configuration, file names, message texts) is
// Shift-JIS (code page 932). The conversions use iconv "CP932"; bytes that do
// not decode become U+FFFD, code points that have no Shift-JIS form become '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiru {

// First byte of a double-byte character: 0x81-0x9F and 0xE0-0xFC.
constexpr bool SjisIsLead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Length in bytes (1 or 2) of the character that starts at p. A lead byte
// that is followed by NUL, or that is the last byte before end, counts as one
// byte, so that no scanner ever steps over a terminator. Returns 0 when
// p >= end.
size_t SjisCharLength(const char* p, const char* end);
// The same for NUL-terminated text; the NUL itself counts as one byte.
size_t SjisCharLength(const char* p);

// The start of the character after the one at p.
const char* SjisNext(const char* p, const char* end);
const char* SjisNext(const char* p);

// Conversions. Never fail: undecodable bytes give U+FFFD (to Unicode) and
// characters without a Shift-JIS form or malformed UTF-8/UTF-32 give '?'.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);
std::u32string SjisToUtf32(std::string_view sjis);
std::string Utf32ToSjis(std::u32string_view text);
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view text);

// The text cut to at most `limit` bytes, never inside a double-byte
// character.
std::string SjisCut(std::string_view sjis, size_t limit);

// The Shift-JIS form of a UTF-8 literal, converted once and kept for the life
// of the process (the pointer stays valid). For the engine's fixed Japanese
// messages and captions: SjisLiteral("確認").
const char* SjisLiteral(const char* utf8);

// ASCII letter-case folding of one byte (A-Z only).
constexpr char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two Shift-JIS texts without regard to ASCII letter case, like
// strcmp (<0, 0, >0). Only single-byte characters are folded: the trail byte
// of a double-byte character (which may be 0x41-0x5A or 0x61-0x7A) is
// compared exactly.
int SjisStrICmp(std::string_view a, std::string_view b);

// Whether `text` starts with `prefix`, letter case ignored as in SjisStrICmp.
bool SjisStartsWithNoCase(std::string_view text, std::string_view prefix);

// Position of the first occurrence of `needle` in `haystack`, letter case
// ignored, trying only character starts of `haystack` (never the middle of a
// double-byte character). An empty needle is found at 0. npos when absent.
size_t SjisFindNoCase(std::string_view haystack, std::string_view needle);

}  // namespace kiru
