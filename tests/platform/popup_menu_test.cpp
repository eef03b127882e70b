// The pop-up menu as the main loop draws it, on the offscreen driver: the
// keys and the pointer choose or close as a player expects, the owner hears
// the menu loop, each menu's WM_INITMENUPOPUP and the chosen command, and the
// driver's hand goes through submenus and stops at greyed or absent items.
#include "platform/popup_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/video.h"

namespace kiru {
namespace {

struct Heard {
  uint32_t msg;
  uintptr_t wParam;
};

class Owner : public MessageTarget {
 public:
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t) override {
    heard.push_back({msg, wParam});
    return 0;
  }
  std::vector<Heard> heard;
};

enum Step { kDown, kUp, kRight, kLeft, kReturn, kEscape, kClickOutside, kKeyA };

void Queue(const VideoWindow& window, Step step) {
  VideoInput input;
  if (step == kClickOutside) {
    input.virtualKey = kVideoButtonLeft;
    input.x = 5;
    input.y = 5;
    input.kind = VideoInputKind::kMouseMove;
    VideoInputQueue(window, input);
    input.kind = VideoInputKind::kButtonDown;
    VideoInputQueue(window, input);
    input.kind = VideoInputKind::kButtonUp;
    VideoInputQueue(window, input);
    return;
  }
  const int keys[] = {VK_DOWN, VK_UP, VK_RIGHT, VK_LEFT, VK_RETURN, VK_ESCAPE, 0, 'A'};
  input.virtualKey = keys[step];
  input.kind = VideoInputKind::kKeyDown;
  VideoInputQueue(window, input);
  input.kind = VideoInputKind::kKeyUp;
  VideoInputQueue(window, input);
}

class PopupMenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(PlatformInit());
  }
  void SetUp() override {
    window.reset(VideoWindow::Create(&owner, "game", 0, 0, 320, 240, VideoWindowStyle{}));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->PictureCreate(320, 240));
    window->Show();
    // 1, 2 (greyed), a separator, the submenu "三" of 31 and 32, 4 (checked).
    menu.ItemAppend(1, "一");
    menu.ItemAppend(2, "二");
    menu.GreyedSet(2, true);
    menu.SeparatorAppend();
    menu.SubmenuAppend("三", &sub);
    sub.ItemAppend(31, "三の一");
    sub.ItemAppend(32, "三の二");
    menu.ItemAppend(4, "四");
    menu.CheckSet(4, true);
  }
  void TearDown() override {
    window.reset();
    MessagePump();
  }
  // Tracks the menu with the steps typed once it is up; the owner's
  // messages are heard until the posted command has arrived.
  uint32_t Track(const std::vector<Step>& steps) {
    owner.heard.clear();
    for (Step s : steps) Queue(*window, s);
    const uint32_t chosen = PopupMenuTrack(&owner, menu, 100, 50, TPM_LEFTALIGN);
    MessagePump();
    return chosen;
  }
  // The menu's own messages (the releases of the keys and buttons that
  // closed it go to the window afterwards, as they would without a menu).
  std::vector<uint32_t> Messages() const {
    std::vector<uint32_t> out;
    for (const Heard& h : owner.heard) {
      if (h.msg == WM_ENTERMENULOOP || h.msg == WM_INITMENUPOPUP || h.msg == WM_EXITMENULOOP || h.msg == WM_COMMAND ||
          h.msg == WM_LBUTTONDOWN) {
        out.push_back(h.msg);
      }
    }
    return out;
  }

  Owner owner;
  std::unique_ptr<VideoWindow> window;
  PopupMenu menu;
  PopupMenu sub;
};

TEST_F(PopupMenuTest, KeysAndThePointerChooseOrClose) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    uint32_t chosen;
  } cases[] = {
      {"Down and Return choose the first item", {kDown, kReturn}, 1},
      {"Up from nothing wraps to the last item", {kUp, kReturn}, 4},
      {"a greyed item is passed by Return; Esc closes", {kDown, kDown, kReturn, kEscape}, 0},
      {"Down passes the separator, Right opens the submenu on its first item",
       {kDown, kDown, kDown, kRight, kDown, kReturn},
       32},
      {"Return opens a submenu too", {kDown, kDown, kDown, kReturn, kReturn}, 31},
      {"Left closes the submenu, its item stays lit", {kDown, kDown, kDown, kRight, kLeft, kDown, kReturn}, 4},
      {"Esc closes the submenu, then the menu", {kDown, kDown, kDown, kRight, kEscape, kEscape}, 0},
      {"a press outside closes the menu", {kClickOutside}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Track(c.steps), c.chosen);
    std::vector<uint32_t> expected = {WM_ENTERMENULOOP, WM_INITMENUPOPUP};
    const bool opened =
        std::find(c.steps.begin(), c.steps.end(), kRight) != c.steps.end() || (c.chosen == 31 || c.chosen == 32);
    if (opened) expected.push_back(WM_INITMENUPOPUP);
    expected.push_back(WM_EXITMENULOOP);
    if (c.chosen != 0) expected.push_back(WM_COMMAND);
    EXPECT_EQ(Messages(), expected);
    if (c.chosen != 0) {
      EXPECT_EQ(owner.heard.back().wParam, c.chosen);
    }
  }
}

TEST_F(PopupMenuTest, InputAfterTheMenuClosedGoesToTheWindow) {
  EXPECT_EQ(Track({kEscape, kKeyA}), 0u);
  const auto a = std::find_if(owner.heard.begin(), owner.heard.end(),
                              [](const Heard& h) { return h.msg == WM_KEYDOWN && h.wParam == 'A'; });
  EXPECT_NE(a, owner.heard.end());
}

TEST_F(PopupMenuTest, TheDriversHandChoosesThroughSubmenus) {
  const struct {
    uint32_t id;
    PopupMenuChoice result;
    uint32_t chosen;
  } cases[] = {
      {32, PopupMenuChoice::kChosen, 32},
      {1, PopupMenuChoice::kChosen, 1},
      {2, PopupMenuChoice::kGreyed, 0},
      {99, PopupMenuChoice::kAbsent, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    bool told = false;
    PopupMenuChoice result = PopupMenuChoice::kNotChosen;
    PopupMenuDriveNext(c.id, [&](PopupMenuChoice r) {
      told = true;
      result = r;
    });
    EXPECT_EQ(Track({}), c.chosen);
    EXPECT_TRUE(told);
    EXPECT_EQ(result, c.result);
  }
  // A greyed submenu item does not open.
  menu.Clear();
  menu.SubmenuAppend("三", &sub, 3);
  menu.GreyedSet(3, true);
  PopupMenuChoice result = PopupMenuChoice::kChosen;
  PopupMenuDriveNext(31, [&](PopupMenuChoice r) { result = r; });
  EXPECT_EQ(Track({}), 0u);
  EXPECT_EQ(result, PopupMenuChoice::kGreyed);
}

}  // namespace
}  // namespace kiru
