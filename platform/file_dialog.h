// The save-file dialog: the player chooses where a file is to be written.
//
// Paths are game paths (Shift-JIS, "\" or "/" between components; see
// platform/hostfile.h). The dialog is drawn by the main loop like a message
// box (platform/messagebox.h): over its owner's window, else over the window
// shown last, else in a small window of its own. It shows the title, the
// folder it looks into with its folders and files ("[..]" for the folder
// above), the file name (the proposed one at first) and the buttons
// "保存(S)" and "キャンセル". A folder opens on a double click, or when it is
// chosen (or its name typed) and saved; a file that is clicked gives its name
// to the file name. Return saves; Esc and the close box cancel. Saving the
// name of an existing file asks first, when the options say so, in a box
// with Yes and No over the dialog:
//     "<path> は既に存在します。\n上書きしますか？"
// While it is up the main loop keeps serving, as for a box.
//
// Headless policy: with KIRU_FILE_DIALOG set, every dialog is answered by it
// without being drawn: "cancel" (letter case ignored) cancels; anything else
// is the file the player chose (UTF-8, relative to the current folder or
// absolute), and the overwrite question is asked as above (a box, which the
// message boxes' headless answers answer). Without the variable, wherever
// message boxes are not drawn (KIRU_MESSAGEBOX=auto, no display), the dialog
// is cancelled. Each such answer writes one line to stderr (unless
// KIRU_MESSAGEBOX_QUIET=1):
//     filedialog: <title>: <proposed file> -> <chosen file, or "cancel">
#pragma once

#include <optional>
#include <string>

namespace kiru {

class MessageTarget;

struct SaveFileDialogOptions {
  std::string title;     // Shift-JIS
  std::string proposed;  // the proposed file; the dialog starts in its folder
  bool overwritePrompt = true;
};

// Main thread (from another thread the dialog is cancelled). True when the
// player chose a file; `chosen` is then its path, absolute unless the
// headless answer was relative.
bool SaveFileDialogShow(MessageTarget* owner, const SaveFileDialogOptions& options, std::string& chosen);

// Tests: the answer in place of KIRU_FILE_DIALOG's (nullopt: the
// environment's again).
void SaveFileDialogAnswerSet(std::optional<std::string> utf8Answer);

}  // namespace kiru
