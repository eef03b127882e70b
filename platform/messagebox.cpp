/*
 * Turns a request for a message box into the id of a button. MessageBoxShow picks the way for each
 * call: a stderr line with an automatic answer, a drawn box on the main thread, or a sent message
 * that carries the request to the main thread and brings the answer back. Throughout, 0 stands for
 * "no answer was got" and leads to the headless way. The answer list, the count of repeated
 * retries and the record of past boxes are one shared state behind a mutex, which is not held
 * while a box is up.
 */
#include "platform/messagebox.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/messagebox_drawn.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/video.h"

namespace kiru {
namespace {

constexpr size_t kRecordLimit = 256;
// The message that carries a box from another thread to the main thread.
constexpr uint32_t kBoxCarryMessage = WM_APP + 0x3F00;

// Lives on the stack of MessageBoxShow; another thread may read it only while that call is
// waiting.
struct BoxRequest {
  MessageTarget* owner;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  uint32_t flags;
};

struct BoxState {
  std::mutex mutex;
  // MessageBoxAnswersSet sets this too, so a list given in process is not replaced by the
  // environment's.
  bool answersLoaded = false;  // the environment's list was read
  std::vector<std::string> answers;
  size_t nextAnswer = 0;
  // The box that took Retry by default last, and how many times in a row.
  std::string retriedBox;
  int retries = 0;
  std::deque<MessageBoxRecord> records;
};

// Never destroyed, so a box asked for while static objects are torn down still finds its mutex.
BoxState& State() {
  static BoxState* state = new BoxState;
  return *state;
}

// Expects lower case, which HeadlessAnswerList provides. An unknown or empty name gives 0, which
// is no button's id, so AnswerFits turns it down.
int AnswerFromName(const std::string& name) {
  static const struct {
    const char* name;
    int id;
  } kNames[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"yes", IDYES},      {"no", IDNO},
                {"retry", IDRETRY}, {"abort", IDABORT},   {"ignore", IDIGNORE}};
  for (const auto& n : kNames) {
    if (name == n.name) return n.id;
  }
  return 0;
}

bool AnswerFits(uint32_t flags, int answer) {
  const std::vector<int> buttons = MessageBoxButtonIds(flags);
  return std::find(buttons.begin(), buttons.end(), answer) != buttons.end();
}

// The next entry of the answer list that the box can take, else its default.
int HeadlessAnswer(const BoxRequest& box) {
  BoxState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  if (!st.answersLoaded) {
    const char* env = std::getenv("KIRU_MESSAGEBOX_ANSWERS");
    st.answers = HeadlessAnswerList(env ? env : "");
    st.nextAnswer = 0;
    st.answersLoaded = true;
  }
  if (st.nextAnswer < st.answers.size()) {
    // The entry is used up even if it does not fit. With "yes,ok" and two OK/Cancel boxes, the
    // first finds no Yes and takes its default, and the second gets OK.
    const int answer = AnswerFromName(st.answers[st.nextAnswer++]);
    st.retriedBox.clear();
    if (AnswerFits(box.flags, answer)) return answer;
  }
  const int answer = MessageBoxDefaultAnswer(box.flags);
  if (answer != IDRETRY) {
    st.retriedBox.clear();
    return answer;
  }
  // All the flags are in the key, so the same texts with another icon count as another box. The
  // key is never empty, so a cleared retriedBox matches no box.
  std::string key = std::to_string(box.flags) + '\n' + box.caption + '\n' + box.text;
  if (key != st.retriedBox) {
    st.retriedBox = std::move(key);
    st.retries = 0;
  }
  // With a limit of 3, calls one to three return Retry; the fourth raises the count to 4 and falls
  // through. The run is then forgotten, so a fifth call would start again with Retry.
  if (++st.retries <= kHeadlessRetriesMax) return IDRETRY;
  st.retriedBox.clear();
  return AnswerFits(box.flags, IDCANCEL) ? IDCANCEL : IDIGNORE;
}

// One line, whatever the text holds: line breaks are written as escapes.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte cannot damage UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, so none looks like a line break.
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

void HeadlessLineWrite(const std::string& caption, const std::string& text) {
  HeadlessStderrLine("messagebox: " + OneLine(caption) + ": " + OneLine(text) + "\n");
}

bool HeadlessWanted() {
  const char* mode = std::getenv("KIRU_MESSAGEBOX");
  return mode != nullptr && std::strcmp(mode, "auto") == 0;
}

int HeadlessShow(const BoxRequest& box) {
  HeadlessLineWrite(box.caption, box.text);
  return HeadlessAnswer(box);
}

std::atomic<bool> g_drawWithoutDisplay{false};

int ShowOnMainThread(const BoxRequest& box) {
  if (!DrawnBoxesWanted()) return HeadlessShow(box);
  const int answer = DrawnBoxShow(box.owner, box.caption, box.text, box.flags);
  return answer != 0 ? answer : HeadlessShow(box);
}

// The main thread's end of a box asked for on another thread.
class BoxCarrier : public MessageTarget {
 public:
  // The result travels back through MessageSend as the sender's answer.
  intptr_t WindowProc(uint32_t msg, uintptr_t, intptr_t lParam) override {
    if (msg != kBoxCarryMessage) return 0;
    return ShowOnMainThread(*reinterpret_cast<const BoxRequest*>(lParam));
  }
};

// Kept for the life of the process, so the target stays registered and a send to it is not refused
// for want of a live target.
BoxCarrier& Carrier() {
  static BoxCarrier* carrier = new BoxCarrier;
  return *carrier;
}

void Record(const BoxRequest& box, int answer) {
  BoxState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.records.push_back(MessageBoxRecord{box.caption, box.text, box.flags, answer});
  while (st.records.size() > kRecordLimit) st.records.pop_front();
}

}  // namespace

std::vector<std::string> HeadlessAnswerList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // "<=" lets a trailing comma yield a last empty entry: "ok," gives "ok" and "". An empty list
  // thus gives one empty entry, which is dropped below.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    const size_t first = entry.find_first_not_of(" \t");
    const size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
    for (char& c : entry) c = AsciiToLower(c);
    out.push_back(entry);
    start = end + 1;
  }
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

void HeadlessStderrLine(const std::string& line) {
  const char* quiet = std::getenv("KIRU_MESSAGEBOX_QUIET");
  if (quiet != nullptr && std::strcmp(quiet, "1") == 0) return;
  // A single write, so lines of several threads never interleave.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of the line; the box is answered all the same.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

std::vector<int> MessageBoxButtonIds(uint32_t flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    // MB_OK and unknown types land here, so the list is never empty and its first element can be
    // taken unchecked.
    default:
      return {IDOK};
  }
}

int MessageBoxDefaultAnswer(uint32_t flags) {
  const std::vector<int> buttons = MessageBoxButtonIds(flags);
  // MB_DEFBUTTON2 is 0x100, which gives index 1. MB_YESNO with MB_DEFBUTTON3 gives 2, beyond its
  // two buttons, so Yes at index 0 is taken.
  const size_t named = (flags & MB_DEFMASK) >> 8;
  return buttons[named < buttons.size() ? named : 0];
}

int MessageBoxShow(MessageTarget* owner, const char* sjisText, const char* sjisCaption, uint32_t flags) {
  BoxRequest box{owner, SjisToUtf8(sjisCaption ? sjisCaption : ""), SjisToUtf8(sjisText ? sjisText : ""), flags};
  int answer = 0;
  if (HeadlessWanted()) {
    // Needs no window, so any thread answers it at once.
    answer = HeadlessShow(box);
  } else if (IsMainThread()) {
    answer = ShowOnMainThread(box);
  } else {
    // Blocks until the main thread has answered, which keeps the pointer to the local box valid.
    answer = static_cast<int>(MessageSend(&Carrier(), kBoxCarryMessage, 0, reinterpret_cast<intptr_t>(&box)));
    // No main loop to show it (it has ended): answered here, headless.
    if (answer == 0) answer = HeadlessShow(box);
  }
  Record(box, answer);
  return answer;
}

void MessageBoxDrawWithoutDisplay(bool on) { g_drawWithoutDisplay.store(on); }

bool DrawnBoxesWanted() {
  // Tested first, so automatic mode does not start SDL through PlatformInit.
  if (HeadlessWanted()) return false;
  // Nobody could see a box drawn without a display.
  return PlatformInit() && (!VideoDriverHeadless() || g_drawWithoutDisplay.load());
}

void MessageBoxAnswersSet(const std::string& commaList) {
  BoxState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.answers = HeadlessAnswerList(commaList);
  st.nextAnswer = 0;
  st.answersLoaded = true;
  st.retriedBox.clear();
}

std::vector<MessageBoxRecord> MessageBoxRecordsTake() {
  BoxState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  // Copied and cleared under one lock, so a box recorded by another thread meanwhile is not lost.
  std::vector<MessageBoxRecord> out(st.records.begin(), st.records.end());
  st.records.clear();
  return out;
}

}  // namespace kiru
