/*
 * Shows a Dialog in its own window and turns pointer and key input into calls on it.
 * DrawnDialogRun creates the window, measures the texts, lets DialogLayoutCompute convert dialog
 * units to pixels, and then loops until the dialog has ended: wait for messages, draw a frame,
 * handle a close. DialogFrame both paints the controls and reads the input of that frame, so the
 * procedure runs from inside the drawing pass. Focus, hover and the count of settled frames live
 * in a DrawnState that outlasts the frames, and the test driver's host reads the count from it.
 */
#include "platform/dialog_drawn.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "platform/dialog.h"
#include "platform/messagebox.h"
#include "platform/messagebox_drawn.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/test_driver.h"
#include "platform/video.h"

namespace kiru {

namespace {

// The font, the text measurements and the layout's line height all use this size; they must agree
// or the texts no longer fit their controls.
constexpr float kFontPixels = 14.0f;
// How long the dialog sleeps between frames when nothing happens; input and
// the loop's own work wake it sooner.
constexpr uint32_t kIdleWaitMs = 50;
// The first passes of the loop poll instead of sleeping, so the window gets its opening frames at
// once.
constexpr int kSettleFrames = 2;

const ImU32 kFace = IM_COL32(240, 240, 240, 255);
const ImU32 kText = IM_COL32(0, 0, 0, 255);
const ImU32 kFrame = IM_COL32(51, 51, 51, 255);
const ImU32 kGroupLine = IM_COL32(200, 200, 200, 255);
const ImU32 kButtonFace = IM_COL32(225, 225, 225, 255);
const ImU32 kButtonBorder = IM_COL32(173, 173, 173, 255);
const ImU32 kHotFace = IM_COL32(229, 241, 251, 255);
const ImU32 kHotBorder = IM_COL32(0, 120, 215, 255);
const ImU32 kPressedFace = IM_COL32(204, 228, 247, 255);
const ImU32 kPressedBorder = IM_COL32(0, 84, 153, 255);
const ImU32 kWhite = IM_COL32(255, 255, 255, 255);

// Dialog::Click ignores id -1, so a control without an id gets neither focus nor a hit area here.
bool Focusable(const DialogControl& c) { return c.kind != DialogControlKind::kGroupBox && c.id != -1; }
bool IsPushButton(const DialogControl& c) {
  return c.kind == DialogControlKind::kPushButton || c.kind == DialogControlKind::kDefaultPushButton;
}

// The radio group of control i: [first, end).
void RadioGroup(const std::vector<DialogControl>& controls, size_t i, size_t& first, size_t& end) {
  // Walks back until a button marked groupStart or a control of another kind. With radio buttons
  // at 3 to 6 and starts at 3 and 5, control 4 gives [3, 5).
  first = i;
  while (first > 0 && !controls[first].groupStart && controls[first - 1].kind == DialogControlKind::kRadioButton) {
    --first;
  }
  // Starting one past the first button keeps that button's own groupStart from ending the group at
  // once.
  end = first + 1;
  while (end < controls.size() && controls[end].kind == DialogControlKind::kRadioButton && !controls[end].groupStart) {
    ++end;
  }
}

// The controls Tab stops at, in order: every focusable one, a radio group
// once (at its checked button, else its first).
std::vector<size_t> TabStops(const Dialog& dialog) {
  const std::vector<DialogControl>& controls = dialog.Template().controls;
  std::vector<size_t> stops;
  for (size_t i = 0; i < controls.size(); ++i) {
    const DialogControl& c = controls[i];
    if (!Focusable(c)) continue;
    if (c.kind != DialogControlKind::kRadioButton) {
      stops.push_back(i);
      continue;
    }
    size_t first = 0;
    size_t end = 0;
    RadioGroup(controls, i, first, end);
    // Stays at the first button when none is checked, so the group can still be reached with Tab.
    size_t stop = first;
    for (size_t j = first; j < end; ++j) {
      if (dialog.Checked(controls[j].id)) stop = j;
    }
    // The outer loop meets each button of the group; only the one that is the stop adds itself,
    // which gives the group a single entry.
    if (stop == i) stops.push_back(i);
  }
  return stops;
}

// Carried from one frame to the next. The frame count rises only for frames with no input left
// waiting, not for every frame drawn.
struct DrawnState {
  size_t focus = 0;  // control index
  int hovered = -1;  // id of the control under the pointer
  uint64_t frames = 0;
};

// Draws one-pixel dots on every second pixel, inside the rectangle: an edge from 10 to 15 gets
// dots at 10, 12 and 14.
void DashedRect(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 colour) {
  for (float x = min.x; x < max.x; x += 2) {
    draw.AddRectFilled(ImVec2(x, min.y), ImVec2(x + 1, min.y + 1), colour);
    draw.AddRectFilled(ImVec2(x, max.y - 1), ImVec2(x + 1, max.y), colour);
  }
  for (float y = min.y; y < max.y; y += 2) {
    draw.AddRectFilled(ImVec2(min.x, y), ImVec2(min.x + 1, y + 1), colour);
    draw.AddRectFilled(ImVec2(max.x - 1, y), ImVec2(max.x, y + 1), colour);
  }
}

// Only paints: the check state comes from the dialog and the pointer state from the caller. Held
// takes precedence over hovered in the face colours.
void ControlDraw(ImDrawList& draw, ImFont* font, const Dialog& dialog, const DialogControl& c,
                 const DialogPixelLayout& layout, const DialogPixelRect& r, ImVec2 origin, bool hovered, bool held,
                 bool focused) {
  const float size = kFontPixels;
  const ImVec2 min(origin.x + r.x, origin.y + r.y);
  const ImVec2 max(min.x + r.width, min.y + r.height);
  const char* text = c.text.c_str();
  const ImVec2 textSize = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  switch (c.kind) {
    case DialogControlKind::kGroupBox: {
      const float lineY = std::floor(min.y + size / 2);
      // The frame starts at half the text height so that the caption sits on its top line. The
      // patch of face colour then breaks the line behind the caption, so the order line, patch,
      // text matters. The inside is not filled, which leaves controls drawn earlier visible.
      draw.AddRect(ImVec2(min.x, lineY), max, kGroupLine);
      const ImVec2 at(min.x + 8, min.y);
      draw.AddRectFilled(ImVec2(at.x - 2, min.y), ImVec2(at.x + textSize.x + 2, min.y + size), kFace);
      draw.AddText(font, size, at, kText, text);
      return;
    }
    case DialogControlKind::kPushButton:
    case DialogControlKind::kDefaultPushButton: {
      // The default button keeps its heavy border even while the focus is elsewhere; the dashed
      // rectangle is what tells the focused one apart.
      const bool strong = c.id == dialog.DefaultId() || focused;
      const ImU32 face = held ? kPressedFace : hovered ? kHotFace : kButtonFace;
      const ImU32 border = held ? kPressedBorder : (hovered || strong) ? kHotBorder : kButtonBorder;
      draw.AddRectFilled(min, max, face);
      draw.AddRect(min, max, border, 0.0f, 0, strong ? 2.0f : 1.0f);
      // Rounding down puts the text on whole pixels: a 75 pixel button with a 30 pixel text starts
      // it 22 pixels in, not 22.5.
      const ImVec2 at(std::floor(min.x + (r.width - textSize.x) / 2), std::floor(min.y + (r.height - size) / 2));
      draw.AddText(font, size, at, kText, text);
      if (focused) DashedRect(draw, ImVec2(min.x + 3, min.y + 3), ImVec2(max.x - 3, max.y - 3), kText);
      return;
    }
    case DialogControlKind::kRadioButton:
    case DialogControlKind::kCheckBox: {
      const float side = layout.indicator;
      const ImVec2 box(min.x, std::floor(min.y + (r.height - side) / 2));
      const ImU32 fill = held ? kPressedFace : kWhite;
      const ImU32 border = hovered ? kHotBorder : kFrame;
      const bool on = dialog.Checked(c.id);
      if (c.kind == DialogControlKind::kRadioButton) {
        const ImVec2 centre(box.x + side / 2, box.y + side / 2);
        draw.AddCircleFilled(centre, side / 2, fill, 24);
        // Half a pixel less radius keeps the one-pixel outline within the filled disc.
        draw.AddCircle(centre, side / 2 - 0.5f, border, 24);
        if (on) draw.AddCircleFilled(centre, side / 4, kText, 16);
      } else {
        draw.AddRectFilled(box, ImVec2(box.x + side, box.y + side), fill);
        draw.AddRect(box, ImVec2(box.x + side, box.y + side), border);
        if (on) {
          // The tick's corners are fractions of the box's side, so it scales with the indicator.
          const ImVec2 points[3] = {ImVec2(box.x + side * 0.2f, box.y + side * 0.5f),
                                    ImVec2(box.x + side * 0.42f, box.y + side * 0.72f),
                                    ImVec2(box.x + side * 0.8f, box.y + side * 0.28f)};
          draw.AddPolyline(points, 3, kText, 0, 1.8f);
        }
      }
      const ImVec2 at(box.x + side + layout.gap, std::floor(min.y + (r.height - size) / 2));
      draw.AddText(font, size, at, kText, text);
      if (focused) {
        DashedRect(draw, ImVec2(at.x - 1, at.y - 1), ImVec2(at.x + textSize.x + 1, at.y + size + 1), kText);
      }
      return;
    }
  }
}

// The next (or previous) radio button of the focused one's group.
size_t RadioStep(const std::vector<DialogControl>& controls, size_t i, bool forward) {
  size_t first = 0;
  size_t end = 0;
  RadioGroup(controls, i, first, end);
  // Going back adds n - 1 instead of subtracting one, since the indices are unsigned. In the group
  // [3, 6), back from 3 gives 3 + (0 + 2) % 3 = 5.
  const size_t n = end - first;
  return first + (i - first + (forward ? 1 : n - 1)) % n;
}

size_t StopStep(const Dialog& dialog, size_t focus, bool forward) {
  const std::vector<size_t> stops = TabStops(dialog);
  // Also keeps the remainder below from dividing by zero when nothing in the dialog can take the
  // focus.
  if (stops.empty()) return focus;
  size_t at = 0;
  for (size_t k = 0; k < stops.size(); ++k) {
    if (stops[k] == focus) at = k;
  }
  // A focus on a radio button that is not its group's stop counts as the stop.
  const auto found = std::find(stops.begin(), stops.end(), focus);
  if (found == stops.end()) {
    for (size_t k = 0; k < stops.size(); ++k) {
      if (stops[k] < focus) at = k;
    }
  }
  // Wraps at both ends: with stops 0, 2 and 5, forward from 5 gives 0 and back from 0 gives 5.
  return stops[(at + (forward ? 1 : stops.size() - 1)) % stops.size()];
}

// One pass: controls and pointer first, then hover notices, then at most one key action. A click
// may end the dialog halfway through, so the later steps test for that, while the pass itself runs
// on to close the ImGui window and restore the style.
void DialogFrame(Dialog& dialog, ImFont* font, const DialogPixelLayout& layout, DrawnState& st) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kFace);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("###kiru-dialog", nullptr, flags);
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetWindowPos();
  const std::vector<DialogControl>& controls = dialog.Template().controls;

  int hoveredNow = -1;
  for (size_t i = 0; i < controls.size() && i < layout.controls.size(); ++i) {
    const DialogControl& c = controls[i];
    const DialogPixelRect& r = layout.controls[i];
    bool hovered = false;
    bool held = false;
    // ImGui asserts on an invisible button without a size, so an empty rectangle is painted but
    // not offered as a target.
    if (Focusable(c) && r.width > 0 && r.height > 0) {
      ImGui::SetCursorPos(ImVec2(r.x, r.y));
      // The buttons share one label; the index keeps their ImGui ids distinct, without which a
      // press on one could not be told from another.
      ImGui::PushID(static_cast<int>(i));
      const bool clicked = ImGui::InvisibleButton("control", ImVec2(r.width, r.height));
      // Both queries refer to the item submitted last, so they must come right after the button.
      hovered = ImGui::IsItemHovered();
      held = ImGui::IsItemActive();
      ImGui::PopID();
      if (hovered) hoveredNow = c.id;
      if (clicked && !dialog.Ended()) {
        // Moved before the click so that the procedure already runs with the clicked control
        // focused.
        st.focus = i;
        dialog.Click(c.id);
      }
    }
    // Painted after the click, so this control shows its new state in the same frame. Controls
    // painted earlier in the pass, such as another radio button losing its check, follow in the
    // next one.
    ControlDraw(draw, font, dialog, c, layout, r, origin, hovered, held, i == st.focus);
  }

  // The system's buttons tell the dialog when the pointer comes or goes.
  if (hoveredNow != st.hovered) {
    const int left = st.hovered;
    // Stored before the procedure is called. Going from control 5 to control 7 notifies 5 and then
    // 7; going onto bare background notifies only 5.
    st.hovered = hoveredNow;
    if (left != -1) dialog.Notify(left);
    if (hoveredNow != -1) dialog.Notify(hoveredNow);
  }

  if (!dialog.Ended() && st.focus < controls.size()) {
    const DialogControl& focused = controls[st.focus];
    const bool radio = focused.kind == DialogControlKind::kRadioButton;
    // ImGui's key indices are virtual key codes here. Tab and the arrows repeat while held down;
    // Space, Return and Esc pass false below and act once per press.
    const bool forward = ImGui::IsKeyPressed(VK_RIGHT) || ImGui::IsKeyPressed(VK_DOWN);
    const bool back = ImGui::IsKeyPressed(VK_LEFT) || ImGui::IsKeyPressed(VK_UP);
    if (ImGui::IsKeyPressed(VK_TAB)) {
      st.focus = StopStep(dialog, st.focus, !io.KeyShift);
    } else if (forward || back) {
      if (radio) {
        st.focus = RadioStep(controls, st.focus, forward);
        // An arrow inside a group acts as a click on the button reached, so the procedure hears
        // WM_COMMAND for it.
        dialog.Click(controls[st.focus].id);
      } else {
        st.focus = StopStep(dialog, st.focus, forward);
      }
    } else if (ImGui::IsKeyPressed(VK_SPACE, false)) {
      dialog.Click(focused.id);
    } else if (ImGui::IsKeyPressed(VK_RETURN, false)) {
      // With the focus on a check box or radio button, -1 sends Return to the default button.
      dialog.Return(IsPushButton(focused) ? focused.id : -1);
    } else if (ImGui::IsKeyPressed(VK_ESCAPE, false)) {
      dialog.Escape();
    }
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

// The driver's view of the dialog while it is up: input queued for its
// window as a player's, its frames counted, its window captured.
class DialogDriverHost : public DriverHost {
 public:
  // Keeps references only: the window and the state must outlive the host, and DrawnDialogRun pops
  // it from the driver before either goes.
  DialogDriverHost(VideoWindow& window, const DrawnState& state) : window_(window), state_(state) {}

  void KeyEvent(int virtualKey, bool down) override {
    VideoInput input;
    input.kind = down ? VideoInputKind::kKeyDown : VideoInputKind::kKeyUp;
    input.virtualKey = virtualKey;
    // A second press without a release between them is marked as a repeat, as from a key held
    // down. The mask keeps the index inside the 256 entries, so codes with the same low byte share
    // one.
    input.repeat = down && held_[virtualKey & 0xFF];
    held_[virtualKey & 0xFF] = down;
    VideoInputQueue(window_, input);
  }
  void MouseMove(int32_t x, int32_t y) override {
    VideoInput input;
    input.kind = VideoInputKind::kMouseMove;
    input.x = x;
    input.y = y;
    VideoInputQueue(window_, input);
  }
  void MouseButton(int32_t x, int32_t y, DriverButton button, bool down) override {
    VideoInput input;
    input.kind = down ? VideoInputKind::kButtonDown : VideoInputKind::kButtonUp;
    input.virtualKey = button == DriverButton::kLeft    ? kVideoButtonLeft
                       : button == DriverButton::kRight ? kVideoButtonRight
                                                        : kVideoButtonMiddle;
    input.x = x;
    input.y = y;
    VideoInputQueue(window_, input);
  }
  void Wheel(int32_t notches) override {
    VideoInput input;
    input.kind = VideoInputKind::kWheel;
    input.notches = notches;
    VideoInputQueue(window_, input);
  }
  // Commands from the driver are dropped while the dialog is up.
  void Command(int32_t) override {}
  void Close() override {
    VideoInput input;
    input.kind = VideoInputKind::kClose;
    VideoInputQueue(window_, input);
  }
  // Every pass of the dialog's loop draws a frame.
  void RefreshRequest() override {}
  // Counts settled frames only, so a driver that waits for it to rise sees a picture in which its
  // queued input has been handled.
  uint64_t PresentCount() override { return state_.frames; }
  bool PictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) override {
    return window_.ShownPictureRead(pixels, width, height);
  }
  bool Ending() override { return false; }

 private:
  VideoWindow& window_;
  const DrawnState& state_;
  bool held_[256] = {};
};

// The dialog drawn now. DrawnDialogRun saves the earlier value and puts it back, so a dialog
// opened from another's procedure hands the place back when it ends.
VideoWindow* g_dialogWindow = nullptr;

}  // namespace

// Works in two passes: the first settles the units over all controls, the second places the
// controls with them. One too narrow control therefore widens the whole dialog, and columns stay
// aligned. It needs no window or font, only the measurements.
DialogPixelLayout DialogLayoutCompute(const DialogTemplate& t, float averageWidth, float lineHeight,
                                      const std::vector<float>& textWidths) {
  DialogPixelLayout l;
  // The system's base units: the average width rounded, the line height.
  const float baseX = std::max(1.0f, std::floor(averageWidth + 0.5f));
  // A line height of 14 gives a vertical unit of 14 / 8 = 1.75 pixels; an average width of 6.4
  // rounds to 6 and gives a horizontal one of 1.5. The lower bound of 1 keeps both units above
  // zero.
  const float baseY = std::max(1.0f, std::ceil(lineHeight));
  float unitX = baseX / 4;
  const float unitY = baseY / 8;
  // For a line height of 14 the indicator is 13 pixels wide and the gap after it 4.
  l.indicator = std::floor(lineHeight * 0.9f + 0.5f);
  l.gap = std::floor(lineHeight * 0.3f + 0.5f);
  // Where a text would not fit its control the horizontal unit grows.
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const DialogControl& c = t.controls[i];
    // A text without a measurement counts as having no width, so only the fixed margins are asked
    // for.
    const float text = i < textWidths.size() ? textWidths[i] : 0.0f;
    float need = 0;
    switch (c.kind) {
      case DialogControlKind::kPushButton:
      case DialogControlKind::kDefaultPushButton:
        need = text + 8;
        break;
      case DialogControlKind::kGroupBox:
        need = text + 20;
        break;
      case DialogControlKind::kRadioButton:
      case DialogControlKind::kCheckBox:
        need = l.indicator + l.gap + text + 2;
        break;
    }
    // A button 50 units wide with a 92 pixel text needs 100 pixels, which raises the unit from 1.5
    // to 2. A control of no width is left out, as it would divide by zero.
    if (c.width > 0) unitX = std::max(unitX, need / static_cast<float>(c.width));
  }
  const auto px = [](int32_t units, float unit) { return std::floor(static_cast<float>(units) * unit + 0.5f); };
  l.width = px(t.width, unitX);
  l.height = px(t.height, unitY);
  for (const DialogControl& c : t.controls) {
    // Kept in template order: DialogFrame pairs rectangles and controls by index.
    l.controls.push_back(DialogPixelRect{px(c.x, unitX), px(c.y, unitY), px(c.width, unitX), px(c.height, unitY)});
  }
  return l;
}

// False means the dialog was not shown and its state is untouched; true means it has ended.
bool DrawnDialogRun(Dialog& dialog) {
  if (!IsMainThread() || !PlatformInit()) return false;
  const DialogTemplate& t = dialog.Template();
  // The size is provisional: the real one depends on the texts, which can be measured only once
  // the UI has its font, and is set before the window is shown.
  std::unique_ptr<VideoWindow> window(VideoWindow::Create(nullptr, t.caption, 0, 0, 320, 200, VideoWindowStyle{}));
  if (window == nullptr) return false;

  std::vector<std::string> texts = {t.caption};
  for (const DialogControl& c : t.controls) texts.push_back(c.text);
  {
    ModalUi ui(*window, DrawnBoxFontFiles(), kFontPixels, texts);
    ImFont* font = ui.Font();
    if (font == nullptr) return false;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The mean over the 52 letters, the usual way to find the average width that dialog units are
    // based on.
    const float average = font->CalcTextSizeA(kFontPixels, FLT_MAX, 0.0f, alphabet).x / 52.0f;
    std::vector<float> widths;
    for (const DialogControl& c : t.controls) {
      // Rounded up so that the layout does not reserve less than the text takes.
      widths.push_back(std::ceil(font->CalcTextSizeA(kFontPixels, FLT_MAX, 0.0f, c.text.c_str()).x));
    }
    const DialogPixelLayout layout = DialogLayoutCompute(t, average, kFontPixels, widths);
    window->SizeSet(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height));
    window->Centre();
    window->Show();
    window->Raise();

    DrawnState state;
    const std::vector<size_t> stops = TabStops(dialog);
    // WM_INITDIALOG has already been handled, so a radio group that comes first starts at the
    // button the procedure checked.
    if (!stops.empty()) state.focus = stops.front();
    DialogDriverHost host(*window, state);
    TestDriverFrontHostPush(host);
    // The cursor may have been hidden before; its earlier state is put back after the loop.
    const bool cursorShown = CursorShown();
    CursorShow(true);
    VideoWindow* const previous = g_dialogWindow;
    g_dialogWindow = window.get();
    for (int frames = 0; !dialog.Ended(); ++frames) {
      // Waiting input, or one of the first frames, makes the pump return without sleeping;
      // otherwise it waits for up to kIdleWaitMs.
      const bool busy = ui.InputPending() || frames < kSettleFrames;
      // The pump reports that the process is ending, or the window went while messages were
      // handled. Neither leaves anything to draw on, so the loop stops before the next frame.
      if (!MessagePumpWait(busy ? 0 : kIdleWaitMs) || ui.Window() == nullptr) {
        dialog.ForceEnd();
        break;
      }
      ui.Frame([&] { DialogFrame(dialog, font, layout, state); });
      // A frame with input still waiting (in the UI, or still in the
      // platform's queue) shows a state about to change: the driver's
      // captures wait for one after it.
      if (!ui.InputPending() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
        ++state.frames;
      }
      // The close box only sends WM_CLOSE: a procedure that does not end the dialog keeps it open
      // and the loop goes on.
      if (ui.CloseTaken()) dialog.CloseBox();
      // The frame itself can lose the window; the forced end makes the loop's condition fail.
      if (ui.Window() == nullptr) dialog.ForceEnd();
    }
    g_dialogWindow = previous;
    CursorShow(cursorShown);
    TestDriverFrontHostPop(host);
  }
  return true;
}

VideoWindow* DialogWindowTop() { return g_dialogWindow; }

}  // namespace kiru
