// Helpers of the command tests: script texts compiled and run on the
// engine, in a game folder of their own so that calls and jumps find their
// files, and operands made by hand for calling a handler directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/commands.h"
#include "script/compiler.h"
#include "script/engine.h"
#include "script_fixture.h"
#include "shell/application.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru::test {

// A game folder that is the current folder while the object lives.
class ScriptFolder {
 public:
  ScriptFolder() : cd_(dir_.path()) {}
  void Write(const std::string& name, const std::string& text) { dir_.Write(name, text); }
  const std::string& Path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedCurrentDirectory cd_;
};

// Compiles a text; the compile must pass its checks.
inline CompiledScript CompileText(const std::string& text) {
  CompiledScript out;
  CompilerMessageLog log;
  EXPECT_TRUE(ScriptCompile(text.data(), text.size(), out, log)) << text;
  return out;
}

// Writes "start.krs" (and the other files) into the folder, starts it and
// runs the script stack until it is empty or a request ends the run.
inline void RunGame(ScriptEngine& engine, ScriptFolder& folder, const std::string& start,
                    const std::map<std::string, std::string>& others = {}) {
  folder.Write("start.krs", start);
  for (const auto& [name, text] : others) folder.Write(name, text);
  ScriptStart(engine, "start.krs");
  ScriptStackRun(engine);
}

// Operands made by hand: integers live in the object, texts are copied. The
// operands are bound to the object's own storage when they are handed out,
// so a copy works on its own storage.
class Operands {
 public:
  Operands& Int(int32_t v) {
    ints_.push_back(v);
    specs_.push_back({kItemIntConstant, Kind::kInt, ints_.size() - 1});
    return *this;
  }
  Operands& Text(const std::string& s, int32_t type = kItemStringLiteral) {
    texts_.push_back(s);
    specs_.push_back({type, Kind::kText, texts_.size() - 1});
    return *this;
  }
  Operands& Symbol(const std::string& s) { return Text(s, kItemSymbol); }
  // An operand of that item type bound to nothing.
  Operands& Unbound(int32_t type) {
    specs_.push_back({type, Kind::kNone, 0});
    return *this;
  }
  int32_t Count() const { return static_cast<int32_t>(specs_.size()); }
  const Operand* Data() {
    ops_.clear();
    for (const Spec& spec : specs_) {
      Operand op;
      op.itemType = spec.type;
      if (spec.kind == Kind::kInt) op.intAddress = &ints_[spec.index];
      if (spec.kind == Kind::kText) {
        op.text = texts_[spec.index].c_str();
        op.hasText = true;
      }
      ops_.push_back(op);
    }
    return ops_.data();
  }

 private:
  enum class Kind { kNone, kInt, kText };
  struct Spec {
    int32_t type;
    Kind kind;
    size_t index;
  };
  std::vector<Spec> specs_;
  std::deque<int32_t> ints_;
  std::deque<std::string> texts_;
  std::vector<Operand> ops_;
};

// Calls a handler with hand-made operands.
inline ScriptResult Call(ScriptEngine& engine, CommandHandler handler, Operands ops) {
  return handler(engine, ops.Count(), ops.Data());
}

}  // namespace kiru::test
