/*
 * Keeps a dialog's controls, check states and result, and runs it modally without knowing how it
 * is shown. DialogRun builds the Dialog, sends WM_INITDIALOG, then hands it to the drawn loop or
 * plays it from the answer list. Both feed it through the same entry points (Click, Return,
 * Escape, CloseBox), which update the check states first and then call the procedure. The run is
 * over once End has stored a result. The answer list is shared by the whole process and guarded by
 * a mutex, so consecutive dialogs consume it in turn.
 */
#include "platform/dialog.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dialog_drawn.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/video.h"

namespace kiru {

namespace {

bool IsButtonKind(DialogControlKind kind) {
  return kind == DialogControlKind::kPushButton || kind == DialogControlKind::kDefaultPushButton;
}

uintptr_t CommandParam(int id, uintptr_t code) {
  // Narrowing the id to 16 bits first keeps a negative one out of the code's half: -2 becomes
  // 0xFFFE, not a value with all the high bits set.
  return (code << 16) | (static_cast<uintptr_t>(static_cast<uint16_t>(id)));
}

// ---- headless ---------------------------------------------------------------

struct AnswerState {
  std::mutex mutex;
  bool loaded = false;
  std::vector<std::string> entries;
  size_t next = 0;
};

// Allocated on first use and not deleted, so it stays usable while static objects are being
// destroyed.
AnswerState& Answers() {
  static AnswerState* state = new AnswerState;
  return *state;
}

// The dialogs' answers leave empty entries out.
std::vector<std::string> AnswerListParse(const std::string& list) {
  std::vector<std::string> out = HeadlessAnswerList(list);
  // AnswerNext returns an empty string for a list that has run out, so an empty entry left in
  // would look like the end.
  std::erase(out, std::string());
  return out;
}

// The next answer, or empty when the list has run out.
std::string AnswerNext() {
  AnswerState& a = Answers();
  std::lock_guard<std::mutex> lock(a.mutex);
  // The environment is read on the first request only; a list set earlier by DialogAnswersSet has
  // already set the flag and takes its place.
  if (!a.loaded) {
    const char* env = std::getenv("KIRU_DIALOG_ANSWERS");
    a.entries = AnswerListParse(env != nullptr ? env : "");
    a.next = 0;
    a.loaded = true;
  }
  return a.next < a.entries.size() ? a.entries[a.next++] : std::string();
}

void LineWrite(const std::string& line) { HeadlessStderrLine("dialog: " + line + "\n"); }

void HeadlessRun(Dialog& dialog) {
  const std::string& caption = dialog.Template().caption;
  LineWrite(caption + ": " + dialog.StateText());
  while (!dialog.Ended()) {
    const std::string entry = AnswerNext();
    // Return is played once and the loop left, whether or not the procedure ended the dialog; the
    // forced end below then guarantees that the run finishes.
    if (entry.empty()) {
      dialog.Return();
      break;
    }
    if (entry == "return") {
      dialog.Return();
    } else if (entry == "escape") {
      dialog.Escape();
    } else if (entry == "close") {
      dialog.CloseBox();
    } else {
      for (const DialogControl& c : dialog.Template().controls) {
        if (c.key == entry && c.id != -1 && c.kind != DialogControlKind::kGroupBox) {
          dialog.Click(c.id);
          break;
        }
      }
    }
  }
  if (!dialog.Ended()) dialog.ForceEnd();
  LineWrite(caption + ": ended " + std::to_string(dialog.Result()) + ": " + dialog.StateText());
}

std::atomic<bool> g_drawWithoutDisplay{false};

bool HeadlessWanted() {
  const char* mode = std::getenv("KIRU_MESSAGEBOX");
  // This setting wins over DialogDrawWithoutDisplay, which lifts only the headless driver test
  // below.
  if (mode != nullptr && std::strcmp(mode, "auto") == 0) return true;
  return !PlatformInit() || (VideoDriverHeadless() && !g_drawWithoutDisplay.load());
}

}  // namespace

// ---- the dialog's state ----------------------------------------------------------

Dialog::Dialog(const DialogTemplate& dialogTemplate, DialogProcedure procedure)
    : template_(dialogTemplate), procedure_(std::move(procedure)), checked_(template_.controls.size(), false) {}

const DialogControl* Dialog::Control(int id) const {
  if (id == -1) return nullptr;
  for (const DialogControl& c : template_.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Changes the state silently: no message is sent, and other radio buttons of the group keep
// theirs, so the caller must clear them.
void Dialog::CheckSet(int id, bool checked) {
  for (size_t i = 0; i < template_.controls.size(); ++i) {
    if (template_.controls[i].id == id && id != -1) checked_[i] = checked;
  }
}

bool Dialog::Checked(int id) const {
  for (size_t i = 0; i < template_.controls.size(); ++i) {
    if (template_.controls[i].id == id && id != -1) return checked_[i];
  }
  return false;
}

void Dialog::End(int result) {
  // The first result stands. ForceEnd relies on this: a result the procedure gave on WM_CLOSE is
  // not replaced by IDCANCEL.
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

intptr_t Dialog::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return procedure_ ? procedure_(*this, msg, wParam, lParam) : 0;
}

void Dialog::Init() { Send(WM_INITDIALOG, 0, 0); }

// Acts on the first control with this id. The new check state is in place before the procedure
// hears WM_COMMAND, so it can read it with Checked.
void Dialog::Click(int id) {
  if (ended_) return;
  const std::vector<DialogControl>& controls = template_.controls;
  for (size_t i = 0; i < controls.size(); ++i) {
    const DialogControl& c = controls[i];
    if (c.id != id || id == -1) continue;
    if (c.kind == DialogControlKind::kGroupBox) return;
    if (c.kind == DialogControlKind::kCheckBox) checked_[i] = !checked_[i];
    if (c.kind == DialogControlKind::kRadioButton) {
      // The group runs from its first radio button to the next group's.
      size_t first = i;
      while (first > 0 && !controls[first].groupStart && controls[first - 1].kind == DialogControlKind::kRadioButton) {
        --first;
      }
      for (size_t j = first; j < controls.size() && controls[j].kind == DialogControlKind::kRadioButton; ++j) {
        if (j > first && controls[j].groupStart) break;
        // With a group at indices 2 to 4 and a click on 3, the walk back reaches 2 and this sets
        // off, on, off.
        checked_[j] = j == i;
      }
    }
    Send(WM_COMMAND, CommandParam(id, BN_CLICKED), 0);
    return;
  }
}

void Dialog::Notify(int id) {
  if (!ended_) Send(WM_NOTIFY, static_cast<uintptr_t>(id), 0);
}

void Dialog::CloseBox() {
  if (!ended_) Send(WM_CLOSE, 0, 0);
}

void Dialog::Escape() {
  // Sent even when the template has no IDCANCEL control, so Esc still reaches the procedure.
  if (!ended_) Send(WM_COMMAND, CommandParam(IDCANCEL, BN_CLICKED), 0);
}

// A focused check box or radio button does not take Return; the default button does. Where no
// control has the default id, the command is sent all the same.
void Dialog::Return(int focusedId) {
  if (ended_) return;
  const DialogControl* focused = Control(focusedId);
  if (focused != nullptr && IsButtonKind(focused->kind)) {
    Click(focusedId);
    return;
  }
  const int id = DefaultId();
  if (Control(id) != nullptr) {
    Click(id);
  } else {
    Send(WM_COMMAND, CommandParam(id, BN_CLICKED), 0);
  }
}

int Dialog::DefaultId() const {
  for (const DialogControl& c : template_.controls) {
    if (c.kind == DialogControlKind::kDefaultPushButton) return c.id;
  }
  return IDOK;
}

void Dialog::ForceEnd() {
  CloseBox();
  End(IDCANCEL);
}

std::string Dialog::StateText() const {
  std::string text;
  for (size_t i = 0; i < template_.controls.size(); ++i) {
    const DialogControl& c = template_.controls[i];
    if (c.kind != DialogControlKind::kCheckBox && c.kind != DialogControlKind::kRadioButton) continue;
    if (!text.empty()) text += ' ';
    text += c.key + (checked_[i] ? "=on" : "=off");
  }
  return text;
}

// ---- running ------------------------------------------------------------------------

int DialogRun(const DialogTemplate& dialogTemplate, const DialogProcedure& procedure) {
  Dialog dialog(dialogTemplate, procedure);
  dialog.Init();
  // The procedure may end the dialog during WM_INITDIALOG; then nothing is shown and no headless
  // line is written.
  if (dialog.Ended()) return dialog.Result();
  // DrawnDialogRun returns false only before it has passed input to the dialog, so the headless
  // run can start from the same initialised state.
  if (!IsMainThread() || HeadlessWanted() || !DrawnDialogRun(dialog)) HeadlessRun(dialog);
  return dialog.Result();
}

void DialogAnswersSet(const std::string& commaList) {
  AnswerState& a = Answers();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.entries = AnswerListParse(commaList);
  a.next = 0;
  a.loaded = true;
}

void DialogDrawWithoutDisplay(bool on) { g_drawWithoutDisplay.store(on); }

}  // namespace kiru
