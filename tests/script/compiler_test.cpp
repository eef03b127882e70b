// The script compiler: source checks, rewriting passes, the parser with its
// items and post-passes, and the expression compiler.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "script/compiled_script.h"
#include "script/compiler.h"
#include "script/compiler_internal.h"

namespace kiru {
namespace {

// Runs the script compiler's stages on small texts and compares findings, items and code words
// with tables. Sources are written in UTF-8 and turned into Shift-JIS here, since the compiler
// works on those bytes, and its messages and names are turned back for comparing. ItemText and
// CodeText render compiled code as a line of words, so most tables hold plain strings. Compile
// bundles the script, its messages and the outcome for the parser tests, while the expression
// tests drive CompileState directly. Pool values and jump targets do not show in the rendered
// line, so tests read them through Slot.
std::string S(const char* utf8) { return Utf8ToSjis(utf8); }

// One word's item as text: commands and symbols by name ('' for an empty
// name), constants as #value, literals quoted, temporaries as vN, elements
// as Name[index item].
std::string ItemText(const CompiledScript& s, int32_t index) {
  // A bad index becomes visible text, so a wrong code word shows in the comparison instead of
  // reading outside the items.
  if (!s.ItemValid(index)) return "?" + std::to_string(index);
  const ScriptItem& it = s.items[index];
  switch (it.type) {
    case kItemCommand:
    case kItemSymbol: {
      std::string name = SjisToUtf8(s.ItemName(it));
      // Without the quotes an empty name would leave no trace in the blank-separated line.
      return name.empty() ? "''" : name;
    }
    case kItemIntConstant:
      return "#" + std::to_string(s.PoolIntGet(it.valueOffset));
    case kItemStringLiteral:
      return "\"" + SjisToUtf8(s.PoolText(it.valueOffset)) + "\"";
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable:
      // For a variable valueOffset is the number of the variable itself, not a place in the pool
      // as it is for constants and literals.
      return "v" + std::to_string(it.valueOffset);
    case kItemFlagElement:
    case kItemStringElement: {
      std::string idx = "?";
      // An element keeps only the pool offset of its index in `extra`, so the index item is found
      // by searching for that offset. Variables are left out, because their valueOffset is a
      // variable number and could equal a pool offset by chance. If several items match, the last
      // one wins; if none does, "?" stays.
      for (int32_t k = 0; k < s.ItemCount(); ++k) {
        const ScriptItem& c = s.items[k];
        if (c.valueOffset == it.extra &&
            (c.type == kItemIntConstant || c.type == kItemSymbol || c.type == kItemStringLiteral)) {
          idx = ItemText(s, k);
        }
      }
      return SjisToUtf8(s.ItemName(it)) + "[" + idx + "]";
    }
    default:
      return SjisToUtf8(s.ItemName(it));
  }
}

// Code as text: a command instruction is its name, its operand count and
// its operands; a marker is its item.
std::string CodeText(const CompiledScript& s, const std::vector<int32_t>& code) {
  std::string out;
  auto add = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
  for (size_t pc = 0; pc < code.size();) {
    int32_t w = code[pc];
    add(ItemText(s, w));
    // A command as the very last word has no count after it and is shown as a single word.
    if (s.ItemValid(w) && s.items[w].type == kItemCommand && pc + 1 < code.size()) {
      int32_t n = code[pc + 1];
      add(std::to_string(n));
      // The second condition keeps a count larger than the remaining code from reading past its
      // end.
      for (int32_t k = 0; k < n && pc + 2 + k < code.size(); ++k) add(ItemText(s, code[pc + 2 + k]));
      // A negative count steps over just the command and its count, so the loop moves forward and
      // ends.
      pc += 2 + static_cast<size_t>(std::max(0, n));
    } else {
      ++pc;
    }
  }
  return out;
}

std::vector<std::string> Texts(const CompilerMessageLog& log) {
  std::vector<std::string> out;
  for (const auto& m : log.messages) out.push_back(SjisToUtf8(m.text));
  return out;
}

// ------------------------------------------------------------ source checks

struct CheckCase {
  const char* source;  // UTF-8, converted to Shift-JIS
  CompilerCheck check;
  const char* text;  // first finding (UTF-8); null when all checks pass
  // Counted from 0. It is not compared for a source that passes.
  int32_t line;
  // Messages of the failing check alone, since the checks after it do not run.
  size_t findings;
};

// Builds the expected text of a symmetry finding. `count` is openers minus closers: 1 for an
// unclosed "(", -1 for a lone "}". `line` and the excerpt start at the line blamed, and the
// excerpt may run on over later lines.
std::string Count(const char* head, int count, int line, const char* excerpt) {
  char buf[1024];
  std::snprintf(
      buf, sizeof buf,
      "%s\nSymmetry Difference Count:[%12d]\nLine:                     [%12d]\nString:                   [%s]", head,
      count, line, excerpt);
  return buf;
}

TEST(CompilerSourceCheck, TableOfFindings) {
  // Parentheses count inside strings too: this source has two openers and one closer. A bracket
  // inside a string, as in a passing row below, does not count.
  const std::string parenOpen = Count("Parenthesis Symmetry Error（括弧()対応エラー）", 1, 0, "StrOut(\"(\")\n");
  const std::string parenMark = Count("Parenthesis Symmetry Error（括弧()対応エラー）", 1, 1, "B(\nC()\n");
  // The blank between the name and the bracket is what fails. MyFlag[1] passes below, so a longer
  // name that ends in Flag is accepted.
  const std::string flagBlank =
      Count("Flag Discrimination search Error（Flag識別子エラー []の前に\"Flag\"\"GlobalFlag\"等が見つかりません）", 1,
            0, "Flag [3] = 1\n");
  const std::string bracketOpen = Count("Parenthesis Symmetry Error（括弧[]対応エラー）", 1, 1, "x = Flag[1\n");
  const std::string braceOpen = Count("Parenthesis Symmetry Error（括弧{}対応エラー）", 1, 0, "If(1) {\nKeyWait()\n");
  const std::string braceClose = Count("Parenthesis Symmetry Error（括弧{}対応エラー）", -1, 0, "}\n");
  const CheckCase cases[] = {
      {"KeyWait()\nFlag[3] = String[2] + GlobalFlag[Flag[1]]\n", CompilerCheck::None, nullptr, -1, 0},
      {"MyFlag[1] = 1\n", CompilerCheck::None, nullptr, -1, 0},
      {"// it\"s a comment\nKeyWait()\n", CompilerCheck::None, nullptr, -1, 0},
      {"StrOut(\"[ // not a comment\")\n", CompilerCheck::None, nullptr, -1, 0},
      {"x = -1\nFlag[1] = 2 *-1\n", CompilerCheck::None, nullptr, -1, 0},
      {"KeyWait()\n\"abc", CompilerCheck::None, nullptr, -1, 0},  // still open at the end: not reported
      // Trail bytes equal to [ { } and a trail 0x81 before @ never count.
      {"セーブ\nScriptJump(セーブ)\n", CompilerCheck::None, nullptr, -1, 0},
      {"ボ\nマ\nStrOut(\"ボボマ\")\n", CompilerCheck::None, nullptr, -1, 0},
      {"ａ@\nStrOut(\"　\")\n", CompilerCheck::None, nullptr, -1, 0},
      {"StrOut(\"abc\nKeyWait()\nx\"\n", CompilerCheck::Quotation,
       "Quotation Symmetry Error（クォーテーション対応エラー）\nLine:  [           1]\nString:[KeyWait()\nx\"\n]", 1,
       2},
      {"StrOut(\"(\")\n", CompilerCheck::Parenthesis, parenOpen.c_str(), 0, 1},
      {"A()\nB(\nC()\n", CompilerCheck::Parenthesis, parenMark.c_str(), 1, 1},
      {"Flag [3] = 1\n", CompilerCheck::Bracket, flagBlank.c_str(), 0, 1},
      {"y = 1\nx = Flag[1\n", CompilerCheck::Bracket, bracketOpen.c_str(), 1, 1},
      {"If(1) {\nKeyWait()\n", CompilerCheck::Brace, braceOpen.c_str(), 0, 1},
      {"}\n", CompilerCheck::Brace, braceClose.c_str(), 0, 1},
      {"Flag[1] == 2\n", CompilerCheck::Operator,
       "Calculation Method Error（計算記号エラー）\nLine:  [           0]\nString:[==]", 0, 1},
      {"KeyWait()\nFlag[1] <\n// c\n> 2 <= 3\n", CompilerCheck::Operator,
       "Calculation Method Error（計算記号エラー）\nLine:  [           1]\nString:[<>]", 1, 2},
      {"KeyWait()\nWait(1)　KeyWait()\r\n", CompilerCheck::DoubleByteSpace,
       "Double-byte Space Character Error（全角スペースエラー）\nLine:  [           1]\nString:[Wait(1)　KeyWait()]", 1,
       1},
      // Only the first failing check reports.
      {"Wait(　\n", CompilerCheck::Parenthesis, nullptr, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::string src = S(c.source);
    SourceCheckResult r = ScriptSourceCheck(src.data(), src.size());
    EXPECT_EQ(r.check, c.check);
    // The last row leaves the text out and shows only which check wins: it has both an open
    // parenthesis and a double-byte space.
    if (c.text != nullptr) {
      EXPECT_EQ(SjisToUtf8(r.text), c.text);
    }
    if (c.check != CompilerCheck::None) {
      EXPECT_EQ(r.line, c.line);
    }
    EXPECT_EQ(r.messages.size(), c.findings);
    for (const auto& m : r.messages) EXPECT_EQ(m.check, c.check);
  }
}

TEST(CompilerSourceCheck, ShiftJisTextAndNames) {
  // The Shift-JIS bytes themselves: ー 81 5B, ボ 83 7B, マ 83 7D, ａ 82 81.
  const std::string src = "\x83\x5a\x81\x5b\x83\x75 \x83\x7b\x83\x7d \x82\x81@\n";
  // Read byte by byte, the trail bytes 5B, 7B and 7D would be an open bracket and a pair of
  // braces. No finding means that double-byte characters are stepped over whole.
  SourceCheckResult r = ScriptSourceCheck(src.data(), src.size());
  EXPECT_EQ(r.check, CompilerCheck::None) << SjisToUtf8(r.text);
}

TEST(CompilerSourceCheck, CancelEndsTheCheckAndLongLinesAreCut) {
  std::string src = "StrOut(\"a\nb\nc\nd\")\n";
  // This log answers its first message with a cancel. The string crosses three line ends, so
  // without the cancel there would be more than one finding.
  CompilerMessageLog cancel(true);
  EXPECT_FALSE(ScriptQuotationCheck(src.data(), src.size(), cancel));
  EXPECT_EQ(cancel.messages.size(), 1u);

  // A 600-byte line with a double-byte space shows its first 511 bytes; a
  // double-byte pair is never split at the cut.
  std::string line = "x" + S("　") + std::string(597, 'a');
  CompilerMessageLog log;
  EXPECT_FALSE(ScriptDoubleByteSpaceCheck(line.data(), line.size(), log));
  ASSERT_EQ(log.messages.size(), 1u);
  std::string shown = log.messages[0].text;
  // Searched from the end to reach the excerpt, which closes the message. The mark is 8 characters
  // long, so the excerpt begins at open + 8.
  size_t open = shown.rfind("String:[");
  ASSERT_NE(open, std::string::npos);
  EXPECT_EQ(shown.substr(open + 8), line.substr(0, 511) + "]");

  std::string pairs = "(b";
  for (int i = 0; i < 300; ++i) pairs += S("ボ");
  CompilerMessageLog paren;
  EXPECT_FALSE(ScriptParenthesisCheck(pairs.data(), pairs.size(), paren));
  ASSERT_EQ(paren.messages.size(), 1u);
  shown = paren.messages[0].text;
  open = shown.rfind("String:                   [");
  // Byte 511 would be the lead byte of the 255th pair, so the cut comes one byte earlier than in
  // the line above.
  EXPECT_EQ(shown.substr(open + 27), pairs.substr(0, 510) + "]");  // 2 + 254 pairs

  // In the double-byte space check a string also ends at its line end.
  std::string open2 = S("\"a\n　\n");
  CompilerMessageLog lineEnd;
  EXPECT_FALSE(ScriptDoubleByteSpaceCheck(open2.data(), open2.size(), lineEnd));
  ASSERT_EQ(lineEnd.messages.size(), 1u);
  EXPECT_EQ(lineEnd.messages[0].line, 1);
}

TEST(CompilerSourceCheck, ScansStopAtNulAndAtALoneLeadByte) {
  // Text after a NUL is not looked at; a lead byte at the end is one byte.
  const char withNul[] = {'A', '(', ')', '\0', '(', '"'};
  EXPECT_EQ(ScriptSourceCheck(withNul, sizeof withNul).check, CompilerCheck::None);
  const char leadThenNul[] = {'\x83', '\0', '{'};
  // A scanner that took the lead byte and the NUL as a pair would step over the end of the text
  // and find the brace.
  EXPECT_EQ(ScriptSourceCheck(leadThenNul, sizeof leadThenNul).check, CompilerCheck::None);
  // Exact-size heap buffers: a scanner that stepped two bytes would read past.
  for (const char* tail : {"\x83", "{\x83", "\"\x83", "//\x83", "Flag[1] = 1\x83"}) {
    // The vector holds no terminating NUL, so the scanners have only the given size to stop them.
    std::vector<char> buf(tail, tail + std::strlen(tail));
    SourceCheckResult r = ScriptSourceCheck(buf.data(), buf.size());
    CompiledScript s;
    CompilerMessageLog log;
    // Compiling succeeds exactly when the source checks pass, so both entries must agree on these
    // cut-off texts.
    EXPECT_EQ(ScriptCompile(buf.data(), buf.size(), s, log), r.check == CompilerCheck::None) << tail;
  }
  std::vector<char> brace = {'{', '\x83'};
  // The lone lead byte after it must not hide the open brace.
  EXPECT_EQ(ScriptSourceCheck(brace.data(), brace.size()).check, CompilerCheck::Brace);
}

// The six checks one after another, as the compiler ran them before it
// looked at a text in one scan first.
SourceCheckResult ChecksInTurn(const std::string& text) {
  CompilerMessageLog log;
  // The && stops at the first check that fails, so the log holds messages of one check only. The
  // order matters: for a text with two faults it decides which one is reported.
  const bool ok =
      ScriptQuotationCheck(text.data(), text.size(), log) && ScriptParenthesisCheck(text.data(), text.size(), log) &&
      ScriptBracketCheck(text.data(), text.size(), log) && ScriptBraceCheck(text.data(), text.size(), log) &&
      ScriptOperatorCheck(text.data(), text.size(), log) && ScriptDoubleByteSpaceCheck(text.data(), text.size(), log);
  SourceCheckResult r;
  if (!ok && !log.messages.empty()) {
    // The first message gives the check and the text. `line` is not filled in, so the comparison
    // below leaves it out.
    r.check = log.messages.front().check;
    r.text = log.messages.front().text;
  }
  // Moved only now, because the lines above still read the log's first message.
  r.messages = std::move(log.messages);
  return r;
}

TEST(CompilerSourceCheck, OneScanFindsWhatTheChecksFind) {
  // Pieces that each check stops at, and the ones that hide them: strings,
  // comments, array names, trail bytes equal to F [ { } @, the double-byte
  // blank, a lone lead byte.
  const std::string pieces[] = {
      "\"",
      "//",
      "/",
      "\n",
      "(",
      ")",
      "{",
      "}",
      "[",
      "]",
      "Flag[",
      "MyFlag[",
      "Flag",
      "GlobalFlag[",
      "String[",
      "GlobalString[",
      "S",
      "G",
      "%",
      "*",
      "+",
      "-",
      "<",
      "=",
      ">",
      " ",
      "\t",
      "\r",
      "x",
      "1",
      "\x83\x46lag[",
      "\x83\x7b",
      "\x83\x7d",
      "\x83\x5b",
      "\x81\x40",
      "\x81",
      "\x82\x81@",
      "KeyWait()",
      "= -1",
      "< // c\n>",
  };
  const size_t count = std::size(pieces);
  uint32_t seed = 12345;
  // A small generator of its own, so the same texts come up in each run and with any standard
  // library. The shift drops the lowest bits, which repeat after few steps in a generator of this
  // kind.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int clean = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // One to twelve pieces: short enough for some texts to pass, long enough for strings and
    // comments to hide other pieces.
    const int length = 1 + static_cast<int>(next() % 12);
    for (int k = 0; k < length; ++k) text += pieces[next() % count];
    SCOPED_TRACE(text);
    const SourceCheckResult want = ChecksInTurn(text);
    const SourceCheckResult got = ScriptSourceCheck(text.data(), text.size());
    // ASSERT ends the test at the first text that differs, and the trace above prints that text.
    ASSERT_EQ(got.check, want.check);
    ASSERT_EQ(got.text, want.text);
    ASSERT_EQ(got.messages.size(), want.messages.size());
    if (want.check == CompilerCheck::None) ++clean;
  }
  EXPECT_GT(clean, 1000);  // the texts that pass are a fair share, not a few
}

TEST(CompilerPasses, CommentsLineEndsAndBlanksBecomeSingleBlanks) {
  // The quote in the comment must not open a string, while the blanks, the "//" and the tab inside
  // the real string have to survive.
  std::string src = "A()\t// a \"comment\n\tB( \"x  //y\t\" )\r\n  ボ  C()";
  src = S(src.c_str());
  src += '\0';
  src += "ZZZ";  // beyond the text: cleared too
  const size_t size = src.size();
  // Comments go first, because they end at a line end and the collapse turns line ends into
  // blanks. In the other order a comment would swallow the rest of the text.
  ScriptCommentStrip(src.data(), size);
  ScriptSpaceCollapse(src.data(), size);
  EXPECT_STREQ(SjisToUtf8(src.c_str()).c_str(), "A() B( \"x  //y\t\" ) ボ C()");
  // Both passes work in place and shorten the text, so all bytes from the new end up to the old
  // size must be zero, those after the inner NUL included.
  for (size_t i = std::strlen(src.c_str()); i < size; ++i) EXPECT_EQ(src[i], '\0') << i;
}

TEST(CompilerCompile, FailedCheckLeavesTheScriptEmpty) {
  CompiledScript s;
  // Old code is put in first, so that an empty script afterwards proves it was cleared.
  s.code = {1, 2, 3};
  CompilerMessageLog log;
  std::string src = "Wait(1\n";
  EXPECT_FALSE(ScriptCompile(src.data(), src.size(), s, log));
  EXPECT_TRUE(s.Empty());
  EXPECT_TRUE(s.items.empty());
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].check, CompilerCheck::Parenthesis);
}

// ------------------------------------------------------------ parser

struct Compiled {
  CompiledScript s;
  std::vector<std::string> messages;
  bool ok = false;
};

Compiled Compile(const char* utf8) {
  Compiled c;
  std::string src = S(utf8);
  CompilerMessageLog log;
  // `ok` tells whether the source checks passed. Findings of the parser, such as a label that is
  // not found, only add messages and leave it true.
  c.ok = ScriptCompile(src.data(), src.size(), c.s, log);
  c.messages = Texts(log);
  return c;
}

// The pool integer an item points to: the value of a constant, the code index of a label, the
// partner's code index of a brace, or -1 for a symbol without a place, such as an operator.
int32_t Slot(const CompiledScript& s, int32_t item) { return s.PoolIntGet(s.items[item].valueOffset); }

TEST(CompilerParse, WorkedExample) {
  Compiled c =
      Compile("Flag[1] = 5\nIf(Flag[1] > 3) {\n\tKeyWait()\n} else {\n\tWait(10) // ten\n}\nHere\nScriptJump(Here)\n");
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.messages.empty());
  const CompiledScript& s = c.s;
  // Words 0 to 3 are Flag[1] = 5: target, "=", a count of 1 and the operand. Words 4 to 9 put
  // Flag[1] > 3 into the temporary, item 9, and the If at word 10 then takes that as its one
  // operand.
  EXPECT_EQ(s.code, (std::vector<int32_t>{0,  3, 1,  2,  9,  3,  3, 6,  7,  8,  4,  1, 9, 10,
                                          11, 0, 12, 13, 14, 15, 1, 16, 17, 18, 19, 1, 18}));
  EXPECT_EQ(s.variableCount, 1);
  ASSERT_EQ(s.ItemCount(), 20);
  const int32_t types[] = {8, 4, 4, 0, 0, 4, 8, 1, 4, 10, 1, 0, 1, 1, 1, 0, 4, 1, 1, 0};
  const char* names[] = {"Flag", "",        "",  "=",    "If", "",     "Flag", ">", "",     "",
                         "{",    "KeyWait", "}", "else", "{",  "Wait", "",     "}", "Here", "ScriptJump"};
  for (int32_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.items[i].type, types[i]);
    // Constants, temporaries and the like have an empty entry here, and their names are not
    // compared.
    if (names[i][0] != '\0') {
      EXPECT_STREQ(s.ItemName(s.items[i]), names[i]);
    }
  }
  // An element is tied to its index through the pool: its `extra` equals the valueOffset of the
  // index constant. The two uses of Flag[1] are separate items, each with a constant of its own.
  EXPECT_EQ(s.items[0].extra, s.items[1].valueOffset);
  EXPECT_EQ(s.items[6].extra, s.items[5].valueOffset);
  EXPECT_EQ(Slot(s, 1), 1);
  EXPECT_EQ(Slot(s, 2), 5);
  EXPECT_EQ(Slot(s, 8), 3);
  EXPECT_EQ(Slot(s, 16), 10);
  EXPECT_EQ(s.items[9].valueOffset, 0);
  // The "{" of the If at word 13 leads to the "{" of the else at word 18, past its own "}" at word
  // 16 and the else at word 17.
  EXPECT_EQ(Slot(s, 10), 18);
  // A "}" leads back to the "{" of its own block, here word 13.
  EXPECT_EQ(Slot(s, 12), 13);
  // This block has no else after it, so its "{" leads to its own "}" at word 22.
  EXPECT_EQ(Slot(s, 14), 22);
  EXPECT_EQ(Slot(s, 17), 18);
  // The label's own code index. The jump's operand is the same item, so this is where the target
  // is found.
  EXPECT_EQ(Slot(s, 18), 23);
  EXPECT_EQ(Slot(s, 7), -1);
  EXPECT_EQ(s.items[7].extra, -1);
  EXPECT_EQ(s.items[3].extra, 0);
}

TEST(CompilerParse, ElementFromElement) {
  Compiled c = Compile("Flag[3] = Flag[Flag[2]]");
  ASSERT_TRUE(c.ok);
  const CompiledScript& s = c.s;
  ASSERT_EQ(s.CodeCount(), 8);
  // [c][=][1][inner] [target][=][1][outer], c the outer element's index.
  int32_t cItem = s.code[0], inner = s.code[3], target = s.code[4], outer = s.code[7];
  // Both assignments share one "=" item, since commands are kept once per name, while each element
  // use gets its own item.
  EXPECT_EQ(s.code[1], s.code[5]);
  EXPECT_STREQ(s.ItemName(s.items[s.code[1]]), "=");
  EXPECT_EQ(s.code[2], 1);
  EXPECT_EQ(s.code[6], 1);
  EXPECT_EQ(s.items[cItem].type, kItemIntConstant);
  EXPECT_EQ(s.items[outer].type, kItemFlagElement);
  // The outer element reads its index from the pool cell of cItem, which the first instruction
  // fills. If Flag[2] holds 7, the first writes 7 there and the second reads Flag[7], so their
  // order must not change.
  EXPECT_EQ(s.items[outer].extra, s.items[cItem].valueOffset);
  EXPECT_EQ(ItemText(s, inner), "Flag[#2]");
  EXPECT_EQ(ItemText(s, target), "Flag[#3]");
}

struct ParseCase {
  const char* source;
  const char* code;
  std::vector<std::string> messages;
};

TEST(CompilerParse, TableOfStatements) {
  const std::string notFound = "LABEL not found (対応ラベルが見つかりません) \n\nString:[Missing]";
  const std::string noArgs =
      "Command Parameter not found (命令に対する引数エリアが見つかりません) \n\nString:[KeyWait]";
  // The text after the gap is set right in 128 characters: 125 blanks and the three of "(5)".
  const std::string noCommand =
      "Command not found (引数エリアに対する命令が見つかりません) \n\nBeforeString:[]\nAfter String:[" +
      std::string(125, ' ') + "(5)]";
  // A label given after a file name is not looked up, as it belongs to the other script, whereas
  // two unknown labels in Wait give two messages. Calls and sums inside arguments or an index are
  // worked out first into a temporary or the index cell. A command without parentheses becomes a
  // label with a message, but at the end of the text it leaves nothing.
  const ParseCase cases[] = {
      {"KeyWait()", "KeyWait 0", {}},
      {"KeyWait;", "KeyWait 0", {}},
      {"KeyWait :Wait (1)", "KeyWait 0 Wait 1 #1", {}},
      {"KeyWait Wait(1)", "KeyWait Wait 1 #1", {noArgs}},
      {"KeyWait", "", {}},
      {"If(1) Wait(1)", "If 1 #1 Wait 1 #1", {}},
      {"if(1) Wait(1)", "if 1 #1 Wait 1 #1", {"括弧対応エラー"}},
      {"if(1)", "if 1 #1", {"括弧対応エラー"}},
      {"A B A", "A B A", {"LABEL repetition (同一ラベルが重複しています) \n\nString:[A]"}},
      {"ScriptJump(Missing)", "ScriptJump 1 Missing", {notFound}},
      {"ScriptJump(\"b.krs\", Missing) ScriptCall(\"b.krs\", Missing)",
       "ScriptJump 2 \"b.krs\" Missing ScriptCall 2 \"b.krs\" Missing",
       {}},
      {"Wait(Missing, Missing)", "Wait 2 Missing Missing", {notFound, notFound}},
      {"Flag[Random(10)] = 1", "v0 = 0 Random 1 #10 #0 = 1 v0 Flag[#0] = 1 #1", {}},
      {"Flag[1] = Flag[2] + 3 StrOut(\"x\")", "Flag[#1] = 3 Flag[#2] + #3 StrOut 1 \"x\"", {}},
      {"Flag[1] = Random(10)", "Flag[#1] = 0 Random 1 #10", {}},
      {"Flag[1] = 010 Flag[2] = 0x10", "Flag[#1] = 1 #8 Flag[#2] = 1 #16", {}},
      {"Flag[1] = - Flag[2]", "Flag[#1] = 2 - Flag[#2]", {}},
      {"Flag[1] =", "Flag[#1] = 1 #0", {}},
      {"String[0] = String[1] + \"a\"", "String[#0] = 3 String[#1] + \"a\"", {}},
      {"主人公 = String[5] 汎用文字変数 = \"名\"", "主人公 = 1 String[#5] 汎用文字変数 = 1 \"名\"", {}},
      {"Flag[1] = 1, Wait(1)", "Flag[#1] = 1 #1 , Wait 1 #1", {}},  // "," starts a word: a label
      {"StrOut(\"a, (b)\", Flag[1] + 1)", "v0 = 3 Flag[#1] + #1 StrOut 2 \"a, (b)\" v0", {}},
      {"Flag[1] = 2 ^ 3", "Flag[#1] = 3 #2 ^ #3", {"LABEL not found (対応ラベルが見つかりません) \n\nString:[^]"}},
      {"Wait(1 ? 2)", "v0 = 3 #1 '' #2 Wait 1 v0", {"LABEL not found (対応ラベルが見つかりません) \n\nString:[]"}},
      {"(5)", "", {noCommand}},
      {"KeyWait = 5 Wait(1)", "KeyWait Wait 1 #1", {noArgs}},  // no target: the right side is skipped
  };
  for (const auto& pc : cases) {
    SCOPED_TRACE(pc.source);
    Compiled c = Compile(pc.source);
    ASSERT_TRUE(c.ok);
    // In this form "=" stands between its target and a count of right-side words. A count of 0
    // means that the command right after it supplies the value: "Flag[#1] = 0 Random 1 #10".
    EXPECT_EQ(CodeText(c.s, c.s.code), pc.code);
    // The whole list is compared, so a row with an empty list also states that the compiler stays
    // silent.
    EXPECT_EQ(c.messages, pc.messages);
  }
}

TEST(CompilerParse, CommandWithoutArgumentsBecomesALabel) {
  Compiled c = Compile("KeyWait() KeyWait Wait(1) ScriptJump(KeyWait)");
  ASSERT_TRUE(c.ok);
  const CompiledScript& s = c.s;
  // The shared command item is now a label defined at code index 2, also
  // for its earlier use.
  int32_t item = s.code[2];
  EXPECT_EQ(s.code[0], item);
  EXPECT_EQ(s.items[item].type, kItemSymbol);
  // The first KeyWait and its count of 0 take words 0 and 1, so the label stands at word 2.
  EXPECT_EQ(Slot(s, item), 2);
  ASSERT_FALSE(c.messages.empty());
  EXPECT_EQ(c.messages[0], "Command Parameter not found (命令に対する引数エリアが見つかりません) \n\nString:[KeyWait]");
  // A later use makes a command item again.
  EXPECT_EQ(s.items[s.code[s.CodeCount() - 1]].type, kItemCommand);
}

TEST(CompilerParse, ElementEndingAStatementBecomesAnUnknownCommand) {
  Compiled c = Compile("Flag[1]; Wait(1)");
  ASSERT_TRUE(c.ok);
  const CompiledScript& s = c.s;
  // Without a "=" after it the element loses its index and stays as the bare name with no
  // operands. The statement after the semicolon is not affected.
  EXPECT_EQ(CodeText(s, s.code), "Flag 0 Wait 1 #1");
  const ScriptItem& flag = s.items[s.code[0]];
  EXPECT_EQ(flag.type, kItemCommand);
  EXPECT_EQ(flag.extra, 0);  // no cached row
}

TEST(CompilerParse, VariableCalledLikeACommandReadsAsAnUnknownCommand) {
  Compiled c = Compile("String(1) Flag[2](3, 4) Wait(5)");
  ASSERT_TRUE(c.ok);
  const CompiledScript& s = c.s;
  // The index [2] is dropped and the list in parentheses becomes the operands, so Flag gets 3 and
  // 4.
  EXPECT_EQ(CodeText(s, s.code), "String 1 #1 Flag 2 #3 #4 Wait 1 #5");
  EXPECT_EQ(s.items[s.code[0]].type, kItemCommand);
  EXPECT_EQ(s.items[s.code[3]].type, kItemCommand);
  EXPECT_EQ(s.items[s.code[3]].extra, 0);
}

TEST(CompilerParse, ElseBlocksPointAtTheirPartners) {
  Compiled c = Compile("If(Flag[0]) { Wait(1) } else { Wait(2) } Wait(3)");
  ASSERT_TRUE(c.ok);
  const CompiledScript& s = c.s;
  std::vector<int32_t> braces;
  // Steps by whole instructions, so that an operand is never taken for a brace of its own.
  for (int32_t pc = 0; pc < s.CodeCount(); pc += s.InstructionLength(pc)) {
    const char* name = s.ItemName(*s.ItemAt(pc));
    if (s.ItemAt(pc)->type == kItemSymbol && (std::strcmp(name, "{") == 0 || std::strcmp(name, "}") == 0)) {
      braces.push_back(pc);
    }
  }
  ASSERT_EQ(braces.size(), 4u);
  // With an else the first "{" leads to the second "{", not to its own "}", while both closing
  // braces lead back to their openers.
  EXPECT_EQ(Slot(s, s.code[braces[0]]), braces[2]);
  EXPECT_EQ(Slot(s, s.code[braces[1]]), braces[0]);
  EXPECT_EQ(Slot(s, s.code[braces[2]]), braces[3]);
  EXPECT_EQ(Slot(s, s.code[braces[3]]), braces[2]);
  // Nested blocks pair inside out.
  Compiled n = Compile("{ { } { } }");
  EXPECT_EQ(n.s.code.size(), 6u);
  // The outer pair is 0 and 5, the inner ones 1 and 2, then 3 and 4. Each brace holds the index of
  // its partner.
  const int32_t want[] = {5, 2, 1, 4, 3, 0};
  for (int32_t pc = 0; pc < 6; ++pc) EXPECT_EQ(Slot(n.s, n.s.code[pc]), want[pc]) << pc;
}

TEST(CompilerParse, ArraysGrowBeyondTheTextLength) {
  // A one-letter label needs a name and a slot: more pool than four bytes
  // per text byte.
  Compiled c = Compile("a");
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.s.code, std::vector<int32_t>{0});
  // Two bytes for the name with its NUL and four for the slot, against a text of one byte.
  EXPECT_EQ(c.s.PoolSize(), 6);
  EXPECT_EQ(Slot(c.s, 0), 0);
  // More code words and items than text bytes.
  Compiled d = Compile("Flag[1]=a+b+c");
  ASSERT_TRUE(d.ok);
  EXPECT_GT(d.s.ItemCount(), 0);
  // A label word ends the right side of "=".
  EXPECT_EQ(CodeText(d.s, d.s.code), "Flag[#1] = 1 #0 a b c");
}

TEST(CompilerParse, DeepNestingIsRefusedWithoutOverrun) {
  std::string deep = "Flag[1] = " + std::string(20000, '(') + "1" + std::string(20000, ')') + " Wait(1)";
  Compiled c = Compile(deep.c_str());
  ASSERT_TRUE(c.ok);
  // One message for the whole expression, not one for each of the levels beyond the limit.
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0].rfind("Expression Nesting OverFlow", 0), 0u);
  // The refused right side becomes 0, and the statement after it still compiles.
  EXPECT_EQ(CodeText(c.s, c.s.code), "Flag[#1] = 1 #0 Wait 1 #1");
}

// ------------------------------------------------------------ literals

TEST(CompilerLiterals, ReadAsThirtyTwoBitStrtol) {
  // The base follows the prefix as in strtol: "010" is octal 8, and "08" stops at the 8 after
  // reading 0. "0x" without a hex digit reads only the 0. Values out of range stop at the limits
  // of int32_t, but all their digits are still used up.
  struct Case {
    const char* text;
    int32_t value;
    size_t used;
  } cases[] = {
      {"010", 8, 3},
      {"0x10", 16, 4},
      {"0X1f", 31, 4},
      {"08", 0, 1},
      {"0x", 0, 1},
      {"0xg", 0, 1},
      {"12ab", 12, 2},
      {"+5", 5, 2},
      {"-7", -7, 2},
      {"2147483647", INT32_MAX, 10},
      {"-2147483648", INT32_MIN, 11},
      {"3000000000", INT32_MAX, 10},
      {"-3000000000", INT32_MIN, 11},
      {"0xFFFFFFFF", INT32_MAX, 10},
      {"99999999999999999999999", INT32_MAX, 23},
      {"x", 0, 0},
      {"-", 0, 0},
  };
  for (const auto& c : cases) {
    // Set to a value that no row expects, so that a call leaving it alone would show, above all
    // for "x" and "-", which must give 0.
    int32_t v = 1234;
    const char* end = ScriptIntegerRead(c.text, v);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  // The same limits hold in a whole compile. The sign belongs to the number before it is limited:
  // limiting first and negating afterwards would give -2147483647 in the second row.
  for (const auto& [src, want] : std::vector<std::pair<const char*, const char*>>{
           {"Flag[1] = 3000000000", "Flag[#1] = 1 #2147483647"},
           {"Flag[1] = -3000000000", "Flag[#1] = 1 #-2147483648"},
           {"Flag[1] = 3000000000000000000000 Wait(1)", "Flag[#1] = 1 #2147483647 Wait 1 #1"},
       }) {
    Compiled c = Compile(src);
    EXPECT_EQ(CodeText(c.s, c.s.code), want) << src;
  }
}

// ------------------------------------------------------------ expressions

TEST(CompilerExpression, CodeForPrecedenceAndGrouping) {
  // Operators are not sorted by precedence here: 2 + 3 * 4 < 20 becomes one instruction with its
  // seven words in text order. Only groups, calls and computed indices get instructions of their
  // own, placed before their use. A minus sign is merged into a constant but stays a word of its
  // own before Flag[1].
  struct Case {
    const char* text;
    const char* code;
    // The item that holds the value once the code has run. A lone constant or literal needs no
    // code and is its own result.
    const char* result;
  } cases[] = {
      {"Flag[1] + 2", "v0 = 3 Flag[#1] + #2", "v0"},
      {"Random(10) + 1", "v0 = 0 Random 1 #10 v1 = 3 v0 + #1", "v1"},
      {"Random(10)+Flag[2]", "v0 = 0 Random 1 #10 v1 = 3 v0 + Flag[#2]", "v1"},
      {"Random(10)", "v0 = 0 Random 1 #10", "v0"},
      {"(Flag[1] + 2) * 3", "v0 = 3 Flag[#1] + #2 v1 = 3 v0 * #3", "v1"},
      {"(Flag[1]) * 3", "v1 = 3 Flag[#1] * #3", "v1"},
      {"((2))", "", "#2"},
      {"(1, 2) + 1", "#0 = 0 v0 = 3 #0 + #1", "v0"},
      {"-5", "", "#-5"},
      {"- 5", "", "#-5"},
      {"3-5", "v0 = 3 #3 - #5", "v0"},
      {"3 - -5", "v0 = 3 #3 - #-5", "v0"},
      {"a * -5", "v0 = 3 a * #-5", "v0"},
      {"Flag[1] * -Flag[2]", "v0 = 4 Flag[#1] * - Flag[#2]", "v0"},
      {"-Flag[1] + 2", "v0 = 4 - Flag[#1] + #2", "v0"},
      {"1 + 1 = 2", "v0 = 5 #1 + #1 = #2", "v0"},
      {"2 + 3 * 4 < 20", "v0 = 7 #2 + #3 * #4 < #20", "v0"},
      {"\"abc\"+String[1]", "v0 = 3 \"abc\" + String[#1]", "v0"},
      {"\"a b\"", "", "\"a b\""},
      {"Flag[Random(10)]", "#0 = 0 Random 1 #10 v1 = 1 Flag[#0]", "v1"},
      {"Random(1, Flag[2])", "v1 = 0 Random 2 #1 Flag[#2]", "v1"},
      {"Random()", "v0 = 0 Random 0", "v0"},
      {"", "", "#0"},
      {"Wait (1)", "v0 = 0 Wait 1 #1", "v0"},
      {"String(1)", "v0 = 2 String #1", "v0"},  // a variable name is no call
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CompiledScript s;
    CompilerMessageLog log;
    // A new state and script for each row, so the temporaries count from v0 again. In (Flag[1]) *
    // 3 the group takes v0 without needing any code, so the result is v1.
    compiler::CompileState state(s, log);
    compiler::ExpressionCode e = state.ExpressionCompile(c.text);
    EXPECT_EQ(CodeText(s, e.code), c.code);
    EXPECT_EQ(ItemText(s, e.item), c.result);
  }
}

TEST(CompilerExpression, TokenSeparation) {
  using Tokens = std::vector<std::string>;
  // The name of a call or element is separated from its brackets.
  EXPECT_EQ(compiler::ExpressionTokenSplit("Random(10)+Flag[2]"), (Tokens{"Random", "(10)", "+", "Flag", "[2]"}));
  // The plus inside the quotes stays in its word, while the semicolon separates two words and is
  // itself dropped.
  EXPECT_EQ(compiler::ExpressionTokenSplit("\"a+b\"+x;y"), (Tokens{"\"a+b\"", "+", "x", "y"}));
  // A trail byte equal to [ inside a word does not open a group.
  std::string word = S("データ+1");
  EXPECT_EQ(compiler::ExpressionTokenSplit(word), (Tokens{S("データ"), "+", "1"}));
  // Blanks inside a group are kept as written, and a bracket group with no name before it stands
  // as a token of its own.
  EXPECT_EQ(compiler::ExpressionTokenSplit("a ( b ) \"c d\" + [1]"), (Tokens{"a", "( b )", "\"c d\"", "+", "[1]"}));
}

}  // namespace
}  // namespace kiru
