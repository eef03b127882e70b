// The retry policy of the system files: attempts, pauses, the box and its answers.
#include "shell/system_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/messagebox.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

// Runs SystemFileRetry with an operation that fails until a chosen attempt, and records how it
// went. PolicyRunWith sets the test clock and the scripted box answers, counts the attempts and
// reads the time spent pausing. It leaves the box records in place, so its caller must take them
// before the next run discards them.
struct PolicyRun {
  int attempts = 0;
  bool result = false;
  uint32_t elapsed = 0;
};

PolicyRun PolicyRunWith(SystemFileAccess access, bool quiet, const char* answers, int succeedAt = 0) {
  test::TestClock clock(test::TestClock::kRunning, 0);
  MessageBoxAnswersSet(answers);
  // Discards the boxes of earlier runs, so that the caller counts only those of this one.
  MessageBoxRecordsTake();
  PolicyRun run;
  run.result = SystemFileRetry("save\\System.dat", access, quiet, [&] {
    ++run.attempts;
    // Attempts count from 1, so a succeedAt of 0 never matches and the operation fails for good.
    return run.attempts == succeedAt ? 0 : EACCES;
  });
  run.elapsed = clock.Now();
  MessageBoxAnswersSet("");
  return run;
}

TEST(SystemFileRetry, Policy) {
  struct Row {
    const char* what;
    SystemFileAccess access;
    bool quiet;
    const char* answers;
    int succeedAt;
    bool result;
    int attempts;
    uint32_t elapsed;
    std::size_t boxes;
    uint32_t buttons;
  };
  // A round is ten attempts with nine pauses of 100 ms, then the box. Success at attempt 14 after
  // one retry therefore takes 900 + 300 = 1200 ms, with no pause around the box itself.
  const Row rows[] = {
      {"first attempt succeeds", SystemFileAccess::kWrite, false, "", 1, true, 1, 0, 0, 0},
      {"fifth attempt succeeds", SystemFileAccess::kRead, false, "", 5, true, 5, 400, 0, 0},
      {"quiet: one attempt, no pause, no box", SystemFileAccess::kWrite, true, "", 0, false, 1, 0, 0, 0},
      {"writer cancels", SystemFileAccess::kWrite, false, "cancel", 0, false, 10, 900, 1, MB_RETRYCANCEL},
      {"writer retries, then succeeds", SystemFileAccess::kWrite, false, "retry", 14, true, 14, 1200, 1,
       MB_RETRYCANCEL},
      {"reader ignores", SystemFileAccess::kRead, false, "ignore", 0, false, 10, 900, 1, MB_ABORTRETRYIGNORE},
      {"reader retries twice then ignores", SystemFileAccess::kRead, false, "retry,retry,ignore", 0, false, 30, 2700, 3,
       MB_ABORTRETRYIGNORE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const PolicyRun run = PolicyRunWith(row.access, row.quiet, row.answers, row.succeedAt);
    EXPECT_EQ(run.result, row.result);
    EXPECT_EQ(run.attempts, row.attempts);
    EXPECT_EQ(run.elapsed, row.elapsed);
    const auto boxes = MessageBoxRecordsTake();
    ASSERT_EQ(boxes.size(), row.boxes);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.caption, "File Access Error");
      EXPECT_EQ(box.flags, row.buttons | MB_ICONWARNING);
    }
  }
}

TEST(SystemFileRetry, BoxText) {
  EXPECT_EQ(SystemFileErrorText("dir\\System.dat", EACCES),
            std::string("filename:dir\\System.dat\nerrorcode:d\n\nerrorcomment:") + std::strerror(EACCES) + "\n");
}

// The exit with 0 is reached only if the call returns after "abort", and the expected failure code
// then exposes it.
TEST(SystemFileRetry, AbortEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MessageBoxAnswersSet("abort");
        SystemFileRetry("Already.dat", SystemFileAccess::kRead, false, [] { return ENOENT; });
        std::exit(0);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

}  // namespace
}  // namespace kiru
