// "System.dat": building and applying its bytes, and the load and save with
// the retry policy, the "%s.bak" copy and a durable replace.
#include "shell/system_data.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "platform/text.h"
#include "shell/application.h"
#include "shell/system_file.h"
#include "shell/util.h"

namespace kiru {

namespace {

// Header offsets.
constexpr std::size_t kOffHeaderSize = 16;
constexpr std::size_t kOffFlagOffset = 24;
constexpr std::size_t kOffFlagSize = 28;
constexpr std::size_t kOffFontOffset = 32;
constexpr std::size_t kOffFontSize = 36;
constexpr std::size_t kOffFullScreen = 40;
constexpr std::size_t kOffTextSpeed = 44;
constexpr std::size_t kOffTransitionMode = 48;
constexpr std::size_t kOffReserved0 = 52;
constexpr std::size_t kOffReserved1 = 56;
constexpr std::size_t kOffSelectOption0 = 60;
constexpr std::size_t kOffSelectOption1 = 64;
constexpr std::size_t kOffNameOffset = 68;
constexpr std::size_t kOffNameLength = 72;
constexpr std::size_t kOffKeyinSound = 76;
constexpr std::size_t kOffStringOffset = 80;
constexpr std::size_t kOffStringSize = 84;
constexpr std::size_t kOffPlayTime = 88;
constexpr std::size_t kOffDisplayMode = 92;
constexpr std::size_t kOffKeepResolution = 96;
constexpr std::size_t kOffWaitVSync = 100;

constexpr std::size_t kLogFontSize = sizeof(LogFontRecord);

std::atomic<bool> gLoadGuard{false};

// Length of the text of a stored string: up to its NUL, never past `limit`.
std::size_t TextLength(const uint8_t* p, std::size_t limit) {
  const void* nul = std::memchr(p, 0, limit);
  return nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - p) : limit;
}

std::size_t CLength(const std::string& s) { return std::strlen(s.c_str()); }

void LogFontWrite(uint8_t* p, const LogFontRecord& f) {
  LeU32Put(p + 0, static_cast<uint32_t>(f.Height));
  LeU32Put(p + 4, static_cast<uint32_t>(f.Width));
  LeU32Put(p + 8, static_cast<uint32_t>(f.Escapement));
  LeU32Put(p + 12, static_cast<uint32_t>(f.Orientation));
  LeU32Put(p + 16, static_cast<uint32_t>(f.Weight));
  p[20] = f.Italic;
  p[21] = f.Underline;
  p[22] = f.StrikeOut;
  p[23] = f.CharSet;
  p[24] = f.OutPrecision;
  p[25] = f.ClipPrecision;
  p[26] = f.Quality;
  p[27] = f.PitchAndFamily;
  std::memcpy(p + 28, f.FaceName, sizeof f.FaceName);
}

LogFontRecord LogFontRead(const uint8_t* p) {
  LogFontRecord f;
  f.Height = LeI32At(p + 0);
  f.Width = LeI32At(p + 4);
  f.Escapement = LeI32At(p + 8);
  f.Orientation = LeI32At(p + 12);
  f.Weight = LeI32At(p + 16);
  f.Italic = p[20];
  f.Underline = p[21];
  f.StrikeOut = p[22];
  f.CharSet = p[23];
  f.OutPrecision = p[24];
  f.ClipPrecision = p[25];
  f.Quality = p[26];
  f.PitchAndFamily = p[27];
  std::memcpy(f.FaceName, p + 28, sizeof f.FaceName);
  f.FaceName[sizeof f.FaceName - 1] = '\0';
  return f;
}

void FontBlockApply(const uint8_t* block, std::size_t size) {
  if (size == kSystemDataOldFontBlockSize) {
    // The older form: ten plain logical-font records; advances and line
    // heights stay as they are.
    for (int k = 0; k < kFontSlotCount; ++k) {
      const uint8_t* record = block + k * kLogFontSize;
      if (LeI32At(record) != 0) FontSlotSettingsGet(k)->Font = LogFontRead(record);
    }
    return;
  }
  if (size < 4) return;
  const uint32_t recordSize = LeU32At(block);
  if (recordSize == 0) return;
  std::size_t pos = 4;
  for (int k = 0; k < kFontSlotCount; ++k) {
    if (!RangeInside(pos, recordSize, size)) break;
    // A record shorter than ours leaves the fields it does not hold at zero
    // (and does not touch advance or line height); a longer one has extra
    // bytes we skip.
    uint8_t record[kSystemDataFontRecordSize] = {};
    const std::size_t take = std::min<std::size_t>(recordSize, sizeof record);
    std::memcpy(record, block + pos, take);
    pos += recordSize;
    if (LeI32At(record) == 0) continue;
    FontSlotSettings& slot = *FontSlotSettingsGet(k);
    slot.Font = LogFontRead(record);
    if (take >= kLogFontSize + 4) slot.CellAdvance = LeI32At(record + kLogFontSize);
    if (take >= kLogFontSize + 8) slot.LineHeight = LeI32At(record + kLogFontSize + 4);
  }
}

}  // namespace

RecursiveLock& SystemDataLock() {
  static RecursiveLock lock;
  return lock;
}

std::string SystemDataPath(const Application& app) { return app.SaveDataDirectory + "System.dat"; }

static_assert(kGlobalFlagCount * 4 == kSystemDataFlagBlockSize);
static_assert(kGlobalStringCount * 8 == kSystemDataStringTableSize);

std::vector<uint8_t> SystemDataBuild(const Application& app) {
  // The whole file is sized first and filled in place.
  const std::string* strings = app.GlobalString.data();
  std::vector<uint32_t> textLengths(kGlobalStringCount);
  uint32_t* const lengths = textLengths.data();
  std::size_t textBytes = 0;
  for (std::size_t i = 0; i < kGlobalStringCount; ++i) {
    lengths[i] = static_cast<uint32_t>(std::strlen(strings[i].c_str()));
    if (lengths[i] > 0) textBytes += lengths[i] + 2;
  }
  const std::size_t nameLength = CLength(app.HeroName);
  const std::size_t flagOffset = kSystemDataHeaderSize;
  const std::size_t textOffset = flagOffset + kSystemDataFlagBlockSize;
  const std::size_t stringOffset = textOffset + textBytes;
  const std::size_t fontOffset = stringOffset + kSystemDataStringTableSize;
  const std::size_t nameOffset = fontOffset + kSystemDataFontBlockSize;
  std::vector<uint8_t> out(nameOffset + nameLength + 1, 0);
  uint8_t* const file = out.data();

  const int32_t* flags = app.GlobalFlag.data();
  for (std::size_t i = 0; i < kGlobalFlagCount; ++i)
    LeU32Put(file + flagOffset + 4 * i, static_cast<uint32_t>(flags[i]));

  std::size_t at = textOffset;
  for (std::size_t i = 0; i < kGlobalStringCount; ++i) {
    const uint32_t length = lengths[i];
    if (length == 0) continue;  // the entry stays {0, 0}
    uint8_t* entry = file + stringOffset + 8 * i;
    LeU32Put(entry, static_cast<uint32_t>(at));
    LeU32Put(entry + 4, length + 2);
    std::memcpy(file + at, strings[i].data(), length);
    at += length + 2;  // the NUL and one more zero
  }

  LeU32Put(file + fontOffset, kSystemDataFontRecordSize);
  for (int k = 0; k < kFontSlotCount; ++k) {
    uint8_t* record = file + fontOffset + 4 + k * kSystemDataFontRecordSize;
    const FontSlotSettings& slot = *FontSlotSettingsGet(k);
    if (slot.Font.Height == 0) continue;
    LogFontWrite(record, slot.Font);
    LeU32Put(record + kLogFontSize, static_cast<uint32_t>(slot.CellAdvance));
    LeU32Put(record + kLogFontSize + 4, static_cast<uint32_t>(slot.LineHeight));
  }

  std::memcpy(file + nameOffset, app.HeroName.data(), nameLength);

  uint8_t* h = file;
  LeU32Put(h + kOffHeaderSize, kSystemDataHeaderSize);
  LeU32Put(h + kOffFlagOffset, static_cast<uint32_t>(flagOffset));
  LeU32Put(h + kOffFlagSize, kSystemDataFlagBlockSize);
  LeU32Put(h + kOffFontOffset, static_cast<uint32_t>(fontOffset));
  LeU32Put(h + kOffFontSize, kSystemDataFontBlockSize);
  LeU32Put(h + kOffFullScreen, app.FullScreen ? 1 : 0);
  LeU32Put(h + kOffTextSpeed, static_cast<uint32_t>(app.TextSpeed.load()));
  LeU32Put(h + kOffTransitionMode, static_cast<uint32_t>(app.TransitionModeValue.load()));
  LeU32Put(h + kOffReserved0, static_cast<uint32_t>(app.SystemDataReserved[0]));
  LeU32Put(h + kOffReserved1, static_cast<uint32_t>(app.SystemDataReserved[1]));
  LeU32Put(h + kOffSelectOption0, app.SelectSavedOptions[0] ? 1 : 0);
  LeU32Put(h + kOffSelectOption1, app.SelectSavedOptions[1] ? 1 : 0);
  LeU32Put(h + kOffNameOffset, static_cast<uint32_t>(nameOffset));
  LeU32Put(h + kOffNameLength, static_cast<uint32_t>(nameLength + 1));
  LeU32Put(h + kOffKeyinSound, app.KeyinSoundNoStop ? 1 : 0);
  LeU32Put(h + kOffStringOffset, static_cast<uint32_t>(stringOffset));
  LeU32Put(h + kOffStringSize, kSystemDataStringTableSize);
  LeU32Put(h + kOffPlayTime, app.PlayTimeNow());
  LeU32Put(h + kOffDisplayMode, static_cast<uint32_t>(app.DisplayMode));
  LeU32Put(h + kOffKeepResolution, app.KeepResolution ? 1 : 0);
  LeU32Put(h + kOffWaitVSync, app.WaitVSync ? 1 : 0);
  return out;
}

namespace {

// The header as the reader sees it: the first min(stored size, 104) bytes,
// zero beyond them and beyond the end of the file.
std::array<uint8_t, kSystemDataHeaderSize> HeaderRead(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kSystemDataHeaderSize> header{};
  const uint32_t stored = LeU32At(bytes.data() + kOffHeaderSize);
  const std::size_t take = std::min<std::size_t>({stored, kSystemDataHeaderSize, bytes.size()});
  std::memcpy(header.data(), bytes.data(), take);
  return header;
}

constexpr std::size_t kHeaderSizeEnd = kOffHeaderSize + 4;

}  // namespace

bool SystemDataComplete(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSizeEnd) return false;
  const uint32_t stored = LeU32At(bytes.data() + kOffHeaderSize);
  if (bytes.size() < std::min<std::size_t>(stored, kSystemDataHeaderSize)) return false;
  const auto header = HeaderRead(bytes);
  const uint8_t* h = header.data();
  const std::size_t size = bytes.size();
  auto blockInside = [&](std::size_t offField, std::size_t sizeField) {
    const uint32_t length = LeU32At(h + sizeField);
    return length == 0 || RangeInside(LeU32At(h + offField), length, size);
  };
  return blockInside(kOffFlagOffset, kOffFlagSize) && blockInside(kOffStringOffset, kOffStringSize) &&
         blockInside(kOffFontOffset, kOffFontSize) && blockInside(kOffNameOffset, kOffNameLength);
}

bool SystemDataApply(std::span<const uint8_t> bytes, Application& app) {
  if (bytes.size() < kHeaderSizeEnd) return false;
  const auto header = HeaderRead(bytes);
  const uint8_t* h = header.data();
  const uint8_t* file = bytes.data();
  const std::size_t size = bytes.size();

  // Global flags.
  app.GlobalFlag.fill(0);
  {
    const uint32_t offset = LeU32At(h + kOffFlagOffset);
    const uint32_t length = std::min(LeU32At(h + kOffFlagSize), kSystemDataFlagBlockSize);
    if (length > 0 && RangeInside(offset, length, size)) {
      int32_t* flags = app.GlobalFlag.data();
      for (uint32_t i = 0; i < length / 4; ++i) flags[i] = LeI32At(file + offset + 4 * i);
      if (length % 4 != 0) {
        uint8_t last[4] = {};
        std::memcpy(last, file + offset + length / 4 * 4, length % 4);
        app.GlobalFlag[length / 4] = LeI32At(last);
      }
    }
  }

  // Global strings: a table of size 0 leaves them as they are.
  {
    const uint32_t offset = LeU32At(h + kOffStringOffset);
    const uint32_t length = LeU32At(h + kOffStringSize);
    if (offset > 0 && length > 0) {
      std::string* strings = app.GlobalString.data();
      for (std::size_t i = 0; i < kGlobalStringCount; ++i) strings[i].clear();
      const uint32_t count = std::min<uint32_t>(length / 8, kGlobalStringCount);
      for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = static_cast<uint64_t>(offset) + 8ull * i;
        if (!RangeInside(entry, 8, size)) break;
        const uint32_t textOffset = LeU32At(file + entry);
        const uint32_t textLength = LeU32At(file + entry + 4);
        if (textOffset == 0 || textLength == 0) continue;
        if (!RangeInside(textOffset, textLength, size)) break;
        const uint8_t* text = file + textOffset;
        app.GlobalString[i].assign(reinterpret_cast<const char*>(text), TextLength(text, textLength));
      }
    }
  }

  // Fonts.
  {
    const uint32_t offset = LeU32At(h + kOffFontOffset);
    const uint32_t length = LeU32At(h + kOffFontSize);
    if (length > 0 && RangeInside(offset, length, size)) FontBlockApply(file + offset, length);
  }

  app.FullScreen = LeU32At(h + kOffFullScreen) != 0;
  app.TextSpeed = LeI32At(h + kOffTextSpeed);
  // -1 none, 0 quarter, 1 half, 2 full: a stored value outside is held at
  // the nearer end.
  app.TransitionModeValue = std::clamp(LeI32At(h + kOffTransitionMode), -1, 2);
  app.SystemDataReserved = {LeI32At(h + kOffReserved0), LeI32At(h + kOffReserved1)};
  app.SelectSavedOptions = {LeU32At(h + kOffSelectOption0) != 0, LeU32At(h + kOffSelectOption1) != 0};

  {
    const uint32_t offset = LeU32At(h + kOffNameOffset);
    const uint32_t length = LeU32At(h + kOffNameLength);
    if (length > 0 && RangeInside(offset, length, size)) {
      app.HeroName.assign(reinterpret_cast<const char*>(file + offset), TextLength(file + offset, length));
    }
  }

  app.KeyinSoundNoStop = LeU32At(h + kOffKeyinSound) != 0;
  app.PlayTimeSeconds = LeI32At(h + kOffPlayTime);
  app.DisplayMode = LeI32At(h + kOffDisplayMode);
  app.KeepResolution = LeU32At(h + kOffKeepResolution) != 0;
  app.WaitVSync = LeU32At(h + kOffWaitVSync) != 0;
  return true;
}

namespace {

// Whether file `a` was written after file `b`.
bool WrittenAfter(const std::string& a, const std::string& b) {
  FileTime timeA = 0;
  FileTime timeB = 0;
  return FileTimeGet(a, nullptr, nullptr, &timeA) && FileTimeGet(b, nullptr, nullptr, &timeB) && timeA > timeB;
}

}  // namespace

bool SystemDataLoad(Application& app) {
  std::lock_guard<RecursiveLock> hold(SystemDataLock());
  struct GuardSet {
    ~GuardSet() { gLoadGuard = true; }
  } guardSet;

  const std::string path = SystemDataPath(app);
  const std::string backup = path + ".bak";
  const bool quiet = app.FileWriteFalseContinue;

  std::vector<uint8_t> bytes;
  bool have = HostFileExists(path) && SystemFileRead(path, quiet, bytes);
  // The copy that a write keeps beside the file is read instead when the
  // file is missing, when the file is cut short and the copy is whole, or
  // when both are whole and the copy is the newer.
  std::vector<uint8_t> copy;
  if (HostFileExists(backup) && HostFileRead(backup, copy)) {
    const bool copyWhole = SystemDataComplete(copy);
    bool take = !have;
    if (have && !SystemDataComplete(bytes)) take = copyWhole;
    if (have && SystemDataComplete(bytes)) take = copyWhole && WrittenAfter(backup, path);
    if (take) {
      bytes.swap(copy);
      have = true;
    }
  }
  if (!have || !SystemDataApply(bytes, app)) {
    app.GlobalFlag.fill(0);
    return false;
  }
  return true;
}

bool SystemDataSave(Application& app, int* error) {
  if (error != nullptr) *error = 0;
  if (!gLoadGuard) return true;
  std::lock_guard<RecursiveLock> hold(SystemDataLock());

  const std::string path = SystemDataPath(app);
  const std::string backup = path + ".bak";
  const std::vector<uint8_t> bytes = SystemDataBuild(app);
  if (bytes.size() > UINT32_MAX) {  // offsets are 32-bit
    if (error != nullptr) *error = EFBIG;
    return false;
  }

  // The present file keeps a second name, the ".bak" copy, until the new one
  // is in place. It is a hard link, which takes no room on the disk, so a
  // write needs room for the new file only, and a failed write leaves
  // nothing that needs more room at the next start. (The new file goes in
  // by an atomic replace: where the file system has no hard links, no copy
  // is made.) A file that is itself cut short does not replace a good copy.
  std::vector<uint8_t> present;
  if (HostFileRead(path, present) && (SystemDataComplete(present) || !HostFileExists(backup))) {
    HostFileLink(path, backup);
  }
  if (!SystemFileWrite(path, app.FileWriteFalseContinue, bytes, error)) return false;
  HostFileRemove(backup);
  return true;
}

std::string SystemDataWriteErrorText(int code) {
  switch (code) {
    case 0:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
      return SjisLiteral(
          "フォルダが存在しないか権限が足りない為書き込み出来ませんでした。\n"
          "書き込み権限を持ったユーザーにて実行してください。");
    default:
      return std::string(SjisLiteral("ファイル\"System.dat\"に書き込み出来ませんでした。\n")) + std::strerror(code);
  }
}

bool SystemDataLoaded() { return gLoadGuard; }

}  // namespace kiru
