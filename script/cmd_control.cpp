/*
 * Moves the running script through its code, either by changing its nextPc or by pushing another
 * script on the engine's stack. A symbol's pool slot holds the code index that braces and labels
 * lead to, and it is range-checked before nextPc takes it. Forms that name a file go through
 * ScriptOpen, and ScriptPlaceAt follows when there is a label too. A call leaves the caller's
 * nextPc alone so that it resumes after the command, while a jump that succeeds sends the old
 * script to its end.
 */
#include "script/cmd_control.h"

#include <cstring>

#include "platform/messagebox.h"
#include "platform/messages.h"
#include "script/compiled_script.h"
#include "script/engine.h"
#include "script/script_file.h"
#include "shell/doors.h"

namespace kiru {
namespace {

void LabelErrorShow(const std::string& text) {
  MessageBoxShow(nullptr, text.c_str(), kLabelErrorCaption, MB_OK | MB_ICONERROR);
}

void ParameterErrorShow(const Script& caller) {
  LabelErrorShow("ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[" + caller.name +
                 "]\n\nParameter is NotLabelType and NotStringType");
}

// The item type alone tells a label from a file name, so a text operand is a file even when a
// label has the same spelling.
bool LabelOperand(const Operand& op) { return op.itemType == kItemSymbol; }

bool TextOperand(const Operand& op) {
  return op.itemType == kItemText || op.itemType == kItemStringLiteral || op.itemType == kItemStringName ||
         op.itemType == kItemStringElement;
}

// The name of an operand's item (the label of the two-operand forms); items
// that carry no name give an empty one.
std::string OperandItemName(const Script& script, const Operand& op) {
  if (op.itemType == kItemSymbol) return op.text;
  const CompiledScript& c = script.compiled;
  // The index is checked before the item table is read, since an operand need not refer to a valid
  // item.
  if (!c.ItemValid(op.itemIndex)) return std::string();
  const ScriptItem& item = c.items[op.itemIndex];
  switch (item.type) {
    case kItemCommand:
    case kItemNamedInt:
    case kItemFlagArrayName:
    case kItemStringName:
    case kItemFlagElement:
    case kItemStringElement:
      return c.ItemName(item);
    default:
      return std::string();
  }
}

// A slot value that names a place of the code (its end included).
bool CodeIndexValid(const CompiledScript& c, int32_t index) { return index >= 0 && index <= c.CodeCount(); }

// Pushes the script a call or jump runs next and loads the file into it (a
// file that fails to load leaves it without code: it ends at once).
Script* ScriptOpen(ScriptEngine& engine, const std::string& file) {
  // A null push is passed on; the jump forms test it, so the jumper keeps running when there is
  // nothing to replace it.
  Script* script = ScriptPush(engine);
  if (script != nullptr) ScriptFileLoad(*script, file);
  return script;
}

// Starts a script at a label, or at its end when the label is not defined
// there (false then).
bool ScriptPlaceAt(Script& script, const std::string& label) {
  int32_t at = 0;
  const bool found = LabelFind(script.compiled, label, at);
  script.pc = found ? at : script.CodeCount();
  script.nextPc = script.pc;
  return found;
}

}  // namespace

void BlockSkipApply(Script& script) {
  const CompiledScript& c = script.compiled;
  const int32_t brace = script.nextPc;
  const ScriptItem* item = c.ItemAt(brace);
  // Without a brace nothing is skipped: after a zero condition the script simply goes on with the
  // next word.
  if (item == nullptr || item->type != kItemSymbol || std::strcmp(c.ItemName(*item), "{") != 0) return;
  if (!c.PoolSlotValid(item->valueOffset)) return;
  const int32_t end = c.PoolIntGet(item->valueOffset);
  // A target at or before the brace would send the script backwards. With the brace at 40 in 100
  // words, a slot of 55 moves nextPc to 55, while a slot of 12 leaves it at 40.
  if (end <= brace || end >= c.CodeCount()) return;  // unmatched or out of the code: no block
  script.nextPc = end;
}

bool LabelFind(const CompiledScript& compiled, const std::string& label, int32_t& codeIndex) {
  for (const ScriptItem& item : compiled.items) {
    if (item.type != kItemSymbol || label != compiled.ItemName(item)) continue;
    // The first symbol of the name decides; a bad slot ends the search without trying later items.
    if (!compiled.PoolSlotValid(item.valueOffset)) return false;
    const int32_t at = compiled.PoolIntGet(item.valueOffset);
    // The code's end counts as a valid place. The output is written only on success.
    if (!CodeIndexValid(compiled, at)) return false;
    codeIndex = at;
    return true;
  }
  return false;
}

ScriptResult CommandIf(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Script* top = engine.Stack.Top();
  // Without a condition the block runs.
  if (top != nullptr && args.Int(0, 1) == 0) BlockSkipApply(*top);
  return std::nullopt;
}

ScriptResult CommandCaseLine(ScriptEngine& engine, int32_t, const Operand*) {
  if (Script* top = engine.Stack.Top()) BlockSkipApply(*top);
  return std::nullopt;
}

ScriptResult CommandScriptCall(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Script* caller = engine.Stack.Top();
  if (caller == nullptr) return std::nullopt;
  if (args.Count() == 1) {
    const Operand& target = args.At(0);
    if (LabelOperand(target)) {
      // Copied before the push, so that the lookup and the message do not depend on the operand's
      // text outliving the load.
      const std::string label = target.text;
      Script* called = ScriptOpen(engine, caller->name);
      // When the label is not found the pushed script stays on the stack at its end, so it runs
      // nothing and the caller goes on.
      if (called != nullptr && !ScriptPlaceAt(*called, label)) {
        LabelErrorShow("ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[" + caller->name +
                       "]\n\nCallLabel[" + label + "]");
      }
    } else if (TextOperand(target)) {
      ScriptOpen(engine, target.text);
    } else {
      ParameterErrorShow(*caller);
    }
  } else if (args.Count() == 2) {
    const std::string file = args.Text(0);
    const std::string label = OperandItemName(*caller, args.At(1));
    Script* called = ScriptOpen(engine, file);
    if (called != nullptr && !ScriptPlaceAt(*called, label)) {
      LabelErrorShow("ScriptCall Label Not Found\n\nCommand[ScriptCall]\nScripte[" + caller->name + "]\n\nCallFile[" +
                     file + "]\nCallLabel[" + label + "]");
    }
  }
  return std::nullopt;
}

ScriptResult CommandScriptJump(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Script* jumper = engine.Stack.Top();
  if (jumper == nullptr) return std::nullopt;
  if (args.Count() == 1) {
    const Operand& target = args.At(0);
    if (LabelOperand(target)) {
      // A jump inside the script reads the slot of the operand's own item instead of searching by
      // name. The initial -1 fails the range check, so an invalid item or slot ends in the message
      // and nextPc stays as it was.
      const CompiledScript& c = jumper->compiled;
      int32_t at = -1;
      if (c.ItemValid(target.itemIndex)) {
        const ScriptItem& item = c.items[target.itemIndex];
        if (c.PoolSlotValid(item.valueOffset)) at = c.PoolIntGet(item.valueOffset);
      }
      if (CodeIndexValid(c, at)) {
        jumper->nextPc = at;
      } else {
        LabelErrorShow("ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[" + jumper->name +
                       "]\n\nJumpLabel[" + std::string(target.text) + "]");
      }
    } else if (TextOperand(target)) {
      // The jumper is ended only once its replacement is on the stack.
      if (ScriptOpen(engine, target.text) != nullptr) jumper->nextPc = jumper->CodeCount();
    } else {
      ParameterErrorShow(*jumper);
    }
  } else if (args.Count() == 2) {
    const std::string file = args.Text(0);
    const std::string label = OperandItemName(*jumper, args.At(1));
    Script* next = ScriptOpen(engine, file);
    if (next == nullptr) return std::nullopt;
    // With an undefined label the jumper is not ended: the new script finishes at once and the
    // jumper goes on after the command.
    if (ScriptPlaceAt(*next, label)) {
      jumper->nextPc = jumper->CodeCount();
    } else {
      LabelErrorShow("ScriptJump Label Not Found\n\nCommand[ScriptJump]\nScripte[" + jumper->name + "]\n\nJumpFile[" +
                     file + "]\nJumpLabel[" + label + "]");
    }
  }
  return std::nullopt;
}

ScriptResult CommandReturn(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // The script is not popped here; it is only sent to its end.
  if (Script* top = engine.Stack.Top()) top->nextPc = top->CodeCount();
  if (args.Count() == 1) return ScriptValue::Int(args.Int(0));
  // With any operand count but one the result is an empty value, which differs from the nullopt of
  // commands without a result.
  return ScriptValue::None();
}

ScriptResult CommandRestart(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  WindowDoorGet().TitleReturnCommand(args.Int(0) != 0);
  return std::nullopt;
}

}  // namespace kiru
