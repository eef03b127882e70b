#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/messages.h"

namespace kiru {
namespace {

// "確認" and "終了" in Shift-JIS.
const char kSjisConfirm[] = "\x8A\x6D\x94\x46";
const char kSjisEnd[] = "\x8F\x49\x97\xB9";

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    unsetenv("KIRU_MESSAGEBOX_QUIET");
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
  }
};

// Button set x answer list -> answer, and the stderr line of each box.
TEST_F(MessageBoxTest, HeadlessPolicy) {
  struct Case {
    uint32_t flags;
    const char* answers;
    int expected;
    const char* caption;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {MB_OK, "", IDOK, "Display Error", "stop", "messagebox: Display Error: stop\n"},
      {MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST, "", IDOK, kSjisConfirm, kSjisEnd, "messagebox: 確認: 終了\n"},
      {MB_YESNO, "", IDYES, "c", "t", "messagebox: c: t\n"},
      {MB_RETRYCANCEL, "", IDRETRY, "c", "a\nb\n", "messagebox: c: a\\nb\\n\n"},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, "", IDABORT, "File Access Error", "x.bmp",
       "messagebox: File Access Error: x.bmp\n"},
      {MB_OKCANCEL, "cancel", IDCANCEL, "c", "", "messagebox: c: \n"},
      {MB_YESNO, "no", IDNO, "", "t", "messagebox: : t\n"},
      {MB_YESNO, "ok", IDYES, "c", "t", "messagebox: c: t\n"},  // does not fit: default
      {MB_RETRYCANCEL, " Retry ", IDRETRY, "c", "t", "messagebox: c: t\n"},
      {MB_ABORTRETRYIGNORE, "abort", IDABORT, "c", "t", "messagebox: c: t\n"},
      {MB_ABORTRETRYIGNORE, "cancel", IDABORT, "c", "t", "messagebox: c: t\n"},  // does not fit: default
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, "", IDRETRY, "c", "u", "messagebox: c: u\n"},
      {MB_OK, "bogus", IDOK, "c", "t", "messagebox: c: t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answers) + " / " + c.line);
    MessageBoxAnswersSet(c.answers);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxShow(nullptr, c.text, c.caption, c.flags), c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

// The list is used in order across boxes; an entry that does not fit a box
// is used up by it; after the last entry every box gets its default.
TEST_F(MessageBoxTest, AnswerListInOrderAndRecorded) {
  MessageBoxAnswersSet("retry,yes,no");
  setenv("KIRU_MESSAGEBOX_QUIET", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxShow(nullptr, "t", "c", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(MessageBoxShow(nullptr, "t", "c", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxShow(nullptr, "t", kSjisConfirm, MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxShow(nullptr, nullptr, nullptr, MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto records = MessageBoxRecordsTake();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].caption, "確認");
  EXPECT_EQ(records[2].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(records[2].answer, IDNO);
  EXPECT_EQ(records[3].text, "");
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

// Headless, a box that keeps coming back after its default Retry (a write
// that keeps failing) takes Retry three times in a row, then its way out;
// another box in between, or an answer from the list, starts the count anew.
TEST_F(MessageBoxTest, AHeadlessRetryDoesNotRepeatWithoutEnd) {
  setenv("KIRU_MESSAGEBOX_QUIET", "1", 1);
  const auto answers = [](const std::vector<std::pair<const char*, uint32_t>>& boxes) {
    std::vector<int> out;
    for (const auto& [text, flags] : boxes) out.push_back(MessageBoxShow(nullptr, text, "c", flags));
    return out;
  };
  const uint32_t kWrite = MB_RETRYCANCEL | MB_ICONWARNING;
  const uint32_t kRead = MB_ABORTRETRYIGNORE | MB_DEFBUTTON2;
  EXPECT_EQ(answers({{"w", kWrite}, {"w", kWrite}, {"w", kWrite}, {"w", kWrite}, {"w", kWrite}}),
            (std::vector<int>{IDRETRY, IDRETRY, IDRETRY, IDCANCEL, IDRETRY}));
  EXPECT_EQ(answers({{"r", kRead}, {"r", kRead}, {"r", kRead}, {"r", kRead}}),
            (std::vector<int>{IDRETRY, IDRETRY, IDRETRY, IDIGNORE}));
  EXPECT_EQ(answers({{"a", kWrite}, {"a", kWrite}, {"b", kWrite}, {"a", kWrite}, {"a", kWrite}, {"a", kWrite}}),
            (std::vector<int>{IDRETRY, IDRETRY, IDRETRY, IDRETRY, IDRETRY, IDRETRY}));
  MessageBoxAnswersSet("retry");
  EXPECT_EQ(answers({{"x", kWrite}, {"x", kWrite}, {"x", kWrite}, {"x", kWrite}, {"x", kWrite}}),
            (std::vector<int>{IDRETRY, IDRETRY, IDRETRY, IDRETRY, IDCANCEL}));
}

// The list from the environment, read by the first box of the process.
TEST(MessageBoxEnvTest, AnswersFromEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("KIRU_MESSAGEBOX", "auto", 1);
        setenv("KIRU_MESSAGEBOX_ANSWERS", "no,retry", 1);
        const int a = MessageBoxShow(nullptr, "t", "c", MB_YESNO);
        const int b = MessageBoxShow(nullptr, "t", "c", MB_RETRYCANCEL);
        std::exit(a * 10 + b);
      },
      testing::ExitedWithCode(IDNO * 10 + IDRETRY), "messagebox: c: t");
}

// With a real box wanted but none possible (no display), the box falls back to
// the headless line; from another thread it is carried to the main loop, and
// once the loop has ended it is still answered.
TEST_F(MessageBoxTest, NoDisplayFallsBackToHeadless) {
  unsetenv("KIRU_MESSAGEBOX");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(PlatformInit());
  MessageBoxAnswersSet("no,retry,ignore");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxShow(nullptr, "main", "c", MB_YESNO), IDNO);
  int fromWorker = 0;
  struct Starter : MessageTarget {
    std::thread worker;
    std::function<void()> work;
    intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override {
      worker = std::thread(work);
      return 0;
    }
  } starter;
  starter.work = [&] {
    fromWorker = MessageBoxShow(nullptr, "worker", "c", MB_RETRYCANCEL);
    MessageQuitPost(0);
  };
  MessagePost(&starter, WM_APP + 1);
  MessageLoopRun();
  starter.worker.join();

  int afterLoop = 0;
  std::thread([&] { afterLoop = MessageBoxShow(nullptr, "late", "c", MB_ABORTRETRYIGNORE); }).join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "messagebox: c: main\nmessagebox: c: worker\nmessagebox: c: late\n");
  EXPECT_EQ(fromWorker, IDRETRY);
  EXPECT_EQ(afterLoop, IDIGNORE);
  PlatformShutdown();
}

// Lines of boxes from several threads never mix.
TEST_F(MessageBoxTest, ConcurrentLinesStayWhole) {
  const std::string text(300, 'x');
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) MessageBoxShow(nullptr, text.c_str(), "c", MB_OK);
    });
  }
  for (auto& t : threads) t.join();
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string line = "messagebox: c: " + text + "\n";
  size_t pos = 0, lines = 0;
  while (pos < out.size()) {
    ASSERT_EQ(out.compare(pos, line.size(), line), 0) << "at " << pos;
    pos += line.size();
    ++lines;
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace kiru
