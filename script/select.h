// The choices: the selection engine that Select, MouseSelect and their
// timed forms share.
//
// A choice command is followed by a block of choice lines, each line (a
// command of the Case family) followed by the block that runs when it is
// chosen. The engine reads that block without running it and turns every
// line into a click area with its looks: text lines drawn in the display
// layer, graphic areas with cell-group sprites, mouse buttons, key
// sequences, hover zones, and the timed TimeInterrupt blocks. It adds the
// text-window buttons of the choice's flag word, shows everything (through
// the choice transition when the screen was frozen), waits, runs the
// interrupt blocks when their time comes, and finally sets the script's next
// pc to the block of the chosen line, or past the whole choice block when
// the wait ended without an answer. The history, the erased text window and
// the play-mode buttons are answered inside the wait; the sub-menu and a
// numbered button start their script, after which the same choice
// instruction runs again and builds the choice anew.
//
// Taken lines are remembered (by the choice id of SelectID, or by the read
// flags of their blocks) so that they can be drawn in the already-chosen
// colours. Before it waits a choice writes the rollback save through the
// save door, unless it runs in a script a button or the sub-menu started.
//
// Game thread; the player answers through the choice's click areas.
#pragma once

#include <cstdint>

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// Which choice command runs the engine.
enum class ChoiceKind {
  kText,   // Select: a click outside the lines chooses nothing and the wait goes on
  kMouse,  // MouseSelect
};

// Runs the choice of the instruction the top script is running; `args` are
// the choice command's operands (none, or the time-out in ms).
void SelectRun(ScriptEngine& engine, ChoiceKind kind, const OperandList& args);

// The height of the characters of the current text window's font slot
// (slot 0 without one): the step of the text lines and the new line before
// them.
int32_t TextWindowCharacterHeight(const ScriptEngine& engine);

// The timing of SelectTTE and MouseSelectTTE: set while such a choice runs
// (it offers no sub-menu then), and the moment its choices were shown.
extern uint8_t TteTimingActive;
extern uint32_t TteStartTime;

// The box of a choice block whose assignment gives a text to a number.
inline constexpr char kSelectErrorCaption[] = "Select Error";
inline constexpr char kSelectCalculateToString[] = "Select Calculate To String";
// The caption of the boxes of graphic lines whose layers are absent.
inline constexpr char kGraphicLayerErrorCaption[] = "Graphic Layer Error";

}  // namespace kiru
