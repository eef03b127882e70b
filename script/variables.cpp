#include "script/variables.h"

#include <cstdio>
#include <cstring>

#include "platform/messagebox.h"
#include "script/engine.h"
#include "shell/already_data.h"
#include "shell/application.h"

namespace kiru {
namespace {

enum class ArrayKind { kNone, kFlag, kGlobalFlag, kString, kGlobalString };

ArrayKind ArrayOf(const CompiledScript& compiled, const ScriptItem& item) {
  const char* name = compiled.ItemName(item);
  if (item.type == kItemFlagElement) {
    if (std::strcmp(name, kFlagArrayName) == 0) return ArrayKind::kFlag;
    if (std::strcmp(name, kGlobalFlagArrayName) == 0) return ArrayKind::kGlobalFlag;
  } else if (item.type == kItemStringElement) {
    if (std::strcmp(name, kStringArrayName) == 0) return ArrayKind::kString;
    if (std::strcmp(name, kGlobalStringArrayName) == 0) return ArrayKind::kGlobalString;
  }
  return ArrayKind::kNone;
}

void RangeReport(const char* format, int32_t index, const char* caption) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(index));
  MessageBoxShow(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

constexpr char kGlobalFlagCaption[] = "GlobalFlag Out Of Area Error";
constexpr char kNomalFlagCaption[] = "NomalFlag Out Of Area Error";

// The messages of one array, by where the element is resolved.
struct RangeMessages {
  const char* stepText;
  const char* stepCaption;
  const char* addressText;
  const char* addressCaption;
};

constexpr RangeMessages kFlagMessages{"NomalFlag Out Of Area\n\n  Flag[%d]", kNomalFlagCaption,
                                      "FlagTable Out Of Area\n\n  Flag[%d]", "Flag Out Of Area Error"};
constexpr RangeMessages kGlobalFlagMessages{"GlobalFlag Out Of Area\n\n  GlobalFlag[%d]", kGlobalFlagCaption,
                                            "GlobalFlagTable Out Of Area\n\n  GlobalFlag[%d]", kGlobalFlagCaption};
constexpr RangeMessages kStringMessages{"NomalString Out Of Area\n\n  String[%d]", kNomalFlagCaption,
                                        "StringTable Out Of Area\n\n  StringFlag[%d]", kNomalFlagCaption};
constexpr RangeMessages kGlobalStringMessages{
    "GlobalString Out Of Area\n\n  GlobalString[%d]", "GlobalString Out Of Area Error",
    "GlobalStringTable Out Of Area\n\n  GlobalStringFlag[%d]", kGlobalFlagCaption};

void RangeReport(const RangeMessages& m, ElementUse use, int32_t index) {
  if (use == ElementUse::kAddress) {
    RangeReport(m.addressText, index, m.addressCaption);
  } else {
    RangeReport(m.stepText, index, m.stepCaption);
  }
}

int32_t ElementIndex(const Script& script, const ScriptItem& item) { return script.compiled.PoolIntGet(item.extra); }

// The special string variables of type-7 items.
struct SpecialString {
  std::string* hero = nullptr;                   // the protagonist name (always a text)
  std::optional<std::string>* engine = nullptr;  // tempglobalstring, 汎用文字変数
};

SpecialString SpecialStringOf(ScriptEngine& engine, const char* name) {
  SpecialString s;
  if (std::strcmp(name, kHeroNameVariable) == 0) {
    s.hero = &ApplicationGet().HeroName;
  } else if (std::strcmp(name, kTempGlobalStringVariable) == 0) {
    s.engine = &engine.tempglobalstring;
  } else if (std::strcmp(name, kGenericStringVariable) == 0) {
    s.engine = &engine.GenericString;
  }
  return s;
}

void TextBind(Operand& op, const char* text) {
  if (text == nullptr) return;
  op.text = text;
  op.hasText = true;
}

// Binding and address resolution share everything but the element rules.
Operand OperandResolve(ScriptEngine& engine, Script& script, int32_t itemIndex, ElementUse use) {
  Operand op;
  op.itemIndex = itemIndex;
  CompiledScript& c = script.compiled;
  if (!c.ItemValid(itemIndex)) return op;
  ScriptItem& item = c.items[itemIndex];
  op.itemType = item.type;
  switch (item.type) {
    case kItemSymbol:
      TextBind(op, c.ItemName(item));
      break;
    case kItemNamedInt:
    case kItemIntConstant:
      if (c.PoolSlotValid(item.valueOffset)) op.intAddress = c.pool.data() + item.valueOffset;
      break;
    case kItemText:
    case kItemStringLiteral:
      TextBind(op, c.PoolText(item.valueOffset));
      break;
    case kItemStringName: {
      SpecialString s = SpecialStringOf(engine, c.ItemName(item));
      if (s.hero != nullptr) TextBind(op, s.hero->c_str());
      if (s.engine != nullptr && s.engine->has_value()) TextBind(op, (*s.engine)->c_str());
      break;
    }
    case kItemFlagElement:
      op.intAddress = FlagElementResolve(engine, script, item, use);
      break;
    case kItemStringElement: {
      std::string* element = StringElementResolve(engine, script, item, use);
      // An empty element is no text for the resolver; binding gives it an
      // empty text (the same thing in this store).
      if (element != nullptr && (use == ElementUse::kBind || !element->empty())) TextBind(op, element->c_str());
      break;
    }
    case kItemIntVariable:
    case kItemStringVariable:
      if (item.valueOffset >= 0 && static_cast<size_t>(item.valueOffset) < script.variables.size()) {
        ScriptValue& v = script.variables[item.valueOffset];
        if (v.type == kValueInt) {
          op.intAddress = &v.value;
        } else if (v.type == kValueText) {
          TextBind(op, v.text.c_str());
        }
      }
      break;
    default:  // kItemCommand, kItemFlagArrayName, kItemVariable: no storage
      break;
  }
  return op;
}

}  // namespace

int32_t* FlagElementResolve(ScriptEngine& engine, const Script& script, const ScriptItem& item, ElementUse use) {
  const int32_t index = ElementIndex(script, item);
  switch (ArrayOf(script.compiled, item)) {
    case ArrayKind::kGlobalFlag:
      if (index < 0 || index >= kGlobalFlagCount) {
        RangeReport(kGlobalFlagMessages, use, index);
        return nullptr;
      }
      return &ApplicationGet().GlobalFlag[index];
    case ArrayKind::kFlag:
      if (index < 0 || index >= kFlagCount) {
        RangeReport(kFlagMessages, use, index);
        return nullptr;
      }
      return &engine.Flag[index];
    default:
      return nullptr;
  }
}

std::string* StringElementResolve(ScriptEngine& engine, const Script& script, const ScriptItem& item, ElementUse use) {
  const int32_t index = ElementIndex(script, item);
  switch (ArrayOf(script.compiled, item)) {
    case ArrayKind::kGlobalString:
      if (index < 0 || index >= kGlobalStringCount) {
        if (use != ElementUse::kStore) RangeReport(kGlobalStringMessages, use, index);
        return nullptr;
      }
      return &ApplicationGet().GlobalString[index];
    case ArrayKind::kString:
      if (index < 0 || index >= kStringCount) {
        if (use != ElementUse::kStore) RangeReport(kStringMessages, use, index);
        return nullptr;
      }
      return &engine.String[index];
    default:
      return nullptr;
  }
}

Operand OperandBind(ScriptEngine& engine, Script& script, int32_t itemIndex) {
  return OperandResolve(engine, script, itemIndex, ElementUse::kBind);
}

Operand ScriptOperandAddress(ScriptEngine& engine, Script& script, int32_t itemIndex) {
  return OperandResolve(engine, script, itemIndex, ElementUse::kAddress);
}

void ResultStore(ScriptEngine& engine, Script& script, int32_t itemIndex, const ScriptValue& result) {
  CompiledScript& c = script.compiled;
  if (!c.ItemValid(itemIndex)) return;
  ScriptItem& item = c.items[itemIndex];
  // Integer targets take 0 from a text; text targets take an empty text from
  // a result without one.
  const int32_t number = result.type == kValueText ? 0 : result.value;
  const std::string& text = result.type == kValueText ? result.text : std::string();
  switch (item.type) {
    case kItemNamedInt:
    case kItemIntConstant:
      c.PoolIntSet(item.valueOffset, number);
      break;
    case kItemStringName: {
      SpecialString s = SpecialStringOf(engine, c.ItemName(item));
      if (s.hero != nullptr) *s.hero = text;
      if (s.engine != nullptr) *s.engine = text;
      break;
    }
    case kItemFlagElement:
      if (int32_t* element = FlagElementResolve(engine, script, item, ElementUse::kStore)) *element = number;
      break;
    case kItemStringElement:
      if (std::string* element = StringElementResolve(engine, script, item, ElementUse::kStore)) *element = text;
      break;
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable:
      if (item.valueOffset < 0 || static_cast<size_t>(item.valueOffset) >= script.variables.size()) break;
      if (result.type == kValueInt) {
        item.type = kItemIntVariable;
        script.variables[item.valueOffset] = ScriptValue::Int(result.value);
      } else if (result.type == kValueText) {
        item.type = kItemStringVariable;
        script.variables[item.valueOffset] = ScriptValue::Text(result.text);
      }
      break;
    default:  // constants of text, "Flag" without an index, symbols, commands
      break;
  }
}

namespace {

std::string SelectMemoryKey(int32_t choiceId) {
  char key[32];
  std::snprintf(key, sizeof key, ".SELECT:%d", static_cast<int>(choiceId));
  return key;
}

uint8_t* SelectEntry(const std::string& key, int32_t size) {
  uint8_t* data = nullptr;
  if (!AlreadyDataEntryGet(AlreadyDataListGet(), key, size, &data)) return nullptr;
  return data;
}

int32_t SelectRecordSize(uint8_t* sizeEntry) {
  int32_t m = 0;
  if (sizeEntry != nullptr) std::memcpy(&m, sizeEntry, sizeof m);
  return m;
}

}  // namespace

bool SelectMemoryGet(int32_t choiceId, int32_t position) {
  const std::string key = SelectMemoryKey(choiceId);
  const int32_t m = SelectRecordSize(SelectEntry(key, 4));
  if (m <= 4 || position < 0 || position >= m) return false;
  uint8_t* record = SelectEntry(key, m);
  return record != nullptr && record[position] != 0;
}

void SelectMemorySet(int32_t choiceId, int32_t count, int32_t position, uint8_t value) {
  const std::string key = SelectMemoryKey(choiceId);
  uint8_t* sizeEntry = SelectEntry(key, 4);
  if (sizeEntry == nullptr) return;
  int32_t size = SelectRecordSize(sizeEntry);
  if (size < count) {
    if (size < 5) {
      size = count > 5 ? count : 5;
      SelectEntry(key, size);
    } else {
      uint8_t* old = SelectEntry(key, size);
      uint8_t* grown = SelectEntry(key, count);
      if (old != nullptr && grown != nullptr) std::memcpy(grown, old, static_cast<size_t>(size));
      size = count;
    }
    std::memcpy(sizeEntry, &size, sizeof size);
  }
  if (size > 4 && position >= 0 && position < size) {
    if (uint8_t* record = SelectEntry(key, size)) record[position] = value;
  }
}

}  // namespace kiru
