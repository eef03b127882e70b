// The save-slot watcher on a folder of the test's own: slot files created,
// rewritten and deleted there (in the game folder, or in a save subfolder)
// relabel the slot menus and grey or enable the load items; Stop ends the
// thread at once.
#include "app/slot_watcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/slot_menus.h"
#include "platform/popup_menu.h"
#include "platform/text.h"
#include "support/eventually.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

// A save file that holds a header and its comment only.
std::vector<uint8_t> SaveWithComment(const std::string& sjis) {
  std::string bytes("Kiru  ", 6);
  bytes.resize(72, '\0');
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(8, 72);
  put(16, 72);
  put(20, static_cast<uint32_t>(sjis.size() + 1));
  bytes += sjis;
  bytes += '\0';
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(SaveSlotWatcher, LabelsFollowTheSlotFilesOfTheSaveFolder) {
  const struct {
    const char* name;
    const char* saveDirectory;  // game path form
    const char* folder;         // where the slot files go
  } cases[] = {{"the game folder", "", ""}, {"a save subfolder", "Save\\", "Save/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir game("kiru-watcher");
    if (c.folder[0] != '\0') game.MakeDir(c.folder);
    test::ScopedCurrentDirectory here(game.path());
    test::ScopedApplication application;
    application.Get().SaveDataDirectory = c.saveDirectory;

    PopupMenu save;
    PopupMenu load;
    SlotMenus slots(save, load);
    slots.Build();
    SaveSlotWatcher watcher;
    ASSERT_TRUE(watcher.Start(SaveFolderHostPath(), [&] { slots.Relabel(); }));

    const auto label = [&](uint32_t id) { return Utf8ToSjis(save.ItemGet(id)->text); };
    const auto loadGreyed = [&](int slot) { return load.ItemGet(kLoadSlotItemBase + slot)->greyed; };
    const std::string dashed = SlotLabelEmpty(3);
    ASSERT_TRUE(test::Eventually([&] { return watcher.Passes() >= 1 && loadGreyed(3); }));
    EXPECT_EQ(label(48003), dashed);

    const std::string file = std::string(c.folder) + "savedata.003";
    const std::string first = Utf8ToSjis("はじめ");
    game.Write(file, SaveWithComment(first));
    ASSERT_TRUE(test::Eventually([&] { return !loadGreyed(3); }));
    // The watcher may see the file between its creation and its last write;
    // the close that ends the write relabels it again.
    ASSERT_TRUE(test::Eventually([&] { return label(48003).ends_with("]    " + first); })) << label(48003);
    EXPECT_TRUE(label(48003).starts_with("03:[ ")) << label(48003);
    EXPECT_EQ(Utf8ToSjis(load.ItemGet(49003)->text), label(48003));

    // Rewritten within the same minute with another comment, the way the
    // engine writes (a new file renamed over the old one).
    const std::string second = Utf8ToSjis("つぎ");
    game.Write(file + ".new", SaveWithComment(second));
    std::filesystem::rename(game.Path(file + ".new"), game.Path(file));
    ASSERT_TRUE(test::Eventually([&] { return label(48003).ends_with(second); })) << label(48003);

    std::filesystem::remove(game.Path(file));
    ASSERT_TRUE(test::Eventually([&] { return loadGreyed(3); }));
    EXPECT_EQ(label(48003), dashed);
    EXPECT_EQ(Utf8ToSjis(load.ItemGet(49003)->text), dashed);
    // The other slots never had a save.
    EXPECT_TRUE(loadGreyed(1));
    EXPECT_EQ(label(48010), SlotLabelEmpty(10));

    // The watcher leaves its wait at once when asked, without any change in
    // the folder.
    EXPECT_TRUE(watcher.Stop());
    EXPECT_FALSE(watcher.HasThread());
  }
}

}  // namespace
}  // namespace kiru
