// The compiler's items, operands, parser and post-passes, and the entry
// ScriptCompile.
//
// The code, the item table and the pool grow as needed: a script needs more
// than one word, one item or four pool bytes per text byte in places (a
// one-letter label takes a name and a slot), so nothing is sized from the
// text length up front.
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "script/command_names.h"
#include "script/compiler.h"
#include "script/compiler_internal.h"

namespace kiru {

using compiler::CharLen;
using compiler::CompileState;
using compiler::Format;
using compiler::IsDelimiter;
using compiler::IsDigit;

namespace {

const char* HeroName() {
  static const char* const name = SjisLiteral("主人公");
  return name;
}
const char* GeneralStringName() {
  static const char* const name = SjisLiteral("汎用文字変数");
  return name;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// End of the group that starts with `open` at t[i] (the index after its
// matching `close`, or n when it has none). With `quotes`, double-quoted
// literals inside are passed over.
size_t GroupEnd(std::string_view t, size_t i, char open, char close, bool quotes) {
  const size_t n = t.size();
  int64_t depth = 0;
  while (i < n) {
    size_t len = CharLen(t, i);
    if (len == 1) {
      char c = t[i];
      if (quotes && c == '"') {
        size_t j = i + 1;
        while (j < n && t[j] != '"') j += CharLen(t, j);
        i = j < n ? j + 1 : n;
        continue;
      }
      if (c == open) {
        ++depth;
      } else if (c == close) {
        if (--depth == 0) return i + 1;
      }
    }
    i += len;
  }
  return n;
}

size_t WordEnd(std::string_view t, size_t i) {
  while (i < t.size() && !IsDelimiter(t[i])) i += CharLen(t, i);
  return i;
}

// What the post-passes look for in an item's name, one bit each.
enum NameMark : uint8_t {
  kMarkOpen = 1,        // "{"
  kMarkClose = 2,       // "}"
  kMarkElse = 4,        // "else"
  kMarkIf = 8,          // "if"
  kMarkNoLabel = 16,    // a brace, "=", an arithmetic or comparison operator or "else": never a label
  kMarkOtherFile = 32,  // ScriptJump, ScriptCall: the second operand is a label of another file
  // The item's type, so that the post-passes read one byte per word.
  kMarkCommand = 64,
  kMarkSymbol = 128,
};

uint8_t NameMarkOf(std::string_view name) {
  if (name.size() == 1) {
    switch (name[0]) {
      case '{':
        return kMarkOpen | kMarkNoLabel;
      case '}':
        return kMarkClose | kMarkNoLabel;
      case '=':
      case '+':
      case '-':
      case '/':
      case '*':
      case '%':
      case '<':
      case '>':
        return kMarkNoLabel;
      default:
        return 0;
    }
  }
  if (name == "else") return kMarkElse | kMarkNoLabel;
  if (name == "if") return kMarkIf;
  if (name == "ScriptJump" || name == "ScriptCall") return kMarkOtherFile;
  return 0;
}

}  // namespace

bool FlagArrayNameCheck(const char* word) { return compiler::FlagArrayWord(word); }

bool StringVariableNameCheck(const char* word) { return compiler::StringVariableWord(word); }

const char* ScriptIntegerRead(const char* p, int32_t& value) {
  value = 0;
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') {
    negative = *q == '-';
    ++q;
  }
  int base = 10;
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && HexDigit(q[2]) >= 0) {
    base = 16;
    q += 2;
  } else if (q[0] == '0') {
    base = 8;
  }
  const char* digits = q;
  // Magnitudes are kept up to 2^31 (enough to decide the saturation).
  const uint64_t limit = uint64_t{1} << 31;
  uint64_t magnitude = 0;
  for (;; ++q) {
    int d = HexDigit(*q);
    if (d < 0 || d >= base) break;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (magnitude > limit) magnitude = limit + 1;
  }
  if (q == digits) return p;  // no digit: nothing read
  if (negative) {
    value = magnitude >= limit ? INT32_MIN : -static_cast<int32_t>(magnitude);
  } else {
    value = magnitude >= limit ? INT32_MAX : static_cast<int32_t>(magnitude);
  }
  return q;
}

namespace compiler {

bool FlagArrayWord(std::string_view word) { return word == "Flag" || word == "GlobalFlag"; }

bool StringVariableWord(std::string_view word) {
  return word == HeroName() || word == "tempglobalstring" || word == GeneralStringName() || word == "String" ||
         word == "GlobalString";
}

namespace {

// Every name of a class, variable names over command names, in an open
// table: a power of two of slots at most a quarter full, probed from the
// name's hash one slot after another up to the first empty one.
class WordClassTable {
 public:
  WordClassTable() {
    size_t room = 16;
    while (room < 4 * (std::size(kCommandNames) + 7)) room *= 2;
    slots_.resize(room);
    for (const char* name : kCommandNames) Put(name, WordClass::kCommand);
    for (const char* name : {HeroName(), "tempglobalstring", GeneralStringName(), "String", "GlobalString"}) {
      Put(name, WordClass::kStringVariable);
    }
    for (const char* name : {"Flag", "GlobalFlag"}) Put(name, WordClass::kFlagArray);
  }

  WordClass Find(std::string_view word) const {
    const Slot& slot = slots_[SlotOf(word)];
    return slot.name.data() == nullptr ? WordClass::kOther : slot.wordClass;
  }

 private:
  struct Slot {
    std::string_view name;  // no data while empty
    WordClass wordClass = WordClass::kOther;
  };

  // The slot that holds the name, or the empty one where it would go.
  size_t SlotOf(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    size_t i = NameHash{}(name)&mask;
    while (slots_[i].name.data() != nullptr && slots_[i].name != name) i = (i + 1) & mask;
    return i;
  }
  void Put(std::string_view name, WordClass wordClass) {
    Slot& slot = slots_[SlotOf(name)];
    slot.name = name;
    slot.wordClass = wordClass;
  }

  std::vector<Slot> slots_;
};

}  // namespace

WordClass WordClassOf(std::string_view word) {
  static const WordClassTable table;
  return table.Find(word);
}

// ---------------------------------------------------------------- items

int32_t CompileState::PoolAppend(const void* data, size_t size) {
  int32_t offset = static_cast<int32_t>(s_.pool.size());
  const char* bytes = static_cast<const char*>(data);
  s_.pool.insert(s_.pool.end(), bytes, bytes + size);
  return offset;
}

int32_t CompileState::PoolText(std::string_view text) {
  int32_t offset = PoolAppend(text.data(), text.size());
  s_.pool.push_back('\0');
  return offset;
}

int32_t CompileState::PoolInt(int32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  return PoolAppend(bytes, 4);
}

int32_t CompileState::ItemAppend(int32_t type, int32_t name, int32_t value, int32_t extra) {
  s_.items.push_back(ScriptItem{type, name, value, extra});
  return static_cast<int32_t>(s_.items.size() - 1);
}

int32_t CompileState::ScriptItemCommandFind(std::string_view name) const { return commands_.Find(name); }

int32_t CompileState::ScriptItemCommandAdd(std::string_view name) {
  int32_t found = ScriptItemCommandFind(name);
  if (found >= 0) return found;
  int32_t item = ItemAppend(kItemCommand, PoolText(name), 0, 0);
  commands_.Insert(name, item);
  return item;
}

int32_t CompileState::ScriptItemSymbolFind(std::string_view name) const { return symbols_.Find(name); }

int32_t CompileState::ScriptItemSymbolAdd(std::string_view name) {
  bool brace = name == "{" || name == "}";
  if (!brace) {
    int32_t found = ScriptItemSymbolFind(name);
    if (found >= 0) return found;
  }
  int32_t nameOffset = PoolText(name);
  int32_t item = ItemAppend(kItemSymbol, nameOffset, PoolInt(-1), -1);
  if (!brace) symbols_.Insert(name, item);
  return item;
}

int32_t CompileState::ScriptItemIntAdd(int32_t value) { return ItemAppend(kItemIntConstant, 0, PoolInt(value), 0); }

int32_t CompileState::ScriptItemStringAdd(std::string_view text) {
  return ItemAppend(kItemStringLiteral, 0, PoolText(text), 0);
}

int32_t CompileState::ScriptItemFlagArrayAdd(std::string_view name) {
  return ItemAppend(kItemFlagArrayName, PoolText(name), 0, 0);
}

int32_t CompileState::ScriptItemStringNameAdd(std::string_view name) {
  return ItemAppend(kItemStringName, PoolText(name), 0, 0);
}

int32_t CompileState::ScriptItemVariableAdd() { return ItemAppend(kItemVariable, 0, temporaries_++, 0); }

void CompileState::ItemTypeSet(int32_t index, int32_t type) {
  ScriptItem& item = s_.items[index];
  if (item.type == type) return;
  std::string name = s_.ItemName(item);
  auto drop = [&](NameMap& map) {
    if (map.Find(name) == index) map.Erase(name);
  };
  auto add = [&](NameMap& map) {
    const int32_t found = map.Find(name);
    if (found < 0) {
      map.Insert(name, index);
    } else if (found > index) {
      map.Set(name, index);  // the first item of that type and name is the shared one
    }
  };
  if (item.type == kItemCommand) drop(commands_);
  if (item.type == kItemSymbol) drop(symbols_);
  item.type = type;
  if (type == kItemCommand) add(commands_);
  if (type == kItemSymbol && name != "{" && name != "}") add(symbols_);
}

void CompileState::Report(const std::string& text) {
  reporter_.Report(CompilerMessage{CompilerCheck::Parse, text, -1, false});
}

// ---------------------------------------------------------------- operands

int32_t CompileState::WordItemMake(std::string_view word) {
  switch (WordClassOf(word)) {
    case WordClass::kFlagArray:
      return ScriptItemFlagArrayAdd(word);
    case WordClass::kStringVariable:
      return ScriptItemStringNameAdd(word);
    case WordClass::kCommand:
      return ScriptItemCommandAdd(word);
    default:
      return ScriptItemSymbolAdd(word);
  }
}

int32_t CompileState::ScriptOperandCompile(std::string_view token) {
  if (!token.empty() && token[0] == '"') {
    size_t j = 1;
    while (j < token.size() && token[j] != '"') j += CharLen(token, j);
    return ScriptItemStringAdd(token.substr(1, std::min(j, token.size()) - 1));
  }
  if (!token.empty() &&
      (IsDigit(token[0]) || ((token[0] == '-' || token[0] == '+') && token.size() > 1 && IsDigit(token[1])))) {
    std::string copy(token);
    int32_t value = 0;
    ScriptIntegerRead(copy.c_str(), value);
    return ScriptItemIntAdd(value);
  }
  return WordItemMake(token);
}

int64_t CompileState::LastInstructionOf(const std::vector<int32_t>& code, size_t from, int32_t item) const {
  int32_t eq = ScriptItemCommandFind(kExpressionCommandName);
  if (eq < 0) return -1;
  for (size_t p = code.size(); p-- > from;) {
    if (code[p] == item && p + 1 < code.size() && code[p + 1] == eq) return static_cast<int64_t>(p);
  }
  return -1;
}

void CompileState::ElementBind(int32_t nameItem, int32_t indexItem) {
  ScriptItem& item = s_.items[nameItem];
  if (item.type == kItemFlagArrayName) {
    item.type = kItemFlagElement;
  } else if (item.type == kItemStringName) {
    item.type = kItemStringElement;
  } else {
    return;
  }
  item.extra = s_.items[indexItem].valueOffset;
}

// ---------------------------------------------------------------- parser

namespace {

// End of the right side of "=" that starts at t[i]: before ",", ";", ":",
// "{", "}", the end, or a word that cannot be an operand there. `scanned`
// grows by the bytes looked at.
size_t RightSideEnd(const std::string& t, size_t i, uint64_t& scanned) {
  const size_t n = t.size();
  const size_t start = i;
  bool expected = true;
  while (i < n) {
    char c = t[i];
    if (CharLen(t, i) == 2) {
      // a double-byte character starts a word (handled below)
    } else if (c == ',' || c == ';' || c == ':' || c == '{' || c == '}') {
      break;
    } else if (c == ' ') {
      ++i;
      continue;
    } else if (c == '(') {
      i = GroupEnd(t, i, '(', ')', true);
      expected = false;
      continue;
    } else if (c == '[') {
      i = GroupEnd(t, i, '[', ']', false);
      continue;
    } else if (c == '+' || c == '-' || c == '<' || c == '>' || c == '=' || c == '*' || c == '/' || c == '^' ||
               c == '%') {
      expected = true;
      ++i;
      continue;
    } else if (c == ')') {
      expected = false;
      ++i;
      continue;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && t[j] != '"') j += CharLen(t, j);
      i = j < n ? j + 1 : n;
      expected = false;
      continue;
    } else if (IsDigit(c)) {
      int32_t value = 0;
      i = static_cast<size_t>(ScriptIntegerRead(t.c_str() + i, value) - t.c_str());
      expected = false;
      continue;
    } else if (IsDelimiter(c)) {
      ++i;
      continue;
    }
    size_t j = WordEnd(t, i);
    const std::string_view word = std::string_view(t).substr(i, j - i);
    if (expected && WordClassOf(word) != WordClass::kOther) {
      i = j;
      expected = false;
      continue;
    }
    scanned += j - i;
    break;
  }
  scanned += i - start;
  return i;
}

}  // namespace

void CompileState::ScriptParse(const std::string& text) {
  const std::string_view t(text);
  const size_t n = t.size();
  // The parser steps over its text once; the groups it passes over are
  // looked at again by the expressions compiled from them.
  scanned_ += n;
  int32_t pending = -1;
  int32_t lastWord = -1;
  size_t i = 0;
  while (i < n) {
    char c = t[i];
    bool single = CharLen(t, i) == 1;
    if (single && c == ' ') {
      ++i;
      continue;
    }
    if (single && (c == ';' || c == ':')) {
      if (pending >= 0) {
        ItemTypeSet(pending, kItemCommand);
        // An array element made into a command keeps no index slot in its
        // extra: that field now caches the command row.
        s_.items[pending].extra = 0;
        Emit(s_.code, {pending, 0});
      }
      pending = -1;
      ++i;
      continue;
    }
    if (single && c == '[') {
      size_t end = GroupEnd(t, i, '[', ']', false);
      size_t innerEnd = (end > i + 1 && t[end - 1] == ']') ? end - 1 : end;
      const size_t start = s_.code.size();
      const int32_t index = ExpressionCompile(t.substr(i + 1, innerEnd - (i + 1)), s_.code);
      int32_t indexItem = index;
      if (s_.code.size() > start) {
        indexItem = ScriptItemIntAdd(0);
        Emit(s_.code, {indexItem, EqualsCommand(), 1, index});
      }
      if (pending >= 0) ElementBind(pending, indexItem);
      i = end;
      continue;
    }
    if (single && c == '=') {
      size_t end = RightSideEnd(text, i + 1, scanned_);
      if (pending >= 0 && s_.items[pending].type != kItemCommand && s_.items[pending].type != kItemSymbol) {
        const size_t start = s_.code.size();
        const int32_t right = ExpressionCompile(t.substr(i + 1, end - (i + 1)), s_.code);
        if (s_.code.size() == start) {
          Emit(s_.code, {pending, EqualsCommand(), 1, right});
        } else {
          int64_t p = LastInstructionOf(s_.code, start, right);
          if (p >= 0) {
            s_.code[static_cast<size_t>(p)] = pending;
          } else {
            Emit(s_.code, {pending, EqualsCommand(), 1, right});
          }
        }
        pending = -1;
      }
      i = end;
      continue;
    }
    if (single && c == '(') {
      size_t end = GroupEnd(t, i, '(', ')', true);
      if (pending >= 0) {
        if (s_.items[pending].type != kItemCommand) {
          // A variable name followed by an argument list: the instruction is
          // emitted as a call, so its item must read as a (not found)
          // command, or the step loop would take the count and the operands
          // for instructions of their own.
          ItemTypeSet(pending, kItemCommand);
          s_.items[pending].extra = 0;
        }
        const std::vector<int32_t>& args = ParameterListCompile(t.substr(i, end - i), s_.code);
        s_.code.push_back(pending);
        s_.code.push_back(static_cast<int32_t>(args.size()));
        EmitCode(args);
        pending = -1;
      } else {
        std::string before = lastWord >= 0 ? s_.ItemName(s_.items[lastWord]) : "";
        // The box shows at most 128 bytes of what follows.
        std::string after(t.substr(i, 128));
        Report(Format(
            SjisLiteral("Command not found (引数エリアに対する命令が見つかりません) \n\nBeforeString:[%s]\nAfter "
                        "String:[%128.128s]"),
            before.c_str(), after.c_str()));
      }
      i = end;
      continue;
    }
    // Any other character ends the pending item.
    if (pending >= 0) {
      if (s_.items[pending].type == kItemCommand) {
        // Called without an argument list: the command becomes a label here.
        ItemTypeSet(pending, kItemSymbol);
        s_.items[pending].valueOffset = PoolInt(s_.CodeCount());
        s_.items[pending].extra = -1;
        Report(
            Format(SjisLiteral("Command Parameter not found (命令に対する引数エリアが見つかりません) \n\nString:[%s]"),
                   s_.ItemName(s_.items[pending])));
      }
      s_.code.push_back(pending);
      pending = -1;
    }
    if (single && (c == '{' || c == '}')) {
      s_.code.push_back(ScriptItemSymbolAdd(std::string_view(&t[i], 1)));
      ++i;
      continue;
    }
    if (single && IsDelimiter(c)) {
      ++i;
      continue;
    }
    size_t end = WordEnd(t, i);
    int32_t item = WordItemMake(t.substr(i, end - i));
    lastWord = item;
    if (s_.items[item].type == kItemSymbol) {
      s_.code.push_back(item);
    } else {
      pending = item;
    }
    i = end;
  }
}

// ---------------------------------------------------------------- post-passes

const std::vector<uint8_t>& CompileState::NameMarks() {
  if (marks_.size() != s_.items.size()) {
    marks_.resize(s_.items.size());
    // Only the names of symbols and commands are looked at.
    for (size_t i = 0; i < s_.items.size(); ++i) {
      const ScriptItem& item = s_.items[i];
      if (item.type == kItemCommand) {
        marks_[i] = static_cast<uint8_t>(NameMarkOf(s_.ItemName(item)) | kMarkCommand);
      } else if (item.type == kItemSymbol) {
        marks_[i] = static_cast<uint8_t>(NameMarkOf(s_.ItemName(item)) | kMarkSymbol);
      } else {
        marks_[i] = 0;
      }
    }
  }
  return marks_;
}

// Length of the instruction at pc (inside the code) as InstructionLength
// gives it, at least 1, from the marks.
int32_t CompileState::MarkedLength(const std::vector<uint8_t>& marks, int32_t pc) const {
  const int32_t count = s_.CodeCount();
  const int32_t word = s_.code[pc];
  if (!s_.ItemValid(word) || (marks[word] & kMarkCommand) == 0) return 1;
  if (pc + 1 >= count) return count - pc;
  const int64_t n = s_.code[pc + 1];
  const int64_t len = n < 0 ? kCommandHeaderWords : n + kCommandHeaderWords;
  const int64_t left = count - pc;
  return static_cast<int32_t>(len < left ? len : left);
}

void CompileState::PostPassBraces() {
  const std::vector<uint8_t>& marks = NameMarks();
  auto nameIs = [&](int32_t item, uint8_t mark) { return s_.ItemValid(item) && (marks[item] & mark) != 0; };
  auto symbolIs = [&](int32_t item, uint8_t mark) {
    return s_.ItemValid(item) && (marks[item] & mark) != 0 && (marks[item] & kMarkSymbol) != 0;
  };
  const int32_t count = s_.CodeCount();
  // Pair every "{" marker with its "}" over the instructions: the pairs in
  // the order of their "{", which the second walk meets in the same order.
  struct Pair {
    int32_t open;
    int32_t close;
  };
  std::vector<Pair> pairs;
  std::vector<size_t> open;
  for (int32_t pc = 0; pc < count;) {
    int32_t word = s_.code[pc];
    if (symbolIs(word, kMarkOpen)) {
      open.push_back(pairs.size());
      pairs.push_back(Pair{pc, -1});
    } else if (symbolIs(word, kMarkClose) && !open.empty()) {
      pairs[open.back()].close = pc;
      open.pop_back();
    }
    pc += MarkedLength(marks, pc);
  }
  size_t nextPair = 0;
  for (int32_t pc = 0; pc < count;) {
    int32_t len = MarkedLength(marks, pc);
    int32_t word = s_.code[pc];
    if (!s_.ItemValid(word)) {
      pc += len;
      continue;
    }
    const uint8_t mark = marks[word];
    if ((mark & kMarkCommand) != 0) {
      if ((mark & kMarkIf) != 0) {
        int32_t next = pc + len;
        if (next >= count || !symbolIs(s_.code[next], kMarkOpen)) Report(SjisLiteral("括弧対応エラー"));
      }
    } else if ((mark & kMarkSymbol) != 0) {
      ScriptItem& item = s_.items[word];
      if ((mark & kMarkOpen) != 0) {
        int32_t close = pairs[nextPair++].close;
        if (close >= 0) {
          int32_t target = close;
          if (close + 2 < count && symbolIs(s_.code[close + 1], kMarkElse) && symbolIs(s_.code[close + 2], kMarkOpen)) {
            target = close + 2;
          }
          s_.PoolIntSet(item.valueOffset, target);
          s_.PoolIntSet(s_.items[s_.code[close]].valueOffset, pc);
        }
      } else if (nameIs(word, kMarkClose | kMarkElse)) {
        // nothing
      } else {
        int32_t slot = s_.PoolIntGet(item.valueOffset);
        // A command used without arguments already holds its own place.
        if (slot < 0 || slot == pc) {
          s_.PoolIntSet(item.valueOffset, pc);
        } else {
          Report(
              Format(SjisLiteral("LABEL repetition (同一ラベルが重複しています) \n\nString:[%s]"), s_.ItemName(item)));
        }
      }
    }
    pc += len;
  }
}

void CompileState::PostPassLabels() {
  const std::vector<uint8_t>& marks = NameMarks();
  const int32_t count = s_.CodeCount();
  for (int32_t pc = 0; pc < count;) {
    int32_t len = MarkedLength(marks, pc);
    const int32_t commandWord = s_.code[pc];
    if (s_.ItemValid(commandWord) && (marks[commandWord] & kMarkCommand) != 0) {
      const bool otherFile = (marks[commandWord] & kMarkOtherFile) != 0;
      for (int32_t k = 0; k + kCommandHeaderWords < len; ++k) {
        if (otherFile && k == 1) continue;
        int32_t word = s_.code[pc + kCommandHeaderWords + k];
        if (!s_.ItemValid(word) || (marks[word] & kMarkSymbol) == 0) continue;
        const ScriptItem& item = s_.items[word];
        const bool excluded = (marks[word] & kMarkNoLabel) != 0;
        if (!excluded && s_.PoolIntGet(item.valueOffset) < 0) {
          Report(
              Format(SjisLiteral("LABEL not found (対応ラベルが見つかりません) \n\nString:[%s]"), s_.ItemName(item)));
        }
      }
    }
    pc += len;
  }
}

}  // namespace compiler

bool ScriptCompile(const char* text, size_t size, CompiledScript& out, CompilerReporter& reporter) {
  return ScriptCompile(text, size, out, reporter, nullptr);
}

bool ScriptCompile(const char* text, size_t size, CompiledScript& out, CompilerReporter& reporter,
                   ScriptCompileCost* cost) {
  out.Clear();
  if (text == nullptr) size = 0;
  const void* nul = size ? std::memchr(text, 0, size) : nullptr;
  const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
  if (!compiler::SourceChecksRun(text, n, reporter)) return false;

  std::string clean;
  compiler::ScriptTextClean(text, n, clean);

  // Room for what a script of this length usually needs (a line of
  // assignments and calls takes about a code word per four bytes, an item
  // per eight and a pool byte per byte), so that the tables seldom move.
  out.code.reserve(clean.size() / 3 + 16);
  out.items.reserve(clean.size() / 6 + 16);
  out.pool.reserve(clean.size() * 3 / 4 + 64);
  CompileState state(out, reporter);
  state.ScriptParse(clean);
  state.PostPassBraces();
  state.PostPassLabels();
  out.variableCount = state.Temporaries();
  if (cost != nullptr) cost->scanned = state.Scanned();
  return true;
}

}  // namespace kiru
