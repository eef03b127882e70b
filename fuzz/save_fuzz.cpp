// Feeds arbitrary bytes to the save-file reader. A file that passes the
// checks is restored into an engine with a scene of its own (layers with
// images and sprites, sounds, the script stack), in a folder of its own that
// holds an image for the layers to load; the restored state must then write
// a save file that passes the checks again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "platform/clock.h"
#include "script/engine.h"
#include "script/engine_state.h"
#include "script/save_data.h"
#include "shell/application.h"
#include "sound/sound.h"
#include "support/box_font.h"
#include "support/image_fixtures.h"

namespace {

using namespace kiru;

std::filesystem::path& RunFolder() {
  static std::filesystem::path folder;
  return folder;
}

void RunFolderRemove() {
  std::error_code ec;
  if (!RunFolder().empty()) std::filesystem::remove_all(RunFolder(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KIRU_MESSAGEBOX", "auto", 0);
  setenv("KIRU_MESSAGEBOX_QUIET", "1", 0);
  char folder[] = "/tmp/kiru-save-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  RunFolder() = folder;
  std::atexit(RunFolderRemove);
  test::BmpSpec bmp;
  bmp.width = 6;
  bmp.height = 4;
  bmp.pixels.assign(24, 0x00336699);
  test::FixtureFileWrite((RunFolder() / "image.bmp").string(), test::BmpEncode(bmp));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VirtualClock clock(5000);
  static ScopedClockOverride use(&clock);
  static test::BoxFontScope font;
  static ScriptEngine* engine = [] {
    SoundDeviceModeSet(kSoundDeviceNone);
    auto* e = new ScriptEngine();
    e->SoundManager.TimerRegistered = 1;  // no fade timer
    return e;
  }();
  static LayerList* list = new LayerList();

  SaveDataContents contents;
  if (!SaveDataParse(std::span<const uint8_t>(data, size), contents)) return 0;

  // The saved file names are game paths: looked up in the run folder.
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(RunFolder());
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    LayerListClear(*list);
    LayerImageLoad(*LayerCreate(*list, 10), "image.bmp");
  }
  engine->LayerList = list;
  engine->Stack.Clear();
  SaveDataRestore("savedata.001", *engine, contents);

  const std::vector<uint8_t> again = SaveDataBuild("savedata.001", *engine, "again");
  SaveDataContents back;
  std::string reason;
  if (!SaveDataParse(again, back, &reason)) std::abort();
  if (back.Engine.Scripts.size() != contents.Engine.Scripts.size()) std::abort();

  engine->Stack.Clear();
  SoundManagerDeleteAll(engine->SoundManager);
  std::filesystem::current_path(start);
  return 0;
}
