// A game folder whose save files are symbolic links: every file the engine
// writes ("System.dat" and its ".bak" copy, "Already.dat", the save slots,
// the rollback slot, "savedata.---") replaces a link at its name instead of
// writing through it, so nothing outside the folder changes; a save folder
// that is itself a link (kept on another disk) is written into as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/hostfile.h"
#include "script/save_data.h"
#include "shell/already_data.h"
#include "shell/application.h"
#include "shell/system_data.h"
#include "sound/sound.h"
#include "support/fresh_engine.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

namespace fs = std::filesystem;

enum class Link {
  kToOutside,  // the name is a link to a file outside the game folder
  kToInside,   // ... to another file of the game folder
  kDangling,   // ... to nothing
  kFolder,     // the save folder is a link to a folder elsewhere
};

const char* LinkName(Link link) {
  switch (link) {
    case Link::kToOutside:
      return "to a file outside";
    case Link::kToInside:
      return "to a file inside";
    case Link::kDangling:
      return "dangling";
    case Link::kFolder:
      return "save folder a link";
  }
  return "";
}

// One case: a root with the game folder (the current folder), a folder
// "outside" with the victim file, and "elsewhere" for a linked save folder.
struct Scene {
  explicit Scene(test::FreshEngine& fresh) : app(fresh.app), engine(fresh.engine) {}

  std::string Game(const std::string& name) const { return root.Path("game/" + name); }
  // The host path of a file of the save folder.
  std::string Saved(const std::string& name) const { return Game(folder + name); }
  std::string GamePath(const std::string& name) const { return app.SaveDataDirectory + name; }

  bool SystemRoundTrip() {
    app.GlobalFlag[5] = 0;
    return SystemDataLoad(app) && app.GlobalFlag[5] == 77;
  }
  bool AlreadyRoundTrip() {
    AlreadyDataList list;
    list.directory = app.SaveDataDirectory;
    list.noRetry = true;
    uint8_t* data = nullptr;
    return AlreadyDataLoad(list) && AlreadyDataEntryGet(list, "start.krs", 4, &data) && data[1] == 1;
  }
  // The comment of a save file that passes the reader's checks, "?" for one
  // that does not.
  std::string SlotComment(const std::string& name) const {
    std::vector<uint8_t> bytes;
    SaveDataContents contents;
    if (!HostFileRead(GamePath(name), bytes) || !SaveDataParse(bytes, contents)) return "?";
    return contents.Comment;
  }

  Application& app;
  ScriptEngine& engine;
  test::TempDir root{"kiru-links"};
  std::string folder;  // "" or "save/" (host form of the save folder)
};

struct Write {
  const char* what;
  const char* name;  // the file of the save folder that is written
  // Files the write needs before the link is put in place.
  std::function<void(Scene&)> prepare;
  std::function<bool(Scene&)> write;
  // Whether the file that was written is read back whole.
  std::function<bool(Scene&)> readBack;
  // The write changes the file that is there (read through the link): on a
  // dangling link it has nothing to change and fails.
  bool changesOld = false;
};

bool SystemWrite(Scene& s) {
  SystemDataLoad(s.app);  // the load guard; what it reads through a link does not matter
  s.app.GlobalFlag[5] = 77;
  return SystemDataSave(s.app);
}

TEST(EngineWrites, NeverFollowALinkAtTheirName) {
  const std::vector<Write> writes = {
      {"System.dat", "System.dat", nullptr, SystemWrite, [](Scene& s) { return s.SystemRoundTrip(); }},
      {"the copy System.dat keeps while it is written", "System.dat.bak", [](Scene& s) { SystemWrite(s); }, SystemWrite,
       [](Scene& s) { return s.SystemRoundTrip() && !fs::exists(fs::symlink_status(s.Saved("System.dat.bak"))); }},
      {"Already.dat", "Already.dat", nullptr,
       [](Scene& s) {
         AlreadyDataList list;
         list.directory = s.app.SaveDataDirectory;
         list.noRetry = true;
         uint8_t* data = nullptr;
         AlreadyDataEntryGet(list, "start.krs", 4, &data);
         data[1] = 1;
         return AlreadyDataSave(list);
       },
       [](Scene& s) { return s.AlreadyRoundTrip(); }},
      {"a save slot", "savedata.001", nullptr, [](Scene& s) { return SaveDataWriteSlot(1, s.engine, "slot one"); },
       [](Scene& s) { return s.SlotComment("savedata.001") == "slot one"; }},
      {"the rollback slot", "savedata.000", nullptr, [](Scene& s) { return SaveDataWriteSlotNoComment(0, s.engine); },
       [](Scene& s) { return s.SlotComment("savedata.000").empty(); }},
      {"the rollback slot a load puts back", "savedata.000",
       [](Scene& s) {
         s.app.SelectPointSaveDataEnable = true;
         SaveDataWriteSlot(0, s.engine, "rollback");
         SaveDataWriteSlot(3, s.engine, "three");  // embeds the rollback slot
         SaveDataFileDelete(0);
       },
       [](Scene& s) { return SaveDataReadSlot(3, s.engine); },
       [](Scene& s) { return s.SlotComment("savedata.000") == "rollback"; }},
      {"savedata.---", "savedata.---", nullptr,
       [](Scene& s) { return SaveDataWriteNamed("savedata.---", s.engine, "button"); },
       [](Scene& s) { return s.SlotComment("savedata.---") == "button"; }},
      {"a slot copied over", "savedata.002", [](Scene& s) { SaveDataWriteSlot(1, s.engine, "copied"); },
       [](Scene&) { return SaveDataFileCopy(1, 2); },
       [](Scene& s) { return s.SlotComment("savedata.002") == "copied"; }},
      {"a slot's comment replaced", "savedata.001",
       [](Scene& s) {
         if (!s.folder.empty()) SaveDataWriteSlot(1, s.engine, "old");
       },
       [](Scene&) { return SaveDataCommentWrite(1, "renamed"); },
       [](Scene& s) { return s.SlotComment("savedata.001") == "renamed"; }, true},
  };
  for (const Write& w : writes) {
    for (Link link : {Link::kToOutside, Link::kToInside, Link::kDangling, Link::kFolder}) {
      SCOPED_TRACE(std::string(w.what) + ", " + LinkName(link));
      test::FreshEngine fresh;
      SoundDeviceModeSet(kSoundDeviceNone);
      fresh.engine.SoundManager.TimerRegistered = 1;
      Scene s(fresh);
      s.app.FileWriteFalseContinue = true;  // a failure fails at once, without a box
      s.root.MakeDir("game");
      s.root.MakeDir("outside");
      s.root.MakeDir("elsewhere");
      test::ScopedCurrentDirectory cd(s.root.Path("game"));
      if (link == Link::kFolder) {
        fs::create_symlink(s.root.Path("elsewhere"), s.Game("save"));
        s.app.SaveDataDirectory = "save\\";
        s.folder = "save/";
      }
      // The files a link may point to: whole save files, so that a write
      // that changes the file it finds there has one to change.
      const std::vector<uint8_t> victim = SaveDataBuild("victim", fresh.engine, "victim");
      HostFileReplaceHostPath(s.root.Path("outside/victim"), victim);
      HostFileReplaceHostPath(s.Game("inside"), victim);

      if (w.prepare) w.prepare(s);
      const std::string at = s.Saved(w.name);
      if (link != Link::kFolder) fs::remove(at);
      if (link == Link::kToOutside) fs::create_symlink(s.root.Path("outside/victim"), at);
      if (link == Link::kToInside) fs::create_symlink("inside", at);
      if (link == Link::kDangling) fs::create_symlink(s.root.Path("outside/missing"), at);

      const bool written = w.write(s);
      EXPECT_EQ(s.root.Read("outside/victim"), victim);
      EXPECT_EQ(s.root.Read("game/inside"), victim);
      std::set<std::string> outside;
      for (const auto& e : fs::directory_iterator(s.root.Path("outside"))) outside.insert(e.path().filename());
      EXPECT_EQ(outside, std::set<std::string>{"victim"});
      if (w.changesOld && link == Link::kDangling) {
        EXPECT_FALSE(written);
        EXPECT_TRUE(fs::is_symlink(at));
        continue;
      }
      EXPECT_TRUE(written);
      EXPECT_TRUE(w.readBack(s));
      if (std::string(w.name) != "System.dat.bak") {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
      }
    }
  }
}

}  // namespace
}  // namespace kiru
