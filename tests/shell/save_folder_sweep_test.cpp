// What a killed engine leaves in its save folder, and the sweep at start-up
// that removes it: the temporary files of the system files' and the save
// files' writes, and nothing else.
#include "shell/save_folder_sweep.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/hostfile.h"
#include "shell/already_data.h"
#include "shell/application.h"
#include "shell/system_data.h"
#include "support/engine_runner.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::TempDir;

// The id of a process that has ended.
long EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(SaveFolderSweep, RemovesOnlyTheTemporariesOfEndedWriters) {
  TempDir dir;
  const std::string dead = std::to_string(EndedProcess());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".System.dat.tmp" + dead + ".0", true},
      {".System.dat.bak.tmp" + dead + ".3", true},
      {".Already.dat.tmp" + dead + ".12", true},
      {".system.DAT.tmp" + dead + ".1", true},                      // the name as the resolver found the file
      {".System.dat.tmp" + std::to_string(getpid()) + ".2", true},  // this process has not written yet
      {".System.dat.tmp1.0", false},                                // its writer still runs
      {".savedata.001.tmp" + dead + ".0", true},                    // save files are written the same way
      {".savedata.---.tmp" + dead + ".0", true},
      {".savedata.1000.tmp" + dead + ".0", true},
      {".savedata.01.tmp" + dead + ".0", false},  // no slot's file
      {".savedata.abc.tmp" + dead + ".0", false},
      {".Other.dat.tmp" + dead + ".0", false},
      {"System.dat.tmp" + dead + ".0", false},
      {".System.dat.tmpx.0", false},
      {"System.dat", false},
      {"System.dat.bak", false},
  };
  for (const Case& c : cases) dir.Write(c.name, "x");
  dir.MakeDir(".Already.dat.tmp" + dead + ".7");         // a folder of that name stays
  dir.Write("save/.System.dat.tmp" + dead + ".0", "x");  // another folder: not this sweep's
  test::ScopedCurrentDirectory cd(dir.path());
  EXPECT_EQ(SaveFolderSweep(""), 8);
  const std::set<std::string> left = Names(dir.path());
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name) == 0, c.removed) << c.name;
  EXPECT_TRUE(left.count(".Already.dat.tmp" + dead + ".7"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("save/.System.dat.tmp" + dead + ".0")));
  EXPECT_EQ(SaveFolderSweep("SAVE\\"), 1);
}

// Engines killed in the middle of their writes leave their temporaries
// behind, one per kill; the next start removes every one of them, and the
// system files read back whole.
TEST(SaveFolderSweep, TemporariesOfKilledWritersGoAtTheNextStart) {
  TempDir dir;
  test::ScopedCurrentDirectory cd(dir.path());
  Application& app = ApplicationGet();
  app.FileWriteFalseContinue = true;
  SystemDataLoad(app);
  app.HeroName = "kept";
  ASSERT_TRUE(SystemDataSave(app));
  uint8_t* flags = nullptr;
  AlreadyDataEntryGet(AlreadyDataListGet(), "start.krs", 16, &flags);
  flags[3] = 1;
  ASSERT_TRUE(AlreadyDataSave(AlreadyDataListGet()));

  constexpr int kKills = 20;
  for (int i = 0; i < kKills; ++i) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The write stops inside the platform's file layer, its temporary file
      // made, until the parent kills the process.
      HostWriteFaultSet([&](const std::string&, size_t) {
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        for (;;) pause();
        return 0;
      });
      app.HeroName = "lost";
      if (i % 2 == 0) {
        SystemDataSave(app);
      } else {
        AlreadyDataSave(AlreadyDataListGet());
      }
      _exit(3);  // not reached
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer never reached its write";
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }

  int litter = 0;
  for (const std::string& name : Names(dir.path())) litter += SaveFolderTemporaryName(name) ? 1 : 0;
  EXPECT_EQ(litter, kKills);
  EXPECT_EQ(SaveFolderSweep(""), kKills);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"Already.dat", "System.dat", "System.dat.bak"}));
  app.HeroName.clear();
  ASSERT_TRUE(SystemDataLoad(app));
  EXPECT_EQ(app.HeroName, "kept");
  app.FileWriteFalseContinue = false;
}

// The engine sweeps its save folder when it starts.
TEST(SaveFolderSweep, TheEngineSweepsAtStart) {
  test::TempDir runtime("kiru-runtime");
  test::TempDir game("kiru-game");
  game.Write("default.ini", "SaveDataDirectory = save\\\r\n");
  game.Write("start.krs", "ScriptExit(1)\r\n");
  const std::string dead = std::to_string(EndedProcess());
  game.Write("save/.System.dat.tmp" + dead + ".0", "x");
  game.Write("save/.Already.dat.tmp" + dead + ".1", "x");
  game.Write(".System.dat.tmp" + dead + ".0", "x");  // the game folder is not the save folder
  const test::EngineRunResult r = test::RunEngineOn(game.path(), {}, {{"XDG_RUNTIME_DIR", runtime.path()}});
  EXPECT_TRUE(r.ExitedWith(0)) << r.Describe();
  EXPECT_EQ(Names((std::filesystem::path(game.path()) / "save").string()),
            (std::set<std::string>{"Already.dat", "System.dat"}));
  EXPECT_TRUE(game.Exists(".System.dat.tmp" + dead + ".0"));
}

}  // namespace
}  // namespace kiru
