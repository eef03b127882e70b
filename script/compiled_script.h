// The compiled form of a script: code words, the item table, the data pool and
// the number of compiler temporaries. This is the contract between the
// compiler, the script loader, the step loop and the save file. Plain data
// plus a few bounds-checked accessors; no loading logic lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kiru {

// ScriptItemType: the kind of a ScriptItem.
enum ScriptItemType : int32_t {
  kItemCommand = 0,          // a command name of the CommandTable
  kItemSymbol = 1,           // a label, a brace, "else", an operator or any other word
  kItemNamedInt = 2,         // a named integer (the compiler makes none)
  kItemText = 3,             // no item has this type; read as a text operand
  kItemIntConstant = 4,      // an integer literal
  kItemStringLiteral = 5,    // a string literal
  kItemFlagArrayName = 6,    // "Flag" or "GlobalFlag" without an index
  kItemStringName = 7,       // a special string variable, or "String"/"GlobalString" without index
  kItemFlagElement = 8,      // Flag[i] / GlobalFlag[i]; extra = pool offset of the index slot
  kItemStringElement = 9,    // String[i] / GlobalString[i]; extra = pool offset of the index slot
  kItemVariable = 10,        // a temporary not yet given a value
  kItemIntVariable = 11,     // a temporary holding an integer
  kItemStringVariable = 12,  // a temporary holding a text
};

// Whether an item of this type is a place a value can be stored in (a
// marker of it becomes the pending target).
inline bool ItemAssignable(int32_t type) {
  switch (type) {
    case kItemNamedInt:
    case kItemIntConstant:
    case kItemFlagArrayName:
    case kItemStringName:
    case kItemFlagElement:
    case kItemStringElement:
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable:
      return true;
    default:
      return false;
  }
}

// One 16-byte entry of the item table, referred to by its index.
//  type:        a ScriptItemType
//  nameOffset:  pool offset of the NUL-terminated name; 0 for nameless items
//               (types 4, 5, 10 to 12)
//  valueOffset: pool offset of the value (int32 slot or text); for
//               temporaries the index in the script's variable table
//  extra:       type 0: cached CommandTable row index + 1 (0 = not looked up);
//               types 8, 9: pool offset of the int32 slot holding the element
//               index; type 1: -1; not read for the other types
struct ScriptItem {
  int32_t type = 0;
  int32_t nameOffset = 0;
  int32_t valueOffset = 0;
  int32_t extra = 0;
};
static_assert(sizeof(ScriptItem) == 16, "ScriptItem must stay 16 bytes");

// Code words. Instruction forms, one after another; the code index of an
// instruction is the index of its first word:
//  1. Command: [command item][n][n operand item indices], n + 2 words.
//  2. Marker: one word naming an item of any other type. Symbols (labels,
//     braces, "else") do nothing when run ("else" directly followed by "{"
//     skips the else block); an assignable item (types 2, 4, 6 to 12) becomes
//     the pending assignment target of the next command instruction.
//  3. Assignment: a marker naming the target, then a command instruction of
//     the expression command "=" whose operands are the expression's values
//     and operator symbols in source order.
//  4. Call inside an expression: [temporary][=][0][command][n][operands]: the
//     "=" with no operands keeps the pending target, so the result of the
//     following command goes to the temporary.
using ScriptCode = std::vector<int32_t>;

// Byte pool: item names and string literals (NUL-terminated) and 4-byte int32
// value slots, referred to by byte offset. Slots sit right after the data
// before them and so are not necessarily 4-byte aligned: read and write them
// through PoolIntGet/PoolIntSet (or memcpy), never through a cast int32_t*.
using ScriptDataPool = std::vector<char>;

// Words of a command instruction before its operands: the command item and
// the operand count.
inline constexpr int32_t kCommandHeaderWords = 2;
// The command item name of the expression command.
inline constexpr const char kExpressionCommandName[] = "=";

// What an item's name means to the step loop, resolved once from the pool so
// that binding an operand or storing a result compares no text. Derived from
// the name alone, whatever the item's type.
enum ItemNameKind : uint8_t {
  // Read the name from the pool at each use: it has no NUL inside the pool,
  // or an integer slot that scripts write overlaps it.
  kNameLookUp = 0,
  kNameOther,  // a name (possibly empty) that is none of those below
  kNameFlag,
  kNameGlobalFlag,
  kNameString,
  kNameGlobalString,
  kNameHero,              // 主人公
  kNameTempGlobalString,  // tempglobalstring
  kNameGenericString,     // 汎用文字変数
  kNameElse,
  kNameOpenBrace,
};

struct CompiledScript {
  ScriptCode code;
  std::vector<ScriptItem> items;
  ScriptDataPool pool;
  int32_t variableCount = 0;  // number of compiler temporaries

  // Resolved names: one ItemNameKind per item, or empty while not resolved
  // (ItemNamesResolve, script/variables.h). A cache beside the stored form,
  // never written to a compiled file or a save file; it is emptied with the
  // rest when a compiled file is read, and is used only while it has one
  // entry per item. Whoever changes the items' names or the pool's texts of
  // a script that has run empties it.
  std::vector<uint8_t> itemNames;

  bool Empty() const { return code.empty(); }
  int32_t CodeCount() const { return static_cast<int32_t>(code.size()); }
  int32_t ItemCount() const { return static_cast<int32_t>(items.size()); }
  int32_t PoolSize() const { return static_cast<int32_t>(pool.size()); }

  bool ItemValid(int32_t index) const { return index >= 0 && index < ItemCount(); }

  // The item named by code word `pc`, or null when pc or the word is out of range.
  const ScriptItem* ItemAt(int32_t pc) const {
    if (pc < 0 || pc >= CodeCount() || !ItemValid(code[pc])) return nullptr;
    return &items[code[pc]];
  }
  ScriptItem* ItemAt(int32_t pc) {
    if (pc < 0 || pc >= CodeCount() || !ItemValid(code[pc])) return nullptr;
    return &items[code[pc]];
  }

  // True when a 4-byte slot at `offset` lies inside the pool.
  bool PoolSlotValid(int32_t offset) const { return offset >= 0 && static_cast<size_t>(offset) + 4 <= pool.size(); }
  int32_t PoolIntGet(int32_t offset) const {
    int32_t v = 0;
    if (PoolSlotValid(offset)) std::memcpy(&v, pool.data() + offset, 4);
    return v;
  }
  void PoolIntSet(int32_t offset, int32_t v) {
    if (PoolSlotValid(offset)) std::memcpy(pool.data() + offset, &v, 4);
  }
  // The NUL-terminated text at `offset`, or null when the offset is outside
  // the pool or no NUL follows it inside the pool.
  const char* PoolText(int32_t offset) const {
    if (offset < 0 || static_cast<size_t>(offset) >= pool.size()) return nullptr;
    const void* nul = std::memchr(pool.data() + offset, 0, pool.size() - offset);
    return nul ? pool.data() + offset : nullptr;
  }
  // The item's name ("" when the item has none or it is out of the pool).
  const char* ItemName(const ScriptItem& item) const {
    const char* s = PoolText(item.nameOffset);
    return s ? s : "";
  }

  // Length in words of the instruction that starts at `pc`: n + 2 for a
  // command instruction (clipped to the code's end), 1 for a marker, 0 when
  // pc is outside the code.
  int32_t InstructionLength(int32_t pc) const {
    const ScriptItem* it = ItemAt(pc);
    if (pc < 0 || pc >= CodeCount()) return 0;
    if (it == nullptr || it->type != kItemCommand) return 1;
    if (pc + 1 >= CodeCount()) return CodeCount() - pc;
    int64_t n = code[pc + 1];
    int64_t len = n < 0 ? kCommandHeaderWords : n + kCommandHeaderWords;
    int64_t left = CodeCount() - pc;
    return static_cast<int32_t>(len < left ? len : left);
  }

  void Clear() {
    code.clear();
    items.clear();
    pool.clear();
    variableCount = 0;
    itemNames.clear();
  }
};

}  // namespace kiru
