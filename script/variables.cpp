#include "script/variables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/messagebox.h"
#include "script/engine.h"
#include "shell/already_data.h"
#include "shell/application.h"

namespace kiru {
namespace {

// The kind of a name read from the pool.
ItemNameKind NameKindOf(const char* name) {
  static constexpr struct {
    const char* name;
    ItemNameKind kind;
  } kNames[] = {
      {kFlagArrayName, kNameFlag},
      {kGlobalFlagArrayName, kNameGlobalFlag},
      {kStringArrayName, kNameString},
      {kGlobalStringArrayName, kNameGlobalString},
      {kHeroNameVariable, kNameHero},
      {kTempGlobalStringVariable, kNameTempGlobalString},
      {kGenericStringVariable, kNameGenericString},
      {"else", kNameElse},
      {"{", kNameOpenBrace},
  };
  for (const auto& n : kNames) {
    if (std::strcmp(name, n.name) == 0) return n.kind;
  }
  return kNameOther;
}

// What binding and storing read of a script, taken once per instruction
// (the tables do not move while it runs). Binding hands out writable
// storage of the script (integer slots, temporaries), so the view is
// writable even where the script is given as const.
struct ScriptView {
  explicit ScriptView(const Script& script)
      : compiled(script.compiled),
        items(const_cast<ScriptItem*>(script.compiled.items.data())),
        itemCount(script.compiled.ItemCount()),
        pool(const_cast<char*>(script.compiled.pool.data())),
        poolSize(script.compiled.pool.size()),
        names(script.compiled.itemNames.size() == script.compiled.items.size() ? script.compiled.itemNames.data()
                                                                               : nullptr),
        variables(const_cast<ScriptValue*>(script.variables.data())),
        variableCount(script.variables.size()) {}

  bool ItemValid(int32_t index) const { return index >= 0 && index < itemCount; }
  bool SlotValid(int32_t offset) const { return offset >= 0 && static_cast<size_t>(offset) + 4 <= poolSize; }
  int32_t SlotGet(int32_t offset) const {
    int32_t v = 0;
    if (SlotValid(offset)) std::memcpy(&v, pool + offset, 4);
    return v;
  }
  bool Resolved(int32_t index) const { return names != nullptr && names[index] != kNameLookUp; }
  // The kind of item `index`'s name: the resolved one, or read from the pool.
  ItemNameKind NameKind(int32_t index) const {
    if (Resolved(index)) return static_cast<ItemNameKind>(names[index]);
    return NameKindOf(compiled.ItemName(items[index]));
  }
  const char* Name(int32_t index) const {
    return Resolved(index) ? pool + items[index].nameOffset : compiled.ItemName(items[index]);
  }

  const CompiledScript& compiled;
  ScriptItem* items;
  int32_t itemCount;
  char* pool;
  size_t poolSize;
  const uint8_t* names;  // null while not resolved
  ScriptValue* variables;
  size_t variableCount;
};

// The kind of an item's name given by reference (one outside the table is
// read from the pool).
ItemNameKind NameKindOfItem(const Script& script, const ScriptItem& item) {
  const ScriptView view(script);
  if (view.itemCount > 0 && &item >= view.items && &item < view.items + view.itemCount) {
    return view.NameKind(static_cast<int32_t>(&item - view.items));
  }
  return NameKindOf(script.compiled.ItemName(item));
}

enum class ArrayKind { kNone, kFlag, kGlobalFlag, kString, kGlobalString };

// The array an element item names: Flag elements name Flag or GlobalFlag,
// String elements String or GlobalString.
ArrayKind ArrayOf(int32_t type, ItemNameKind name) {
  if (type == kItemFlagElement) {
    if (name == kNameFlag) return ArrayKind::kFlag;
    if (name == kNameGlobalFlag) return ArrayKind::kGlobalFlag;
  } else if (type == kItemStringElement) {
    if (name == kNameString) return ArrayKind::kString;
    if (name == kNameGlobalString) return ArrayKind::kGlobalString;
  }
  return ArrayKind::kNone;
}

[[gnu::cold, gnu::noinline]] void RangeReport(const char* format, int32_t index, const char* caption) {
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

[[gnu::cold, gnu::noinline]] void RangeReport(const RangeMessages& m, ElementUse use, int32_t index) {
  if (use == ElementUse::kAddress) {
    RangeReport(m.addressText, index, m.addressCaption);
  } else {
    RangeReport(m.stepText, index, m.stepCaption);
  }
}

// The special string variables of type-7 items.
struct SpecialString {
  std::string* hero = nullptr;                   // the protagonist name (always a text)
  std::optional<std::string>* engine = nullptr;  // tempglobalstring, 汎用文字変数
};

SpecialString SpecialStringOf(ScriptEngine& engine, ItemNameKind name) {
  SpecialString s;
  if (name == kNameHero) {
    s.hero = &ApplicationGet().HeroName;
  } else if (name == kNameTempGlobalString) {
    s.engine = &engine.tempglobalstring;
  } else if (name == kNameGenericString) {
    s.engine = &engine.GenericString;
  }
  return s;
}

void TextBind(Operand& op, const char* text) {
  if (text == nullptr) return;
  op.text = text;
  op.hasText = true;
}

// The element of an element item whose name is `name`; the index is the
// int32 in the item's index slot.
[[gnu::always_inline]] inline int32_t* FlagElementOf(ScriptEngine& engine, const ScriptView& view,
                                                     const ScriptItem& item, ItemNameKind name, ElementUse use) {
  const int32_t index = view.SlotGet(item.extra);
  switch (ArrayOf(item.type, name)) {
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

[[gnu::always_inline]] inline std::string* StringElementOf(ScriptEngine& engine, const ScriptView& view,
                                                           const ScriptItem& item, ItemNameKind name, ElementUse use) {
  const int32_t index = view.SlotGet(item.extra);
  switch (ArrayOf(item.type, name)) {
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

// Binding and address resolution share everything but the element rules.
// No text is compared and nothing is allocated once the script's names are
// resolved (except the empty text an empty String element is given).
[[gnu::always_inline]] inline Operand OperandResolve(ScriptEngine& engine, const ScriptView& view, int32_t itemIndex,
                                                     ElementUse use) {
  Operand op;
  op.itemIndex = itemIndex;
  if (!view.ItemValid(itemIndex)) return op;
  const ScriptItem& item = view.items[itemIndex];
  op.itemType = item.type;
  switch (item.type) {
    case kItemSymbol:
      TextBind(op, view.Name(itemIndex));
      break;
    case kItemNamedInt:
    case kItemIntConstant:
      if (view.SlotValid(item.valueOffset)) op.intAddress = view.pool + item.valueOffset;
      break;
    case kItemText:
    case kItemStringLiteral:
      TextBind(op, view.compiled.PoolText(item.valueOffset));
      break;
    case kItemStringName: {
      SpecialString s = SpecialStringOf(engine, view.NameKind(itemIndex));
      if (s.hero != nullptr) TextBind(op, s.hero->c_str());
      if (s.engine != nullptr && s.engine->has_value()) TextBind(op, (*s.engine)->c_str());
      break;
    }
    case kItemFlagElement:
      op.intAddress = FlagElementOf(engine, view, item, view.NameKind(itemIndex), use);
      break;
    case kItemStringElement: {
      std::string* element = StringElementOf(engine, view, item, view.NameKind(itemIndex), use);
      // An empty element is no text for the resolver; binding gives it an
      // empty text (the same thing in this store).
      if (element != nullptr && (use == ElementUse::kBind || !element->empty())) TextBind(op, element->c_str());
      break;
    }
    case kItemIntVariable:
    case kItemStringVariable:
      if (item.valueOffset >= 0 && static_cast<size_t>(item.valueOffset) < view.variableCount) {
        ScriptValue& v = view.variables[item.valueOffset];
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

void ItemNamesResolve(CompiledScript& c) {
  // The pool bytes that scripts write while they run: the int32 slots of
  // named integers and integer constants (results are stored into them and
  // handlers write through them). A name that shares a byte with one of them
  // stays read from the pool.
  std::vector<int32_t> slots;
  for (const ScriptItem& item : c.items) {
    if ((item.type == kItemNamedInt || item.type == kItemIntConstant) && c.PoolSlotValid(item.valueOffset)) {
      slots.push_back(item.valueOffset);
    }
  }
  std::sort(slots.begin(), slots.end());
  c.itemNames.assign(c.items.size(), kNameLookUp);
  for (size_t i = 0; i < c.items.size(); ++i) {
    const int32_t offset = c.items[i].nameOffset;
    const char* name = c.PoolText(offset);
    if (name == nullptr) continue;
    const int64_t first = offset;
    const int64_t nul = first + static_cast<int64_t>(std::strlen(name));
    // A slot [s, s + 4) touches [first, nul] when first - 3 <= s <= nul.
    auto slot = std::lower_bound(slots.begin(), slots.end(), first - 3,
                                 [](int32_t s, int64_t v) { return static_cast<int64_t>(s) < v; });
    if (slot != slots.end() && *slot <= nul) continue;
    c.itemNames[i] = NameKindOf(name);
  }
}

ItemNameKind ItemNameKindGet(const CompiledScript& compiled, int32_t itemIndex) {
  if (!compiled.ItemValid(itemIndex)) return kNameOther;
  const size_t i = static_cast<size_t>(itemIndex);
  if (compiled.itemNames.size() == compiled.items.size() && compiled.itemNames[i] != kNameLookUp) {
    return static_cast<ItemNameKind>(compiled.itemNames[i]);
  }
  return NameKindOf(compiled.ItemName(compiled.items[i]));
}

void FlagRangeReport(bool global, int32_t index, ElementUse use) {
  RangeReport(global ? kGlobalFlagMessages : kFlagMessages, use, index);
}

int32_t* FlagElementResolve(ScriptEngine& engine, const Script& script, const ScriptItem& item, ElementUse use) {
  return FlagElementOf(engine, ScriptView(script), item, NameKindOfItem(script, item), use);
}

std::string* StringElementResolve(ScriptEngine& engine, const Script& script, const ScriptItem& item, ElementUse use) {
  return StringElementOf(engine, ScriptView(script), item, NameKindOfItem(script, item), use);
}

Operand OperandBind(ScriptEngine& engine, Script& script, int32_t itemIndex) {
  return OperandResolve(engine, ScriptView(script), itemIndex, ElementUse::kBind);
}

void OperandsBind(ScriptEngine& engine, Script& script, const int32_t* itemIndices, int32_t count, Operand* out) {
  const ScriptView view(script);
  for (int32_t i = 0; i < count; ++i)
    new (&out[i]) Operand(OperandResolve(engine, view, itemIndices[i], ElementUse::kBind));
}

Operand ScriptOperandAddress(ScriptEngine& engine, Script& script, int32_t itemIndex) {
  return OperandResolve(engine, ScriptView(script), itemIndex, ElementUse::kAddress);
}

namespace {

// Stores a value of `type` (its integer `number`, its text `text`) into item
// `itemIndex`. Integer targets take 0 from a text; text targets take an
// empty text from a value without one.
[[gnu::always_inline]] inline void ValueStore(ScriptEngine& engine, Script& script, int32_t itemIndex, int32_t type,
                                              int32_t number, const std::string& text) {
  const ScriptView view(script);
  if (!view.ItemValid(itemIndex)) return;
  ScriptItem& item = view.items[itemIndex];
  switch (item.type) {
    case kItemNamedInt:
    case kItemIntConstant:
      if (view.SlotValid(item.valueOffset)) std::memcpy(view.pool + item.valueOffset, &number, 4);
      break;
    case kItemStringName: {
      SpecialString s = SpecialStringOf(engine, view.NameKind(itemIndex));
      if (s.hero != nullptr) *s.hero = text;
      if (s.engine != nullptr) *s.engine = text;
      break;
    }
    case kItemFlagElement:
      if (int32_t* element = FlagElementOf(engine, view, item, view.NameKind(itemIndex), ElementUse::kStore)) {
        *element = number;
      }
      break;
    case kItemStringElement:
      if (std::string* element = StringElementOf(engine, view, item, view.NameKind(itemIndex), ElementUse::kStore)) {
        *element = text;
      }
      break;
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable: {
      if (item.valueOffset < 0 || static_cast<size_t>(item.valueOffset) >= view.variableCount) break;
      // The variable is changed in place: an integer drops the old text, a
      // text is copied into the old one's room.
      ScriptValue& v = view.variables[item.valueOffset];
      if (type == kValueInt) {
        item.type = kItemIntVariable;
        v.type = kValueInt;
        v.value = number;
        v.text.clear();
      } else if (type == kValueText) {
        item.type = kItemStringVariable;
        v.type = kValueText;
        v.value = 0;
        v.text = text;
      }
      break;
    }
    default:  // constants of text, "Flag" without an index, symbols, commands
      break;
  }
}

const std::string kNoText;

}  // namespace

void ResultStore(ScriptEngine& engine, Script& script, int32_t itemIndex, const ScriptValue& result) {
  if (result.type == kValueText) {
    ValueStore(engine, script, itemIndex, kValueText, 0, result.text);
  } else {
    ValueStore(engine, script, itemIndex, result.type, result.value, kNoText);
  }
}

void ResultStoreInt(ScriptEngine& engine, Script& script, int32_t itemIndex, int32_t value) {
  ValueStore(engine, script, itemIndex, kValueInt, value, kNoText);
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
