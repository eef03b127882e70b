// The slot menus' labels, the font menu's enumeration rule and the pop-up
// menu's check marks and greyed items.
#include "app/slot_menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/game_window.h"
#include "app/popup_menu.h"
#include "app/resources/menu_resource.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shell/font_settings.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

TEST(SlotLabel, FormsOfTheLabels) {
  // The month, day, hour and minute are single digits on purpose: 3, 9, 8 and 5 have to come out
  // zero-padded as "03/09 08:05".
  const LocalDateTime time{2007, 3, 9, 8, 5, 0, 0, 0};
  // Labels are built and compared as Shift-JIS bytes, while the literals in this source are UTF-8,
  // so the comment is converted first.
  const std::string comment = Utf8ToSjis("夕焼けの丘");
  // The slot number is padded to two digits, so slots 3 and 10 give labels of the same width.
  EXPECT_EQ(SlotLabelEmpty(3), "03: ---------------------------------------- ");
  EXPECT_EQ(SlotLabelEmpty(10), "10: ---------------------------------------- ");
  EXPECT_EQ(SlotLabelSaved(3, &time, comment), "03:[ 2007/03/09 08:05 ]    " + comment);
  // A time that cannot be converted: the slot and the comment only.
  EXPECT_EQ(SlotLabelSaved(7, nullptr, comment), "07: " + comment);
}

TEST(SlotLabel, ALongCommentIsCutBeforeTheCharacterThatWouldPass255Bytes) {
  const LocalDateTime time{2007, 3, 9, 8, 5, 0, 0, 0};
  const std::string head = "01:[ 2007/03/09 08:05 ]    ";  // 27 bytes
  // 27 + 1 + 2 x 114 = 256: the last double-byte character does not fit.
  std::string comment = "a";
  // The lone "a" sets the parity. With it, 113 characters end at 27 + 1 + 226 = 254 and the next
  // would need bytes 255 and 256. Without it, 27 + 2 x 114 would be exactly 255 and nothing would
  // be cut.
  for (int i = 0; i < 114; ++i) comment += Utf8ToSjis("字");
  const std::string label = SlotLabelSaved(1, &time, comment);
  // One byte under the limit stays unused: filling it would leave the lead byte of a character
  // without its second byte.
  EXPECT_EQ(label.size(), 254u);
  EXPECT_EQ(label, head + comment.substr(0, 1 + 2 * 113));
  // Single-byte text fills the 255 bytes.
  EXPECT_EQ(SlotLabelSaved(1, &time, std::string(300, 'x')).size(), 255u);
}

TEST(FontMenu, FacesSeenAreCountedAndVerticalOnesLeftOut) {
  // An id is 47000 plus the face's position in the enumeration, not its position among the entries
  // kept. The skipped "@" face at position 1 therefore leaves a gap at 47001.
  const std::vector<FontMenuEntry> small = FontMenuEntries({"IPAGothic", "@IPAGothic", "IPAMincho"});
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small[0].id, 47000u);
  EXPECT_EQ(small[0].name, "IPAGothic");
  EXPECT_EQ(small[1].id, 47002u);  // the "@" face counted
  EXPECT_EQ(small[1].name, "IPAMincho");

  std::vector<std::string> many;
  // Odd positions get the "@" prefix and the number in a name is its position, so a kept entry's
  // name can be checked against its id. Position 999 is vertical, which makes f998 with id 47998
  // the last entry within the first 1000.
  for (int i = 0; i < 1200; ++i) many.push_back((i % 2 == 1 ? "@f" : "f") + std::to_string(i));
  const std::vector<FontMenuEntry> entries = FontMenuEntries(many);
  // The first 1000 seen, half of them vertical.
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries.back().id, 47998u);
  EXPECT_EQ(entries.back().name, "f998");
}

TEST(MenuStates, CheckMarksAndGreyedItemsFollowTheSettings) {
  // Starts from saving, loading and skipping allowed, so a case states just what differs from
  // that. Without these three, the save, load and skip items would be greyed in cases that are
  // about something else.
  const auto with = [](auto change) {
    MenuStateInputs in;
    in.saveEnable = in.loadEnable = in.skippable = true;
    change(in);
    return in;
  };
  // Text speeds and transition modes: the item each puts its check on.
  const struct {
    // The rows sit on both sides of the limits: 0 and below is no wait, 1 to 9 fast, 10 to 59
    // normal, and 60 slow.
    int32_t speed;
    uint32_t item;
  } speeds[] = {{-5, kMenuTextNoWait}, {0, kMenuTextNoWait},  {1, kMenuTextFast},    {9, kMenuTextFast},
                {10, kMenuTextNormal}, {45, kMenuTextNormal}, {59, kMenuTextNormal}, {60, kMenuTextSlow}};
  const uint32_t speedItems[] = {kMenuTextSlow, kMenuTextNormal, kMenuTextFast, kMenuTextNoWait};
  const struct {
    int32_t mode;
    uint32_t item;  // 0: none
  } modes[] = {{-1, 0}, {0, kMenuEffectSpeed}, {1, kMenuEffectNormal}, {2, kMenuEffectQuality}};
  const uint32_t modeItems[] = {kMenuEffectSpeed, kMenuEffectNormal, kMenuEffectQuality};

  GameMenuDoor door;
  door.MenusBuild();
  // Stopped before the menu is examined, so that no relabelling from the watcher's thread runs
  // alongside the checks.
  door.WatcherStop();
  PopupMenu& menu = door.Popup();
  for (const auto& s : speeds) {
    SCOPED_TRACE("text speed " + std::to_string(s.speed));
    MenuStatesApply(menu, with([&](MenuStateInputs& in) { in.textSpeed = s.speed; }));
    // The whole group is checked because the menu is reused from row to row: a check mark left
    // over from the previous speed would fail here.
    for (uint32_t item : speedItems) EXPECT_EQ(menu.ItemGet(item)->checked, item == s.item) << item;
  }
  for (const auto& m : modes) {
    SCOPED_TRACE("transition mode " + std::to_string(m.mode));
    MenuStatesApply(menu, with([&](MenuStateInputs& in) { in.transitionMode = m.mode; }));
    for (uint32_t item : modeItems) EXPECT_EQ(menu.ItemGet(item)->checked, item == m.item) << item;
  }

  const struct {
    const char* name;
    MenuStateInputs in;
    std::vector<uint32_t> checked;  // among the screen and mode items
    std::vector<uint32_t> greyed;   // among every item above
  } cases[] = {
      {"window mode, all enabled", with([](MenuStateInputs&) {}), {kMenuWindow}, {}},
      {"full screen with the modes on",
       with([](MenuStateInputs& in) { in.fullScreen = in.skipMode = in.alreadySkipMode = in.autoMode = true; }),
       {kMenuFullScreen, kMenuSkip, kMenuAlreadySkip, kMenuAutoPlay},
       {}},
      {"saving and loading disabled",
       with([](MenuStateInputs& in) { in.saveEnable = in.loadEnable = false; }),
       {kMenuWindow},
       {kMenuSave, kMenuLoad}},
      {"a script that is not skippable",
       with([](MenuStateInputs& in) { in.skippable = false; }),
       {kMenuWindow},
       {kMenuSkip, kMenuAlreadySkip}},
      {"a movie plays",
       with([](MenuStateInputs& in) { in.movie = true; }),
       {kMenuWindow},
       {kMenuFullScreen, kMenuWindow}},
  };
  const uint32_t items[] = {kMenuFullScreen, kMenuWindow,      kMenuSave,    kMenuLoad,
                            kMenuSkip,       kMenuAlreadySkip, kMenuAutoPlay};
  // These cases share one menu too, so a state has to be cleared as well as set: the marks of the
  // full-screen case must be gone in the next one. In the movie case the window item is greyed and
  // keeps its check, as the two states are independent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuStatesApply(menu, c.in);
    for (uint32_t item : items) {
      const std::optional<PopupMenu::Item> got = menu.ItemGet(item);
      ASSERT_TRUE(got.has_value()) << item;
      // An item missing from a case's list is expected to be unchecked, and likewise not greyed
      // below, so an unwanted state fails as much as a missing one.
      EXPECT_EQ(got->checked, std::find(c.checked.begin(), c.checked.end(), item) != c.checked.end()) << item;
      EXPECT_EQ(got->greyed, std::find(c.greyed.begin(), c.greyed.end(), item) != c.greyed.end()) << item;
    }
  }
}

TEST(MenuResource, ThePopUpHoldsEveryItemWithItsText) {
  GameMenuDoor door;
  door.MenusBuild();
  door.WatcherStop();
  PopupMenu& menu = door.Popup();
  // Items are looked up by id because a text need not be unique: "通常" names both a text speed and
  // a transition mode.
  const struct {
    uint32_t id;
    const char* text;
  } items[] = {
      {kMenuLoad, "ロード"},
      {kMenuSave, "セーブ"},
      {kMenuFullScreen, "フルスクリーンモード"},
      {kMenuWindow, "ウィンドウモード"},
      {kMenuTextSlow, "低速"},
      {kMenuTextNormal, "通常"},
      {kMenuTextFast, "高速"},
      {kMenuTextNoWait, "ノーウェイト"},
      {kMenuEffectSpeed, "速度優先"},
      {kMenuEffectNormal, "通常"},
      {kMenuEffectQuality, "画質優先"},
      {kMenuTextWindowErase, "テキストウィンドウを消す"},
      {kMenuSkip, "選択肢まで読み飛ばす"},
      {kMenuAlreadySkip, "既読部分を読み飛ばす"},
      {kMenuAutoPlay, "オートプレイ"},
      {kMenuTitle, "タイトルへ戻る"},
      {kMenuExit, "終了"},
  };
  for (const auto& i : items) {
    const std::optional<PopupMenu::Item> got = menu.ItemGet(i.id);
    ASSERT_TRUE(got.has_value()) << i.id;
    EXPECT_EQ(got->text, i.text);
  }
  // The submenus by their texts, the save and load items holding the slots.
  std::vector<std::string> texts;
  for (const PopupMenu::Item& item : menu.Items()) {
    if (item.submenu != nullptr) texts.push_back(item.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ロード", "セーブ", "画面", "文字速度", "画面効果"}));
  // The addresses are compared, not the contents: a copy hung under the item would not show later
  // changes to the slot menus' labels.
  EXPECT_EQ(menu.ItemGet(kMenuSave)->submenu, &door.SaveSlots());
  EXPECT_EQ(menu.ItemGet(kMenuLoad)->submenu, &door.LoadSlots());
  ASSERT_EQ(door.SaveSlots().ItemCount(), 10);
  // Ids count from slot 1 while the list counts from 0: index 2 is slot 3, 48000 + 3, and index 9
  // of the load menu is slot 10, 49000 + 10.
  EXPECT_EQ(door.SaveSlots().Items()[2].id, 48003u);
  EXPECT_EQ(door.LoadSlots().Items()[9].id, 49010u);
}

TEST(MenuCommands, ASaveSlotCommandWhileSavingIsOffIsIgnored) {
  test::FreshEngine fresh;
  test::TempDir game("kiru-menu");
  // Declared after the folder, so it is destroyed before it. A slot file written relative to the
  // current directory would land in this folder, where the check below looks for it.
  test::ScopedCurrentDirectory here(game.path());
  GameWindow& window = GameWindowGet();
  GameMenuDoor door(window);
  door.MenusBuild();
  door.WatcherStop();
  window.CurrentScriptEngine = &fresh.engine;
  fresh.app.SaveEnable = false;
  intptr_t result = 0;
  EXPECT_FALSE(door.MenuMessage(WM_COMMAND, 48003, 0, &result));
  // The window is not owned by this test, so the pointer is cleared before the local engine it
  // refers to is destroyed.
  window.CurrentScriptEngine = nullptr;
  // A refused command leaves no trace: no question was asked, no slot file was written, and the
  // engine's pause event is set.
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
  EXPECT_FALSE(game.Exists("savedata.003"));
  EXPECT_TRUE(fresh.engine.PauseEvent.IsSet());
}

TEST(MenuCommands, AFontItemGivesItsFaceToEveryFontSlot) {
  GameMenuDoor door;
  door.MenusBuild();
  door.WatcherStop();
  const std::vector<PopupMenu::Item> faces = door.Fonts().Items();
  if (faces.empty()) GTEST_SKIP() << "no Japanese font is installed";
  // The font slots are shared settings: they are reset here so the result comes from the command
  // alone, and again at the end so the chosen face does not reach other tests.
  FontSlotSettingsReset();
  intptr_t result = 0;
  door.MenuMessage(WM_COMMAND, faces[0].id, 0, &result);
  // The menu text is UTF-8 but the slot holds Shift-JIS, cut to 31 bytes, so the expected name
  // goes through the same conversion and cut.
  const std::string face = SjisCut(Utf8ToSjis(faces[0].text), 31);
  for (int i = 0; i < kFontSlotCount; ++i) EXPECT_EQ(std::string(FontSlotSettingsGet(i)->Font.FaceName), face) << i;
  FontSlotSettingsReset();
}

TEST(SjisText, CutsNeverSplitACharacter) {
  const std::string two = Utf8ToSjis("字");
  // The first double-byte character takes bytes 4 and 5. A limit of 4 would split it, so it is
  // dropped whole; a limit of 5 just holds it.
  EXPECT_EQ(SjisCut("abc" + two + two, 4), "abc");
  EXPECT_EQ(SjisCut("abc" + two + two, 5), "abc" + two);
  EXPECT_EQ(SjisCut("abc", 31), "abc");
}

}  // namespace
}  // namespace kiru
