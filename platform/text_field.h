// A single-line text field drawn over a window's picture: the text input
// control of the platform, a child of its window (platform/video_child.h)
// drawn with Dear ImGui in a font atlas of its own (platform/modal_ui.h).
//
// Its input reaches its owner first, as window messages:
//   WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP   as platform/video.h
//   WM_CHAR              one typed character, wParam its code point
//   WM_IME_COMPOSITION   the input method's composition changed; lParam a
//                        const TextFieldComposition*
//   WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN ... WM_MBUTTONUP   positions
//                        relative to the field's top left, MK_ flags
//   WM_SETFOCUS, WM_KILLFOCUS
// The owner handles them and passes on to DefaultProc, the field's own
// handling, whatever it leaves to the field (without an owner the field
// handles everything itself). The own handling is a system edit control's
// with one line that never scrolls:
//   - a typed character replaces the selection; it is refused when the text
//     would grow wider than the field or longer than its limit;
//   - Left/Up and Right/Down move the caret (with Shift: the selection's
//     end), Home and End to the ends; Backspace and Delete remove the
//     selection or the character before / after the caret; Ctrl+A selects
//     everything; Ctrl+C / Ctrl+Insert copy, Ctrl+X / Shift+Delete cut,
//     Ctrl+V / Shift+Insert paste (the system clipboard);
//   - the left button puts the caret under the pointer (with Shift: the
//     selection's end) and takes the focus; moving with it held selects;
//   - the pointer over the field is the I-beam.
// Drawing: the text at the field's top left in the text colour with no
// background (the picture shows through), the selected part on the
// selection colour; the composition at the caret, underlined; the caret
// while the field has the focus. Whatever changes what the field shows
// presents its window again. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/video_child.h"

struct ImGuiContext;
struct SDL_Cursor;

namespace kiru {

constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_IME_COMPOSITION = 0x010F;

// This platform's highlighted-text colour (0x00BBGGRR).
inline constexpr uint32_t kSystemHighlightTextColor = 0x00FFFFFF;

// The most characters a field holds unless told otherwise.
inline constexpr size_t kTextFieldLimitDefault = 32767;

struct TextFieldComposition {
  std::string utf8;    // empty: the composition ended
  int32_t cursor = 0;  // in characters of utf8
};

class TextField : public VideoChild {
 public:
  // Colours are 0x00BBGGRR. The font atlas is built from `fonts` at
  // `pixelSize` (ModalUi's rules).
  TextField(VideoWindow& window, MessageTarget* owner, const std::vector<FontFile>& fonts, float pixelSize,
            uint32_t textColor, uint32_t selectionColor);
  ~TextField() override;

  // The field's own handling of a message (see above); 1 for what it drew
  // or answered, else 0.
  intptr_t DefaultProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // The text (UTF-8; the composition is not part of it).
  std::string TextGet() const;
  // Replaces the text (cut to the limit), the caret at its start.
  void TextSet(std::string_view utf8);
  void LimitSet(size_t characters);
  // What a typed character becomes before it is taken (a character the
  // owner cannot keep may become '?'); empty: every character as it is.
  void CharacterMapSet(std::function<char32_t(char32_t)> map) { map_ = std::move(map); }

  // The selection as character positions: its start and end (start <= end)
  // and the caret (one of the two).
  size_t SelectionStart() const;
  size_t SelectionEnd() const;
  size_t Caret() const { return caret_; }
  // Selects from `anchor` to `caret` (cut to the text).
  void SelectionSet(size_t anchor, size_t caret);
  std::string CompositionGet() const;

  // The text's measure in the field's font: its width and the line height.
  float TextWidth() const;
  float LineHeight() const;

  // ---- VideoChild ----
  void Input(const VideoInput& input, bool altHeld) override;
  void Text(std::string_view utf8) override;
  void Composition(std::string_view utf8, int32_t cursor) override;
  void FocusChanged(bool focused) override;
  void PointerOver(bool over) override;
  void Render() override;
  void HostGone() override;

 private:
  intptr_t Send(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  bool KeyDown(int virtualKey);
  bool Insert(std::u32string_view text);
  bool SelectionRemove();
  void Copy() const;
  float Span(size_t from, size_t to) const;
  float Advance(char32_t c) const;
  size_t PositionAt(float x) const;
  void InputRectTell() const;
  void Changed();

  MessageTarget* owner_;
  UiFontAtlas fonts_;
  ImGuiContext* context_ = nullptr;
  uint32_t textColor_;
  uint32_t selectionColor_;
  std::u32string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  size_t limit_ = kTextFieldLimitDefault;
  std::u32string composition_;
  int32_t compositionCursor_ = 0;
  std::function<char32_t(char32_t)> map_;
  uintptr_t buttons_ = 0;  // MK_ bits of the buttons held
  bool dragging_ = false;
  SDL_Cursor* ibeam_ = nullptr;
  SDL_Cursor* cursorBefore_ = nullptr;  // shown before the pointer came over the field
};

}  // namespace kiru
