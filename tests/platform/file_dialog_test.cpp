// The save-file dialog: its headless answers with the overwrite question,
// and the dialog as the main loop draws it on the offscreen driver, answered
// with the keys and the typed text of a player.
#include "platform/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/video.h"
#include "platform/video_child.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

constexpr uint32_t kStep = WM_APP + 1;

// Runs a list of steps from inside the dialog's loop, one after every few
// passes of the loop, so each finds the dialog drawn: a key or text for the
// dialog, or one that waits until a box is up over it. Once the steps are
// done it presses Esc now and then, so a dialog the steps failed to end ends
// all the same.
class Player : public MessageTarget {
 public:
  std::vector<std::function<bool()>> steps;  // a step that returns false is tried again
  VideoWindow* window = nullptr;
  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t) override {
    if (msg != kStep || wParam != run_) return 0;
    if (++passes_ >= 4) {
      passes_ = 0;
      if (next_ < steps.size()) {
        if (steps[next_]()) ++next_;
      } else if (++late_ % 25 == 0 && window != nullptr) {
        for (VideoInputKind kind : {VideoInputKind::kKeyDown, VideoInputKind::kKeyUp}) {
          VideoInput input;
          input.kind = kind;
          input.virtualKey = VK_ESCAPE;
          VideoInputQueue(*window, input);
        }
      }
    }
    if (late_ < 1000) MessagePost(this, kStep, run_);
    return 0;
  }
  void Start() {
    ++run_;
    next_ = 0;
    passes_ = 0;
    late_ = 0;
    MessagePost(this, kStep, run_);
  }

 private:
  uintptr_t run_ = 0;
  size_t next_ = 0;
  int passes_ = 0;
  int late_ = 0;
};

class FileDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(PlatformInit());
  }
  void SetUp() override {
    std::filesystem::create_directory(dir.Path("sub"));
    dir.Write("sub/old.txt", "old");
    setenv("KIRU_MESSAGEBOX_QUIET", "1", 1);
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
  }
  void TearDown() override {
    SaveFileDialogAnswerSet(std::nullopt);
    MessageBoxDrawWithoutDisplay(false);
    setenv("KIRU_MESSAGEBOX", "auto", 1);
    unsetenv("KIRU_MESSAGEBOX_QUIET");
  }

  SaveFileDialogOptions Options(const std::string& proposed) {
    SaveFileDialogOptions options;
    options.title = SjisLiteral("ファイル出力先の選択");
    options.proposed = proposed;
    return options;
  }
  std::string Host(const std::string& relative) const { return Utf8ToSjis(dir.Path(relative)); }

  test::TempDir dir{"kiru-file-dialog"};
  test::ScopedCurrentDirectory cd{dir.path()};
};

TEST_F(FileDialogTest, HeadlessAnswersAskBeforeReplacingAFile) {
  const struct {
    const char* name;
    std::optional<std::string> answer;
    const char* boxAnswers;
    bool prompt;
    bool chosen;
    size_t boxes;
  } cases[] = {
      {"no answer without a display: cancelled", std::nullopt, "", true, false, 0},
      {"cancel", "cancel", "", true, false, 0},
      {"CANCEL", "CANCEL", "", true, false, 0},
      {"a new file", "sub/new.txt", "", true, true, 0},
      {"an existing file, Yes", "sub/old.txt", "yes", true, true, 1},
      {"an existing file, No", "sub/old.txt", "no", true, false, 1},
      {"no question asked", "sub/old.txt", "no", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveFileDialogAnswerSet(c.answer);
    MessageBoxAnswersSet(c.boxAnswers);
    SaveFileDialogOptions options = Options("x.txt");
    options.overwritePrompt = c.prompt;
    std::string chosen = "stale";
    EXPECT_EQ(SaveFileDialogShow(nullptr, options, chosen), c.chosen);
    EXPECT_EQ(chosen, c.chosen ? *c.answer : "");
    const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes == 0) continue;
    EXPECT_EQ(boxes[0].caption, "ファイル出力先の選択");
    EXPECT_EQ(boxes[0].text, "old.txt は既に存在します。\n上書きしますか？");
    EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_YESNO);
  }
}

TEST_F(FileDialogTest, TheDrawnDialogTakesTheKeysAndTextOfAPlayer) {
  unsetenv("KIRU_MESSAGEBOX");
  MessageBoxDrawWithoutDisplay(true);
  Player player;
  std::unique_ptr<VideoWindow> window(VideoWindow::Create(&player, "game", 0, 0, 640, 480, VideoWindowStyle{}));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->PictureCreate(640, 480));
  window->Show();
  player.window = window.get();
  const auto key = [&](int vk) {
    return [&window, vk] {
      VideoInput input;
      input.kind = VideoInputKind::kKeyDown;
      input.virtualKey = vk;
      VideoInputQueue(*window, input);
      input.kind = VideoInputKind::kKeyUp;
      VideoInputQueue(*window, input);
      return true;
    };
  };
  const auto text = [&](const char* utf8) { return [&window, utf8] { return VideoTextQueue(*window, utf8); }; };
  // Waits for the overwrite box, then answers it with the key.
  const auto boxKey = [&](int vk) {
    return [&window, vk] {
      if (MessageBoxWindowTop() == nullptr) return false;
      VideoInput input;
      input.kind = VideoInputKind::kKeyDown;
      input.virtualKey = vk;
      VideoInputQueue(*window, input);
      input.kind = VideoInputKind::kKeyUp;
      VideoInputQueue(*window, input);
      return true;
    };
  };
  const struct {
    const char* name;
    std::string proposed;
    std::vector<std::function<bool()>> steps;
    bool chosen;
    std::string path;
  } cases[] = {
      {"Return takes the proposed file in its folder", "sub\\a.txt", {key(VK_RETURN)}, true, Host("sub/a.txt")},
      {"Esc cancels", "sub\\a.txt", {key(VK_ESCAPE)}, false, ""},
      {"a typed name", "sub\\", {text("b.txt"), key(VK_RETURN)}, true, Host("sub/b.txt")},
      {"a typed folder opens",
       "",
       {text("sub"), key(VK_RETURN), text("c.txt"), key(VK_RETURN)},
       true,
       Host("sub/c.txt")},
      {"an existing file, Yes", "sub\\old.txt", {key(VK_RETURN), boxKey('Y')}, true, Host("sub/old.txt")},
      {"an existing file, No, then Esc", "sub\\old.txt", {key(VK_RETURN), boxKey('N'), key(VK_ESCAPE)}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.steps = c.steps;
    player.Start();
    std::string chosen;
    EXPECT_EQ(SaveFileDialogShow(&player, Options(c.proposed), chosen), c.chosen);
    EXPECT_EQ(chosen, c.path);
    MessagePump();
  }
  EXPECT_EQ(MessageBoxRecordsTake().size(), 2u) << "the two overwrite questions";
}

}  // namespace
}  // namespace kiru
