// The step loop's decoded instructions: what the instruction at a code index
// does, found the second time the step loop runs it and kept for the rest of
// that run of the step loop (ScriptStepRun), so that a loop decodes its
// instructions once. Every run starts over, as does a change of the code's
// length (a TimeInterrupt block runs on the code cut after the block), so
// whatever changes a script between two runs is seen. Within one run only
// what stays put is kept: the command row and the operand count, the kinds
// of markers, where operand items keep their values (pool slots, index
// slots); values, element indexes and the temporaries' kinds are read as the
// instruction runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiru {

class ScriptEngine;
struct Script;

enum StepOpKind : uint8_t {
  kStepUndecoded = 0,  // run as written (seen once in this run)
  kStepGeneric,        // run as the code says, item by item
  kStepCommand,        // a command instruction
  kStepIntExpression,  // "=" over integers, operator symbols and temporaries only
  // From here on the kinds only compute, store integers and move the program
  // counter (the step loop runs them in a row).
  kStepTarget,      // a marker naming an assignable item: the pending target
  kStepAssign,      // the same, followed by a kStepIntPair or kStepIntProgram
  kStepAssignIf,    // the same into a temporary, then a kStepIf of it
  kStepNothing,     // a marker that does nothing (clears the pending target)
  kStepIntProgram,  // "=" whose value is an integer: a program of steps
  kStepIntPair,     // the same of two values and an operator between them
  kStepIf,          // "If" / "if" of one operand read as an integer
  kStepJump,        // "ScriptJump" to a label of this script
};
inline bool StepKindComputes(uint8_t kind) { return kind >= kStepTarget; }
// How an operand of a decoded integer expression is read.
enum StepTokenKind : uint8_t {
  kTokenValue,       // a fixed value (symbols, an integer without storage)
  kTokenSlot,        // the pool slot at `offset`
  kTokenFlag,        // Flag[the pool slot at `offset`] (offset -1: index 0)
  kTokenGlobalFlag,  // GlobalFlag[...]
  kTokenTemporary,   // the temporary of item `offset`, an integer one as it runs
};

struct StepToken {
  uint8_t kind;
  char symbol;       // a symbol's first character
  int32_t itemType;  // the item's type when decoded
  int32_t offset;
  int32_t value;  // kTokenValue
};

// A step of a kStepIntProgram: the operator applied to two values of the
// program's value list, which holds 0 first, then the values read in
// order, then each step's result in turn.
struct StepProgramStep {
  char op;
  uint16_t left;
  uint16_t right;
};

// Where a kStepTarget marker's integer result goes without the general
// store: a Flag element (its index in the pool slot `slot`), a temporary
// (the variable `slot`), or through ResultStoreInt.
enum StepStoreKind : uint8_t {
  kStoreGeneral,
  kStoreFlag,
  kStoreTemporary,
};

struct StepOp {
  uint64_t run = 0;  // the run of the step loop it was decoded in
  uint8_t kind = kStepUndecoded;
  bool interrupt = false;         // the command also runs inside a TimeInterrupt block
  bool temporaries = false;       // kStepIntProgram: a temporary is read
  uint8_t store = kStoreGeneral;  // kStepTarget: how an integer reaches the target
  // kStepTarget: the Flag index slot or the temporary (see `store`); kStepIf:
  // the pool slot of the "{" after it that holds the block's end, -1 when no
  // brace follows; kStepIntProgram: the place of its value in the value list;
  // kStepJump: the label's slot.
  int32_t slot = -1;
  int32_t next = 0;  // the code index after the instruction
  // The decoded form of the instruction at `next` in this run's table (of a
  // kStepJump: the one at the label), null outside the table.
  StepOp* after = nullptr;
  int32_t row = 0;     // a command's row; kStepTarget: the target item
  int32_t count = 0;   // its operand count
  int32_t tokens = 0;  // the first token: an integer expression's, If's operand
  int32_t reads = 0;   // kStepIntProgram: its tokens, the values it reads in order
  // kStepIntProgram: its first step; kStepIntPair: the operator; kStepJump:
  // where the label stood when decoded, `after`'s index.
  int32_t program = 0;
  int32_t steps = 0;  // and their number
};

struct StepCode {
  uint64_t run = 0;         // counts the runs of the step loop on the script
  size_t words = 0;         // the code's length in this run
  uint32_t rows = 0;        // CommandRowsGeneration() when the run began
  std::vector<StepOp> ops;  // one per code word (at least)
  std::vector<StepToken> tokens;
  std::vector<StepProgramStep> program;

  // A new run (or the code's length or a command row changed): nothing
  // decoded is kept.
  void Restart(size_t codeWords, uint32_t rowsGeneration) {
    ++run;
    words = codeWords;
    rows = rowsGeneration;
    if (ops.size() < codeWords) ops.resize(codeWords);
    tokens.clear();
    program.clear();
  }
};

struct CompiledScript;
struct ScriptItem;

// The command row of a command item: its cached row, or looked up by its
// name and cached in the item (-1 when there is no such command).
int32_t CommandRowOf(const CompiledScript& compiled, ScriptItem& command);

// Decodes the instruction at code index `pc` (inside the code) of the
// running script into `op`. Sets the command row cache of the command item
// as the step loop does. A marker whose "=" (and If) that follow have run in
// this run too is decoded with them (kStepAssign, kStepAssignIf), decoding
// them as well; they keep their own decoded forms.
void StepDecode(Script& script, int32_t pc, StepOp& op);

}  // namespace kiru
