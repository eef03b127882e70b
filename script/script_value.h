// The value a command returns and a compiler temporary holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kiru {

enum ScriptValueType : int32_t {
  kValueNone = 0,
  kValueInt = 1,
  kValueText = 2,
};

struct ScriptValue {
  int32_t type = kValueNone;
  int32_t value = 0;
  std::string text;  // the text of a kValueText value (Shift-JIS)

  static ScriptValue Int(int32_t v) {
    ScriptValue r;
    r.type = kValueInt;
    r.value = v;
    return r;
  }
  static ScriptValue Text(std::string s) {
    ScriptValue r;
    r.type = kValueText;
    r.text = std::move(s);
    return r;
  }
  // An "empty" value (type none): stores 0 into integer targets.
  static ScriptValue None() { return ScriptValue{}; }

  // ScriptValueClear: frees the text, type and value become 0.
  void Clear() {
    type = kValueNone;
    value = 0;
    text.clear();
    text.shrink_to_fit();
  }
};

// What a command handler gives back: nothing (std::nullopt) or a value.
using ScriptResult = std::optional<ScriptValue>;

}  // namespace kiru
