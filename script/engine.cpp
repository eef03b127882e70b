#include "script/engine.h"

#include <algorithm>

#include "graphics/layer.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "script/history.h"
#include "script/script_file.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/exit_status.h"
#include "shell/util.h"

namespace kiru {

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
  HistoryClear(*this);
  SubMenuScriptName.clear();
  SubMenuScriptValue = 0;
  LoadedDuringDrawStop = 0;
  KeyWaitShownLayerCount = 0;
  KeyWaitHiddenLayerCount = 0;
}

void ScriptEngine::Init() {
  HistoryClear(*this);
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
  script.stepCode = StepCode{};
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
  GraphicLayer* layer = LayerFind(*engine.LayerList, number);
  if (layer == nullptr) return false;
  engine.TextWindowLayer = layer;
  return true;
}

// ---- run loop -----------------------------------------------------------------

namespace {

// Carries out the pending load request. The slot's file is checked first:
// one that cannot be loaded is reported and changes nothing, so the scripts
// go on where they were (false). Otherwise every script goes and the saved
// state comes in its place.
bool LoadPerform(ScriptEngine& engine, Application& app) {
  const int32_t slot = app.LoadRequestSlot;
  SaveDoor& door = SaveDoorGet();
  if (!door.LoadCheck(slot)) {
    app.LoadRequest = false;
    return false;
  }
  engine.Stack.Clear();
  door.Load(engine, slot);
  app.LoadRequest = false;
  if (!engine.LoadedDuringDrawStop) SceneDoorGet().LoadTransition();
  MediaDoorGet().CDRestore(engine.CDTrack, engine.CDLoop);
  return true;
}

}  // namespace

bool ScriptStackRun(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  for (;;) {
    if (app.LoadRequest) LoadPerform(engine, app);
    while (Script* top = engine.Stack.Top()) {
      ScriptStepRun(engine);
      if (app.LoadRequest && LoadPerform(engine, app)) continue;
      if (app.TitleReturnRequest) {
        engine.Stack.Clear();
        SoundDoorGet().FadeOutAll();
        SleepMs(700);
        SoundDoorGet().DeleteAll();
        // The rollback save belongs to the play that ends here.
        SaveDoorGet().FileDelete(0);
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

namespace {

// Adds a layer to the text-window group unless it is there already, so the
// group does not fill with copies of layer 10 over the returns to the title.
void TextWindowGroupAdd(Application& app, int32_t layer) {
  const int32_t count = std::min<int32_t>(app.TextWindowGroupCount, kTextWindowGroupMax);
  for (int32_t i = 0; i < count; ++i) {
    if (app.TextWindowGroup[i] == layer) return;
  }
  if (count < kTextWindowGroupMax) {
    app.TextWindowGroup[count] = layer;
    app.TextWindowGroupCount = count + 1;
  }
}

}  // namespace

uint32_t EngineRun() { return EngineRun(ScriptEngineGet()); }

uint32_t EngineRun(ScriptEngine& engine) {
  Application& app = ApplicationGet();
  WindowDoor& window = WindowDoorGet();

  RandomSeed(timeGetTime());
  SaveDoorGet().FileDelete(0);
  ScriptConverterLoad();
  window.GameWindowOpen();

  // A quit asked for before the first pass (Abort in a box of the window's
  // start) runs no script.
  while (!app.QuitRequested) {
    app.TitleReturnRequest = false;
    app.AutoMode = false;
    // The old scene goes with its layers: nothing may point into it.
    engine.TextWindowLayer = nullptr;
    engine.LayerList = SceneDoorGet().SceneCreate();
    window.ScriptEngineSet(&engine);
    TextWindowSelect(engine, 10);
    TextWindowGroupAdd(app, 10);
    HistoryClear(engine);
    ScriptStart(engine, "start.krs");
    ScriptStackRun(engine);
    if (!app.TitleReturnRequest) break;
  }

  window.GameWindowFinish();
  window.ScriptEngineSet(nullptr);
  ScriptConverterUnload();
  // The scripts ran out (nobody asked to quit) after one of them could not
  // be loaded: the game ended because of that error.
  if (!app.QuitRequested && ScriptLoadFailed()) ExitStatusRaise(kExitScriptError);
  return 0;
}

}  // namespace kiru
