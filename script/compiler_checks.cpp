// The compiler's source checks over the raw script text, and the two passes
// that reduce it to one line of blank-separated words.
//
// Shared rules: a double-byte character is stepped over as one unit (its
// trail byte is never a quote, bracket, operator, blank or line end); a
// double quote toggles between outside and inside a string; outside strings
// "//" starts a comment up to the next line feed; line numbers count line
// feeds. Every scan stops at the size or at the first NUL.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "script/compiler.h"
#include "script/compiler_internal.h"

namespace kiru {

using compiler::CharLen;
using compiler::Format;

namespace compiler {

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int len = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (len > 0) {
    out.resize(static_cast<size_t>(len) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(len));
  }
  va_end(ap);
  return out;
}

}  // namespace compiler

namespace {

constexpr size_t kExcerptMax = 511;

size_t TextLength(const char* text, size_t size) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, 0, size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
}

// Up to 511 bytes of text from `start`, double-byte pairs kept whole; with
// `lineOnly` it stops at CR or LF.
std::string Excerpt(const char* t, size_t start, size_t n, bool lineOnly) {
  size_t i = start;
  while (i < n) {
    if (lineOnly && (t[i] == '\r' || t[i] == '\n')) break;
    size_t len = CharLen(t, i, n);
    if (i + len - start > kExcerptMax) break;
    i += len;
  }
  return std::string(t + start, i - start);
}

// What a scan does with a byte: passes over it, stops at it, or passes
// over it and the trail byte after it (a double-byte character). The
// scans pass over every character they do nothing with, so they step over
// runs of them at once.
class ByteSet {
 public:
  enum Action : uint8_t { kPass, kStop, kPair };
  // Stops at the bytes named; passes double-byte characters whose lead byte
  // is not named.
  explicit constexpr ByteSet(std::string_view stops) {
    for (int b = 0; b < 256; ++b) actions_[b] = SjisIsLead(static_cast<uint8_t>(b)) ? kPair : kPass;
    for (char c : stops) actions_[static_cast<uint8_t>(c)] = kStop;
  }
  constexpr Action At(char c) const { return actions_[static_cast<uint8_t>(c)]; }

 private:
  Action actions_[256] = {};
};

// The first index from i on (below n) at which the scan has to look, or n.
// A lead byte without a trail byte is one character and is looked at.
inline size_t RunEnd(const char* t, size_t i, size_t n, const ByteSet& set) {
  while (i < n) {
    const ByteSet::Action a = set.At(t[i]);
    if (a == ByteSet::kPass) {
      ++i;
    } else if (a == ByteSet::kPair && i + 1 < n && t[i + 1] != '\0') {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// Index of the line feed that ends the comment starting at i (or n).
size_t CommentEnd(const char* t, size_t i, size_t n) {
  while (i < n && t[i] != '\n') i += CharLen(t, i, n);
  return i;
}

bool CommentAt(const char* t, size_t i, size_t n) { return t[i] == '/' && i + 1 < n && t[i + 1] == '/'; }

const char* CountForm() {
  return "\nSymmetry Difference Count:[%12d]\nLine:                     [%12d]\nString:                   [%s]";
}

std::string CountMessage(const char* head, int32_t count, int32_t line, const std::string& excerpt) {
  return std::string(SjisLiteral(head)) + Format(CountForm(), count, line, excerpt.c_str());
}

// Checks 2 and 4: a pair of characters counted everywhere but in comments.
bool PairCheck(const char* text, size_t size, CompilerReporter& reporter, char open, char close, CompilerCheck check,
               const char* head) {
  const size_t n = TextLength(text, size);
  const char* t = text;
  bool inString = false;
  int32_t count = 0;
  int32_t lines = 0;
  int32_t markLine = 0;
  size_t markStart = 0;
  const char stops[] = {'"', '/', '\n', open, close};
  const ByteSet set(std::string_view(stops, sizeof stops));
  for (size_t i = 0; i < n;) {
    i = RunEnd(t, i, n, set);
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      i += 2;
      continue;
    }
    char c = t[i];
    if (!inString && CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    if (c == '"') {
      inString = !inString;
    } else if (c == open) {
      ++count;
    } else if (c == close) {
      --count;
    } else if (c == '\n') {
      ++lines;
      if (count == 0) {
        markLine = lines;
        markStart = i + 1;
      }
    }
    ++i;
  }
  if (count == 0) return true;
  CompilerMessage m{check, CountMessage(head, count, markLine, Excerpt(t, markStart, n, false)), markLine, false};
  reporter.Report(m);
  return false;
}

}  // namespace

bool ScriptQuotationCheck(const char* text, size_t size, CompilerReporter& reporter) {
  const size_t n = TextLength(text, size);
  const char* t = text;
  bool inString = false;
  bool ok = true;
  int32_t lines = 0;
  static constexpr ByteSet kStops("\"/\n");
  for (size_t i = 0; i < n;) {
    i = RunEnd(t, i, n, kStops);
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      i += 2;
      continue;
    }
    char c = t[i];
    if (!inString && CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    if (c == '"') {
      inString = !inString;
    } else if (c == '\n') {
      ++lines;
      if (inString) {
        ok = false;
        CompilerMessage m{
            CompilerCheck::Quotation,
            Format(SjisLiteral("Quotation Symmetry Error（クォーテーション対応エラー）\nLine:  [%12d]\nString:[%s]"),
                   lines, Excerpt(t, i + 1, n, false).c_str()),
            lines, true};
        if (!reporter.Report(m)) return false;
      }
    }
    ++i;
  }
  return ok;
}

bool ScriptParenthesisCheck(const char* text, size_t size, CompilerReporter& reporter) {
  return PairCheck(text, size, reporter, '(', ')', CompilerCheck::Parenthesis,
                   "Parenthesis Symmetry Error（括弧()対応エラー）");
}

bool ScriptBraceCheck(const char* text, size_t size, CompilerReporter& reporter) {
  return PairCheck(text, size, reporter, '{', '}', CompilerCheck::Brace,
                   "Parenthesis Symmetry Error（括弧{}対応エラー）");
}

bool ScriptBracketCheck(const char* text, size_t size, CompilerReporter& reporter) {
  static const char* const kNames[] = {"GlobalFlag", "Flag", "GlobalString", "String"};
  const size_t n = TextLength(text, size);
  const char* t = text;
  bool inString = false;
  bool ok = true;
  int32_t count = 0;
  int32_t lines = 0;
  int32_t markLine = 0;
  size_t markStart = 0;
  // Blanks, TABs and CRs are passed over like any other byte.
  static constexpr ByteSet kStops("\"/\n[]GFS");
  for (size_t i = 0; i < n;) {
    i = RunEnd(t, i, n, kStops);
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      i += 2;
      continue;
    }
    char c = t[i];
    if (inString) {
      if (c == '"') inString = false;
      if (c == '\n') {
        ++lines;
        if (count == 0) {
          markLine = lines;
          markStart = i + 1;
        }
      }
      ++i;
      continue;
    }
    if (CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    if (c == '\n') {
      ++lines;
      if (count == 0) {
        markLine = lines;
        markStart = i + 1;
      }
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    bool named = false;
    for (const char* name : kNames) {
      if (c != name[0]) continue;
      size_t nl = std::strlen(name);
      if (n - i >= nl && std::memcmp(t + i, name, nl) == 0) {
        i += nl;
        if (i < n && t[i] == '[') {
          ++count;
          ++i;
        }
        named = true;
        break;
      }
    }
    if (named) continue;
    if (c == '"') {
      inString = true;
    } else if (c == '[') {
      ++count;
      ok = false;
      CompilerMessage m{
          CompilerCheck::Bracket,
          CountMessage(
              "Flag Discrimination search Error（Flag識別子エラー []の前に\"Flag\"\"GlobalFlag\"等が見つかりません）",
              count, markLine, Excerpt(t, markStart, n, false)),
          markLine, false};
      reporter.Report(m);
    } else if (c == ']') {
      --count;
    }
    ++i;
  }
  if (count != 0) {
    CompilerMessage m{CompilerCheck::Bracket,
                      CountMessage("Parenthesis Symmetry Error（括弧[]対応エラー）", count, markLine,
                                   Excerpt(t, markStart, n, false)),
                      markLine, false};
    reporter.Report(m);
    ok = false;
  }
  return ok;
}

bool ScriptOperatorCheck(const char* text, size_t size, CompilerReporter& reporter) {
  const size_t n = TextLength(text, size);
  const char* t = text;
  bool inString = false;
  bool ok = true;
  int32_t lines = 0;
  auto isOperator = [](char c) {
    return c == '%' || c == '*' || c == '+' || c == '-' || c == '/' || c == '<' || c == '=' || c == '>';
  };
  auto isFollowError = [](char c) { return c == '%' || c == '*' || c == '/' || c == '<' || c == '=' || c == '>'; };
  static constexpr ByteSet kStops("\n\"/%*+-<=>");
  for (size_t i = 0; i < n;) {
    i = RunEnd(t, i, n, kStops);
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      i += 2;
      continue;
    }
    char c = t[i];
    if (c == '\n') ++lines;
    if (inString) {
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (isOperator(c)) {
      size_t k = i + 1;
      while (k < n) {
        if (t[k] == ' ' || t[k] == '\t' || t[k] == '\r' || t[k] == '\n') {
          ++k;
        } else if (CommentAt(t, k, n)) {
          k = CommentEnd(t, k, n);
        } else {
          break;
        }
      }
      if (k < n && CharLen(t, k, n) == 1 && isFollowError(t[k])) {
        ok = false;
        CompilerMessage m{
            CompilerCheck::Operator,
            Format(SjisLiteral("Calculation Method Error（計算記号エラー）\nLine:  [%12d]\nString:[%c%c]"), lines, c,
                   t[k]),
            lines, true};
        if (!reporter.Report(m)) return false;
      }
    }
    ++i;
  }
  return ok;
}

bool ScriptDoubleByteSpaceCheck(const char* text, size_t size, CompilerReporter& reporter) {
  const size_t n = TextLength(text, size);
  const char* t = text;
  bool inString = false;
  bool ok = true;
  int32_t lines = 0;
  size_t lineStart = 0;
  static constexpr ByteSet kStops("\n/\"\x81");
  for (size_t i = 0; i < n;) {
    i = RunEnd(t, i, n, kStops);
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      if (!inString && static_cast<uint8_t>(t[i]) == 0x81 && static_cast<uint8_t>(t[i + 1]) == 0x40) {
        ok = false;
        CompilerMessage m{
            CompilerCheck::DoubleByteSpace,
            Format(SjisLiteral("Double-byte Space Character Error（全角スペースエラー）\nLine:  [%12d]\nString:[%s]"),
                   lines, Excerpt(t, lineStart, n, true).c_str()),
            lines, true};
        if (!reporter.Report(m)) return false;
      }
      i += 2;
      continue;
    }
    char c = t[i];
    if (c == '\n') {
      ++lines;
      lineStart = i + 1;
      inString = false;
      ++i;
      continue;
    }
    if (!inString && CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    if (c == '"') inString = !inString;
    ++i;
  }
  return ok;
}

bool ScriptCommentStrip(char* text, size_t size) {
  const size_t n = TextLength(text, size);
  char* t = text;
  bool inString = false;
  size_t w = 0;
  static constexpr ByteSet kStops("\"/\t\r\n");
  for (size_t i = 0; i < n;) {
    const size_t run = RunEnd(t, i, n, kStops);
    if (w != i) std::memmove(t + w, t + i, run - i);
    w += run - i;
    i = run;
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      t[w++] = t[i];
      t[w++] = t[i + 1];
      i += 2;
      continue;
    }
    char c = t[i];
    if (!inString && CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    if (c == '"') inString = !inString;
    if (!inString && (c == '\t' || c == '\r' || c == '\n')) c = ' ';
    t[w++] = c;
    ++i;
  }
  if (size > w) std::memset(t + w, 0, size - w);
  return true;
}

bool ScriptSpaceCollapse(char* text, size_t size) {
  const size_t n = TextLength(text, size);
  char* t = text;
  bool inString = false;
  size_t w = 0;
  static constexpr ByteSet kStops("\" ");
  for (size_t i = 0; i < n;) {
    const size_t run = RunEnd(t, i, n, kStops);
    if (w != i) std::memmove(t + w, t + i, run - i);
    w += run - i;
    i = run;
    if (i >= n) break;
    size_t len = CharLen(t, i, n);
    if (len == 2) {
      t[w++] = t[i];
      t[w++] = t[i + 1];
      i += 2;
      continue;
    }
    char c = t[i];
    if (c == '"') inString = !inString;
    if (!inString && c == ' ' && i + 1 < n && t[i + 1] == ' ') {
      ++i;
      continue;
    }
    t[w++] = c;
    ++i;
  }
  if (size > w) std::memset(t + w, 0, size - w);
  return true;
}

void compiler::ScriptTextClean(const char* text, size_t n, std::string& out) {
  // ScriptCommentStrip and then ScriptSpaceCollapse in one pass. A blank
  // outside a string is written only when the character written before it
  // is not such a blank too: of a run of blanks (once comments are gone and
  // line ends are blanks) one stays, as the collapse leaves the last.
  out.resize(n);
  char* o = out.data();
  bool inString = false;
  bool blankBefore = false;  // the last character written is a blank outside a string
  size_t w = 0;
  static constexpr ByteSet kStops("\"/\t\r\n ");
  for (size_t i = 0; i < n;) {
    const size_t run = RunEnd(text, i, n, kStops);
    if (run > i) {
      std::memcpy(o + w, text + i, run - i);
      w += run - i;
      blankBefore = false;
      i = run;
      if (i >= n) break;
    }
    if (CharLen(text, i, n) == 2) {
      o[w++] = text[i];
      o[w++] = text[i + 1];
      blankBefore = false;
      i += 2;
      continue;
    }
    char c = text[i];
    if (!inString && CommentAt(text, i, n)) {
      i = CommentEnd(text, i, n);
      continue;
    }
    if (c == '"') inString = !inString;
    if (!inString && (c == '\t' || c == '\r' || c == '\n')) c = ' ';
    ++i;
    if (!inString && c == ' ') {
      if (blankBefore) continue;
      blankBefore = true;
    } else {
      blankBefore = false;
    }
    o[w++] = c;
  }
  out.resize(w);
}

namespace {

// Whether the six source checks all pass without a finding, seen in one
// scan. They step through the text alike (pairs, strings, comments), and
// while no line feed falls inside a string their string states agree, so
// one scan sees everything any of them would stop at. It answers false
// wherever it is not sure (an operator followed by a slash, which may open
// a comment); the checks then run one by one and give their findings.
bool SourceChecksClean(const char* text, size_t size) {
  static const char* const kNames[] = {"GlobalFlag", "Flag", "GlobalString", "String"};
  const size_t n = TextLength(text, size);
  const char* t = text;
  bool inString = false;
  int64_t parentheses = 0;
  int64_t braces = 0;
  int64_t brackets = 0;
  // The lead byte of the double-byte blank goes last: no hexadecimal digit
  // may follow its escape.
  static constexpr ByteSet kStops("\"/\n(){}[]GFS%*+-<=>\x81");
  auto isFollowError = [](char c) { return c == '%' || c == '*' || c == '/' || c == '<' || c == '=' || c == '>'; };
  for (size_t i = 0; i < n;) {
    i = RunEnd(t, i, n, kStops);
    if (i >= n) break;
    if (CharLen(t, i, n) == 2) {
      if (!inString && static_cast<uint8_t>(t[i]) == 0x81 && static_cast<uint8_t>(t[i + 1]) == 0x40) return false;
      i += 2;
      continue;
    }
    const char c = t[i];
    if (inString) {
      // Parentheses and braces are counted inside strings too.
      switch (c) {
        case '"':
          inString = false;
          break;
        case '\n':
          return false;
        case '(':
          ++parentheses;
          break;
        case ')':
          --parentheses;
          break;
        case '{':
          ++braces;
          break;
        case '}':
          --braces;
          break;
        default:
          break;
      }
      ++i;
      continue;
    }
    if (CommentAt(t, i, n)) {
      i = CommentEnd(t, i, n);
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '(':
        ++parentheses;
        break;
      case ')':
        --parentheses;
        break;
      case '{':
        ++braces;
        break;
      case '}':
        --braces;
        break;
      case '[':
        return false;  // no array name before it
      case ']':
        --brackets;
        break;
      case 'G':
      case 'F':
      case 'S': {
        bool named = false;
        for (const char* name : kNames) {
          if (c != name[0]) continue;
          const size_t nl = std::strlen(name);
          if (n - i >= nl && std::memcmp(t + i, name, nl) == 0) {
            i += nl;
            if (i < n && t[i] == '[') {
              ++brackets;
              ++i;
            }
            named = true;
            break;
          }
        }
        if (named) continue;
        break;
      }
      case '%':
      case '*':
      case '+':
      case '-':
      case '/':
      case '<':
      case '=':
      case '>': {
        size_t k = i + 1;
        while (k < n && (t[k] == ' ' || t[k] == '\t' || t[k] == '\r' || t[k] == '\n')) ++k;
        if (k < n && isFollowError(t[k])) return false;
        break;
      }
      default:
        break;
    }
    ++i;
  }
  return parentheses == 0 && braces == 0 && brackets == 0;
}

}  // namespace

bool compiler::SourceChecksRun(const char* text, size_t size, CompilerReporter& reporter) {
  if (SourceChecksClean(text, size)) return true;
  return ScriptQuotationCheck(text, size, reporter) && ScriptParenthesisCheck(text, size, reporter) &&
         ScriptBracketCheck(text, size, reporter) && ScriptBraceCheck(text, size, reporter) &&
         ScriptOperatorCheck(text, size, reporter) && ScriptDoubleByteSpaceCheck(text, size, reporter);
}

SourceCheckResult ScriptSourceCheck(const char* text, size_t size) {
  CompilerMessageLog log;
  SourceCheckResult result;
  if (!compiler::SourceChecksRun(text, size, log) && !log.messages.empty()) {
    result.check = log.messages.front().check;
    result.text = log.messages.front().text;
    result.line = log.messages.front().line;
    result.messages = std::move(log.messages);
  }
  return result;
}

}  // namespace kiru
