#include "platform/messages.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/video_sdl.h"

namespace kiru {
namespace {

constexpr uint32_t kStep = WM_APP + 1;

// A target whose handler the test supplies; records what it saw.
class Target : public MessageTarget {
 public:
  std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> handler;
  std::vector<uint32_t> seen;
  intptr_t WindowProc(uint32_t msg, uintptr_t w, intptr_t l) override {
    EXPECT_TRUE(IsMainThread());
    seen.push_back(msg);
    return handler ? handler(msg, w, l) : 0;
  }
};

// Runs the main loop with a worker thread started from inside it (so the
// worker's sends meet a running loop) and returns the loop's code.
int LoopRunWithWorker(std::function<void()> work) {
  Target starter;
  std::thread worker;
  starter.handler = [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    worker = std::thread(work);
    return 0;
  };
  MessagePost(&starter, kStep);
  const int code = MessageLoopRun();
  worker.join();
  return code;
}

class MessagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(PlatformInit());
  }
  static void TearDownTestSuite() { PlatformShutdown(); }
};

TEST_F(MessagesTest, PostAndSendAcrossThreads) {
  Target t;
  std::vector<intptr_t> posted;
  t.handler = [&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    if (msg == kStep) posted.push_back(l);
    if (msg == WM_COMMAND) return static_cast<intptr_t>(w) * 2 + l;
    // A send from the main thread to a target is a direct call.
    if (msg == WM_APP + 2) return MessageSend(&t, WM_COMMAND, 10, 1);
    return 0;
  };
  std::vector<intptr_t> answers;
  EXPECT_EQ(LoopRunWithWorker([&] {
              EXPECT_FALSE(IsMainThread());
              for (intptr_t i = 1; i <= 3; ++i) EXPECT_TRUE(MessagePost(&t, kStep, 0, i));
              answers.push_back(MessageSend(&t, WM_COMMAND, 20, 3));  // the posts are handled meanwhile
              answers.push_back(MessageSend(&t, WM_APP + 2));
              MessageQuitPost(17);
            }),
            17);
  EXPECT_EQ(posted, (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(answers, (std::vector<intptr_t>{43, 21}));
}

// While the main thread sits in a modal loop, sends from other threads are
// still served through MessagePump().
TEST_F(MessagesTest, SendServedInsideModalPump) {
  Target t;
  Event modalEntered(true, false);
  std::atomic<bool> modalDone{false};
  t.handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kStep) {  // the "box": stays up until the worker's send arrives
      modalEntered.Set();
      while (!modalDone) {
        MessagePump();
        std::this_thread::yield();
      }
    }
    if (msg == WM_COMMAND) {
      modalDone = true;
      return 5;
    }
    return 0;
  };
  MessagePost(&t, kStep);
  intptr_t answer = 0;
  std::thread worker([&] {
    modalEntered.Wait(kInfinite);
    answer = MessageSend(&t, WM_COMMAND);
    MessageQuitPost(0);
  });
  EXPECT_EQ(MessageLoopRun(), 0);
  worker.join();
  EXPECT_EQ(answer, 5);
  ASSERT_EQ(t.seen.size(), 2u);
  EXPECT_EQ(t.seen[1], WM_COMMAND);  // handled inside the modal loop
}

// Sends never hang: not after the loop has ended, not to a target that is
// gone, not while the loop ends or the target goes away under a waiting sender.
TEST_F(MessagesTest, SendsThatCannotBeServedReturnZero) {
  auto target = std::make_unique<Target>();
  bool droppedPostHandled = false;
  target->handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kStep + 5) droppedPostHandled = true;
    return 9;
  };
  Event sending(true, false);
  intptr_t duringEnd = -1;
  std::thread late;
  // The loop ends while a worker's send may be queued: it gets 0.
  Target ender;
  ender.handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kStep) {
      late = std::thread([&] {
        sending.Set();
        duringEnd = MessageSend(target.get(), WM_COMMAND);
      });
      sending.Wait(kInfinite);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it queue
      MessageQuitPost(3);
    }
    return 0;
  };
  MessagePost(&ender, kStep);
  EXPECT_EQ(MessageLoopRun(), 3);
  late.join();
  EXPECT_EQ(duringEnd, 0);
  EXPECT_TRUE(target->seen.empty());

  intptr_t afterEnd = -1;
  std::thread([&] { afterEnd = MessageSend(target.get(), WM_COMMAND); }).join();
  EXPECT_EQ(afterEnd, 0);

  // A target destroyed while a worker waits on it releases the worker; its
  // queued posts are dropped, and later posts and sends to it fail.
  Target killer;
  intptr_t duringDestroy = -1;
  MessageTarget* gone = target.get();
  killer.handler = [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kStep) {
      late = std::thread([&] {
        sending.Set();
        duringDestroy = MessageSend(gone, WM_COMMAND);
      });
      sending.Wait(kInfinite);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(MessagePost(gone, kStep + 5));
      target.reset();
      MessagePost(&killer, kStep + 1);
    }
    if (msg == kStep + 1) MessageQuitPost(0);
    return 0;
  };
  sending.Reset();
  MessagePost(&killer, kStep);
  MessageLoopRun();
  late.join();
  EXPECT_EQ(duringDestroy, 0);
  EXPECT_FALSE(droppedPostHandled);
  EXPECT_FALSE(MessagePost(gone, kStep));
  EXPECT_EQ(MessageSend(gone, kStep), 0);
  EXPECT_FALSE(TimerSet(gone, 1, 10));
}

// Timers follow the platform clock: each test step runs in its own pass of
// the loop, after the timers of the pass before.
TEST_F(MessagesTest, TimersOnVirtualClock) {
  VirtualClock clock(0xFFFFFF80u);  // the due times cross the clock's wrap
  ScopedClockOverride use(&clock);
  Target t;
  std::vector<uintptr_t> fired;
  int step = 0;
  t.handler = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
    if (msg == WM_TIMER) {
      fired.push_back(w);
      return 0;
    }
    if (msg != kStep) return 0;
    switch (step++) {
      case 0:
        EXPECT_TRUE(TimerSet(&t, 7, 100));
        EXPECT_TRUE(TimerSet(&t, 8, 300));
        clock.Advance(99);
        break;
      case 1:
        EXPECT_TRUE(fired.empty());
        clock.Advance(1);
        break;
      case 2:
        EXPECT_EQ(fired, (std::vector<uintptr_t>{7}));
        clock.Advance(1000);  // a long gap fires each timer once, not a burst
        break;
      case 3:
        EXPECT_EQ(fired, (std::vector<uintptr_t>{7, 7, 8}));
        EXPECT_TRUE(TimerSet(&t, 7, 50));  // restarting moves the due time
        EXPECT_TRUE(TimerKill(&t, 8));
        EXPECT_FALSE(TimerKill(&t, 8));
        clock.Advance(49);
        break;
      case 4:
        EXPECT_EQ(fired.size(), 3u);
        clock.Advance(1);
        break;
      case 5:
        EXPECT_EQ(fired, (std::vector<uintptr_t>{7, 7, 8, 7}));
        EXPECT_TRUE(TimerKill(&t, 7));
        clock.Advance(1000);
        break;
      default:
        EXPECT_EQ(fired.size(), 4u);
        MessageQuitPost(0);
        return 0;
    }
    MessagePost(&t, kStep);
    return 0;
  };
  MessagePost(&t, kStep);
  MessageLoopRun();
  EXPECT_EQ(step, 7);
}

TEST_F(MessagesTest, SdlEventsReachTheHook) {
  const Uint32 type = SDL_RegisterEvents(1);
  std::vector<Sint32> codes;
  SdlEventHandlerSet([&](const SDL_Event& e) {
    if (e.type == type) codes.push_back(e.user.code);
    if (e.type == type && e.user.code == 2) MessageQuitPost(0);
  });
  std::thread worker([&] {
    for (Sint32 code : {1, 2}) {
      SDL_Event e{};
      e.type = type;
      e.user.code = code;
      SDL_PushEvent(&e);
    }
  });
  MessageLoopRun();
  worker.join();
  SdlEventHandlerSet(nullptr);
  EXPECT_EQ(codes, (std::vector<Sint32>{1, 2}));

  // Without a hook, SDL's quit event ends the loop.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(MessageLoopRun(), 0);
}

TEST_F(MessagesTest, PointPacking) {
  const intptr_t l = PointToLParam(-3, 480);
  EXPECT_EQ(LParamX(l), -3);
  EXPECT_EQ(LParamY(l), 480);
}

}  // namespace
}  // namespace kiru
