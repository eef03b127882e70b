// The doors: how a lower layer reaches an upper one.
//
// The layers call one another downward only (platform, shell base,
// graphics and sound, script, application). Where a lower layer needs
// something that an upper one provides (the game window, the menus, a
// subsystem not in this build yet), it calls that area's door: a small
// abstract class whose every operation has a do-nothing default, so a layer
// runs on its own, without a window, a scene or sound.
//
// The application layer owns the real doors and installs them at start-up
// (AppDoorsInstall in app/wiring.h); tests install their own. A door
// is installed for the whole process and read from any thread; install and
// remove doors only while no other thread uses them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kiru {

struct PlatformCursor;  // platform/video.h

struct LayerList;
class MessageTarget;
class ScriptEngine;
class WindowListener;
struct WindowInput;

// ---- window and input ---------------------------------------------------
// Filled by the game window.
class WindowDoor {
 public:
  virtual ~WindowDoor() = default;
  // The game window's input state; null while there is no game window.
  virtual WindowInput* Input() { return nullptr; }
  // Registers a listener with the game window (any thread); false when it is
  // registered already, all slots are taken or there is no window.
  virtual bool ListenerAdd(WindowListener* listener) { return false; }
  // Unregisters it; returns only after a call of its OnMessage in flight has
  // ended, so the caller may free it. True when it was registered.
  virtual bool ListenerRemove(WindowListener* listener) { return false; }
  // The pointer's last position in client coordinates of the game picture;
  // false without a window.
  virtual bool MousePosition(int32_t& x, int32_t& y) { return false; }
  // Takes the pop-up menu away (a right click then reaches the listeners)
  // and gives it back; PopupMenuTakeAway is false when there was none.
  virtual bool PopupMenuTakeAway() { return false; }
  virtual void PopupMenuGiveBack() {}
  // The cursor shown over the client area from now on (null: the system
  // arrow); the click areas set it under the pointer. Main thread.
  virtual void CursorSet(PlatformCursor* cursor) {}
  // Before the first title pass: size and centre the game window, have the
  // main thread create it, load "system.krg", enter full screen when
  // required, show the window and redraw it.
  virtual void GameWindowOpen() {}
  // After the last title pass: leave full screen (keeping the player's
  // choice) and release the system image.
  virtual void GameWindowFinish() {}
  // At shutdown, after the game thread has ended: the main thread destroys
  // the game window if it is still there (its WM_DESTROY work runs).
  virtual void GameWindowDestroy() {}
  // The engine the game window reaches while scripts run (null at the end).
  virtual void ScriptEngineSet(ScriptEngine* engine) {}
  // WM_CLOSE to the game window: it asks the player before the game ends.
  virtual void CloseRequest() {}
  // The title-return menu command, with or without the question.
  virtual void TitleReturnCommand(bool noQuestion) {}
  // The window title (Shift-JIS).
  virtual void TitleSet(const std::string& sjisTitle) {}
  virtual std::string TitleGet() { return std::string(); }
  // The full-screen or window menu command (sent; returns when the switch
  // is done).
  virtual void ScreenModeCommand(bool fullScreen) {}
  // Has the game window open one of its slot or font menus
  // (SaveMenuMessage, LoadMenuMessage, FontMenuMessage with their wParam
  // and lParam) and returns when it has closed.
  virtual void MenuPopRequest(uint32_t menuMessage, uintptr_t wParam, intptr_t lParam) {}
  // The game window's cursor-hidden flag: its cursor was hidden by
  // CursorHideMessage and not shown since (the movie player keeps it across
  // a movie).
  virtual bool CursorHidden() { return false; }
  // Sends CursorShowMessage (show) or CursorHideMessage to the game window.
  virtual void CursorShowSend(bool show) {}
};

// ---- scene and screen ---------------------------------------------------
// Filled by the application layer over the display and the game window.
class SceneDoor {
 public:
  virtual ~SceneDoor() = default;
  // Display set-up in the drawing mode (starts the frame thread); false when
  // it fails and the start-up goes on in normal drawing.
  virtual bool DisplayInit(MessageTarget* applicationWindow, int32_t drawingMode) { return true; }
  virtual void DisplayShutdown() {}
  // A fresh scene for a title pass: the game window's new layer list (the
  // old one cleared and freed) with the text window layer 10 at 24, 382
  // (text rectangle 10, 5 to 586, 78) and layer 11 at 0, 0, both shown; the
  // effect buffers, the particle kind and the effect layers reset. Null when
  // there is no scene.
  virtual LayerList* SceneCreate() { return nullptr; }
  // Brings a loaded scene in: transition type 1 over the whole screen with
  // its default time.
  virtual void LoadTransition() {}
};

// ---- sound ----------------------------------------------------------------
class SoundDoor {
 public:
  virtual ~SoundDoor() = default;
  // The sound device (type 2 = the normal device); false when it does not
  // open and the start-up goes on without sound.
  virtual bool DeviceInit(MessageTarget* applicationWindow, int deviceType) { return true; }
  virtual void DeviceShutdown() {}
  // Session pause: every playing sound fades (looping ones keep their
  // playing state, the others stop after 1000 ms). Resume plays the looping
  // ones again (except those in the silent list); takeBackVolumes: each first
  // takes back the volume its pause remembered.
  virtual void SessionPause() {}
  virtual void SessionResume(bool takeBackVolumes) {}
  // Return to the title: every sound fades out over 500 ms, and is deleted
  // by DeleteAll afterwards.
  virtual void FadeOutAll() {}
  virtual void DeleteAll() {}

  // The sounds of click areas, by sound number; nothing for a number without
  // a sound or in the silent list. OneShotPlay plays the sound's file once
  // through the one-shot pool (focus, select and disabled sounds);
  // PlayOnceQueue has the sound itself play once at the fade timer's next
  // pass (hover zones). Main thread (the area handler) or game thread.
  virtual void OneShotPlay(int32_t soundNumber) {}
  virtual void PlayOnceQueue(int32_t soundNumber) {}

  // Voices (sounds in a group that text advance cuts): whether one that is
  // not silenced plays once now (auto mode polls while it does); every voice
  // that plays and does not loop stopped at once, or faded out over `ms` and
  // stopped, except the listed sound numbers.
  virtual bool VoicePlaying() { return false; }
  virtual void VoicesStop() {}
  virtual void VoicesFadeOut(uint32_t ms, const int32_t* exceptNumbers, int32_t exceptCount) {}
  // Every voice that plays and does not loop is set to fade out over `ms`
  // and stop, all at once; the fade timer carries the fades out and this
  // returns at once (the key wait's history answer).
  virtual void VoicesFadeOutBegin(uint32_t ms) {}
};

// ---- save files -----------------------------------------------------------
class SaveDoor {
 public:
  virtual ~SaveDoor() = default;
  // Deletes the save file of a slot (0 = the rollback save), or a save file
  // by name ("savedata.---").
  virtual void FileDelete(int32_t slot) {}
  virtual void NamedFileDelete(const std::string& name) {}
  // Writes the engine's state into a save file by name ("savedata.---",
  // before a text-window button or the sub-menu starts its script).
  virtual void NamedFileWrite(ScriptEngine& engine, const std::string& name) {}
  // Writes the engine's state into the save file of a slot without a
  // comment (slot 0, the rollback save, before every choice).
  virtual void SlotWriteNoComment(ScriptEngine& engine, int32_t slot) {}
  // Before a load request is carried out: whether the slot's file can be
  // loaded. A file that cannot is reported to the player and the request is
  // dropped, so the running scripts go on where they were.
  virtual bool LoadCheck(int32_t slot) { return true; }
  // Carries out a load request: drawing suspended, then the slot read into
  // the engine (script stack included).
  virtual void Load(ScriptEngine& engine, int32_t slot) {}
};

// ---- menus and dialogs ----------------------------------------------------

// The four values the SYSTEM CONFIG dialog edits; start-up copies them from
// the Application before the dialog opens and back after OK.
struct SystemConfigValues {
  int32_t drawingMode = 0;  // 0 normal drawing, 1 Direct3D-style drawing
  bool keepResolution = false;
  bool waitVSync = false;
  bool startFullScreen = false;
};

// The dialog's end codes.
inline constexpr int kSystemConfigOk = 1;
inline constexpr int kSystemConfigCancel = 2;

class MenuDoor {
 public:
  virtual ~MenuDoor() = default;
  // The game window's WM_CREATE: builds the menus.
  virtual void MenusBuild() {}
  // Opens the pop-up menu at a client point of the game window (main
  // thread) and returns when it has closed; false when there is none.
  virtual bool PopupMenuOpen(int32_t x, int32_t y) { return false; }
  // The game window's WM_DESTROY: stops the save-slot watcher (up to 1000 ms).
  virtual void WatcherStop() {}
  // WM_COMMAND of an id the game window does not answer itself, and
  // WM_INITMENUPOPUP, SaveMenuMessage, LoadMenuMessage, FontMenuMessage.
  // True when handled (its result in *result).
  virtual bool MenuMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) { return false; }
  // The SYSTEM CONFIG dialog (no owner): edits the values and returns
  // kSystemConfigOk or kSystemConfigCancel.
  virtual int SystemConfigDialog(SystemConfigValues& values) { return kSystemConfigCancel; }
};

// ---- cursors --------------------------------------------------------------
// Filled by the application over cursor files and the game window.
class CursorDoor {
 public:
  virtual ~CursorDoor() = default;
  // The cursor of a cursor file, or null when it cannot be loaded (any
  // thread).
  virtual PlatformCursor* CursorLoad(const std::string& fileName) { return nullptr; }
  // Runs `work` on the main thread and returns once it has run: while the
  // game runs, the cursor names and handles of the Application and the game
  // window's cursor are the main thread's to change. The default runs it at
  // once, on the caller's thread.
  virtual void MainThreadRun(const std::function<void()>& work) { work(); }
  // The game window takes NormalCursorHandle as its cursor and is sent
  // WM_SETCURSOR for its client area, so the cursor shows at once. Main
  // thread.
  virtual void NormalCursorApply() {}
  // CursorShowMessage (show) or CursorHideMessage sent to the game window.
  virtual void CursorShowRequest(bool show) {}
  // The pointer in game coordinates of the game window's picture (outside
  // the window too); false without a game window.
  virtual bool PointerPosition(int32_t& x, int32_t& y) { return false; }
  // Moves the pointer to a point of the game picture, only while the game
  // window is the foreground window.
  virtual void PointerMove(int32_t x, int32_t y) {}
};

// ---- media: MIDI, CD audio, movies ---------------------------------------
class MediaDoor {
 public:
  virtual ~MediaDoor() = default;
  // MIDI music: plays a file of the game folder in a loop (false when it
  // cannot be played) and stops it. The game window's MM_MCINOTIFY of a
  // play that ended (lParam) asks for the replay; the session pause holds
  // the music and the resume goes on.
  virtual bool MidiFilePlay(const std::string& fileName) { return false; }
  virtual void MidiFileStop() {}
  virtual void MidiFileReplay(intptr_t playId) {}
  virtual void MidiPause() {}
  virtual void MidiResume() {}
  virtual void MidiShutdown() {}
  virtual void CDAudioShutdown() {}
  // The CD-audio state for the session pause and resume: the current track
  // (0 = none), stop, play a track in a play mode, the play mode in use.
  virtual int32_t CDAudioCurrentTrack() { return 0; }
  virtual void CDAudioStop() {}
  virtual void CDAudioPlay(int32_t track, int32_t playMode) {}
  virtual int32_t CDAudioPlayModeGet() { return 0; }
  // After a load: plays (track non-zero) or stops the CD track the engine keeps.
  virtual void CDRestore(int32_t track, int32_t loop) {}
  // The application window's movie filter graph: built on request (sent,
  // the sender waits) and released (posted); the movie system released at
  // the end of shutdown.
  virtual void MovieGraphCreate(MessageTarget* applicationWindow) {}
  virtual void MovieGraphRelease() {}
  virtual void MovieSystemRelease() {}
};

// ---- the shell commands' window work ------------------------------------
// Filled by the application layer over the game window.
class ShellDoor {
 public:
  virtual ~ShellDoor() = default;
  // Sends a message to the game window and returns its answer (the boxes of
  // ConfirmMessage, NoticeMessage and YesNoMessage: wParam the caption,
  // lParam the text, Shift-JIS); 0 without a window.
  virtual intptr_t GameWindowSend(uint32_t msg, uintptr_t wParam, intptr_t lParam) { return 0; }
  // The program's icon resource of that number becomes the game window's
  // icon; false, and the icon stays, when the program has none of it.
  virtual bool WindowIconSet(int32_t resource) { return false; }
  // The save-file dialog over the game window (SaveFileDialogMessage) with
  // its title, proposing a file (Shift-JIS game paths): true when the
  // player chose one, its path then in `chosen`.
  virtual bool SaveFileDialog(const std::string& sjisTitle, const std::string& sjisProposed, std::string& chosen) {
    return false;
  }
  // The text input box over the game window: made at (x, y) with the size
  // and the text colour (0x00BBGGRR), in place of the one there was, and
  // given the focus; deleted; its text (Shift-JIS, empty without a box);
  // its text replaced (nothing without a box).
  virtual void TextBoxSet(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {}
  virtual void TextBoxDelete() {}
  virtual std::string TextBoxTextGet() { return std::string(); }
  virtual void TextBoxTextSet(const std::string& sjis) {}
};

// ---- the installed doors ---------------------------------------------------

// One slot per door: Get() gives the installed door, or the do-nothing one.
template <class Door>
class DoorSlot {
 public:
  Door& Get() {
    Door* door = installed_.load(std::memory_order_acquire);
    return door != nullptr ? *door : base_;
  }
  // Installs a door (null: the do-nothing one again); returns the previous
  // one (null for the do-nothing one).
  Door* Set(Door* door) { return installed_.exchange(door, std::memory_order_acq_rel); }

 private:
  Door base_;
  std::atomic<Door*> installed_{nullptr};
};

DoorSlot<WindowDoor>& WindowDoorSlot();
DoorSlot<SceneDoor>& SceneDoorSlot();
DoorSlot<SoundDoor>& SoundDoorSlot();
DoorSlot<SaveDoor>& SaveDoorSlot();
DoorSlot<MenuDoor>& MenuDoorSlot();
DoorSlot<CursorDoor>& CursorDoorSlot();
DoorSlot<MediaDoor>& MediaDoorSlot();
DoorSlot<ShellDoor>& ShellDoorSlot();

inline WindowDoor& WindowDoorGet() { return WindowDoorSlot().Get(); }
inline SceneDoor& SceneDoorGet() { return SceneDoorSlot().Get(); }
inline SoundDoor& SoundDoorGet() { return SoundDoorSlot().Get(); }
inline SaveDoor& SaveDoorGet() { return SaveDoorSlot().Get(); }
inline MenuDoor& MenuDoorGet() { return MenuDoorSlot().Get(); }
inline CursorDoor& CursorDoorGet() { return CursorDoorSlot().Get(); }
inline MediaDoor& MediaDoorGet() { return MediaDoorSlot().Get(); }
inline ShellDoor& ShellDoorGet() { return ShellDoorSlot().Get(); }

// Installs a door for the life of the object and puts the previous one back
// afterwards (tests, and the application's wiring).
template <class Door>
class ScopedDoor {
 public:
  ScopedDoor(DoorSlot<Door>& slot, Door* door) : slot_(slot), previous_(slot.Set(door)) {}
  ~ScopedDoor() { slot_.Set(previous_); }
  ScopedDoor(const ScopedDoor&) = delete;
  ScopedDoor& operator=(const ScopedDoor&) = delete;

 private:
  DoorSlot<Door>& slot_;
  Door* previous_;
};

}  // namespace kiru
