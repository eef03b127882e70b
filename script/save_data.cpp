/*
 * Turns the engine's state into one save file and back. A file is a fixed header of offset and
 * length pairs followed by the parts they point at, so a part can be absent, or be appended later
 * without moving the others. Writing hides the mode icons, builds the whole image in memory and
 * then replaces the file. Loading reads the whole file, parses it into a SaveDataContents without
 * touching the engine, and only then clears the script stack and restores. Comments and thumbnails
 * can be read or replaced without restoring anything.
 */
#include "script/save_data.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "graphics/blit.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/surface.h"
#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "platform/text.h"
#include "script/engine.h"
#include "script/history.h"
#include "script/mode_icons.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/file_image.h"
#include "shell/system_file.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// Header fields.
constexpr size_t kHeaderSizeAt = 8;
// From here each field is a u32 offset followed by a u32 length, so the fields lie 8 bytes apart
// and the last one, at 64, ends at 72.
constexpr size_t kCommentAt = 16;
constexpr size_t kIndexTextAt = 24;
constexpr size_t kEngineAt = 32;
constexpr size_t kHistoryAt = 40;
constexpr size_t kThumbnailAt = 48;
constexpr size_t kRollbackAt = 56;
constexpr size_t kTitleAt = 64;

// How much of the magic a save file must begin with (its last byte is not looked at).
constexpr size_t kMagicChecked = 7;
constexpr uint32_t kHistoryPieceBytes = 28;
constexpr uint32_t kHistoryEntriesMax = 1000;

std::atomic<int32_t> gThumbnailWidth{kSaveDataThumbnailWidth};
std::atomic<int32_t> gThumbnailHeight{kSaveDataThumbnailHeight};

// Keeps the low 32 bits of v. SaveDataFileWrite and PartReplace refuse images over UINT32_MAX
// bytes, so no cut offset or length reaches a file.
void U32Put(uint8_t* h, size_t at, uint64_t v) { LeU32Put(h + at, static_cast<uint32_t>(v)); }

void PairPut(uint8_t* h, size_t at, uint64_t offset, uint64_t length) {
  U32Put(h, at, offset);
  U32Put(h, at + 4, length);
}

// Appends bytes; their offset.
uint64_t Append(std::vector<uint8_t>& file, const void* data, size_t size) {
  const uint64_t at = file.size();
  const auto* p = static_cast<const uint8_t*>(data);
  file.insert(file.end(), p, p + size);
  return at;
}

// Stores the closing NUL and counts it in the length: "abc" gets length 4, and an empty text still
// makes a part of length 1.
void TextPartAppend(std::vector<uint8_t>& file, uint8_t* h, size_t at, const std::string& text) {
  PairPut(h, at, Append(file, text.c_str(), text.size() + 1), text.size() + 1);
}

// Cut to `limit` bytes, never inside a double-byte character.
std::string CutAtCharacter(std::string_view text, size_t limit) {
  // Walks from the start, because the second byte of a Shift-JIS character can look like a single
  // character when met alone. With limit 5 and three double-byte characters, pos goes 0, 2, 4 and
  // stops, since 6 is over the limit; 4 bytes remain.
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = SjisCharLength(text.data() + pos, text.data() + text.size());
    if (pos + n > limit) break;
    pos += n;
  }
  return std::string(text.substr(0, pos));
}

bool Refuse(std::string* reason, const char* why) {
  if (reason != nullptr) *reason = why;
  return false;
}

bool MagicCheck(std::span<const uint8_t> bytes) {
  return bytes.size() >= kMagicChecked && std::memcmp(bytes.data(), kSaveDataMagic, kMagicChecked) == 0;
}

struct Part {
  uint32_t offset = 0;
  uint32_t length = 0;
};

Part PartAt(const uint8_t* h, size_t at) { return {LeU32At(h + at), LeU32At(h + at + 4)}; }

// A text part: absent when it does not lie inside the file; its bytes up to
// the first NUL, never past its length.
std::optional<std::string> PartText(std::span<const uint8_t> bytes, Part part) {
  return FileImageText(bytes, part.offset, part.length);
}

// A part's bytes: none when it does not lie inside the file.
std::span<const uint8_t> PartBytes(std::span<const uint8_t> bytes, Part part) {
  // A length of 0 means an absent part whatever the offset says. The range test must come before
  // subspan, which does not check its arguments.
  if (part.length == 0 || !RangeInside(part.offset, part.length, bytes.size())) return {};
  return bytes.subspan(part.offset, part.length);
}

// The history block, read as HistoryBlockRead reads it: whole entries up to
// its end, at most 1000 of them, each {u32 pieces, pieces x 28 bytes, u32 m,
// m bytes of voice names}.
bool HistoryBlockCheck(std::span<const uint8_t> block) {
  // Sizes are kept in 64 bits so that the largest piece count times 28 cannot wrap round before
  // the range test. An entry of 2 pieces and 5 name bytes takes 4 + 56 + 4 + 5 = 69 bytes, and the
  // next one starts there. An empty block passes with no entries.
  uint64_t at = 0;
  uint32_t entries = 0;
  while (at < block.size()) {
    if (++entries > kHistoryEntriesMax) return false;
    if (!RangeInside(at, 4, block.size())) return false;
    const uint64_t pieces = LeU32At(block.data() + at);
    at += 4;
    if (!RangeInside(at, pieces * kHistoryPieceBytes, block.size())) return false;
    at += pieces * kHistoryPieceBytes;
    if (!RangeInside(at, 4, block.size())) return false;
    const uint64_t names = LeU32At(block.data() + at);
    at += 4;
    if (!RangeInside(at, names, block.size())) return false;
    at += names;
  }
  return true;
}

// The header of a file image, zero past the size it gives (at most 72).
void HeaderTake(std::span<const uint8_t> bytes, uint8_t (&h)[kSaveDataHeaderSize]) {
  std::memset(h, 0, sizeof h);
  if (bytes.size() < kHeaderSizeAt + 4) return;
  const uint32_t size = LeU32At(bytes.data() + kHeaderSizeAt);
  // A header that gives its size as 40 has only the pairs below 40 copied; those from 40 on stay 0
  // and read as absent parts. A size over 72 or past the end of the file is cut to what exists.
  const size_t n = std::min<size_t>({size, sizeof h, bytes.size()});
  std::memcpy(h, bytes.data(), n);
}

// A 32-bit surface of the thumbnail size with the whole source stretched
// into it (a source without a picture leaves it black).
std::unique_ptr<Surface> ThumbnailMake(const Surface* source, int32_t sourceWidth, int32_t sourceHeight) {
  int32_t width = 0;
  int32_t height = 0;
  SaveDataThumbnailSizeGet(width, height);
  auto thumbnail = std::make_unique<Surface>();
  if (!thumbnail->SurfaceCreate(width, height, 32)) return nullptr;
  thumbnail->SurfaceFill(0);
  if (source != nullptr && source->HasColor() && sourceWidth > 0 && sourceHeight > 0) {
    SurfaceStretchBlt(*thumbnail, 0, 0, width, height, *source, 0, 0, sourceWidth, sourceHeight);
  }
  return thumbnail;
}

// Replaces the file with the bytes under the system files' policy.
bool FileReplace(const std::string& fileName, std::span<const uint8_t> bytes) {
  return SystemFileWrite(fileName, ApplicationGet().FileWriteFalseContinue, bytes);
}

// A whole copy of a file over another (missing: false, nothing written).
bool FileCopy(const std::string& from, const std::string& to) {
  std::vector<uint8_t> bytes;
  return HostFileRead(from, bytes) && FileReplace(to, bytes);
}

// The bytes of a save file with one part appended and pointed at.
bool PartReplace(const std::string& fileName, size_t partAt, std::span<const uint8_t> part) {
  std::vector<uint8_t> bytes;
  if (!HostFileRead(fileName, bytes) || bytes.size() < kSaveDataHeaderSize || !MagicCheck(bytes)) return false;
  // The new part goes to the end and only its own pair in the header changes, so the offsets of
  // the other parts stay right. The bytes of the old part remain in the file unused, and each
  // replacement makes the file longer by the size of the new part.
  const uint64_t at = bytes.size();
  if (at + part.size() > UINT32_MAX) return false;
  bytes.insert(bytes.end(), part.begin(), part.end());
  PairPut(bytes.data(), partAt, at, part.size());
  return FileReplace(fileName, bytes);
}

void ModeIconsHide(ScriptEngine& engine) {
  for (int32_t icon = 0; icon < kModeIconCount; ++icon) ModeIconHide(engine, icon);
}

}  // namespace

std::string SaveDataNamedFileName(const std::string& name) { return ApplicationGet().SaveDataDirectory + name; }

std::string SaveDataFileName(int32_t slot) {
  char name[32];
  // At least three digits: slot 7 gives savedata.007 and slot 1000 gives savedata.1000.
  std::snprintf(name, sizeof name, "savedata.%.3d", static_cast<int>(slot));
  return SaveDataNamedFileName(name);
}

bool SaveDataThumbnailSizeSet(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kSaveDataThumbnailSideMax || height > kSaveDataThumbnailSideMax) {
    return false;
  }
  gThumbnailWidth = width;
  gThumbnailHeight = height;
  return true;
}

void SaveDataThumbnailSizeGet(int32_t& width, int32_t& height) {
  width = gThumbnailWidth.load();
  height = gThumbnailHeight.load();
}

std::vector<uint8_t> SaveDataThumbnailCapture() {
  Lock hold(GraphicsLockGet());
  WindowScreen* screen = GameScreenGet();
  const Surface* frame = nullptr;
  if (screen != nullptr && screen->NewFrame.HasColor()) {
    if (Direct3DDrawingActive() && screen->Layers) {
      // The accelerated renderer leaves no picture in memory: compose one.
      LayerListCompose(*screen->Layers, NewFrameSplit(*screen), ScreenRect{0, 0, screen->Width, screen->Height},
                       kLayerNumberMax, kLayerNumberMin, kComposeSoftware);
    }
    frame = &NewFrameCurrent(*screen);
  }
  // A missing frame passes sizes of 0, which gives a black picture rather than an empty result.
  std::unique_ptr<Surface> thumbnail =
      ThumbnailMake(frame, frame != nullptr ? screen->Width : 0, frame != nullptr ? screen->Height : 0);
  return thumbnail ? thumbnail->SurfaceBmpEncode() : std::vector<uint8_t>();
}

std::vector<uint8_t> SaveDataBuild(const std::string& fileName, ScriptEngine& engine, const char* comment) {
  const Application& app = ApplicationGet();
  std::vector<uint8_t> file(kSaveDataHeaderSize, 0);
  // The header is filled apart from the file and copied over its first bytes at the end, since an
  // append can move the vector's storage. Pairs that are not put stay 0, the form of an absent
  // part.
  uint8_t h[kSaveDataHeaderSize] = {};
  std::memcpy(h, kSaveDataMagic, sizeof kSaveDataMagic);
  U32Put(h, kHeaderSizeAt, kSaveDataHeaderSize);

  TextPartAppend(file, h, kCommentAt, CutAtCharacter(comment != nullptr ? comment : "", kSaveDataCommentMax));
  // An empty index text gets no part, so SaveDataRead falls back to the title for its second
  // comment.
  if (!engine.IndexText.empty()) TextPartAppend(file, h, kIndexTextAt, engine.IndexText);
  TextPartAppend(file, h, kTitleAt, CutAtCharacter(WindowDoorGet().TitleGet(), kSaveDataTitleMax));

  const std::vector<uint8_t> thumbnail = SaveDataThumbnailCapture();
  if (!thumbnail.empty()) PairPut(h, kThumbnailAt, Append(file, thumbnail.data(), thumbnail.size()), thumbnail.size());

  const uint64_t engineAt = file.size();
  EngineStateWrite(engine, file);
  PairPut(h, kEngineAt, engineAt, file.size() - engineAt);

  const uint64_t historyAt = file.size();
  if (app.SaveDataIntoHistoryData) HistoryBlockWrite(engine, file);
  PairPut(h, kHistoryAt, historyAt, file.size() - historyAt);

  if (app.SelectPointSaveDataEnable) {
    const uint64_t rollbackAt = file.size();
    const std::string rollback = SaveDataFileName(0);
    std::vector<uint8_t> bytes;
    // Slot 0 is embedded whole so that a load can put it back. It is left out when slot 0 itself
    // is being written; otherwise each save of it would carry the one before.
    if (rollback != fileName && HostFileRead(rollback, bytes)) Append(file, bytes.data(), bytes.size());
    PairPut(h, kRollbackAt, rollbackAt, file.size() - rollbackAt);
  }
  std::memcpy(file.data(), h, sizeof h);
  return file;
}

bool SaveDataFileWrite(const std::string& fileName, ScriptEngine& engine, const char* comment) {
  Application& app = ApplicationGet();
  // The icons are sprites in the scene's layers, so they are taken out before the thumbnail is
  // captured and the state is written. The refresh afterwards handles icons 0 to 2 only; the
  // already-read icon stays hidden until it is created again, as the key wait does.
  ModeIconsHide(engine);
  const std::vector<uint8_t> bytes = SaveDataBuild(fileName, engine, comment);
  // Offsets are 32 bits: a file that does not fit them is not written.
  const bool written = bytes.size() <= UINT32_MAX && FileReplace(fileName, bytes);
  ModeIconRefresh(engine, app.AutoMode, app.AlreadySkipMode, app.SkipMode);
  return written;
}

bool SaveDataWriteSlot(int32_t slot, ScriptEngine& engine, const std::string& comment) {
  return SaveDataFileWrite(SaveDataFileName(slot), engine, comment.c_str());
}

bool SaveDataWriteSlotNoComment(int32_t slot, ScriptEngine& engine) {
  return SaveDataFileWrite(SaveDataFileName(slot), engine, nullptr);
}

bool SaveDataWriteNamed(const std::string& name, ScriptEngine& engine, const char* comment) {
  return SaveDataFileWrite(SaveDataNamedFileName(name), engine, comment);
}

// Takes no engine, so a refused file changes nothing in the running game. Thumbnail, History and
// Rollback are views into bytes, which the caller must keep alive as long as it uses the contents.
bool SaveDataParse(std::span<const uint8_t> bytes, SaveDataContents& out, std::string* reason) {
  out = SaveDataContents{};
  // Such a file restores nothing; the scripts would be gone with nothing in their place.
  if (bytes.size() <= kSaveDataHeaderSize) return Refuse(reason, "too short for a save file");
  uint8_t h[kSaveDataHeaderSize];
  HeaderTake(bytes, h);

  out.Comment = PartText(bytes, PartAt(h, kCommentAt)).value_or(std::string());
  out.IndexText = PartText(bytes, PartAt(h, kIndexTextAt));
  out.Title = PartText(bytes, PartAt(h, kTitleAt));
  out.Thumbnail = PartBytes(bytes, PartAt(h, kThumbnailAt));
  out.History = PartBytes(bytes, PartAt(h, kHistoryAt));
  if (!HistoryBlockCheck(out.History)) out.History = {};  // a history that does not read whole: none
  out.Rollback = PartBytes(bytes, PartAt(h, kRollbackAt));

  const Part engine = PartAt(h, kEngineAt);
  // The engine part alone decides the result from here; a missing text, picture, history or
  // rollback part does not refuse the file.
  return EngineStateParse(bytes, engine.offset, engine.length, out.Engine, reason);
}

// Expects contents that parsed successfully and a script stack that is already empty;
// SaveDataFileRead sees to both.
void SaveDataRestore(const std::string& fileName, ScriptEngine& engine, const SaveDataContents& c) {
  Application& app = ApplicationGet();
  app.AutoMode = false;
  app.AlreadySkipMode = false;
  // Done before the engine state is replaced, while the recorded host layers are still those the
  // sprites were put in.
  ModeIconsHide(engine);
  if (engine.LayerList != nullptr) {
    Lock hold(GraphicsLockGet());
    LayerEffectBuffersClear(*engine.LayerList);
  }
  engine.IndexText = c.IndexText.value_or(std::string());
  // An absent title leaves the window's present one, whereas an absent index text is emptied.
  if (c.Title) WindowDoorGet().TitleSet(*c.Title);
  HistoryClear(engine);
  EngineStateRead(engine, c.Engine);
  if (app.SaveDataIntoHistoryData && !c.History.empty()) HistoryBlockRead(engine, c.History.data(), c.History.size());

  const std::string rollback = SaveDataFileName(0);
  // The present slot 0 goes in every case, and only a rollback part carried by the loaded file
  // brings one back. c.Rollback views bytes already in memory, so the removal does not affect it.
  // When slot 0 itself is loaded, it is not written again.
  HostFileRemove(rollback);
  if (app.SelectPointSaveDataEnable && !c.Rollback.empty() && fileName != rollback) {
    FileReplace(rollback, c.Rollback);
  }
  if (engine.LayerList != nullptr) {
    Lock hold(GraphicsLockGet());
    DirtyRectAll(*engine.LayerList);
    if (WindowScreen* screen = GameScreenGet()) ScreenUpdate(*screen);
  }
}

bool SaveDataFileRead(const std::string& fileName, ScriptEngine& engine, std::string* reason) {
  std::vector<uint8_t> bytes;
  // errno is taken right after the failed read; when it is 0, EIO stands in so that the reason
  // does not read as a success.
  if (!HostFileRead(fileName, bytes)) return Refuse(reason, std::strerror(errno != 0 ? errno : EIO));
  SaveDataContents contents;
  if (!SaveDataParse(bytes, contents, reason)) return false;
  // Only after the parse has succeeded: a refused file returns above with the running scripts
  // untouched.
  engine.Stack.Clear();
  SaveDataRestore(fileName, engine, contents);
  return true;
}

bool SaveDataReadSlot(int32_t slot, ScriptEngine& engine, std::string* reason) {
  return SaveDataFileRead(SaveDataFileName(slot), engine, reason);
}

std::string SaveDataLoadErrorText(const std::string& fileName, const std::string& reason) {
  return "filename:" + fileName + "\n\nerrorcomment:the save data cannot be loaded (" + reason + ")\n";
}

// Fills the outputs whose pointers are not null, clearing them first so that none keeps an old
// value on failure. True means that the file could be read, not that it holds a full save: one no
// longer than the header gives true with empty texts and picture.
bool SaveDataRead(const std::string& fileName, std::string* comment1, std::string* comment2, FileTime* lastWrite,
                  std::vector<uint8_t>* thumbnail) {
  if (comment1 != nullptr) comment1->clear();
  if (comment2 != nullptr) comment2->clear();
  if (lastWrite != nullptr) *lastWrite = 0;
  if (thumbnail != nullptr) thumbnail->clear();
  std::vector<uint8_t> bytes;
  if (!HostFileRead(fileName, bytes)) return false;
  if (lastWrite != nullptr) FileTimeGet(fileName, nullptr, nullptr, lastWrite);
  if (bytes.size() <= kSaveDataHeaderSize) return true;
  uint8_t h[kSaveDataHeaderSize];
  HeaderTake(bytes, h);
  if (comment1 != nullptr) *comment1 = PartText(bytes, PartAt(h, kCommentAt)).value_or(std::string());
  if (comment2 != nullptr) {
    std::optional<std::string> text = PartText(bytes, PartAt(h, kIndexTextAt));
    if (!text) text = PartText(bytes, PartAt(h, kTitleAt));
    *comment2 = text.value_or(std::string());
  }
  if (thumbnail != nullptr) {
    const std::span<const uint8_t> part = PartBytes(bytes, PartAt(h, kThumbnailAt));
    thumbnail->assign(part.begin(), part.end());
  }
  return true;
}

bool SaveDataExistCheck(int32_t slot, FileTime* lastWrite) {
  if (lastWrite != nullptr) *lastWrite = 0;
  const std::string name = SaveDataFileName(slot);
  if (!HostFileExists(name)) return false;
  if (lastWrite != nullptr) FileTimeGet(name, nullptr, nullptr, lastWrite);
  return true;
}

bool SaveDataCommentRead(int32_t slot, std::string& comment) {
  return SaveDataRead(SaveDataFileName(slot), &comment, nullptr, nullptr, nullptr);
}

bool SaveDataCommentsRead(int32_t slot, std::string& comment1, std::string& comment2) {
  return SaveDataRead(SaveDataFileName(slot), &comment1, &comment2, nullptr, nullptr);
}

bool SaveDataThumbnailRead(int32_t slot, std::vector<uint8_t>& thumbnail) {
  return SaveDataRead(SaveDataFileName(slot), nullptr, nullptr, nullptr, &thumbnail);
}

bool SaveDataCommentReplace(const std::string& fileName, const std::string& text) {
  const std::string cut = CutAtCharacter(text, kSaveDataCommentMax);
  // The size() + 1 takes in the closing NUL, the same form that TextPartAppend stores.
  return PartReplace(fileName, kCommentAt,
                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cut.c_str()), cut.size() + 1));
}

bool SaveDataCommentWrite(int32_t slot, const std::string& text) {
  return SaveDataCommentReplace(SaveDataFileName(slot), text);
}

bool SaveDataThumbnailReplace(const std::string& fileName, const std::string& imageFile) {
  std::vector<uint8_t> bmp;
  {
    // The block frees both surfaces before the save file is read and rewritten; only the encoded
    // picture is needed after it.
    Surface image;
    if (!image.SurfaceLoad(imageFile)) return false;
    // The picture alone is scaled, whatever its mask.
    if (image.HasColor()) image.Kind = kSurfaceOpaque;
    std::unique_ptr<Surface> thumbnail = ThumbnailMake(&image, image.Width, image.Height);
    if (!thumbnail) return false;
    bmp = thumbnail->SurfaceBmpEncode();
  }
  // Stops here so that a failed encoding does not replace the old thumbnail with an absent part.
  if (bmp.empty()) return false;
  return PartReplace(fileName, kThumbnailAt, bmp);
}

bool SaveDataFileCopy(int32_t from, int32_t to) { return FileCopy(SaveDataFileName(from), SaveDataFileName(to)); }

// Copies the bytes unparsed; whether they form a save is tested only when the slot is loaded.
bool SaveDataFileImport(const std::string& name, int32_t slot) {
  return FileCopy(SaveDataNamedFileName(name), SaveDataFileName(slot));
}

bool SaveDataFileDelete(int32_t slot) { return HostFileRemove(SaveDataFileName(slot)); }

bool SaveDataNamedFileDelete(const std::string& name) { return HostFileRemove(SaveDataNamedFileName(name)); }

}  // namespace kiru
