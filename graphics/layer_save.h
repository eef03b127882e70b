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
// A save is read in two steps, so that a damaged file changes nothing:
// LayerSaveParse checks one layer's record and everything it points at and
// turns it into a LayerSaveData; LayerSaveRead then restores a layer from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/surface.h"

namespace kiru {

inline constexpr uint32_t kSpriteSaveRecordSize = 120;

// One stored sprite (only slots of a kind other than 0 are kept: the others
// are not restored).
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

// One stored layer.
struct LayerSaveData {
  // The stored record, zero past the size it was stored with.
  uint8_t Record[kLayerSaveRecordSize] = {};
  int32_t Number = 0;
  int32_t ImageKind = 0;
  int32_t X = 0;
  int32_t Y = 0;
  uint8_t Visible = 0;
  int32_t FontSlot = 0;
  int32_t TextColor = 0;
  int32_t CursorX = 0;
  int32_t CursorY = 0;
  ScreenRect TextRect;
  int32_t KeyWaitIconX = 0;
  int32_t KeyWaitIconY = 0;
  int32_t KeyWaitIconType = 0;
  std::optional<std::string> ImageName;
  std::optional<std::string> MaskName;
  int32_t Transmittance = 0;
  uint8_t HistoryRecorded = 0;
  int32_t TextStyle = 0;
  int32_t ShadowColor = 0;
  int32_t BorderColor = 0;
  int32_t ScrollMode = 0;
  double ScrollVX = 0;
  double ScrollVY = 0;
  uint8_t Scaled = 0;
  double ScaleX = 0;
  double ScaleY = 0;
  int32_t ScaleCenterX = 0;
  int32_t ScaleCenterY = 0;
  uint8_t ScaleAnimating = 0;
  double ScaleRateX = 0;
  double ScaleRateY = 0;
  double ScaleTargetX = 0;
  double ScaleTargetY = 0;
  double Angle = 0;
  int32_t RotateCenterX = 0;
  int32_t RotateCenterY = 0;
  int32_t RotateMode = 0;
  double RotateRate = 0;
  int32_t RotateTarget = 0;
  int32_t SpriteSlotCount = 0;          // slots stored, empty ones included
  std::vector<SpriteSaveData> Sprites;  // the stored sprites of a kind other than 0, in slot order
};

// Appends the layer at the end of `file` (the save file being built, so its
// size is the file position): the record, the file names, the sprite texts
// and cells, then the sprite records; the record's second word is the end.
// `list` is where the sources of kind-1 sprites are looked up (may be null).
// The caller holds the GraphicsLock.
void LayerSaveWrite(const LayerList* list, const GraphicLayer& layer, std::vector<uint8_t>& file);

// Checks the layer record at `offset` of the file image: the record and its
// sprite records lie inside the block [blockStart, blockEnd), the layer's end
// lies past its record and inside the block, every text
// and cell array lies inside the file with its NUL, the image kind is one an
// image can have, the sprite count is 0 to 1000, sprite kinds are known, text
// glyphs use font slots 0 to 9, and each cell array is a whole number of
// records whose cell index and jumps lie inside it. A shorter stored record
// is read as zeros past its size. False (with a short reason) for a record
// that fails; `end` receives the layer's end offset.
bool LayerSaveParse(std::span<const uint8_t> file, uint64_t offset, uint64_t blockStart, uint64_t blockEnd,
                    LayerSaveData& out, uint64_t& end, std::string* reason = nullptr);

// Restores a layer in place from its stored data: the image (kept when the
// layer already shows the same files and neither it nor the record is
// scrolled, scaled or rotated; otherwise loaded again), then the stored
// fields (a running fade comes back as finished), then the sprites rebuilt
// by kind. The stored image kind wins when the loaded image has the planes
// it needs. `list` is the layer's list (the sources of kind-1 sprites are
// found or made in it). The caller holds the GraphicsLock.
void LayerSaveRead(LayerList& list, GraphicLayer& layer, const LayerSaveData& data);

}  // namespace kiru
