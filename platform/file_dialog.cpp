/*
 * Gets a save path from the player, either from a preset headless answer or through an ImGui
 * window that runs its own message loop. SaveFileDialogShow looks for the preset answer first and
 * builds a Dialog only on the main thread where boxes are drawn. Dialog::Run pumps messages and
 * draws frames; FrameDraw notes clicks and keys in flags, and Run then calls Save, which turns the
 * typed name into a folder change or a result. Text is UTF-8 inside and is converted from and to
 * Shift-JIS at the edges.
 */
#include "platform/file_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/messagebox_drawn.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/text.h"
#include "platform/video.h"

namespace kiru {

namespace fs = std::filesystem;

namespace {

constexpr float kFontPixels = 16.0f;
constexpr float kWidthMax = 560.0f;
constexpr float kHeightMax = 380.0f;
constexpr uint32_t kIdleWaitMs = 50;
constexpr int kSettleFrames = 2;
// Bytes in the name buffer, its closing zero included, so a name holds at most 8191.
constexpr size_t kNameRoom = 8192;

std::mutex g_answerMutex;
std::optional<std::string> g_answer;
bool g_answerSet = false;

// An answer set in code wins over the environment, which is read again on each call. An empty
// variable still counts as an answer, which the caller takes for a cancel; only an unset one gives
// nullopt.
std::optional<std::string> HeadlessAnswer() {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  if (g_answerSet) return g_answer;
  const char* env = std::getenv("KIRU_FILE_DIALOG");
  if (env == nullptr) return std::nullopt;
  return std::string(env);
}

bool IsCancel(const std::string& answer) {
  std::string lower = answer;
  for (char& c : lower) c = AsciiToLower(c);
  return lower == "cancel";
}

void HeadlessLine(const std::string& title, const std::string& proposed, const std::string& answer) {
  HeadlessStderrLine("filedialog: " + title + ": " + proposed + " -> " + answer + "\n");
}

// The overwrite question; true to go on.
bool OverwriteAsk(MessageTarget* owner, const std::string& sjisTitle, const std::string& utf8Name) {
  // No is the default button, so a hasty Return keeps the existing file. The title is already
  // Shift-JIS; only the text needs converting.
  const std::string text = utf8Name + " は既に存在します。\n上書きしますか？";
  return MessageBoxShow(owner, Utf8ToSjis(text).c_str(), sjisTitle.c_str(),
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

std::string HostName(const fs::path& path) { return path.string(); }

// One entry of the folder on show.
struct Entry {
  std::string name;  // UTF-8
  bool folder = false;
};

// The dialog drawn by the main loop.
class Dialog {
 public:
  // With /home/a as the current folder and save\1.dat proposed, the dialog starts in /home/a/save
  // with the name 1.dat. If that folder does not exist it starts in /home/a and keeps the name.
  Dialog(MessageTarget* owner, const SaveFileDialogOptions& options) : owner_(owner), options_(options) {
    title_ = SjisToUtf8(options.title);
    // The proposed file's folder, relative to the current one unless absolute.
    std::string proposed = SjisToUtf8(options.proposed);
    std::replace(proposed.begin(), proposed.end(), '\\', '/');
    std::error_code error;
    const fs::path here = fs::current_path(error);
    fs::path full = fs::path(proposed).is_absolute() ? fs::path(proposed) : here / proposed;
    full = full.lexically_normal();
    // A proposal ending in a slash has no file name: all of it is the folder and the name stays
    // empty.
    folder_ = full.has_filename() ? full.parent_path() : full;
    if (!fs::is_directory(folder_, error)) folder_ = here;
    const std::string name = full.has_filename() ? full.filename().string() : std::string();
    SetName(name);
    List();
  }

  // Returns the chosen host path, or nullopt when cancelled.
  std::optional<std::string> Run() {
    // The owner's window is used only while it is shown and has a picture; a window is created
    // only when there is no other to draw over.
    VideoWindow* host = VideoWindowOf(owner_);
    if (host != nullptr && (!host->HasPicture() || !host->Shown())) host = nullptr;
    if (host == nullptr) host = VideoWindowForBoxes();
    std::unique_ptr<VideoWindow> own;
    if (host == nullptr) {
      own.reset(VideoWindow::Create(nullptr, title_, 0, 0, static_cast<int32_t>(kWidthMax),
                                    static_cast<int32_t>(kHeightMax), VideoWindowStyle{}));
      if (own == nullptr) return std::nullopt;
      host = own.get();
    }
    own_ = own != nullptr;
    std::optional<std::string> result;
    {
      // The inner block ends the ModalUi before the host presents its own picture again.
      ModalUi ui(*host, DrawnBoxFontFiles(), kFontPixels, Texts());
      if (own != nullptr) {
        own->Centre();
        own->Show();
        own->Raise();
      }
      const bool cursorShown = CursorShown();
      CursorShow(true);
      for (int frames = 0; !done_; ++frames) {
        const bool busy = ui.InputPending() || frames < kSettleFrames;
        // Leaving here keeps `result` empty, which the caller takes for a cancel.
        if (!MessagePumpWait(busy ? 0 : kIdleWaitMs) || ui.Window() == nullptr) break;
        if (listed_) {
          for (const std::string& text : Texts()) ui.GlyphsAdd(text);
          listed_ = false;
        }
        ui.Frame([&] { FrameDraw(); });
        if (ui.CloseTaken()) done_ = true;
        // Handled once the frame is finished, so the overwrite box does not open halfway through
        // building this one.
        if (saveAsked_) {
          saveAsked_ = false;
          // The question is a box over the dialog.
          result = Save();
        }
      }
      CursorShow(cursorShown);
    }
    // A borrowed window may have been destroyed while messages were served, hence the check before
    // it is used again.
    if (own == nullptr && VideoWindowExists(host)) host->Present();
    return result;
  }

 private:
  // The strings whose glyphs the font must hold. A label added to FrameDraw has to be added here
  // as well.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts = {title_,       "保存する場所:", "ファイル名:",     "保存(S)",
                                      "キャンセル", "[..]",          HostName(folder_), name_.data()};
    for (const Entry& e : entries_) texts.push_back(e.name);
    return texts;
  }

  // The buffer is zeroed first and its last byte is never copied over, so the text stays
  // terminated even when it is cut.
  void SetName(const std::string& name) {
    name_.assign(kNameRoom, '\0');
    std::memcpy(name_.data(), name.data(), std::min(name.size(), kNameRoom - 1));
    focusName_ = true;
  }

  // Dot names and anything that is neither a folder nor a regular file are left out. A folder that
  // cannot be read gives an empty list, not an error.
  void List() {
    entries_.clear();
    std::error_code error;
    for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code kindError;
      const bool folder = it->is_directory(kindError);
      if (!folder && !it->is_regular_file(kindError)) continue;
      entries_.push_back(Entry{name, folder});
    }
    // Folders come first, then names by byte value: a folder b with files a and B lists as b, B,
    // a.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.folder != b.folder ? a.folder : a.name < b.name; });
    selected_ = -1;
    listed_ = true;
  }

  // Replaces entries_, so it must not run while a loop is going over them; FrameDraw keeps the
  // target in `enter` until its loop is done.
  void Enter(const fs::path& folder) {
    folder_ = folder.lexically_normal();
    List();
  }

  // Save was pressed: a folder opens, a file is the answer (after the
  // question for an existing one).
  std::optional<std::string> Save() {
    std::string name(name_.data());
    std::replace(name.begin(), name.end(), '\\', '/');
    std::error_code error;
    if (name.empty()) {
      if (selected_ >= 0 && entries_[static_cast<size_t>(selected_)].folder) {
        Enter(folder_ / entries_[static_cast<size_t>(selected_)].name);
      }
      return std::nullopt;
    }
    // A relative name is joined to the folder and normalised: ../c.dat typed in /a/b means
    // /a/c.dat.
    const fs::path path = (fs::path(name).is_absolute() ? fs::path(name) : folder_ / name).lexically_normal();
    if (fs::is_directory(path, error)) {
      Enter(path);
      SetName("");
      return std::nullopt;
    }
    // Declining leaves done_ unset, so the dialog stays up with the name as typed.
    if (options_.overwritePrompt && fs::exists(path, error) &&
        !OverwriteAsk(owner_, options_.title, path.filename().string())) {
      return std::nullopt;
    }
    done_ = true;
    return HostName(path);
  }

  void FrameDraw() {
    ImGuiIO& io = ImGui::GetIO();
    // A window of its own is filled completely. Over a 640 x 480 host the dialog is 560 x 380,
    // placed at (40, 50); smaller hosts keep a margin of 8 on each side.
    const ImVec2 size(own_ ? io.DisplaySize.x : std::min(kWidthMax, io.DisplaySize.x - 16),
                      own_ ? io.DisplaySize.y : std::min(kHeightMax, io.DisplaySize.y - 16));
    ImGui::SetNextWindowPos(
        ImVec2(std::floor((io.DisplaySize.x - size.x) / 2), std::floor((io.DisplaySize.y - size.y) / 2)));
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowFocus();
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
    if (own_) flags |= ImGuiWindowFlags_NoTitleBar;
    // ImGui takes the window's identity from the part after ### alone, whatever the title is.
    const std::string name = (own_ ? std::string() : title_) + "###kiru-filedialog";
    ImGui::Begin(name.c_str(), nullptr, flags);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeightWithSpacing();

    ImGui::TextUnformatted("保存する場所:");
    ImGui::SameLine();
    const std::string where = HostName(folder_);
    ImGui::TextUnformatted(where.c_str());

    // Two rows stay free below the list, for the name field and the buttons.
    const float listHeight = ImGui::GetContentRegionAvail().y - 2 * row - style.ItemSpacing.y;
    ImGui::BeginChild("entries", ImVec2(0, std::max(listHeight, row)), true);
    std::optional<fs::path> enter;
    if (folder_.has_parent_path() && folder_ != folder_.root_path()) {
      if (ImGui::Selectable("[..]", false, ImGuiSelectableFlags_AllowDoubleClick) && ImGui::IsMouseDoubleClicked(0)) {
        enter = folder_.parent_path();
      }
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      // The index after ## is not shown; it keeps the ids of equal labels apart.
      const std::string label = (e.folder ? "[" + e.name + "]" : e.name) + "##" + std::to_string(i);
      if (ImGui::Selectable(label.c_str(), selected_ == static_cast<int>(i), ImGuiSelectableFlags_AllowDoubleClick)) {
        selected_ = static_cast<int>(i);
        if (e.folder && ImGui::IsMouseDoubleClicked(0)) enter = folder_ / e.name;
        if (!e.folder) SetName(e.name);
      }
    }
    ImGui::EndChild();
    if (enter) Enter(*enter);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("ファイル名:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // The focus request applies to the next item, so it has to stand directly before the input
    // field.
    if (focusName_) {
      ImGui::SetKeyboardFocusHere();
      focusName_ = false;
    }
    ImGui::InputText("##name", name_.data(), name_.size());
    if (ImGui::IsItemEdited()) listed_ = true;  // typed characters may need glyphs

    const float buttonWidth = 100.0f;
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 2 * buttonWidth - style.ItemSpacing.x);
    if (ImGui::Button("保存(S)", ImVec2(buttonWidth, 0))) saveAsked_ = true;
    ImGui::SameLine();
    if (ImGui::Button("キャンセル", ImVec2(buttonWidth, 0))) done_ = true;
    // Key repeat is off, so a held Return or Esc acts once.
    if (ImGui::IsKeyPressed(VK_RETURN, false)) saveAsked_ = true;
    if (ImGui::IsKeyPressed(VK_ESCAPE, false)) done_ = true;
    ImGui::End();
  }

  MessageTarget* owner_;
  // A reference, so the caller's options must outlive the dialog.
  const SaveFileDialogOptions& options_;
  std::string title_;
  fs::path folder_;
  std::vector<Entry> entries_;
  std::vector<char> name_;
  // Index into entries_, -1 for none.
  int selected_ = -1;
  // The texts on show have changed; Run adds their glyphs before the next frame and clears this.
  bool listed_ = false;
  bool focusName_ = false;
  bool saveAsked_ = false;
  bool done_ = false;
  bool own_ = false;
};

}  // namespace

bool SaveFileDialogShow(MessageTarget* owner, const SaveFileDialogOptions& options, std::string& chosen) {
  chosen.clear();
  const std::string title = SjisToUtf8(options.title);
  const std::string proposed = SjisToUtf8(options.proposed);
  const std::optional<std::string> answer = HeadlessAnswer();
  if (answer || !IsMainThread() || !DrawnBoxesWanted()) {
    // Also reached with no answer at all, when nothing can be drawn. Off the main thread even a
    // preset answer is a cancel.
    if (!answer || IsCancel(*answer) || answer->empty() || !IsMainThread()) {
      HeadlessLine(title, proposed, "cancel");
      return false;
    }
    HeadlessLine(title, proposed, *answer);
    const std::string path = Utf8ToSjis(*answer);
    if (options.overwritePrompt && HostFileExists(path)) {
      std::string name = *answer;
      // The question names the last component alone, as in the drawn dialog: save/a.dat asks about
      // a.dat.
      const size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      if (!OverwriteAsk(owner, options.title, name)) return false;
    }
    chosen = path;
    return true;
  }
  Dialog dialog(owner, options);
  const std::optional<std::string> path = dialog.Run();
  if (!path) return false;
  chosen = Utf8ToSjis(*path);
  return true;
}

void SaveFileDialogAnswerSet(std::optional<std::string> utf8Answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_answer = std::move(utf8Answer);
  g_answerSet = g_answer.has_value();
}

}  // namespace kiru
