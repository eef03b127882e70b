#include "script/engine.h"

#include "platform/clock.h"
#include "platform/messagebox.h"
#include "script/engine_services.h"
#include "script/script_file.h"
#include "shell/application.h"
#include "shell/exit_status.h"
#include "shell/util.h"

namespace kiru {

// ---- services -------------------------------------------------------------

namespace {
EngineServices gBaseServices;
std::atomic<EngineServices*> gServices{&gBaseServices};
}  // namespace

EngineServices& EngineServicesGet() { return *gServices.load(std::memory_order_acquire); }

EngineServices* EngineServicesSet(EngineServices* services) {
  EngineServices* previous = gServices.exchange(services != nullptr ? services : &gBaseServices);
  return previous == &gBaseServices ? nullptr : previous;
}

// ---- script stack ---------------------------------------------------------

bool ScriptStack::Contains(const Script* script) const {
  for (const Script* s = top_; s != nullptr; s = s->older) {
    if (s == script) return true;
  }
  return false;
}

Script* ScriptStack::Push() {
  Script* script = new (std::nothrow) Script();
  if (script == nullptr) return nullptr;
  if (top_ != nullptr) {
    script->skipMode = top_->skipMode;
    script->subMenuEnable = top_->subMenuEnable;
    script->subMenuScript = top_->subMenuScript;
    top_->newer = script;
    script->older = top_;
  } else {
    bottom_ = script;
  }
  top_ = script;
  ++depth_;
  return script;
}

bool ScriptStack::Pop(Script* script) {
  if (script == nullptr || !Contains(script)) return false;
  if (script->older != nullptr) script->older->newer = script->newer;
  if (script->newer != nullptr) script->newer->older = script->older;
  if (bottom_ == script) bottom_ = script->newer;
  if (top_ == script) top_ = script->older;
  --depth_;
  ScriptRelease(*script);
  delete script;
  return true;
}

void ScriptStack::Clear() {
  while (top_ != nullptr) Pop(top_);
}

// ---- engine object ----------------------------------------------------------

ScriptEngine::ScriptEngine() { Init(); }

ScriptEngine::~ScriptEngine() {
  PauseEvent.Set();
  Stack.Clear();
  SubMenuScriptName.clear();
  SubMenuScriptValue = 0;
  LoadedDuringDrawStop = 0;
  KeyWaitShownLayerCount = 0;
  KeyWaitHiddenLayerCount = 0;
}

void ScriptEngine::Init() {
  EngineServicesGet().HistoryClear(*this);
  ChoiceTransitionType = 2;
  ChoiceTransitionTime = -1;
  KeyWaitIconEnabled = 0;
}

ScriptEngine& ScriptEngineGet() {
  static ScriptEngine* engine = new ScriptEngine();  // lives until the process ends
  return *engine;
}

Script* ScriptPush(ScriptEngine& engine) {
  if (engine.Stack.Depth() >= kScriptStackDepthMax) {
    // Calls nested this deep only come from a script that calls itself
    // without end: the game ends before memory runs out.
    const Script* top = engine.Stack.Top();
    const std::string text = "ScriptStack OverFlow\n\nScripte[" + (top != nullptr ? top->name : std::string()) +
                             "]\n\nDepth[" + std::to_string(engine.Stack.Depth()) + "]";
    MessageBoxShow(nullptr, text.c_str(), kScriptStackOverflowCaption, MB_OK | MB_ICONERROR);
    GameEndForError(kExitScriptStackOverflow);
    return nullptr;
  }
  return engine.Stack.Push();
}

bool ScriptPop(ScriptEngine& engine, Script* script) { return engine.Stack.Pop(script); }

void ScriptRelease(Script& script) {
  script.name.clear();
  script.compiled.Clear();
  for (ScriptValue& v : script.variables) v.Clear();
  script.variables.clear();
  script.pc = 0;
  script.nextPc = 0;
  script.strOutPositions.fill(0);
  script.choiceId = 0;
  script.choiceIdSet = 0;
}

bool ScriptStart(ScriptEngine& engine, const std::string& fileName) {
  Script* script = ScriptPush(engine);
  if (script == nullptr) return false;
  ScriptFileLoad(*script, fileName);
  return true;
}

bool TextWindowSelect(ScriptEngine& engine, int32_t number) {
  if (engine.LayerList == nullptr) return false;
  engine.TextWindowNumber = number;
  void* layer = EngineServicesGet().LayerFind(engine.LayerList, number);
  if (layer == nullptr) return false;
  engine.TextWindowLayer = layer;
  return true;
}

// ---- run loop -----------------------------------------------------------------

bool ScriptStackRun(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  EngineServices& services = EngineServicesGet();
  for (;;) {
    if (app.LoadRequest) {
      services.SaveDataLoad(engine, app.LoadRequestSlot);
      app.LoadRequest = false;
      if (!engine.LoadedDuringDrawStop) services.LoadTransition();
      services.CDRestore(engine.CDTrack, engine.CDLoop);
    }
    while (Script* top = engine.Stack.Top()) {
      ScriptStepRun(engine);
      if (app.LoadRequest) {
        engine.Stack.Clear();
        break;
      }
      if (app.TitleReturnRequest) {
        engine.Stack.Clear();
        services.SoundsFadeOutAll();
        SleepMs(700);
        services.SoundsDeleteAll();
        break;
      }
      // A script that ran to its end goes, also when it pushed another one
      // with its last instruction: that call has nothing to return to.
      if (top->pc >= top->CodeCount() && engine.Stack.Contains(top)) engine.Stack.Pop(top);
      if (app.QuitRequested) return false;
    }
    if (!app.LoadRequest) return true;
  }
}

uint32_t EngineRun() {
  ScriptEngine& engine = ScriptEngineGet();
  Application& app = ApplicationGet();
  EngineServices& services = EngineServicesGet();

  RandomSeed(timeGetTime());
  services.SaveDataFileDelete(0);
  ScriptConverterLoad();
  services.GameWindowOpen();

  do {
    app.TitleReturnRequest = false;
    app.AutoMode = false;
    // The old scene goes with its layers: nothing may point into it.
    engine.TextWindowLayer = nullptr;
    engine.LayerList = services.SceneCreate();
    services.CurrentScriptEngineSet(&engine);
    TextWindowSelect(engine, 10);
    if (app.TextWindowGroupCount < kTextWindowGroupMax) app.TextWindowGroup[app.TextWindowGroupCount++] = 10;
    services.HistoryClear(engine);
    ScriptStart(engine, "start.krs");
    ScriptStackRun(engine);
  } while (app.TitleReturnRequest && !app.QuitRequested);

  services.GameWindowFinish();
  services.CurrentScriptEngineSet(nullptr);
  ScriptConverterUnload();
  // The scripts ran out (nobody asked to quit) after one of them could not
  // be loaded: the game ended because of that error.
  if (!app.QuitRequested && ScriptLoadFailed()) ExitStatusRaise(kExitScriptError);
  return 0;
}

}  // namespace kiru
