// Compiles arbitrary bytes (or reads them as a compiled file when they begin
// with the magic) and runs the result for a bounded number of steps on a
// scene of its own, so that the graphic, sprite and text commands do their
// work: a 640 x 480 software screen whose layer list starts each run as a
// title pass makes it (the text window layer 10 and layer 11, both shown),
// the box font in place of the system fonts, and a small "system.krg" with
// icon cells. A pump thread moves the virtual clock on and answers every wait
// that listens for input. The run happens in a folder of its own, which holds
// "system.krg" and two small images for the scripts to load.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/game_window.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "script/compiler.h"
#include "script/engine.h"
#include "script/script_file.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "shell/system_data.h"
#include "support/box_font.h"
#include "support/image_fixtures.h"

namespace {

using namespace kiru;

constexpr int kStepLimit = 20000;

// The process's game window (no system window: the pump below feeds its
// listeners) as the scripts' window door, counting instructions on the way:
// the step loop reads the window's input before each (and a few commands
// read it too). The engine is asked to quit when the limit is reached.
class StepBudget : public GameWindowDoor {
 public:
  WindowInput* Input() override {
    if (++steps >= kStepLimit) ApplicationGet().QuitRequested = true;
    return GameWindowDoor::Input();
  }
  int steps = 0;
};

// What the pump sends, in turn, to a wait that listens for input: a click,
// the erase message, the decide key, a wheel turn towards the player, a right
// click and a pointer move.
struct Input {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};
const Input kAnswers[] = {
    {WM_LBUTTONDOWN, 0, (40 << 16) | 30},
    {TextWindowEraseMessage, 0, 0},
    {WM_KEYDOWN, 0x0D, 0},
    {WM_MOUSEWHEEL, static_cast<uintptr_t>(0xFF88u) << 16, 0},
    {WM_RBUTTONDOWN, 0, (200 << 16) | 100},
    {WM_MOUSEMOVE, 0, (300 << 16) | 500},
};

WindowScreen& SceneScreen();

// Waits of the scripts sleep on a virtual clock that this thread moves on;
// the scene moves on with it, as the frame thread moves it, and waits for
// input get the answers above. A run that goes on for a second of real time
// without ending is asked to quit, as the window thread would.
class ClockPump {
 public:
  static constexpr uint32_t kStepMs = 50;
  ClockPump()
      : thread_([this] {
          uint32_t seen = 0;
          auto since = std::chrono::steady_clock::now();
          for (;;) {
            if (clock.Waiters() > 0) {
              clock.Advance(kStepMs);
              if (running.load()) {
                std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
                if (ScreenTick(SceneScreen(), kStepMs)) ScreenUpdate(SceneScreen());
              }
              FrameThreadGet().FrameDoneEvent.Set();
            }
            if (running.load() && GameWindowGet().ListenerKindRegistered(kListenerKindAreaList)) {
              const Input& in = kAnswers[answer++ % std::size(kAnswers)];
              GameWindowGet().ListenersDispatch(in.msg, in.wParam, in.lParam);
            }
            const uint32_t run = runs.load();
            const auto now = std::chrono::steady_clock::now();
            if (run != seen) {
              seen = run;
              since = now;
              answer = 0;
            } else if (running.load() && now - since > std::chrono::seconds(1)) {
              ApplicationGet().QuitRequested = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
        }) {
    ClockOverride(&clock);
    thread_.detach();
  }
  VirtualClock clock;
  std::atomic<uint32_t> runs{0};
  std::atomic<bool> running{false};

 private:
  size_t answer = 0;
  std::thread thread_;
};

// The system image: a 32 x 16 picture with its mask and three cell groups
// (two key-wait icon patterns and a one-cell icon).
std::vector<uint8_t> SystemImage() {
  test::BmpSpec color;
  color.width = 32;
  color.height = 16;
  color.pixels.assign(32 * 16, 0x00FF8040);
  test::BmpSpec mask = color;
  mask.pixels.assign(32 * 16, 0);
  for (size_t i = 0; i < mask.pixels.size(); i += 3) mask.pixels[i] = 0x00808080;
  const std::vector<test::CellSpec> cells = {
      {0, 0, 8, 8, 50, 0, 0, 0},     {8, 0, 8, 8, 50, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 1},      {},
      {16, 0, 16, 16, 100, 0, 0, 0}, {},
      {0, 8, 32, 8, 0, 0, 0, 0},
  };
  return test::KrgEncode({test::BmpEncode(color), test::BmpEncode(mask), test::CellTableEncode(cells), 0, 64, false});
}

// The folder the scripts run in (the current folder while they run),
// removed when the fuzzer ends, and the folder the fuzzer was started in.
std::filesystem::path& RunFolder() {
  static std::filesystem::path folder;
  return folder;
}
int gStartFolder = -1;

void RunFolderRemove() {
  std::error_code ec;
  if (!RunFolder().empty()) std::filesystem::remove_all(RunFolder(), ec);
}

class InRunFolder {
 public:
  InRunFolder() {
    if (chdir(RunFolder().c_str()) != 0) std::abort();
  }
  ~InRunFolder() {
    if (fchdir(gStartFolder) != 0) std::abort();
  }
};

WindowScreen& SceneScreen() {
  static WindowScreen* screen = [] {
    auto* s = new WindowScreen();
    if (!WindowScreenSurfacesCreate(*s, 640, 480)) std::abort();
    GameScreenSet(s);
    return s;
  }();
  return *screen;
}

// A fresh scene, as a title pass starts one.
void SceneReset(ScriptEngine& engine) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  WindowScreen& screen = SceneScreen();
  screen.DrawingSuspended = 0;
  LayerList& list = WindowSceneStart(screen);
  engine.LayerList = &list;
  engine.TextWindowLayer = LayerFind(list, 10);
  engine.TextWindowNumber = 10;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("KIRU_MESSAGEBOX", "auto", 0);
  setenv("KIRU_MESSAGEBOX_QUIET", "1", 0);

  // Inputs that crash or hang a run are written while the run folder is the
  // current folder: their prefix is made absolute (by default the folder the
  // fuzzer was started in).
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  const std::string start = std::filesystem::current_path().string() + "/";
  std::string prefix = start;
  for (int i = 0; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    if (i > 0 && arg.rfind("-artifact_prefix=", 0) == 0) {
      prefix = arg.substr(17);
      if (prefix.empty() || prefix[0] != '/') prefix = start + prefix;
      continue;
    }
    texts.push_back(arg);
  }
  texts.push_back("-artifact_prefix=" + prefix);
  for (std::string& text : texts) args.push_back(text.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = args.data();

  gStartFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char folder[] = "/tmp/kiru-script-run-XXXXXX";
  if (gStartFolder < 0 || mkdtemp(folder) == nullptr) std::abort();
  RunFolder() = folder;
  std::atexit(RunFolderRemove);

  InRunFolder in;
  test::FixtureFileWrite("system.krg", SystemImage());
  test::BmpSpec bmp;
  bmp.width = 12;
  bmp.height = 9;
  bmp.pixels.assign(12 * 9, 0x00336699);
  test::FixtureFileWrite("image.bmp", test::BmpEncode(bmp));
  test::PngSpec png;
  png.width = 5;
  png.height = 4;
  png.color_type = 6;
  png.samples.assign(5 * 4 * 4, 128);
  test::FixtureFileWrite("image.png", test::PngEncode(png));
  static test::BoxFontScope font;
  if (!SystemSurface.SurfaceLoad("system.krg")) std::abort();
  SceneScreen();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ClockPump* pump = new ClockPump();
  static StepBudget* budget = new StepBudget();
  WindowDoorSlot().Set(budget);

  CompiledScript compiled;
  if (CompiledScriptMagicCheck(std::span<const uint8_t>(data, size))) {
    if (!CompiledScriptRead(std::span<const uint8_t>(data, size), compiled)) return 0;
  } else {
    CompilerMessageLog log;
    if (!ScriptCompile(reinterpret_cast<const char*>(data), size, compiled, log)) return 0;
    // A compiled text that passes the file checks comes back unchanged
    // through a compiled file.
    if (CompiledScriptValidate(compiled)) {
      CompiledScript back;
      if (!CompiledScriptRead(CompiledScriptWrite(compiled, true), back) || back.code != compiled.code ||
          back.pool != compiled.pool || back.items.size() != compiled.items.size()) {
        std::abort();
      }
    }
  }

  ScriptEngine& engine = ScriptEngineGet();
  Application& app = ApplicationGet();
  engine.Stack.Clear();
  app.QuitRequested = false;
  app.LoadRequest = false;
  app.TitleReturnRequest = false;
  app.ApplicationClosing = false;
  app.SkipMode = false;
  app.AutoMode = false;
  app.AlreadySkipMode = false;
  app.TextWindowGroupCount = 0;
  engine.InterruptBlockActive = 0;
  engine.KeyWaitShownLayerCount = 0;
  engine.KeyWaitHiddenLayerCount = 0;
  FontSlotSettingsReset();
  SceneReset(engine);
  budget->steps = 0;

  InRunFolder in;
  Script* script = ScriptPush(engine);
  script->compiled = std::move(compiled);
  script->variables.resize(static_cast<size_t>(script->compiled.variableCount));
  script->name = "fuzz.krs";
  ++pump->runs;
  pump->running = true;
  ScriptStackRun(engine);
  pump->running = false;

  engine.Stack.Clear();
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    engine.TextWindowLayer = nullptr;
    engine.LayerList = nullptr;
  }
  app.QuitRequested = false;
  app.LoadRequest = false;
  app.TitleReturnRequest = false;
  return 0;
}
