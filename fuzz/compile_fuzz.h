// Compiling arbitrary bytes for the fuzz targets: the compile itself and the
// shape every compiled script must have, checked after each compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/compiled_script.h"
#include "script/compiler.h"

namespace kiru::fuzz {

// Whether the items of a compiled script refer only to storage inside it.
// With `strict` also the code: every instruction names valid items and lies
// inside the code (true unless a command was used without arguments, which
// turns its earlier instructions into markers).
inline bool CompiledScriptWellFormed(const CompiledScript& s, bool strict) {
  if (s.variableCount < 0) return false;
  for (const ScriptItem& it : s.items) {
    switch (it.type) {
      case kItemCommand:
      case kItemFlagArrayName:
      case kItemStringName:
        if (s.PoolText(it.nameOffset) == nullptr) return false;
        break;
      case kItemSymbol:
        if (s.PoolText(it.nameOffset) == nullptr || !s.PoolSlotValid(it.valueOffset)) return false;
        break;
      case kItemIntConstant:
        if (!s.PoolSlotValid(it.valueOffset)) return false;
        break;
      case kItemStringLiteral:
        if (s.PoolText(it.valueOffset) == nullptr) return false;
        break;
      case kItemFlagElement:
      case kItemStringElement:
        if (s.PoolText(it.nameOffset) == nullptr || it.extra < 0 || it.extra >= s.PoolSize()) return false;
        break;
      case kItemVariable:
      case kItemIntVariable:
      case kItemStringVariable:
        if (it.valueOffset < 0 || it.valueOffset >= s.variableCount) return false;
        break;
      default:
        return false;
    }
  }
  if (!strict) return true;
  for (int32_t pc = 0; pc < s.CodeCount();) {
    const ScriptItem* it = s.ItemAt(pc);
    if (it == nullptr) return false;
    if (it->type != kItemCommand) {
      ++pc;
      continue;
    }
    if (pc + 1 >= s.CodeCount()) return false;
    int32_t n = s.code[pc + 1];
    if (n < 0 || static_cast<int64_t>(pc) + 2 + n > s.CodeCount()) return false;
    for (int32_t k = 0; k < n; ++k) {
      if (!s.ItemValid(s.code[pc + 2 + k])) return false;
    }
    pc += 2 + n;
  }
  return true;
}

// Compiles the bytes quietly (findings are kept, no boxes) and traps when
// the result is malformed. Returns whether the compile succeeded.
inline bool FuzzCompile(const uint8_t* data, size_t size, CompiledScript& out) {
  CompilerMessageLog log;
  bool ok = ScriptCompile(reinterpret_cast<const char*>(data), size, out, log);
  if (!ok && !out.Empty()) std::abort();
  bool converted = false;
  for (const CompilerMessage& m : log.messages) {
    converted = converted || m.text.rfind("Command Parameter not found", 0) == 0;
  }
  if (!CompiledScriptWellFormed(out, !converted)) std::abort();
  return ok;
}

}  // namespace kiru::fuzz
