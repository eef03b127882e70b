/*
 * Turns a layer and its sprites into bytes appended to a save file, and turns such bytes back into
 * a live layer. Writing goes through LayerRecordFill and SpriteRecordFill, which put fields at
 * fixed offsets, while texts and cells are appended first so that the records can name their
 * positions. Reading has two stages that meet in LayerSaveData: LayerSaveParse checks ranges and
 * spends the budget without touching a layer, and LayerSaveRead then changes the layer without
 * needing the file. LayerRecordFill serves both directions, since a restore starts from the
 * layer's present state. The caller follows the chain of layers through the end position stored in
 * each record.
 */
#include "graphics/layer_save.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "graphics/compose.h"
#include "graphics/sprite.h"
#include "platform/byte_order.h"
#include "platform/saturate.h"

namespace kiru {

namespace {

// Field offsets of the layer record.
constexpr size_t kLayerEndAt = 4;
// These offsets are the file format. Writer and reader share them, so moving one makes records
// already saved read back wrongly. A one-byte flag uses just the first byte of its four-byte
// place, and doubles sit at multiples of 8.
constexpr size_t kLayerNumberAt = 8;
constexpr size_t kLayerKindAt = 12;
constexpr size_t kLayerXAt = 32;
constexpr size_t kLayerYAt = 36;
constexpr size_t kLayerVisibleAt = 40;
constexpr size_t kLayerFontSlotAt = 44;
constexpr size_t kLayerTextColorAt = 48;
constexpr size_t kLayerCursorXAt = 52;
constexpr size_t kLayerCursorYAt = 56;
constexpr size_t kLayerTextRectAt = 60;
constexpr size_t kLayerIconXAt = 76;
constexpr size_t kLayerIconYAt = 80;
constexpr size_t kLayerIconTypeAt = 84;
// A variable-length part takes two words: its position here and its length 4 bytes further on. The
// mask name and the sprite's text and cells follow the same pattern.
constexpr size_t kLayerImageNameAt = 92;
constexpr size_t kLayerMaskNameAt = 100;
constexpr size_t kLayerSpritesAt = 108;
constexpr size_t kLayerSpriteCountAt = 112;
constexpr size_t kLayerTransmittanceAt = 116;
constexpr size_t kLayerHistoryAt = 120;
constexpr size_t kLayerTextStyleAt = 124;
constexpr size_t kLayerShadowAt = 128;
constexpr size_t kLayerBorderAt = 132;
constexpr size_t kLayerScrollModeAt = 136;
constexpr size_t kLayerScrollVXAt = 144;
constexpr size_t kLayerScrollVYAt = 152;
constexpr size_t kLayerScaledAt = 160;
constexpr size_t kLayerScaleXAt = 168;
constexpr size_t kLayerScaleYAt = 176;
constexpr size_t kLayerScaleCenterXAt = 184;
constexpr size_t kLayerScaleCenterYAt = 188;
constexpr size_t kLayerScaleAnimatingAt = 192;
constexpr size_t kLayerScaleRateXAt = 200;
constexpr size_t kLayerScaleRateYAt = 208;
constexpr size_t kLayerScaleTargetXAt = 216;
constexpr size_t kLayerScaleTargetYAt = 224;
constexpr size_t kLayerAngleAt = 232;
constexpr size_t kLayerRotateCenterXAt = 240;
constexpr size_t kLayerRotateCenterYAt = 244;
constexpr size_t kLayerRotateModeAt = 248;
constexpr size_t kLayerRotateRateAt = 256;
constexpr size_t kLayerRotateTargetAt = 264;

// Field offsets of the sprite record.
constexpr size_t kSpriteKindAt = 8;
constexpr size_t kSpriteVisibleAt = 12;
constexpr size_t kSpriteXAt = 16;
constexpr size_t kSpriteYAt = 20;
constexpr size_t kSpriteWAt = 24;
constexpr size_t kSpriteHAt = 28;
constexpr size_t kSpriteSourceAt = 32;
constexpr size_t kSpriteCellTimeAt = 48;
constexpr size_t kSpriteSourceLayerAt = 52;
constexpr size_t kSpriteAnimModeAt = 56;
constexpr size_t kSpriteCharCodeAt = 60;
constexpr size_t kSpriteFontSlotAt = 64;
constexpr size_t kSpriteTextColorAt = 68;
constexpr size_t kSpriteCharacterAt = 72;
constexpr size_t kSpriteCellIndexAt = 76;
constexpr size_t kSpriteSequenceAt = 80;
constexpr size_t kSpriteTextAt = 84;
constexpr size_t kSpriteScriptNumberAt = 92;
constexpr size_t kSpriteNumberedAt = 96;
constexpr size_t kSpriteTextStyleAt = 100;
constexpr size_t kSpriteShadowAt = 104;
constexpr size_t kSpriteBorderAt = 108;
constexpr size_t kSpriteCellsAt = 112;

// Eight 32-bit fields, as AppendCells writes them and CellsTake reads them; a field added to one
// must be added to the other and counted here.
constexpr uint32_t kCellRecordSize = 32;

// The cast keeps the bit pattern, so -1 is stored as four FF bytes and LeI32At gives -1 again.
void I32Put(uint8_t* record, size_t at, int32_t v) { LeU32Put(record + at, static_cast<uint32_t>(v)); }
// Takes 64 bits so that file positions and sizes can be passed as they are; the record keeps the
// low 32.
void U32Put(uint8_t* record, size_t at, uint64_t v) { LeU32Put(record + at, static_cast<uint32_t>(v)); }
void RectPut(uint8_t* record, size_t at, const ScreenRect& r) {
  I32Put(record, at, r.left);
  I32Put(record, at + 4, r.top);
  I32Put(record, at + 8, r.right);
  I32Put(record, at + 12, r.bottom);
}

int32_t I32At(const uint8_t* record, size_t at) { return LeI32At(record + at); }
uint32_t U32At(const uint8_t* record, size_t at) { return LeU32At(record + at); }
ScreenRect RectAt(const uint8_t* record, size_t at) {
  return {I32At(record, at), I32At(record, at + 4), I32At(record, at + 8), I32At(record, at + 12)};
}

// Appends bytes and gives the file position they start at.
uint64_t Append(std::vector<uint8_t>& file, const void* data, size_t size) {
  const uint64_t at = file.size();
  const auto* p = static_cast<const uint8_t*>(data);
  file.insert(file.end(), p, p + size);
  return at;
}

// A text with its NUL: its position and stored length.
struct Placed {
  // Zero in both means that nothing was stored. No real part can start at 0, because
  // LayerSaveWrite reserves the layer record before it appends anything.
  uint64_t offset = 0;
  uint64_t length = 0;
};

// An empty text still takes one byte and has length 1, so it comes back as present but empty,
// while an absent text has length 0. "abc" appended at position 1000 gives offset 1000 and length
// 4.
Placed AppendText(std::vector<uint8_t>& file, const std::string& text) {
  Placed p;
  p.offset = Append(file, text.c_str(), text.size() + 1);
  p.length = text.size() + 1;
  return p;
}

Placed AppendCells(std::vector<uint8_t>& file, const std::vector<CellRecord>& cells) {
  Placed p;
  p.offset = file.size();
  p.length = static_cast<uint64_t>(cells.size()) * kCellRecordSize;
  // Grown once for all cells, and the output pointer is taken only afterwards, because growing the
  // vector may move its bytes. Two cells add 64 bytes.
  file.resize(file.size() + p.length);
  uint8_t* out = file.data() + p.offset;
  for (const CellRecord& c : cells) {
    // The order here is the stored order; CellsTake reads the same fields at steps of 4.
    for (int32_t v : {c.X, c.Y, c.Width, c.Height, c.Duration, c.Mode, c.Unused, c.Type}) {
      LeU32Put(out, static_cast<uint32_t>(v));
      out += 4;
    }
  }
  return p;
}

// A pointer means nothing in a file, so a sprite's source is stored as the number of the layer
// that has this very Surface as its Image. The match is by address, not by content. A surface that
// belongs to no layer of the list, such as one made for a glyph, gives -1.
int32_t SourceLayerNumber(const LayerList* list, const Surface* surface) {
  if (list == nullptr || surface == nullptr) return -1;
  for (const GraphicLayer* l = list->Head; l != nullptr; l = l->Next) {
    if (&l->Image == surface) return l->Number;
  }
  return -1;
}

// Expects a zeroed buffer, since the reserved bytes are not written here. The text and cells must
// already be in the file, for their positions are copied in as given. Fields are stored alike for
// every kind; SpriteRebuild decides which of them matter.
void SpriteRecordFill(uint8_t* r, const LayerList* list, const Sprite& s, const Placed& text, const Placed& cells) {
  U32Put(r, 0, kSpriteSaveRecordSize);
  I32Put(r, kSpriteKindAt, s.Kind);
  r[kSpriteVisibleAt] = s.Visible;
  I32Put(r, kSpriteXAt, s.X);
  I32Put(r, kSpriteYAt, s.Y);
  I32Put(r, kSpriteWAt, s.W);
  I32Put(r, kSpriteHAt, s.H);
  RectPut(r, kSpriteSourceAt, s.SourceRect);
  I32Put(r, kSpriteCellTimeAt, s.CellTime);
  I32Put(r, kSpriteSourceLayerAt, SourceLayerNumber(list, s.Surface));
  I32Put(r, kSpriteAnimModeAt, s.AnimMode);
  r[kSpriteCharCodeAt] = s.CharCode[0];
  r[kSpriteCharCodeAt + 1] = s.CharCode[1];
  I32Put(r, kSpriteFontSlotAt, s.FontSlot);
  I32Put(r, kSpriteTextColorAt, s.TextColor);
  I32Put(r, kSpriteCharacterAt, s.Character);
  I32Put(r, kSpriteCellIndexAt, s.CellIndex);
  I32Put(r, kSpriteSequenceAt, s.Sequence);
  U32Put(r, kSpriteTextAt, text.offset);
  U32Put(r, kSpriteTextAt + 4, text.length);
  I32Put(r, kSpriteScriptNumberAt, s.ScriptNumber);
  r[kSpriteNumberedAt] = s.Numbered;
  I32Put(r, kSpriteTextStyleAt, s.TextStyle);
  I32Put(r, kSpriteShadowAt, s.ShadowColor);
  I32Put(r, kSpriteBorderAt, s.BorderColor);
  U32Put(r, kSpriteCellsAt, cells.offset);
  U32Put(r, kSpriteCellsAt + 4, cells.length);
}

// Leaves the end, name and sprite words alone: LayerSaveWrite fills them once the positions are
// known, and LayerSaveRead does not look at them. A field added here needs its counterpart in
// LayerSaveRead.
void LayerRecordFill(uint8_t* r, const GraphicLayer& layer) {
  U32Put(r, 0, kLayerSaveRecordSize);
  I32Put(r, kLayerNumberAt, layer.Number);
  I32Put(r, kLayerKindAt, layer.Image.Kind);
  // The fraction is lost: a layer at 10.75 comes back at 10.
  I32Put(r, kLayerXAt, TruncInt32(layer.X));
  I32Put(r, kLayerYAt, TruncInt32(layer.Y));
  r[kLayerVisibleAt] = layer.Visible;
  I32Put(r, kLayerFontSlotAt, layer.FontSlot);
  I32Put(r, kLayerTextColorAt, layer.TextColor);
  I32Put(r, kLayerCursorXAt, layer.CursorX);
  I32Put(r, kLayerCursorYAt, layer.CursorY);
  RectPut(r, kLayerTextRectAt, layer.TextRect);
  I32Put(r, kLayerIconXAt, layer.KeyWaitIconX);
  I32Put(r, kLayerIconYAt, layer.KeyWaitIconY);
  I32Put(r, kLayerIconTypeAt, layer.KeyWaitIconType);
  // A fade in progress is stored by where it ends. With Transmittance 100, FadeTarget 255 and a
  // nonzero FadeRate, 255 is written; with FadeRate 0 it is 100.
  I32Put(r, kLayerTransmittanceAt, TruncInt32(layer.FadeRate != 0 ? layer.FadeTarget : layer.Transmittance));
  r[kLayerHistoryAt] = layer.HistoryRecorded;
  I32Put(r, kLayerTextStyleAt, layer.TextStyle);
  I32Put(r, kLayerShadowAt, layer.ShadowColor);
  I32Put(r, kLayerBorderAt, layer.BorderColor);
  I32Put(r, kLayerScrollModeAt, layer.ScrollMode);
  LeF64Put(r + kLayerScrollVXAt, layer.ScrollVX);
  LeF64Put(r + kLayerScrollVYAt, layer.ScrollVY);
  r[kLayerScaledAt] = layer.Scaled;
  LeF64Put(r + kLayerScaleXAt, layer.ScaleX);
  LeF64Put(r + kLayerScaleYAt, layer.ScaleY);
  I32Put(r, kLayerScaleCenterXAt, layer.ScaleCenterX);
  I32Put(r, kLayerScaleCenterYAt, layer.ScaleCenterY);
  r[kLayerScaleAnimatingAt] = layer.ScaleAnimating;
  LeF64Put(r + kLayerScaleRateXAt, layer.ScaleRateX);
  LeF64Put(r + kLayerScaleRateYAt, layer.ScaleRateY);
  LeF64Put(r + kLayerScaleTargetXAt, layer.ScaleTargetX);
  LeF64Put(r + kLayerScaleTargetYAt, layer.ScaleTargetY);
  LeF64Put(r + kLayerAngleAt, layer.Angle);
  I32Put(r, kLayerRotateCenterXAt, layer.RotateCenterX);
  I32Put(r, kLayerRotateCenterYAt, layer.RotateCenterY);
  I32Put(r, kLayerRotateModeAt, layer.RotateMode);
  LeF64Put(r + kLayerRotateRateAt, layer.RotateRate);
  I32Put(r, kLayerRotateTargetAt, layer.RotateTarget);
}

// A stored text taken from the budget: absent when it does not lie inside
// the file. False when the budget ran out.
bool TextTake(std::span<const uint8_t> file, uint64_t offset, uint64_t length, FileImageBudget& budget,
              std::optional<std::string>& out) {
  out.reset();
  // An absent text is no failure, so the result is true with `out` empty. The range is checked
  // before the budget, so a length reaching past the file costs nothing.
  if (offset == 0 || length == 0 || !RangeInside(offset, length, file.size())) return true;
  // Paid before the string is made, so a refused text allocates nothing.
  if (!budget.Take(length)) return false;
  out = FileImageText(file, offset, length);
  return true;
}

// Stored cells: whole 32-byte records (a remainder is left out); absent
// when they do not lie inside the file. False when the budget ran out.
bool CellsTake(std::span<const uint8_t> file, uint64_t offset, uint64_t size, FileImageBudget& budget,
               std::vector<CellRecord>& out) {
  out.clear();
  // Dividing first drops the remainder: a size of 70 gives 2 cells, and 64 bytes are checked,
  // charged and read. The product can't exceed `size`, so it can't overflow.
  const uint64_t count = size / kCellRecordSize;
  if (offset == 0 || count == 0 || !RangeInside(offset, count * kCellRecordSize, file.size())) return true;
  if (!budget.Take(count * kCellRecordSize)) return false;
  // By now the count is bounded by both the file size and the budget, so a wild stored size can't
  // cause a huge allocation.
  out.resize(static_cast<size_t>(count));
  const uint8_t* p = file.data() + offset;
  for (CellRecord& c : out) {
    c.X = LeI32At(p);
    c.Y = LeI32At(p + 4);
    c.Width = LeI32At(p + 8);
    c.Height = LeI32At(p + 12);
    c.Duration = LeI32At(p + 16);
    c.Mode = LeI32At(p + 20);
    c.Unused = LeI32At(p + 24);
    c.Type = LeI32At(p + 28);
    p += kCellRecordSize;
  }
  return true;
}

// `r` must be a full record buffer, zero past the stored bytes, because each offset is read
// without looking at the stored size. LayerSaveParse provides such a copy.
bool SpriteParse(std::span<const uint8_t> file, const uint8_t* r, SpriteSaveData& s, FileImageBudget& budget) {
  s.Kind = I32At(r, kSpriteKindAt);
  s.Visible = r[kSpriteVisibleAt];
  s.X = I32At(r, kSpriteXAt);
  s.Y = I32At(r, kSpriteYAt);
  s.W = I32At(r, kSpriteWAt);
  s.H = I32At(r, kSpriteHAt);
  s.SourceRect = RectAt(r, kSpriteSourceAt);
  s.CellTime = I32At(r, kSpriteCellTimeAt);
  s.SourceLayer = I32At(r, kSpriteSourceLayerAt);
  s.AnimMode = I32At(r, kSpriteAnimModeAt);
  s.CharCode[0] = r[kSpriteCharCodeAt];
  s.CharCode[1] = r[kSpriteCharCodeAt + 1];
  s.FontSlot = I32At(r, kSpriteFontSlotAt);
  s.TextColor = I32At(r, kSpriteTextColorAt);
  s.Character = I32At(r, kSpriteCharacterAt);
  s.CellIndex = I32At(r, kSpriteCellIndexAt);
  s.Sequence = I32At(r, kSpriteSequenceAt);
  s.ScriptNumber = I32At(r, kSpriteScriptNumberAt);
  s.Numbered = r[kSpriteNumberedAt];
  s.TextStyle = I32At(r, kSpriteTextStyleAt);
  s.ShadowColor = I32At(r, kSpriteShadowAt);
  s.BorderColor = I32At(r, kSpriteBorderAt);
  // Both calls return false only for a spent budget, and after a refused text the cells are not
  // tried.
  return TextTake(file, U32At(r, kSpriteTextAt), U32At(r, kSpriteTextAt + 4), budget, s.Text) &&
         CellsTake(file, U32At(r, kSpriteCellsAt), U32At(r, kSpriteCellsAt + 4), budget, s.Cells);
}

// A stored kind that draws a plane the image does not have (an image that
// did not load has neither): the image keeps the kind it has, for every
// reader of the image trusts its kind to name planes that are there.
bool KindLacksPlanes(int32_t kind, const Surface& image) {
  switch (kind) {
    case kSurfaceOpaque:
    case kSurfaceColorKey:
      return !image.HasColor();
    // These three kinds need the mask as well as the color plane, so an image loaded without a
    // mask can't take them.
    case kSurfaceMasked:
    case kSurfaceAdditive:
    case kSurfaceSubtractive:
      return !image.HasColor() || !image.HasMask();
    default:
      return false;  // empty, the filter marks and kinds nothing draws
  }
}

bool Transformed(int32_t scrollMode, uint8_t scaled, double angle) {
  // Only the value 1 counts as scaled; another nonzero byte does not.
  return scrollMode != 0 || scaled == 1 || angle != 0;
}

// Works in two steps: the setter for the kind prepares what can't be stored, then the stored
// fields go over the result. The caller owns the sprite until it is handed to a layer.
std::unique_ptr<Sprite> SpriteRebuild(LayerList& list, const SpriteSaveData& s) {
  auto sprite = std::make_unique<Sprite>();
  switch (s.Kind) {
    case kSpriteLayerImage: {
      GraphicLayer* source = LayerFind(list, s.SourceLayer);
      // The source may be a layer that does not exist yet, so it is made here. LayerSaveRead
      // restores a layer in place, so the Image address taken below still holds if that layer is
      // restored later. If none can be made, the sprite gets no source image.
      if (source == nullptr) source = LayerCreate(list, s.SourceLayer);
      if (source != nullptr) sprite->Surface = &source->Image;
      break;
    }
    case kSpriteTextGlyph:
      // A stored text wins over the character code, even when it is empty.
      if (s.Text) {
        SpriteTextSet(*sprite, s.Text->c_str(), s.X, s.Y, s.FontSlot, s.TextColor, s.TextStyle, s.ShadowColor,
                      s.BorderColor);
      } else {
        // The added zero ends the string after two bytes; a one-byte character has 0 as its second
        // byte and ends there.
        const char code[3] = {static_cast<char>(s.CharCode[0]), static_cast<char>(s.CharCode[1]), 0};
        SpriteCharSet(*sprite, code, s.X, s.Y, s.FontSlot, s.TextColor, s.TextStyle, s.ShadowColor, s.BorderColor);
      }
      break;
    case kSpriteOriginalFont:
      // In this kind and the next, FontSlot holds the glyph number, so it goes where the setters
      // above take their text.
      SpriteOriginalFontCharSet(*sprite, s.FontSlot, s.X, s.Y, s.TextColor, s.TextStyle, s.ShadowColor, s.BorderColor);
      break;
    case kSpriteGraphicFont:
      SpriteGraphicFontCharSet(*sprite, s.FontSlot, s.X, s.Y);
      break;
    default:
      break;  // an owned image comes back without it; a line break has none
  }
  // Must follow the setters: whatever position, size or source rectangle they worked out, the
  // stored values win.
  sprite->Kind = s.Kind;
  sprite->Visible = s.Visible;
  sprite->X = s.X;
  sprite->Y = s.Y;
  sprite->W = s.W;
  sprite->H = s.H;
  sprite->SourceRect = s.SourceRect;
  sprite->CellTime = s.CellTime;
  sprite->AnimMode = s.AnimMode;
  sprite->CharCode[0] = s.CharCode[0];
  sprite->CharCode[1] = s.CharCode[1];
  sprite->FontSlot = s.FontSlot;
  sprite->TextColor = s.TextColor;
  sprite->TextStyle = s.TextStyle;
  sprite->ShadowColor = s.ShadowColor;
  sprite->BorderColor = s.BorderColor;
  sprite->Character = s.Character;
  sprite->CellIndex = s.CellIndex;
  sprite->Sequence = s.Sequence;
  sprite->ScriptNumber = s.ScriptNumber;
  sprite->Numbered = s.Numbered;
  // Cells are kept only when there is a surface to take them from, so a sprite whose own image did
  // not come back gets none.
  if (!s.Cells.empty() && sprite->Surface != nullptr) sprite->Cells = s.Cells;
  return sprite;
}

}  // namespace

void LayerSaveWrite(const LayerList* list, const GraphicLayer& layer, std::vector<uint8_t>& file) {
  // Kept as an index, not a pointer, because each later append may move the file's bytes.
  const uint64_t start = file.size();
  file.resize(file.size() + kLayerSaveRecordSize);  // the record's place, filled last
  // Zeroed, so the reserved bytes and the words of absent names are stored as 0.
  uint8_t record[kLayerSaveRecordSize] = {};
  LayerRecordFill(record, layer);

  // Without a name both words stay 0; the parser then reports no name and LayerSaveRead leaves the
  // layer's image alone.
  if (!layer.Image.FileName.empty()) {
    const Placed name = AppendText(file, layer.Image.FileName);
    U32Put(record, kLayerImageNameAt, name.offset);
    U32Put(record, kLayerImageNameAt + 4, name.length);
  }
  if (!layer.Image.MaskFileName.empty()) {
    const Placed name = AppendText(file, layer.Image.MaskFileName);
    U32Put(record, kLayerMaskNameAt, name.offset);
    U32Put(record, kLayerMaskNameAt + 4, name.length);
  }

  const int32_t count = layer.SpriteCount < 0 ? 0 : layer.SpriteCount;
  // Parallel to the sprite slots. A slot without text or cells keeps the zero Placed, which is
  // read back as absent.
  std::vector<Placed> texts(static_cast<size_t>(count));
  std::vector<Placed> cells(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const Sprite* s = layer.Sprites[i].get();
    if (s != nullptr && s->Text) texts[i] = AppendText(file, *s->Text);
  }
  // A second pass, so that all texts come before all cells. Both must be finished before the first
  // sprite record, for the reader finds sprite records by stepping from one to the next with
  // nothing in between.
  for (int32_t i = 0; i < count; ++i) {
    const Sprite* s = layer.Sprites[i].get();
    if (s != nullptr && !s->Cells.empty()) cells[i] = AppendCells(file, s->Cells);
  }

  // For a layer written at 0 with the 5-letter name "a.bmp" and no mask, texts or cells, the name
  // is at 280 and the sprites start at 286; with two slots the end is 286 + 240 = 526.
  U32Put(record, kLayerSpritesAt, file.size());
  I32Put(record, kLayerSpriteCountAt, count);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t r[kSpriteSaveRecordSize] = {};
    if (const Sprite* s = layer.Sprites[i].get()) {
      SpriteRecordFill(r, list, *s, texts[i], cells[i]);
    } else {
      // An empty slot still needs its size, or the reader could not step past it.
      U32Put(r, 0, kSpriteSaveRecordSize);
    }
    Append(file, r, sizeof r);
  }

  // Taken after the last append, so it is also where the next layer's record will start.
  U32Put(record, kLayerEndAt, file.size());
  std::memcpy(file.data() + start, record, sizeof record);
}

bool LayerSaveParse(std::span<const uint8_t> file, uint64_t offset, LayerSaveData& out, uint64_t& next,
                    FileImageBudget& budget) {
  // Cleared first, so a failure at the size word leaves no data from an earlier call and ends the
  // chain.
  out = LayerSaveData{};
  next = 0;
  if (!RangeInside(offset, 4, file.size())) return false;
  const uint32_t size = LeU32At(file.data() + offset);
  // A shorter record is taken as far as it goes, a longer one only up to the known fields: 200
  // gives 200 bytes, 400 gives 280.
  const uint32_t stored = size < kLayerSaveRecordSize ? size : kLayerSaveRecordSize;
  if (!RangeInside(offset, stored, file.size())) return false;
  std::memcpy(out.Record, file.data() + offset, stored);
  out.RecordSize = stored;
  const uint8_t* r = out.Record;
  // The chain goes on only forward, past this record.
  const uint64_t end = U32At(r, kLayerEndAt);
  // The end word must itself have been stored, and must lie at or past the end of the record by
  // its full stored size. For a 280-byte record at 1000, 1280 is accepted and 1279 leaves `next`
  // at 0. Each accepted step moves at least 8 bytes forward, so a caller following `next` can't go
  // round in circles.
  if (stored >= kLayerEndAt + 4 && end >= offset + std::max<uint64_t>(size, kLayerEndAt + 4)) next = end;

  out.Number = I32At(r, kLayerNumberAt);
  if (!TextTake(file, U32At(r, kLayerImageNameAt), U32At(r, kLayerImageNameAt + 4), budget, out.ImageName) ||
      !TextTake(file, U32At(r, kLayerMaskNameAt), U32At(r, kLayerMaskNameAt + 4), budget, out.MaskName)) {
    return false;
  }

  // A layer holds at most 1000 sprite slots; records past them would find no place.
  const int32_t count = std::clamp(I32At(r, kLayerSpriteCountAt), 0, kLayerSpriteLimit);
  // Held in 64 bits: at most 1000 steps of 32-bit sizes can't wrap it back into the file.
  uint64_t at = U32At(r, kLayerSpritesAt);
  for (int32_t i = 0; i < count; ++i) {
    // A record outside the file ends the walk but not the parse; the sprites read so far are kept.
    if (!RangeInside(at, 4, file.size())) break;
    const uint32_t spriteSize = LeU32At(file.data() + at);
    const uint32_t taken = spriteSize < kSpriteSaveRecordSize ? spriteSize : kSpriteSaveRecordSize;
    if (!RangeInside(at, taken, file.size())) break;
    // Charged for empty slots too, since their bytes are also copied.
    if (!budget.Take(taken)) return false;
    uint8_t sr[kSpriteSaveRecordSize] = {};
    std::memcpy(sr, file.data() + at, taken);
    // Skipped slots leave no gap: with slots 0 and 2 in use, their sprites become entries 0 and 1.
    if (I32At(sr, kSpriteKindAt) != kSpriteCellGroup) {
      SpriteSaveData sprite;
      if (!SpriteParse(file, sr, sprite, budget)) return false;
      out.Sprites.push_back(std::move(sprite));
    }
    // Steps by the stored size, not by the bytes taken, so a 160-byte record is read for 120 and
    // passed whole. A size of 0 stays in place, and the count still ends the loop.
    at += spriteSize;
  }
  return true;
}

void LayerSaveRead(LayerList& list, GraphicLayer& layer, const LayerSaveData& d) {
  // The record of the layer as it is, and the stored bytes over it.
  uint8_t* r = layer.SaveRecord;
  LayerRecordFill(r, layer);
  // RecordSize is at most the buffer size, as LayerSaveParse leaves it. With 200 bytes stored,
  // ScaleRateX at 200 and the fields after it keep the layer's present values.
  std::memcpy(r, d.Record, d.RecordSize);

  // Held in locals because the test below still needs the layer's old values beside the stored
  // ones.
  const int32_t scrollMode = I32At(r, kLayerScrollModeAt);
  const uint8_t scaled = r[kLayerScaledAt];
  const double angle = LeF64At(r + kLayerAngleAt);
  if (d.ImageName) {
    // Both states must be plain before the loaded image may be kept; a layer that is rotated now
    // reloads its image even if the stored angle is 0.
    const bool untransformed =
        !Transformed(layer.ScrollMode, layer.Scaled, layer.Angle) && !Transformed(scrollMode, scaled, angle);
    if (d.MaskName) {
      const bool same = !layer.Image.FileName.empty() && !layer.Image.MaskFileName.empty() &&
                        layer.Image.FileName == *d.ImageName && layer.Image.MaskFileName == *d.MaskName;
      if (!(same && untransformed)) LayerImageLoadWithMask(layer, *d.ImageName, *d.MaskName);
    } else {
      const bool same = !layer.Image.FileName.empty() && layer.Image.FileName == *d.ImageName;
      if (!(same && untransformed)) LayerImageLoad(layer, *d.ImageName);
    }
  }

  const int32_t kind = I32At(r, kLayerKindAt);
  // Tested only after any loading, because the answer depends on the planes the image has now. If
  // the load failed, a kind that draws planes is refused and the image keeps its own.
  if (!KindLacksPlanes(kind, layer.Image)) layer.Image.Kind = kind;
  layer.X = I32At(r, kLayerXAt);
  layer.Y = I32At(r, kLayerYAt);
  layer.Visible = r[kLayerVisibleAt];
  layer.FontSlot = I32At(r, kLayerFontSlotAt);
  layer.TextColor = I32At(r, kLayerTextColorAt);
  layer.TextStyle = I32At(r, kLayerTextStyleAt);
  layer.ShadowColor = I32At(r, kLayerShadowAt);
  layer.BorderColor = I32At(r, kLayerBorderAt);
  layer.CursorX = I32At(r, kLayerCursorXAt);
  layer.CursorY = I32At(r, kLayerCursorYAt);
  layer.TextRect = RectAt(r, kLayerTextRectAt);
  layer.KeyWaitIconX = I32At(r, kLayerIconXAt);
  layer.KeyWaitIconY = I32At(r, kLayerIconYAt);
  layer.KeyWaitIconType = I32At(r, kLayerIconTypeAt);
  layer.HistoryRecorded = r[kLayerHistoryAt];
  layer.ScrollMode = scrollMode;
  layer.ScrollVX = LeF64At(r + kLayerScrollVXAt);
  layer.ScrollVY = LeF64At(r + kLayerScrollVYAt);
  layer.Scaled = scaled;
  layer.ScaleX = LeF64At(r + kLayerScaleXAt);
  layer.ScaleY = LeF64At(r + kLayerScaleYAt);
  layer.ScaleCenterX = I32At(r, kLayerScaleCenterXAt);
  layer.ScaleCenterY = I32At(r, kLayerScaleCenterYAt);
  layer.ScaleAnimating = r[kLayerScaleAnimatingAt];
  layer.ScaleRateX = LeF64At(r + kLayerScaleRateXAt);
  layer.ScaleRateY = LeF64At(r + kLayerScaleRateYAt);
  layer.ScaleTargetX = LeF64At(r + kLayerScaleTargetXAt);
  layer.ScaleTargetY = LeF64At(r + kLayerScaleTargetYAt);
  layer.Angle = angle;
  layer.RotateCenterX = I32At(r, kLayerRotateCenterXAt);
  layer.RotateCenterY = I32At(r, kLayerRotateCenterYAt);
  layer.RotateMode = I32At(r, kLayerRotateModeAt);
  layer.RotateRate = LeF64At(r + kLayerRotateRateAt);
  layer.RotateTarget = I32At(r, kLayerRotateTargetAt);
  layer.Transmittance = I32At(r, kLayerTransmittanceAt);
  // Derived from the value just restored, so it has to come after it.
  layer.DrawTransmittance = TransmittanceToBlend(layer.Transmittance);
  // The stored transmittance is already the fade's target, so clearing the fade leaves the layer
  // at its final value.
  layer.FadeRate = 0;
  layer.FadeTarget = 0;
  LayerCachesDrop(layer);

  // The old sprites go first, so the restored ones are not mixed with them; they are then added in
  // stored order, and each passes into the layer's ownership.
  LayerSpritesDeleteAll(layer);
  for (const SpriteSaveData& s : d.Sprites) LayerSpriteAdd(layer, SpriteRebuild(list, s));
}

}  // namespace kiru
