// What the script engine needs from the game window, the scene, sound and
// save data. These subsystems plug in an EngineServices object; the base class
// is what runs while one of them is not in the engine yet: each call below
// does nothing (and the input counters are absent), so the engine runs
// scripts without a window, a scene, sound or save files.
#pragma once

#include <atomic>
#include <cstdint>

namespace kiru {

class ScriptEngine;

// The game window's input counters as the game thread reads them. The
// window thread counts presses; the game thread sets a consumed mark to the
// counter when it has dealt with the presses.
struct GameInput {
  std::atomic<int32_t> DecidePress{0};
  std::atomic<int32_t> DecideConsumed{0};
  std::atomic<int32_t> ErasePress{0};
  std::atomic<int32_t> EraseConsumed{0};
  std::atomic<int32_t> LeftPress{0};
  std::atomic<int32_t> LeftConsumed{0};
  std::atomic<int32_t> RightPress{0};
  std::atomic<int32_t> RightConsumed{0};
  std::atomic<bool> SkipHeld{false};
  std::atomic<int32_t> Wheel{0};
};

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // --- game window ---
  // The input counters; null while there is no game window.
  virtual GameInput* Input() { return nullptr; }
  // Before the first title pass: size and centre the game window, have the
  // window thread create it, set up the display device, load "system.krg",
  // enter full screen when required, show the window and redraw it.
  virtual void GameWindowOpen() {}
  // After the last title pass: leave full screen (keeping the player's
  // choice) and release the system image.
  virtual void GameWindowFinish() {}
  // The engine the game window reaches while scripts run (null at the end).
  virtual void CurrentScriptEngineSet(ScriptEngine* engine) {}
  // WM_CLOSE to the game window: it asks the player before the game ends.
  virtual void GameWindowCloseRequest() {}
  // Shows the skip, auto and already-read-skip mode icons as the flags say.
  virtual void ModeIconRefresh(ScriptEngine& engine, bool autoMode, bool alreadySkip, bool skip) {}
  // Mode icon n (0 auto, 1 already-read skip, 2 skip, 3 already read):
  // shows it when it is configured and not shown yet, or hides and deletes
  // it when shown; whether the already-read icon is configured and shown.
  virtual void ModeIconCreate(ScriptEngine& engine, int32_t icon) {}
  virtual void ModeIconHide(ScriptEngine& engine, int32_t icon) {}
  virtual bool AlreadyIconShownCheck() { return false; }

  // --- scene ---
  // A fresh scene for a title pass: the game window's new layer list (the
  // old one cleared and freed) with the text window layer 10 at 24, 382
  // (text rectangle 10, 5 to 586, 78) and layer 11 at 0, 0, both shown; the
  // effect buffers, the particle kind and the effect layers reset. Returns
  // the list (opaque here), null when there is no scene.
  virtual void* SceneCreate() { return nullptr; }
  // The layer of that number in the list, or null.
  virtual void* LayerFind(void* layerList, int32_t number) { return nullptr; }

  // --- history ---
  virtual void HistoryClear(ScriptEngine& engine) {}
  // Captures the page of the text-window group layers into the history.
  virtual void HistoryPageCapture(ScriptEngine& engine) {}

  // --- save data ---
  // Deletes the save file of a slot (slot 0 is the rollback save).
  virtual void SaveDataFileDelete(int32_t slot) {}
  // Carries out a load request: drawing suspended, then the slot read into
  // the engine (script stack included).
  virtual void SaveDataLoad(ScriptEngine& engine, int32_t slot) {}
  // Brings the loaded scene in: transition type 1 over the whole screen with
  // its default time.
  virtual void LoadTransition() {}

  // --- sound and CD ---
  // Plays (track non-zero) or stops the CD track kept by the engine.
  virtual void CDRestore(int32_t track, int32_t loop) {}
  // Return to the title: every sound fades out over 500 ms and is deleted
  // afterwards; SoundsDeleteAll runs 700 ms after SoundsFadeOutAll.
  virtual void SoundsFadeOutAll() {}
  virtual void SoundsDeleteAll() {}
};

// The services in use (the do-nothing base until a subsystem installs its own).
EngineServices& EngineServicesGet();
// Installs services (null restores the base); returns the previous ones.
EngineServices* EngineServicesSet(EngineServices* services);

}  // namespace kiru
