// Message boxes.
//
// Texts are Shift-JIS. A box is drawn by the main loop itself (a modal UI of
// platform/modal_ui.h) over its owner's window, or, without an owner, over
// the window shown last; where there is no such window it opens a small
// window of its own. It shows the caption, the text, the icon and the buttons
// of its type with the keyboard focus on the default button: Return presses
// the focused button, Tab and the arrow keys move the focus, Esc and the
// close box answer Cancel (OK in a box that has only OK), and the letter of a
// button (Y, N, A, R, I) presses it. While it is up the main loop keeps
// serving: sent and posted messages, frames and timers go on. A box asked
// for on another thread is carried to the main thread as a sent message.
//
// Headless policy: with KIRU_MESSAGEBOX=auto, without a display (the
// offscreen and dummy video drivers), or when no box can be shown,
// each box is written to stderr as one line
//     messagebox: <caption>: <text>
// (UTF-8; a line break in the text is written as the two characters \n) and
// answered by the next entry of the answer list, else by the box's default
// button, as the drawn box would be by Return. The answer list is the comma
// list in KIRU_MESSAGEBOX_ANSWERS (ok, cancel, yes, no, retry, abort,
// ignore), or the list a test sets in process; an entry that does not fit
// the buttons counts as the default. Nobody is there to mend what a Retry
// retries: the same box (caption, text and buttons) that has taken a default
// Retry kHeadlessRetriesMax times in a row takes its way out the next time,
// Cancel (Ignore where it has no Cancel).
// KIRU_MESSAGEBOX_QUIET=1 leaves the stderr line out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiru {

class MessageTarget;
class VideoWindow;

// Buttons (low four bits).
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_OKCANCEL = 0x00000001;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
constexpr uint32_t MB_YESNO = 0x00000004;
constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
constexpr uint32_t MB_TYPEMASK = 0x0000000F;
// Icons.
constexpr uint32_t MB_ICONERROR = 0x00000010;
constexpr uint32_t MB_ICONSTOP = MB_ICONERROR;
constexpr uint32_t MB_ICONHAND = MB_ICONERROR;
constexpr uint32_t MB_ICONQUESTION = 0x00000020;
constexpr uint32_t MB_ICONWARNING = 0x00000030;
constexpr uint32_t MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
constexpr uint32_t MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr uint32_t MB_ICONMASK = 0x000000F0;
// Default button.
constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
constexpr uint32_t MB_DEFMASK = 0x00000F00;
// Modality and placement.
constexpr uint32_t MB_APPLMODAL = 0x00000000;
constexpr uint32_t MB_SYSTEMMODAL = 0x00001000;
constexpr uint32_t MB_TASKMODAL = 0x00002000;
constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
constexpr uint32_t MB_DEFAULT_DESKTOP_ONLY = 0x00020000;
constexpr uint32_t MB_TOPMOST = 0x00040000;

// How many times in a row one headless box takes Retry by default.
constexpr int kHeadlessRetriesMax = 3;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a box and returns the answer (an ID* value). `owner` may be null.
// Null texts count as empty.
int MessageBoxShow(MessageTarget* owner, const char* sjisText, const char* sjisCaption, uint32_t flags);

// The buttons of a box type (ID* values), left to right.
std::vector<int> MessageBoxButtonIds(uint32_t flags);

// The box's default button: the one MB_DEFBUTTONn names, the first without
// one (or when the box has no n-th button): OK, Yes, Retry or Abort. The
// drawn box opens with the focus on it, and a headless box whose answer list
// has run out takes it (and so does an answer-list entry that does not fit
// the buttons).
int MessageBoxDefaultAnswer(uint32_t flags);

// The game's font faces (UTF-8 names) that boxes draw their text with, best
// first; IPAGothic and the other Japanese fonts of the host follow them.
void MessageBoxFontFacesSet(const std::vector<std::string>& utf8Faces);

// Tests: boxes are drawn also without a display (on the offscreen driver),
// unless KIRU_MESSAGEBOX=auto.
void MessageBoxDrawWithoutDisplay(bool on);
// Tests: the window the box on top is drawn in (its own, or the one it is
// over), or null while no box is drawn. Main thread.
VideoWindow* MessageBoxWindowTop();

// Replaces the answer list (same form as KIRU_MESSAGEBOX_ANSWERS) and starts
// it from its first entry. Tests call it; an empty list means defaults only.
void MessageBoxAnswersSet(const std::string& commaList);

// One box as shown: UTF-8 caption and text, flags and the answer it got.
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  uint32_t flags = 0;
  int answer = 0;
};
// The boxes shown since the last call (at most the last 256), oldest first;
// the record is emptied.
std::vector<MessageBoxRecord> MessageBoxRecordsTake();

// For what is answered without a window (boxes, dialogs, the file dialog):
// the entries of a comma list, trimmed and in lower case; an empty entry
// keeps its place, and a list of nothing gives no entry.
std::vector<std::string> HeadlessAnswerList(const std::string& list);
// Writes `line` to stderr in one write, so lines of several threads never
// interleave; nothing while KIRU_MESSAGEBOX_QUIET=1.
void HeadlessStderrLine(const std::string& line);

}  // namespace kiru
