// The shell commands' window work over the game window (shell/doors.h):
// the boxes a script asks for, the window icon, the save-file dialog and the
// text input box.
#pragma once

#include <cstdint>
#include <string>

#include "shell/doors.h"

namespace kiru {

class GameWindow;

// What SaveFileDialogMessage carries (wParam) to the game window.
struct SaveFileDialogRequest {
  std::string title;     // Shift-JIS
  std::string proposed;  // the proposed file (Shift-JIS game path)
  bool overwritePrompt = true;
  std::string chosen;  // the answer: the chosen file
};

// The game window's answer to SaveFileDialogMessage: the dialog over the
// window; 1 when the player chose a file (in the request), else 0. Main
// thread.
intptr_t SaveFileDialogAnswer(GameWindow& window, uintptr_t wParam);

class GameShellDoor : public ShellDoor {
 public:
  intptr_t GameWindowSend(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  bool WindowIconSet(int32_t resource) override;
  bool SaveFileDialog(const std::string& sjisTitle, const std::string& sjisProposed, std::string& chosen) override;
  // The game window's text box (its TextBox field): a new TextBoxWindow in
  // place of the old one.
  void TextBoxSet(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) override;
  void TextBoxDelete() override;
  std::string TextBoxTextGet() override;
  void TextBoxTextSet(const std::string& sjis) override;
};

}  // namespace kiru
