// The Application object, its defaults and the reader of "default.ini".
#include "shell/application.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/text.h"
#include "shell/archive.h"
#include "shell/doors.h"
#include "shell/util.h"

namespace kiru {

namespace {

// Configuration text becomes settings in two stages. The parser splits Shift-JIS bytes into lines,
// each line into a key and values, and looks the key up in a table whose handlers write
// ConfigSettings fields and queue any work that touches the disk or cursors. ConfigFileRead runs
// that queue once the whole text is parsed, so parsing itself opens no files or dialogs. The
// settings live in one process-wide Application, which can be swapped for another.
// ApplicationSettingsReset must come before ConfigFileRead, because it replaces every setting that
// the file supplies.
constexpr std::size_t kConfigLineMax = 1023;
// Values past this count on one line are dropped, but the line still applies.
constexpr std::size_t kConfigValueMax = 16;

bool IsSeparator(uint8_t c) { return c == ' ' || c == '\t' || c == ','; }

// Bytes of the character at p, of the `left` bytes that remain (1 or 2).
std::size_t CharLength(const uint8_t* p, std::size_t left) {
  const char* c = reinterpret_cast<const char*>(p);
  return SjisCharLength(c, c + left);
}

// Cuts text to at most `limit` bytes without splitting a double-byte character.
std::string CutAtCharacter(const std::string& text, std::size_t limit) {
  // The walk starts at the first byte because a trail byte can't be recognised on its own. With a
  // limit of 3, two double-byte characters are cut to 2 bytes: the second would end at byte 4.
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = CharLength(p + pos, text.size() - pos);
    if (pos + n > limit) break;
    pos += n;
  }
  return text.substr(0, pos);
}

// Whether the last character of text is a single-byte backslash (a trail
// byte 0x5C of a double-byte character is not one).
bool EndsInBackslash(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t pos = 0;
  // Stays false for empty text, so DirectoryKey would add a backslash to it.
  bool last = false;
  while (pos < text.size()) {
    const std::size_t n = CharLength(p + pos, text.size() - pos);
    last = (n == 1 && p[pos] == '\\');
    pos += n;
  }
  return last;
}

// An integer in the C manner: sign, "0x" hexadecimal, leading "0" octal,
// else decimal; text after the digits is ignored; no digits give 0. Values
// beyond the 32-bit range saturate.
int32_t IntegerRead(const std::string& token) {
  // Examples: "0x1F" gives 31, "010" gives 8, "08" gives 0 because 8 is no octal digit, and
  // "-12px" gives -12.
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
  };
  int base = 10;
  if (i < token.size() && token[i] == '0') {
    base = 8;
    // The prefix counts only when a hexadecimal digit follows. A bare "0x" stays octal and reads
    // as 0, stopping at the "x".
    if (i + 1 < token.size() && (token[i + 1] == 'x' || token[i + 1] == 'X') && i + 2 < token.size() &&
        digit(token[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  int64_t value = 0;
  for (; i < token.size(); ++i) {
    const int d = digit(token[i]);
    if (d >= base) break;
    value = value * base + d;
    // Capping at each step keeps a long digit string from overflowing the 64-bit value. The cap is
    // one above INT32_MAX so that "-2147483648" can still reach INT32_MIN; the clamp below brings
    // a positive value back to INT32_MAX.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

using Values = std::vector<std::string>;
using KeyApply = void (*)(ConfigSettings&, const Values&, std::vector<ConfigAction>*);

// A null list means the caller wants only the settings, so the request is dropped.
void Act(std::vector<ConfigAction>* actions, ConfigAction::Kind kind, const std::string& text) {
  if (actions) actions->push_back(ConfigAction{kind, text});
}

// A key without a value turns the flag off, unlike IntKey, which then keeps the earlier number.
// Text such as "on" also reads as 0 and so gives false.
template <bool ConfigSettings::*Field>
void FlagKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>*) {
  s.*Field = !v.empty() && IntegerRead(v[0]) != 0;
}

template <int32_t ConfigSettings::*Field>
void IntKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>*) {
  if (!v.empty()) s.*Field = IntegerRead(v[0]);
}

// Values are appended, so repeated lines for one key add up instead of replacing each other. Only
// a reset of the settings empties the list.
template <std::vector<int32_t> ConfigSettings::*Field>
void ListKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>*) {
  for (const std::string& value : v) (s.*Field).push_back(IntegerRead(value));
}

// Both numbers are needed: "640,480" sets the size, while "640" alone leaves the earlier size
// untouched. Further values are ignored.
void WindowSizeKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>*) {
  if (v.size() < 2) return;
  s.WindowSize = SizeValue{IntegerRead(v[0]), IntegerRead(v[1])};
}

void IconPositionKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>*) {
  if (v.size() < 2) return;
  s.HistorySoundIconPositionSet = PointValue{IntegerRead(v[0]), IntegerRead(v[1])};
}

// An empty value is meaningful here: it clears the name.
void VolumeNameKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>*) {
  s.FileSearchVolumeName = v.empty() ? std::string() : v[0];
}

void DirectoryKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>* actions) {
  if (v.empty()) return;
  std::string dir = CutAtCharacter(v[0], kSettingPathMax);
  // The separator is added after the cut, so the stored path can be one byte longer than
  // kSettingPathMax. "save" becomes "save\", and a path already ending in a backslash is
  // unchanged.
  if (!EndsInBackslash(dir)) dir.push_back('\\');
  s.SaveDataDirectory = dir;
  Act(actions, ConfigAction::kSaveDirectoryCheck, dir);
}

// Stores the configured name at once, whether or not the cursor can be loaded. The current-cursor
// name is a separate entry that ConfigFileRead sets only after a successful load.
void NormalCursorKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>* actions) {
  if (v.empty()) return;
  s.CursorFileNames[kCursorConfiguredNormal] = CutAtCharacter(v[0], kSettingPathMax);
  Act(actions, ConfigAction::kNormalCursorLoad, s.CursorFileNames[kCursorConfiguredNormal]);
}

void SelectCursorKey(ConfigSettings& s, const Values& v, std::vector<ConfigAction>* actions) {
  if (v.empty()) return;
  s.CursorFileNames[kCursorConfiguredSelect] = CutAtCharacter(v[0], kSettingPathMax);
  Act(actions, ConfigAction::kSelectCursorLoad, s.CursorFileNames[kCursorConfiguredSelect]);
}

// Lets a key be listed in the table without affecting any setting.
void IgnoredKey(ConfigSettings&, const Values&, std::vector<ConfigAction>*) {}

struct KeyRow {
  std::string_view name;
  KeyApply apply;
};

using S = ConfigSettings;
// Names are matched exactly, including case, so changing a spelling here makes lines in existing
// files go unrecognised. Two names share SelectPointSaveDataEnable; whichever comes later in the
// text wins.
constexpr KeyRow kKeyTable[] = {
    {"WindowSize", WindowSizeKey},
    {"NomalCursor", NormalCursorKey},
    {"SelectCursor", SelectCursorKey},
    {"SaveDataIndexCommentStartLength", IntKey<&S::SaveDataIndexCommentStartLength>},
    {"TransitionWaitType", IntKey<&S::TransitionWaitType>},
    {"FileSearchVolumeName", VolumeNameKey},
    {"SelectPointSaveDataEnable", FlagKey<&S::SelectPointSaveDataEnable>},
    {"SaveDataIntoSelectPointData", FlagKey<&S::SelectPointSaveDataEnable>},
    {"SaveDataIntoHistoryData", FlagKey<&S::SaveDataIntoHistoryData>},
    {"SaveDataDirectory", DirectoryKey},
    {"FileWriteFalseContinue", FlagKey<&S::FileWriteFalseContinue>},
    {"HistoryStringVisibleCompleteOnly", FlagKey<&S::HistoryStringVisibleCompleteOnly>},
    {"HistoryRowsMargin", IntKey<&S::HistoryRowsMargin>},
    {"HistorySoundIconPositionType", IntKey<&S::HistorySoundIconPositionType>},
    {"HistorySoundIconPositionSet", IconPositionKey},
    {"PopmenuDisableHistoryMode", FlagKey<&S::PopmenuDisableHistoryMode>},
    {"PopmenuDisableViewMode", FlagKey<&S::PopmenuDisableViewMode>},
    {"SkipDrawSmooth", FlagKey<&S::SkipDrawSmooth>},
    {"SelectIDAutoSet", FlagKey<&S::SelectIDAutoSet>},
    {"SoundVolumeType", FlagKey<&S::SoundVolumeType>},
    {"FontShadowThickSize", IntKey<&S::FontShadowThickSize>},
    {"FontBorderThickSize", IntKey<&S::FontBorderThickSize>},
    {"SaveDataIntoKeyWaitIconNumber", FlagKey<&S::SaveDataIntoKeyWaitIconNumber>},
    {"SaveDataIntoMouseCursor", FlagKey<&S::SaveDataIntoMouseCursor>},
    {"SaveDataWithoutScriptData", FlagKey<&S::SaveDataWithoutScriptData>},
    {"DebugMode_SaveDataWithoutScriptData", IgnoredKey},
    {"SaveDataWithoutGraphicTransmittance", ListKey<&S::SaveDataWithoutGraphicTransmittance>},
    {"SaveDataWithoutGraphicLayer", ListKey<&S::SaveDataWithoutGraphicLayer>},
    {"SpriteWithoutGraphicAttribute", ListKey<&S::SpriteWithoutGraphicAttribute>},
};

// One line (without its line end): key, "=", values; see ConfigTextParse.
void ConfigLineApply(const std::string& line, ConfigSettings& settings, std::vector<ConfigAction>* actions) {
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  const std::size_t size = line.size();
  std::vector<std::string> keyTokens;
  Values values;
  bool sawEquals = false;
  std::string token;
  auto tokenEnd = [&] {
    // Runs of separators produce no empty values: "1, ,2" gives two values, not three.
    if (token.empty()) return;
    if (!sawEquals) {
      keyTokens.push_back(token);
    } else if (values.size() < kConfigValueMax) {
      values.push_back(token);
    }
    token.clear();
  };
  std::size_t pos = 0;
  while (pos < size) {
    const uint8_t c = p[pos];
    // Two slashes end the line's content even inside a value, so "a//b" yields "a". A single slash
    // is ordinary text.
    if (c == '/' && pos + 1 < size && p[pos + 1] == '/') break;
    if (IsSeparator(c)) {
      tokenEnd();
      ++pos;
      continue;
    }
    // Only the first "=" divides key from values. A later one belongs to its value, as in
    // "Key=a=b", which gives "a=b".
    if (c == '=' && !sawEquals) {
      tokenEnd();
      if (keyTokens.size() != 1) return;  // "=" first, or two tokens before it
      sawEquals = true;
      ++pos;
      continue;
    }
    // Copying whole characters keeps a trail byte from being examined as a character of its own.
    // There is no quoting, so a space or comma always ends a value.
    const std::size_t n = CharLength(p + pos, size - pos);
    token.append(line, pos, n);
    pos += n;
  }
  tokenEnd();
  // Rejects blank and comment-only lines, and several words without "=". A lone key passes with no
  // values, which for a flag means false.
  if (keyTokens.size() != 1) return;
  for (const KeyRow& row : kKeyTable) {
    if (row.name == keyTokens[0]) {
      row.apply(settings, values, actions);
      return;
    }
  }
}

// Replaces each "%s" and copies everything else as is. The inserted text is not scanned again, so
// a percent sign in a path stays literal.
std::string Format(const char* format, const std::string& text) {
  std::string out;
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      out += text;
      ++f;
    } else {
      out.push_back(*f);
    }
  }
  return out;
}

// "%sが存在しません。フォルダを作成しますか？" and "確認" in Shift-JIS.
constexpr const char* kDirectoryMissingText =
    "%s\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42"
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";
constexpr const char* kConfirmCaption = "\x8a\x6d\x94\x46";

// Nothing is reported to the caller: whether the user declines or creation fails, the configured
// directory stays in the settings.
void SaveDirectoryCheck(const std::string& dir) {
  if (DirectoryExists(dir)) return;
  const int answer = MessageBoxShow(nullptr, Format(kDirectoryMissingText, dir).c_str(), kConfirmCaption,
                                    MB_OKCANCEL | MB_ICONINFORMATION);
  if (answer != IDOK) return;
  if (!DirectoryTreeCreate(dir)) {
    MessageBoxShow(nullptr, Format("Directory Create Error [%s]", dir).c_str(), "Error", MB_OK | MB_ICONERROR);
  }
}

}  // namespace

void ConfigTextParse(const uint8_t* data, std::size_t size, ConfigSettings& settings,
                     std::vector<ConfigAction>* actions) {
  if (!data) return;
  // The text ends at the first zero byte, or at size if there is none.
  if (const void* nul = std::memchr(data, 0, size)) {
    size = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - data);
  }
  std::size_t pos = 0;
  std::string line;
  while (pos < size) {
    while (pos < size && (data[pos] == '\r' || data[pos] == '\n')) ++pos;
    if (pos >= size) break;
    line.clear();
    while (pos < size && data[pos] != '\r' && data[pos] != '\n') {
      const std::size_t n = CharLength(data + pos, size - pos);
      // A line longer than the limit is cut there; the rest is dropped.
      if (line.size() + n <= kConfigLineMax) line.append(reinterpret_cast<const char*>(data + pos), n);
      pos += n;
    }
    ConfigLineApply(line, settings, actions);
  }
}

Application::Application() = default;

uint32_t Application::PlayTimeNow() const {
  // Whole seconds since PlayTimeStart are added to the stored total: with 60 stored and 2500 ms
  // elapsed, the result is 62.
  const uint32_t elapsed = (timeGetTime() - PlayTimeStart) / 1000;
  return static_cast<uint32_t>(PlayTimeSeconds) + elapsed;
}

namespace {

std::atomic<Application*> g_applicationOverride{nullptr};

}  // namespace

Application& ApplicationGet() {
  static Application application;
  // Acquire pairs with the exchange in ApplicationOverride, so a thread that sees the new pointer
  // also sees what was written to the object before it was installed.
  Application* override = g_applicationOverride.load(std::memory_order_acquire);
  return override != nullptr ? *override : application;
}

// Returns the previous override, or null if there was none, so the caller can restore it later.
// Passing null brings back the built-in object. Ownership isn't taken, so the object must outlive
// its use here.
Application* ApplicationOverride(Application* application) {
  return g_applicationOverride.exchange(application, std::memory_order_acq_rel);
}

bool ApplicationSettingsReset(Handle instance) {
  Application& a = ApplicationGet();
  a.InstanceHandle = instance;
  // Assigns only the ConfigSettings base part, which also empties the lists that ListKey appends
  // to.
  static_cast<ConfigSettings&>(a) = ConfigSettings();
  a.SkipKey = 0x11;
  a.DecideKey = 0x0D;
  a.EraseKey = 0x20;
  a.BackKey = 0x25;
  a.ForwardKey = 0x27;
  a.PageUpKey = 0x21;
  a.PageDownKey = 0x22;
  a.TextSpeed = 30;
  a.AutoSpeed = 1000;
  a.FullScreen = false;
  a.TransitionModeValue = 2;
  a.TransitionSkipFlag = false;
  a.SoundSilentList.clear();
  a.DefaultTextEffect = 2;
  a.TextWindowGroupCount = 0;
  a.TextWindowGroup.fill(0);
  a.ScriptTimerTable.fill(0);
  a.SelectModeSettings = {0x030303, 0xFFFFFF, -1, -1, 0, 0, 0};
  a.SelectPositionSettings = {0, 0, 0, 0, 30};
  a.KeyinSoundNoStop = false;
  a.HeroName.clear();
  a.RubyFont = 0;
  a.NormalCursorHandle = nullptr;
  a.SelectCursorHandle = nullptr;
  a.PlayTimeSeconds = 0;
  // Set together with PlayTimeSeconds, so that PlayTimeNow counts from zero after a reset.
  a.PlayTimeStart = timeGetTime();
  a.CursorAutoHideTime = 0;
  a.DisplayModeInUse = 0;
  a.DisplayMode = 0;
  a.KeepResolution = false;
  a.WaitVSync = false;
  a.EngineStateExtraBytes = {0, 0};
  a.SkipModeCancelByClick = true;
  a.AutoModeCancelByClick = true;
  a.AlreadySkipModeCancelByClick = true;
  a.TextAlreadyColorValue = -1;
  // Passes on the name just reset, so the component search doesn't keep an earlier one.
  ComponentFileSearchVolumeNameSet(a.FileSearchVolumeName);
  return true;
}

bool ConfigFileRead() {
  std::vector<uint8_t> bytes;
  std::unique_ptr<uint8_t[]> buffer;
  std::size_t size = 0;
  // The component loader is tried first; the host file is read only if that fails. When neither
  // succeeds, the settings are left untouched.
  if (ComponentFileLoad("default.ini", buffer, size)) {
    bytes.assign(buffer.get(), buffer.get() + size);
  } else if (!HostFileRead("default.ini", bytes)) {
    return false;
  }
  Application& app = ApplicationGet();
  std::vector<ConfigAction> actions;
  // Writes straight into the live object, so a setting whose key is absent keeps its present
  // value.
  ConfigTextParse(bytes.data(), bytes.size(), app, &actions);
  // Comes before the queued actions, so the name is in force for the cursor loads even if its line
  // follows theirs in the text.
  ComponentFileSearchVolumeNameSet(app.FileSearchVolumeName);
  for (const ConfigAction& action : actions) {
    switch (action.kind) {
      case ConfigAction::kSaveDirectoryCheck:
        SaveDirectoryCheck(action.text);
        break;
      case ConfigAction::kNormalCursorLoad:
        // A failed load keeps the previous handle and current name, so the two continue to match.
        if (PlatformCursor* cursor = CursorDoorGet().CursorLoad(action.text)) {
          app.NormalCursorHandle = cursor;
          app.CursorFileNames[kCursorCurrentNormal] = action.text;
        }
        break;
      case ConfigAction::kSelectCursorLoad:
        if (PlatformCursor* cursor = CursorDoorGet().CursorLoad(action.text)) {
          app.SelectCursorHandle = cursor;
          app.CursorFileNames[kCursorCurrentSelect] = action.text;
        }
        break;
    }
  }
  return true;
}

}  // namespace kiru
