// The test driver: its line parser as a table, and a run against a recording
// host on the main thread (order of actions, `wait` after an input, capture
// to PNG, the stop at an unknown line).
#include "platform/test_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "graphics/surface.h"
#include "platform/messages.h"
#include "support/engine_runner.h"

namespace kiru {
namespace {

using K = DriverActionKind;

// One row of the parser table. The rows fill these fields by position, so a field added or moved
// here shifts the values of every longer row; a row may end at the last field that differs from
// its default.
struct LineCase {
  const char* line;
  // False only for blank and comment lines. A malformed line still yields an action, of kind
  // kInvalid, so that the error can be reported.
  bool hasAction;
  K kind;
  // The defaults are expectations too: a valid action is compared in all fields, so "key 13" also
  // demands position 0,0, the left button, amount 0 and an empty text.
  int vk = 0;
  int32_t x = 0, y = 0;
  DriverButton button = DriverButton::kLeft;
  int32_t amount = 0;
  const char* text = "";  // capture name, or a part of the error message
};

TEST(DriverParse, LinesAsATable) {
  // Numbers may be decimal or hexadecimal: 0x9C45 is 40005, so both command rows expect the same
  // amount. A number after "key" is a key code, not a character: "key 13" equals "key RETURN", and
  // "key 0" is rejected instead of meaning the digit 0.
  const LineCase cases[] = {
      {"", false, K::kInvalid},
      {"   \t\r", false, K::kInvalid},
      {"# a comment", false, K::kInvalid},
      {"  #indented comment", false, K::kInvalid},
      {"wait", true, K::kWait},
      {"  WAIT \r", true, K::kWait},
      {"wait 5", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: wait"},
      {"idle 1500", true, K::kIdle, 0, 0, 0, DriverButton::kLeft, 1500},
      {"idle", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: idle MS"},
      {"idle -1", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "must not be negative"},
      {"capture shot.png", true, K::kCapture, 0, 0, 0, DriverButton::kLeft, 0, "shot.png"},
      {"capture out/Shot.PNG", true, K::kCapture, 0, 0, 0, DriverButton::kLeft, 0, "out/Shot.PNG"},
      {"capture shot.bmp", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "must end in .png"},
      {"capture .png", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "must end in .png"},
      {"capture", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: capture"},
      {"key RETURN", true, K::kKey, 0x0D},
      {"key return", true, K::kKey, 0x0D},
      {"key SPACE", true, K::kKey, 0x20},
      {"key ESCAPE", true, K::kKey, 0x1B},
      {"key CONTROL", true, K::kKey, 0x11},
      {"key LEFT", true, K::kKey, 0x25},
      {"key UP", true, K::kKey, 0x26},
      {"key RIGHT", true, K::kKey, 0x27},
      {"key DOWN", true, K::kKey, 0x28},
      {"key PRIOR", true, K::kKey, 0x21},
      {"key NEXT", true, K::kKey, 0x22},
      {"key a", true, K::kKey, 'A'},
      {"key Z", true, K::kKey, 'Z'},
      {"key 13", true, K::kKey, 13},
      {"key 0x70", true, K::kKey, 0x70},
      {"key 0", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "unknown key"},
      {"key 256", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "unknown key"},
      {"key AB", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "unknown key"},
      {"key", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: key"},
      {"keydown CONTROL", true, K::kKeyDown, 0x11},
      {"keyup 0x11", true, K::kKeyUp, 0x11},
      {"click 10 20", true, K::kClick, 0, 10, 20, DriverButton::kLeft},
      {"click 0 479 right", true, K::kClick, 0, 0, 479, DriverButton::kRight},
      {"click 1 2 MIDDLE", true, K::kClick, 0, 1, 2, DriverButton::kMiddle},
      {"click 1 2 side", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "unknown button"},
      {"click 1", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: click"},
      {"click 1 2x", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "integers"},
      {"move -5 7", true, K::kMove, 0, -5, 7},
      {"move 1 2 left", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: move"},
      {"wheel -3", true, K::kWheel, 0, 0, 0, DriverButton::kLeft, -3},
      {"wheel +2", true, K::kWheel, 0, 0, 0, DriverButton::kLeft, 2},
      {"wheel 274", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "at most 273"},
      {"wheel", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: wheel"},
      {"sleep 0", true, K::kSleep},
      {"sleep 250", true, K::kSleep, 0, 0, 0, DriverButton::kLeft, 250},
      {"sleep -1", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "negative"},
      {"sleep 99999999999", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "not an integer"},
      {"command 40005", true, K::kCommand, 0, 0, 0, DriverButton::kLeft, 40005},
      {"command 0x9C45", true, K::kCommand, 0, 0, 0, DriverButton::kLeft, 40005},
      {"command 65536", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "0 to 65535"},
      {"menu 48003", true, K::kMenu, 0, 0, 0, DriverButton::kLeft, 48003},
      {"menu 0", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "1 to 65535"},
      {"menu", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: menu ID"},
      {"close", true, K::kClose},
      {"close now", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: close"},
      {"hold 16", true, K::kHold, 0, 0, 0, DriverButton::kLeft, 16},
      {"hold -1", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "0 or more"},
      {"hold", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: hold STEP"},
      {"release", true, K::kRelease},
      {"release 1", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "usage: release"},
      {"jump 1", true, K::kInvalid, 0, 0, 0, DriverButton::kLeft, 0, "unknown action: jump"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A new action for each row, so that no field set by one line is compared with the
    // expectations of the next.
    DriverAction a;
    // The 7 is an arbitrary line number that must come back in the action. A wrong result ends the
    // test here, because the checks below would otherwise read an action that was not filled.
    ASSERT_EQ(DriverLineParse(c.line, 7, a), c.hasAction);
    if (!c.hasAction) continue;
    EXPECT_EQ(a.line, 7);
    EXPECT_EQ(a.kind, c.kind);
    // For a bad line only a part of the message is compared, and the other fields are left
    // unchecked: "wheel 274" passes when its text contains "at most 273".
    if (c.kind == K::kInvalid) {
      EXPECT_NE(a.text.find(c.text), std::string::npos) << a.text;
      continue;
    }
    // Here the text must match as a whole: "capture out/Shot.PNG" keeps the case of its name,
    // although the extension is recognised in capitals as well.
    EXPECT_EQ(a.virtualKey, c.vk);
    EXPECT_EQ(a.x, c.x);
    EXPECT_EQ(a.y, c.y);
    EXPECT_EQ(a.button, c.button);
    EXPECT_EQ(a.amount, c.amount);
    EXPECT_EQ(a.text, c.text);
  }
}

TEST(DriverParse, AFileKeepsLineNumbersAndStopsAtTheFirstBadLine) {
  const std::vector<DriverAction> actions =
      DriverScriptParse("# start\r\nwait\r\n\r\nkey RETURN\r\nbogus\r\nclose\r\n");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].kind, K::kWait);
  EXPECT_EQ(actions[0].line, 2);
  EXPECT_EQ(actions[1].kind, K::kKey);
  EXPECT_EQ(actions[1].line, 4);
  // The bad line is kept as the last action, so a run first performs what precedes it and then
  // reports it.
  EXPECT_EQ(actions[2].kind, K::kInvalid);
  EXPECT_EQ(actions[2].line, 5);
  EXPECT_TRUE(DriverScriptParse("").empty());
  EXPECT_EQ(DriverScriptParse("close").size(), 1u);  // no line break at the end
}

// ---- running -------------------------------------------------------------

class RecordingHost : public DriverHost {
 public:
  // The counter is how the test's game thread learns of a key: it polls the atomic and never looks
  // at the log.
  void KeyEvent(int vk, bool down) override {
    log.push_back((down ? "down " : "up ") + std::to_string(vk));
    if (down) inputs.fetch_add(1);  // the game answers key presses only
  }
  // A move also notes how many waits the game thread has begun by then.
  void MouseMove(int32_t x, int32_t y) override {
    log.push_back("move " + Xy(x, y) + " after " + std::to_string(waitsBegun.load()));
  }
  // The button is logged as its enum value, so the right button reads "press 1 3,4".
  void MouseButton(int32_t x, int32_t y, DriverButton b, bool down) override {
    log.push_back(std::string(down ? "press " : "release ") + std::to_string(static_cast<int>(b)) + " " + Xy(x, y));
  }
  void Wheel(int32_t n) override { log.push_back("wheel " + std::to_string(n)); }
  void Command(int32_t id) override { log.push_back("command " + std::to_string(id)); }
  void Close() override { log.push_back("close"); }
  // Nothing is drawn here, so the request itself counts as the new present and PresentCount rises
  // at once.
  void RefreshRequest() override {
    log.push_back("refresh");
    presents.fetch_add(1);
  }
  uint64_t PresentCount() override { return presents.load(); }
  // Six pixels in rows of three, top row first: red, green, blue, then white, black and 0x123456.
  // The picture has no symmetry, so a flipped or mirrored capture, or one with red and blue
  // swapped, fails the checks on the decoded file.
  bool PictureGet(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) override {
    width = 3;
    height = 2;
    pixels = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00123456};
    return true;
  }
  bool Ending() override { return false; }

  static std::string Xy(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
  // Not guarded by a lock: the host is called on the main thread, which also reads the log after
  // the run. Game threads may touch only the atomics below.
  std::vector<std::string> log;
  std::atomic<int> inputs{0};
  std::atomic<uint64_t> presents{0};
  std::atomic<int> waitsBegun{0};
};

// Plays the main loop on the calling thread until the driver has finished, yielding so that the
// game thread gets its turn. It has no time limit of its own: a driver that never finished would
// hang the test.
void RunDriver() {
  while (TestDriverRunning()) {
    MessagePump();
    std::this_thread::yield();
  }
}

TEST(DriverRun, ActionsRunInOrderAndWaitForAWaitThatBeganAfterTheInput) {
  ASSERT_TRUE(PlatformInit());
  test::TempDir folder("kiru-driver");
  const std::string png = folder.Path("shot.png");
  RecordingHost host;
  // A game thread that blocks once at start and again after each key.
  std::atomic<bool> stop{false};
  std::thread game([&] {
    int answered = 0;
    // The count is raised before the wait is announced, here and at each later wait. In the other
    // order the driver could see the wait and log a move with the old count.
    host.waitsBegun = 1;
    TestDriverGameWaitBegin();
    while (!stop) {
      // Compares counts instead of testing a flag, so each press is answered once and the key's
      // release, which is not counted, causes nothing.
      if (host.inputs.load() > answered) {
        answered = host.inputs.load();
        TestDriverGameWaitEnd();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the game works a while
        host.waitsBegun.fetch_add(1);
        TestDriverGameWaitBegin();
      }
      std::this_thread::yield();
    }
    // The wait functions take no host and act on state shared with the driver, so the last wait is
    // closed before the thread ends and does not stay open for the next test.
    TestDriverGameWaitEnd();
  });
  // Starts before the driver so that its first message is caught too. GoogleTest allows one stderr
  // capture at a time, so each must be fetched before the next begins.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(TestDriverStart(host,
                              DriverScriptParse("wait\nkey RETURN\nwait\nclick 3 4 right\nmove 5 6\nwheel -2\n"
                                                "sleep 1\ncommand 40006\ncapture " +
                                                png + "\nclose\n"),
                              "drive.txt"));
  RunDriver();
  const std::string err = testing::internal::GetCapturedStderr();
  // Set only after the run, since the second "wait" needs the game thread to answer the key. The
  // join comes before host and stop go out of scope, as the thread uses both by reference.
  stop = true;
  game.join();
  // "after 2" is the point of the test: wait 1 was already open when the key went down, so the
  // second "wait" must hold the click back until the game has answered and begun wait 2. A click
  // moves the pointer first, then presses and releases; "wait" and "sleep" leave no entry.
  EXPECT_EQ(host.log, (std::vector<std::string>{"down 13", "up 13", "move 3,4 after 2", "press 1 3,4", "release 1 3,4",
                                                "move 5,6 after 2", "wheel -2", "command 40006", "refresh", "close"}));
  EXPECT_NE(err.find("driver: done"), std::string::npos) << err;
  EXPECT_EQ(err.find("did not wait"), std::string::npos) << err;

  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Surface decoded;
  ASSERT_TRUE(decoded.SurfacePngDecode(bytes.data(), bytes.size()));
  ASSERT_EQ(decoded.Width, 3);
  ASSERT_EQ(decoded.Height, 2);
  EXPECT_EQ(decoded.ColorRow(0)[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(decoded.ColorRow(0)[2] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(decoded.ColorRow(1)[2] & 0xFFFFFF, 0x123456u);
}

// A wait that begins after a command was given but before the window
// handled it is not the command's: `wait` waits for the next one.
TEST(DriverRun, AWaitAfterACommandBeganAfterTheCommandWasHandled) {
  ASSERT_TRUE(PlatformInit());
  // Acts as the game from within the message loop: handling the posted message ends the open wait
  // and begins another, which has nothing to do with the command.
  class Target : public MessageTarget {
   public:
    intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override {
      // The game goes on to another wait of its own.
      TestDriverGameWaitEnd();
      waitsBegun->fetch_add(1);
      TestDriverGameWaitBegin();
      return 0;
    }
    std::atomic<int>* waitsBegun = nullptr;
  };
  class CommandHost : public RecordingHost {
   public:
    // The move before the command has the game begin a wait in between.
    void MouseMove(int32_t x, int32_t y) override {
      RecordingHost::MouseMove(x, y);
      // Only the move to 0,0 posts the message. The closing move to 1,1 must not start a further
      // wait.
      if (x == 0) MessagePost(&between, WM_USER);
    }
    void Command(int32_t id) override {
      RecordingHost::Command(id);
      handled = true;
    }
    Target between;
    std::atomic<bool> handled{false};
  };
  CommandHost host;
  // Must be set before the driver starts, because the target's handler uses the pointer without
  // testing it.
  host.between.waitsBegun = &host.waitsBegun;
  std::atomic<bool> stop{false};
  std::thread game([&] {
    host.waitsBegun = 1;
    TestDriverGameWaitBegin();
    bool answered = false;
    while (!stop) {
      // The handled flag stays true, so answered limits the game to one new wait for the command.
      if (host.handled && !answered) {
        answered = true;
        TestDriverGameWaitEnd();
        host.waitsBegun.fetch_add(1);
        TestDriverGameWaitBegin();
      }
      std::this_thread::yield();
    }
    TestDriverGameWaitEnd();
  });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(TestDriverStart(host, DriverScriptParse("wait\nmove 0 0\ncommand 7\nwait\nmove 1 1\n"), "drive.txt"));
  RunDriver();
  const std::string err = testing::internal::GetCapturedStderr();
  stop = true;
  game.join();
  // The first move sees wait 1, and its posted message then begins wait 2. Handling the command
  // makes the game begin wait 3, the first that may satisfy the script's second "wait". Accepting
  // wait 2 would log "after 2".
  EXPECT_EQ(host.log, (std::vector<std::string>{"move 0,0 after 1", "command 7", "move 1,1 after 3"}));
  EXPECT_EQ(err.find("did not wait"), std::string::npos) << err;
}

// The short waits must not be added up: twenty of about 2 ms each are no rest of 100 ms. Only wait
// 21 lasts long enough, so the move is logged after 21.
TEST(DriverRun, IdleWaitsForAWaitThatLasts) {
  ASSERT_TRUE(PlatformInit());
  RecordingHost host;
  // Twenty short waits of 2 ms, then one that lasts until the test ends.
  std::atomic<bool> stop{false};
  std::thread game([&] {
    for (int i = 0; i < 20; ++i) {
      host.waitsBegun.fetch_add(1);
      TestDriverGameWaitBegin();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      TestDriverGameWaitEnd();
    }
    host.waitsBegun.fetch_add(1);
    TestDriverGameWaitBegin();
    while (!stop) std::this_thread::yield();
    TestDriverGameWaitEnd();
  });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(TestDriverStart(host, DriverScriptParse("idle 100\nmove 1 1\n"), "drive.txt"));
  RunDriver();
  const std::string err = testing::internal::GetCapturedStderr();
  stop = true;
  game.join();
  EXPECT_EQ(host.log, std::vector<std::string>{"move 1,1 after 21"});
  EXPECT_EQ(err.find("did not rest"), std::string::npos) << err;
}

TEST(DriverRun, HoldStopsATransitionAtItsStepUntilReleased) {
  ASSERT_TRUE(PlatformInit());
  RecordingHost host;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(TestDriverStart(host, DriverScriptParse("hold 5\nwait\nmove 1 1\nrelease\n"), "drive.txt"));
  // A hold at the top is in place before the driver's first pass; an
  // earlier step goes by.
  EXPECT_FALSE(TestDriverTransitionStepShown(4));
  std::atomic<bool> held{false};
  // Both flags start as the opposite of what is expected, so a call that never stored its result
  // fails the test.
  std::atomic<bool> heldAgain{true};
  std::thread game([&] {
    // Step 6 is past the requested 5 and is still held: the hold takes the first step at or beyond
    // its number, so a transition that skips step 5 is caught as well.
    held = TestDriverTransitionStepShown(6);
    host.waitsBegun = 1;
    // While held, the game counts as waiting, which lets the script's "wait" pass and the move
    // run. "release" then clears the hold and ends the loop below.
    TestDriverGameWaitBegin();
    while (TestDriverHoldActive()) std::this_thread::yield();
    TestDriverGameWaitEnd();
    heldAgain = TestDriverTransitionStepShown(7);  // the hold is used up
  });
  RunDriver();
  game.join();
  // The text is not needed, but the capture has to be ended before another test can start one.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(held);
  EXPECT_FALSE(heldAgain);
  EXPECT_FALSE(TestDriverHoldActive());
  EXPECT_EQ(host.log, std::vector<std::string>{"move 1,1 after 1"});
}

TEST(DriverRun, AnUnknownLineIsReportedWithItsNumberAndStopsTheDriver) {
  ASSERT_TRUE(PlatformInit());
  RecordingHost host;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(TestDriverStart(host, DriverScriptParse("key A\n\nfly 3\nkey B\n"), "drive.txt"));
  RunDriver();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.log, (std::vector<std::string>{"down 65", "up 65"}));
  EXPECT_NE(err.find("driver: drive.txt:3: unknown action: fly"), std::string::npos) << err;
  EXPECT_EQ(err.find("driver: done"), std::string::npos) << err;
}

// The picture is one pixel wide and two high, so the first value must decode as row 0 and the
// second as row 1. A missing folder is not created and a width of 0 is refused; both make the
// write return false.
TEST(DriverRun, PngFilesHoldThePixelsTopDown) {
  test::TempDir folder("kiru-driver-png");
  const std::string png = folder.Path("p.png");
  const uint32_t pixels[] = {0x00010203, 0x00A0B0C0};
  ASSERT_TRUE(PngFileWrite(png, pixels, 1, 2));
  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Surface decoded;
  ASSERT_TRUE(decoded.SurfacePngDecode(bytes.data(), bytes.size()));
  EXPECT_EQ(decoded.ColorRow(0)[0] & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(decoded.ColorRow(1)[0] & 0xFFFFFF, 0xA0B0C0u);
  EXPECT_FALSE(PngFileWrite(folder.Path("missing/p.png"), pixels, 1, 2));
  EXPECT_FALSE(PngFileWrite(png, pixels, 0, 2));
  // A link at the name is replaced, not written through.
  folder.Write("other.txt", "other");
  std::filesystem::create_symlink(folder.Path("other.txt"), folder.Path("link.png"));
  ASSERT_TRUE(PngFileWrite(folder.Path("link.png"), pixels, 1, 2));
  // The name now holds a file of its own, and the link's former target keeps its text. Writing
  // through the link would have replaced "other" with PNG bytes.
  EXPECT_FALSE(std::filesystem::is_symlink(folder.Path("link.png")));
  EXPECT_EQ(folder.ReadText("other.txt"), "other");
}

}  // namespace
}  // namespace kiru
