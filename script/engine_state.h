// The engine-state block of a save file: everything that lets the game go
// on where it was saved. All numbers are little-endian; every offset counts
// from the first byte of the save file, not of the block.
//
// EngineStateHeader, 344 bytes (offsets in the header):
//     0 u32 header size (344)            152 i32 SelectModeSettings word 1
//     8 i32 TextWindowNumber             156 i32 word 2, 160 word 5, 164 word 6, 168 word 7
//    12 i32 CD track, 16 CD play mode    172 5 x i32 SelectPositionSettings words 1 to 5
//    20 u32 Flag offset, 24 its length   192 u32 Select ButtonFlagWord
//    28 u32 first sound, 32 count        196 u32 MouseSelect ButtonFlagWord
//    36 u32 first layer, 40 count        200 16 x i32 timers: start minus the time of saving
//    44 u32 first script, 48 count       264 i32 TteTime
//    52 u32 SaveEnable, 56 LoadEnable    272 u32 String table offset, 276 its length
//    68 i32 choice transition type       288 u32 drawing suspended when saved
//    72 i32 choice transition time       292 u32 page voice names offset, 296 length
//    76 u32 particle image name, 80 len  300 u8  KeyWaitIconEnabled
//    84 4 x i32 ParticleArea             304 i32 SelectModeSettings word 3, 308 word 4
//   100 i32 ParticleKind                 312 i32 KeyWaitIconPattern
//   104 10 x i32 EffectLayerTable        316 u32 normal cursor name, 320 length
//   144 i32 ParticleInterval             324 u32 select cursor name, 328 length
//   148 i32 ParticleCountdown            332 u32, 336 u32 EngineStateExtraBytes
//                                        340 u32 KeyWait ButtonFlagWord
// Body: the header, the 65536 Flags, the String texts (text, NUL, one more
// zero), the String table (65536 x {offset, length = text length + 2}), the
// sound records each followed by its name, the layer records, the script
// states from the bottom of the stack up, the particle image's name, the
// page's voice names, the two cursor names.
//
// SoundStateRecord, 32 bytes: 0 size, 4 end (next record), 8 SoundNumber,
// 12 u8 Playing (0 while a fade stops it), 13 u8 Loop, 14 u8 Streaming,
// 16 name offset, 20 its length with the NUL, 24 Volume (a running fade's
// target), 28 LoopStartIndex.
//
// ScriptStateHeader, 80 bytes: 0 size, 4 end (next script state), 8 name
// offset, 12 its length, 16 code offset, 20 code words, 24 item offset,
// 28 items, 32 pool offset, 36 pool bytes (16 to 39 all 0 when scripts are
// saved by name only), 40 pc, 44 next pc, 48 pending target, 52 u8 pending
// flag, 56 skip mode, 60 sub-menu enable, 64 variable table offset,
// 68 variables, 72 choice id set, 76 choice id. Then the name, the code, the
// items, the pool, the string variables' texts (text, NUL, zero) and the
// variable table: 12 bytes each {type, value or text offset, length}.
//
// Reading is two steps: EngineStateParse takes the block and everything it
// points at out of the file image into an EngineStateData, which changes
// nothing; EngineStateRead then restores the engine from it. Parts that do
// not lie inside the file are absent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/layer_save.h"
#include "script/compiled_script.h"
#include "script/script_value.h"
#include "shell/application.h"

namespace kiru {

class ScriptEngine;
struct Script;

inline constexpr uint32_t kEngineStateHeaderSize = 344;
inline constexpr uint32_t kSoundStateRecordSize = 32;
inline constexpr uint32_t kScriptStateHeaderSize = 80;
inline constexpr uint32_t kScriptVariableRecordSize = 12;
inline constexpr uint32_t kFlagBlockSize = 65536 * 4;
inline constexpr uint32_t kStringTableSize = 65536 * 8;

// One stored sound (the fields past a shorter stored record are 0).
struct SoundStateData {
  int32_t Number = 0;
  uint8_t Playing = 0;
  uint8_t Loop = 0;
  uint8_t Streaming = 0;
  std::string Name;
  int32_t Volume = 0;
  int32_t LoopStartIndex = 0;
};

// One stored script (the fields past a shorter stored header are 0).
struct ScriptStateData {
  std::optional<std::string> Name;
  // The script's own code, when it was stored with it (code words, items
  // and pool all present and inside the file); checked as a compiled file is.
  bool HasCode = false;
  CompiledScript Compiled;
  int32_t Pc = 0;
  int32_t NextPc = 0;
  int32_t PendingTarget = 0;
  uint8_t PendingFlag = 0;
  int32_t SkipMode = 0;
  uint8_t SubMenuEnable = 0;
  int32_t ChoiceIdSet = 0;
  int32_t ChoiceId = 0;
  // The stored values (none when the table does not lie inside the file);
  // types other than 1 and 2, and texts outside the file, as none.
  std::vector<ScriptValue> Variables;
};

// A whole stored block. The settings are taken from the header when the
// engine is restored, over a header of the engine's values of then.
struct EngineStateData {
  uint8_t Header[kEngineStateHeaderSize] = {};           // the stored bytes, zero past them
  uint32_t HeaderSize = 0;                               // how many were stored (at most 344)
  std::vector<int32_t> Flags;                            // 65536 (zero past the stored array or without one)
  std::vector<std::pair<int32_t, std::string>> Strings;  // index and text of each stored String
  std::vector<SoundStateData> Sounds;
  std::vector<std::unique_ptr<LayerSaveData>> Layers;
  std::vector<ScriptStateData> Scripts;
  bool ParticleImageStored = false;  // the stored header holds the particle image's name pair
  std::optional<std::string> ParticleImage;
  std::optional<std::string> PageVoiceNames;
  std::optional<std::string> NormalCursor;
  std::optional<std::string> SelectCursor;
};

// Appends the block for the engine's present state at the end of `file`
// (the save file being built). Takes the sound lock for the sound records
// and the GraphicsLock for the layer records, never both at once; may run on
// the window thread while the game thread is held at its pause event.
void EngineStateWrite(ScriptEngine& engine, std::vector<uint8_t>& file);

// Appends one script state (name only when `byNameOnly`).
void ScriptStateWrite(const Script& script, std::vector<uint8_t>& file, bool byNameOnly);

// Takes the block at (offset, length) of the file image and everything it
// points at: the first (header size) bytes of the header, at most 344; the
// Flags, the String table and texts, the names; the sound, layer and script
// records along their chains (a chain ends at a record outside the file, or
// where its end offset does not lead past the record), at most the stored
// count, and at most 10000 scripts, as many as the stack holds; the scripts'
// own code checked as a compiled file is. A part that does not lie inside the
// file is absent; a text ends at its first NUL or its stored length. False,
// with a short reason, only for a block that does not lie inside the file, a
// script's own code that is no compiled script, and parts that point at the
// same bytes over and over (more than the file holds).
bool EngineStateParse(std::span<const uint8_t> file, uint64_t offset, uint64_t length, EngineStateData& out,
                      std::string* reason = nullptr);

// Restores the engine from a parsed block: variables, the scene (holding the
// GraphicsLock), the sounds (holding the sound lock), the script stack (it
// must be empty; scripts stored by name, or all of them when
// SaveDataWithoutScriptData is set, are loaded again from their files with
// their program counters snapped to an instruction) and the settings. The
// settings come from the stored header read over a header of the engine's
// settings as they are, so those past a shorter stored header keep their
// values.
void EngineStateRead(ScriptEngine& engine, const EngineStateData& data);

// Fills a freshly pushed script from its stored state.
void ScriptStateRestore(Script& script, const ScriptStateData& data, bool byNameOnly);

// The instruction start a program counter is snapped to in a script loaded
// again from its file: the first start at or after it, else the last start
// of the code (an empty script keeps it).
int32_t ScriptPcSnap(const CompiledScript& compiled, int32_t pc);

}  // namespace kiru
