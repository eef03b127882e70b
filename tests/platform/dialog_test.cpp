// Dialogs run as the system's are: automatic radio buttons and check boxes,
// what Return, Esc and the close box send, the dialog units laid out in
// pixels, the headless answers, and the dialog drawn in a window of its own
// on the offscreen driver, where keys and the pointer reach its controls.
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog_drawn.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/video.h"

namespace kiru {
namespace {

constexpr int kFirst = 10;
constexpr int kSecond = 11;
constexpr int kThird = 12;  // a radio button of a group of its own
constexpr int kCheck = 20;
constexpr int kApply = 30;

DialogTemplate Sample() {
  using K = DialogControlKind;
  return DialogTemplate{"Sample",
                        200,
                        100,
                        {
                            {IDOK, K::kPushButton, "OK", "ok", 10, 80, 40, 14},
                            {IDCANCEL, K::kPushButton, "Cancel", "cancel", 60, 80, 40, 14},
                            {-1, K::kGroupBox, "Group", "", 5, 5, 190, 40},
                            {kFirst, K::kRadioButton, "First", "first", 10, 15, 60, 10, true},
                            {kSecond, K::kRadioButton, "Second", "second", 10, 28, 60, 10},
                            {kThird, K::kRadioButton, "Third", "third", 100, 15, 60, 10, true},
                            {kCheck, K::kCheckBox, "Check", "check", 10, 50, 60, 10},
                            {kApply, K::kPushButton, "Apply", "apply", 110, 80, 40, 14},
                        }};
}

// A procedure that records what it hears and ends on OK, Cancel and the
// close box.
struct Recorder {
  std::vector<std::string> heard;
  DialogProcedure Procedure() {
    return [this](Dialog& d, uint32_t msg, uintptr_t wParam, intptr_t) -> intptr_t {
      const int id = static_cast<int>(wParam & 0xFFFF);
      switch (msg) {
        case WM_INITDIALOG:
          heard.push_back("init");
          d.CheckSet(kFirst, true);
          return 1;
        case WM_COMMAND:
          heard.push_back("command " + std::to_string(id));
          if (id == IDOK || id == IDCANCEL) d.End(id);
          return 1;
        case WM_NOTIFY:
          heard.push_back("notify " + std::to_string(id));
          return 0;
        case WM_CLOSE:
          heard.push_back("close");
          d.End(IDCANCEL);
          return 1;
        default:
          return 0;
      }
    };
  }
};

TEST(Dialog, AutomaticButtonsAndWhatTheKeysSend) {
  Recorder r;
  Dialog d(Sample(), r.Procedure());
  d.Init();
  EXPECT_TRUE(d.Checked(kFirst));
  d.Click(kSecond);
  EXPECT_FALSE(d.Checked(kFirst)) << "a radio button clears the others of its group";
  EXPECT_TRUE(d.Checked(kSecond));
  d.Click(kThird);
  EXPECT_TRUE(d.Checked(kSecond)) << "but not those of another group";
  EXPECT_TRUE(d.Checked(kThird));
  d.Click(kCheck);
  EXPECT_TRUE(d.Checked(kCheck));
  d.Click(kCheck);
  EXPECT_FALSE(d.Checked(kCheck));
  d.Click(-1);  // the group box takes no click
  d.Return(kApply);
  d.Escape();
  EXPECT_EQ(r.heard, (std::vector<std::string>{"init", "command 11", "command 12", "command 20", "command 20",
                                               "command 30", "command 2"}));
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(d.Result(), IDCANCEL);
  EXPECT_EQ(d.StateText(), "first=off second=on third=on check=off");

  // Return away from a push button is IDOK's button; the close box is
  // WM_CLOSE; a dialog that will not end is ended with IDCANCEL.
  Recorder r2;
  Dialog d2(Sample(), r2.Procedure());
  d2.Return(kCheck);
  EXPECT_EQ(d2.Result(), IDOK);
  Dialog d3(Sample(), r2.Procedure());
  d3.CloseBox();
  EXPECT_EQ(d3.Result(), IDCANCEL);
  Dialog stubborn(Sample(), [](Dialog&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  stubborn.ForceEnd();
  EXPECT_TRUE(stubborn.Ended());
  EXPECT_EQ(stubborn.Result(), IDCANCEL);
}

TEST(Dialog, DialogUnitsBecomePixelsAndGrowForTextsThatWouldNotFit) {
  DialogTemplate t = Sample();
  // Average character 7 pixels, lines 14: a horizontal unit of 7 / 4 and a
  // vertical one of 14 / 8 pixels.
  std::vector<float> narrow(t.controls.size(), 10.0f);
  DialogPixelLayout l = DialogLayoutCompute(t, 7.0f, 14.0f, narrow);
  EXPECT_EQ(l.width, 350);
  EXPECT_EQ(l.height, 175);
  EXPECT_EQ(l.controls[3].x, 18);
  EXPECT_EQ(l.controls[3].y, 26);
  EXPECT_EQ(l.controls[3].width, 105);
  EXPECT_EQ(l.controls[3].height, 18);
  // A text of 200 pixels in the 60-unit check box needs its indicator and
  // gap beside it: the unit grows until it fits.
  std::vector<float> wide = narrow;
  wide[6] = 200.0f;
  l = DialogLayoutCompute(t, 7.0f, 14.0f, wide);
  EXPECT_GE(l.controls[6].width, l.indicator + l.gap + 200.0f);
  EXPECT_EQ(l.height, 175) << "the vertical unit stays";
  EXPECT_GT(l.width, 350);
}

class DialogRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PlatformInit());
    unsetenv("KIRU_MESSAGEBOX");
    setenv("KIRU_MESSAGEBOX_QUIET", "1", 1);
    DialogAnswersSet("");
  }
  void TearDown() override {
    DialogDrawWithoutDisplay(false);
    DialogAnswersSet("");
    unsetenv("KIRU_MESSAGEBOX_QUIET");
  }
};

TEST_F(DialogRunTest, HeadlessDialogsPlayTheAnswerListInOrder) {
  DialogAnswersSet("second, CHECK, nonsense, ok, check,close");
  Recorder r;
  EXPECT_EQ(DialogRun(Sample(), r.Procedure()), IDOK);
  EXPECT_EQ(r.heard, (std::vector<std::string>{"init", "command 11", "command 20", "command 1"}));
  // The rest is the next dialog's; then the list has run out: Return.
  Recorder r2;
  EXPECT_EQ(DialogRun(Sample(), r2.Procedure()), IDCANCEL);
  EXPECT_EQ(r2.heard, (std::vector<std::string>{"init", "command 20", "close"}));
  Recorder r3;
  EXPECT_EQ(DialogRun(Sample(), r3.Procedure()), IDOK);
}

// A target whose posted message types keys into the dialog's window once
// it is up.
class Typist : public MessageTarget {
 public:
  std::vector<VideoInput> inputs;
  std::string title;
  int32_t width = 0;
  int32_t height = 0;
  intptr_t WindowProc(uint32_t msg, uintptr_t, intptr_t) override {
    VideoWindow* window = DialogWindowTop();
    if (msg != WM_APP + 5 || window == nullptr) return 0;
    title = window->TitleGet();
    window->SizeGet(width, height);
    for (const VideoInput& input : inputs) VideoInputQueue(*window, input);
    return 0;
  }
};

VideoInput Key(int vk, bool down) {
  VideoInput input;
  input.kind = down ? VideoInputKind::kKeyDown : VideoInputKind::kKeyUp;
  input.virtualKey = vk;
  return input;
}

std::vector<VideoInput> Keys(const std::vector<int>& vks) {
  std::vector<VideoInput> out;
  for (int vk : vks) {
    out.push_back(Key(vk, true));
    out.push_back(Key(vk, false));
  }
  return out;
}

VideoInput Pointer(VideoInputKind kind, int32_t x, int32_t y) {
  VideoInput input;
  input.kind = kind;
  input.virtualKey = kVideoButtonLeft;
  input.x = x;
  input.y = y;
  return input;
}

TEST_F(DialogRunTest, TheDrawnDialogTakesKeysThePointerAndItsCloseBox) {
  DialogDrawWithoutDisplay(true);
  const struct {
    const char* name;
    std::vector<VideoInput> inputs;
    int result;
    std::vector<std::string> heard;
  } cases[] = {
      // The focus starts on OK; Tab goes to Cancel, to the radio group's
      // checked button, where Down checks the next one, then Return takes
      // IDOK's button.
      {"Tab, Down and Return", Keys({VK_TAB, VK_TAB, VK_DOWN, VK_RETURN}), IDOK, {"init", "command 11", "command 1"}},
      {"Left from OK is Apply; Space clicks it; Esc",
       Keys({VK_LEFT, VK_SPACE, VK_ESCAPE}),
       IDCANCEL,
       {"init", "command 30", "command 2"}},
      {"the close box",
       {[] {
         VideoInput close;
         close.kind = VideoInputKind::kClose;
         return close;
       }()},
       IDCANCEL,
       {"init", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Typist typist;
    typist.inputs = c.inputs;
    MessagePost(&typist, WM_APP + 5);
    Recorder r;
    EXPECT_EQ(DialogRun(Sample(), r.Procedure()), c.result);
    EXPECT_EQ(r.heard, c.heard);
    EXPECT_EQ(typist.title, "Sample");
    EXPECT_GE(typist.width, 200);
    EXPECT_GE(typist.height, 100);
    EXPECT_EQ(DialogWindowTop(), nullptr);
  }

  // The pointer over the check box (the whole left half here) tells the
  // procedure it came and went; a click there checks it.
  using K = DialogControlKind;
  const DialogTemplate half{"Half", 200, 100, {{kCheck, K::kCheckBox, "Check", "check", 0, 0, 100, 100}}};
  Typist typist;
  typist.inputs = {Pointer(VideoInputKind::kMouseMove, 20, 20),
                   Pointer(VideoInputKind::kButtonDown, 20, 20),
                   Pointer(VideoInputKind::kButtonUp, 20, 20),
                   Pointer(VideoInputKind::kMouseMove, 20, 30),
                   Pointer(VideoInputKind::kMouseMove, 1000, 30),
                   Key(VK_ESCAPE, true),
                   Key(VK_ESCAPE, false)};
  MessagePost(&typist, WM_APP + 5);
  Recorder r;
  bool checked = false;
  const DialogProcedure record = r.Procedure();
  EXPECT_EQ(DialogRun(half,
                      [&](Dialog& d, uint32_t msg, uintptr_t w, intptr_t l) {
                        if (msg == WM_COMMAND && (w & 0xFFFF) == IDCANCEL) checked = d.Checked(kCheck);
                        return record(d, msg, w, l);
                      }),
            IDCANCEL);
  EXPECT_TRUE(checked);
  EXPECT_EQ(r.heard, (std::vector<std::string>{"init", "notify 20", "command 20", "notify 20", "command 2"}));
}

}  // namespace
}  // namespace kiru
