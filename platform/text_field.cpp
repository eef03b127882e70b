/*
 * Runs a one-line edit field over the game picture: input events become Windows-style messages,
 * the text is edited from them, and the result is drawn with ImGui draw lists. Messages go through
 * Send, which hands them to the owner if there is one; the editing itself is in DefaultProc. The
 * state is UTF-32 text with an anchor and a caret as indices into it, plus an uncommitted
 * composition kept apart. Edits end in Changed, which updates the input method's rectangle and
 * presents the window.
 */
#include "platform/text_field.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "platform/video_sdl.h"

namespace kiru {

namespace {

constexpr intptr_t kHitClient = 1;
constexpr intptr_t kKeyUpBits = (intptr_t{1} << 30) | (intptr_t{1} << 31);

ImU32 ColorOf(uint32_t bgr) { return IM_COL32(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF, 255); }

}  // namespace

TextField::TextField(VideoWindow& window, MessageTarget* owner, const std::vector<FontFile>& fonts, float pixelSize,
                     uint32_t textColor, uint32_t selectionColor)
    : VideoChild(window),
      owner_(owner),
      fonts_(fonts, pixelSize, {}),
      textColor_(textColor),
      selectionColor_(selectionColor) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // The context uses the atlas owned by fonts_, so glyphs added there reach it; the destructor
  // body therefore destroys the context before the members go.
  context_ = ImGui::CreateContext(fonts_.Atlas());
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ImGui::SetCurrentContext(previous);
}

TextField::~TextField() {
  // SDL must not be left showing a cursor that is freed on the next line.
  if (cursorBefore_ != nullptr && SDL_GetCursor() == ibeam_) SDL_SetCursor(cursorBefore_);
  if (ibeam_ != nullptr) SDL_FreeCursor(ibeam_);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(context_);
  // If the field's own context was current, none is afterwards, since the old pointer is dead now.
  ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
  // A present without the field shows the picture alone again.
  if (VideoWindow* window = Window()) {
    fonts_.TextureRelease();
    Leave();
    window->Present();
  }
}

// ---- text and selection -----------------------------------------------------------

std::string TextField::TextGet() const { return Utf32ToUtf8(text_); }

void TextField::TextSet(std::string_view utf8) {
  text_ = Utf8ToUtf32(utf8);
  // The limit cuts the text, but unlike in Insert neither the width nor map_ is applied here.
  if (text_.size() > limit_) text_.resize(limit_);
  fonts_.TextAdd(Utf32ToUtf8(text_));
  anchor_ = caret_ = 0;
  Changed();
}

void TextField::LimitSet(size_t characters) {
  limit_ = characters;
  if (text_.size() > limit_) {
    text_.resize(limit_);
    anchor_ = std::min(anchor_, limit_);
    caret_ = std::min(caret_, limit_);
    Changed();
  }
}

size_t TextField::SelectionStart() const { return std::min(anchor_, caret_); }
size_t TextField::SelectionEnd() const { return std::max(anchor_, caret_); }

void TextField::SelectionSet(size_t anchor, size_t caret) {
  anchor = std::min(anchor, text_.size());
  caret = std::min(caret, text_.size());
  if (anchor == anchor_ && caret == caret_) return;
  anchor_ = anchor;
  caret_ = caret;
  Changed();
}

std::string TextField::CompositionGet() const { return Utf32ToUtf8(composition_); }

float TextField::Advance(char32_t c) const {
  ImFont* font = fonts_.Font();
  if (font == nullptr) return 0.0f;
  const float scale = fonts_.PixelSize() / font->FontSize;
  // Scales from the font's own size to the drawn size: an advance of 10 at 20 pixels is 15 at 30.
  // Code points above 0xFFFF take the fallback width.
  return (c <= 0xFFFF ? font->GetCharAdvance(static_cast<ImWchar>(c)) : font->FallbackAdvanceX) * scale;
}

float TextField::Span(size_t from, size_t to) const {
  float width = 0.0f;
  for (size_t i = from; i < to && i < text_.size(); ++i) width += Advance(text_[i]);
  return width;
}

float TextField::TextWidth() const { return Span(0, text_.size()); }

float TextField::LineHeight() const { return fonts_.PixelSize(); }

// The character boundary nearest to x.
size_t TextField::PositionAt(float x) const {
  float left = 0.0f;
  for (size_t i = 0; i < text_.size(); ++i) {
    const float advance = Advance(text_[i]);
    // The middle of a character decides: with two advances of 10, x = 4 gives 0, x = 5 gives 1, x
    // = 14 still gives 1 and x = 15 gives 2.
    if (x < left + advance / 2) return i;
    left += advance;
  }
  return text_.size();
}

bool TextField::SelectionRemove() {
  const size_t start = SelectionStart();
  const size_t end = SelectionEnd();
  if (start == end) return false;
  text_.erase(start, end - start);
  anchor_ = caret_ = start;
  return true;
}

// Puts as much of the typed text, from its start, as fits in place of the selection. When nothing
// fits it returns false and the selection stays as it is.
bool TextField::Insert(std::u32string_view typed) {
  std::u32string taken;
  for (char32_t c : typed) {
    // Drops control characters, such as Return or Backspace arriving as WM_CHAR and line breaks in
    // a paste.
    if (c < 0x20 || c == 0x7F) continue;
    taken.push_back(map_ ? map_(c) : c);
  }
  if (taken.empty()) return false;
  fonts_.TextAdd(Utf32ToUtf8(taken));
  const size_t start = SelectionStart();
  const size_t end = SelectionEnd();
  float width = Span(0, start) + Span(end, text_.size());
  // The selection's characters count as free: limit 5, a text of 5 and 2 selected leave room for
  // 2. The inner min stops the unsigned subtraction from wrapping.
  size_t room = limit_ - std::min(limit_, text_.size() - (end - start));
  // The field never scrolls: what would not fit in it is refused.
  size_t count = 0;
  while (count < taken.size() && count < room) {
    const float advance = Advance(taken[count]);
    // Stops at the first character that is too wide; a narrower one after it is not tried.
    if (width + advance > static_cast<float>(Width())) break;
    width += advance;
    ++count;
  }
  if (count == 0) return false;
  text_.replace(start, end - start, taken.substr(0, count));
  anchor_ = caret_ = start + count;
  return true;
}

void TextField::Copy() const {
  const size_t start = SelectionStart();
  const size_t end = SelectionEnd();
  if (start != end) SDL_SetClipboardText(Utf32ToUtf8(text_.substr(start, end - start)).c_str());
}

// ---- input -------------------------------------------------------------------------

intptr_t TextField::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // An owner gets the message in the field's place, so the default editing happens only if the
  // owner passes it on to DefaultProc.
  return owner_ != nullptr ? owner_->WindowProc(msg, wParam, lParam) : DefaultProc(msg, wParam, lParam);
}

void TextField::Input(const VideoInput& input, bool altHeld) {
  switch (input.kind) {
    case VideoInputKind::kKeyDown:
    case VideoInputKind::kKeyUp: {
      const int vk = input.virtualKey;
      if (vk == 0) return;
      // Windows treats F10 (VK_F1 + 9) and Alt as system keys even when pressed alone. DefaultProc
      // has no case for the system messages, so Alt combinations edit nothing there.
      const bool system = altHeld || vk == VK_MENU || vk == VK_F1 + 9;
      if (input.kind == VideoInputKind::kKeyDown) {
        Send(system ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<uintptr_t>(vk),
             1 | (input.repeat ? KF_PREVIOUS_STATE_BIT : 0));
      } else {
        Send(system ? WM_SYSKEYUP : WM_KEYUP, static_cast<uintptr_t>(vk), 1 | kKeyUpBits);
      }
      return;
    }
    case VideoInputKind::kMouseMove: {
      uintptr_t flags = buttons_;
      if (KeyModifierHeld(VK_SHIFT)) flags |= MK_SHIFT;
      if (KeyModifierHeld(VK_CONTROL)) flags |= MK_CONTROL;
      Send(WM_SETCURSOR, 0, kHitClient | (intptr_t{WM_MOUSEMOVE} << 16));
      Send(WM_MOUSEMOVE, flags, PointToLParam(input.x, input.y));
      return;
    }
    case VideoInputKind::kButtonDown:
    case VideoInputKind::kButtonUp: {
      const bool down = input.kind == VideoInputKind::kButtonDown;
      const uint32_t msg = VideoButtonMessage(input.virtualKey, down);
      if (msg == 0) return;
      // buttons_ changes before the flags are built, so a press carries its own button and a
      // release does not.
      if (down) {
        buttons_ |= VideoButtonKeyFlag(input.virtualKey);
      } else {
        buttons_ &= ~VideoButtonKeyFlag(input.virtualKey);
      }
      uintptr_t flags = buttons_;
      if (KeyModifierHeld(VK_SHIFT)) flags |= MK_SHIFT;
      if (KeyModifierHeld(VK_CONTROL)) flags |= MK_CONTROL;
      Send(msg, flags, PointToLParam(input.x, input.y));
      return;
    }
    case VideoInputKind::kWheel:
    case VideoInputKind::kClose:
      return;
  }
}

void TextField::Text(std::string_view utf8) {
  // wParam holds a whole code point, not UTF-16 units, so a character above 0xFFFF still arrives
  // as one message.
  for (char32_t c : Utf8ToUtf32(utf8)) Send(WM_CHAR, static_cast<uintptr_t>(c), 1);
}

void TextField::Composition(std::string_view utf8, int32_t cursor) {
  // The message points at this local, so a handler that keeps the composition has to copy it
  // before returning.
  const TextFieldComposition composition{std::string(utf8), cursor};
  Send(WM_IME_COMPOSITION, 0, reinterpret_cast<intptr_t>(&composition));
}

void TextField::FocusChanged(bool focused) { Send(focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0); }

void TextField::PointerOver(bool over) {
  if (over) {
    cursorBefore_ = SDL_GetCursor();
  } else if (cursorBefore_ != nullptr) {
    // Puts the old cursor back if the I-beam is still shown; one set by someone else in the
    // meantime stays.
    if (SDL_GetCursor() == ibeam_) SDL_SetCursor(cursorBefore_);
    cursorBefore_ = nullptr;
  }
}

// Returns whether the field has to be redrawn, not whether the key was known: Ctrl+C gives false.
bool TextField::KeyDown(int vk) {
  const bool shift = KeyModifierHeld(VK_SHIFT);
  const bool ctrl = KeyModifierHeld(VK_CONTROL);
  // With Shift the caret moves alone and the selection grows or shrinks. Without it a selection
  // collapses to an edge: anchor 2 and caret 5 end at 2 on Left and at 5 on Right.
  const auto move = [&](size_t to, size_t collapsed) {
    if (shift) {
      caret_ = to;
    } else {
      anchor_ = caret_ = anchor_ != caret_ ? collapsed : to;
    }
    return true;
  };
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
      return move(caret_ > 0 ? caret_ - 1 : 0, SelectionStart());
    case VK_RIGHT:
    case VK_DOWN:
      return move(std::min(caret_ + 1, text_.size()), SelectionEnd());
    case VK_HOME:
      return move(0, 0);
    case VK_END:
      return move(text_.size(), text_.size());
    case VK_BACK:
      if (SelectionRemove()) return true;
      if (caret_ == 0) return false;
      // Caret 3 erases index 2 and becomes 2; the anchor follows so that no selection appears.
      text_.erase(--caret_, 1);
      anchor_ = caret_;
      return true;
    case VK_DELETE:
      // Shift+Delete cuts, so the copy has to come before the removal.
      if (shift) Copy();
      if (SelectionRemove()) return true;
      if (caret_ >= text_.size()) return false;
      text_.erase(caret_, 1);
      return true;
    case VK_INSERT:
      if (ctrl) Copy();
      if (shift) {
        char* pasted = SDL_GetClipboardText();
        const bool done = pasted != nullptr && Insert(Utf8ToUtf32(pasted));
        SDL_free(pasted);
        return done;
      }
      return false;
    default:
      break;
  }
  if (!ctrl || shift) return false;
  switch (vk) {
    case 'A':
      anchor_ = 0;
      caret_ = text_.size();
      return true;
    case 'C':
      Copy();
      return false;
    case 'X':
      Copy();
      return SelectionRemove();
    case 'V': {
      char* pasted = SDL_GetClipboardText();
      const bool done = pasted != nullptr && Insert(Utf8ToUtf32(pasted));
      SDL_free(pasted);
      return done;
    }
    default:
      return false;
  }
}

intptr_t TextField::DefaultProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      if (KeyDown(static_cast<int>(wParam))) Changed();
      return 0;
    case WM_CHAR:
      if (Insert(std::u32string(1, static_cast<char32_t>(wParam)))) Changed();
      return 0;
    case WM_IME_COMPOSITION: {
      const auto* composition = reinterpret_cast<const TextFieldComposition*>(lParam);
      if (composition == nullptr) return 0;
      // The new composition replaces the former one, so an empty one ends it; text_ is untouched
      // until characters arrive as WM_CHAR.
      composition_ = Utf8ToUtf32(composition->utf8);
      // Keeps the loop in Render that walks up to the cursor within composition_.
      compositionCursor_ = std::clamp<int32_t>(composition->cursor, 0, static_cast<int32_t>(composition_.size()));
      fonts_.TextAdd(composition->utf8);
      Changed();
      return 0;
    }
    case WM_SETCURSOR:
      if (ibeam_ == nullptr) ibeam_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
      if (ibeam_ != nullptr) SDL_SetCursor(ibeam_);
      return 1;
    case WM_LBUTTONDOWN: {
      FocusTake();
      const size_t at = PositionAt(static_cast<float>(LParamX(lParam)));
      if ((wParam & MK_SHIFT) == 0) anchor_ = at;
      caret_ = at;
      dragging_ = true;
      Changed();
      return 0;
    }
    case WM_MOUSEMOVE:
      // dragging_ says that the press was on this field; MK_LBUTTON keeps a drag from going on
      // when its release never arrived.
      if (dragging_ && (wParam & MK_LBUTTON) != 0) {
        const size_t at = PositionAt(static_cast<float>(LParamX(lParam)));
        if (at != caret_) {
          caret_ = at;
          Changed();
        }
      }
      return 0;
    case WM_LBUTTONUP:
      dragging_ = false;
      return 0;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      FocusTake();
      return 0;
    case WM_SETFOCUS:
      Changed();
      return 0;
    case WM_KILLFOCUS:
      dragging_ = false;
      composition_.clear();
      compositionCursor_ = 0;
      Changed();
      return 0;
    default:
      return 0;
  }
}

// ---- drawing -----------------------------------------------------------------------

void TextField::InputRectTell() const {
  VideoWindow* window = Window();
  if (window == nullptr || !Focused()) return;
  SDL_Renderer* renderer = VideoWindowRenderer(*window);
  if (renderer == nullptr) return;
  // The input method's window goes under the caret, in window pixels.
  const float x = static_cast<float>(X()) + Span(0, caret_);
  const float y = static_cast<float>(Y());
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  SDL_RenderLogicalToWindow(renderer, x, y, &left, &top);
  SDL_RenderLogicalToWindow(renderer, x + 1.0f, y + LineHeight(), &right, &bottom);
  // Both corners are converted because the picture may be scaled in the window; scaled down they
  // can fall on one pixel, so each side is kept at 1 or more.
  SDL_Rect rect{left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
  SDL_SetTextInputRect(&rect);
}

void TextField::Changed() {
  InputRectTell();
  if (VideoWindow* window = Window()) window->Present();
}

void TextField::Render() {
  VideoWindow* window = Window();
  if (window == nullptr || Width() <= 0 || Height() <= 0) return;
  ImFont* font = fonts_.Font();
  if (font == nullptr || !fonts_.TextureReady(*window)) return;
  UiContextUse use(context_);
  ImGuiIO& io = ImGui::GetIO();
  // X() and Y() are picture pixels, so the ImGui display takes the picture's size; without a
  // picture it takes the window's.
  if (window->HasPicture()) {
    io.DisplaySize = ImVec2(static_cast<float>(window->PictureWidth()), static_cast<float>(window->PictureHeight()));
  } else {
    int32_t width = 0;
    int32_t height = 0;
    window->SizeGet(width, height);
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  }
  // ImGui wants a step above zero; nothing drawn here depends on time.
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImDrawList& draw = *ImGui::GetBackgroundDrawList();
  const float size = fonts_.PixelSize();
  const float top = static_cast<float>(Y());
  const float left = static_cast<float>(X());
  const float line = LineHeight();
  const ImU32 ink = ColorOf(textColor_);
  draw.PushClipRect(ImVec2(left, top), ImVec2(left + static_cast<float>(Width()), top + static_cast<float>(Height())),
                    true);
  const auto text = [&](float x, size_t from, size_t to) {
    if (to <= from) return;
    const std::string part = Utf32ToUtf8(std::u32string_view(text_).substr(from, to - from));
    draw.AddText(font, size, ImVec2(x, top), ink, part.c_str(), part.c_str() + part.size());
  };
  float caretX = left + Span(0, caret_);
  if (composition_.empty()) {
    // A text of 6 with 2 to 4 selected is drawn as the runs 0-2, 2-4 and 4-6; the filled box goes
    // before the middle run so that the ink lies on top.
    const size_t start = SelectionStart();
    const size_t end = SelectionEnd();
    const float startX = left + Span(0, start);
    const float endX = left + Span(0, end);
    text(left, 0, start);
    if (end > start) {
      draw.AddRectFilled(ImVec2(startX, top), ImVec2(endX, top + line), ColorOf(selectionColor_));
      text(startX, start, end);
    }
    text(endX, end, text_.size());
  } else {
    // The composition stands at the caret, underlined, until it is committed.
    text(left, 0, caret_);
    // The text after the caret moves right by the composition's width for this drawing; text_ and
    // the selection stay as they are, the selection unmarked.
    const std::string composing = Utf32ToUtf8(composition_);
    float width = 0.0f;
    for (char32_t c : composition_) width += Advance(c);
    draw.AddText(font, size, ImVec2(caretX, top), ink, composing.c_str(), composing.c_str() + composing.size());
    draw.AddRectFilled(ImVec2(caretX, top + line - 2.0f), ImVec2(caretX + width, top + line - 1.0f), ink);
    text(caretX + width, caret_, text_.size());
    // Moved after the drawing above, which still needs caretX as the left edge of the composition.
    for (int32_t i = 0; i < compositionCursor_; ++i) caretX += Advance(composition_[static_cast<size_t>(i)]);
  }
  if (Focused())
    draw.AddRectFilled(ImVec2(std::floor(caretX), top), ImVec2(std::floor(caretX) + 1.0f, top + line), ink);
  draw.PopClipRect();
  ImGui::Render();
  // The draw data belongs to the context and holds until its next NewFrame.
  if (const ImDrawData* data = ImGui::GetDrawData()) UiDrawDataDraw(*window, *data);
}

void TextField::HostGone() {
  fonts_.TextureRelease();
  VideoChild::HostGone();
}

}  // namespace kiru
