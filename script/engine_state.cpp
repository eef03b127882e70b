/*
 * Turns the running engine into one block of a save file and back. Writing reserves a fixed
 * header, appends the flags, strings, sounds, layers and scripts behind it, and copies the
 * finished header into the reserved place last, once the offsets are known. Reading has two
 * stages: EngineStateParse decodes the bytes into an EngineStateData and can refuse them, and
 * EngineStateRead then applies that data to the engine and the Application. Stored offsets count
 * from the start of the file, not of the block. Sounds are handled under the sound lock, layers
 * and particle settings under the graphics lock.
 */
#include "script/engine_state.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "script/cmd_wait.h"
#include "script/compiled_file.h"
#include "script/engine.h"
#include "script/script_file.h"
#include "shell/already_data.h"
#include "shell/doors.h"
#include "shell/file_image.h"
#include "sound/sound.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// Engine header fields.
constexpr size_t kTextWindowAt = 8;
constexpr size_t kCDTrackAt = 12;
constexpr size_t kCDLoopAt = 16;
// Flags, sounds, layers, scripts, particle image, string table, voice names and the two cursors
// take two words each: a file offset, then a byte length or, for sounds, layers and scripts, a
// record count.
constexpr size_t kFlagsAt = 20;
constexpr size_t kSoundsAt = 28;
constexpr size_t kLayersAt = 36;
constexpr size_t kScriptsAt = 44;
constexpr size_t kSaveEnableAt = 52;
constexpr size_t kLoadEnableAt = 56;
constexpr size_t kChoiceTypeAt = 68;
constexpr size_t kChoiceTimeAt = 72;
constexpr size_t kParticleImageAt = 76;
constexpr size_t kParticleAreaAt = 84;
constexpr size_t kParticleKindAt = 100;
// The words from here end at 144, so there is room for ten effect layers before
// kParticleIntervalAt is overwritten.
constexpr size_t kEffectLayersAt = 104;
constexpr size_t kParticleIntervalAt = 144;
constexpr size_t kParticleCountdownAt = 148;
// SelectModeSettings words 1, 2, 5, 6, 7 and then 3, 4.
constexpr size_t kSelectModeAt[kSelectModeSettingCount] = {152, 156, 304, 308, 160, 164, 168};
constexpr size_t kSelectPositionAt = 172;
constexpr size_t kSelectButtonsAt = 192;
constexpr size_t kMouseSelectButtonsAt = 196;
// One word per script timer; the room up to kTteTimeAt holds 16.
constexpr size_t kTimersAt = 200;
constexpr size_t kTteTimeAt = 264;
constexpr size_t kStringTableAt = 272;
constexpr size_t kDrawingSuspendedAt = 288;
constexpr size_t kVoiceNamesAt = 292;
constexpr size_t kKeyWaitIconAt = 300;
constexpr size_t kKeyWaitPatternAt = 312;
constexpr size_t kNormalCursorAt = 316;
constexpr size_t kSelectCursorAt = 324;
constexpr size_t kExtraByteAt[2] = {332, 336};
constexpr size_t kKeyWaitButtonsAt = 340;

// Sound record fields.
constexpr size_t kSoundEndAt = 4;
// The number is a word, but playing, loop and streaming are single bytes at 12, 13 and 14. The
// name takes two words, offset and length.
constexpr size_t kSoundNumberAt = 8;
constexpr size_t kSoundPlayingAt = 12;
constexpr size_t kSoundLoopAt = 13;
constexpr size_t kSoundStreamingAt = 14;
constexpr size_t kSoundNameAt = 16;
constexpr size_t kSoundVolumeAt = 24;
constexpr size_t kSoundLoopStartAt = 28;

// Script state fields.
constexpr size_t kScriptEndAt = 4;
// Name, code, items, pool and variables are pairs of words. The second word counts bytes for the
// name and the pool, and elements for the code, the items and the variables.
constexpr size_t kScriptNameAt = 8;
constexpr size_t kScriptCodeAt = 16;
constexpr size_t kScriptItemsAt = 24;
constexpr size_t kScriptPoolAt = 32;
constexpr size_t kScriptPcAt = 40;
constexpr size_t kScriptNextPcAt = 44;
constexpr size_t kScriptPendingTargetAt = 48;
constexpr size_t kScriptPendingFlagAt = 52;
constexpr size_t kScriptSkipModeAt = 56;
constexpr size_t kScriptSubMenuAt = 60;
constexpr size_t kScriptVariablesAt = 64;
constexpr size_t kScriptChoiceIdSetAt = 72;
constexpr size_t kScriptChoiceIdAt = 76;

void I32Put(uint8_t* h, size_t at, int32_t v) { LeU32Put(h + at, static_cast<uint32_t>(v)); }
// Takes 64 bits so that sizes and file offsets can be passed as they are, but stores the low 32
// only: the format addresses parts below 4 GiB.
void U32Put(uint8_t* h, size_t at, uint64_t v) { LeU32Put(h + at, static_cast<uint32_t>(v)); }
int32_t I32At(const uint8_t* h, size_t at) { return LeI32At(h + at); }
uint32_t U32At(const uint8_t* h, size_t at) { return LeU32At(h + at); }

// `data` must not point into `file`, because the insert may move the vector's buffer.
void Append(std::vector<uint8_t>& file, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  file.insert(file.end(), p, p + size);
}

// A text with its NUL, and `extra` zero bytes more; its place and stored length.
std::pair<uint64_t, uint64_t> AppendText(std::vector<uint8_t>& file, const std::string& text, size_t extra = 0) {
  const uint64_t at = file.size();
  Append(file, text.c_str(), text.size() + 1);
  file.resize(file.size() + extra, 0);
  // The stored length counts the NUL and the extra bytes: "abc" with extra 1 gives 5.
  return {at, text.size() + 1 + extra};
}

void PairPut(uint8_t* h, size_t at, std::pair<uint64_t, uint64_t> pair) {
  U32Put(h, at, pair.first);
  U32Put(h, at + 4, pair.second);
}

// The result is false in every case, so a caller can return it directly; `reason` may be null.
bool Refuse(std::string* reason, const char* why) {
  if (reason != nullptr) *reason = why;
  return false;
}

// A stored text taken from the budget: absent when it does not lie inside
// the file. False when the budget ran out.
bool TextTake(std::span<const uint8_t> file, uint64_t offset, uint64_t length, FileImageBudget& budget,
              std::optional<std::string>& out) {
  out.reset();
  // A text that does not fit is no error: in a file of 100 bytes, offset 96 with length 8 leaves
  // `out` empty and returns true. Only the budget makes the caller stop.
  if (offset == 0 || length == 0 || !RangeInside(offset, length, file.size())) return true;
  if (!budget.Take(length)) return false;
  out = FileImageText(file, offset, length);
  return true;
}

bool InList(const std::vector<int32_t>& list, int32_t number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}

// A record of a chain at `at` (sounds, scripts): its first (record size)
// bytes, at most `width`, over the zeroed `record`. False when they do not
// lie inside the file. `next` receives the end offset in its second word,
// or 0 when that does not lead past the record (the chain ends here).
bool ChainRecordTake(std::span<const uint8_t> file, uint64_t at, uint8_t* record, size_t width, uint64_t& next) {
  next = 0;
  if (!RangeInside(at, 4, file.size())) return false;
  const uint32_t size = LeU32At(file.data() + at);
  // A record longer than `width` is cut to the fields known here; a shorter one is accepted, and
  // its missing fields read as 0 because of the memset below.
  const size_t stored = size < width ? size : width;
  if (!RangeInside(at, stored, file.size())) return false;
  std::memset(record, 0, width);
  std::memcpy(record, file.data() + at, stored);
  const uint64_t end = LeU32At(record + 4);
  // The next record must start at or behind the end of this one, so a chain only moves forward and
  // cannot loop. With `at` 1000 and size 32, an end of 1032 is followed, while 1020 ends the
  // chain. A record under 8 bytes has no end word at all.
  if (stored >= 8 && end >= at + std::max<uint64_t>(size, 8)) next = end;
  return true;
}

// The settings of the header that are values (not parts of the file), as
// the engine has them now.
struct HeaderValues {
  // These values live outside the engine and the Application. The caller copies the particles and
  // effect layers under the graphics lock, so HeaderValuesPut can run without it.
  ParticleStateRecord particles;
  std::array<int32_t, kEffectLayerCount> effectLayers{};
  bool drawingSuspended = false;
};

// Serves both directions: EngineStateWrite fills the header to be saved with it, and
// EngineStateRead uses it to get the present values as a base under a stored header. A setting
// added here needs its counterpart in EngineStateRead. The offset pairs of the parts are not
// written here.
void HeaderValuesPut(const ScriptEngine& engine, const HeaderValues& v, uint8_t* h) {
  const Application& app = ApplicationGet();
  I32Put(h, kTextWindowAt, engine.TextWindowNumber);
  I32Put(h, kCDTrackAt, engine.CDTrack);
  I32Put(h, kCDLoopAt, engine.CDLoop);
  U32Put(h, kSaveEnableAt, app.SaveEnable ? 1 : 0);
  U32Put(h, kLoadEnableAt, app.LoadEnable ? 1 : 0);
  I32Put(h, kChoiceTypeAt, engine.ChoiceTransitionType);
  I32Put(h, kChoiceTimeAt, engine.ChoiceTransitionTime);
  const ScreenRect& area = v.particles.Area;
  I32Put(h, kParticleAreaAt, area.left);
  I32Put(h, kParticleAreaAt + 4, area.top);
  I32Put(h, kParticleAreaAt + 8, area.right);
  I32Put(h, kParticleAreaAt + 12, area.bottom);
  I32Put(h, kParticleKindAt, v.particles.Kind);
  for (int i = 0; i < kEffectLayerCount; ++i) I32Put(h, kEffectLayersAt + 4 * i, v.effectLayers[i]);
  I32Put(h, kParticleIntervalAt, v.particles.Interval);
  I32Put(h, kParticleCountdownAt, v.particles.Countdown);
  for (int i = 0; i < kSelectModeSettingCount; ++i) I32Put(h, kSelectModeAt[i], app.SelectModeSettings[i]);
  for (int i = 0; i < kSelectPositionSettingCount; ++i) {
    I32Put(h, kSelectPositionAt + 4 * i, app.SelectPositionSettings[i]);
  }
  I32Put(h, kSelectButtonsAt, engine.SelectButtonFlagWord);
  I32Put(h, kMouseSelectButtonsAt, engine.MouseSelectButtonFlagWord);
  const uint32_t now = timeGetTime();
  // Timers are stored relative to the clock, which differs at load time. A timer of 5000 saved at
  // clock 7000 is stored as -2000 modulo 2^32; loaded at clock 100000 it becomes 98000, again 2000
  // behind the clock.
  for (int i = 0; i < kScriptTimerCount; ++i) U32Put(h, kTimersAt + 4 * i, app.ScriptTimerTable[i] - now);
  U32Put(h, kTteTimeAt, TteTime.load());
  U32Put(h, kDrawingSuspendedAt, v.drawingSuspended ? 1 : 0);
  // A single byte, unlike the neighbouring switches, and EngineStateRead reads it back as one.
  h[kKeyWaitIconAt] = engine.KeyWaitIconEnabled != 0 ? 1 : 0;
  I32Put(h, kKeyWaitPatternAt, engine.KeyWaitIconPattern);
  for (int i = 0; i < 2; ++i) U32Put(h, kExtraByteAt[i], app.EngineStateExtraBytes[i] != 0 ? 1 : 0);
  I32Put(h, kKeyWaitButtonsAt, engine.KeyWaitButtonFlagWord);
}

// ---- writing ----

void SoundRecordsWrite(SoundManager& manager, std::vector<uint8_t>& file, uint8_t* h) {
  Lock hold(SoundLockGet());
  // Offset and count stay 0, which the reader takes as no sounds.
  if (manager.Sounds.empty()) return;
  U32Put(h, kSoundsAt, file.size());
  uint32_t count = 0;
  for (const std::shared_ptr<SoundObject>& s : manager.Sounds) {
    // Sounds that are due to be deleted by themselves are left out, so the count is taken from the
    // records written and not from the size of the list.
    if (s->DeleteAfterFade || s->DeleteWhenFinished) continue;
    const uint64_t at = file.size();
    uint8_t r[kSoundStateRecordSize] = {};
    U32Put(r, 0, kSoundStateRecordSize);
    I32Put(r, kSoundNumberAt, s->SoundNumber);
    // A fade is saved as if it had finished: a sound going from 800 to 300 is stored with volume
    // 300, and one that stops after its fade is stored as not playing.
    const bool fading = s->FadeRate != 0;
    r[kSoundPlayingAt] = fading && s->StopAfterFade ? 0 : s->Playing;
    r[kSoundLoopAt] = s->Loop;
    r[kSoundStreamingAt] = s->Streaming;
    I32Put(r, kSoundVolumeAt, fading ? s->FadeTarget : s->Volume);
    I32Put(r, kSoundLoopStartAt, s->LoopStartIndex);
    Append(file, r, sizeof r);
    const auto name = AppendText(file, s->Name);
    // The record is patched after the name was appended, through a fresh file.data(), since
    // appending may have moved the buffer.
    PairPut(file.data() + at, kSoundNameAt, name);
    // The end offset includes the name, and so is the place of the next record, which
    // ChainRecordTake follows.
    U32Put(file.data() + at, kSoundEndAt, file.size());
    ++count;
  }
  U32Put(h, kSoundsAt + 4, count);
}

// The layers, and the particle settings that live under the same lock.
struct SceneSettings {
  std::string particleImage;
  ParticleStateRecord particles;
  std::array<int32_t, kEffectLayerCount> effectLayers{};
};

SceneSettings LayerRecordsWrite(ScriptEngine& engine, std::vector<uint8_t>& file, uint8_t* h) {
  // One hold of the lock covers the layers and the particle settings, so both come from the same
  // moment.
  Lock hold(GraphicsLockGet());
  // Without a scene the offset and count stay 0, and the particle settings are still collected.
  if (engine.LayerList != nullptr) {
    U32Put(h, kLayersAt, file.size());
    uint32_t count = 0;
    for (const GraphicLayer* l = engine.LayerList->Head; l != nullptr; l = l->Next) {
      LayerSaveWrite(engine.LayerList, *l, file);
      ++count;
    }
    U32Put(h, kLayersAt + 4, count);
  }
  SceneSettings scene;
  scene.particleImage = ParticleSurface.FileName;
  scene.particles = ParticleStateStore();
  std::copy(std::begin(EffectLayerTable), std::end(EffectLayerTable), scene.effectLayers.begin());
  return scene;
}

void ItemsAppend(std::vector<uint8_t>& file, const std::vector<ScriptItem>& items) {
  const size_t at = file.size();
  // The loop below writes four words per item, so this relies on sizeof(ScriptItem) being 16:
  // three items take 48 bytes.
  file.resize(at + items.size() * sizeof(ScriptItem));
  uint8_t* p = file.data() + at;
  for (const ScriptItem& item : items) {
    for (int32_t v : {item.type, item.nameOffset, item.valueOffset, item.extra}) {
      LeU32Put(p, static_cast<uint32_t>(v));
      p += 4;
    }
  }
}

// ---- reading ----

enum class Taken { kYes, kAbsent, kRefused };

// Decodes one script record. kAbsent means that there is no readable record and the chain ends;
// kRefused means that the budget ran out or the code failed its check; kYes is also given for a
// script without usable code of its own, with HasCode left false.
Taken ScriptStateParse(std::span<const uint8_t> file, uint64_t at, ScriptStateData& s, uint64_t& next,
                       FileImageBudget& budget, std::string* reason) {
  uint8_t h[kScriptStateHeaderSize];
  if (!ChainRecordTake(file, at, h, sizeof h, next)) return Taken::kAbsent;
  if (!TextTake(file, U32At(h, kScriptNameAt), U32At(h, kScriptNameAt + 4), budget, s.Name)) return Taken::kRefused;
  const uint64_t codeAt = U32At(h, kScriptCodeAt);
  const uint64_t codeCount = U32At(h, kScriptCodeAt + 4);
  const uint64_t itemsAt = U32At(h, kScriptItemsAt);
  const uint64_t itemCount = U32At(h, kScriptItemsAt + 4);
  const uint64_t poolAt = U32At(h, kScriptPoolAt);
  const uint64_t poolSize = U32At(h, kScriptPoolAt + 4);
  s.Pc = I32At(h, kScriptPcAt);
  s.NextPc = I32At(h, kScriptNextPcAt);
  s.PendingTarget = I32At(h, kScriptPendingTargetAt);
  s.PendingFlag = h[kScriptPendingFlagAt];
  s.SkipMode = I32At(h, kScriptSkipModeAt);
  s.SubMenuEnable = U32At(h, kScriptSubMenuAt) != 0 ? 1 : 0;
  s.ChoiceIdSet = U32At(h, kScriptChoiceIdSetAt) != 0 ? 1 : 0;
  s.ChoiceId = I32At(h, kScriptChoiceIdAt);

  const uint64_t varsAt = U32At(h, kScriptVariablesAt);
  const uint64_t varCount = U32At(h, kScriptVariablesAt + 4);
  // The counts are widened to 64 bits, so the product cannot wrap before the range check. A table
  // that does not fit leaves the script without stored variables and does not refuse it.
  if (varCount > 0 && RangeInside(varsAt, varCount * kScriptVariableRecordSize, file.size())) {
    // The budget is charged before the memory is allocated.
    if (!budget.Take(varCount * kScriptVariableRecordSize)) return Taken::kRefused;
    // Entries start as default values; one with another type, or with a text outside the file,
    // stays that way and keeps its index.
    s.Variables.assign(static_cast<size_t>(varCount), ScriptValue{});
    for (uint64_t i = 0; i < varCount; ++i) {
      const uint8_t* v = file.data() + varsAt + i * kScriptVariableRecordSize;
      const uint32_t type = LeU32At(v);
      if (type == kValueInt) {
        s.Variables[i] = ScriptValue::Int(LeI32At(v + 4));
      } else if (type == kValueText) {
        std::optional<std::string> text;
        if (!TextTake(file, LeU32At(v + 4), LeU32At(v + 8), budget, text)) return Taken::kRefused;
        if (text) s.Variables[i] = ScriptValue::Text(std::move(*text));
      }
    }
  }

  // The script's own code: all three parts there and inside the file, else
  // it is loaded again by its name.
  if (codeCount == 0 || itemCount == 0 || poolSize == 0 || !RangeInside(codeAt, codeCount * 4, file.size()) ||
      !RangeInside(itemsAt, itemCount * sizeof(ScriptItem), file.size()) ||
      !RangeInside(poolAt, poolSize, file.size()) || codeCount > INT32_MAX / 4 || itemCount > INT32_MAX / 16) {
    // HasCode is still false here, which makes ScriptStateRestore load the script by its name.
    return Taken::kYes;
  }
  if (!budget.Take(codeCount * 4 + itemCount * sizeof(ScriptItem) + poolSize)) return Taken::kRefused;
  CompiledScript& c = s.Compiled;
  c.code.resize(static_cast<size_t>(codeCount));
  for (uint64_t i = 0; i < codeCount; ++i) c.code[i] = LeI32At(file.data() + codeAt + 4 * i);
  c.items.resize(static_cast<size_t>(itemCount));
  for (uint64_t i = 0; i < itemCount; ++i) {
    const uint8_t* p = file.data() + itemsAt + sizeof(ScriptItem) * i;
    ScriptItem& item = c.items[i];
    item.type = LeI32At(p);
    item.nameOffset = LeI32At(p + 4);
    item.valueOffset = LeI32At(p + 8);
    item.extra = item.type == kItemCommand ? 0 : LeI32At(p + 12);  // cached command rows are looked up again
  }
  c.pool.assign(file.begin() + static_cast<std::ptrdiff_t>(poolAt),
                file.begin() + static_cast<std::ptrdiff_t>(poolAt + poolSize));
  // The record has no separate variable count for the code; the length of the variable table
  // stands for it, and ScriptStateRestore sizes the variables by it.
  c.variableCount = static_cast<int32_t>(std::min<uint64_t>(varCount, INT32_MAX));
  // The interpreter trusts what this check passes, as for a compiled file.
  std::string why;
  // Runs once code, items, pool and variable count are all filled in, and before HasCode is set. A
  // failure here makes EngineStateParse refuse the whole state, not just this script.
  if (!CompiledScriptValidate(c, &why)) {
    if (reason != nullptr) *reason = "script code: " + why;
    return Taken::kRefused;
  }
  s.HasCode = true;
  return Taken::kYes;
}

void SoundsRestore(ScriptEngine& engine, const EngineStateData& d) {
  SoundManager& m = engine.SoundManager;
  {
    // Deletes the front sound until the list is empty, which also ends the fades that
    // EngineStateRead started. Numbers are then free for the stored sounds.
    Lock hold(SoundLockGet());
    while (!m.Sounds.empty()) SoundManagerDelete(m, m.Sounds.front()->SoundNumber);
  }
  for (const SoundStateData& rec : d.Sounds) {
    std::shared_ptr<SoundObject> s = SoundManagerCreate(m, rec.Number);
    // A sound that cannot be created is skipped and the others are still restored.
    if (!s) continue;
    Lock hold(SoundLockGet());
    s->Streaming = rec.Streaming;
    if (rec.Streaming) {
      s->LoadStream(rec.Name, rec.LoopStartIndex);
    } else {
      s->NameSet(rec.Name);
    }
    // Kept whatever the device made of them, so that the next save stores
    // the sound as it was.
    s->Name = rec.Name;
    s->LoopStartIndex = rec.LoopStartIndex;
    // Stored volumes are forced into 0 to 1000: 1500 becomes 1000 and -5 becomes 0.
    s->Volume = std::clamp(rec.Volume, 0, 1000);
    s->Playing = rec.Playing;
    s->Loop = rec.Loop;
    // Only looped sounds start again; a sound that was playing once is restored as stopped. A
    // looped sound on the silent list keeps its playing mark without being started, so a later
    // save still stores it as playing.
    if (rec.Playing && rec.Loop) {
      if (!SoundSilentListContains(rec.Number)) s->Play(true);
    } else {
      s->Playing = 0;
    }
  }
}

// Makes the scene match the stored layers: deletes those not stored, then updates or creates the
// rest. The caller must have checked that engine.LayerList is not null.
void LayersRestore(ScriptEngine& engine, const EngineStateData& d, int32_t textWindowNumber) {
  const Application& app = ApplicationGet();
  LayerList& list = *engine.LayerList;
  Lock hold(GraphicsLockGet());
  // Cleared before any deletion, as the current text window may be among the layers deleted below;
  // it is looked up again at the end.
  engine.TextWindowLayer = nullptr;
  std::vector<int32_t> stale;
  for (const GraphicLayer* l = list.Head; l != nullptr; l = l->Next) {
    const bool stored = std::any_of(d.Layers.begin(), d.Layers.end(),
                                    [l](const std::unique_ptr<LayerSaveData>& s) { return s->Number == l->Number; });
    // Layers on the SaveDataWithoutGraphicLayer list stay as they are: they are not deleted here
    // and their stored records are skipped below. Numbers are collected first because deleting
    // would change the list during the walk.
    if (!stored && !InList(app.SaveDataWithoutGraphicLayer, l->Number)) stale.push_back(l->Number);
  }
  for (int32_t number : stale) LayerDelete(list, number);
  for (const std::unique_ptr<LayerSaveData>& s : d.Layers) {
    if (InList(app.SaveDataWithoutGraphicLayer, s->Number)) continue;
    // A layer that already exists is reused, so its present state is what the exceptions below can
    // keep.
    GraphicLayer* layer = LayerFind(list, s->Number);
    if (layer == nullptr) layer = LayerCreate(list, s->Number);
    if (layer == nullptr) continue;
    // Both values are taken before LayerSaveRead and put back for layers on the
    // SaveDataWithoutGraphicTransmittance list. A layer just created keeps the values it was
    // created with.
    const double transmittance = layer->Transmittance;
    const int32_t drawTransmittance = layer->DrawTransmittance;
    LayerSaveRead(list, *layer, *s);
    if (InList(app.SaveDataWithoutGraphicTransmittance, s->Number)) {
      layer->Transmittance = transmittance;
      layer->DrawTransmittance = drawTransmittance;
    }
  }
  // The number is kept even when no such layer exists; the pointer is then null.
  engine.TextWindowNumber = textWindowNumber;
  engine.TextWindowLayer = LayerFind(list, textWindowNumber);
}

// Cut to `limit` bytes, never inside a double-byte character.
std::string CutAtCharacter(const std::string& text, size_t limit) {
  // Steps by whole characters and stops before the one that would cross the limit: three
  // double-byte characters with a limit of 5 give 4 bytes.
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = SjisCharLength(text.data() + pos, text.data() + text.size());
    if (pos + n > limit) break;
    pos += n;
  }
  return text.substr(0, pos);
}

void CursorsRestore(const EngineStateData& d) {
  Application& app = ApplicationGet();
  const std::optional<std::string>* names[2] = {&d.NormalCursor, &d.SelectCursor};
  const int slots[2] = {kCursorCurrentNormal, kCursorCurrentSelect};
  PlatformCursor** handles[2] = {&app.NormalCursorHandle, &app.SelectCursorHandle};
  for (int i = 0; i < 2; ++i) {
    // A name that was not stored leaves both the file name and the cursor as they are.
    if (!*names[i]) continue;
    // The name is set before the load and stays if the load fails, in which case the previous
    // handle remains in use. A stored empty name clears the file name but does not touch the
    // handle.
    app.CursorFileNames[slots[i]] = CutAtCharacter(**names[i], kSettingPathMax);
    if (app.CursorFileNames[slots[i]].empty()) continue;
    if (PlatformCursor* cursor = CursorDoorGet().CursorLoad(app.CursorFileNames[slots[i]])) *handles[i] = cursor;
  }
}

}  // namespace

// ---- writing ----

void ScriptStateWrite(const Script& script, std::vector<uint8_t>& file, bool byNameOnly) {
  const uint64_t start = file.size();
  file.resize(start + kScriptStateHeaderSize);
  // The header is built in a local array because appending parts can move the file's buffer; it is
  // copied into the reserved space at the end.
  uint8_t h[kScriptStateHeaderSize] = {};
  U32Put(h, 0, kScriptStateHeaderSize);
  if (!script.name.empty()) PairPut(h, kScriptNameAt, AppendText(file, script.name));
  const CompiledScript& c = script.compiled;
  // With byNameOnly the code, item and pool pairs stay 0, which ScriptStateParse takes as a script
  // to be loaded by name. Variables and positions are written in both cases.
  if (!byNameOnly) {
    U32Put(h, kScriptCodeAt, file.size());
    U32Put(h, kScriptCodeAt + 4, c.code.size());
    for (int32_t word : c.code) LeU32Append(file, static_cast<uint32_t>(word));
    U32Put(h, kScriptItemsAt, file.size());
    U32Put(h, kScriptItemsAt + 4, c.items.size());
    ItemsAppend(file, c.items);
    U32Put(h, kScriptPoolAt, file.size());
    U32Put(h, kScriptPoolAt + 4, c.pool.size());
    Append(file, c.pool.data(), c.pool.size());
  }
  // The texts go into the file before the table, since the records need their offsets. The index
  // matches the variable's; entries that are not texts stay unused.
  std::vector<std::pair<uint64_t, uint64_t>> texts(script.variables.size());
  for (size_t i = 0; i < script.variables.size(); ++i) {
    if (script.variables[i].type == kValueText) texts[i] = AppendText(file, script.variables[i].text, 1);
  }
  U32Put(h, kScriptVariablesAt, file.size());
  U32Put(h, kScriptVariablesAt + 4, script.variables.size());
  for (size_t i = 0; i < script.variables.size(); ++i) {
    const ScriptValue& v = script.variables[i];
    uint8_t r[kScriptVariableRecordSize] = {};
    if (v.type == kValueInt) {
      U32Put(r, 0, kValueInt);
      I32Put(r, 4, v.value);
    } else if (v.type == kValueText) {
      U32Put(r, 0, kValueText);
      PairPut(r, 4, texts[i]);
    }
    // A record is written for every variable, all zero if it is neither a number nor a text, so
    // that positions in the table remain variable indexes.
    Append(file, r, sizeof r);
  }
  I32Put(h, kScriptPcAt, script.pc);
  I32Put(h, kScriptNextPcAt, script.nextPc);
  I32Put(h, kScriptPendingTargetAt, script.pendingTarget);
  h[kScriptPendingFlagAt] = script.pendingFlag;
  I32Put(h, kScriptSkipModeAt, script.skipMode);
  U32Put(h, kScriptSubMenuAt, script.subMenuEnable != 0 ? 1 : 0);
  U32Put(h, kScriptChoiceIdSetAt, script.choiceIdSet != 0 ? 1 : 0);
  I32Put(h, kScriptChoiceIdAt, script.choiceId);
  // Must follow the last append: the end offset leads the reader to the next script.
  U32Put(h, kScriptEndAt, file.size());
  std::memcpy(file.data() + start, h, sizeof h);
}

void EngineStateWrite(ScriptEngine& engine, std::vector<uint8_t>& file) {
  const Application& app = ApplicationGet();
  // The block may start anywhere in the file; `start` only serves to find the reserved header
  // again, as the offsets are those of the whole file.
  const uint64_t start = file.size();
  file.resize(start + kEngineStateHeaderSize);
  uint8_t h[kEngineStateHeaderSize] = {};
  U32Put(h, 0, kEngineStateHeaderSize);

  U32Put(h, kFlagsAt, file.size());
  U32Put(h, kFlagsAt + 4, kFlagBlockSize);
  {
    const size_t at = file.size();
    // The loop writes one word per flag, so kFlagBlockSize must be at least 4 * 65536 = 262144
    // bytes.
    file.resize(at + kFlagBlockSize);
    for (size_t i = 0; i < engine.Flag.size(); ++i)
      LeU32Put(file.data() + at + 4 * i, static_cast<uint32_t>(engine.Flag[i]));
  }

  // The table is filled while the texts are appended and is written after them. An entry takes 8
  // bytes: string 3 has its offset at 24 and its length at 28. An empty string leaves both words
  // 0, which reads as absent.
  std::vector<uint8_t> table(kStringTableSize, 0);
  for (size_t i = 0; i < engine.String.size(); ++i) {
    if (engine.String[i].empty()) continue;
    const auto text = AppendText(file, engine.String[i], 1);
    U32Put(table.data(), 8 * i, text.first);
    U32Put(table.data(), 8 * i + 4, text.second);
  }
  U32Put(h, kStringTableAt, file.size());
  U32Put(h, kStringTableAt + 4, kStringTableSize);
  Append(file, table.data(), table.size());

  // Sounds and layers are written one after the other, each under its own lock, so the two locks
  // are not held together here.
  SoundRecordsWrite(engine.SoundManager, file, h);
  const SceneSettings scene = LayerRecordsWrite(engine, file, h);

  if (!engine.Stack.Empty()) {
    U32Put(h, kScriptsAt, file.size());
    uint32_t count = 0;
    // Bottom to top, the order in which EngineStateRead pushes the scripts again.
    for (const Script* s = engine.Stack.Bottom(); s != nullptr; s = s->newer) {
      ScriptStateWrite(*s, file, app.SaveDataWithoutScriptData);
      ++count;
    }
    U32Put(h, kScriptsAt + 4, count);
  }

  HeaderValues values;
  values.particles = scene.particles;
  values.effectLayers = scene.effectLayers;
  const WindowScreen* screen = GameScreenGet();
  values.drawingSuspended = screen != nullptr && screen->DrawingSuspended.load() != 0;
  HeaderValuesPut(engine, values, h);
  if (!scene.particleImage.empty()) PairPut(h, kParticleImageAt, AppendText(file, scene.particleImage));
  if (!engine.PageVoiceNames.empty()) PairPut(h, kVoiceNamesAt, AppendText(file, engine.PageVoiceNames));
  // Written even when the name is empty. The NUL alone gives a length of 1, so the pair is not 0,
  // 0 and the reader can tell an empty name from one that was not stored.
  PairPut(h, kNormalCursorAt, AppendText(file, app.CursorFileNames[kCursorCurrentNormal]));
  PairPut(h, kSelectCursorAt, AppendText(file, app.CursorFileNames[kCursorCurrentSelect]));
  std::memcpy(file.data() + start, h, sizeof h);
}

// ---- reading ----

bool EngineStateParse(std::span<const uint8_t> file, uint64_t offset, uint64_t length, EngineStateData& d,
                      std::string* reason) {
  // Damaged parts are mostly dropped: a chain ends early or a text is absent. The whole state is
  // refused only for a missing block, script code that fails its check, or a spent budget. On
  // false, `d` may be partly filled and must not be applied.
  d = EngineStateData{};
  // Without the block there is nothing to restore the game from.
  if (length == 0 || !RangeInside(offset, length, file.size())) return Refuse(reason, "no engine state");
  FileImageBudget budget(file.size());
  const uint64_t available = file.size() - offset;
  const uint32_t headerSize = available >= 4 ? LeU32At(file.data() + offset) : 0;
  // The smallest of the stored size, the size known here and the bytes left in the file. A stored
  // size of 300 with 5000 bytes left gives 300, and fields from 300 on count as not stored.
  d.HeaderSize = static_cast<uint32_t>(std::min<uint64_t>({headerSize, kEngineStateHeaderSize, available}));
  std::memcpy(d.Header, file.data() + offset, d.HeaderSize);
  // The parts come from the stored header alone: past it they are absent.
  const uint8_t* h = d.Header;

  // The list has its full length whatever the file holds; flags that were not stored are 0.
  d.Flags.assign(kFlagCount, 0);
  const uint32_t flagsAt = U32At(h, kFlagsAt);
  const uint32_t flagsLength = U32At(h, kFlagsAt + 4);
  if (flagsAt != 0 && flagsLength != 0 && RangeInside(flagsAt, flagsLength, file.size())) {
    uint8_t last[4] = {};
    const uint32_t bytes = std::min(flagsLength, kFlagBlockSize);
    for (uint32_t i = 0; i * 4 < bytes; ++i) {
      // A length that is no multiple of 4 gives a last flag from the bytes there are: with length
      // 6, flag 0 is a full word and flag 1 is made of two bytes and two zero bytes.
      const uint32_t n = std::min<uint32_t>(4, bytes - i * 4);
      std::memset(last, 0, sizeof last);
      std::memcpy(last, file.data() + flagsAt + 4 * i, n);
      d.Flags[i] = LeI32At(last);
    }
  }

  const uint32_t tableAt = U32At(h, kStringTableAt);
  // An incomplete last entry is dropped: a length of 20 gives two entries. The cap at kStringCount
  // keeps the indexes valid for engine.String, which EngineStateRead relies on.
  const uint64_t entries = std::min<uint64_t>(U32At(h, kStringTableAt + 4) / 8, kStringCount);
  if (tableAt != 0 && entries > 0 && RangeInside(tableAt, entries * 8, file.size())) {
    for (uint64_t i = 0; i < entries; ++i) {
      const uint8_t* e = file.data() + tableAt + 8 * i;
      std::optional<std::string> text;
      if (!TextTake(file, LeU32At(e), LeU32At(e + 4), budget, text)) break;
      // Absent texts are skipped, so the index has to be stored with each text.
      if (text) d.Strings.emplace_back(static_cast<int32_t>(i), std::move(*text));
    }
  }

  uint64_t at = U32At(h, kSoundsAt);
  // Ends at the stored count, at the end of the chain (0) or when the budget is spent, whichever
  // comes first; a count that is too large does no harm to the records already read.
  for (uint64_t i = 0, count = U32At(h, kSoundsAt + 4); i < count && at != 0 && !budget.Exceeded(); ++i) {
    uint8_t r[kSoundStateRecordSize];
    uint64_t next = 0;
    if (!ChainRecordTake(file, at, r, sizeof r, next)) break;
    SoundStateData s;
    s.Number = I32At(r, kSoundNumberAt);
    s.Playing = r[kSoundPlayingAt];
    s.Loop = r[kSoundLoopAt];
    s.Streaming = r[kSoundStreamingAt];
    std::optional<std::string> name;
    if (!TextTake(file, U32At(r, kSoundNameAt), U32At(r, kSoundNameAt + 4), budget, name)) break;
    // A sound whose name is absent is kept with an empty one.
    s.Name = name.value_or(std::string());
    s.Volume = I32At(r, kSoundVolumeAt);
    s.LoopStartIndex = I32At(r, kSoundLoopStartAt);
    d.Sounds.push_back(std::move(s));
    at = next;
  }

  at = U32At(h, kLayersAt);
  for (uint64_t i = 0, count = U32At(h, kLayersAt + 4); i < count && at != 0 && !budget.Exceeded(); ++i) {
    auto layer = std::make_unique<LayerSaveData>();
    uint64_t next = 0;
    if (!LayerSaveParse(file, at, *layer, next, budget)) break;
    d.Layers.push_back(std::move(layer));
    at = next;
  }

  // No more scripts than the stack holds.
  at = U32At(h, kScriptsAt);
  const uint64_t scripts = std::min<uint64_t>(U32At(h, kScriptsAt + 4), kScriptStackDepthMax);
  for (uint64_t i = 0; i < scripts && at != 0 && !budget.Exceeded(); ++i) {
    ScriptStateData s;
    uint64_t next = 0;
    const Taken taken = ScriptStateParse(file, at, s, next, budget, reason);
    if (taken == Taken::kAbsent) break;
    // Code that fails its check ends the parse at once, with the reason set by ScriptStateParse.
    // After a spent budget the loop ends by its condition, and the check at the end of the
    // function refuses the state.
    if (taken == Taken::kRefused && !budget.Exceeded()) return false;
    d.Scripts.push_back(std::move(s));
    at = next;
  }

  // Tells a header too short for this pair (under 84 bytes) from one that says there is no image.
  // EngineStateRead keeps the present image in the first case and releases it in the second.
  d.ParticleImageStored = d.HeaderSize >= kParticleImageAt + 8;
  // The results of these calls can be ignored, because a spent budget is caught by the last check
  // below.
  TextTake(file, U32At(h, kParticleImageAt), U32At(h, kParticleImageAt + 4), budget, d.ParticleImage);
  TextTake(file, U32At(h, kVoiceNamesAt), U32At(h, kVoiceNamesAt + 4), budget, d.PageVoiceNames);
  // A cursor name is there when its offset or its length is not 0 (a length
  // of 0: the empty name).
  std::optional<std::string>* cursors[2] = {&d.NormalCursor, &d.SelectCursor};
  for (int i = 0; i < 2; ++i) {
    const size_t pair = i == 0 ? kNormalCursorAt : kSelectCursorAt;
    const uint32_t nameAt = U32At(h, pair);
    const uint32_t nameLength = U32At(h, pair + 4);
    if (nameAt == 0 && nameLength == 0) continue;
    if (nameLength == 0) {
      cursors[i]->emplace();
    } else {
      TextTake(file, nameAt, nameLength, budget, *cursors[i]);
    }
  }
  if (budget.Exceeded()) return Refuse(reason, "parts that point at the same bytes over and over");
  return true;
}

// Moves a position onto an instruction start: the first one at or after `pc`, or the last one when
// `pc` lies behind them all. With starts at 0, 3 and 5, a `pc` of 4 gives 5 and 20 gives 5.
// Without code `pc` comes back unchanged.
int32_t ScriptPcSnap(const CompiledScript& c, int32_t pc) {
  int32_t last = -1;
  for (int32_t start = 0; start < c.CodeCount();) {
    if (start >= pc) return start;
    last = start;
    const int32_t length = c.InstructionLength(start);
    // A length of 0 or less still advances by one word, so the loop ends.
    start += length > 0 ? length : 1;
  }
  return last >= 0 ? last : pc;
}

void ScriptStateRestore(Script& script, const ScriptStateData& d, bool byNameOnly) {
  ScriptRelease(script);
  // The record does not hold this byte, and ScriptPush passes on that of the script below.
  script.subMenuScript = 0;
  // The stored code is used only if the save option allows it and ScriptStateParse accepted it;
  // otherwise the file is loaded by name.
  const bool ownCode = !byNameOnly && d.HasCode;
  if (ownCode) {
    script.name = d.Name.value_or(std::string());
    script.compiled = d.Compiled;
    script.variables.assign(static_cast<size_t>(d.Compiled.variableCount), ScriptValue{});
  } else if (d.Name && !d.Name->empty()) {
    ScriptFileLoad(script, *d.Name);
  }
  // A script loaded by name may have another number of variables than the saved one: surplus
  // stored values are dropped, and variables without a stored value stay as they are.
  const size_t n = std::min(script.variables.size(), d.Variables.size());
  for (size_t i = 0; i < n; ++i) {
    if (d.Variables[i].type == kValueInt || d.Variables[i].type == kValueText) script.variables[i] = d.Variables[i];
  }
  // Code loaded from the script file need not match the code that was saved, so the position is
  // moved to an instruction start. With the stored code the position is used as it is.
  script.pc = ownCode ? d.Pc : ScriptPcSnap(script.compiled, d.Pc);
  script.nextPc = d.NextPc;
  script.pendingTarget = d.PendingTarget;
  script.pendingFlag = d.PendingFlag;
  script.skipMode = d.SkipMode;
  script.subMenuEnable = d.SubMenuEnable;
  script.choiceId = d.ChoiceId;
  script.choiceIdSet = d.ChoiceIdSet;
  // This path bypasses ScriptFileLoad, so the read flags are fetched here, by name and code count.
  // The pointer stays null when there is no entry; the buffer belongs to the read-text store.
  if (ownCode) {
    uint8_t* flags = nullptr;
    script.readFlags = nullptr;
    if (AlreadyDataEntryGet(AlreadyDataListGet(), script.name, script.compiled.CodeCount(), &flags)) {
      script.readFlags = flags;
    }
  }
}

void EngineStateRead(ScriptEngine& engine, const EngineStateData& d) {
  Application& app = ApplicationGet();
  // The settings: the stored header over the engine's own of now, so that
  // those past a shorter stored header keep their values.
  uint8_t h[kEngineStateHeaderSize] = {};
  {
    HeaderValues now;
    {
      Lock hold(GraphicsLockGet());
      now.particles = ParticleStateStore();
      std::copy(std::begin(EffectLayerTable), std::end(EffectLayerTable), now.effectLayers.begin());
    }
    now.drawingSuspended = engine.LoadedDuringDrawStop != 0;
    // Must run before Init and the changes below, as it captures the present values. With a stored
    // header of 300 bytes, for example, the key-wait buttons at 340 come from the engine, while
    // the fields before 300 come from the file.
    HeaderValuesPut(engine, now, h);
    std::memcpy(h, d.Header, d.HeaderSize);
  }

  // Resets the choice transition and the key-wait icon switch among others; both are set again
  // from `h` further down, so Init has to come first.
  engine.Init();
  // Only the track and loop values are set in this function; it does not start the CD.
  engine.CDTrack = I32At(h, kCDTrackAt);
  engine.CDLoop = I32At(h, kCDLoopAt);
  std::copy(d.Flags.begin(), d.Flags.begin() + std::min<size_t>(d.Flags.size(), engine.Flag.size()),
            engine.Flag.begin());
  for (std::string& s : engine.String) {
    // Strings that were not stored must end up empty, so all are cleared before the stored ones
    // are set.
    s.clear();
    s.shrink_to_fit();
  }
  for (const auto& [index, text] : d.Strings) engine.String[index] = text;

  // The sounds of now fade out while the scene is rebuilt.
  {
    Lock hold(SoundLockGet());
    for (const std::shared_ptr<SoundObject>& s : engine.SoundManager.Sounds) {
      s->FadeTarget = 0;
      // Falls in proportion to the volume: 1000 gives -2.0. The rate must not be 0, which
      // elsewhere means that no fade is running, and a silent sound would give just that.
      s->FadeRate = SoundFadeRateNonZero(-s->Volume * 0.002);
      s->StopAfterFade = 1;
      s->DeleteAfterFade = 1;
    }
  }
  if (engine.LayerList != nullptr) LayersRestore(engine, d, I32At(h, kTextWindowAt));
  // Comes after the layers, so the old sounds can fade during that work; what is left of them is
  // deleted at its start.
  SoundsRestore(engine, d);

  // The first record is the bottom script, so pushing in this order rebuilds the stack with the
  // last one on top.
  for (const ScriptStateData& s : d.Scripts) {
    Script* script = ScriptPush(engine);
    // A null means that the stack is at its depth limit and the game is being ended; the remaining
    // scripts are not pushed.
    if (script == nullptr) break;
    ScriptStateRestore(*script, s, app.SaveDataWithoutScriptData);
  }

  app.SaveEnable = U32At(h, kSaveEnableAt) != 0;
  app.LoadEnable = U32At(h, kLoadEnableAt) != 0;
  engine.ChoiceTransitionType = I32At(h, kChoiceTypeAt);
  engine.ChoiceTransitionTime = I32At(h, kChoiceTimeAt);
  {
    Lock hold(GraphicsLockGet());
    // A stored header without an image name only releases the present image; a header too short
    // for the field leaves it alone.
    if (d.ParticleImageStored) {
      ParticleSurface.SurfaceRelease();
      if (d.ParticleImage && !d.ParticleImage->empty()) ParticleSurface.SurfaceLoad(*d.ParticleImage);
    }
    ParticleStateRecord particles;
    particles.Area = {I32At(h, kParticleAreaAt), I32At(h, kParticleAreaAt + 4), I32At(h, kParticleAreaAt + 8),
                      I32At(h, kParticleAreaAt + 12)};
    particles.Kind = I32At(h, kParticleKindAt);
    particles.Interval = I32At(h, kParticleIntervalAt);
    particles.Countdown = I32At(h, kParticleCountdownAt);
    ParticleStateRestore(particles);
    for (int i = 0; i < kEffectLayerCount; ++i) EffectLayerTable[i] = I32At(h, kEffectLayersAt + 4 * i);
  }
  for (int i = 0; i < kSelectModeSettingCount; ++i) app.SelectModeSettings[i] = I32At(h, kSelectModeAt[i]);
  for (int i = 0; i < kSelectPositionSettingCount; ++i) {
    app.SelectPositionSettings[i] = I32At(h, kSelectPositionAt + 4 * i);
  }
  engine.SelectButtonFlagWord = I32At(h, kSelectButtonsAt);
  engine.MouseSelectButtonFlagWord = I32At(h, kMouseSelectButtonsAt);
  engine.KeyWaitButtonFlagWord = I32At(h, kKeyWaitButtonsAt);
  const uint32_t now = timeGetTime();
  // Undoes the subtraction in HeaderValuesPut with the clock of now; the unsigned sum wraps back
  // to the right value for timers that lay before the save.
  for (int i = 0; i < kScriptTimerCount; ++i) app.ScriptTimerTable[i] = U32At(h, kTimersAt + 4 * i) + now;
  TteTime = U32At(h, kTteTimeAt);
  // Keeps whether drawing was suspended at the time of the save. It is also the value
  // HeaderValuesPut gets above as the default for a header too short to hold it.
  engine.LoadedDuringDrawStop = U32At(h, kDrawingSuspendedAt) != 0 ? 1 : 0;
  engine.PageVoiceNames = d.PageVoiceNames.value_or(std::string());
  engine.KeyWaitIconEnabled = h[kKeyWaitIconAt] != 0 ? 1 : 0;
  // The pattern and the cursors are taken from the file only when the matching Application option
  // is on; otherwise this function leaves them as they are.
  if (app.SaveDataIntoKeyWaitIconNumber) engine.KeyWaitIconPattern = I32At(h, kKeyWaitPatternAt);
  if (app.SaveDataIntoMouseCursor) CursorsRestore(d);
  for (int i = 0; i < 2; ++i) app.EngineStateExtraBytes[i] = U32At(h, kExtraByteAt[i]) != 0 ? 1 : 0;
}

}  // namespace kiru
