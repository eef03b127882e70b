/*
 * Converts game text between code page 932, UTF-8 and UTF-32, and scans code page 932 bytes
 * without splitting double-byte characters. UTF-32 is the middle form, so UTF-8 is decoded to it
 * before it becomes Shift-JIS, and the way back encodes from it. iconv does the code page part
 * with one descriptor per thread and direction, and the loops around it replace what it rejects
 * and go on. Comparing, searching and cutting work on the bytes themselves.
 */
#include "platform/text.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kiru {

static_assert(std::endian::native == std::endian::little, "UTF-32LE is taken as the native char32_t layout");

// The second byte is not checked against the trail range: 0x81 0x20 counts as one character of two
// bytes here, while SjisToUtf32 takes the 0x81 alone as bad.
size_t SjisCharLength(const char* p, const char* end) {
  if (p >= end) return 0;
  if (SjisIsLead(static_cast<uint8_t>(*p)) && p + 1 < end && p[1] != '\0') return 2;
  return 1;
}

size_t SjisCharLength(const char* p) {
  if (SjisIsLead(static_cast<uint8_t>(*p)) && p[1] != '\0') return 2;
  return 1;
}

const char* SjisNext(const char* p, const char* end) { return p + SjisCharLength(p, end); }
// At the terminator this steps past it, so a caller has to stop at the NUL before asking for the
// next character.
const char* SjisNext(const char* p) { return p + SjisCharLength(p); }

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One conversion descriptor per thread and direction; iconv descriptors are
// not safe to share between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Opened at the first use on a thread and closed when that thread ends; a failed open is not tried
// again there.
Converter& SjisToUtf32Converter() {
  thread_local Converter c("UTF-32LE", "CP932");
  return c;
}

Converter& Utf32ToSjisConverter() {
  thread_local Converter c("CP932", "UTF-32LE");
  return c;
}

bool IsTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Decodes one character without iconv, for when iconv is missing CP932:
// ASCII passes, everything else becomes U+FFFD.
void FallbackDecode(std::string_view in, std::u32string& out) {
  const char* p = in.data();
  const char* end = p + in.size();
  while (p < end) {
    size_t n = SjisCharLength(p, end);
    uint8_t b = static_cast<uint8_t>(*p);
    // A double-byte character gives one U+FFFD, not two, and a single byte from 0x80 up, such as a
    // half-width katakana, gives one as well.
    out.push_back(n == 1 && b < 0x80 ? char32_t(b) : kReplacement);
    p += n;
  }
}

// Does no range check, so surrogates and values above 0x10FFFF must be replaced before the call.
// U+3042 takes the three-byte branch: 0xE0|3, 0x80|1, 0x80|2, which is E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Strict UTF-8 decoding; a malformed sequence gives '?' for its first byte
// and decoding goes on at the next byte.
std::u32string DecodeUtf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = static_cast<uint8_t>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t n = 0;
    char32_t c = 0;
    char32_t min = 0;
    // Bytes that start no sequence (0x80 to 0xC1 and 0xF5 up) leave n at 0, which makes the
    // sequence invalid below.
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      c = b & 0x1F;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      c = b & 0x0F;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      c = b & 0x07;
      min = 0x10000;
    }
    bool valid = n != 0 && i + n <= in.size();
    for (size_t k = 1; valid && k < n; ++k) {
      uint8_t t = static_cast<uint8_t>(in[i + k]);
      if ((t & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (t & 0x3F);
    }
    // `min` turns down overlong forms: E0 82 82 adds up to 0x82, below 0x800, so it yields '?'
    // three times, once per byte.
    if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (valid) {
      out.push_back(c);
      i += n;
    } else {
      out.push_back(U'?');
      ++i;
    }
  }
  return out;
}

}  // namespace

std::u32string SjisToUtf32(std::string_view sjis) {
  std::u32string out;
  out.reserve(sjis.size());
  Converter& conv = SjisToUtf32Converter();
  if (!conv.ok()) {
    FallbackDecode(sjis, out);
    return out;
  }
  iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  const char* p = sjis.data();
  const char* end = p + sjis.size();
  char32_t chunk[256];
  while (p < end) {
    char* in = const_cast<char*>(p);
    size_t inLeft = static_cast<size_t>(end - p);
    char* outPtr = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof(chunk);
    size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
    // Saved at once, since the append below may change errno.
    int err = errno;
    // On an error too, iconv has stored what it converted before the stop, so that part is kept.
    out.append(chunk, (sizeof(chunk) - outLeft) / sizeof(char32_t));
    p = in;
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // EILSEQ or EINVAL: one undecodable character. A lead byte followed by a
    // byte of the trail range stands for one (unmapped) character of two
    // bytes; anything else is a single bad byte.
    out.push_back(kReplacement);
    // For 0x81 0x20 one byte is skipped, and the space is decoded by itself in the next round.
    if (SjisIsLead(static_cast<uint8_t>(*p)) && p + 1 < end && IsTrailByte(static_cast<uint8_t>(p[1])))
      p += 2;
    else
      p += 1;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string Utf32ToSjis(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  Converter& conv = Utf32ToSjisConverter();
  if (!conv.ok()) {
    for (char32_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  const char* p = reinterpret_cast<const char*>(text.data());
  const char* end = p + text.size() * sizeof(char32_t);
  char chunk[512];
  while (p < end) {
    char* in = const_cast<char*>(p);
    size_t inLeft = static_cast<size_t>(end - p);
    char* outPtr = chunk;
    size_t outLeft = sizeof(chunk);
    size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
    int err = errno;
    out.append(chunk, sizeof(chunk) - outLeft);
    p = in;
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // `in` stops at the code point that failed; skipping its four bytes keeps p on a char32_t
    // boundary.
    out.push_back('?');
    p += sizeof(char32_t);
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() + sjis.size() / 2);
  for (char32_t c : SjisToUtf32(sjis)) AppendUtf8(out, c);
  return out;
}

std::string Utf8ToSjis(std::string_view utf8) { return Utf32ToSjis(DecodeUtf8(utf8)); }

std::u32string Utf8ToUtf32(std::string_view utf8) { return DecodeUtf8(utf8); }

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'?';
    AppendUtf8(out, c);
  }
  return out;
}

std::string SjisCut(std::string_view sjis, size_t limit) {
  const char* p = sjis.data();
  const char* end = p + sjis.size();
  size_t pos = 0;
  while (pos < sjis.size()) {
    const size_t n = SjisCharLength(p + pos, end);
    // With limit 3 and two double-byte characters, pos is 2 when the second would reach 4, so two
    // bytes are returned.
    if (pos + n > limit) break;
    pos += n;
  }
  return std::string(sjis.substr(0, pos));
}

const char* SjisLiteral(const char* utf8) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<std::string>> cache;
  std::lock_guard<std::mutex> guard(lock);
  // The key is the text, not the address, so equal literals share an entry. Entries are never
  // removed or changed, and a rehash does not move the string behind the unique_ptr.
  auto& slot = cache[utf8];
  if (!slot) slot = std::make_unique<std::string>(Utf8ToSjis(utf8));
  return slot->c_str();
}

int SjisStrICmp(std::string_view a, std::string_view b) {
  size_t i = 0;
  // Follows the characters of `a` alone. That is enough because the loop gets past a byte only
  // when both texts agree on it, so `b` is at the same point of a character.
  bool inTrail = false;
  for (;; ++i) {
    if (i == a.size() || i == b.size()) {
      if (a.size() == b.size()) return 0;
      return i == a.size() ? -1 : 1;
    }
    uint8_t ca = static_cast<uint8_t>(a[i]);
    uint8_t cb = static_cast<uint8_t>(b[i]);
    if (inTrail) {
      inTrail = false;
    } else if (SjisIsLead(ca) && i + 1 < a.size() && a[i + 1] != '\0') {
      // The byte after a lead is compared as it is.
      inTrail = true;
    } else {
      ca = static_cast<uint8_t>(AsciiToLower(static_cast<char>(ca)));
      cb = static_cast<uint8_t>(AsciiToLower(static_cast<char>(cb)));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

bool SjisStartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  // A prefix that ends in the middle of a double-byte character of `text`
  // does not match: compare the cut text, which must end at a character end.
  size_t pos = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (pos < prefix.size()) pos += SjisCharLength(p + pos, end);
  // Text 0x83 0x41 with prefix 0x83: pos jumps to 2, past the prefix size of 1, so there is no
  // match.
  if (pos != prefix.size()) return false;
  return SjisStrICmp(text.substr(0, prefix.size()), prefix) == 0;
}

size_t SjisFindNoCase(std::string_view haystack, std::string_view needle) {
  const char* base = haystack.data();
  const char* end = base + haystack.size();
  size_t pos = 0;
  for (;;) {
    if (SjisStartsWithNoCase(haystack.substr(pos), needle)) return pos;
    // Tested after the match, so pos may equal the size once, where substr gives an empty text;
    // `end` keeps the step from going beyond it.
    if (pos >= haystack.size()) return std::string_view::npos;
    pos += SjisCharLength(base + pos, end);
  }
}

}  // namespace kiru
