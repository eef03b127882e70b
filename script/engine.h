// The script interpreter: the engine object, the loaded scripts and their
// stack, the step loop and the game-thread run loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "script/area_setting.h"
#include "script/commands.h"
#include "script/compiled_script.h"
#include "script/history.h"
#include "script/mode_icons.h"
#include "script/script_value.h"
#include "script/step_code.h"
#include "sound/sound.h"

namespace kiru {

struct GraphicLayer;
struct LayerList;

inline constexpr int32_t kFlagCount = 65536;
inline constexpr int32_t kStringCount = 65536;
inline constexpr int32_t kStrOutPositionCount = 16;
inline constexpr int32_t kKeyWaitLayerListMax = 16;
// The deepest the script stack goes (far beyond any game's nesting of calls)
// and the caption of the box shown when a push would go deeper.
inline constexpr int32_t kScriptStackDepthMax = 10000;
inline constexpr char kScriptStackOverflowCaption[] = "Script Stack OverFlow";
inline constexpr int32_t kHistorySoundGroupMax = 32;

// One loaded script.
struct Script {
  Script* older = nullptr;             // the script below on the stack (null at the bottom)
  Script* newer = nullptr;             // the script above (null at the top)
  std::string name;                    // the file it was loaded from
  int32_t pc = 0;                      // code index of the instruction to run next
  int32_t nextPc = 0;                  // where the step loop goes on after the running instruction
  CompiledScript compiled;             // code words, items, data pool, variable count
  std::vector<ScriptValue> variables;  // one per compiler temporary
  int32_t choiceId = 0;
  int32_t choiceIdSet = 0;
  int32_t pendingTarget = 0;  // item index of the pending assignment target
  uint8_t pendingFlag = 0;
  std::array<int32_t, kStrOutPositionCount> strOutPositions{};
  int32_t skipMode = 0;  // 0 not skippable, 1 skippable, 2 skip the rest while skipping
  uint8_t subMenuEnable = 0;
  uint8_t subMenuScript = 0;  // started by a text-window button or the sub-menu
  // One byte per code word, 1 once that instruction has run. The buffer
  // belongs to the read-text store; null when the script has none.
  uint8_t* readFlags = nullptr;
  // The step loop's decoded instructions (script/step_code.h).
  StepCode stepCode;

  int32_t CodeCount() const { return compiled.CodeCount(); }
};

// The loaded scripts, bottom to top. Owns them.
class ScriptStack {
 public:
  ScriptStack() = default;
  ~ScriptStack() { Clear(); }
  ScriptStack(const ScriptStack&) = delete;
  ScriptStack& operator=(const ScriptStack&) = delete;

  Script* Bottom() const { return bottom_; }
  Script* Top() const { return top_; }
  bool Empty() const { return top_ == nullptr; }
  int32_t Depth() const { return depth_; }
  bool Contains(const Script* script) const;
  // A new zero-filled script above the top; it takes the skip mode and the
  // sub-menu bytes of the script below it.
  Script* Push();
  // Unlinks, releases and frees a script of the stack; false when it is not there.
  bool Pop(Script* script);
  // Pops every script, top first.
  void Clear();

 private:
  Script* bottom_ = nullptr;
  Script* top_ = nullptr;
  int32_t depth_ = 0;
};

// The single interpreter object.
class ScriptEngine {
 public:
  ScriptEngine();  // ScriptEngineConstruct
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // ScriptEngineInit: the pause event, the history, the choice transition
  // defaults and the key-wait icon switch.
  void Init();

  ScriptStack Stack;
  GraphicLayer* TextWindowLayer = nullptr;  // the current text window, null until selected
  int32_t TextWindowNumber = 0;
  kiru::LayerList* LayerList = nullptr;  // the scene of the running title pass
  int32_t CDTrack = 0;                   // 0 = none
  int32_t CDLoop = 0;

  std::array<int32_t, kFlagCount> Flag{};
  std::array<std::string, kStringCount> String;  // an empty text reads as none
  // The two special string variables held by the engine; nullopt while they
  // hold no text. Never saved.
  std::optional<std::string> tempglobalstring;
  std::optional<std::string> GenericString;  // the variable named "汎用文字変数" in scripts
  std::optional<std::string> IndexText;      // the text of the Index command; nullopt while none is set

  uint8_t CurrentAlready = 0;  // the running instruction had run before
  uint8_t AlreadyNoWaitMode = 0;
  Event PauseEvent{true, true};  // manual reset, created set
  // The skip mode of the script the step loop runs now, for the window
  // thread's menu (the stack itself is the game thread's).
  std::atomic<int32_t> RunningSkipMode{0};
  int32_t WaitKind = 0;  // 0 none, 1 Select, 2 MouseSelect
  int32_t ChoiceTransitionType = 2;
  int32_t ChoiceTransitionTime = -1;
  int32_t SelectButtonFlagWord = 0x7f;
  int32_t MouseSelectButtonFlagWord = 0;
  int32_t KeyWaitButtonFlagWord = 0x7ff;
  uint8_t InterruptBlockActive = 0;
  int32_t KeyWaitIconPattern = 0;
  uint8_t VoiceCutPending = 0;
  // Every sound of the scripts.
  kiru::SoundManager SoundManager;
  // The groups whose sounds are voices for the history, and the names of the
  // voices played on the current page (TAB-separated).
  std::array<int32_t, kHistorySoundGroupMax> HistorySoundGroups{};
  int32_t HistorySoundGroupCount = 0;
  std::string PageVoiceNames;
  HistoryState History;           // the ring of pages and the voice icon
  std::string SubMenuScriptName;  // the sub-menu script; empty = none
  int32_t SubMenuScriptValue = 0;
  // The text-window buttons (all disabled at start) and the numbered
  // buttons in creation order; a return to the title keeps them.
  AreaSettingTable AreaSettings{};
  std::vector<MouseLeftScriptArea> MouseLeftScriptAreas;
  uint8_t LoadedDuringDrawStop = 0;
  uint8_t KeyWaitIconEnabled = 0;
  ModeIconState ModeIcons;  // the four mode icons' settings and sprites
  int32_t HistoryPageSize = 2;
  std::array<int32_t, kKeyWaitLayerListMax> KeyWaitShownLayers{};
  int32_t KeyWaitShownLayerCount = 0;
  std::array<int32_t, kKeyWaitLayerListMax> KeyWaitHiddenLayers{};
  int32_t KeyWaitHiddenLayerCount = 0;

  // The row of the command being run by the step loop (null between commands).
  const CommandEntry* CurrentCommand = nullptr;
};

// The process's engine.
ScriptEngine& ScriptEngineGet();

// ScriptPush / ScriptPop on the engine's stack. A push beyond
// kScriptStackDepthMax shows the "Script Stack OverFlow" box, ends the game
// in order (GameEndForError) and gives null.
Script* ScriptPush(ScriptEngine& engine);
bool ScriptPop(ScriptEngine& engine, Script* script);
// Frees what a script holds (not its read flags) and zeroes its positions.
void ScriptRelease(Script& script);
// Pushes a script and loads the file into it; true whatever the load gave
// (a script that failed to load has no code and ends after one step).
bool ScriptStart(ScriptEngine& engine, const std::string& fileName);
// Makes layer `number` the current text window; false without a scene or
// when the scene has no such layer (the number is kept either way).
bool TextWindowSelect(ScriptEngine& engine, int32_t number);

// Runs the top script until it ends, pushes a script or a request flag is
// set (false then).
bool ScriptStepRun(ScriptEngine& engine);
// The run loop: steps the scripts and carries out loads, returns to the
// title and the end of the game. True when the scripts ended (or the title
// was returned to), false when the game is to end.
bool ScriptStackRun(ScriptEngine& engine);
// Whether the top script is skippable and the player asks to skip.
bool SkipActiveCheck(ScriptEngine& engine);

// The game thread's work: sets up the game window and the scene, runs
// "start.krs" and runs it again after every return to the title. Returns 0.
// Without an engine it runs the process's engine.
uint32_t EngineRun(ScriptEngine& engine);
uint32_t EngineRun();

}  // namespace kiru
