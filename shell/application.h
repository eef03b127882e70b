// The Application: the one process-wide object of the engine. It holds the
// handles of the process and its windows, the mode and request flags through
// which the window thread steers the game thread, the global script
// variables, the player's settings and every setting of "default.ini".
//
// There is no lock over it. Fields that one thread writes while another
// tests them (the mode flags, the request flags and the few settings the
// pop-up menu changes) are std::atomic; the rest are written during start-up
// before other threads read them, or by one thread at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiru {

struct PlatformCursor;  // platform/video.h

class MessageTarget;

// An opaque system object (module, mutex ...); nullptr = none.
using Handle = void*;

inline constexpr int kGlobalFlagCount = 10000;
inline constexpr int kGlobalStringCount = 10000;
inline constexpr int kScriptTimerCount = 16;
inline constexpr int kTextWindowGroupMax = 16;
inline constexpr int kSelectModeSettingCount = 7;
inline constexpr int kSelectPositionSettingCount = 5;

// Longest file name or path a setting holds, without its NUL.
inline constexpr std::size_t kSettingPathMax = 259;

// Indices of Application::CursorFileNames.
enum CursorNameIndex : int {
  kCursorCurrentNormal = 0,
  kCursorCurrentSelect = 1,
  kCursorConfiguredNormal = 2,  // key NomalCursor
  kCursorConfiguredSelect = 3,  // key SelectCursor
};

struct SizeValue {
  int32_t width = 0;
  int32_t height = 0;
};

struct PointValue {
  int32_t x = 0;
  int32_t y = 0;
};

// Every setting of "default.ini" with its default. The Application derives
// from it, so each key is a field of the Application; the parser works on
// this part alone.
struct ConfigSettings {
  SizeValue WindowSize{640, 480};  // client size of the game window
  int32_t SaveDataIndexCommentStartLength = 0;
  int32_t TransitionWaitType = 0;
  // Volume name of an installation disc: none when the key is absent, empty
  // when the key is given without a value (then every CD-ROM drive matches).
  std::optional<std::string> FileSearchVolumeName;
  bool SelectPointSaveDataEnable = false;  // also key SaveDataIntoSelectPointData
  bool SaveDataIntoHistoryData = true;
  // Folder of the save files, "System.dat" and "Already.dat", ending in a
  // backslash (game path form); empty = the current directory.
  std::string SaveDataDirectory;
  bool FileWriteFalseContinue = false;
  bool HistoryStringVisibleCompleteOnly = false;
  int32_t HistoryRowsMargin = 30;
  int32_t HistorySoundIconPositionType = 9;
  PointValue HistorySoundIconPositionSet{0, 0};
  bool PopmenuDisableHistoryMode = false;
  bool PopmenuDisableViewMode = false;
  bool SkipDrawSmooth = false;
  bool SelectIDAutoSet = false;
  bool SoundVolumeType = false;  // logarithmic volume curve
  int32_t FontShadowThickSize = 2;
  int32_t FontBorderThickSize = 2;
  bool SaveDataIntoKeyWaitIconNumber = false;
  bool SaveDataIntoMouseCursor = false;
  bool SaveDataWithoutScriptData = false;
  std::vector<int32_t> SaveDataWithoutGraphicTransmittance;
  std::vector<int32_t> SaveDataWithoutGraphicLayer;
  std::vector<int32_t> SpriteWithoutGraphicAttribute;
  // Current normal, current select, configured normal, configured select
  // cursor file names (CursorNameIndex); each at most kSettingPathMax bytes.
  std::array<std::string, 4> CursorFileNames;
};

// A step of reading "default.ini" that touches the outside world; the parser
// lists them in file order and ConfigFileRead carries them out.
struct ConfigAction {
  enum Kind {
    kSaveDirectoryCheck,  // text: the new SaveDataDirectory; ask to create it when missing
    kNormalCursorLoad,    // text: cursor file of NomalCursor
    kSelectCursorLoad,    // text: cursor file of SelectCursor
  };
  Kind kind;
  std::string text;
};

// Parses the bytes of a "default.ini" (Shift-JIS text; it ends at the first
// NUL or at size) into settings, in file order. Pure: no files, no boxes.
// Every step that needs the outside world is appended to actions (when not
// null) for the caller to carry out.
void ConfigTextParse(const uint8_t* data, std::size_t size, ConfigSettings& settings,
                     std::vector<ConfigAction>* actions);

class Application : public ConfigSettings {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Process and display
  Handle InstanceHandle = nullptr;
  MessageTarget* ApplicationWindow = nullptr;  // the hidden application window
  Handle RunningMutex = nullptr;               // the single-instance guard
  std::atomic<bool> FullScreen{false};         // also the start-in-full-screen choice
  int32_t DisplayMode = 0;                     // 0 normal drawing, 1 Direct3D-style drawing
  int32_t DisplayModeInUse = 0;                // mode given to the display set-up at start
  bool KeepResolution = false;
  bool WaitVSync = false;
  struct {
    int32_t bits = 0;
    int32_t height = 0;
    int32_t width = 0;
  } DisplayBits;

  // Modes and requests
  std::atomic<bool> SaveEnable{false};
  std::atomic<bool> LoadEnable{false};
  std::atomic<bool> SkipMode{false};
  std::atomic<bool> AlreadySkipMode{false};
  std::atomic<bool> AutoMode{false};
  std::atomic<bool> SkipModeCancelByClick{true};
  std::atomic<bool> AutoModeCancelByClick{true};
  std::atomic<bool> AlreadySkipModeCancelByClick{true};
  std::atomic<bool> LoadRequest{false};
  std::atomic<int32_t> LoadRequestSlot{0};
  std::atomic<bool> TitleReturnRequest{false};
  std::atomic<bool> ApplicationClosing{false};
  std::atomic<bool> QuitRequested{false};
  std::atomic<int32_t> TransitionModeValue{2};  // -1 none, 0 quarter, 1 half, 2 full
  std::atomic<bool> TransitionSkipFlag{false};

  // Script variables and timers. An empty GlobalString is the "none" text.
  std::array<int32_t, kGlobalFlagCount> GlobalFlag{};
  std::array<std::string, kGlobalStringCount> GlobalString;
  std::string HeroName;                                        // the protagonist name (Shift-JIS)
  std::array<uint32_t, kScriptTimerCount> ScriptTimerTable{};  // 0 = not started

  // Keys, speeds and text
  int32_t SkipKey = 0x11;              // Ctrl
  int32_t DecideKey = 0x0D;            // Enter
  int32_t EraseKey = 0x20;             // Space
  int32_t BackKey = 0x25;              // Left
  int32_t ForwardKey = 0x27;           // Right
  int32_t PageUpKey = 0x21;            // Page Up
  int32_t PageDownKey = 0x22;          // Page Down
  std::atomic<int32_t> TextSpeed{30};  // milliseconds per character
  std::atomic<int32_t> AutoSpeed{1000};
  bool KeyinSoundNoStop = false;  // a key press in a wait leaves voices playing
  int32_t TextAlreadyColorValue = -1;
  int32_t DefaultTextEffect = 2;  // 1 plain, 2 antialiased, 3 shadow, 4 border
  int32_t DefaultTextShadowColor = 0;
  int32_t DefaultTextBorderColor = 0;
  int32_t RubyFont = 0;
  int32_t TextWindowGroupCount = 0;
  std::array<int32_t, kTextWindowGroupMax> TextWindowGroup{};
  std::array<int32_t, kSelectModeSettingCount> SelectModeSettings{0x030303, 0xFFFFFF, -1, -1, 0, 0, 0};
  std::array<int32_t, kSelectPositionSettingCount> SelectPositionSettings{0, 0, 0, 0, 30};
  std::array<bool, 2> SelectSavedOptions{};  // [0] Select, [1] MouseSelect
  bool HistorySoundNumberSet = false;
  int32_t HistorySoundNumber = 0;
  bool HistoryExitToNextFlag = false;
  std::vector<int32_t> SoundSilentList;

  // Cursors (nullptr NormalCursorHandle = the system arrow) and play time
  PlatformCursor* NormalCursorHandle = nullptr;
  PlatformCursor* SelectCursorHandle = nullptr;
  std::atomic<int32_t> CursorAutoHideTime{0};  // ms without movement before the cursor hides; 0 never
  int32_t PlayTimeSeconds = 0;                 // play time before PlayTimeStart
  uint32_t PlayTimeStart = 0;                  // millisecond clock from which play time runs

  // Values that only travel through files, kept unchanged.
  std::array<int32_t, 2> SystemDataReserved{};
  std::array<uint8_t, 2> EngineStateExtraBytes{};

  // Play time in seconds up to now: PlayTimeSeconds plus the time since
  // PlayTimeStart on the platform clock.
  uint32_t PlayTimeNow() const;
};

// The single Application of the process.
Application& ApplicationGet();

// Tests: makes `application` the one ApplicationGet returns (nullptr: the
// process's own again), so a test can run on a fresh Application. Returns
// the one installed before (nullptr for the process's own). Install and
// remove it only while no other thread reads the Application.
Application* ApplicationOverride(Application* application);

// Sets every default: key codes, speeds, modes, the settings of
// "default.ini", cursors, play time start (the clock now) ... The global
// variables are left alone. Returns true.
bool ApplicationSettingsReset(Handle instance = nullptr);

// Reads "default.ini" (component archives first, then the current folder)
// into the Application and carries out its actions (creating a missing save
// folder on request, loading the configured cursors through the cursor
// door, which records only the names until cursor files load). True when a file was
// found; without one nothing changes.
bool ConfigFileRead();

}  // namespace kiru
