// Control-flow commands: conditional blocks, choice lines reached in
// sequence, calls and jumps to labels and other script files, and the end of
// a script, and the return to the title. They steer the running script through its next pc and the
// script stack.
#pragma once

#include <cstdint>
#include <string>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;
struct Script;
struct CompiledScript;

// Caption of every box of these commands.
inline constexpr char kLabelErrorCaption[] = "Label Error";

// The block skip rule: when the word at the script's next pc is a "{", the
// next pc moves to where that brace's slot points (its matching "}", or the
// "{" of an else block). A slot that does not point past the brace and inside
// the code means no block: nothing changes. Used by If, the choice lines and
// TTE.
void BlockSkipApply(Script& script);

// Where a label is defined in a script: the code index held by the first
// symbol of that name. False when there is no such symbol or it is not
// defined there (a slot below 0 or past the code).
bool LabelFind(const CompiledScript& compiled, const std::string& label, int32_t& codeIndex);

// If / if (condition): a condition of 0 skips the block that follows.
ScriptResult CommandIf(ScriptEngine& engine, int32_t count, const Operand* operands);
// The twelve choice-line commands, reached in sequence: their block is
// skipped.
ScriptResult CommandCaseLine(ScriptEngine& engine, int32_t count, const Operand* operands);
// ScriptCall (label | file | file, label): runs a label of a fresh copy of
// this file, or another file, above this script.
ScriptResult CommandScriptCall(ScriptEngine& engine, int32_t count, const Operand* operands);
// ScriptJump (label | file | file, label): goes on at a label of this script,
// or replaces this script by another file.
ScriptResult CommandScriptJump(ScriptEngine& engine, int32_t count, const Operand* operands);
// Return ([value]): ends this script; the value is its result.
ScriptResult CommandReturn(ScriptEngine& engine, int32_t count, const Operand* operands);
// Restart ([no question]): asks the game window to return to the title; it
// asks the player first unless the operand is non-zero.
ScriptResult CommandRestart(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru
