// Layer save records: a layer of the scene as a save file stores it.
//
// For every layer a save file holds a 280-byte LayerSaveRecord, followed by
// the layer's file names, its sprites' texts and cell arrays and one 120-byte
// SpriteSaveRecord per sprite slot. Every number is little-endian and every
// offset counts from the first byte of the save file. The records are written
// field by field (never by copying a struct), doubles as their IEEE bits.
//
// LayerSaveRecord (offsets in the record):
//     0 u32 record size (280)        116 i32 transmittance (a fade's target)
//     4 u32 end of this layer's data 120 u8  HistoryRecorded
//     8 i32 Number                   124 i32 TextStyle
//    12 i32 image kind               128 i32 ShadowColor
//    32 i32 X, 36 Y (truncated)      132 i32 BorderColor
//    40 u8  Visible                  136 i32 ScrollMode
//    44 i32 FontSlot                 144 f64 ScrollVX, 152 ScrollVY
//    48 i32 TextColor                160 u8  Scaled
//    52 i32 CursorX, 56 CursorY      168 f64 ScaleX, 176 ScaleY
//    60 4 x i32 TextRect             184 i32 ScaleCenterX, 188 ScaleCenterY
//    76 i32 KeyWaitIconX, 80 Y       192 u8  ScaleAnimating
//    84 i32 KeyWaitIconType          200 f64 ScaleRateX, 208 ScaleRateY
//    92 u32 image name offset        216 f64 ScaleTargetX, 224 ScaleTargetY
//    96 u32 its length with the NUL  232 f64 Angle
//   100 u32 mask name offset         240 i32 RotateCenterX, 244 RotateCenterY
//   104 u32 its length with the NUL  248 i32 RotateMode
//   108 u32 first sprite record      256 f64 RotateRate
//   112 i32 sprite slot count        264 i32 RotateTarget
// The other bytes are reserved (written 0).
//
// SpriteSaveRecord (an empty slot: all zero but its size):
//     0 u32 record size (120)        64 i32 FontSlot (glyph number of kinds 4, 5)
//     8 i32 Kind                     68 i32 TextColor
//    12 u8  Visible                  72 i32 Character
//    16 i32 X, 20 Y, 24 W, 28 H      76 i32 CellIndex
//    32 4 x i32 SourceRect           80 i32 Sequence
//    48 i32 CellTime                 84 u32 text offset, 88 its length with the NUL
//    52 i32 layer whose image it     92 i32 ScriptNumber
//           shows (-1: none)         96 u8  Numbered
//    56 i32 AnimMode                100 i32 TextStyle, 104 ShadowColor, 108 BorderColor
//    60 2 bytes CharCode            112 u32 cells offset, 116 their size (count x 32)
//
// A save is read in two steps, so that a file that cannot be loaded changes
// nothing: LayerSaveParse takes one layer's record and everything it points
// at out of the file image into a LayerSaveData; LayerSaveRead then restores
// a layer from it. Parts that do not lie inside the file are absent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/surface.h"
#include "shell/file_image.h"

namespace kiru {

inline constexpr uint32_t kSpriteSaveRecordSize = 120;

// One stored sprite (only slots of a kind other than 0 are kept: the others
// are not restored). The fields past a shorter stored record are 0, as a new
// sprite has them.
struct SpriteSaveData {
  int32_t Kind = 0;
  uint8_t Visible = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t W = 0;
  int32_t H = 0;
  ScreenRect SourceRect;
  int32_t CellTime = 0;
  int32_t SourceLayer = -1;  // kind 1: the layer whose image it shows
  int32_t AnimMode = 0;
  uint8_t CharCode[2] = {0, 0};
  int32_t FontSlot = 0;
  int32_t TextColor = 0;
  int32_t Character = 0;
  int32_t CellIndex = 0;
  int32_t Sequence = 0;
  std::optional<std::string> Text;
  int32_t ScriptNumber = 0;
  uint8_t Numbered = 0;
  int32_t TextStyle = 0;
  int32_t ShadowColor = 0;
  int32_t BorderColor = 0;
  std::vector<CellRecord> Cells;
};

// One stored layer: its record as stored (the fields are taken from it when
// the layer is restored, over the record of the layer as it is then), and
// what the record points at.
struct LayerSaveData {
  uint8_t Record[kLayerSaveRecordSize] = {};  // the stored bytes, zero past them
  uint32_t RecordSize = 0;                    // how many were stored (at most 280)
  int32_t Number = 0;
  std::optional<std::string> ImageName;
  std::optional<std::string> MaskName;
  std::vector<SpriteSaveData> Sprites;  // the stored sprites of a kind other than 0, in slot order
};

// Appends the layer at the end of `file` (the save file being built, so its
// size is the file position): the record, the file names, the sprite texts
// and cells, then the sprite records; the record's second word is the end.
// `list` is where the sources of kind-1 sprites are looked up (may be null).
// The caller holds the GraphicsLock.
void LayerSaveWrite(const LayerList* list, const GraphicLayer& layer, std::vector<uint8_t>& file);

// Takes the layer record at `offset` of the file image: the first (record
// size) bytes of it, at most 280, and what they point at: the file names,
// and the sprite records from the stored offset, stepping by each one's
// size, at most 1000 of them; a sprite record, text or cell array that does
// not lie inside the file is absent (the sprite walk ends at the first
// record outside it), a text ends at its first NUL or its stored length,
// cells are whole 32-byte records. Every part copied is taken from
// `budget`. False when the record does not lie inside the file (or the
// budget ran out); `next` receives the end offset, where the next record
// starts, or 0 when it does not lie past this record (the chain ends here).
bool LayerSaveParse(std::span<const uint8_t> file, uint64_t offset, LayerSaveData& out, uint64_t& next,
                    FileImageBudget& budget);

// Restores a layer in place from its stored data. The layer's record buffer
// is filled from the layer as it is, the stored bytes go over it, and every
// field is restored from the buffer, so fields past a shorter stored record
// keep their values. The image is kept when the layer already shows the
// same files and neither it nor the record is scrolled, scaled or rotated,
// otherwise loaded again; the stored image kind then wins, unless it is one
// that draws planes the image lacks. A running fade comes back as finished;
// the sprites are rebuilt by kind. `list` is the layer's list (the sources
// of kind-1 sprites are found or made in it). The caller holds the
// GraphicsLock.
void LayerSaveRead(LayerList& list, GraphicLayer& layer, const LayerSaveData& data);

}  // namespace kiru
