/*
 * Keeps the model of a popup menu tree and runs it as a modal menu drawn over a window's picture.
 * PopupMenuTrack tells the owner that the menu loop begins, lets a MenuRun loop until a choice or
 * a close, then presents the window, tells the owner that the loop is over and posts the chosen id
 * as WM_COMMAND. The open panels form a stack with the root first; each frame measures them again
 * from copies of the model's items before it handles pointer, keys, driver and drawing, so changes
 * to the model show while the menu is up. A request left by PopupMenuDriveNext is taken by the
 * next menu tracked, which then works itself through queued pointer input. The model is guarded by
 * a mutex in each menu, while the drawn side belongs to the main thread.
 */
#include "platform/popup_menu.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>

#include "platform/messagebox_drawn.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/video.h"

namespace kiru {

// ---- the model ------------------------------------------------------------------

void PopupMenu::ItemAppend(uint32_t id, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.id = id;
  item.text = text;
  items_.push_back(std::move(item));
  ++revision_;
}

void PopupMenu::SubmenuAppend(const std::string& text, PopupMenu* submenu, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.id = id;
  item.text = text;
  // The item points at the submenu itself, not at a copy, so items added to the submenu later show
  // up here too.
  item.submenu = submenu;
  items_.push_back(std::move(item));
  ++revision_;
}

void PopupMenu::SeparatorAppend() {
  std::lock_guard<std::mutex> lock(mutex_);
  Item item;
  item.separator = true;
  items_.push_back(std::move(item));
  ++revision_;
}

void PopupMenu::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  ++revision_;
}

// Searches this menu's own items first and then its submenus in order; the first match wins, so an
// id used twice changes in one place only. Items that open a submenu match by their id as well.
bool PopupMenu::Change(uint32_t id, const std::function<void(Item&)>& change) {
  std::vector<PopupMenu*> below;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Item& item : items_) {
      if (!item.separator && item.id == id) {
        // Runs under this menu's lock, so `change` must not call back into the same menu.
        change(item);
        // Only the menu that holds the item counts the change, not the menus above it; a watcher
        // of the tree has to look at each menu's revision.
        ++revision_;
        return true;
      }
      if (item.submenu != nullptr && item.submenu != this) below.push_back(item.submenu);
    }
  }
  // One menu's lock at a time: the submenus are searched after this one's
  // lock is given back.
  for (PopupMenu* submenu : below) {
    if (submenu->Change(id, change)) return true;
  }
  return false;
}

bool PopupMenu::TextSet(uint32_t id, const std::string& text) {
  return Change(id, [&](Item& item) { item.text = text; });
}

bool PopupMenu::CheckSet(uint32_t id, bool checked) {
  return Change(id, [&](Item& item) { item.checked = checked; });
}

bool PopupMenu::GreyedSet(uint32_t id, bool greyed) {
  return Change(id, [&](Item& item) { item.greyed = greyed; });
}

bool PopupMenu::SubmenuSet(uint32_t id, PopupMenu* submenu) {
  return Change(id, [&](Item& item) { item.submenu = submenu; });
}

std::optional<PopupMenu::Item> PopupMenu::ItemGet(uint32_t id) const {
  std::vector<const PopupMenu*> below;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Item& item : items_) {
      // Handed out as a copy, so the caller can read it after the lock is gone but changes nothing
      // in the menu through it.
      if (!item.separator && item.id == id) return item;
      if (item.submenu != nullptr && item.submenu != this) below.push_back(item.submenu);
    }
  }
  for (const PopupMenu* submenu : below) {
    if (std::optional<Item> found = submenu->ItemGet(id)) return found;
  }
  return std::nullopt;
}

std::vector<PopupMenu::Item> PopupMenu::Items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so the menu can be measured and drawn without holding the lock while other threads
  // change the model.
  return items_;
}

int PopupMenu::ItemCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(items_.size());
}

uint64_t PopupMenu::Revision() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revision_;
}

// ---- the drawn menu -------------------------------------------------------------

namespace {

constexpr float kFontPixels = 16.0f;
constexpr float kBorder = 2.0f;
// 16 pixels of text with 4 above and 4 below make a row of 24.
constexpr float kItemHeight = kFontPixels + 8.0f;
constexpr float kSeparatorHeight = 8.0f;
constexpr float kCheckWidth = 24.0f;
constexpr float kArrowWidth = 20.0f;
constexpr float kTextRightPad = 12.0f;
constexpr float kWidthMin = 96.0f;
// How long the menu sleeps between frames when nothing happens; input and
// the loop's own work wake it sooner.
constexpr uint32_t kIdleWaitMs = 50;
// The first frames of a menu run without sleeping.
constexpr int kSettleFrames = 2;
// Frames the driver's hand lets pass after its input before it looks
// again, and how often it tries to open one submenu.
constexpr int kDriveSettleFrames = 2;
constexpr int kDriveTries = 5;

// Main thread only. Refuses a second menu that a message handler tries to open while the first
// one's loop runs.
bool g_shown = false;

// Input that came after the menu had closed, before it could go to the
// window: handed to the window from a posted message, which the main loop
// hands out before any newer input.
class LeftoverInput : public MessageTarget {
 public:
  static constexpr uint32_t kDeliverMessage = WM_APP + 0x3F10;
  void Keep(VideoWindow& window, std::deque<VideoInput> input) {
    if (input.empty()) return;
    window_ = &window;
    // Added at the end, so input kept from an earlier menu and not delivered yet stays ahead.
    for (const VideoInput& i : input) input_.push_back(i);
    MessagePost(this, kDeliverMessage);
  }
  intptr_t WindowProc(uint32_t msg, uintptr_t, intptr_t) override {
    if (msg != kDeliverMessage) return 0;
    std::deque<VideoInput> input;
    // Emptied before anything is delivered: input kept by a handler during delivery waits for its
    // own message, and a message that finds nothing left does no harm.
    input.swap(input_);
    for (const VideoInput& i : input) {
      // Asked again for each input, since handling the one before may have destroyed the window.
      if (VideoWindowExists(window_)) VideoInputDeliver(*window_, i);
    }
    return 0;
  }

 private:
  VideoWindow* window_ = nullptr;
  std::deque<VideoInput> input_;
};

LeftoverInput& Leftovers() {
  // Never deleted, so a posted message still finds its target however late it is handed out.
  static LeftoverInput* leftovers = new LeftoverInput;
  return *leftovers;
}

struct DriveRequest {
  bool pending = false;
  uint32_t id = 0;
  std::function<void(PopupMenuChoice)> done;
};

DriveRequest& PendingDrive() {
  static DriveRequest* request = new DriveRequest;
  return *request;
}

// One open menu of the tree: the root or a submenu.
struct Panel {
  PopupMenu* menu = nullptr;
  // The copy that hit testing and drawing work on, so both see the same rows within a frame.
  std::vector<PopupMenu::Item> items;
  std::vector<float> tops;  // each item's top, relative to the panel
  ImVec2 pos{0, 0};
  ImVec2 size{0, 0};
  // Position in `items`, -1 for none. It may rest on a greyed item but not on a separator.
  int highlight = -1;
};

float ItemHeightOf(const PopupMenu::Item& item) { return item.separator ? kSeparatorHeight : kItemHeight; }

// Every text of the tree (for the font atlas), each menu once.
void TextsCollect(const PopupMenu& menu, std::vector<std::string>& texts, std::vector<const PopupMenu*>& seen) {
  // A submenu reached by two ways is taken once, and menus that contain each other do not recurse
  // for ever.
  if (std::find(seen.begin(), seen.end(), &menu) != seen.end()) return;
  seen.push_back(&menu);
  for (const PopupMenu::Item& item : menu.Items()) {
    if (!item.text.empty()) texts.push_back(item.text);
    if (item.submenu != nullptr) TextsCollect(*item.submenu, texts, seen);
  }
}

// The path to a command item: each menu on the way and the item's position
// in it (the last pair is the item itself). Empty when there is none.
bool PathFind(PopupMenu& menu, uint32_t id, std::vector<std::pair<PopupMenu*, int>>& path, int depth) {
  // Bounds the recursion when menus contain each other.
  if (depth > 16) return false;
  const std::vector<PopupMenu::Item> items = menu.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const PopupMenu::Item& item = items[i];
    if (item.separator) continue;
    // This level's commands are looked at before any submenu, so a command here wins over one with
    // the same id further down. An item that opens a submenu does not match by its own id.
    if (item.submenu == nullptr && item.id == id) {
      path.emplace_back(&menu, static_cast<int>(i));
      return true;
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const PopupMenu::Item& item = items[i];
    if (item.separator || item.submenu == nullptr) continue;
    path.emplace_back(&menu, static_cast<int>(i));
    if (PathFind(*item.submenu, id, path, depth + 1)) return true;
    // The item was not below this one, so its step leaves the path before the next submenu is
    // tried.
    path.pop_back();
  }
  return false;
}

// Reads one UTF-8 character at `at` and moves past it. The bytes E3 81 82 give 3, then 3 << 6 | 1
// = 0xC1, then 0xC1 << 6 | 2 = 0x3042. Bytes missing at the end count as 0; `at` may then pass the
// end, and the next call returns false.
bool UnicodeNext(const std::string& text, size_t& at, uint32_t& c) {
  if (at >= text.size()) return false;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(i < text.size() ? text[i] : 0); };
  const uint8_t b = byte(at);
  int length = 1;
  c = b;
  if (b >= 0xF0) {
    length = 4;
    c = b & 0x07;
  } else if (b >= 0xE0) {
    length = 3;
    c = b & 0x0F;
  } else if (b >= 0xC0) {
    length = 2;
    c = b & 0x1F;
  }
  for (int i = 1; i < length; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  at += length;
  return true;
}

// One menu from opening to closing. It holds references to the window and the root menu, and an
// object serves a single Run, as the end flag and the choice are not set back.
class MenuRun {
 public:
  MenuRun(MessageTarget* owner, VideoWindow& window, PopupMenu& root, int32_t x, int32_t y, uint32_t flags)
      : owner_(owner), window_(window), root_(root), x_(x), y_(y), flags_(flags) {}

  uint32_t Run() {
    // The UI comes first because opening a panel measures its texts with the UI's font.
    UiBuild();
    if (ui_ == nullptr) return 0;
    PanelOpen(root_, 0);
    const bool cursorShown = CursorShown();
    CursorShow(true);
    for (int frames = 0; !ended_; ++frames) {
      // A frame takes queued input only up to the next press or release, so the loop must not
      // sleep while more waits. The driver needs running frames to count.
      const bool busy = ui_->InputPending() || frames < kSettleFrames || drive_.active;
      // The pump hands out messages, and a handler may destroy the window, so that is checked
      // again before the frame draws on it.
      if (!MessagePumpWait(busy ? 0 : kIdleWaitMs) || ui_->Window() == nullptr) break;
      // Done between frames, because the new UI replaces the context that a running frame would be
      // using.
      if (AtlasStale()) UiBuild();
      ui_->Frame([&] { FrameRun(); });
      if (ui_->CloseTaken()) ended_ = true;
      if (ui_->Window() == nullptr) break;
    }
    CursorShow(cursorShown);
    // Taken before the UI goes, as the queue goes with it; what the player did after the choice
    // still reaches the window.
    if (ui_->Window() != nullptr) Leftovers().Keep(window_, ui_->InputLeftTake());
    ui_.reset();
    return chosen_;
  }

  // The driver's request this menu takes, if any.
  void DriveTake(DriveRequest&& request) {
    drive_.active = true;
    drive_.id = request.id;
    drive_.done = std::move(request.done);
  }
  void DriveFinish() {
    if (!drive_.done) return;
    PopupMenuChoice result = drive_.result;
    // The click alone proves nothing: the menu may have changed under it, so the answer depends on
    // the id that was really chosen.
    if (drive_.clicked) result = chosen_ == drive_.id ? PopupMenuChoice::kChosen : PopupMenuChoice::kNotChosen;
    // Moved out before the call, so the callback runs at most once.
    auto done = std::move(drive_.done);
    drive_.done = nullptr;
    done(result);
  }

 private:
  struct Drive {
    bool active = false;
    uint32_t id = 0;
    std::function<void(PopupMenuChoice)> done;
    // Stands unless DriveStep or DriveFinish finds a better answer, so a menu closed early by the
    // player reports this.
    PopupMenuChoice result = PopupMenuChoice::kNotChosen;
    bool clicked = false;
    int settle = 0;
    int tries = 0;
    size_t depthTried = 0;
  };

  // The UI over the window, its atlas holding every text of the tree; made
  // anew when the texts come to need glyphs it lacks. The new one comes up
  // before the old one goes, so the window stays under a UI throughout.
  void UiBuild() {
    std::vector<std::string> texts;
    std::vector<const PopupMenu*> seen;
    TextsCollect(root_, texts, seen);
    auto ui = std::make_unique<ModalUi>(window_, DrawnBoxFontFiles(), kFontPixels, texts);
    ui_ = std::move(ui);
    revisionSum_ = RevisionSum();
  }

  // A sign that something may have changed. Opening or closing a submenu changes the sum too,
  // which costs no more than a glyph check.
  uint64_t RevisionSum() const {
    uint64_t sum = root_.Revision();
    for (const Panel& p : panels_) sum += p.menu->Revision();
    return sum;
  }

  bool AtlasStale() {
    const uint64_t sum = RevisionSum();
    if (sum == revisionSum_) return false;
    // Stored before the check, so a character that no font has leads to one rebuild per change and
    // not to one every frame.
    revisionSum_ = sum;
    std::vector<std::string> texts;
    std::vector<const PopupMenu*> seen;
    TextsCollect(root_, texts, seen);
    ImFont* font = ui_->Font();
    if (font == nullptr) return false;
    for (const std::string& text : texts) {
      size_t at = 0;
      uint32_t c = 0;
      while (UnicodeNext(text, at, c)) {
        // Control characters need no glyph, and characters above 0xFFFF are passed over, so
        // neither causes a rebuild.
        if (c >= 0x20 && c <= 0xFFFF && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) return true;
      }
    }
    return false;
  }

  float TextWidth(const std::string& text) const {
    ImFont* font = ui_->Font();
    if (font == nullptr || text.empty()) return 0.0f;
    // Rounded up to whole pixels so that the panel is not narrower than its text.
    return std::ceil(font->CalcTextSizeA(kFontPixels, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size()).x);
  }

  // The panel's items and size as the model has them now.
  void PanelMeasure(Panel& p) {
    p.items = p.menu->Items();
    p.tops.clear();
    float width = 0;
    float y = kBorder;
    for (const PopupMenu::Item& item : p.items) {
      p.tops.push_back(y);
      y += ItemHeightOf(item);
      if (!item.separator) width = std::max(width, TextWidth(item.text));
    }
    // A widest text of 100 gives 4 + 24 + 100 + 12 + 20 = 160 pixels; an empty menu would come to
    // 60 and gets the minimum of 96. One plain item makes the panel 28 high.
    p.size = ImVec2(std::max(kWidthMin, 2 * kBorder + kCheckWidth + width + kTextRightPad + kArrowWidth), y + kBorder);
    // The model may have lost items since the last frame, and the index must not point past the
    // end.
    if (p.highlight >= static_cast<int>(p.items.size())) p.highlight = -1;
  }

  // Keeps a panel inside the picture.
  void PanelKeepInside(Panel& p) const {
    const float w = ui_->DisplayWidth();
    const float h = ui_->DisplayHeight();
    // The inner max keeps the upper limit from falling below 0 when the panel is wider than the
    // picture, which std::clamp does not allow; such a panel starts at the left edge.
    p.pos.x = std::clamp(p.pos.x, 0.0f, std::max(0.0f, w - p.size.x));
    p.pos.y = std::clamp(p.pos.y, 0.0f, std::max(0.0f, h - p.size.y));
  }

  // Opens `menu` as the panel at `depth` (closing any deeper ones); the
  // owner hears WM_INITMENUPOPUP first.
  void PanelOpen(PopupMenu& menu, int itemIndex) {
    // Sent before the items are copied, so what the owner fills in or greys on this message is
    // already in the first measurement.
    MessageSend(owner_, WM_INITMENUPOPUP, reinterpret_cast<uintptr_t>(&menu), itemIndex);
    Panel p;
    p.menu = &menu;
    PanelMeasure(p);
    const float w = ui_->DisplayWidth();
    const float h = ui_->DisplayHeight();
    if (panels_.empty()) {
      // The point kept inside the picture, then the menu placed about it as
      // the flags say; a menu that would pass the right or bottom edge
      // opens to the other side of the point.
      const float x = std::clamp(static_cast<float>(x_), 0.0f, std::max(0.0f, w - 1));
      const float y = std::clamp(static_cast<float>(y_), 0.0f, std::max(0.0f, h - 1));
      float left = x;
      // Right alignment wins when both flags are given. Only a menu with neither flag flips at the
      // edge; the others are just pushed back inside below.
      if ((flags_ & TPM_RIGHTALIGN) != 0) {
        left = x - p.size.x;
      } else if ((flags_ & TPM_CENTERALIGN) != 0) {
        left = x - std::floor(p.size.x / 2);
      } else if (left + p.size.x > w) {
        left = x - p.size.x;
      }
      float top = y;
      if ((flags_ & TPM_BOTTOMALIGN) != 0) {
        top = y - p.size.y;
      } else if ((flags_ & TPM_VCENTERALIGN) != 0) {
        top = y - std::floor(p.size.y / 2);
      } else if (top + p.size.y > h) {
        top = y - p.size.y;
      }
      p.pos = ImVec2(std::floor(left), std::floor(top));
    } else {
      // Beside its item: to the right of the parent, or to its left where
      // the picture ends.
      const Panel& parent = panels_.back();
      const float itemTop = itemIndex >= 0 && itemIndex < static_cast<int>(parent.tops.size())
                                ? parent.tops[static_cast<size_t>(itemIndex)]
                                : kBorder;
      float left = parent.pos.x + parent.size.x - kBorder;
      // With the parent at 200 and both panels 160 wide, the submenu would start at 358 and end at
      // 518; in a picture 480 wide it starts at 200 - 160 + 2 = 42 instead, overlapping the
      // parent's border.
      if (left + p.size.x > w) left = parent.pos.x - p.size.x + kBorder;
      // Taking the border off again puts the submenu's first row level with the item that opened
      // it.
      p.pos = ImVec2(left, parent.pos.y + itemTop - kBorder);
    }
    PanelKeepInside(p);
    // May move the whole vector, so a Panel reference held by a caller is not valid after this.
    panels_.push_back(std::move(p));
  }

  // The panel at `depth` itself stays open: with four panels, depth 1 leaves two.
  void PanelsCloseBelow(size_t depth) {
    while (panels_.size() > depth + 1) panels_.pop_back();
  }

  // The panel and item under a point (deepest panel first): depth -1 when
  // outside every panel, item -1 over a separator or the border.
  std::pair<int, int> HitTest(ImVec2 at) const {
    // Deeper panels are drawn over their parents, so where they overlap the deeper one must get
    // the point.
    for (int d = static_cast<int>(panels_.size()) - 1; d >= 0; --d) {
      const Panel& p = panels_[static_cast<size_t>(d)];
      if (at.x < p.pos.x || at.y < p.pos.y || at.x >= p.pos.x + p.size.x || at.y >= p.pos.y + p.size.y) continue;
      const float y = at.y - p.pos.y;
      for (size_t i = 0; i < p.items.size(); ++i) {
        if (y >= p.tops[i] && y < p.tops[i] + ItemHeightOf(p.items[i])) {
          return {d, p.items[i].separator ? -1 : static_cast<int>(i)};
        }
      }
      return {d, -1};
    }
    return {-1, -1};
  }

  static bool Opens(const PopupMenu::Item& item) { return item.submenu != nullptr && !item.greyed; }
  // A greyed item is neither openable nor choosable, so activating it only highlights it.
  static bool Choosable(const PopupMenu::Item& item) {
    return !item.separator && item.submenu == nullptr && !item.greyed;
  }

  // Opens the submenu of the highlighted item at `depth`; with `first`, its
  // first item is highlighted (as the keys open it).
  void SubmenuOpen(size_t depth, bool first) {
    Panel& p = panels_[depth];
    if (p.highlight < 0) return;
    // Copied because opening a panel can move the panels, and with them the items.
    const PopupMenu::Item item = p.items[static_cast<size_t>(p.highlight)];
    if (!Opens(item)) return;
    // The submenu is already open, so only what lies below it closes. Moving the pointer along its
    // item thus does not open it anew or send WM_INITMENUPOPUP again.
    if (panels_.size() > depth + 1 && panels_[depth + 1].menu == item.submenu) {
      PanelsCloseBelow(depth + 1);
    } else {
      PanelsCloseBelow(depth);
      PanelOpen(*item.submenu, p.highlight);
    }
    if (first) panels_.back().highlight = Step(panels_.back(), -1, 1);
  }

  // The next item from `from` in direction `step` (wrapping), separators
  // passed over; -1 when the panel has none.
  static int Step(const Panel& p, int from, int step) {
    const int n = static_cast<int>(p.items.size());
    if (n == 0) return -1;
    int at = from;
    // With nothing highlighted the walk starts just outside the list: among 5 items, down starts
    // at -1 and reaches 0, up starts at 5 and reaches 4.
    if (at < 0) at = step > 0 ? -1 : n;
    for (int i = 0; i < n; ++i) {
      // Adding `n` keeps the remainder from going negative: up from 0 among 5 gives (-1 + 5) % 5 =
      // 4.
      at = ((at + step) % n + n) % n;
      if (!p.items[static_cast<size_t>(at)].separator) return at;
    }
    return -1;
  }

  void Choose(const PopupMenu::Item& item) {
    // An id of 0 cannot be told from no choice: PopupMenuTrack returns 0 and posts no command for
    // it.
    chosen_ = item.id;
    ended_ = true;
  }

  void Activate(size_t depth, int index, bool fromKeys) {
    Panel& p = panels_[depth];
    if (index < 0 || index >= static_cast<int>(p.items.size())) return;
    p.highlight = index;
    const PopupMenu::Item& item = p.items[static_cast<size_t>(index)];
    if (Opens(item)) {
      SubmenuOpen(depth, fromKeys);
    } else if (Choosable(item)) {
      Choose(item);
    }
  }

  void Pointer(ImGuiIO& io) {
    // ImGui puts the pointer at -FLT_MAX when it has no position.
    const bool valid = io.MousePos.x > -FLT_MAX / 2 && io.MousePos.y > -FLT_MAX / 2;
    if (!valid) return;
    // The highlight follows the pointer only when it moves; otherwise a resting pointer would take
    // it back from the arrow keys every frame. The first known position counts as a move.
    const bool moved = !mouseKnown_ || io.MousePos.x != lastMouse_.x || io.MousePos.y != lastMouse_.y;
    mouseKnown_ = true;
    lastMouse_ = io.MousePos;
    const auto [depth, index] = HitTest(io.MousePos);
    if (moved) {
      if (depth >= 0) {
        const auto d = static_cast<size_t>(depth);
        panels_[d].highlight = index;
        if (index >= 0 && Opens(panels_[d].items[static_cast<size_t>(index)])) {
          SubmenuOpen(d, false);
        } else {
          PanelsCloseBelow(d);
        }
      } else if (!panels_.empty()) {
        // Only the deepest panel loses its highlight, so the items leading to it stay lit.
        panels_.back().highlight = -1;
      }
    }
    for (int button = 0; button < 2; ++button) {
      if (io.MouseClicked[button]) {
        pressed_[button] = true;
        // A press outside every menu closes them all; it goes no further.
        if (depth < 0) ended_ = true;
      }
      // Counts only after a press this menu has seen, so letting go of the button that opened the
      // menu chooses nothing. The press may have been on another item, so press, drag and release
      // works.
      if (io.MouseReleased[button] && pressed_[button]) {
        pressed_[button] = false;
        if (depth >= 0 && index >= 0) Activate(static_cast<size_t>(depth), index, false);
      }
    }
  }

  void Keys() {
    if (panels_.empty()) return;
    const size_t depth = panels_.size() - 1;
    Panel& p = panels_[depth];
    if (ImGui::IsKeyPressed(VK_DOWN)) p.highlight = Step(p, p.highlight, 1);
    if (ImGui::IsKeyPressed(VK_UP)) p.highlight = Step(p, p.highlight, -1);
    if (ImGui::IsKeyPressed(VK_RIGHT, false)) SubmenuOpen(depth, true);
    // The root stays open on Left; only Escape closes it.
    if (ImGui::IsKeyPressed(VK_LEFT, false) && depth > 0) panels_.pop_back();
    if (ImGui::IsKeyPressed(VK_ESCAPE, false)) {
      if (depth > 0) {
        panels_.pop_back();
      } else {
        ended_ = true;
      }
    }
    // The size check leaves Return out when Right has opened a submenu in the same frame.
    if (ImGui::IsKeyPressed(VK_RETURN, false) && panels_.size() == depth + 1 && p.highlight >= 0) {
      Activate(depth, p.highlight, true);
    }
  }

  // Input for the window as a player gives it.
  void Queue(VideoInputKind kind, int32_t x, int32_t y) {
    VideoInput input;
    input.kind = kind;
    input.virtualKey = kVideoButtonLeft;
    input.x = x;
    input.y = y;
    // Goes into the window's input queue and not straight into the menu, so the driver takes the
    // same way as a player's input.
    VideoInputQueue(window_, input);
  }

  // One step of the driver's hand, once what it did before has arrived.
  void DriveStep() {
    if (!drive_.active || drive_.clicked || ended_) return;
    if (drive_.settle > 0) {
      // Only frames with no input left over count, so the wait starts once the move has been taken
      // in.
      if (!ui_->InputPending()) --drive_.settle;
      return;
    }
    std::vector<std::pair<PopupMenu*, int>> path;
    // Looked up anew at each step, since the owner may have changed the menus meanwhile, for
    // instance on WM_INITMENUPOPUP.
    if (!PathFind(root_, drive_.id, path, 0)) {
      drive_.result = PopupMenuChoice::kAbsent;
      ended_ = true;
      return;
    }
    // How far the open menus follow the way to the item.
    size_t open = 0;
    while (open < path.size() && open < panels_.size() && panels_[open].menu == path[open].first) ++open;
    if (open == 0) {
      ended_ = true;
      return;
    }
    // The deepest open panel that still lies on the way; the next action goes to its item.
    const size_t depth = open - 1;
    const Panel& p = panels_[depth];
    const auto index = static_cast<size_t>(path[depth].second);
    // The path comes from the model as it is now and the panel from the start of this frame, so
    // the two can differ in length.
    if (index >= p.items.size()) {
      ended_ = true;
      return;
    }
    const PopupMenu::Item& item = p.items[index];
    // Also ends the drive at a greyed submenu item on the way, as nothing below it can be reached.
    if (item.greyed) {
      drive_.result = PopupMenuChoice::kGreyed;
      ended_ = true;
      return;
    }
    const auto cx = static_cast<int32_t>(p.pos.x + p.size.x / 2);
    const auto cy = static_cast<int32_t>(p.pos.y + p.tops[index] + ItemHeightOf(item) / 2);
    if (depth + 1 == path.size()) {
      Queue(VideoInputKind::kMouseMove, cx, cy);
      Queue(VideoInputKind::kButtonDown, cx, cy);
      Queue(VideoInputKind::kButtonUp, cx, cy);
      // No further steps after the click; DriveFinish judges it by the id that was chosen.
      drive_.clicked = true;
      return;
    }
    if (drive_.depthTried != depth) {
      drive_.depthTried = depth;
      drive_.tries = 0;
    }
    // Tries are counted per level and start again one level down. Five moves are made for a
    // submenu; the sixth try gives up.
    if (++drive_.tries > kDriveTries) {
      ended_ = true;
      return;
    }
    Queue(VideoInputKind::kMouseMove, cx, cy);
    drive_.settle = kDriveSettleFrames;
  }

  void Draw() {
    // The foreground list needs no ImGui window, and its coordinates are those of the display,
    // like the panels'.
    ImDrawList& draw = *ImGui::GetForegroundDrawList();
    ImFont* font = ui_->Font();
    const ImU32 back = IM_COL32(242, 242, 242, 255);
    const ImU32 frame = IM_COL32(128, 128, 128, 255);
    const ImU32 text = IM_COL32(0, 0, 0, 255);
    const ImU32 grey = IM_COL32(150, 150, 150, 255);
    const ImU32 bar = IM_COL32(0, 110, 200, 255);
    const ImU32 greyBar = IM_COL32(214, 214, 214, 255);
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    // Root first, so each submenu covers its parent where they overlap.
    for (const Panel& p : panels_) {
      const ImVec2 max(p.pos.x + p.size.x, p.pos.y + p.size.y);
      draw.AddRectFilled(ImVec2(p.pos.x + 3, p.pos.y + 3), ImVec2(max.x + 3, max.y + 3), IM_COL32(0, 0, 0, 60));
      draw.AddRectFilled(p.pos, max, back);
      draw.AddRect(p.pos, max, frame);
      for (size_t i = 0; i < p.items.size(); ++i) {
        const PopupMenu::Item& item = p.items[i];
        const float top = p.pos.y + p.tops[i];
        const float left = p.pos.x + kBorder;
        const float right = max.x - kBorder;
        if (item.separator) {
          const float y = std::floor(top + kSeparatorHeight / 2);
          draw.AddLine(ImVec2(left + 4, y), ImVec2(right - 4, y), IM_COL32(190, 190, 190, 255));
          continue;
        }
        const bool lit = static_cast<int>(i) == p.highlight;
        if (lit) draw.AddRectFilled(ImVec2(left, top), ImVec2(right, top + kItemHeight), item.greyed ? greyBar : bar);
        // Grey wins over the highlight, so a lit greyed item keeps its grey text on the pale bar.
        const ImU32 color = item.greyed ? grey : lit ? white : text;
        const float cy = top + kItemHeight / 2;
        if (item.checked) {
          const ImVec2 tick[] = {ImVec2(left + 7, cy), ImVec2(left + 11, cy + 4), ImVec2(left + 18, cy - 5)};
          draw.AddPolyline(tick, 3, color, 0, 2.0f);
        }
        if (font != nullptr && !item.text.empty()) {
          draw.AddText(font, kFontPixels, ImVec2(left + kCheckWidth, std::floor(top + (kItemHeight - kFontPixels) / 2)),
                       color, item.text.c_str(), item.text.c_str() + item.text.size());
        }
        if (item.submenu != nullptr) {
          const float x = right - 12;
          draw.AddTriangleFilled(ImVec2(x, cy - 4), ImVec2(x, cy + 4), ImVec2(x + 4, cy), color);
        }
      }
    }
  }

  void FrameRun() {
    // Measured before input is handled, so clicks are tested against the current rows and not
    // against those of the last frame.
    for (size_t d = 0; d < panels_.size(); ++d) {
      PanelMeasure(panels_[d]);
      PanelKeepInside(panels_[d]);
    }
    ImGuiIO& io = ImGui::GetIO();
    Pointer(io);
    // Each step can end the menu, and the later ones must not act on a menu that is closing.
    if (!ended_) Keys();
    if (!ended_) DriveStep();
    if (!ended_) Draw();
  }

  MessageTarget* owner_;
  VideoWindow& window_;
  PopupMenu& root_;
  int32_t x_;
  int32_t y_;
  uint32_t flags_;
  std::unique_ptr<ModalUi> ui_;
  uint64_t revisionSum_ = 0;
  std::vector<Panel> panels_;
  bool ended_ = false;
  uint32_t chosen_ = 0;
  bool pressed_[2] = {false, false};
  bool mouseKnown_ = false;
  ImVec2 lastMouse_{0, 0};
  Drive drive_;
};

}  // namespace

uint32_t PopupMenuTrack(MessageTarget* owner, PopupMenu& menu, int32_t x, int32_t y, uint32_t flags) {
  // A refused call returns before the drive request is touched, so the request keeps waiting for
  // the next menu.
  if (!IsMainThread() || g_shown || owner == nullptr) return 0;
  VideoWindow* window = VideoWindowOf(owner);
  if (window == nullptr || !window->HasPicture()) return 0;
  g_shown = true;
  MenuRun run(owner, *window, menu, x, y, flags);
  DriveRequest& request = PendingDrive();
  if (request.pending) {
    // Taken out before the loop, so a request made while this menu runs is kept for the next one.
    request.pending = false;
    run.DriveTake(std::move(request));
    request = DriveRequest{};
  }
  MessageSend(owner, WM_ENTERMENULOOP, 1, 0);
  const uint32_t chosen = run.Run();
  // Cleared before the messages that follow, so the owner can open another menu while handling
  // them.
  g_shown = false;
  // The window shows its picture alone again.
  if (VideoWindowExists(window)) window->Present();
  MessageSend(owner, WM_EXITMENULOOP, 1, 0);
  // Posted and not sent, so the command is handled from the main loop and not inside this call.
  if (chosen != 0) MessagePost(owner, WM_COMMAND, chosen, 0);
  run.DriveFinish();
  return chosen;
}

bool PopupMenuShown() { return g_shown; }

void PopupMenuDriveNext(uint32_t id, std::function<void(PopupMenuChoice)> done) {
  DriveRequest& request = PendingDrive();
  // An older request that no menu took yet is answered with kNotChosen, so its caller does not
  // wait for ever.
  if (request.pending && request.done) {
    auto old = std::move(request.done);
    request = DriveRequest{};
    old(PopupMenuChoice::kNotChosen);
  }
  request.pending = true;
  request.id = id;
  request.done = std::move(done);
}

// Drops the waiting request without calling its `done`; one that a running menu has already taken
// goes on.
void PopupMenuDriveCancel() { PendingDrive() = DriveRequest{}; }

}  // namespace kiru
