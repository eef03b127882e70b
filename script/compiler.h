// The script compiler: turns the Shift-JIS text of a script into a
// CompiledScript in memory.
//
// Stages: six source checks over the raw text (the only way a compile fails),
// two rewriting passes (comments out, line ends and TABs to blanks, runs of
// blanks to one), the parser that makes items and emits code, and two
// post-passes that resolve braces and labels. Expressions are compiled into
// instructions of the expression command "=", evaluated at run time.
//
// Every finding goes to a CompilerReporter; the compiler itself shows no box
// and needs only the command names, not the handlers. The engine's loader
// reports in message boxes (caption "Kiru Compiler Error", error icon,
// script_file.h); the compile tool and the tests use a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/compiled_script.h"

namespace kiru {

inline constexpr char kCompilerErrorCaption[] = "Kiru Compiler Error";

// Which stage reported a finding. The six checks come first, in the order
// they run.
enum class CompilerCheck : int32_t {
  None = 0,
  Quotation = 1,
  Parenthesis = 2,
  Bracket = 3,
  Brace = 4,
  Operator = 5,
  DoubleByteSpace = 6,
  Parse = 7,     // the parser and its expressions
  PostPass = 8,  // braces, "if" and labels after parsing
};

// One finding. `text` is the box text (Shift-JIS). `line` is the line number
// the text shows (-1 for findings that show none). `retryCancel` is true for
// boxes that offer Retry and Cancel, false for OK boxes.
struct CompilerMessage {
  CompilerCheck check = CompilerCheck::None;
  std::string text;
  int32_t line = -1;
  bool retryCancel = false;
};

// Receives findings. Report returns true to go on (OK, Retry) and false to
// end the current check at once (Cancel); the answer matters only for
// Retry/Cancel boxes.
class CompilerReporter {
 public:
  virtual ~CompilerReporter() = default;
  virtual bool Report(const CompilerMessage& message) = 0;
};

// Keeps every finding; answers Retry (or Cancel when `cancel` is set).
class CompilerMessageLog final : public CompilerReporter {
 public:
  explicit CompilerMessageLog(bool cancel = false) : cancel_(cancel) {}
  bool Report(const CompilerMessage& message) override {
    messages.push_back(message);
    return !cancel_;
  }
  std::vector<CompilerMessage> messages;

 private:
  bool cancel_;
};

// The source checks. Each takes the text and its size (a scan also stops at
// the first NUL) and returns true when it reported nothing.
bool ScriptQuotationCheck(const char* text, size_t size, CompilerReporter& reporter);
bool ScriptParenthesisCheck(const char* text, size_t size, CompilerReporter& reporter);
bool ScriptBracketCheck(const char* text, size_t size, CompilerReporter& reporter);
bool ScriptBraceCheck(const char* text, size_t size, CompilerReporter& reporter);
bool ScriptOperatorCheck(const char* text, size_t size, CompilerReporter& reporter);
bool ScriptDoubleByteSpaceCheck(const char* text, size_t size, CompilerReporter& reporter);

// The rewriting passes, in place. The bytes freed by the shortening are set
// to zero up to `size`. Both return true.
bool ScriptCommentStrip(char* text, size_t size);
bool ScriptSpaceCollapse(char* text, size_t size);

// Outcome of the six checks run in order: the first check that failed (None
// when all passed), the text and line of its first finding, and every
// finding of that check (Retry answered to each box).
struct SourceCheckResult {
  CompilerCheck check = CompilerCheck::None;
  std::string text;
  int32_t line = -1;
  std::vector<CompilerMessage> messages;
};
SourceCheckResult ScriptSourceCheck(const char* text, size_t size);

// Compiles a script text. False only when a source check failed (`out` is
// then left empty); findings of the later stages are reported and the
// compile goes on with whatever was emitted.
bool ScriptCompile(const char* text, size_t size, CompiledScript& out, CompilerReporter& reporter);

// What a compile cost (tests and benchmarks): the text bytes that the parser
// and the expression compiler stepped over. It stays within a small multiple
// of the text however deeply the text nests: an expression nested deeper
// than the compiler follows is refused without being looked at. (The six
// checks and the two rewriting passes step over each byte once each.)
struct ScriptCompileCost {
  uint64_t scanned = 0;
};
bool ScriptCompile(const char* text, size_t size, CompiledScript& out, CompilerReporter& reporter,
                   ScriptCompileCost* cost);

// Word classes of the compiler. Variable names win over command names.
bool FlagArrayNameCheck(const char* word);       // "Flag", "GlobalFlag"
bool StringVariableNameCheck(const char* word);  // the special strings, "String", "GlobalString"

// Reads an integer literal as the 32-bit C library's strtol(p, &end, 0) does:
// optional sign, "0x" hexadecimal, leading-0 octal, otherwise decimal;
// reading stops at the first character that does not fit. A value beyond the
// int32 range saturates to INT32_MAX or INT32_MIN, as strtol does when long
// is 32 bits (so 3000000000 and 0xFFFFFFFF read as 2147483647). Returns the
// end of what was read (p itself when no digit was read).
const char* ScriptIntegerRead(const char* p, int32_t& value);

}  // namespace kiru
