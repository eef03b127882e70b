/*
 * Puts a platform text field over the parent's picture and converts between the field's UTF-8 and
 * the script's Shift-JIS. TextBoxWindowCreate stores the geometry, colour and font on the calling
 * thread, then asks the main thread for Create, which builds field_ from them. WindowProc answers
 * text and paint messages itself, forwards selected input to the parent, lets the field do the
 * editing, and compares the selection before and after to decide on a repaint. TextGet and TextSet
 * pass through the same procedure, as sent messages when called off the main thread.
 */
#include "app/text_box_window.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "app/app_window.h"
#include "graphics/font.h"
#include "platform/text.h"
#include "shell/application.h"
#include "shell/font_settings.h"

namespace kiru {

namespace {

// The font files of a face (Shift-JIS), looked up once per face.
std::vector<FontFile> FontFilesOf(const std::string& sjisFace) {
  static std::mutex mutex;
  // The map is allocated once and never deleted, so it stays usable while other static objects are
  // being destroyed. Callers get a copy of the list, made while the lock is still held.
  static auto* known = new std::map<std::string, std::vector<FontFile>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known->find(sjisFace);
  if (it == known->end()) it = known->emplace(sjisFace, UiFontFilesFind({SjisToUtf8(sjisFace)})).first;
  return it->second;
}

// A typed character that Shift-JIS has no form for is kept as '?', as the
// script will read it.
char32_t ShiftJisKept(char32_t c) {
  // A "?" from the conversion marks a character without a Shift-JIS form; a real '?' would give
  // the same answer and skips the conversion.
  if (c == U'?') return c;
  return Utf32ToSjis(std::u32string(1, c)) == "?" ? U'?' : c;
}

// Keys listed here are not posted to the parent. The digits of the main key row are not among
// them, so those reach the parent as well as the field.
bool IsEditKey(int vk) {
  return vk == VK_BACK || vk == VK_SPACE || vk == VK_DELETE || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9);
}

bool IsArrowKey(int vk) { return vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN; }

}  // namespace

uint32_t TextBoxSelectionColor(uint32_t textColor, uint32_t systemColor) {
  // With a system colour of 0xFFFFFF, black text gets 0xFFFFFF and white text gets 0xFF0000 (blue
  // in 0x00BBGGRR order). When text and system colour are both 0xFF0000 the answer is 0, so the
  // two colours always differ.
  if (textColor != systemColor) return systemColor;
  return textColor == 0xFF0000 ? 0 : 0xFF0000;
}

TextBoxWindow::TextBoxWindow() {
  ClassName = "EDIT";
  Style = WS_CHILD | WS_VISIBLE;
}

TextBoxWindow::~TextBoxWindow() {
  if (field_ == nullptr) return;
  if (IsMainThread()) {
    Destroy();
  } else {
    WindowDestroyRequest(this);
  }
  // With the main loop over nobody may touch the field's window any more:
  // it is left as it is rather than freed off the main thread.
  if (field_ != nullptr) static_cast<void>(field_.release());
}

bool TextBoxWindow::TextBoxWindowCreate(WindowBase* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                        uint32_t color) {
  X = x;
  Y = y;
  Width = width;
  Height = height;
  Parent = parent;
  TextColor = color;
  ExStyle |= WS_EX_TRANSPARENT;
  FontHeight = height;
  FontCharSet = kShiftJisCharSet;
  {
    // The face name is copied while the lock is held, so the slot pointer is not used after
    // another thread may change the slot. Without a slot 0 the face is empty.
    std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
    const FontSlotSettings* slot = FontSlotSettingsGet(0);
    FontFace = slot != nullptr ? std::string(slot->Font.FaceName) : std::string();
  }
  // The request comes last because Create reads the members set above on the main thread.
  WindowCreateRequest(this);
  return true;
}

bool TextBoxWindow::Create() {
  if (!IsMainThread() || field_ != nullptr || Parent == nullptr || Parent->Window == nullptr) return false;
  // Only the font is limited: a box 400 high keeps its 400-pixel rectangle but gets a 256-pixel
  // font, and a height of 0 gives a font of 1.
  const float pixels = static_cast<float>(std::clamp(FontHeight, 1, kTextBoxFontPixelsMax));
  field_ = std::make_unique<TextField>(*Parent->Window, this, FontFilesOf(FontFace), pixels, TextColor & 0xFFFFFF,
                                       TextBoxSelectionColor(TextColor) & 0xFFFFFF);
  field_->RectSet(X, Y, Width, Height);
  field_->CharacterMapSet(ShiftJisKept);
  field_->FocusTake();
  return true;
}

bool TextBoxWindow::Destroy() {
  if (!IsMainThread() || field_ == nullptr) return false;
  field_.reset();
  return true;
}

std::string TextBoxWindow::TextGet() {
  std::string text;
  if (IsMainThread()) {
    WindowProc(WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&text));
  } else {
    // The message carries the address of a local string, so it has to be sent and waited for; a
    // posted one would be handled after the string is gone.
    MessageSend(this, WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&text));
  }
  return text;
}

void TextBoxWindow::TextSet(const std::string& sjis) {
  if (IsMainThread()) {
    WindowProc(WM_SETTEXT, 0, reinterpret_cast<intptr_t>(&sjis));
  } else {
    MessageSend(this, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(&sjis));
  }
}

void TextBoxWindow::ParentRepaint() {
  if (Parent != nullptr) MessagePost(Parent, WM_PAINT);
}

intptr_t TextBoxWindow::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_GETTEXT:
      if (field_ != nullptr) {
        *reinterpret_cast<std::string*>(lParam) = SjisCut(Utf8ToSjis(field_->TextGet()), kTextBoxTextMax);
      }
      return 1;
    case WM_SETTEXT:
      if (field_ != nullptr) {
        // The limit counts Shift-JIS bytes, so the cut comes before the conversion to UTF-8, where
        // the same text has a different length.
        field_->TextSet(SjisToUtf8(SjisCut(*reinterpret_cast<const std::string*>(lParam), kTextBoxTextMax)));
        ParentRepaint();
      }
      return 1;
    case WM_PAINT:
    case WM_ERASEBKGND:
      return 1;  // the field draws itself over the picture at every present
    default:
      break;
  }
  // From here on the field is needed; before Create and after Destroy other messages get 0.
  // WindowBaseProc is not called for a text box.
  if (field_ == nullptr) return 0;
  TextField& field = *field_;
  const int vk = static_cast<int>(wParam);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Arrow keys skip the unconditional repaint; if they move the selection, the comparison
      // further down requests it.
      if (IsArrowKey(vk)) break;
      ParentRepaint();
      if (!IsEditKey(vk) && vk != ApplicationGet().DecideKey && Parent != nullptr) {
        // The parent gets the unchanged parameters, so a parent that uses WindowBaseProc counts
        // the press as if it had the focus itself.
        MessagePost(Parent, msg, wParam, lParam);
      }
      break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (Parent != nullptr) MessagePost(Parent, msg, wParam, lParam);
      break;
    case WM_MOUSEMOVE:
      if (static_cast<float>(LParamX(lParam)) > field.TextWidth() ||
          static_cast<float>(LParamY(lParam)) > field.LineHeight()) {
        return 1;
      }
      break;
    default:
      break;
  }

  const size_t start = field.SelectionStart();
  const size_t end = field.SelectionEnd();
  // The collapse comes after the old selection was read, so it counts as a change: a selection of
  // 2 to 5 becomes 2 to 2 and the parent is repainted.
  if (msg == WM_KILLFOCUS) field.SelectionSet(start, start);
  const intptr_t result = field.DefaultProc(msg, wParam, lParam);
  const bool changed = field.SelectionStart() != start || field.SelectionEnd() != end;
  switch (msg) {
    case WM_ACTIVATE:
    case WM_KILLFOCUS:
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (changed) ParentRepaint();
      break;
    case WM_MOUSEMOVE:
      if (changed || (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) != 0) ParentRepaint();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      ParentRepaint();
      break;
    default:
      break;
  }
  return result;
}

}  // namespace kiru
