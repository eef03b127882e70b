// Feeds arbitrary bytes to the Shift-JIS conversions and scanners, as
// Shift-JIS text and as UTF-8 text. Every conversion must give well-formed
// output, the UTF-8 and UTF-32 roads must agree, and the scanners must step
// over the text in whole characters without leaving it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace {

bool WellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n = 0;
    uint32_t c = 0;
    if (b < 0x80) {
      n = 1;
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const uint8_t t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    const uint32_t min = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Shift-JIS to Unicode, both roads.
  const std::string utf8 = kiru::SjisToUtf8(text);
  if (!WellFormedUtf8(utf8)) std::abort();
  const std::u32string utf32 = kiru::SjisToUtf32(text);
  for (char32_t c : utf32) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
  }
  if (kiru::Utf32ToSjis(utf32) != kiru::Utf8ToSjis(utf8)) std::abort();

  // The input as UTF-8 (malformed sequences become '?'), and back.
  const std::string sjis = kiru::Utf8ToSjis(text);
  if (!WellFormedUtf8(kiru::SjisToUtf8(sjis))) std::abort();
  (void)kiru::Utf32ToSjis(std::u32string(reinterpret_cast<const char32_t*>(data), size / sizeof(char32_t)));

  // The scanner steps over whole characters and ends at the end.
  const char* p = text.data();
  const char* end = p + text.size();
  size_t characters = 0;
  while (p < end) {
    const size_t n = kiru::SjisCharLength(p, end);
    if (n != 1 && n != 2) std::abort();
    if (kiru::SjisNext(p, end) != p + n || p + n > end) std::abort();
    p += n;
    ++characters;
  }
  if (p != end || characters > text.size()) std::abort();

  // The comparisons agree with themselves.
  if (kiru::SjisStrICmp(text, text) != 0) std::abort();
  if (kiru::SjisFindNoCase(text, text) != 0) std::abort();
  const size_t half = text.size() / 2;
  const std::string_view tail = text.substr(half);
  const size_t found = kiru::SjisFindNoCase(text, tail);
  if (found != std::string_view::npos &&
      (found > text.size() || !kiru::SjisStartsWithNoCase(text.substr(found), tail))) {
    std::abort();
  }
  const int forward = kiru::SjisStrICmp(text.substr(0, half), tail);
  const int backward = kiru::SjisStrICmp(tail, text.substr(0, half));
  if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) std::abort();
  return 0;
}
