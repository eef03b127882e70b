#include "platform/messagebox_drawn.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/video.h"

namespace kiru {

namespace {

constexpr float kFontPixels = 16.0f;
constexpr float kPad = 14.0f;
constexpr float kIconSide = 32.0f;
constexpr float kIconGap = 12.0f;
constexpr float kTextWidthMax = 460.0f;
constexpr float kButtonGap = 8.0f;
constexpr float kButtonWidthMin = 88.0f;
constexpr float kRowGap = 16.0f;
// How long the box sleeps between frames when nothing happens; input and
// the loop's own work wake it sooner.
constexpr uint32_t kIdleWaitMs = 50;
// Frames drawn before the box waits for input: the first lays it out.
constexpr int kSettleFrames = 2;

struct Button {
  int id;
  const char* label;
  int letter;  // the key that presses it, or 0
};

Button ButtonOf(int id) {
  switch (id) {
    case IDCANCEL:
      return {IDCANCEL, "キャンセル", 0};
    case IDABORT:
      return {IDABORT, "中止(A)", 'A'};
    case IDRETRY:
      return {IDRETRY, "再試行(R)", 'R'};
    case IDIGNORE:
      return {IDIGNORE, "無視(I)", 'I'};
    case IDYES:
      return {IDYES, "はい(Y)", 'Y'};
    case IDNO:
      return {IDNO, "いいえ(N)", 'N'};
    default:
      return {IDOK, "OK", 0};
  }
}

std::vector<Button> ButtonsOf(uint32_t flags) {
  std::vector<Button> buttons;
  for (int id : MessageBoxButtonIds(flags)) buttons.push_back(ButtonOf(id));
  return buttons;
}

// Esc and the close box: Cancel where the box has it, OK in a box of OK
// alone, nothing otherwise.
int EscapeAnswer(const std::vector<Button>& buttons) {
  for (const Button& b : buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  return buttons.size() == 1 ? buttons[0].id : 0;
}

// A box that has to end without a choice (its window went, or the process
// ends): the answer that asks for nothing more, Cancel or Ignore where it
// has one, else its default answer.
int EndAnswer(uint32_t flags, const std::vector<Button>& buttons) {
  for (int way : {IDCANCEL, IDIGNORE}) {
    for (const Button& b : buttons) {
      if (b.id == way) return way;
    }
  }
  return MessageBoxDefaultAnswer(flags);
}

enum class Icon { kNone, kError, kQuestion, kWarning, kInformation };

Icon IconOf(uint32_t flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      return Icon::kError;
    case MB_ICONQUESTION:
      return Icon::kQuestion;
    case MB_ICONWARNING:
      return Icon::kWarning;
    case MB_ICONINFORMATION:
      return Icon::kInformation;
    default:
      return Icon::kNone;
  }
}

// The icons, drawn in a square of kIconSide at `at`.
void IconDraw(ImDrawList& draw, Icon icon, ImVec2 at) {
  const float s = kIconSide;
  const ImVec2 c(at.x + s / 2, at.y + s / 2);
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  switch (icon) {
    case Icon::kNone:
      return;
    case Icon::kWarning: {
      const ImVec2 top(c.x, at.y + 1), right(at.x + s - 1, at.y + s - 3), left(at.x + 1, at.y + s - 3);
      draw.AddTriangleFilled(top, right, left, IM_COL32(250, 200, 30, 255));
      draw.AddTriangle(top, right, left, IM_COL32(120, 90, 0, 255), 1.5f);
      const ImU32 black = IM_COL32(20, 20, 20, 255);
      draw.AddRectFilled(ImVec2(c.x - 1.7f, at.y + 10), ImVec2(c.x + 1.7f, at.y + s - 12), black, 1.0f);
      draw.AddCircleFilled(ImVec2(c.x, at.y + s - 8), 2.2f, black);
      return;
    }
    case Icon::kError:
      draw.AddCircleFilled(c, s / 2 - 1, IM_COL32(210, 40, 40, 255));
      draw.AddLine(ImVec2(c.x - 7, c.y - 7), ImVec2(c.x + 7, c.y + 7), white, 3.5f);
      draw.AddLine(ImVec2(c.x + 7, c.y - 7), ImVec2(c.x - 7, c.y + 7), white, 3.5f);
      return;
    case Icon::kInformation:
      draw.AddCircleFilled(c, s / 2 - 1, IM_COL32(30, 100, 210, 255));
      draw.AddCircleFilled(ImVec2(c.x, at.y + 9), 2.5f, white);
      draw.AddRectFilled(ImVec2(c.x - 2, at.y + 14), ImVec2(c.x + 2, at.y + s - 7), white);
      return;
    case Icon::kQuestion: {
      draw.AddCircleFilled(c, s / 2 - 1, IM_COL32(30, 100, 210, 255));
      const float pi = 3.14159265f;
      draw.PathArcTo(ImVec2(c.x, c.y - 4), 5.5f, pi, 2.5f * pi, 16);
      draw.PathLineTo(ImVec2(c.x, c.y + 4));
      draw.PathStroke(white, 0, 3.0f);
      draw.AddCircleFilled(ImVec2(c.x, c.y + 9), 2.2f, white);
      return;
    }
  }
}

// Where everything goes, in the box's own coordinates (0, 0 its top left,
// under the title bar when it has one).
struct Layout {
  float width = 0;
  float height = 0;  // without the title bar
  float title = 0;   // title bar height (a box over a window has one)
  float textX = 0;
  float textY = 0;
  float textWidth = 0;  // where the text wraps
  float iconY = 0;
  float buttonsX = 0;
  float buttonsY = 0;
  float buttonHeight = 0;
  std::vector<float> buttonWidths;
};

Layout LayoutOf(const ModalUi& ui, const std::string& text, const std::vector<Button>& buttons, bool icon,
                bool titleBar) {
  Layout l;
  ImFont* font = ui.Font();
  const float size = ui.PixelSize();
  const ImGuiStyle style;  // the defaults the UI's style starts from
  l.title = titleBar ? size + style.FramePadding.y * 2 : 0.0f;
  float wrap = kTextWidthMax;
  if (titleBar) {
    // Over a window the box fits in the picture.
    const float room = ui.DisplayWidth() - 2 * kPad - 24 - (icon ? kIconSide + kIconGap : 0);
    wrap = std::clamp(room, 120.0f, kTextWidthMax);
  }
  const ImVec2 textSize = font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str(), text.c_str() + text.size());
  l.textWidth = wrap;
  const float contentHeight = std::max(icon ? kIconSide : 0.0f, std::ceil(textSize.y));
  const float contentWidth = (icon ? kIconSide + kIconGap : 0.0f) + std::ceil(textSize.x);
  l.buttonHeight = std::ceil(size + style.FramePadding.y * 2 + 6);
  float row = 0;
  for (const Button& b : buttons) {
    const float labelWidth = font->CalcTextSizeA(size, FLT_MAX, 0.0f, b.label).x;
    l.buttonWidths.push_back(std::max(kButtonWidthMin, std::ceil(labelWidth) + 24));
    row += l.buttonWidths.back();
  }
  row += kButtonGap * static_cast<float>(buttons.size() - 1);
  l.width = std::ceil(std::max({contentWidth, row, 160.0f}) + 2 * kPad);
  l.height = kPad + contentHeight + kRowGap + l.buttonHeight + kPad;
  l.textX = kPad + (icon ? kIconSide + kIconGap : 0.0f);
  l.textY = kPad + std::floor((contentHeight - textSize.y) / 2);
  l.iconY = kPad + std::floor((contentHeight - kIconSide) / 2);
  l.buttonsX = std::floor((l.width - row) / 2);
  l.buttonsY = kPad + contentHeight + kRowGap;
  return l;
}

// One frame of the box; returns the answer once there is one, else 0.
int BoxFrame(const std::string& caption, const std::string& text, const std::vector<Button>& buttons, Icon icon,
             const Layout& l, bool ownWindow, size_t& focused) {
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 size(l.width, l.height + l.title);
  // Centred over the picture; a box larger than the picture keeps its top
  // left (the caption and the start of the text) in sight.
  const ImVec2 origin = ownWindow ? ImVec2(0, 0)
                                  : ImVec2(std::max(0.0f, std::floor((io.DisplaySize.x - size.x) / 2)),
                                           std::max(0.0f, std::floor((io.DisplaySize.y - size.y) / 2)));
  ImGui::SetNextWindowPos(origin);
  ImGui::SetNextWindowSize(ownWindow ? io.DisplaySize : size);
  ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoScrollWithMouse;
  if (ownWindow) flags |= ImGuiWindowFlags_NoTitleBar;
  // The caption is the box's own window's title; over another window it is
  // the title bar's text.
  const std::string name = (ownWindow ? std::string() : caption) + "###kiru-messagebox";
  ImGui::Begin(name.c_str(), nullptr, flags);
  const ImVec2 at = ImGui::GetWindowPos();
  const float top = ownWindow ? 0.0f : l.title;
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  IconDraw(draw, icon, ImVec2(at.x + kPad, at.y + top + l.iconY));

  ImGui::SetCursorPos(ImVec2(l.textX, top + l.textY));
  ImGui::PushTextWrapPos(l.textX + l.textWidth);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();

  int answer = 0;
  float x = l.buttonsX;
  for (size_t i = 0; i < buttons.size(); ++i) {
    ImGui::SetCursorPos(ImVec2(x, top + l.buttonsY));
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button(buttons[i].label, ImVec2(l.buttonWidths[i], l.buttonHeight))) answer = buttons[i].id;
    ImGui::PopID();
    if (i == focused) {
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      draw.AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), IM_COL32(0, 90, 200, 255), 2.0f, 0,
                   2.0f);
    }
    x += l.buttonWidths[i] + kButtonGap;
  }

  const size_t count = buttons.size();
  if (ImGui::IsKeyPressed(VK_TAB)) {
    focused = io.KeyShift ? (focused + count - 1) % count : (focused + 1) % count;
  }
  if (ImGui::IsKeyPressed(VK_RIGHT) || ImGui::IsKeyPressed(VK_DOWN)) focused = (focused + 1) % count;
  if (ImGui::IsKeyPressed(VK_LEFT) || ImGui::IsKeyPressed(VK_UP)) focused = (focused + count - 1) % count;
  if (ImGui::IsKeyPressed(VK_RETURN, false) || ImGui::IsKeyPressed(VK_SPACE, false)) answer = buttons[focused].id;
  if (ImGui::IsKeyPressed(VK_ESCAPE, false) && EscapeAnswer(buttons) != 0) answer = EscapeAnswer(buttons);
  for (const Button& b : buttons) {
    if (b.letter != 0 && ImGui::IsKeyPressed(b.letter, false)) answer = b.id;
  }
  ImGui::End();
  ImGui::PopStyleVar();
  return answer;
}

// ---- fonts --------------------------------------------------------------------

struct FontChoice {
  std::mutex mutex;
  std::vector<std::string> faces;
  bool resolved = false;
  std::vector<FontFile> files;
};

FontChoice& Fonts() {
  static FontChoice* fonts = new FontChoice;
  return *fonts;
}

// The windows of the boxes up now, bottom first (main thread).
std::vector<VideoWindow*>& BoxWindows() {
  static std::vector<VideoWindow*>* windows = new std::vector<VideoWindow*>;
  return *windows;
}

}  // namespace

std::vector<FontFile> DrawnBoxFontFiles() {
  FontChoice& f = Fonts();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (!f.resolved) {
    f.files = UiFontFilesFind(f.faces);
    f.resolved = true;
  }
  return f.files;
}

VideoWindow* MessageBoxWindowTop() {
  for (auto it = BoxWindows().rbegin(); it != BoxWindows().rend(); ++it) {
    if (VideoWindowExists(*it)) return *it;
  }
  return nullptr;
}

void MessageBoxFontFacesSet(const std::vector<std::string>& utf8Faces) {
  FontChoice& f = Fonts();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.faces == utf8Faces && f.resolved) return;
  f.faces = utf8Faces;
  f.resolved = false;
}

int DrawnBoxShow(MessageTarget* owner, const std::string& caption, const std::string& text, uint32_t flags) {
  if (!IsMainThread() || !PlatformInit()) return 0;
  const std::vector<Button> buttons = ButtonsOf(flags);
  const Icon icon = IconOf(flags);

  VideoWindow* host = VideoWindowOf(owner);
  if (host != nullptr && (!host->HasPicture() || !host->Shown())) host = nullptr;
  if (host == nullptr) host = VideoWindowForBoxes();
  // Without a window to draw over, the box has one of its own.
  std::unique_ptr<VideoWindow> own;
  if (host == nullptr) {
    own.reset(VideoWindow::Create(nullptr, caption, 0, 0, 320, 120, VideoWindowStyle{}));
    if (own == nullptr) return 0;
    host = own.get();
  }

  std::vector<std::string> texts = {caption, text};
  for (const Button& b : buttons) texts.emplace_back(b.label);
  int answer = 0;
  {
    ModalUi ui(*host, DrawnBoxFontFiles(), kFontPixels, texts);
    const Layout layout = LayoutOf(ui, text, buttons, icon != Icon::kNone, own == nullptr);
    if (own != nullptr) {
      own->SizeSet(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height));
      own->Centre();
      own->Show();
      own->Raise();
    }
    const bool cursorShown = CursorShown();
    CursorShow(true);
    BoxWindows().push_back(host);
    // The focus starts on the default button, the answer a headless box
    // takes too.
    size_t focused = 0;
    while (focused + 1 < buttons.size() && buttons[focused].id != MessageBoxDefaultAnswer(flags)) ++focused;
    for (int frames = 0; answer == 0; ++frames) {
      const bool busy = ui.InputPending() || frames < kSettleFrames;
      if (!MessagePumpWait(busy ? 0 : kIdleWaitMs) || ui.Window() == nullptr) {
        answer = EndAnswer(flags, buttons);
        break;
      }
      ui.Frame([&] { answer = BoxFrame(caption, text, buttons, icon, layout, own != nullptr, focused); });
      if (ui.CloseTaken() && own != nullptr && answer == 0) answer = EscapeAnswer(buttons);
      if (ui.Window() == nullptr && answer == 0) answer = EndAnswer(flags, buttons);
    }
    CursorShow(cursorShown);
    BoxWindows().pop_back();
  }
  // The window the box was over shows its picture alone again.
  if (own == nullptr && VideoWindowExists(host)) host->Present();
  return answer;
}

}  // namespace kiru
