// Dialogs drawn by the main loop: a template of controls laid out in dialog
// units and run modally with a dialog procedure, as the system's dialogs are
// run.
//
// The procedure hears WM_INITDIALOG before the dialog shows; WM_COMMAND with
// the control's id in the low word and BN_CLICKED in the high word when a
// control is clicked (an automatic radio button or check box has changed its
// state first), and with IDCANCEL for Esc; WM_NOTIFY with the control's id
// when the pointer comes onto a control or leaves it; WM_CLOSE for the close
// box. It ends the dialog with End(); a dialog that has to end without it
// (its window went, the process ends) hears WM_CLOSE and, if it still does
// not end, ends with IDCANCEL.
//
// Drawn, the dialog has a window of its own (it has no owner), captioned
// with the template's caption and centred on the desktop; the main loop
// keeps serving while it is up. Its text is drawn with the message boxes'
// fonts (platform/messagebox.h). Dialog units are the system's: a
// horizontal unit is a quarter of the font's average character width and a
// vertical one an eighth of its height, except that the horizontal unit
// grows where a control's text would not fit its width. Keys: Tab and
// Shift+Tab move the focus from control to control in template order (a
// radio group is one stop, at its checked button), the arrows move it too
// (inside a radio group they check the button they reach), Space clicks the
// focused control, Return clicks the focused push button or else the
// default push button (IDOK's button where none is marked), Esc is IDCANCEL. The pointer clicks and hovers.
//
// Headless (the message boxes' policy: KIRU_MESSAGEBOX=auto, no display, or
// no window to be had) the dialog is written to stderr after WM_INITDIALOG
// and again when it has ended, one line each:
//     dialog: <caption>: <key>=on|off ...
//     dialog: <caption>: ended <result>: <key>=on|off ...
// (the check boxes and radio buttons by their keys) and played from the
// answer list: the comma list in KIRU_DIALOG_ANSWERS, or the list a test
// sets. Each entry is a control's key (the control is clicked), "return",
// "escape" or "close" (the close box); entries are taken until the dialog
// ends, the following ones are left for the next dialog. An entry that is
// none of these does nothing. When the list runs out, Return.
// KIRU_MESSAGEBOX_QUIET=1 leaves the lines out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiru {

// WM_COMMAND's notification code of a click (high word of wParam).
inline constexpr uintptr_t BN_CLICKED = 0;

enum class DialogControlKind {
  kPushButton,
  kDefaultPushButton,  // the one Return clicks when the focus is on no push button (else IDOK's)
  kGroupBox,           // a frame with a caption; takes no input
  kRadioButton,        // automatic: a click checks it and clears the others of its group
  kCheckBox,           // automatic: a click turns it on or off
};

struct DialogControl {
  int id = -1;  // -1: a control without an id
  DialogControlKind kind = DialogControlKind::kPushButton;
  std::string text;  // UTF-8
  std::string key;   // ASCII name in the headless lines and answers
  int32_t x = 0;     // dialog units
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool groupStart = false;  // the first radio button of a group
};

struct DialogTemplate {
  std::string caption;  // UTF-8
  int32_t width = 0;    // dialog units
  int32_t height = 0;
  std::vector<DialogControl> controls;
};

class Dialog;
// The dialog procedure: its result is ignored, except as the system's
// dialogs ignore it.
using DialogProcedure = std::function<intptr_t(Dialog& dialog, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// The controls' state and the procedure of one dialog, without a window.
class Dialog {
 public:
  Dialog(const DialogTemplate& dialogTemplate, DialogProcedure procedure);

  // What the procedure calls.
  void CheckSet(int id, bool checked);
  bool Checked(int id) const;
  void End(int result);

  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  const DialogTemplate& Template() const { return template_; }
  // The control of an id, or null.
  const DialogControl* Control(int id) const;
  // The id Return clicks when the focus is on no push button: the default
  // push button's, else IDOK, as the system's dialogs take it.
  int DefaultId() const;

  // What happens to the dialog: the messages above, in the way the system
  // sends them.
  void Init();
  void Click(int id);
  void Notify(int id);
  void CloseBox();
  void Escape();
  // Return: the focused push button when there is one, else the default
  // push button.
  void Return(int focusedId = -1);
  // The dialog has to end without its procedure's say.
  void ForceEnd();

  // The check boxes and radio buttons as "key=on|off", space separated.
  std::string StateText() const;

 private:
  intptr_t Send(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  DialogTemplate template_;
  DialogProcedure procedure_;
  std::vector<bool> checked_;  // by control index
  bool ended_ = false;
  int result_ = 0;
};

// Runs the dialog modally (main thread): WM_INITDIALOG, then drawn or
// headless as above until it ends. Returns its result.
int DialogRun(const DialogTemplate& dialogTemplate, const DialogProcedure& procedure);

// Tests: the answer list (as KIRU_DIALOG_ANSWERS), from its first entry.
void DialogAnswersSet(const std::string& commaList);
// Tests: dialogs are drawn also without a display, unless
// KIRU_MESSAGEBOX=auto.
void DialogDrawWithoutDisplay(bool on);
// Tests: the window of the dialog drawn now, or null. Main thread.
class VideoWindow;
VideoWindow* DialogWindowTop();

}  // namespace kiru
