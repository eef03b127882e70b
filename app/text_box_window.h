// The text input box: one single-line box over the game picture in which
// the player types a text for the script (the protagonist's name, say).
//
// A TextBoxWindow is a WindowBase whose window is a text field of the
// platform (platform/text_field.h), a child of its parent's window at the
// rectangle the script gave: the text in the box's colour over the picture,
// in the face of font slot 0 at the box's height. The field's messages reach
// TextBoxWindowProc first, which hands keys the game uses on to the parent
// and leaves the editing to the field's own handling:
//
//   keys           Backspace, Space, Delete and the keypad digits: the
//                  parent is repainted, then the field edits. The arrow
//                  keys: the field only. Every other key: the parent is
//                  repainted and, unless it is the decide key, gets the same
//                  message posted (so letters reach a key wait, Esc asks to
//                  close the game); then the field.
//   system keys    posted to the parent, then the field.
//   pointer moves  beyond the text's width or the line's height the field
//                  does not see them.
// The selection is read before focus changes, keys and moves (a lost focus
// collapses it to its start), and the parent is repainted when it changed
// (after a move also while a button, Shift or Ctrl is held) and after every
// button press. Repainting the parent posts it WM_PAINT, so the picture is
// drawn again under the box. The selection shows on the system's
// highlighted-text colour, unless the text has that colour
// (TextBoxSelectionColor).
//
// The text is Shift-JIS for the script: what the player types is kept only
// where Shift-JIS has it (anything else becomes '?'), and it is at most
// kTextBoxTextMax bytes, cut between characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/window.h"
#include "platform/text_field.h"

namespace kiru {

constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020u;

// The character set of the box's font description.
inline constexpr int32_t kShiftJisCharSet = 128;
// The most bytes of the box's text.
inline constexpr size_t kTextBoxTextMax = 32767;
// The box's font is never drawn larger than this many pixels.
inline constexpr int32_t kTextBoxFontPixelsMax = 256;

// The colour the selected text is drawn on (0x00BBGGRR): the system's
// highlighted-text colour, unless the text has that colour: then 0xFF0000,
// or 0 for text of 0xFF0000.
uint32_t TextBoxSelectionColor(uint32_t textColor, uint32_t systemColor = kSystemHighlightTextColor);

class TextBoxWindow : public WindowBase {
 public:
  // The WindowBase defaults, class "EDIT", WS_CHILD | WS_VISIBLE.
  TextBoxWindow();
  // The field goes on the main thread (sent there from another thread).
  ~TextBoxWindow() override;

  // Any thread. Sets the position, size, parent and colour, adds
  // WS_EX_TRANSPARENT, the font description (the box's height, Shift-JIS,
  // the face of font slot 0), and has the main thread make the field
  // (WindowCreateRequest), which takes the focus. True.
  bool TextBoxWindowCreate(WindowBase* parent, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color);

  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;  // TextBoxWindowProc
  // Main thread: the field over the parent's window; false without one.
  bool Create() override;
  bool Destroy() override;

  // Any thread. The text (Shift-JIS; empty without a field) and its
  // replacement (cut to kTextBoxTextMax bytes).
  std::string TextGet();
  void TextSet(const std::string& sjis);

  // Main thread: the field, or null.
  TextField* Field() const { return field_.get(); }

  // The font description and the text colour (0x00BBGGRR).
  int32_t FontHeight = 0;
  int32_t FontCharSet = kShiftJisCharSet;
  std::string FontFace;  // Shift-JIS
  uint32_t TextColor = 0;

 private:
  void ParentRepaint();

  std::unique_ptr<TextField> field_;
};

}  // namespace kiru
