// The window wrapper's listener slots: registration limits, slot order with
// holes, and removal while a dispatch runs (on the same thread and from
// another thread).
#include "app/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/sync.h"

namespace kiru {
namespace {

// A window without a system window that counts the wakes posted to it.
class CountingWindow : public WindowBase {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    if (msg == ListenerWakeMessage) ++wakes;
    return 0;
  }
  int wakes = 0;
};

// Appends its name to a shared log for every message; an optional action
// runs inside OnMessage.
class NamedListener : public WindowListener {
 public:
  NamedListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  int OnMessage(uint32_t msg, uintptr_t, intptr_t) override {
    log_->push_back(name_);
    if (action) action();
    return 0;
  }
  std::function<void()> action;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class WindowListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PlatformInit()); }
  void TearDown() override { MessagePump(); }

  std::vector<std::string> Dispatch() {
    log.clear();
    window.ListenersDispatch(WM_KEYDOWN, 0x0D, 0);
    return log;
  }

  CountingWindow window;
  std::vector<std::string> log;
};

TEST_F(WindowListenerTest, AddingTwiceKeepsOneRegistrationAndTheSeventeenthIsRefused) {
  std::vector<std::unique_ptr<NamedListener>> listeners;
  for (int i = 0; i < 17; ++i) listeners.push_back(std::make_unique<NamedListener>(std::to_string(i), &log));
  EXPECT_TRUE(window.WindowListenerAdd(listeners[0].get()));
  EXPECT_FALSE(window.WindowListenerAdd(listeners[0].get()));
  EXPECT_EQ(Dispatch(), std::vector<std::string>{"0"});
  for (int i = 1; i < 16; ++i) EXPECT_TRUE(window.WindowListenerAdd(listeners[i].get())) << i;
  EXPECT_FALSE(window.WindowListenerAdd(listeners[16].get()));
  EXPECT_EQ(window.ListenerCount(), 16);
  EXPECT_EQ(Dispatch().size(), 16u);
  EXPECT_FALSE(window.WindowListenerAdd(nullptr));
}

TEST_F(WindowListenerTest, SlotsAreWalkedInOrderAndHolesAreFilledFirst) {
  NamedListener a("a", &log), b("b", &log), c("c", &log), d("d", &log), e("e", &log);
  for (NamedListener* l : {&a, &b, &c}) ASSERT_TRUE(window.WindowListenerAdd(l));
  EXPECT_TRUE(window.WindowListenerRemove(&b));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(window.ListenerCount(), 3);  // stays until the next addition

  ASSERT_TRUE(window.WindowListenerAdd(&d));  // takes b's slot
  EXPECT_EQ(window.ListenerSlot(1), &d);
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "d", "c"}));

  EXPECT_TRUE(window.WindowListenerRemove(&c));
  EXPECT_EQ(window.ListenerCount(), 3);
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "d"}));
  EXPECT_TRUE(window.WindowListenerRemove(&a));
  ASSERT_TRUE(window.WindowListenerAdd(&e));  // slot 0; the highest used is now slot 1
  EXPECT_EQ(window.ListenerCount(), 2);
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"e", "d"}));
}

TEST_F(WindowListenerTest, RemovalPostsOneWakeAndAnUnknownListenerChangesNothing) {
  NamedListener a("a", &log), stranger("x", &log);
  ASSERT_TRUE(window.WindowListenerAdd(&a));
  EXPECT_FALSE(window.WindowListenerRemove(&stranger));
  MessagePump();
  EXPECT_EQ(window.wakes, 0);
  EXPECT_EQ(Dispatch(), std::vector<std::string>{"a"});

  EXPECT_TRUE(window.WindowListenerRemove(&a));
  EXPECT_FALSE(window.WindowListenerRemove(&a));
  MessagePump();
  EXPECT_EQ(window.wakes, 1);
  EXPECT_TRUE(Dispatch().empty());
}

TEST_F(WindowListenerTest, ListenersRemovedDuringADispatchOnItsThreadAreSkipped) {
  NamedListener a("a", &log), b("b", &log), c("c", &log);
  for (NamedListener* l : {&a, &b, &c}) ASSERT_TRUE(window.WindowListenerAdd(l));
  // a takes b out before b's turn and then itself; c still gets the message.
  a.action = [&] {
    window.WindowListenerRemove(&b);
    window.WindowListenerRemove(&a);
  };
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Dispatch(), std::vector<std::string>{"c"});
}

TEST_F(WindowListenerTest, ClearingUnregistersEveryListenerWithoutTellingThem) {
  NamedListener a("a", &log), b("b", &log);
  ASSERT_TRUE(window.WindowListenerAdd(&a));
  ASSERT_TRUE(window.WindowListenerAdd(&b));
  window.WindowListenersClear();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(Dispatch().empty());
  EXPECT_FALSE(window.ListenerKindRegistered(0));
}

TEST_F(WindowListenerTest, KindsAreFound) {
  NamedListener a("a", &log);
  a.Kind = kListenerKindMovie;
  EXPECT_FALSE(window.ListenerKindRegistered(kListenerKindMovie));
  ASSERT_TRUE(window.WindowListenerAdd(&a));
  EXPECT_TRUE(window.ListenerKindRegistered(kListenerKindMovie));
  EXPECT_FALSE(window.ListenerKindRegistered(kListenerKindAreaList));
}

// The removal from another thread returns only once the listener's call in
// flight has ended, so its owner may free it right away. The dispatch runs
// on a worker here (the main thread's own removals cannot wait for it).
TEST_F(WindowListenerTest, RemovalFromAnotherThreadWaitsForTheCallInFlight) {
  for (int round = 0; round < 20; ++round) {
    struct Blocking : WindowListener {
      Event entered{true, false};
      Event removing{true, false};
      std::atomic<bool> inside{false};
      std::atomic<bool> removedWhileInside{false};
      int OnMessage(uint32_t, uintptr_t, intptr_t) override {
        inside = true;
        entered.Set();
        removing.Wait(kInfinite);
        // Gives a wrong removal the chance to return while we are still here.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside = false;
        return 0;
      }
    };
    auto listener = std::make_unique<Blocking>();
    ASSERT_TRUE(window.WindowListenerAdd(listener.get()));
    std::thread dispatcher([&] { window.ListenersDispatch(WM_MOUSEMOVE, 0, 0); });
    ASSERT_EQ(listener->entered.Wait(10000), kWaitObject0);
    std::thread remover([&] {
      listener->removing.Set();
      EXPECT_TRUE(window.WindowListenerRemove(listener.get()));
      if (listener->inside) listener->removedWhileInside = true;
    });
    remover.join();
    EXPECT_FALSE(listener->removedWhileInside) << "round " << round;
    dispatcher.join();
    listener.reset();  // the removal said it is safe
  }
}

// Dispatches on one thread while another adds and removes in a loop; run
// under the thread sanitizer as well.
TEST_F(WindowListenerTest, ConcurrentAddRemoveAndDispatchStayConsistent) {
  std::atomic<int> calls{0};
  struct Counting : WindowListener {
    explicit Counting(std::atomic<int>* c) : calls(c) {}
    int OnMessage(uint32_t, uintptr_t, intptr_t) override {
      calls->fetch_add(1);
      return 0;
    }
    std::atomic<int>* calls;
  };
  std::atomic<bool> stop{false};
  std::thread dispatcher([&] {
    while (!stop) window.ListenersDispatch(WM_MOUSEMOVE, 0, 0);
  });
  // The owner's thread (not the main thread, whose removals cannot wait).
  std::thread owner([&] {
    for (int i = 0; i < 2000; ++i) {
      auto listener = std::make_unique<Counting>(&calls);
      EXPECT_TRUE(window.WindowListenerAdd(listener.get()));
      EXPECT_TRUE(window.WindowListenerRemove(listener.get()));
    }
  });
  owner.join();
  stop = true;
  dispatcher.join();
  EXPECT_EQ(window.ListenerSlot(0), nullptr);
}

}  // namespace
}  // namespace kiru
