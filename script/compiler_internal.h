// Internals shared by the compiler's source files: Shift-JIS stepping, the
// delimiter classes, message formatting and the compile state with its item
// makers, the parser and the expression compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text.h"
#include "script/compiled_script.h"
#include "script/compiler.h"

namespace kiru::compiler {

// Length of the character at t[i] within t[0..n): 2 for a double-byte
// character, 1 otherwise (a lead byte at the end or before NUL is one byte).
inline size_t CharLen(const char* t, size_t i, size_t n) {
  if (!SjisIsLead(static_cast<uint8_t>(t[i]))) return 1;
  size_t len = SjisCharLength(t + i, t + n);
  return len == 0 ? 1 : len;
}
inline size_t CharLen(std::string_view t, size_t i) { return CharLen(t.data(), i, t.size()); }

// The characters that end a word: a blank, a double quote and
// + - * = / ( ) ? ^ | & ! % [ ] > < ; : { }
inline bool IsDelimiter(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '+':
    case '-':
    case '*':
    case '=':
    case '/':
    case '(':
    case ')':
    case '?':
    case '^':
    case '|':
    case '&':
    case '!':
    case '%':
    case '[':
    case ']':
    case '>':
    case '<':
    case ';':
    case ':':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a word is a command name of the CommandTable (looked up in a set
// made once from the table).
bool CommandWordCheck(const char* word);

// The six source checks in order; false at the first that fails.
bool SourceChecksRun(const char* text, size_t size, CompilerReporter& reporter);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Most nested expressions compiled; a deeper one is refused (reported once
// per compile) and compiles to the constant 0.
inline constexpr int kExpressionDepthMax = 200;

// Result of compiling one expression: the item that holds its value and the
// code that computes it.
struct ExpressionCode {
  int32_t item = -1;
  std::vector<int32_t> code;
};

// Result of compiling an argument list: the code of all arguments and one
// item per argument.
struct ParameterList {
  std::vector<int32_t> code;
  std::vector<int32_t> args;
};

class CompileState {
 public:
  CompileState(CompiledScript& out, CompilerReporter& reporter) : s_(out), reporter_(reporter) {}

  // Item makers. The shared ones return an existing item of that type and
  // name when there is one.
  int32_t ScriptItemCommandFind(std::string_view name) const;
  int32_t ScriptItemCommandAdd(std::string_view name);
  int32_t ScriptItemSymbolFind(std::string_view name) const;
  int32_t ScriptItemSymbolAdd(std::string_view name);  // braces always new
  int32_t ScriptItemIntAdd(int32_t value);
  int32_t ScriptItemStringAdd(std::string_view text);
  int32_t ScriptItemFlagArrayAdd(std::string_view name);
  int32_t ScriptItemStringNameAdd(std::string_view name);
  int32_t ScriptItemVariableAdd();

  // Changes an item's type, keeping the lookup of the shared items right.
  void ItemTypeSet(int32_t index, int32_t type);
  // The shared command item "=".
  int32_t EqualsCommand() { return ScriptItemCommandAdd(kExpressionCommandName); }

  // One operand token to its item.
  int32_t ScriptOperandCompile(std::string_view token);
  // The item of a bare word (a command, an array or string name, a symbol).
  int32_t WordItemMake(std::string_view word);
  // "(a, b, ...)" to argument code and items.
  ParameterList ParameterListCompile(std::string_view group);
  // One expression to code and its value's item.
  ExpressionCode ExpressionCompile(std::string_view text);

  // The parser over the cleaned one-line text, then the post-passes.
  void ScriptParse(const std::string& text);
  void PostPassBraces();
  void PostPassLabels();

  int32_t Temporaries() const { return temporaries_; }

  void Report(const std::string& text);

 private:
  int32_t PoolAppend(const void* data, size_t size);
  int32_t PoolText(std::string_view text);
  int32_t PoolInt(int32_t value);
  int32_t ItemAppend(int32_t type, int32_t name, int32_t value, int32_t extra);
  void Emit(std::vector<int32_t>& code, std::initializer_list<int32_t> words) { code.insert(code.end(), words); }
  void EmitCode(const std::vector<int32_t>& code) { s_.code.insert(s_.code.end(), code.begin(), code.end()); }
  // Position of the last instruction of `code` that begins with `item` (a
  // marker directly followed by the "=" command), or -1.
  int64_t LastInstructionOf(const std::vector<int32_t>& code, int32_t item) const;
  // An element: the array name's item takes the index item.
  void ElementBind(int32_t nameItem, int32_t indexItem);

  ExpressionCode ExpressionCompileTokens(std::string_view text);

  CompiledScript& s_;
  CompilerReporter& reporter_;
  int32_t temporaries_ = 0;
  int depth_ = 0;
  bool depthReported_ = false;
  std::unordered_map<std::string, int32_t> commands_;
  std::unordered_map<std::string, int32_t> symbols_;
};

// Blank-separates the tokens of an expression (a new text is returned).
std::string ExpressionTokenSeparate(std::string_view text);
// Splits separated text into tokens.
std::vector<std::string> ExpressionTokenSplit(std::string_view text);

}  // namespace kiru::compiler
