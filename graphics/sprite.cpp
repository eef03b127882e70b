/*
 * Decides what each sprite shows and plays its cell animation. The setters point a sprite at a
 * surface or have a glyph rendered; those that show cells copy the records into the sprite and
 * call SpriteAnimationReset to find the first cell that takes time. After that SpriteAnimationTick
 * takes the elapsed time off CellTime, and once it runs out SpriteAnimationAdvance alternates
 * SpriteCellNext, which only moves the index, with SpriteCellApply, which loads size, source
 * rectangle and time. A sprite either borrows its Surface or owns it through OwnedSurface, and
 * every release or copy has to keep those two pointers in step.
 */
#include "graphics/sprite.h"
#include "platform/saturate.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/text.h"

namespace kiru {

namespace {

// One renderer serves the whole process. It is null until installed, so both glyph setters test it
// before the call.
GlyphRenderFunction g_glyph_render = nullptr;

// In these modes a cell's duration is added to the time left instead of replacing it, so lateness
// is carried over: with -30 ms left, a 100 ms cell lasts 70 ms in mode 102 but 100 ms in mode 2.
bool ModeAccumulates(int32_t mode) { return mode >= 102 && mode <= 107; }

// Points the sprite at a surface it does not own; an owned image it held
// is freed.
void SurfaceShow(Sprite& sprite, Surface* surface) {
  // Showing the image the sprite already owns must not free it, or the pointer stored next would
  // dangle.
  if (sprite.OwnedSurface && sprite.OwnedSurface.get() != surface) sprite.OwnedSurface.reset();
  sprite.Surface = surface;
}

std::vector<CellRecord> GroupCopy(const Surface& surface, int32_t n) {
  const CellTable& table = surface.Cells;
  if (n < 0 || n >= table.GroupCount()) return {};
  const int64_t start = table.GroupStarts[n];
  const int64_t length = table.GroupLengths[n];
  // The sum is made in 64 bits so that it cannot wrap. A group reaching outside the records gives
  // an empty list, the same as an unknown group number.
  if (start < 0 || length <= 0 || start + length > table.RecordCount()) return {};
  return {table.Records.begin() + start, table.Records.begin() + start + length};
}

// A copy of a Surface with its planes in the same form.
std::unique_ptr<Surface> SurfaceDuplicate(const Surface& source) {
  auto copy = std::make_unique<Surface>();
  if (source.HasColor()) {
    const bool made = source.ColorBitmap ? copy->SurfaceCreate(source.Width, source.Height, source.BitsPerPixel)
                                         : copy->SurfaceBufferCreate(source.Width, source.Height, source.BitsPerPixel);
    if (!made) return nullptr;
    // Rows lie Width pixels apart in both forms, so one block copy is enough; the spare pixels at
    // the end of a plain buffer are not copied.
    const size_t pixels = static_cast<size_t>(source.Width) * static_cast<size_t>(source.Height);
    std::memcpy(copy->ColorBits, source.ColorBits, pixels * 4);
    if (source.HasMask()) {
      if (!copy->SurfaceMaskCreate()) return nullptr;
      std::memcpy(copy->MaskBits, source.MaskBits, pixels * 4);
      // The narrow form records the address of the mask words it was made from, so it is built
      // from the copy's own mask once that is filled.
      if (source.MaskNarrowFormGet() != MaskNarrowForm::None) copy->MaskNarrowBuild();
    }
  }
  // Kind comes after the planes because creating them sets it to opaque. The size is set here too,
  // for a source without a colour plane.
  copy->Kind = source.Kind;
  copy->DrawType = source.DrawType;
  copy->BitsPerPixel = source.BitsPerPixel;
  copy->Width = source.Width;
  copy->Height = source.Height;
  copy->FileName = source.FileName;
  copy->MaskFileName = source.MaskFileName;
  copy->Cells = source.Cells;
  return copy;
}

void GlyphFieldsSet(Sprite& sprite, const char* character, int32_t x, int32_t y, int32_t slot, int32_t color,
                    int32_t style, int32_t shadow, int32_t border) {
  const auto lead = static_cast<uint8_t>(character[0]);
  sprite.CharCode[0] = lead;
  // The second byte is read only after a lead byte, so a one-byte string is never read past its
  // terminator.
  sprite.CharCode[1] = SjisIsLead(lead) ? static_cast<uint8_t>(character[1]) : 0;
  sprite.X = x;
  sprite.Y = y;
  sprite.FontSlot = slot;
  sprite.TextColor = color;
  sprite.TextStyle = style;
  sprite.ShadowColor = shadow;
  sprite.BorderColor = border;
  // The glyph is made anew; until it is, the sprite shows nothing.
  SurfaceShow(sprite, nullptr);
  sprite.W = sprite.H = 0;
  sprite.SourceRect = {};
}

}  // namespace

uint64_t SpriteIdNext() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough: the numbers only have to differ, and no other data is published
  // through them.
  return next.fetch_add(1, std::memory_order_relaxed);
}

Sprite::~Sprite() = default;

void SpriteSurfaceOwn(Sprite& sprite, std::shared_ptr<Surface> surface) {
  // An image held before is let go here, and freed if no other sprite shares it. A null surface
  // leaves the sprite with nothing to show.
  sprite.OwnedSurface = std::move(surface);
  sprite.Surface = sprite.OwnedSurface.get();
}

void SpriteGlyphRendererSet(GlyphRenderFunction render) { g_glyph_render = render; }

// ---- what a sprite shows ----

bool SpriteCharacterSet(Sprite& sprite, Surface* surface, int32_t n, int32_t x, int32_t y, int32_t mode,
                        uint8_t visible) {
  if (!surface || n < 0 || n >= surface->Cells.GroupCount()) return false;
  SurfaceShow(sprite, surface);
  sprite.X = x;
  sprite.Y = y;
  sprite.Character = n;
  sprite.CellIndex = 0;
  sprite.CellTime = 0;
  sprite.Cells = GroupCopy(*surface, n);
  sprite.AnimMode = mode;
  // The reset reads both AnimMode and Cells, so it comes after them: mode 5, for one, starts at
  // the last cell of the new list.
  SpriteAnimationReset(&sprite);
  sprite.Visible = visible;
  return true;
}

bool SpriteCellsSet(Sprite& sprite, Surface* surface, int32_t x, int32_t y, int32_t mode, uint8_t visible,
                    const CellRecord* records, int32_t count) {
  SurfaceShow(sprite, surface);
  sprite.X = x;
  sprite.Y = y;
  // The -1 lasts only until a group jump in the list is followed; SpriteCellApply then stores the
  // target group here and replaces the list with that group's cells.
  sprite.Character = -1;
  sprite.CellIndex = 0;
  sprite.CellTime = 0;
  sprite.Cells.clear();
  if (surface && records && count > 0) sprite.Cells.assign(records, records + count);
  sprite.AnimMode = mode;
  SpriteAnimationReset(&sprite);
  sprite.Visible = visible;
  return true;
}

bool SpriteCharSet(Sprite& sprite, const char* character, int32_t x, int32_t y, int32_t slot, int32_t color,
                   int32_t style, int32_t shadow, int32_t border) {
  if (!character) return false;
  // The bytes are read before Text is dropped below, so `character` may point into the sprite's
  // own text.
  GlyphFieldsSet(sprite, character, x, y, slot, color, style, shadow, border);
  sprite.Text.reset();
  // The renderer's result is not passed on: true from this function means that the fields were
  // set, not that a glyph was made.
  if (g_glyph_render) g_glyph_render(slot, sprite, false);
  sprite.Kind = kSpriteTextGlyph;
  return true;
}

bool SpriteTextSet(Sprite& sprite, const char* text, int32_t x, int32_t y, int32_t slot, int32_t color, int32_t style,
                   int32_t shadow, int32_t border) {
  // Text is stored first because the character code is then read from the stored string, and the
  // renderer finds the whole text there.
  sprite.Text = std::string(text ? text : " ");
  GlyphFieldsSet(sprite, sprite.Text->c_str(), x, y, slot, color, style, shadow, border);
  if (g_glyph_render) g_glyph_render(slot, sprite, true);
  sprite.Kind = kSpriteTextGlyph;
  return true;
}

bool SpriteOriginalFontCharSet(Sprite& sprite, int32_t n, int32_t x, int32_t y, int32_t color, int32_t style,
                               int32_t shadow, int32_t border) {
  // Mode 0 is never advanced by the tick, so the glyph stands still on its first cell.
  SpriteCharacterSet(sprite, &OriginalFontSurface, n, x, y, 0, 1);
  sprite.TextColor = color;
  sprite.TextStyle = style;
  sprite.ShadowColor = shadow;
  sprite.BorderColor = border;
  sprite.FontSlot = n;
  sprite.Kind = kSpriteOriginalFont;
  return true;
}

bool SpriteGraphicFontCharSet(Sprite& sprite, int32_t n, int32_t x, int32_t y) {
  SpriteCharacterSet(sprite, &GraphicFontSurface, n, x, y, 0, 1);
  sprite.FontSlot = n;
  sprite.Kind = kSpriteGraphicFont;
  return true;
}

void SpriteCopy(Sprite& destination, const Sprite& source) {
  // Without this test a self-copy would release the very data it is about to read.
  if (&destination == &source) return;
  SpriteRelease(destination);
  // Id is the one field not copied, since it must stay unique to the destination. A field added to
  // Sprite has to be added to this list by hand.
  destination.Visible = source.Visible;
  destination.X = source.X;
  destination.Y = source.Y;
  destination.W = source.W;
  destination.H = source.H;
  destination.SourceRect = source.SourceRect;
  destination.CellTime = source.CellTime;
  destination.AnimMode = source.AnimMode;
  destination.Kind = source.Kind;
  destination.Owner = source.Owner;
  destination.ScriptNumber = source.ScriptNumber;
  destination.Numbered = source.Numbered;
  destination.Sequence = source.Sequence;
  destination.AnimationHold = source.AnimationHold;
  destination.CharCode[0] = source.CharCode[0];
  destination.CharCode[1] = source.CharCode[1];
  destination.Text = source.Text;
  destination.FontSlot = source.FontSlot;
  destination.TextColor = source.TextColor;
  destination.TextStyle = source.TextStyle;
  destination.ShadowColor = source.ShadowColor;
  destination.BorderColor = source.BorderColor;
  destination.VX = source.VX;
  destination.VY = source.VY;
  destination.PX = source.PX;
  destination.PY = source.PY;
  destination.Character = source.Character;
  // Index, cells and CellTime are taken as they are, with no reset, so the copy goes on from the
  // same moment of the animation.
  destination.CellIndex = source.CellIndex;
  destination.Cells = source.Cells;
  // An owned image is duplicated, so that each sprite frees its own.
  if (source.OwnedSurface && source.Surface == source.OwnedSurface.get()) {
    // If the duplicate cannot be made, the destination ends up with no surface at all, not with a
    // pointer to the source's image.
    SpriteSurfaceOwn(destination, SurfaceDuplicate(*source.OwnedSurface));
  } else {
    destination.Surface = source.Surface;
  }
}

void SpriteRelease(Sprite& sprite) {
  if (sprite.OwnedSurface) {
    // Only a pointer to the owned image is cleared. A borrowed Surface stays set, as do position,
    // kind and colours.
    if (sprite.Surface == sprite.OwnedSurface.get()) sprite.Surface = nullptr;
    sprite.OwnedSurface.reset();
  }
  sprite.Text.reset();
  sprite.Cells.clear();
  sprite.Cells.shrink_to_fit();
}

void SpriteInvalidate(const Sprite& sprite) {
  if (!sprite.Owner || !sprite.Owner->Owner) return;
  DirtyRectAdd(*sprite.Owner->Owner, SpriteScreenRect(*sprite.Owner, sprite));
}

// ---- cell animation ----

bool SpriteCellApply(Sprite& sprite) {
  // Follows jump records from CellIndex until a show record is found. False means there are no
  // cells or the animation has been stopped.
  if (sprite.CellCount() == 0) return false;
  for (int hops = 0;; ++hops) {
    if (sprite.CellCount() == 0) return true;  // switched to a group that does not exist
    if (hops > kCellHopLimit || sprite.CellIndex < 0 || sprite.CellIndex >= sprite.CellCount()) {
      // Jumps that never reach a cell to show, or a cell index outside the
      // cells: the animation stands still on what it shows.
      sprite.CellTime = kCellTimeStopped;
      return false;
    }
    // Taken by value: a group jump clears Cells and still needs record.X afterwards, when a
    // reference would dangle.
    const CellRecord record = sprite.Cells[sprite.CellIndex];
    switch (record.Type) {
      case kCellGotoCell:
        if (record.X < 0 || record.X >= sprite.CellCount()) {
          sprite.CellTime = kCellTimeStopped;
          return false;
        }
        sprite.CellIndex = record.X;
        continue;
      case kCellGotoGroup:
        sprite.Character = record.X;
        sprite.CellIndex = 0;
        sprite.Cells.clear();
        // An unknown group or a missing surface leaves Cells empty; the next pass then returns
        // with the last size and source rectangle still in place.
        if (sprite.Surface) sprite.Cells = GroupCopy(*sprite.Surface, record.X);
        continue;
      case kCellShow: {
        // A non-zero mode in a record replaces the sprite's mode for good, and it already decides
        // how this cell's own duration is counted below.
        if (record.Mode != 0) sprite.AnimMode = record.Mode;
        sprite.W = record.Width;
        sprite.H = record.Height;
        sprite.SourceRect = {record.X, record.Y, ClampInt32(int64_t{record.X} + record.Width),
                             ClampInt32(int64_t{record.Y} + record.Height)};
        if (ModeAccumulates(sprite.AnimMode)) {
          sprite.CellTime = ClampInt32(int64_t{sprite.CellTime} + record.Duration);
        } else {
          sprite.CellTime = record.Duration;
        }
        // A lone cell has nothing to follow it, so its duration is ignored and the tick leaves the
        // sprite alone.
        if (sprite.CellCount() == 1) sprite.CellTime = kCellTimeStopped;
        return true;
      }
      default:
        // Any other record type changes nothing and takes no time, so the reset and advance loops
        // step past it.
        return true;
    }
  }
}

bool SpriteCellNext(Sprite& sprite) {
  const int32_t count = sprite.CellCount();
  if (count < 2) return false;
  const int32_t last = count - 1;
  // Even modes go forward and odd ones backward; 4 and 5 play once, the others loop, and adding
  // 100 keeps the direction. With three cells, index 2 goes to 0 in mode 2, to 1 in mode 3, and
  // stops in mode 4.
  switch (sprite.AnimMode) {
    case 2:
    case 6:
    case 102:
    case 106:
      sprite.CellIndex = sprite.CellIndex >= last ? 0 : sprite.CellIndex + 1;
      return true;
    case 3:
    case 7:
    case 103:
    case 107:
      sprite.CellIndex = sprite.CellIndex <= 0 ? last : sprite.CellIndex - 1;
      return true;
    case 4:
    case 104:
      if (sprite.CellIndex < last) {
        ++sprite.CellIndex;
        return true;
      }
      sprite.CellTime = kCellTimeStopped;
      return false;
    case 5:
    case 105:
      if (sprite.CellIndex > 0) {
        --sprite.CellIndex;
        return true;
      }
      sprite.CellTime = kCellTimeStopped;
      return false;
    default:
      return false;
  }
}

bool SpriteAnimationReset(Sprite* sprite) {
  if (!sprite) return false;
  switch (sprite->AnimMode) {
    case 4:
    case 104:
      sprite->CellIndex = 0;
      break;
    case 5:
    case 105:
      // With no cells this gives -1, which is never used as an index because SpriteCellApply
      // returns first on an empty list.
      sprite->CellIndex = sprite->CellCount() - 1;
      break;
    default:
      break;
  }
  // Starting from zero keeps time owed by an earlier animation out of the accumulating modes.
  sprite->CellTime = 0;
  for (int steps = 0;; ++steps) {
    if (steps == kCellStepLimit) {
      // Every cell passed takes no time: show the current one for good.
      sprite->CellTime = kCellTimeStopped;
      break;
    }
    // Durations of 0, 0 and 50 in mode 2 end on index 2 with 50 ms left: cells without time are
    // passed over at once.
    if (!SpriteCellApply(*sprite) || sprite->CellTime >= 1 || !SpriteCellNext(*sprite)) break;
  }
  return true;
}

bool SpriteAnimationAdvance(Sprite& sprite) {
  if (sprite.AnimMode == 0 || sprite.AnimMode == 1 || sprite.CellCount() < 2) return false;
  bool time_passed = false;
  // A late tick can pass several cells in the accumulating modes: -120 ms with 50 ms cells becomes
  // -70, -20, then 30, three cells on. In mode 2 the first 50 ms cell already ends the loop.
  for (int steps = 0; sprite.CellTime <= 0; ++steps) {
    if (steps == kCellStepLimit) {
      // Far behind: drop the time still owed. Cells that take no time at all
      // would loop for ever: stop on the current one.
      sprite.CellTime = time_passed ? 1 : kCellTimeStopped;
      break;
    }
    // A play-once mode at its end leaves here with CellTime stopped and its last cell still shown;
    // the result is still true.
    if (!SpriteCellNext(sprite)) break;
    const int32_t before = sprite.CellTime;
    if (!SpriteCellApply(sprite)) break;
    if (sprite.CellTime > before) time_passed = true;
  }
  return true;
}

bool SpriteAnimationTick(Sprite& sprite, uint32_t elapsed) {
  if (!sprite.Visible || !sprite.Surface) return false;
  if (sprite.AnimMode == 0 || sprite.AnimMode == 1 || sprite.AnimationHold) return false;
  // Tested before the subtraction, which would otherwise turn the stop value into an ordinary
  // countdown.
  if (sprite.CellTime == kCellTimeStopped) return false;
  const int64_t left = sprite.CellTime;
  sprite.CellTime = ClampInt32(left - int64_t{elapsed});
  // A cell ends when its time is exactly used up: 16 ms left and 16 elapsed moves on.
  if (left > int64_t{elapsed}) return false;
  // Taken before the advance, because a new cell may have another size and the area of the old one
  // must be redrawn too.
  const ScreenRect before = sprite.Owner ? SpriteScreenRect(*sprite.Owner, sprite) : ScreenRect{};
  if (!SpriteAnimationAdvance(sprite)) return false;
  if (sprite.Owner && sprite.Owner->Owner) {
    DirtyRectAdd(*sprite.Owner->Owner, before);
    SpriteInvalidate(sprite);
  }
  return true;
}

}  // namespace kiru
