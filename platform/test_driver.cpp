/*
 * Parses a line-based script into DriverAction records and plays them against a DriverHost, one
 * after another, from messages posted to a Driver object. An action that has to wait leaves the
 * position where it is and returns; a posted step or the timer later brings control back to look
 * at the same action again. The game thread announces its waits and transition steps through
 * atomics, and each wait it begins while a script runs also posts a step. Input actions take a
 * mark of the wait counter, and `wait` and `idle` accept only a wait that began after that mark.
 * Captured pictures are encoded as PNG in memory and then written through the host file layer.
 */
#include "platform/test_driver.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/messages.h"

namespace kiru {

namespace {

// ---- parsing -------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The words are views into `line`, so the text behind it must outlive them. A blank line gives an
// empty list.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // Trailing blanks end the line with i equal to start: "wait " gives one word and no empty
    // second one.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Changes only A to Z, whatever the locale; other bytes pass through as they are.
std::string Lower(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A whole word as an integer: decimal with an optional sign, or 0x hex.
bool IntegerParse(std::string_view word, int64_t& value) {
  if (word.empty() || word.size() > 20) return false;
  // The copy supplies the terminating zero that a view lacks and that strtoull and the look at
  // p[1] rely on.
  const std::string text(word);
  const char* begin = text.c_str();
  bool negative = false;
  const char* p = begin;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Nothing is left after a lone sign or a bare "0x".
  if (*p == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long magnitude = std::strtoull(p, &end, base);
  // Overflow shows in errno and trailing characters, as in "12a", in *end. The bound is on the
  // magnitude before the sign is applied, so accepted values run from -2147483647 to 2147483647.
  if (errno != 0 || end == nullptr || *end != '\0' || magnitude > 0x7FFFFFFFull) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Writes `value` only on success, so a failed parse leaves the caller's field as it was.
bool Int32Parse(std::string_view word, int32_t& value) {
  int64_t v = 0;
  if (!IntegerParse(word, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Makes the action carry its own error message in `text`, which the driver reports with the line
// number when it reaches the action.
void Invalid(DriverAction& action, std::string message) {
  action.kind = DriverActionKind::kInvalid;
  action.text = std::move(message);
}

// The name needs something before the suffix: ".png" alone is refused, "A.PNG" passes.
bool EndsWithPng(std::string_view name) { return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".png"; }

}  // namespace

// Tries the names first, then a single letter, then a number from 1 to 255; 0 means unknown. "c"
// gives 'A' + 2 = 67, while the digit "5" is taken as key code 5, not as the character.
int DriverKeyParse(std::string_view word) {
  static const struct {
    const char* name;
    int vk;
  } kNames[] = {{"return", VK_RETURN}, {"space", VK_SPACE}, {"escape", VK_ESCAPE}, {"control", VK_CONTROL},
                {"left", VK_LEFT},     {"up", VK_UP},       {"right", VK_RIGHT},   {"down", VK_DOWN},
                {"prior", VK_PRIOR},   {"next", VK_NEXT}};
  const std::string lower = Lower(word);
  for (const auto& n : kNames) {
    if (lower == n.name) return n.vk;
  }
  if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') return 'A' + (lower[0] - 'a');
  int64_t code = 0;
  if (IntegerParse(word, code) && code >= 1 && code <= 255) return static_cast<int>(code);
  return 0;
}

// False means the line holds no action (blank or a comment) and is to be skipped. A faulty line
// returns true with kind kInvalid. A '#' starts a comment only as the line's first character after
// blanks, so "wait # x" is a usage error.
bool DriverLineParse(std::string_view line, int lineNumber, DriverAction& action) {
  action = DriverAction{};
  action.line = lineNumber;
  const std::vector<std::string_view> words = Words(line);
  if (words.empty() || words[0][0] == '#') return false;
  const std::string verb = Lower(words[0]);
  const size_t args = words.size() - 1;
  // On a mismatch the action has already become kInvalid, so the callers only have to leave its
  // kind alone.
  const auto argsExactly = [&](size_t n, const char* usage) {
    if (args == n) return true;
    Invalid(action, std::string("usage: ") + usage);
    return false;
  };

  if (verb == "wait") {
    if (argsExactly(0, "wait")) action.kind = DriverActionKind::kWait;
  } else if (verb == "capture") {
    if (!argsExactly(1, "capture NAME.png")) return true;
    if (!EndsWithPng(words[1])) {
      Invalid(action, "capture: the file name must end in .png: " + std::string(words[1]));
      return true;
    }
    action.kind = DriverActionKind::kCapture;
    action.text = std::string(words[1]);
  } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
    // The temporary usage string lives until the call returns, and by then its text has been
    // copied into the action.
    if (!argsExactly(1, (verb + " NAME|VK").c_str())) return true;
    action.virtualKey = DriverKeyParse(words[1]);
    if (action.virtualKey == 0) {
      Invalid(action, verb + ": unknown key: " + std::string(words[1]));
      return true;
    }
    action.kind = verb == "key"       ? DriverActionKind::kKey
                  : verb == "keydown" ? DriverActionKind::kKeyDown
                                      : DriverActionKind::kKeyUp;
  } else if (verb == "click" || verb == "move") {
    const bool click = verb == "click";
    // Only click takes a third word; without it the button keeps the value that DriverAction{}
    // gives it.
    if (args != 2 && !(click && args == 3)) {
      Invalid(action, click ? "usage: click X Y [left|right|middle]" : "usage: move X Y");
      return true;
    }
    if (!Int32Parse(words[1], action.x) || !Int32Parse(words[2], action.y)) {
      Invalid(action, verb + ": X and Y must be integers");
      return true;
    }
    if (args == 3) {
      const std::string button = Lower(words[3]);
      if (button == "left") {
        action.button = DriverButton::kLeft;
      } else if (button == "right") {
        action.button = DriverButton::kRight;
      } else if (button == "middle") {
        action.button = DriverButton::kMiddle;
      } else {
        Invalid(action, "click: unknown button: " + std::string(words[3]));
        return true;
      }
    }
    action.kind = click ? DriverActionKind::kClick : DriverActionKind::kMove;
  } else if (verb == "menu") {
    if (!argsExactly(1, "menu ID")) return true;
    if (!Int32Parse(words[1], action.amount) || action.amount < 1 || action.amount > 0xFFFF) {
      Invalid(action, "menu: the id must lie in 1 to 65535: " + std::string(words[1]));
      return true;
    }
    action.kind = DriverActionKind::kMenu;
  } else if (verb == "wheel" || verb == "sleep" || verb == "idle" || verb == "command") {
    if (!argsExactly(1, (verb + (verb == "wheel" ? " N" : verb == "command" ? " ID" : " MS")).c_str())) return true;
    if (!Int32Parse(words[1], action.amount)) {
      Invalid(action, verb + ": not an integer: " + std::string(words[1]));
      return true;
    }
    if (verb == "wheel") {
      if (action.amount < -273 || action.amount > 273) {
        Invalid(action, "wheel: at most 273 notches at a time");
        return true;
      }
      action.kind = DriverActionKind::kWheel;
    } else if (verb == "sleep" || verb == "idle") {
      if (action.amount < 0) {
        Invalid(action, verb + ": the time must not be negative");
        return true;
      }
      action.kind = verb == "sleep" ? DriverActionKind::kSleep : DriverActionKind::kIdle;
    } else {
      if (action.amount < 0 || action.amount > 0xFFFF) {
        Invalid(action, "command: the id must lie in 0 to 65535");
        return true;
      }
      action.kind = DriverActionKind::kCommand;
    }
  } else if (verb == "close") {
    if (argsExactly(0, "close")) action.kind = DriverActionKind::kClose;
  } else if (verb == "hold") {
    if (!argsExactly(1, "hold STEP")) return true;
    if (!Int32Parse(words[1], action.amount) || action.amount < 0) {
      Invalid(action, "hold: the step must be an integer of 0 or more: " + std::string(words[1]));
      return true;
    }
    action.kind = DriverActionKind::kHold;
  } else if (verb == "release") {
    if (argsExactly(0, "release")) action.kind = DriverActionKind::kRelease;
  } else {
    Invalid(action, "unknown action: " + std::string(words[0]));
  }
  return true;
}

// Every line is counted from 1, also blank ones, so reports match the script file. Parsing stops
// at the first faulty line, which becomes the last action: the actions before it still run, and
// the error shows when the driver gets there.
std::vector<DriverAction> DriverScriptParse(std::string_view text) {
  std::vector<DriverAction> actions;
  int number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    DriverAction action;
    if (DriverLineParse(text.substr(start, end - start), number, action)) {
      actions.push_back(action);
      if (action.kind == DriverActionKind::kInvalid) break;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return actions;
}

// ---- PNG -----------------------------------------------------------------------

namespace {

void PngBytesAppend(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// The bytes are in the vector already. The function still has to be given: for a null one libpng
// falls back to its own flush, which treats the io pointer as a FILE.
void PngBytesFlush(png_structp) {}

}  // namespace

// Encodes the whole picture into memory before any file is touched, so an encoding error leaves an
// existing file alone.
bool PngFileWrite(const std::string& hostPath, const uint32_t* pixels, int32_t width, int32_t height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Both vectors are made before setjmp, so a jump out of libpng cannot skip their construction or
  // destruction.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  std::vector<uint8_t> bytes;
  bool ok = png != nullptr && info != nullptr;
  if (ok) {
    // setjmp returns 0 at first; an error in any png call below jumps back here with another
    // value, and control goes on to the cleanup.
    if (setjmp(png_jmpbuf(png))) {
      ok = false;
    } else {
      png_set_write_fn(png, &bytes, PngBytesAppend, PngBytesFlush);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (int32_t y = 0; y < height; ++y) {
        // The product is taken in size_t, so a large picture does not overflow 32 bits.
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
          // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte
          // is dropped. 0xFF102030 becomes the bytes 10 20 30 (hex).
          row[static_cast<size_t>(x) * 3] = static_cast<png_byte>((src[x] >> 16) & 0xFF);
          row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((src[x] >> 8) & 0xFF);
          row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(src[x] & 0xFF);
        }
        png_write_row(png, row.data());
      }
      png_write_end(png, nullptr);
    }
  }
  // Also runs when only the first of the two structures could be made; libpng accepts a null for
  // the missing one.
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // Written as every file of the engine is: whole, and never through a link.
  return ok && HostFileReplaceHostPath(hostPath, bytes);
}

// ---- running -------------------------------------------------------------------

namespace {

// Carries no data: a step looks at the current state anew, so a surplus one does no harm.
constexpr uint32_t kStepMessage = WM_USER + 0x201;
// A command of the driver, handed to the window from the main loop: the
// mark of the waits is taken as its handling begins.
constexpr uint32_t kCommandMessage = WM_USER + 0x202;
// Taken after a menu choice, once the menu has closed.
constexpr uint32_t kMarkMessage = WM_USER + 0x203;
// One id is enough, since only the current action can have a timed part.
constexpr uintptr_t kDriverTimer = 1;
// How long `wait` and `capture` wait for the game before they give up: for a
// game that never waits or never presents, far above what a busy machine
// takes.
constexpr uint32_t kWaitLimitMs = 60000;
// How often `capture` and `idle` look again; `wait` is woken by the game's own posted step
// instead.
constexpr uint32_t kCapturePollMs = 10;
// Added to the time the script asks for: `idle 90000` gives up after 150000 ms.
constexpr uint32_t kIdleLimitMs = 60000;
// A menu is given longer: the first one of a process loads its fonts.
constexpr uint32_t kMenuLimitMs = 60000;

// What the game thread announces.
std::atomic<int> gBlocked{0};
// Counts the waits ever begun and never goes down, so it tells a new wait from one that was
// already going on.
std::atomic<uint64_t> gBlockSerial{0};
std::atomic<bool> gListening{false};
// The transition hold: the step asked for (-1: none) and whether a
// transition rests at it.
std::atomic<int32_t> gHoldStep{-1};
std::atomic<bool> gHeld{false};

// Clears the step asked for as well, so a hold that no transition has reached does not catch a
// later one.
void HoldRelease() {
  gHoldStep = -1;
  gHeld = false;
}

void Report(const std::string& file, int line, const std::string& text) {
  std::fprintf(stderr, "driver: %s:%d: %s\n", file.c_str(), line, text.c_str());
  std::fflush(stderr);
}

// Its members have no lock; the game thread's news comes through the atomics above and the posted
// steps. `next_` is the action being worked on, and `phase_` tells whether its timed part has
// begun.
class Driver : public MessageTarget {
 public:
  // Marks are taken before Step runs, so the action that follows is measured against the new mark.
  // A command message left over from a stopped script finds commandPosted_ false and is not
  // carried out.
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t) override {
    if (msg == kMarkMessage) {
      Input();
      markPending_ = false;
    }
    if (msg == kCommandMessage && commandPosted_) {
      // The command's turn: the driver goes on after it, also while a box
      // it opens is up (the box's loop hands out the driver's steps).
      commandPosted_ = false;
      Input();
      markPending_ = false;
      // Moved on before Command runs: a step handed out inside it would otherwise find this action
      // again, with commandPosted_ false, and post it a second time.
      ++next_;
      if (host_ != nullptr && running_) host_->Command(static_cast<int32_t>(wParam));
    }
    if (msg == kStepMessage || msg == kMarkMessage || msg == kCommandMessage || msg == WM_TIMER) Step();
    return 0;
  }

  void Start(DriverHost& host, std::vector<DriverAction> actions, std::string file) {
    Stop();
    host_ = &host;
    actions_ = std::move(actions);
    file_ = std::move(file);
    next_ = 0;
    phase_ = false;
    // With a mark of 0, a wait already going on (serial 1 or higher) satisfies a `wait` at the top
    // of the script.
    inputMark_ = 0;
    markPending_ = false;
    commandPosted_ = false;
    running_ = true;
    gListening = true;
    // Holds at the top are in place before the game thread goes on.
    while (next_ < actions_.size() && actions_[next_].kind == DriverActionKind::kHold) {
      Input();
      // Of several holds at the top the last one counts: `hold 3` and then `hold 5` leave 5.
      gHoldStep = actions_[next_++].amount;
    }
    // Posted rather than called, so no action runs inside the caller of Start.
    MessagePost(this, kStepMessage);
  }

  void Stop() {
    TimerKill(this, kDriverTimer);
    if (menuPending_) PopupMenuDriveCancel();
    menuPending_ = false;
    // An answer from a menu asked for earlier now carries an old number and is dropped.
    ++menuRequest_;
    HoldRelease();
    running_ = false;
    gListening = false;
    // Destroys the action StepActions refers to, so that function must not use it after calling
    // Stop.
    actions_.clear();
    next_ = 0;
  }

  bool Running() const { return running_; }

 private:
  // Waits count from here on: with the mark at 7, only wait number 8 or a later one satisfies
  // `wait`.
  void Input() { inputMark_ = gBlockSerial.load(); }
  // A command for the window, handled from the main loop; the waits wait
  // for one that began after its handling began, not for one that began
  // between this line and the handling.
  void CommandPost(int32_t id) {
    // Keeps steps that arrive before the message from posting the command again.
    commandPosted_ = true;
    MessagePost(this, kCommandMessage, static_cast<uintptr_t>(id));
  }
  // After a menu choice: the chosen item's command was posted as the menu
  // closed, and the mark is taken from then on.
  void MarkAfterPosted() {
    // Until the mark message is handled, markPending_ makes BlockedSinceMark false, so a wait
    // begun before the chosen command had its turn does not count.
    Input();
    markPending_ = true;
    MessagePost(this, kMarkMessage);
  }
  // The game must be in a wait now, and that wait must be newer than the mark. With mark 4 and
  // serial 4 the game still rests in the wait from before the input; serial 5 shows it has begun
  // another.
  bool BlockedSinceMark() const { return !markPending_ && gBlocked.load() > 0 && gBlockSerial.load() > inputMark_; }

  // Only reports; whatever the outcome, the script goes on with its next line.
  void MenuReport(const DriverAction& a, PopupMenuChoice choice) {
    const std::string id = std::to_string(a.amount);
    switch (choice) {
      case PopupMenuChoice::kChosen:
        return;
      case PopupMenuChoice::kGreyed:
        Report(file_, a.line, "menu: item " + id + " is greyed; nothing chosen");
        return;
      case PopupMenuChoice::kAbsent:
        Report(file_, a.line, "menu: the menu has no item " + id + "; nothing chosen");
        return;
      case PopupMenuChoice::kNotChosen:
        Report(file_, a.line, "menu: item " + id + " could not be chosen");
        return;
    }
  }

  // Starts the timed part of the current action; false when it is over.
  void PhaseBegin(uint32_t limitMs, uint32_t pollMs) {
    phase_ = true;
    deadline_ = ClockCurrent().Now() + limitMs;
    // WM_TIMER runs Step again. An interval equal to the limit just checks the deadline; a short
    // one polls.
    TimerSet(this, kDriverTimer, pollMs);
  }
  // Moves to the next action itself, so a case that calls it must `continue` and not `break`, or
  // one action would be skipped.
  void PhaseEnd() {
    phase_ = false;
    TimerKill(this, kDriverTimer);
    ++next_;
  }
  bool PhaseExpired() const { return ClockReached(ClockCurrent().Now(), deadline_); }

  void CaptureWrite(const DriverAction& a, bool late) {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    if (late) Report(file_, a.line, "capture: no present within 60 s; writing what is shown");
    if (!host_->PictureGet(pixels, width, height)) {
      Report(file_, a.line, "capture: there is no picture");
    } else if (!PngFileWrite(a.text, pixels.data(), width, height)) {
      Report(file_, a.line, "capture: cannot write " + a.text + ": " + std::strerror(errno));
    }
  }

  // Performs actions until one has to wait, or the end.
  void Step() {
    if (!running_) return;
    // A host call may hand out messages while StepActions runs. Performing actions from such a
    // nested step would repeat the current one, whose index has not moved yet, so the request is
    // only noted.
    if (stepping_) {
      again_ = true;
      return;
    }
    stepping_ = true;
    do {
      // Cleared before the run, so a request that comes during it leads to another round.
      again_ = false;
      StepActions();
    } while (again_ && running_);
    stepping_ = false;
  }

  void StepActions() {
    while (running_ && next_ < actions_.size()) {
      const DriverAction& a = actions_[next_];
      DriverHost& host = *host_;
      // In each case `break` goes on to the common ++next_, `continue` means the index has already
      // moved, and `return` leaves the action to a later message.
      switch (a.kind) {
        case DriverActionKind::kWait: {
          // An ending game may never wait again, so its end also finishes the action.
          if (BlockedSinceMark() || host.Ending()) {
            if (phase_) {
              PhaseEnd();
            } else {
              ++next_;
            }
            continue;
          }
          if (!phase_) {
            PhaseBegin(kWaitLimitMs, kWaitLimitMs);
            return;
          }
          if (PhaseExpired()) {
            Report(file_, a.line, "wait: the game did not wait within 60 s");
            PhaseEnd();
            continue;
          }
          return;
        }
        case DriverActionKind::kIdle: {
          if (!phase_) {
            idleSerial_ = 0;
            PhaseBegin(static_cast<uint32_t>(a.amount) + kIdleLimitMs, kCapturePollMs);
          }
          if (host.Ending()) {
            PhaseEnd();
            continue;
          }
          // Serials start at 1, so 0 stands for "not blocked in a wait yet".
          const uint32_t now = ClockCurrent().Now();
          const uint64_t serial = gBlockSerial.load();
          if (BlockedSinceMark()) {
            // A new serial restarts the time. With `idle 200`, wait 9 first seen at 1000 is long
            // enough at 1200; if wait 10 is seen at 1150 instead, the earliest end is 1350. The
            // unsigned difference stays right when the clock wraps.
            if (serial != idleSerial_) {
              idleSerial_ = serial;
              idleSince_ = now;
            } else if (now - idleSince_ >= static_cast<uint32_t>(a.amount)) {
              PhaseEnd();
              continue;
            }
          } else {
            // The game has left its wait, so the next one is timed from its start.
            idleSerial_ = 0;
          }
          if (PhaseExpired()) {
            Report(file_, a.line, "idle: the game did not rest in one wait for " + std::to_string(a.amount) + " ms");
            PhaseEnd();
            continue;
          }
          return;
        }
        case DriverActionKind::kCapture:
          if (!phase_) {
            // Read before the refresh is asked for; a present that came between the two in the
            // other order would not be counted.
            presentMark_ = host.PresentCount();
            host.RefreshRequest();
            PhaseBegin(kWaitLimitMs, kCapturePollMs);
            return;
          }
          if (host.PresentCount() > presentMark_ || PhaseExpired()) {
            // The count is looked at again: a picture presented just as the time ran out is not
            // reported as late.
            CaptureWrite(a, host.PresentCount() <= presentMark_);
            PhaseEnd();
            continue;
          }
          return;
        case DriverActionKind::kSleep:
          if (!phase_) {
            if (a.amount == 0) {
              ++next_;
              continue;
            }
            PhaseBegin(static_cast<uint32_t>(a.amount), static_cast<uint32_t>(a.amount));
            return;
          }
          if (PhaseExpired()) {
            PhaseEnd();
            continue;
          }
          return;
        case DriverActionKind::kKey:
          // Marked before the events go out: the game may react with a new wait at once, and a
          // mark taken afterwards could count that wait as old.
          Input();
          host.KeyEvent(a.virtualKey, true);
          host.KeyEvent(a.virtualKey, false);
          break;
        case DriverActionKind::kKeyDown:
          Input();
          host.KeyEvent(a.virtualKey, true);
          break;
        case DriverActionKind::kKeyUp:
          Input();
          host.KeyEvent(a.virtualKey, false);
          break;
        case DriverActionKind::kClick:
          Input();
          host.MouseMove(a.x, a.y);
          host.MouseButton(a.x, a.y, a.button, true);
          host.MouseButton(a.x, a.y, a.button, false);
          break;
        case DriverActionKind::kMove:
          // Takes no mark, so a `wait` after a move is already satisfied by a wait that the
          // preceding mark allows.
          host.MouseMove(a.x, a.y);
          break;
        case DriverActionKind::kWheel:
          Input();
          host.Wheel(a.amount);
          break;
        case DriverActionKind::kCommand:
          // The next lines wait for the command's turn.
          if (!commandPosted_) CommandPost(a.amount);
          // The index stays here; WindowProc moves it on when the command message arrives.
          return;
        case DriverActionKind::kMenu: {
          if (!phase_) {
            // The callback keeps its own copy of the number. Once the menu is given up or the
            // script stopped, menuRequest_ is higher, and a late answer changes nothing.
            const uint64_t request = ++menuRequest_;
            // Cleared before MenuChoose, which is handed the callback that sets it.
            menuDone_ = false;
            const bool opened = host.MenuChoose(a.amount, [this, request](PopupMenuChoice choice) {
              if (request != menuRequest_) return;
              menuPending_ = false;
              menuDone_ = true;
              menuChoice_ = choice;
              MessagePost(this, kStepMessage);
            });
            if (!opened) {
              Report(file_, a.line, "menu: the window has no pop-up menu; nothing chosen");
              ++next_;
              continue;
            }
            menuPending_ = true;
            Input();
            PhaseBegin(kMenuLimitMs, kMenuLimitMs);
            return;
          }
          if (menuDone_) {
            MenuReport(a, menuChoice_);
            PhaseEnd();
            // The chosen item's command was posted before the menu said so.
            MarkAfterPosted();
            continue;
          }
          if (PhaseExpired()) {
            PopupMenuDriveCancel();
            menuPending_ = false;
            ++menuRequest_;
            Report(file_, a.line, "menu: the menu did not close within 60 s");
            PhaseEnd();
            continue;
          }
          return;
        }
        case DriverActionKind::kClose:
          Input();
          host.Close();
          break;
        case DriverActionKind::kHold:
          Input();
          gHoldStep = a.amount;
          break;
        case DriverActionKind::kRelease:
          // Marked first, because the game thread may go on and begin its next wait as soon as the
          // hold is dropped.
          Input();
          HoldRelease();
          break;
        case DriverActionKind::kInvalid:
          Report(file_, a.line, a.text);
          // Ends the script without the "done" line, which stands for a script played to its end.
          Stop();
          return;
      }
      ++next_;
    }
    // A Stop during a host call leaves running_ false, and then nothing is printed.
    if (running_) {
      std::fprintf(stderr, "driver: done\n");
      std::fflush(stderr);
      Stop();
    }
  }

  DriverHost* host_ = nullptr;
  std::vector<DriverAction> actions_;
  std::string file_;
  size_t next_ = 0;
  bool running_ = false;
  bool phase_ = false;
  bool stepping_ = false;
  bool again_ = false;
  // Meaningful only while phase_ is true.
  uint32_t deadline_ = 0;
  uint64_t inputMark_ = 0;
  bool markPending_ = false;
  bool commandPosted_ = false;
  // Raised for each menu asked for, and again when one times out or the driver stops.
  uint64_t menuRequest_ = 0;
  bool menuPending_ = false;
  bool menuDone_ = false;
  PopupMenuChoice menuChoice_ = PopupMenuChoice::kNotChosen;
  uint64_t presentMark_ = 0;
  // The wait being timed by `idle`; idleSince_ is when it was first seen.
  uint64_t idleSerial_ = 0;
  uint32_t idleSince_ = 0;
};

Driver& DriverGet() {
  static Driver* driver = new Driver;  // serves posted steps until the process ends
  return *driver;
}

}  // namespace

// Refuses any thread but the main one, where the driver's unlocked state is used. The file name
// serves only for reports.
bool TestDriverStart(DriverHost& host, std::vector<DriverAction> actions, std::string fileName) {
  if (!IsMainThread()) return false;
  DriverGet().Start(host, std::move(actions), std::move(fileName));
  return true;
}

bool TestDriverStartFromEnvironment(DriverHost& host) {
  static bool started = false;
  if (started) return false;
  const char* file = std::getenv("KIRU_DRIVER");
  if (file == nullptr || file[0] == '\0') return false;
  // Set before the file is read, so an unreadable script is not tried again; without the variable
  // it stays false, and a later call looks once more.
  started = true;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "driver: cannot read %s: %s\n", file, std::strerror(errno));
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return TestDriverStart(host, DriverScriptParse(text.str()), file);
}

bool TestDriverRunning() { return DriverGet().Running(); }

void TestDriverStop() { DriverGet().Stop(); }

// Called on the thread that is about to wait, and paired with TestDriverGameWaitEnd. Both counters
// go up before the step is posted; a step handled earlier could miss the wait and leave `wait` to
// its time limit.
void TestDriverGameWaitBegin() {
  gBlocked.fetch_add(1);
  gBlockSerial.fetch_add(1);
  if (gListening.load()) MessagePost(&DriverGet(), kStepMessage);
}

// The serial stays as it is, so the ended wait keeps its number and the next one gets a higher
// one.
void TestDriverGameWaitEnd() { gBlocked.fetch_sub(1); }

// Takes the hold at the first step at or past the one asked for: with `hold 5`, step 4 returns
// false and step 6 returns true if 5 was never shown. The exchange uses the request up, so it
// catches one transition only, and fails if the driver changed the request in the meantime.
bool TestDriverTransitionStepShown(int32_t step) {
  int32_t wanted = gHoldStep.load();
  if (wanted < 0 || step < wanted) return false;
  if (!gHoldStep.compare_exchange_strong(wanted, -1)) return false;
  gHeld = true;
  return true;
}

bool TestDriverHoldActive() { return gHeld.load(); }

}  // namespace kiru
