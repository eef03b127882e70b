// Internals shared by the compiler's source files: Shift-JIS stepping, the
// delimiter classes, message formatting and the compile state with its item
// makers, the parser and the expression compiler.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "script/compiled_script.h"
#include "script/compiler.h"

namespace kiru::compiler {

// Length of the character at t[i] within t[0..n): 2 for a double-byte
// character, 1 otherwise (a lead byte at the end or before NUL is one byte).
inline size_t CharLen(const char* t, size_t i, size_t n) {
  if (!SjisIsLead(static_cast<uint8_t>(t[i]))) return 1;
  return i + 1 < n && t[i + 1] != '\0' ? 2 : 1;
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

// The word classes of FlagArrayNameCheck and StringVariableNameCheck, for a
// word that is not NUL-terminated.
bool FlagArrayWord(std::string_view word);
bool StringVariableWord(std::string_view word);
// The class a word falls in (commands are the names of the CommandTable),
// looked up in one table made once: a variable name counts as a variable
// even if a command of that name existed.
enum class WordClass : uint8_t { kOther, kFlagArray, kStringVariable, kCommand };
WordClass WordClassOf(std::string_view word);

// Hashes names for the name tables, so that a lookup by a view of the text
// makes no string. Names are short: they are read eight (or four) bytes at
// a time, the last word overlapping the one before.
struct NameHash {
  size_t operator()(std::string_view name) const noexcept {
    const char* p = name.data();
    const size_t n = name.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    auto mix = [&h](uint64_t w) {
      h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    };
    if (n >= 8) {
      for (size_t i = 0; i + 8 < n; i += 8) mix(Load<uint64_t>(p + i));
      mix(Load<uint64_t>(p + n - 8));
    } else if (n >= 4) {
      mix(uint64_t{Load<uint32_t>(p)} << 32 | Load<uint32_t>(p + n - 4));
    } else if (n > 0) {
      mix(uint64_t{static_cast<uint8_t>(p[0])} << 16 | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
          static_cast<uint8_t>(p[n - 1]));
    }
    h *= 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 29));
  }

 private:
  template <class T>
  static T Load(const char* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};

// Item numbers by name: an open table (a power of two of slots, at most
// half of them used or left by a removal) over one text that holds every
// name put in, so that neither a lookup nor an insertion allocates per name.
class NameMap {
 public:
  // The item of `name`, or -1.
  int32_t Find(std::string_view name) const {
    if (slots_.empty()) return -1;
    const Slot* slot = &slots_[SlotOf(name, NameHash{}(name))];
    return slot->state == kUsed ? slot->item : -1;
  }
  // Puts `name` in with `item`; a name already in keeps its item.
  void Insert(std::string_view name, int32_t item) {
    if ((filled_ + 1) * 2 > slots_.size()) Grow();
    const size_t hash = NameHash{}(name);
    Slot& slot = slots_[SlotOf(name, hash)];
    if (slot.state == kUsed) return;
    if (slot.state == kEmpty) ++filled_;
    slot = Slot{hash, names_.size(), name.size(), item, kUsed};
    names_.append(name);
  }
  // Gives a name that is in another item.
  void Set(std::string_view name, int32_t item) {
    if (slots_.empty()) return;
    Slot& slot = slots_[SlotOf(name, NameHash{}(name))];
    if (slot.state == kUsed) slot.item = item;
  }
  void Erase(std::string_view name) {
    if (slots_.empty()) return;
    Slot& slot = slots_[SlotOf(name, NameHash{}(name))];
    if (slot.state == kUsed) slot.state = kRemoved;  // still filled: probes go on past it
  }

 private:
  enum State : uint8_t { kEmpty, kUsed, kRemoved };
  struct Slot {
    size_t hash = 0;
    size_t offset = 0;  // of the name in names_
    size_t length = 0;
    int32_t item = -1;
    State state = kEmpty;
  };

  // The used slot that holds the name, or the first empty one on its probe.
  size_t SlotOf(std::string_view name, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.state == kEmpty) return i;
      if (s.state == kUsed && s.hash == hash && s.length == name.size() &&
          std::memcmp(names_.data() + s.offset, name.data(), name.size()) == 0) {
        return i;
      }
    }
  }
  // Twice the room (or the first 64 slots), without the removed slots.
  void Grow() {
    std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    filled_ = 0;
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.state != kUsed) continue;
      size_t i = s.hash & mask;
      while (slots_[i].state != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
      ++filled_;
    }
  }

  std::vector<Slot> slots_;
  size_t filled_ = 0;  // used or removed slots
  std::string names_;
};

// The six source checks in order; false at the first that fails.
bool SourceChecksRun(const char* text, size_t size, CompilerReporter& reporter);
// The text the parser reads: `text` (n bytes, no NUL) through
// ScriptCommentStrip and ScriptSpaceCollapse, written into `out`.
void ScriptTextClean(const char* text, size_t n, std::string& out);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Most nested expressions compiled; a deeper one is refused (reported once
// per compile) and compiles to the constant 0.
inline constexpr int kExpressionDepthMax = 200;

// From this nesting depth on, the ends of bracket groups are looked up in a
// table of the expression at this depth (GroupEnds) instead of being
// scanned for again at every level: text nested a hundred levels deep is
// then still stepped over a few times, not once per level.
inline constexpr int kGroupEndsDepth = 4;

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

// End of the bracket group that opens at t[i] ("(" or "["; only that kind
// counted, double quotes not looked at): the index after its closing
// bracket, or npos when it does not close inside t.
size_t BracketEnd(std::string_view t, size_t i);
// End of the "(" group at t[i] as an argument list counts it: double-quoted
// literals are passed over. npos when it does not close inside t.
size_t ArgumentGroupEnd(std::string_view t, size_t i);

// The group ends of one expression text (the region), kept for every text
// nested inside it. Each lookup gives what BracketEnd or ArgumentGroupEnd
// would give within the text it is asked for (which must lie inside the
// region; one that does not is scanned as usual). A scan for one group
// notes the end of every group it passes, so that the lookups for those
// groups need no scan of their own.
class GroupEnds {
 public:
  void Reset(std::string_view region);
  size_t Bracket(std::string_view t, size_t i, uint64_t& scanned);
  size_t Argument(std::string_view t, size_t i, uint64_t& scanned);

 private:
  // Per region position of an opening bracket: 0 not known; above 0 the
  // group closes and this is the region index after it; below 0 a scan up
  // to the region index -value found no end.
  using Table = std::vector<int32_t>;
  bool Inside(std::string_view t) const;
  size_t Lookup(Table& table, bool quoted, std::string_view t, size_t i, uint64_t& scanned);
  int32_t ScanBracket(int32_t at, int32_t bound, uint64_t& scanned);
  int32_t ScanArgument(int32_t at, int32_t bound, uint64_t& scanned);

  const char* base_ = nullptr;
  size_t size_ = 0;
  bool ready_ = false;
  Table bracket_;
  Table argument_;
  std::vector<int32_t> parens_;
  std::vector<int32_t> squares_;
};

// The tokens of one expression: views into its text, except for a sign
// joined to its number, which is a text of its own. A token that runs to
// the end of a text followed by blanks (see CompileState::ExpressionCompile)
// takes those blanks too: its tail. Slots keep their room when the list is
// cleared, so that compiling the next expression allocates nothing.
class TokenList {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The token's bytes, without its tail.
  std::string_view operator[](size_t i) const {
    const Token& t = tokens_[i];
    return t.joined ? std::string_view(joined_).substr(t.at, t.size) : std::string_view(t.data, t.size);
  }
  size_t Tail(size_t i) const { return tokens_[i].tail; }
  void clear() {
    count_ = 0;
    joined_.clear();
  }
  void push_back(std::string_view token, size_t tail = 0) {
    Token& t = Slot();
    t.data = token.data();
    t.size = token.size();
    t.tail = tail;
    t.joined = false;
  }
  // Joins every sign that belongs to the number after it (after an
  // operator, or alone before the number in a two-token expression).
  void SignsJoin();

 private:
  // A view of the text, or a joined token: `size` bytes at `at` in joined_.
  struct Token {
    union {
      const char* data;
      size_t at;
    };
    size_t size : 63;
    size_t joined : 1;
    size_t tail;
  };
  Token& Slot() {
    if (count_ == tokens_.size()) tokens_.emplace_back();
    return tokens_[count_++];
  }
  void Join(size_t to, size_t sign, size_t number);
  std::vector<Token> tokens_;
  size_t count_ = 0;
  std::string joined_;
};

// Splits an expression into its tokens: blanks (and ";" and ":")
// separate; a literal in double quotes runs through its closing quote, a
// "(" or "[" group over its balanced group (BracketEnd; to the end when it
// does not close); each of + - < > = * / ) ^ % is a token of its own, and
// so is the empty token of ? | & ! { } and a stray ]; anything else is a
// word up to the next delimiter.
std::vector<std::string> ExpressionTokenSplit(std::string_view text);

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
  // The same, with the code appended to `code`; the items stay valid until
  // the next argument list of the same nesting depth is compiled. `tail`:
  // as for ExpressionCompile.
  const std::vector<int32_t>& ParameterListCompile(std::string_view group, std::vector<int32_t>& code, size_t tail = 0);
  // One expression to code and its value's item.
  ExpressionCode ExpressionCompile(std::string_view text);
  // The same, with the code appended to `code`; returns the value's item.
  // The text is taken as followed by `tail` blanks: an argument list reads
  // its closing parenthesis as a blank, which its last argument keeps (a
  // literal or a group that does not close before runs on over it), and
  // the text is a view of the script, which has the parenthesis there.
  int32_t ExpressionCompile(std::string_view text, std::vector<int32_t>& code, size_t tail = 0);

  // The parser over the cleaned one-line text, then the post-passes.
  void ScriptParse(const std::string& text);
  void PostPassBraces();
  void PostPassLabels();

  int32_t Temporaries() const { return temporaries_; }
  // Text bytes the parser and the expression compiler have stepped over.
  uint64_t Scanned() const { return scanned_; }
  void ScannedAdd(uint64_t bytes) { scanned_ += bytes; }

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
  int64_t LastInstructionOf(const std::vector<int32_t>& code, int32_t item) const {
    return LastInstructionOf(code, 0, item);
  }
  // The same within code[from..].
  int64_t LastInstructionOf(const std::vector<int32_t>& code, size_t from, int32_t item) const;
  // An element: the array name's item takes the index item.
  void ElementBind(int32_t nameItem, int32_t indexItem);

  int32_t ExpressionCompileTokens(std::string_view text, size_t tail, std::vector<int32_t>& code);
  // The tokens of an expression (ExpressionTokenSplit) into `tokens`.
  void TokensSplit(std::string_view text, size_t tail, TokenList& tokens);
  // Token k as an operand: with its tail, in `scratch` when it has one.
  int32_t TokenOperandCompile(const TokenList& tokens, size_t k, std::string& scratch);
  // BracketEnd and ArgumentGroupEnd, through the group ends of the region
  // when nested deep enough.
  size_t BracketGroupEnd(std::string_view t, size_t i);
  size_t ArgumentListEnd(std::string_view t, size_t i);
  // One NameMark set per item, made when the post-passes start (names do
  // not change in them).
  const std::vector<uint8_t>& NameMarks();
  int32_t MarkedLength(const std::vector<uint8_t>& marks, int32_t pc) const;

  // Work areas of the expression compiler and of argument lists, one per
  // nesting depth (an expression's tokens stay in use while the ones inside
  // it are compiled), kept from one expression to the next.
  struct ExpressionWork {
    TokenList tokens;
    std::string scratch;
    std::vector<int32_t> values;
  };
  struct ParameterWork {
    std::vector<std::string_view> texts;
    std::vector<int32_t> args;
  };
  template <class Work>
  Work& WorkAt(std::vector<std::unique_ptr<Work>>& works) {
    const size_t at = static_cast<size_t>(depth_);
    while (works.size() <= at) works.push_back(std::make_unique<Work>());
    return *works[at];
  }

  CompiledScript& s_;
  CompilerReporter& reporter_;
  int32_t temporaries_ = 0;
  int depth_ = 0;
  bool depthReported_ = false;
  uint64_t scanned_ = 0;
  GroupEnds groupEnds_;
  NameMap commands_;
  NameMap symbols_;
  std::vector<uint8_t> marks_;
  std::vector<std::unique_ptr<ExpressionWork>> expressionWork_;
  std::vector<std::unique_ptr<ParameterWork>> parameterWork_;
};

}  // namespace kiru::compiler
