// Boxes as the main loop draws them, on the offscreen driver: the keys that
// answer them, the loop's work that goes on while one is up, the picture
// under it, the box's own window where there is no other, and the ends a box
// meets without an answer (the process quits, its window goes).
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "platform/video_sdl.h"

namespace kiru {
namespace {

constexpr uint32_t kRun = WM_APP + 1;
constexpr uint32_t kSent = WM_APP + 2;
constexpr uint32_t kPictureColor = 0x00336699;

// A target whose handler the test supplies.
class Target : public MessageTarget {
 public:
  std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> handler;
  intptr_t WindowProc(uint32_t msg, uintptr_t w, intptr_t l) override { return handler ? handler(msg, w, l) : 0; }
};

void KeyQueue(const VideoWindow& window, int vk, bool repeatOnly = false) {
  VideoInput input;
  input.kind = VideoInputKind::kKeyDown;
  input.virtualKey = vk;
  input.repeat = repeatOnly;
  ASSERT_TRUE(VideoInputQueue(window, input));
  if (repeatOnly) return;
  input.kind = VideoInputKind::kKeyUp;
  ASSERT_TRUE(VideoInputQueue(window, input));
}

// How many pixels of the shown picture differ from the picture's own colour.
int Covered(VideoWindow& window) {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  if (!window.ShownPictureRead(pixels, width, height)) return -1;
  int covered = 0;
  for (uint32_t p : pixels) covered += p != kPictureColor ? 1 : 0;
  return covered;
}

class DrawnBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(PlatformInit());
  }
  void SetUp() override {
    unsetenv("KIRU_MESSAGEBOX");
    setenv("KIRU_MESSAGEBOX_QUIET", "1", 1);
    MessageBoxDrawWithoutDisplay(true);
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
  }
  void TearDown() override {
    MessageBoxDrawWithoutDisplay(false);
    unsetenv("KIRU_MESSAGEBOX_QUIET");
  }

  // A shown window with a picture of one colour, as the game window has.
  std::unique_ptr<VideoWindow> PictureWindow(MessageTarget* target) {
    std::unique_ptr<VideoWindow> window(VideoWindow::Create(target, "game", 0, 0, 320, 240, VideoWindowStyle{}));
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return window;
    EXPECT_TRUE(window->PictureCreate(320, 240));
    std::vector<uint32_t> pixels(320 * 240, kPictureColor);
    window->PictureUpload(0, 0, 320, 240, pixels.data(), 320);
    window->Show();
    window->Present();
    return window;
  }

  // Shows a box over the window with `keys` typed once it is up.
  int Answer(Target& owner, VideoWindow& window, uint32_t flags, const std::vector<int>& keys,
             const std::vector<int>& repeatsFirst = {}) {
    owner.handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
      if (msg != kRun) return 0;
      EXPECT_EQ(MessageBoxWindowTop(), &window);
      for (int vk : repeatsFirst) KeyQueue(window, vk, true);
      for (int vk : keys) KeyQueue(window, vk);
      return 0;
    };
    MessagePost(&owner, kRun);
    return MessageBoxShow(&owner, "\x8F\x49\x97\xB9", "\x8A\x6D\x94\x46", flags);
  }
};

// Return presses the focused button (the default one first), Tab and the
// arrows move the focus, Esc is Cancel (or OK alone), the letters press
// their buttons; repeats of a key held before the box came up do nothing.
TEST_F(DrawnBoxTest, TheKeysAnswerAsAPlayerExpects) {
  Target owner;
  std::unique_ptr<VideoWindow> window = PictureWindow(&owner);
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    uint32_t flags;
    std::vector<int> keys;
    int expected;
    std::vector<int> repeatsFirst;
  } cases[] = {
      {"Return on the default button", MB_OKCANCEL | MB_ICONWARNING, {VK_RETURN}, IDOK, {}},
      {"the second button as the default", MB_OKCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDCANCEL, {}},
      {"Tab moves the focus", MB_OKCANCEL, {VK_TAB, VK_RETURN}, IDCANCEL, {}},
      {"the arrows move it and Space presses",
       MB_ABORTRETRYIGNORE | MB_ICONERROR,
       {VK_RIGHT, VK_RIGHT, VK_SPACE},
       IDIGNORE,
       {}},
      {"Left from the first button wraps to the last",
       MB_YESNOCANCEL | MB_ICONQUESTION,
       {VK_LEFT, VK_RETURN},
       IDCANCEL,
       {}},
      {"Esc is Cancel", MB_RETRYCANCEL, {VK_ESCAPE}, IDCANCEL, {}},
      {"Esc is OK in a box of OK alone", MB_OK | MB_ICONINFORMATION, {VK_ESCAPE}, IDOK, {}},
      {"Esc does nothing without Cancel; N is No", MB_YESNO, {VK_ESCAPE, 'N'}, IDNO, {}},
      {"a letter presses its button", MB_ABORTRETRYIGNORE, {'R'}, IDRETRY, {}},
      {"a held Return's repeats do not answer", MB_YESNO, {'N'}, IDNO, {VK_RETURN}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer(owner, *window, c.flags, c.keys, c.repeatsFirst), c.expected);
    EXPECT_EQ(MessageBoxWindowTop(), nullptr);
  }
  const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].text, "終了");
}

// One default per box type, the first button unless the flags name another:
// the drawn box opens with the focus on it (Return presses it), and a box
// answered headless with no answers left takes it.
TEST_F(DrawnBoxTest, TheDefaultButtonIsTheSameDrawnAndHeadless) {
  Target owner;
  std::unique_ptr<VideoWindow> window = PictureWindow(&owner);
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    uint32_t flags;
    int expected;
  } cases[] = {
      {"OK", MB_OK | MB_ICONWARNING, IDOK},
      {"OK and Cancel", MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST, IDOK},
      {"Yes and No", MB_YESNO | MB_ICONWARNING | MB_TOPMOST, IDYES},
      {"Yes, No and Cancel", MB_YESNOCANCEL, IDYES},
      {"Retry and Cancel", MB_RETRYCANCEL | MB_ICONWARNING, IDRETRY},
      {"Abort, Retry and Ignore", MB_ABORTRETRYIGNORE | MB_ICONERROR, IDABORT},
      {"Abort, Retry and Ignore, the third named", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {"a named button the box lacks", MB_OKCANCEL | MB_DEFBUTTON3, IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageBoxDefaultAnswer(c.flags), c.expected);
    EXPECT_EQ(Answer(owner, *window, c.flags, {VK_RETURN}), c.expected);
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    EXPECT_EQ(MessageBoxShow(&owner, "t", "c", c.flags), c.expected);
    unsetenv("KIRU_MESSAGEBOX");
  }
}

// While a box is up the loop serves posted and sent messages and timers,
// and the box is drawn over the picture; afterwards the picture is whole
// again.
TEST_F(DrawnBoxTest, TheLoopKeepsServingWhileABoxIsUp) {
  Target owner;
  std::unique_ptr<VideoWindow> window = PictureWindow(&owner);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Covered(*window), 0);
  std::vector<std::string> seen;
  std::thread worker;
  intptr_t sentAnswer = 0;
  int coveredWhileUp = 0;
  int timerTries = 0;
  owner.handler = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
    switch (msg) {
      case kRun:
        seen.push_back("posted");
        worker = std::thread([&] { sentAnswer = MessageSend(&owner, kSent, 5); });
        return 0;
      case kSent:
        seen.push_back("sent");
        TimerSet(&owner, 1, 5);
        return static_cast<intptr_t>(w) * 2;
      case WM_TIMER:
        // Once the box has drawn its first frame (a busy machine may fire
        // the timer before), it is answered.
        coveredWhileUp = Covered(*window);
        if (coveredWhileUp <= 0 && ++timerTries < 1000) return 0;
        seen.push_back("timer");
        TimerKill(&owner, 1);
        KeyQueue(*window, VK_RETURN);
        return 0;
      default:
        return 0;
    }
  };
  MessagePost(&owner, kRun);
  EXPECT_EQ(MessageBoxShow(&owner, "text", "caption", MB_YESNO), IDYES);
  worker.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"posted", "sent", "timer"}));
  EXPECT_EQ(sentAnswer, 10);
  EXPECT_GT(coveredWhileUp, 1000);
  EXPECT_EQ(Covered(*window), 0);
}

// Without a window to draw over the box opens one of its own, captioned
// with the box's caption; a quit ends the box with Cancel and stays pending.
TEST_F(DrawnBoxTest, WithoutAWindowTheBoxHasItsOwn) {
  Target helper;
  std::string title;
  int covered = 0;
  helper.handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kRun) {
      VideoWindow* own = MessageBoxWindowTop();
      EXPECT_NE(own, nullptr);
      if (own == nullptr) return 0;
      EXPECT_FALSE(own->HasPicture());
      title = own->TitleGet();
      covered = Covered(*own);
      KeyQueue(*own, VK_ESCAPE);
    }
    if (msg == kRun + 1) MessageQuitPost(0);
    return 0;
  };
  MessagePost(&helper, kRun);
  EXPECT_EQ(MessageBoxShow(nullptr, "\x8F\x49\x97\xB9", "\x8A\x6D\x94\x46", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(title, "確認");
  EXPECT_GT(covered, 0);

  MessagePost(&helper, kRun + 1);
  EXPECT_EQ(MessageBoxShow(nullptr, "t", "c", MB_YESNO), IDYES);        // no Cancel: the default
  EXPECT_EQ(MessageBoxShow(nullptr, "t", "c", MB_OKCANCEL), IDCANCEL);  // the quit is still pending
  EXPECT_FALSE(MessagePump());
  MessageLoopRun();
}

// The window under a box goes away (the process ends from a signal while
// the box is up): the box ends as if cancelled.
TEST_F(DrawnBoxTest, AWindowDestroyedUnderTheBoxEndsIt) {
  Target owner;
  std::unique_ptr<VideoWindow> window = PictureWindow(&owner);
  ASSERT_NE(window, nullptr);
  owner.handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kRun) window.reset();
    return 0;
  };
  MessagePost(&owner, kRun);
  EXPECT_EQ(MessageBoxShow(&owner, "t", "c", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(window, nullptr);
}

}  // namespace
}  // namespace kiru
