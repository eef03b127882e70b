/*
 * Carries window requests from the shell commands to the game window. The save-file dialog travels
 * as a message whose wParam points at a request, which SaveFileDialogAnswer reads and fills on the
 * window's side. The icon and text box calls reach the window object directly, and the box itself
 * is owned by the window's TextBox field.
 */
#include "app/shell_door.h"

#include <memory>

#include "app/game_window.h"
#include "app/text_box_window.h"
#include "platform/file_dialog.h"
#include "platform/messages.h"

namespace kiru {

namespace {

// Null both when the field is empty and when it holds another type, so callers need one test.
TextBoxWindow* TextBoxOf(GameWindow& window) { return dynamic_cast<TextBoxWindow*>(window.TextBox.get()); }

}  // namespace

intptr_t SaveFileDialogAnswer(GameWindow& window, uintptr_t wParam) {
  auto* request = reinterpret_cast<SaveFileDialogRequest*>(wParam);
  if (request == nullptr) return 0;
  SaveFileDialogOptions options;
  options.title = request->title;
  options.proposed = request->proposed;
  options.overwritePrompt = request->overwritePrompt;
  return SaveFileDialogShow(&window, options, request->chosen) ? 1 : 0;
}

intptr_t GameShellDoor::GameWindowSend(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return MessageSend(&GameWindowGet(), msg, wParam, lParam);
}

bool GameShellDoor::WindowIconSet(int32_t resource) { return GameWindowGet().IconSet(resource); }

bool GameShellDoor::SaveFileDialog(const std::string& sjisTitle, const std::string& sjisProposed, std::string& chosen) {
  SaveFileDialogRequest request;
  request.title = sjisTitle;
  request.proposed = sjisProposed;
  // The request lives in this stack frame, so its pointer must not be kept after the call returns.
  // An answer other than 1 counts as no file chosen.
  const bool ok = MessageSend(&GameWindowGet(), SaveFileDialogMessage, reinterpret_cast<uintptr_t>(&request), 0) == 1;
  chosen = ok ? request.chosen : std::string();
  return ok;
}

void GameShellDoor::TextBoxSet(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {
  GameWindow& window = GameWindowGet();
  window.TextBox.reset();
  auto box = std::make_unique<TextBoxWindow>();
  TextBoxWindow& made = *box;
  // Ownership moves but the object stays where it is, so `made` remains valid while `box` is now
  // null.
  window.TextBox = std::move(box);
  made.TextBoxWindowCreate(&window, x, y, width, height, color);
}

void GameShellDoor::TextBoxDelete() { GameWindowGet().TextBox.reset(); }

std::string GameShellDoor::TextBoxTextGet() {
  TextBoxWindow* box = TextBoxOf(GameWindowGet());
  return box != nullptr ? box->TextGet() : std::string();
}

// Without a text box the text is dropped.
void GameShellDoor::TextBoxTextSet(const std::string& sjis) {
  if (TextBoxWindow* box = TextBoxOf(GameWindowGet())) box->TextSet(sjis);
}

}  // namespace kiru
