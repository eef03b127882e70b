// The expression compiler. An expression of more than one value becomes one
// instruction of the expression command "=" whose operands are the values
// and operator symbols in source order (precedence is applied when it runs),
// preceded by the instructions that compute its elements, calls and groups.
#include <algorithm>
#include <climits>
#include <cstring>

#include "script/compiler.h"
#include "script/compiler_internal.h"

namespace kiru::compiler {

namespace {

bool IsSpacedOperator(char c) {
  switch (c) {
    case '+':
    case '-':
    case '<':
    case '>':
    case '=':
    case '*':
    case '/':
    case ')':
    case '^':
    case '%':
      return true;
    default:
      return false;
  }
}

// The eleven one-character operator tokens that a signed number may follow.
bool IsOperatorToken(std::string_view token) {
  return token.size() == 1 && std::strchr("<>=*/+-%&|^", token[0]) != nullptr;
}

// A sign token followed by a number token.
bool SignedNumber(std::string_view sign, std::string_view number) {
  return !sign.empty() && (sign[0] == '+' || sign[0] == '-') && !number.empty() && IsDigit(number[0]);
}

// End of the literal whose opening quote is at t[i] (after its closing
// quote), or npos when it is not closed.
size_t QuoteEnd(std::string_view t, size_t i) {
  size_t j = i + 1;
  while (j < t.size() && t[j] != '"') j += CharLen(t, j);
  return j < t.size() ? j + 1 : std::string_view::npos;
}

size_t WordEnd(std::string_view t, size_t i) {
  while (i < t.size() && !IsDelimiter(t[i])) i += CharLen(t, i);
  return i;
}

// Whether the word t[i..n) ends in a lead byte that stands alone only
// because the text ends there: followed by a blank it takes the blank as
// its second byte.
bool WordEndsInLoneLead(std::string_view t, size_t i) {
  size_t last = i;
  while (i < t.size()) {
    last = i;
    i += CharLen(t, i);
  }
  return last + 1 == t.size() && SjisIsLead(static_cast<uint8_t>(t[last]));
}

// A command name is a word: a token that begins with a delimiter (a group,
// a literal, an operator) is none, however long it is.
bool CommandWord(std::string_view token) {
  return !token.empty() && !IsDelimiter(token[0]) && WordClassOf(token) == WordClass::kCommand;
}

// The text inside a group token with its tail: without its first
// character and, when the group is closed, its last (a group with a tail
// does not close: it ends in blanks).
std::string_view GroupInner(std::string_view token, size_t tail, char close) {
  if (token.empty()) return token;
  size_t end = token.size();
  if (tail == 0 && end >= 2 && token[end - 1] == close) --end;
  return token.substr(1, end - 1);
}

// The tokens of t followed by `tail` blanks; groupEnd(t, i) gives the end
// of the group at t[i]. A literal or a group that does not close in t runs
// on over the blanks; so does a word that ends in a lone lead byte, for one
// blank.
template <class GroupEndFn>
void TokensOf(std::string_view t, size_t tail, TokenList& tokens, GroupEndFn groupEnd, uint64_t& scanned) {
  tokens.clear();
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    const char c = t[i];
    const bool single = CharLen(t, i) == 1;
    size_t end;
    size_t tokenTail = 0;
    if (single && (c == ' ' || c == ';' || c == ':')) {
      ++i;
      ++scanned;
      continue;
    }
    if (single && c == '"') {
      end = QuoteEnd(t, i);
      if (end == std::string_view::npos) {
        end = n;
        tokenTail = tail;
      }
      scanned += end - i;
    } else if (single && (c == '(' || c == '[')) {
      end = groupEnd(t, i);
      if (end == std::string_view::npos) {
        end = n;
        tokenTail = tail;
      }
    } else if (single && IsSpacedOperator(c)) {
      end = i + 1;
      ++scanned;
    } else if (single && IsDelimiter(c)) {
      // ? | & ! { } and a stray ]: an empty token.
      tokens.push_back(t.substr(i, 0));
      ++i;
      ++scanned;
      continue;
    } else {
      end = WordEnd(t, i);
      scanned += end - i;
      if (end == n && tail > 0 && WordEndsInLoneLead(t, i)) tokenTail = 1;
    }
    tokens.push_back(t.substr(i, end - i), tokenTail);
    i = end;
  }
}

}  // namespace

size_t BracketEnd(std::string_view t, size_t i) {
  const char open = t[i];
  const char close = open == '(' ? ')' : ']';
  int64_t depth = 0;
  for (size_t j = i; j < t.size();) {
    size_t len = CharLen(t, j);
    if (len == 1) {
      if (t[j] == open) {
        ++depth;
      } else if (t[j] == close && --depth == 0) {
        return j + 1;
      }
    }
    j += len;
  }
  return std::string_view::npos;
}

size_t ArgumentGroupEnd(std::string_view t, size_t i) {
  int64_t depth = 0;
  for (size_t j = i; j < t.size();) {
    if (CharLen(t, j) == 2) {
      j += 2;
      continue;
    }
    const char c = t[j];
    if (c == '"') {
      const size_t end = QuoteEnd(t, j);
      if (end == std::string_view::npos) break;
      j = end;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0 && --depth == 0) {
      return j + 1;
    }
    ++j;
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------- group ends

void GroupEnds::Reset(std::string_view region) {
  // Positions are kept as int32: a larger text is scanned as usual.
  base_ = region.size() < static_cast<size_t>(INT32_MAX) ? region.data() : nullptr;
  size_ = base_ != nullptr ? region.size() : 0;
  ready_ = false;
}

bool GroupEnds::Inside(std::string_view t) const {
  return base_ != nullptr && t.data() >= base_ && t.data() + t.size() <= base_ + size_;
}

size_t GroupEnds::Bracket(std::string_view t, size_t i, uint64_t& scanned) {
  return Lookup(bracket_, false, t, i, scanned);
}

size_t GroupEnds::Argument(std::string_view t, size_t i, uint64_t& scanned) {
  return Lookup(argument_, true, t, i, scanned);
}

size_t GroupEnds::Lookup(Table& table, bool quoted, std::string_view t, size_t i, uint64_t& scanned) {
  if (!Inside(t)) {
    const size_t end = quoted ? ArgumentGroupEnd(t, i) : BracketEnd(t, i);
    scanned += (end == std::string_view::npos ? t.size() : end) - i;
    return end;
  }
  if (!ready_) {
    bracket_.assign(size_, 0);
    argument_.assign(size_, 0);
    ready_ = true;
  }
  const int32_t offset = static_cast<int32_t>(t.data() - base_);
  const int32_t at = offset + static_cast<int32_t>(i);
  const int32_t bound = offset + static_cast<int32_t>(t.size());
  int32_t known = table[static_cast<size_t>(at)];
  // A group that closes closes in every text that holds its end; one that
  // did not close up to a bound does not close in a text that ends there or
  // before (the scans step the same characters up to the end of the
  // shorter text).
  if (known == 0 || (known < 0 && bound > -known)) {
    known = quoted ? ScanArgument(at, bound, scanned) : ScanBracket(at, bound, scanned);
  }
  if (known > 0 && known <= bound) return static_cast<size_t>(known - offset);
  return std::string_view::npos;
}

int32_t GroupEnds::ScanBracket(int32_t at, int32_t bound, uint64_t& scanned) {
  parens_.clear();
  squares_.clear();
  const size_t n = static_cast<size_t>(bound);
  for (size_t j = static_cast<size_t>(at); j < n;) {
    const size_t len = CharLen(base_, j, n);
    if (len == 1) {
      const char c = base_[j];
      std::vector<int32_t>* open = nullptr;
      if (c == '(') {
        parens_.push_back(static_cast<int32_t>(j));
      } else if (c == '[') {
        squares_.push_back(static_cast<int32_t>(j));
      } else if (c == ')') {
        open = &parens_;
      } else if (c == ']') {
        open = &squares_;
      }
      if (open != nullptr && !open->empty()) {
        const int32_t from = open->back();
        open->pop_back();
        bracket_[static_cast<size_t>(from)] = static_cast<int32_t>(j + 1);
        if (from == at) {
          // Groups of the other kind still open here may close beyond:
          // they stay unknown.
          scanned += j + 1 - static_cast<size_t>(at);
          return static_cast<int32_t>(j + 1);
        }
      }
    }
    j += len;
  }
  scanned += n - static_cast<size_t>(at);
  for (int32_t from : parens_) bracket_[static_cast<size_t>(from)] = -bound;
  for (int32_t from : squares_) bracket_[static_cast<size_t>(from)] = -bound;
  return -bound;
}

int32_t GroupEnds::ScanArgument(int32_t at, int32_t bound, uint64_t& scanned) {
  parens_.clear();
  const size_t n = static_cast<size_t>(bound);
  for (size_t j = static_cast<size_t>(at); j < n;) {
    if (CharLen(base_, j, n) == 2) {
      j += 2;
      continue;
    }
    const char c = base_[j];
    if (c == '"') {
      size_t k = j + 1;
      while (k < n && base_[k] != '"') k += CharLen(base_, k, n);
      if (k >= n) break;  // a literal that does not close ends the text
      j = k + 1;
      continue;
    }
    if (c == '(') {
      parens_.push_back(static_cast<int32_t>(j));
    } else if (c == ')' && !parens_.empty()) {
      const int32_t from = parens_.back();
      parens_.pop_back();
      argument_[static_cast<size_t>(from)] = static_cast<int32_t>(j + 1);
      if (from == at) {
        scanned += j + 1 - static_cast<size_t>(at);
        return static_cast<int32_t>(j + 1);
      }
    }
    ++j;
  }
  scanned += n - static_cast<size_t>(at);
  for (int32_t from : parens_) argument_[static_cast<size_t>(from)] = -bound;
  return -bound;
}

// ---------------------------------------------------------------- tokens

void TokenList::Join(size_t to, size_t sign, size_t number) {
  const size_t at = joined_.size();
  // Both are views of the text (a sign and a number are never joined
  // tokens themselves), so appending to joined_ moves neither.
  joined_.append((*this)[sign]);
  joined_.append((*this)[number]);
  joined_.append(Tail(number), ' ');
  Token& t = tokens_[to];
  t.at = at;
  t.size = joined_.size() - at;
  t.joined = true;
  t.tail = 0;
}

void TokenList::SignsJoin() {
  if (count_ == 2) {
    if (SignedNumber((*this)[0], (*this)[1])) {
      Join(0, 0, 1);
      count_ = 1;
    }
    return;
  }
  // A sign after an operator and before a number belongs to the number (so
  // a * -5 has the operand -5); the joined token is no operator itself.
  size_t w = 0;
  for (size_t r = 0; r < count_;) {
    if (w != r) std::swap(tokens_[w], tokens_[r]);
    if (r + 2 < count_ && IsOperatorToken((*this)[w]) && SignedNumber((*this)[r + 1], (*this)[r + 2])) {
      Join(w + 1, r + 1, r + 2);
      w += 2;
      r += 3;
    } else {
      ++w;
      ++r;
    }
  }
  count_ = w;
}

std::vector<std::string> ExpressionTokenSplit(std::string_view text) {
  TokenList list;
  uint64_t scanned = 0;
  TokensOf(text, 0, list, BracketEnd, scanned);
  std::vector<std::string> tokens;
  for (size_t i = 0; i < list.size(); ++i) tokens.emplace_back(list[i]);
  return tokens;
}

void CompileState::TokensSplit(std::string_view text, size_t tail, TokenList& tokens) {
  TokensOf(
      text, tail, tokens, [this](std::string_view t, size_t i) { return BracketGroupEnd(t, i); }, scanned_);
}

int32_t CompileState::TokenOperandCompile(const TokenList& tokens, size_t k, std::string& scratch) {
  if (tokens.Tail(k) == 0) return ScriptOperandCompile(tokens[k]);
  scratch.assign(tokens[k]);
  scratch.append(tokens.Tail(k), ' ');
  return ScriptOperandCompile(scratch);
}

size_t CompileState::BracketGroupEnd(std::string_view t, size_t i) {
  if (depth_ >= kGroupEndsDepth) return groupEnds_.Bracket(t, i, scanned_);
  const size_t end = BracketEnd(t, i);
  scanned_ += (end == std::string_view::npos ? t.size() : end) - i;
  return end;
}

size_t CompileState::ArgumentListEnd(std::string_view t, size_t i) {
  if (depth_ >= kGroupEndsDepth) return groupEnds_.Argument(t, i, scanned_);
  const size_t end = ArgumentGroupEnd(t, i);
  scanned_ += (end == std::string_view::npos ? t.size() : end) - i;
  return end;
}

// ---------------------------------------------------------------- expressions

ExpressionCode CompileState::ExpressionCompile(std::string_view text) {
  ExpressionCode out;
  out.item = ExpressionCompile(text, out.code);
  return out;
}

int32_t CompileState::ExpressionCompile(std::string_view text, std::vector<int32_t>& code, size_t tail) {
  if (depth_ >= kExpressionDepthMax) {
    // Refused, and nothing of it is looked at but what the box shows: it
    // is nested deeper than the compiler follows.
    if (!depthReported_) {
      depthReported_ = true;
      std::string head(text.substr(0, 128));
      head.append(std::min(tail, 128 - head.size()), ' ');
      scanned_ += head.size();
      Report(Format("Expression Nesting OverFlow\n\nString:[%s]", head.c_str()));
    }
    return ScriptItemIntAdd(0);
  }
  ++depth_;
  if (depth_ == kGroupEndsDepth) groupEnds_.Reset(text);
  const int32_t item = ExpressionCompileTokens(text, tail, code);
  --depth_;
  return item;
}

int32_t CompileState::ExpressionCompileTokens(std::string_view text, size_t tail, std::vector<int32_t>& code) {
  ExpressionWork& work = WorkAt(expressionWork_);
  TokenList& tokens = work.tokens;
  TokensSplit(text, tail, tokens);
  tokens.SignsJoin();

  // An empty expression is the constant 0.
  if (tokens.empty()) return ScriptItemIntAdd(0);

  if (tokens.size() == 1) {
    const std::string_view token = tokens[0];
    if (!token.empty() && token[0] == '(') {
      return ExpressionCompile(GroupInner(token, tokens.Tail(0), ')'), code, tokens.Tail(0));
    }
    return TokenOperandCompile(tokens, 0, work.scratch);
  }

  std::vector<int32_t>& values = work.values;
  values.clear();
  bool firstIsCall = false;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string_view token = tokens[k];
    const std::string_view next = k + 1 < tokens.size() ? tokens[k + 1] : std::string_view();
    const size_t nextTail = k + 1 < tokens.size() ? tokens.Tail(k + 1) : 0;
    if (!next.empty() && next[0] == '[') {
      // An element: its index goes into a fresh slot.
      const size_t indexStart = code.size();
      const int32_t index = ExpressionCompile(GroupInner(next, nextTail, ']'), code, nextTail);
      int32_t indexItem = index;
      if (code.size() > indexStart) {
        indexItem = ScriptItemIntAdd(0);
        int64_t p = LastInstructionOf(code, indexStart, index);
        if (p >= 0) {
          code[static_cast<size_t>(p)] = indexItem;
        } else {
          Emit(code, {indexItem, EqualsCommand(), 1, index});
        }
      }
      int32_t name = TokenOperandCompile(tokens, k, work.scratch);
      ElementBind(name, indexItem);
      values.push_back(name);
      ++k;
      continue;
    }
    if (!next.empty() && next[0] == '(' && token != kExpressionCommandName && CommandWord(token)) {
      // A call: its result goes to a new temporary.
      const std::vector<int32_t>& args = ParameterListCompile(next, code, nextTail);
      int32_t command = ScriptItemCommandAdd(token);
      int32_t v = ScriptItemVariableAdd();
      Emit(code, {v, EqualsCommand(), 0, command, static_cast<int32_t>(args.size())});
      code.insert(code.end(), args.begin(), args.end());
      values.push_back(v);
      if (k == 0) firstIsCall = true;
      ++k;
      continue;
    }
    if (token == kExpressionCommandName) {
      values.push_back(ScriptItemSymbolAdd(token));  // the equality operator
      continue;
    }
    if (!token.empty() && token[0] == '(') {
      const std::vector<int32_t>& args = ParameterListCompile(token, code, tokens.Tail(k));
      if (args.size() == 1) {
        values.push_back(args[0]);
      } else {
        int32_t c = ScriptItemIntAdd(0);
        Emit(code, {c, EqualsCommand(), 0});
        values.push_back(c);
      }
      continue;
    }
    values.push_back(TokenOperandCompile(tokens, k, work.scratch));
  }

  if (firstIsCall && values.size() == 1) return values[0];
  int32_t v = ScriptItemVariableAdd();
  Emit(code, {v, EqualsCommand(), static_cast<int32_t>(values.size())});
  code.insert(code.end(), values.begin(), values.end());
  return v;
}

ParameterList CompileState::ParameterListCompile(std::string_view group) {
  ParameterList out;
  out.args = ParameterListCompile(group, out.code);
  return out;
}

const std::vector<int32_t>& CompileState::ParameterListCompile(std::string_view group, std::vector<int32_t>& code,
                                                               size_t groupTail) {
  ParameterWork& work = WorkAt(parameterWork_);
  // The opening parenthesis is passed over and the closing one counts as a
  // blank: the list is read up to it, and the blanks from it to the end
  // follow the last argument.
  size_t start = 0;
  size_t stop = group.size();
  const size_t last = group.find_last_not_of(' ');
  if (!group.empty() && group[0] == '(' && last != std::string_view::npos && last > 0 && group[last] == ')') {
    start = 1;
    stop = last;
  }
  const std::string_view g = group.substr(0, stop);
  const size_t tail = group.size() - stop + groupTail;

  // Split at top-level commas.
  std::vector<std::string_view>& texts = work.texts;
  texts.clear();
  const size_t n = g.size();
  size_t argStart = start;
  for (size_t i = start; i < n;) {
    if (CharLen(g, i) == 2) {
      i += 2;
      scanned_ += 2;
      continue;
    }
    const char c = g[i];
    if (c == '"') {
      size_t end = QuoteEnd(g, i);
      if (end == std::string_view::npos) end = n;
      scanned_ += end - i;
      i = end;
      continue;
    }
    if (c == '(') {
      // Commas inside a nested group do not split: on after its end.
      const size_t end = ArgumentListEnd(g, i);
      i = end == std::string_view::npos ? n : end;
      continue;
    }
    if (c == ',') {
      texts.push_back(g.substr(argStart, i - argStart));
      argStart = i + 1;
    }
    ++i;
    ++scanned_;
  }
  texts.push_back(g.substr(std::min(argStart, n)));

  std::vector<int32_t>& args = work.args;
  args.clear();
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string_view arg = texts[k];
    const size_t first = arg.find_first_not_of(' ');
    // Only blanks: no argument.
    if (first == std::string_view::npos) continue;
    const size_t argCode = code.size();
    const int32_t item = ExpressionCompile(arg.substr(first), code, k + 1 == texts.size() ? tail : 0);
    int32_t value = item;
    int32_t eq = ScriptItemCommandFind(kExpressionCommandName);
    const size_t end = code.size();
    if (eq >= 0 && end - argCode >= 4 && code[end - 4] == item && code[end - 3] == eq && code[end - 2] == 1) {
      // The copy of a single operand: the operand itself is the argument.
      value = code[end - 1];
      code.resize(end - 4);
    }
    args.push_back(value);
  }
  return args;
}

}  // namespace kiru::compiler
