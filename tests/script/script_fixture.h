// Helpers of the script engine tests: compiled scripts built item by item,
// command handlers swapped for recording ones, and doors that record what the
// engine asks of the window, the scene, sound and save files.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/game_window.h"
#include "graphics/layer.h"
#include "platform/messagebox.h"
#include "script/commands.h"
#include "script/compiled_script.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "support/fresh_engine.h"

namespace kiru::test {

// Builds a CompiledScript by hand: pool entries, items and code words.
class ScriptBuilder {
 public:
  ScriptBuilder() { c.pool.push_back('\0'); }  // offset 0: the empty name

  int32_t Text(const std::string& s) {
    const int32_t at = static_cast<int32_t>(c.pool.size());
    c.pool.insert(c.pool.end(), s.begin(), s.end());
    c.pool.push_back('\0');
    return at;
  }
  int32_t Slot(int32_t v) {
    const int32_t at = static_cast<int32_t>(c.pool.size());
    c.pool.resize(c.pool.size() + 4);
    c.PoolIntSet(at, v);
    return at;
  }
  int32_t Item(int32_t type, int32_t name, int32_t value, int32_t extra) {
    c.items.push_back(ScriptItem{type, name, value, extra});
    return static_cast<int32_t>(c.items.size() - 1);
  }
  int32_t Command(const std::string& name) { return Item(kItemCommand, Text(name), 0, 0); }
  int32_t Symbol(const std::string& name, int32_t slot = -1) { return Item(kItemSymbol, Text(name), Slot(slot), -1); }
  int32_t Int(int32_t v) { return Item(kItemIntConstant, 0, Slot(v), 0); }
  int32_t Str(const std::string& s) { return Item(kItemStringLiteral, 0, Text(s), 0); }
  int32_t FlagName(const std::string& name) { return Item(kItemFlagArrayName, Text(name), 0, 0); }
  int32_t StringName(const std::string& name) { return Item(kItemStringName, Text(name), 0, 0); }
  int32_t FlagElement(const std::string& array, int32_t index) {
    return Item(kItemFlagElement, Text(array), 0, Slot(index));
  }
  int32_t StringElement(const std::string& array, int32_t index) {
    return Item(kItemStringElement, Text(array), 0, Slot(index));
  }
  int32_t Variable() {
    const int32_t index = c.variableCount++;
    return Item(kItemVariable, 0, index, 0);
  }

  // Emits [command][n][operands]; returns its code index.
  int32_t Call(int32_t command, std::initializer_list<int32_t> operands = {}) {
    const int32_t at = c.CodeCount();
    c.code.push_back(command);
    c.code.push_back(static_cast<int32_t>(operands.size()));
    c.code.insert(c.code.end(), operands.begin(), operands.end());
    return at;
  }
  // Emits a one-word instruction; returns its code index.
  int32_t Mark(int32_t item) {
    c.code.push_back(item);
    return c.CodeCount() - 1;
  }
  void SlotSet(int32_t item, int32_t v) { c.PoolIntSet(c.items[item].valueOffset, v); }

  CompiledScript c;
};

// Pushes a script holding `compiled` onto the engine's stack.
inline Script* PushCompiled(ScriptEngine& engine, const CompiledScript& compiled, const std::string& name = "t.krs") {
  Script* s = ScriptPush(engine);
  s->compiled = compiled;
  s->variables.assign(static_cast<size_t>(compiled.variableCount), ScriptValue{});
  s->name = name;
  return s;
}

// Swaps a row's handler for the life of the object.
class HandlerSwap {
 public:
  HandlerSwap(const char* name, CommandHandler handler, bool repeatsText = false)
      : name_(name), previous_(CommandHandlerOverride(name, handler, repeatsText)) {}
  ~HandlerSwap() { CommandHandlerOverride(name_, previous_.handler, previous_.repeatsText); }
  HandlerSwap(const HandlerSwap&) = delete;
  HandlerSwap& operator=(const HandlerSwap&) = delete;

 private:
  const char* name_;
  CommandEntry previous_;
};

// Records what the engine asks of the other layers through their doors. The
// window's listeners, pointer and menu stay those of the process's game
// window (the tests feed it messages); its input is the recorder's own.
class RecordingDoors : public GameWindowDoor, public SceneDoor, public SaveDoor, public SoundDoor, public MediaDoor {
 public:
  RecordingDoors()
      : window_(WindowDoorSlot(), this),
        scene_(SceneDoorSlot(), this),
        save_(SaveDoorSlot(), this),
        sound_(SoundDoorSlot(), this),
        media_(MediaDoorSlot(), this) {}

  WindowInput* Input() override { return withInput ? &input : nullptr; }
  void GameWindowOpen() override { calls.push_back("GameWindowOpen"); }
  void GameWindowFinish() override { calls.push_back("GameWindowFinish"); }
  void ScriptEngineSet(ScriptEngine* e) override { calls.push_back(e ? "EngineSet" : "EngineClear"); }
  void CloseRequest() override { calls.push_back("GameWindowClose"); }
  LayerList* SceneCreate() override {
    calls.push_back("SceneCreate");
    return scene;
  }
  void FileDelete(int32_t slot) override { calls.push_back("SaveDataFileDelete " + std::to_string(slot)); }
  bool LoadCheck(int32_t slot) override {
    calls.push_back("SaveDataLoadCheck " + std::to_string(slot));
    return loadCheckPasses;
  }
  void Load(ScriptEngine&, int32_t slot) override { calls.push_back("SaveDataLoad " + std::to_string(slot)); }
  void LoadTransition() override { calls.push_back("LoadTransition"); }
  void CDRestore(int32_t track, int32_t loop) override {
    calls.push_back("CDRestore " + std::to_string(track) + " " + std::to_string(loop));
  }
  void FadeOutAll() override { calls.push_back("SoundsFadeOutAll"); }
  void DeleteAll() override { calls.push_back("SoundsDeleteAll"); }

  bool withInput = true;
  WindowInput input;
  std::vector<std::string> calls;
  bool loadCheckPasses = true;  // what LoadCheck answers
  // The scene SceneCreate gives: a list with a layer 10.
  std::unique_ptr<LayerList> sceneObject = SceneWithLayer10();
  LayerList* scene = sceneObject.get();
  GraphicLayer* layer10 = LayerFind(*scene, 10);

 private:
  static std::unique_ptr<LayerList> SceneWithLayer10() {
    auto list = std::make_unique<LayerList>();
    LayerCreate(*list, 10);
    return list;
  }
  ScopedDoor<WindowDoor> window_;
  ScopedDoor<SceneDoor> scene_;
  ScopedDoor<SaveDoor> save_;
  ScopedDoor<SoundDoor> sound_;
  ScopedDoor<MediaDoor> media_;
};

// "caption: text" of every box shown since the last call.
inline std::vector<std::string> BoxesTaken() {
  std::vector<std::string> out;
  for (const MessageBoxRecord& r : MessageBoxRecordsTake()) out.push_back(r.caption + ": " + r.text);
  return out;
}

}  // namespace kiru::test
