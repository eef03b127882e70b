// The expression compiler. An expression of more than one value becomes one
// instruction of the expression command "=" whose operands are the values
// and operator symbols in source order (precedence is applied when it runs),
// preceded by the instructions that compute its elements, calls and groups.
#include <algorithm>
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
bool IsOperatorToken(const std::string& token) {
  return token.size() == 1 && std::strchr("<>=*/+-%&|^", token[0]) != nullptr;
}

// End of the balanced group of t[i]'s bracket kind (only that kind
// counted), or npos when it is not closed.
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

bool CommandWord(const std::string& token) { return WordClassOf(token) == WordClass::kCommand; }

// The text inside a group token: without its first character and, when the
// group is closed, its last.
std::string_view GroupInner(std::string_view token, char close) {
  if (token.empty()) return token;
  size_t end = token.size();
  if (end >= 2 && token[end - 1] == close) --end;
  return token.substr(1, end - 1);
}

}  // namespace

std::string ExpressionTokenSeparate(std::string_view t) {
  std::string out;
  ExpressionTokenSeparate(t, out);
  return out;
}

void ExpressionTokenSeparate(std::string_view t, std::string& out) {
  // Every character gives at most itself and a blank: the text is written
  // into room made first, and cut to its length at the end.
  const size_t n = t.size();
  out.resize(2 * n + 1);
  char* o = out.data();
  size_t w = 0;
  auto put = [&](char c) { o[w++] = c; };
  auto append = [&](std::string_view part) {
    std::memcpy(o + w, part.data(), part.size());
    w += part.size();
  };
  size_t i = 0;
  auto blankAfter = [&](size_t at) {
    if (at < n && t[at] != ' ') put(' ');
  };
  while (i < n) {
    char c = t[i];
    if (CharLen(t, i) == 2) {
      // A double-byte character starts a word.
    } else if (c == '"') {
      size_t end = QuoteEnd(t, i);
      if (end == std::string_view::npos) {
        append(t.substr(i));
        break;
      }
      append(t.substr(i, end - i));
      i = end;
      blankAfter(i);
      continue;
    } else if (c == '(' || c == '[') {
      size_t end = BracketEnd(t, i);
      if (end == std::string_view::npos) {
        append(t.substr(i));
        break;
      }
      append(t.substr(i, end - i));
      i = end;
      blankAfter(i);
      continue;
    } else if (c == ';' || c == ':') {
      put(' ');
      ++i;
      continue;
    } else if (IsSpacedOperator(c) || IsDelimiter(c)) {
      // Operators, and the other delimiters (a blank, ? | & ! { } and a
      // stray ]): each is followed by a blank.
      put(c);
      ++i;
      blankAfter(i);
      continue;
    }
    size_t end = WordEnd(t, i);
    append(t.substr(i, end - i));
    i = end;
    if (i >= n) break;
    if (t[i] != ' ') put(' ');
  }
  out.resize(w);
}

std::vector<std::string> ExpressionTokenSplit(std::string_view s) {
  TokenList list;
  ExpressionTokenSplit(s, list);
  std::vector<std::string> tokens;
  for (size_t i = 0; i < list.size(); ++i) tokens.push_back(list[i]);
  return tokens;
}

void ExpressionTokenSplit(std::string_view s, TokenList& tokens) {
  tokens.clear();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    char c = s[i];
    bool single = CharLen(s, i) == 1;
    if (single && c == ' ') {
      ++i;
      continue;
    }
    size_t end;
    if (single && c == '"') {
      end = QuoteEnd(s, i);
      if (end == std::string_view::npos) end = n;
    } else if (single && (c == '(' || c == '[')) {
      end = BracketEnd(s, i);
      if (end == std::string_view::npos) end = n;
    } else if (single && IsSpacedOperator(c)) {
      end = i + 1;
    } else {
      end = WordEnd(s, i);
    }
    tokens.push_back(s.substr(i, end - i));
    i = end + 1;  // the character after a token is cut off
  }
}

ExpressionCode CompileState::ExpressionCompile(std::string_view text) {
  ExpressionCode out;
  out.item = ExpressionCompile(text, out.code);
  return out;
}

int32_t CompileState::ExpressionCompile(std::string_view text, std::vector<int32_t>& code) {
  if (depth_ >= kExpressionDepthMax) {
    // Refused: nested deeper than the compiler follows.
    if (!depthReported_) {
      depthReported_ = true;
      std::string head(text.substr(0, 128));
      Report(Format("Expression Nesting OverFlow\n\nString:[%s]", head.c_str()));
    }
    return ScriptItemIntAdd(0);
  }
  ++depth_;
  const int32_t item = ExpressionCompileTokens(text, code);
  --depth_;
  return item;
}

int32_t CompileState::ExpressionCompileTokens(std::string_view text, std::vector<int32_t>& code) {
  ExpressionWork& work = WorkAt(expressionWork_);
  ExpressionTokenSeparate(text, work.separated);
  TokenList& tokens = work.tokens;
  ExpressionTokenSplit(work.separated, tokens);

  // A sign directly before a number after an operator (or alone at the
  // start of a two-token expression) belongs to the number.
  auto signed_ = [](const std::string& sign, const std::string& number) {
    return !sign.empty() && (sign[0] == '+' || sign[0] == '-') && !number.empty() && IsDigit(number[0]);
  };
  if (tokens.size() == 2) {
    if (signed_(tokens[0], tokens[1])) tokens.Join(0);
  } else {
    for (size_t p = 0; p + 2 < tokens.size(); ++p) {
      if (IsOperatorToken(tokens[p]) && signed_(tokens[p + 1], tokens[p + 2])) tokens.Join(p + 1);
    }
  }

  // An empty expression is the constant 0.
  if (tokens.empty()) return ScriptItemIntAdd(0);

  if (tokens.size() == 1) {
    const std::string& token = tokens[0];
    if (token[0] == '(') return ExpressionCompile(GroupInner(token, ')'), code);
    return ScriptOperandCompile(token);
  }

  std::vector<int32_t>& values = work.values;
  values.clear();
  bool firstIsCall = false;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string& token = tokens[k];
    const std::string* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
    if (next != nullptr && !next->empty() && (*next)[0] == '[') {
      // An element: its index goes into a fresh slot.
      const size_t indexStart = code.size();
      const int32_t index = ExpressionCompile(GroupInner(*next, ']'), code);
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
      int32_t name = ScriptOperandCompile(token);
      ElementBind(name, indexItem);
      values.push_back(name);
      ++k;
      continue;
    }
    if (next != nullptr && !next->empty() && (*next)[0] == '(' && token != kExpressionCommandName &&
        CommandWord(token)) {
      // A call: its result goes to a new temporary.
      const std::vector<int32_t>& args = ParameterListCompile(*next, code);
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
    if (token[0] == '(') {
      const std::vector<int32_t>& args = ParameterListCompile(token, code);
      if (args.size() == 1) {
        values.push_back(args[0]);
      } else {
        int32_t c = ScriptItemIntAdd(0);
        Emit(code, {c, EqualsCommand(), 0});
        values.push_back(c);
      }
      continue;
    }
    values.push_back(ScriptOperandCompile(token));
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

const std::vector<int32_t>& CompileState::ParameterListCompile(std::string_view group, std::vector<int32_t>& code) {
  ParameterWork& work = WorkAt(parameterWork_);
  std::string& g = work.group;
  g.assign(group.data(), group.size());
  size_t start = 0;
  size_t last = g.find_last_not_of(' ');
  if (!g.empty() && g[0] == '(' && last != std::string::npos && last > 0 && g[last] == ')') {
    start = 1;
    g[last] = ' ';
  }

  // Split at top-level commas.
  std::vector<std::string_view>& texts = work.texts;
  texts.clear();
  std::string_view gv(g);
  const size_t n = gv.size();
  size_t argStart = start;
  int64_t depth = 0;
  for (size_t i = start; i < n;) {
    if (CharLen(gv, i) == 2) {
      i += 2;
      continue;
    }
    char c = gv[i];
    if (c == '"') {
      size_t end = QuoteEnd(gv, i);
      i = end == std::string_view::npos ? n : end;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      texts.push_back(gv.substr(argStart, i - argStart));
      argStart = i + 1;
    }
    ++i;
  }
  texts.push_back(gv.substr(std::min(argStart, n)));

  std::vector<int32_t>& args = work.args;
  args.clear();
  for (std::string_view arg : texts) {
    size_t first = arg.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;  // only blanks: no argument
    const size_t argCode = code.size();
    const int32_t item = ExpressionCompile(arg.substr(first), code);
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
