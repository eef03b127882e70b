// The script variables: element resolution with its range checks and
// messages, the operand resolver of the choice engine, and the choice memory.
#pragma once

#include <cstdint>
#include <string>

#include "script/commands.h"
#include "script/compiled_script.h"

namespace kiru {

class ScriptEngine;
struct Script;

// Names of the variables as they stand in scripts (Shift-JIS).
inline constexpr char kFlagArrayName[] = "Flag";
inline constexpr char kGlobalFlagArrayName[] = "GlobalFlag";
inline constexpr char kStringArrayName[] = "String";
inline constexpr char kGlobalStringArrayName[] = "GlobalString";
inline constexpr char kHeroNameVariable[] = "\x8e\xe5\x90\x6c\x8c\xf6";  // 主人公
inline constexpr char kTempGlobalStringVariable[] = "tempglobalstring";
inline constexpr char kGenericStringVariable[] = "\x94\xc4\x97\x70\x95\xb6\x8e\x9a\x95\xcf\x90\x94";  // 汎用文字変数

// Where an element is resolved; each place has its own messages.
enum class ElementUse {
  kBind,     // the step loop binds an operand
  kStore,    // the step loop stores a result
  kAddress,  // ScriptOperandAddress
};

// Resolves the names of the script's items (CompiledScript::itemNames) so
// that the step loop compares no text; done when a script is loaded, and by
// the step loop for a script that has none yet.
void ItemNamesResolve(CompiledScript& compiled);

// What item `itemIndex`'s name means: the resolved kind, or read from the
// pool (kNameOther for an index outside the table).
ItemNameKind ItemNameKindGet(const CompiledScript& compiled, int32_t itemIndex);

// The int32 element a Flag or GlobalFlag element item names, or null after
// the out-of-range message (no message for an item that names neither array).
int32_t* FlagElementResolve(ScriptEngine& engine, const Script& script, const ScriptItem& item, ElementUse use);

// The message of a Flag (or GlobalFlag) element outside its array.
[[gnu::cold]] void FlagRangeReport(bool global, int32_t index, ElementUse use);

// The text element a String or GlobalString element item names, or null when
// the index is outside the array (with the message when binding or resolving
// an address; storing shows none).
std::string* StringElementResolve(ScriptEngine& engine, const Script& script, const ScriptItem& item, ElementUse use);

// Operand binding of the step loop: the operand that item `itemIndex` of
// the script gives a handler (an element outside its array is reported and
// gives an operand without storage; an empty String element is given an
// empty text first).
Operand OperandBind(ScriptEngine& engine, Script& script, int32_t itemIndex);
// Binds `count` operands at once into the raw storage `out`, the operand
// items named by `itemIndices` (the operand words of an instruction).
void OperandsBind(ScriptEngine& engine, Script& script, const int32_t* itemIndices, int32_t count, Operand* out);

// Stores a command's result into the item `itemIndex` (the pending target).
void ResultStore(ScriptEngine& engine, Script& script, int32_t itemIndex, const ScriptValue& result);
// The same for ScriptValue::Int(value), without making the value.
void ResultStoreInt(ScriptEngine& engine, Script& script, int32_t itemIndex, int32_t value);

// The storage an operand item names, for the choice engine: integers by
// address, texts by pointer; nothing is created (an empty String element is
// no text).
Operand ScriptOperandAddress(ScriptEngine& engine, Script& script, int32_t itemIndex);

// Choice memory: whether a position of the choice block with this id was
// taken before, and recording a position.
bool SelectMemoryGet(int32_t choiceId, int32_t position);
void SelectMemorySet(int32_t choiceId, int32_t count, int32_t position, uint8_t value);

}  // namespace kiru
