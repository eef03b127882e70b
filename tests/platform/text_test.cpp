#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kiru {
namespace {

TEST(SjisScanner, LeadBytesAndCharacterLength) {
  struct Case {
    std::string bytes;
    size_t length;
  };
  const Case cases[] = {
      {"A", 1},
      {"\x80\x40", 1},  // 0x80 is not a lead byte
      {"\x81\x40", 2},  // first lead
      {"\x9F\x40", 2},  // last lead of the first range
      {"\xA0\x40", 1},  // not a lead
      {"\xB1\x40", 1},  // half-width katakana, single byte
      {"\xDF\x40", 1},
      {"\xE0\x40", 2},
      {"\xFC\x40", 2},  // last lead
      {"\xFD\x40", 1},
      {"\x95\x5C", 2},                 // trail byte 0x5C belongs to its character
      {std::string("\x82\0x", 3), 1},  // a lead before NUL stands alone
      {"\x82", 1},                     // a lead at the end stands alone
  };
  for (const Case& c : cases) {
    const char* p = c.bytes.data();
    EXPECT_EQ(SjisCharLength(p, p + c.bytes.size()), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(SjisNext(p, p + c.bytes.size()), p + c.length);
    // NUL-terminated form agrees, since every case is followed by its NUL.
    EXPECT_EQ(SjisCharLength(c.bytes.c_str()), c.length);
  }
  const char* empty = "";
  EXPECT_EQ(SjisCharLength(empty, empty), 0u);
  EXPECT_EQ(SjisCharLength(empty), 1u);
}

TEST(SjisConversion, ToUnicode) {
  struct Case {
    std::string sjis;
    std::string utf8;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\x82\xA0", "あ"},
      {"\x95\x5C\x8E\xA6", "表示"},  // trail byte 0x5C
      {"\\", "\\"},
      {"\xB1", "ｱ"},      // half-width katakana
      {"\x87\x40", "①"},  // only in code page 932
      {"\x81\x60", "～"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\x80", "\uFFFD"},
      {"\xA0", "\uFFFD"},
      {"\xFF", "\uFFFD"},
      {"\x82", "\uFFFD"},      // lead at the end
      {"\x82 x", "\uFFFD x"},  // lead before a byte that is no trail: the space survives
      {std::string("\x82\0", 2), std::string("\uFFFD\0", 4)},
      {"\x85\x40Z", "\uFFFDZ"},  // unmapped pair: one replacement for both bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8) << testing::PrintToString(c.sjis);
  }
  EXPECT_EQ(SjisToUtf32("\x82\xA0"
                        "A"),
            U"あA");
}

TEST(SjisConversion, FromUnicode) {
  struct Case {
    std::string utf8;
    std::string sjis;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"確認", "\x8A\x6D\x94\x46"},
      {"表", "\x95\x5C"},
      {"①", "\x87\x40"},
      {"～", "\x81\x60"},
      {"ｱ", "\xB1"},
      {"😀", "?"},               // no Shift-JIS form
      {"\xC3", "?"},            // truncated sequence
      {"\xC0\xAF", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // encoded surrogate
      {"a\xFF"
       "b",
       "a?b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToSjis(c.utf8), c.sjis) << testing::PrintToString(c.utf8);
  }
  EXPECT_EQ(Utf32ToSjis(U"あ"), "\x82\xA0");
  EXPECT_EQ(Utf32ToSjis(std::u32string{U'a', char32_t(0xD800), char32_t(0x110000), U'b'}), "a??b");
}

TEST(SjisConversion, LongTextsRoundTrip) {
  // Longer than the conversion's working chunks, with a bad byte in the middle.
  std::string sjis;
  for (int i = 0; i < 700; ++i) sjis += "\x82\xA0x";
  std::string damaged = sjis.substr(0, 999) + "\xFF" + sjis.substr(999);
  std::string utf8 = SjisToUtf8(sjis);
  EXPECT_EQ(Utf8ToSjis(utf8), sjis);
  EXPECT_EQ(Utf32ToSjis(SjisToUtf32(sjis)), sjis);
  EXPECT_EQ(Utf8ToSjis(SjisToUtf8(damaged)), sjis.substr(0, 999) + "?" + sjis.substr(999));
}

TEST(SjisConversion, LiteralIsConvertedOnceAndStays) {
  const char* a = SjisLiteral("確認");
  const char* b = SjisLiteral(std::string("確認").c_str());
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "\x8A\x6D\x94\x46");
}

TEST(SjisCompare, IgnoresAsciiCaseButNotTrailBytes) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"SYSTEM.KRG", "system.krg", 0},
      {"a", "b", -1},
      {"B", "a", 1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"\x82\xA0"
       "A",
       "\x82\xA0"
       "a",
       0},
      {"\x83\x41", "\x83\x61", -1},  // ア and ヂ differ only by a letter-case bit of the trail
      {"\x83\x61", "\x83\x41", 1},
      {"\x82", "\x82", 0},
  };
  for (const Case& c : cases) {
    int r = SjisStrICmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
  }
}

TEST(SjisCompare, FindAtCharacterStartsOnly) {
  struct Case {
    std::string haystack, needle;
    size_t pos;
  };
  const size_t npos = std::string_view::npos;
  const Case cases[] = {
      {"My GAME Disc", "game", 3},
      {"abc", "", 0},
      {"", "", 0},
      {"", "a", npos},
      {"abc", "abcd", npos},
      {"\x83\x41\x42", "AB", npos},  // 0x41 is the trail of ア, not a letter
      {"\x83\x41\x42", "B", 2},
      {"\x83\x61", "a", npos},
      {"x\x83\x41"
       "disc",
       "\x83\x41"
       "DISC",
       1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SjisFindNoCase(c.haystack, c.needle), c.pos)
        << testing::PrintToString(c.haystack) << " / " << testing::PrintToString(c.needle);
  }
  EXPECT_FALSE(SjisStartsWithNoCase("\x83\x41", "\x83"));  // a prefix may not end inside a character
  EXPECT_TRUE(SjisStartsWithNoCase("Save01", "SAVE"));
}

}  // namespace
}  // namespace kiru
