// The command table: every command name of the script language with its
// handler and its interrupt flag, and the operands handlers receive.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "script/command_names.h"
#include "script/script_value.h"

namespace kiru {

class ScriptEngine;

// Most operands an instruction binds; more is reported and the instruction is
// not run.
inline constexpr int32_t kOperandMax = 128;

// One bound operand. Integers are bound by address, so a handler may also
// write through them; texts by pointer. `text` is never null: an operand that
// names no text (an integer, an unset special string, "Flag" or a temporary
// without a value) has the empty text and hasText false.
struct Operand {
  int32_t itemType = -1;       // ScriptItemType of the operand's item, -1 when none
  int32_t itemIndex = -1;      // index of that item in the running script
  void* intAddress = nullptr;  // int32 storage (may be unaligned), null for non-integers
  const char* text = "";       // the text operand, or ""
  bool hasText = false;        // the operand is bound to a text (possibly empty)

  bool IsInt() const { return intAddress != nullptr; }
  bool IsText() const { return hasText; }
  // The integer (0 when the operand is no integer).
  int32_t Int() const {
    int32_t v = 0;
    if (intAddress != nullptr) std::memcpy(&v, intAddress, sizeof v);
    return v;
  }
  // Writes through an integer operand; false when it is none.
  bool IntSet(int32_t v) const {
    if (intAddress == nullptr) return false;
    std::memcpy(intAddress, &v, sizeof v);
    return true;
  }
  // For the commands that take a number as a text too: the decimal text of an
  // integer operand, else the text.
  std::string NumberOrText() const { return IsInt() ? std::to_string(Int()) : std::string(text); }
};

// A handler's view of its operands. Every read names an operand by its
// index and is answered for any index: past the count (or below 0) an
// integer read gives its fallback and a text read the empty text, so no
// handler reads the array past what the step loop bound.
class OperandList {
 public:
  OperandList(int32_t count, const Operand* operands)
      : count_(operands != nullptr && count > 0 ? count : 0), operands_(operands) {}

  int32_t Count() const { return count_; }
  // Whether operand i was given.
  bool Has(int32_t i) const { return i >= 0 && i < count_; }
  // Operand i, or one bound to nothing when it was not given.
  const Operand& At(int32_t i) const { return Has(i) ? operands_[i] : kNone; }
  // The integer of operand i; `absent` when it was not given, 0 when it is
  // no integer (a text, or a name bound to nothing).
  int32_t Int(int32_t i, int32_t absent = 0) const { return Has(i) ? operands_[i].Int() : absent; }
  // The text of operand i; "" when it was not given or is no text.
  const char* Text(int32_t i) const { return At(i).text; }
  // Whether the count is one of these.
  bool CountIn(std::initializer_list<int32_t> counts) const {
    for (int32_t n : counts) {
      if (n == count_) return true;
    }
    return false;
  }

  // The box of a command that does not take this many operands ("error",
  // warning icon, the command's name and the count).
  void CountUnsupportedShow(const char* command) const;

 private:
  static inline const Operand kNone{};
  int32_t count_;
  const Operand* operands_;
};

// A command. `count` operands, at most kOperandMax, in `operands`; handlers
// read them through an OperandList. Returns the result (std::nullopt for
// none); the step loop stores it into the pending assignment target.
using CommandHandler = ScriptResult (*)(ScriptEngine& engine, int32_t count, const Operand* operands);

struct CommandEntry {
  const char* name;        // "" in the terminator row
  CommandHandler handler;  // null in the terminator row
  bool interrupt;          // also runs inside a TimeInterrupt block
  // The text-output commands advance the running script's StrOut positions;
  // the step loop runs them again while a text has characters left. Set only
  // on rows whose handler does that.
  bool repeatsText = false;
};

// The rows, one per name of kCommandNames and in its order, followed by the
// terminator row (index kCommandCount). The table is constant.
const CommandEntry* CommandTable();
const CommandEntry& CommandTerminator();

// The row the step loop runs for a row index: the table's row, or its
// replacement while a test has one set; the terminator for an index outside
// the table.
const CommandEntry& CommandRow(int32_t row);

// Runs another handler for the row of that name (tests); returns the row as
// it ran before, or the terminator when there is no such row. Restore it by
// passing that entry's handler and repeatsText back. The table itself is not
// changed.
CommandEntry CommandHandlerOverride(const char* name, CommandHandler handler, bool repeatsText = false);

// Moves with every CommandHandlerOverride, so that what knows a row's entry
// from before (the step loop's decoded instructions) can tell it still holds.
inline std::atomic<uint32_t> gCommandRowsChanges{0};
inline uint32_t CommandRowsGeneration() { return gCommandRowsChanges.load(std::memory_order_acquire); }

}  // namespace kiru
