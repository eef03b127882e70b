/*
 * Turns the flat menu table into live menus, hands them to the window, and carries out the slot
 * and font commands that come back as window messages. MenusBuild has to run first: until then the
 * pop-up and the three menu messages are refused. Item states are refreshed from the application
 * and the running script engine when a menu is about to open. Saving works on the files directly
 * under a hold of the game thread, while loading only leaves a request in the application.
 */
#include "app/popup_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/game_window.h"
#include "app/resources/menu_resource.h"
#include "graphics/font.h"
#include "platform/font_families.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "script/engine.h"
#include "script/save_data.h"
#include "shell/application.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

// How long a menu save waits for the game thread to come to rest, in
// passes of the main loop of at most kParkPassMs each (about 10 s).
constexpr int kParkPasses = 1000;
constexpr uint32_t kParkPassMs = 10;

// The game thread held still for a menu save (main thread; holds nest).
class MenuSaveHold {
 public:
  // Only the outermost hold resets the event. A second hold taken while the first one's box is up
  // just raises the depth from 1 to 2.
  explicit MenuSaveHold(ScriptEngine& engine) : engine_(engine) {
    GameHoldBegin();
    if (depth_++ == 0) engine_.PauseEvent.Reset();
  }
  // Undoes the constructor in reverse order. The event is set again only when the depth is back at
  // 0, so an inner hold that ends early does not let the game run under an outer one.
  ~MenuSaveHold() {
    if (--depth_ == 0) engine_.PauseEvent.Set();
    GameHoldEnd();
  }
  // A copy would run the destructor twice for one begin and unbalance the depth.
  MenuSaveHold(const MenuSaveHold&) = delete;
  MenuSaveHold& operator=(const MenuSaveHold&) = delete;

  // Serves the main loop until the game thread is parked (it stays so while
  // the hold lasts); false when it did not come to rest in time or the loop
  // is ending.
  static bool Parked() {
    for (int pass = 0; pass < kParkPasses; ++pass) {
      if (GameHoldParked()) return true;
      if (!MessagePumpWait(kParkPassMs)) return false;
    }
    // One more look, since the game thread may have parked during the last pass.
    return GameHoldParked();
  }

 private:
  ScriptEngine& engine_;
  // Shared by all holds; a plain int is enough because they live on the main thread only.
  static inline int depth_ = 0;
};

}  // namespace

GameMenuDoor::GameMenuDoor() : GameMenuDoor(GameWindowGet()) {}

GameMenuDoor::GameMenuDoor(GameWindow& window) : window_(window) {}

// The watcher's callback uses this object's slot menus, so it is stopped before any member goes.
GameMenuDoor::~GameMenuDoor() { watcher_.Stop(); }

void GameMenuDoor::Build() {
  if (built_) return;
  built_ = true;
  // The resource's first pop-up holds the menu; deeper pop-ups are its
  // submenus.
  std::vector<PopupMenu*> levels;
  for (const MenuResourceEntry& e : PopupMenuResource()) {
    if (e.level == 0) {
      if (e.kind == MenuResourceEntry::kPopup && levels.empty()) levels.push_back(&popup_);
      continue;
    }
    if (levels.empty() || e.level > static_cast<int>(levels.size())) continue;
    // levels holds the chain of open pop-ups, and an entry of level n belongs to the n-th. Cutting
    // the chain to n closes deeper ones: after the level 2 items of one submenu, a level 1 entry
    // cuts two elements to one and lands in popup_ again.
    levels.resize(static_cast<size_t>(e.level));
    PopupMenu& parent = *levels.back();
    switch (e.kind) {
      case MenuResourceEntry::kItem:
        parent.ItemAppend(e.id, e.text);
        break;
      case MenuResourceEntry::kSeparator:
        parent.SeparatorAppend();
        break;
      case MenuResourceEntry::kPopup: {
        // Held by pointer so that a submenu's address, kept by its parent and in levels, survives
        // growth of the vector.
        submenus_.push_back(std::make_unique<PopupMenu>());
        parent.SubmenuAppend(e.text, submenus_.back().get());
        levels.push_back(submenus_.back().get());
        break;
      }
    }
  }
  slots_.Build();
  // The save and load entries are plain items in the table; they get their slot menus here, after
  // the loop has appended them.
  popup_.SubmenuSet(kMenuSave, &saveSlots_);
  popup_.SubmenuSet(kMenuLoad, &loadSlots_);
  const std::vector<std::string> families = FontFamiliesCovering("ja");
  for (const FontMenuEntry& face : FontMenuEntries(families)) fonts_.ItemAppend(face.id, face.name);
  facesSeen_ = static_cast<int32_t>(std::min<size_t>(families.size(), kFontMenuFacesMax));
}

void GameMenuDoor::MenusBuild() {
  Build();
  window_.PopupMenu = &popup_;
  window_.SaveSlotMenu = &saveSlots_;
  window_.LoadSlotMenu = &loadSlots_;
  window_.FontMenu = &fonts_;
  window_.FontCount = facesSeen_;
  // If the watcher does not start, the slot labels are still brought up to date once.
  if (!watcher_.Start(SaveFolderHostPath(), [this] { slots_.Relabel(); })) slots_.Relabel();
}

bool GameMenuDoor::PopupMenuOpen(int32_t x, int32_t y) {
  if (!built_) return false;
  PopupMenuTrack(&window_, popup_, x, y, TPM_LEFTALIGN | TPM_TOPALIGN);
  return true;
}

void GameMenuDoor::WatcherStop() { watcher_.Stop(); }

void GameMenuDoor::StatesApply() {
  const Application& app = ApplicationGet();
  const ScriptEngine* engine = window_.CurrentScriptEngine.load();
  MenuStateInputs in;
  in.fullScreen = app.FullScreen;
  in.movie = window_.ListenerKindRegistered(kListenerKindMovie);
  in.textSpeed = app.TextSpeed;
  in.transitionMode = app.TransitionModeValue;
  in.saveEnable = app.SaveEnable;
  in.loadEnable = app.LoadEnable;
  in.skipMode = app.SkipMode;
  in.alreadySkipMode = app.AlreadySkipMode;
  in.autoMode = app.AutoMode;
  // Without a running engine nothing can be skipped.
  in.skippable = engine != nullptr && engine->RunningSkipMode.load(std::memory_order_relaxed) != 0;
  MenuStatesApply(popup_, in);
}

bool GameMenuDoor::MenuMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (result != nullptr) *result = 0;
  switch (msg) {
    case WM_INITMENUPOPUP:
      StatesApply();
      return false;  // the listeners hear it too
    case SaveMenuMessage:
    case LoadMenuMessage:
    case FontMenuMessage: {
      if (!built_) return false;
      PopupMenu& menu = msg == SaveMenuMessage ? saveSlots_ : msg == LoadMenuMessage ? loadSlots_ : fonts_;
      PopupMenuTrack(&window_, menu, LParamX(lParam), LParamY(lParam), static_cast<uint32_t>(wParam));
      return true;
    }
    case WM_COMMAND: {
      const auto id = static_cast<uint32_t>(wParam & 0xFFFF);
      // Slot ids start one above their base, so base + 3 is slot 3 and the base itself matches
      // nothing; font ids start at their base.
      if (id > kSaveSlotItemBase && id <= kSaveSlotItemBase + kSlotMenuSlots) {
        SlotSave(static_cast<int32_t>(id - kSaveSlotItemBase));
      } else if (id > kLoadSlotItemBase && id <= kLoadSlotItemBase + kSlotMenuSlots) {
        SlotLoad(static_cast<int32_t>(id - kLoadSlotItemBase));
      } else if (id >= kFontItemBase && id < kFontItemBase + kFontMenuFacesMax) {
        FontChoose(id);
      }
      // The slot and font commands go on to the base handling (and the
      // listeners) too.
      return false;
    }
    default:
      return false;
  }
}

void GameMenuDoor::SlotSave(int32_t slot) {
  Application& app = ApplicationGet();
  ScriptEngine* engine = window_.CurrentScriptEngine.load();
  if (!app.SaveEnable || engine == nullptr) return;
  // Taken before the question, so the game cannot move on while the player decides; every return
  // below releases it.
  MenuSaveHold hold(*engine);
  if (MessageBoxShow(&window_, SjisLiteral("セーブします。よろしいですか？"), SjisLiteral("確認"),
                     MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST) != IDOK) {
    return;
  }
  // Asked only after OK, so Cancel never waits. The stack and wait kind below are read once the
  // game thread rests.
  if (!MenuSaveHold::Parked()) {
    std::fprintf(stderr, "kiru: the game did not come to rest; slot %d was not saved\n", static_cast<int>(slot));
    return;
  }
  const std::string comment = SjisCut(window_.TitleGet(), kSaveDataCommentMax);
  const Script* top = engine->Stack.Top();
  if (top != nullptr && top->subMenuScript != 0) {
    // A button or sub-menu script runs: the state from before it.
    if (SaveDataFileImport(kSaveDataButtonFile, slot)) SaveDataCommentWrite(slot, comment);
  } else if (engine->WaitKind == 1 || engine->WaitKind == 2) {
    // A choice runs: the state from when it began.
    if (SaveDataFileCopy(0, slot)) SaveDataCommentWrite(slot, comment);
  } else {
    SaveDataWriteSlot(slot, *engine, comment);
  }
}

void GameMenuDoor::SlotLoad(int32_t slot) {
  if (MessageBoxShow(&window_, SjisLiteral("ロードします。よろしいですか？"), SjisLiteral("確認"),
                     MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST) != IDOK) {
    return;
  }
  Application& app = ApplicationGet();
  // The slot is stored before the flag that announces it.
  app.LoadRequestSlot = slot;
  app.LoadRequest = true;
  window_.ListenersCloseWaits();
}

void GameMenuDoor::FontChoose(uint32_t id) {
  const std::optional<PopupMenu::Item> item = fonts_.ItemGet(id);
  if (!item) return;
  // The cut bounds the copy into the fixed FaceName field below; a name that converts to nothing
  // leaves the fonts as they are.
  const std::string face = SjisCut(Utf8ToSjis(item->text), kFontFaceNameMax);
  if (face.empty()) return;
  // Held over the whole loop, so other holders of the lock never see only some slots changed.
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  for (int32_t i = 0; i < kFontSlotCount; ++i) {
    FontSlotSettings* settings = FontSlotSettingsGet(i);
    if (settings == nullptr) continue;
    // Clearing the whole field first leaves no tail of a longer previous name.
    std::memset(settings->Font.FaceName, 0, sizeof settings->Font.FaceName);
    std::memcpy(settings->Font.FaceName, face.data(), face.size());
    FontSlotPrepare(i);
  }
}

}  // namespace kiru
