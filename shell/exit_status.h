// How the process ends, for launchers and scripts that start the engine: 0
// when the game ended normally (its scripts ended, a script ended the game,
// or the player closed it), another value when an error ended it.
#pragma once

namespace kiru {

enum ExitStatus : int {
  kExitNormal = 0,
  kExitStartFailed = 1,           // no game folder, video system, window or game thread
  kExitAlreadyRunning = 2,        // another engine runs in this game folder
  kExitSaveFolderUnwritable = 3,  // "System.dat" could not be written at start
  kExitDisplayUnsuitable = 4,     // no display mode of the game's size
  kExitScriptError = 5,           // the scripts ran out after one could not be read or compiled
  kExitAborted = 6,               // Abort was chosen in a file error box
  kExitScriptStackOverflow = 7,   // calls nested deeper than any game goes
};

// Records the error that ends the game; the first one recorded stays.
void ExitStatusRaise(ExitStatus status);
// The status recorded so far (kExitNormal when none).
ExitStatus ExitStatusGet();
// Back to kExitNormal (tests).
void ExitStatusReset();

// Ends the game in order because of an error (on the game thread): records
// the status and sets QuitRequested, so that the scripts stop after the
// running instruction and the engine saves and closes as after any quit.
void GameEndForError(ExitStatus status);

}  // namespace kiru
