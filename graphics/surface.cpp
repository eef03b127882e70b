/*
 * Manages the pixel memory of images: a colour plane and an optional mask of the same size, each
 * held either in a SurfaceBitmap or in a plain malloc buffer. A create call releases the old
 * planes first, and the mask is made after the colour plane because it takes over its form and
 * size. MaskNarrowBuild packs a grey mask into row spans plus a store of greys; the functions here
 * that replace, clear or swap the mask drop that form, and it has to be built again. Each Surface
 * is listed in a locked registry from construction to destruction, and CellTable splits raw cell
 * data into groups.
 */
#include "graphics/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kiru {

namespace {

// The lock guards the list alone, not the contents of the surfaces in it.
struct RegistryState {
  std::mutex lock;
  std::vector<Surface*> entries;
};

// Constructed on first use, so it exists before any global Surface and
// outlives all of them.
RegistryState& Registry() {
  static RegistryState state;
  return state;
}

// Callers rely on this to reject zero and negative sides before they turn them into unsigned
// sizes.
bool SideValid(int32_t side) { return side > 0 && side <= kSurfaceMaxSide; }

// Pixel count of a plain buffer: (width + 7) x height.
size_t BufferPixels(int32_t width, int32_t height) {
  // Rows are still packed Width apart, so all the spare pixels lie at the end: 10 x 4 allocates 68
  // pixels and uses the first 40.
  return (static_cast<size_t>(width) + 7u) * static_cast<size_t>(height);
}

// Columns the blits' widest rows take at once.
constexpr int32_t kNarrowBlock = 8;

// The spans of one row of greys, without the store offset.
MaskRowSpan RowSpanOf(const uint8_t* g, int32_t width) {
  MaskRowSpan span;
  int32_t begin = 0;
  while (begin < width && g[begin] == 255) ++begin;
  // Grey 255 is transparent and 0 opaque. An all-transparent row has to leave here, since the
  // backward scan below needs some other grey to stop at.
  if (begin == width) return span;
  int32_t end = width;
  while (g[end - 1] == 255) --end;
  span.Begin = span.OpaqueBegin = span.OpaqueEnd = begin;
  span.End = end;
  for (int32_t x = begin; x < end;) {
    if (g[x] != 0) {
      ++x;
      continue;
    }
    const int32_t run = x;
    while (x < end && g[x] == 0) ++x;
    // The longest opaque run wins, and the first of equals. Shorter ones stay in the span as
    // ordinary greys.
    if (x - run > span.OpaqueEnd - span.OpaqueBegin) {
      span.OpaqueBegin = run;
      span.OpaqueEnd = x;
    }
  }
  // The columns on either side of the run are trimmed to whole blocks, so
  // that the rows reading their greys need no single-pixel tail.
  const int32_t left = (kNarrowBlock - (span.OpaqueBegin - span.Begin) % kNarrowBlock) % kNarrowBlock;
  const int32_t right = (kNarrowBlock - (span.End - span.OpaqueEnd) % kNarrowBlock) % kNarrowBlock;
  // With Begin 3, a run from 10 to 40 and End 45, the sides are 7 and 5 columns, so left is 1 and
  // right is 3. The run of 30 is at least 12, so it shrinks to 11 to 37 and both sides become 8
  // columns.
  if (span.OpaqueEnd - span.OpaqueBegin >= left + right + kNarrowBlock) {
    span.OpaqueBegin += left;
    span.OpaqueEnd -= right;
  } else {
    // Too short a run is given up: an empty one at Begin makes the whole span count as greys.
    span.OpaqueBegin = span.OpaqueEnd = span.Begin;
  }
  return span;
}

}  // namespace

// ---------------------------------------------------------------- bitmaps

SurfaceBitmap::~SurfaceBitmap() { std::free(Bits); }

std::unique_ptr<SurfaceBitmap> SurfaceBitmap::Make(int32_t width, int32_t height, int32_t bits_per_pixel) {
  // Null is returned for a bad side, for any depth but 32 and when memory runs out. Otherwise the
  // pixels start as zero.
  if (!SideValid(width) || !SideValid(height) || bits_per_pixel != 32) return nullptr;
  // calloc leaves untouched pages unmapped until they are written.
  void* bits = std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), sizeof(uint32_t));
  if (!bits) return nullptr;
  auto bitmap = std::make_unique<SurfaceBitmap>();
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BitsPerPixel = bits_per_pixel;
  bitmap->Bits = static_cast<uint32_t*>(bits);
  return bitmap;
}

// ---------------------------------------------------------------- cells

void CellTable::CellTableFree() {
  Records.clear();
  // Clearing alone would keep the capacity; shrinking asks for the memory to be given back.
  Records.shrink_to_fit();
  GroupStarts.clear();
  GroupStarts.shrink_to_fit();
  GroupLengths.clear();
  GroupLengths.shrink_to_fit();
}

bool CellTable::CellTableParse(const uint8_t* data, size_t size) {
  CellTableFree();
  if (!data) return true;
  // Bytes at the end that do not fill a whole record are ignored.
  const size_t count = size / sizeof(CellRecord);
  if (count == 0) return true;
  Records.resize(count);
  // A byte copy puts no alignment demand on `data`.
  std::memcpy(Records.data(), data, count * sizeof(CellRecord));
  // Groups are runs of non-zero records; any run of zero records separates
  // them, and zero records before the first group or after the last are
  // passed over. Counting the groups by the walk itself gives every group a
  // start and a length.
  auto is_zero = [](const CellRecord& r) {
    static const CellRecord zero{};
    return std::memcmp(&r, &zero, sizeof(CellRecord)) == 0;
  };
  size_t i = 0;
  while (i < count) {
    while (i < count && is_zero(Records[i])) ++i;
    if (i == count) break;
    const size_t start = i;
    while (i < count && !is_zero(Records[i])) ++i;
    // Starts index Records directly, as the zero records stay in it: A, B, zero, zero, C gives
    // starts 0 and 4 with lengths 2 and 1.
    GroupStarts.push_back(static_cast<int32_t>(start));
    GroupLengths.push_back(static_cast<int32_t>(i - start));
  }
  return true;
}

// ---------------------------------------------------------------- registry

void SurfaceRegistry::Add(Surface* surface) {
  RegistryState& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.entries.push_back(surface);
}

void SurfaceRegistry::Remove(Surface* surface) {
  RegistryState& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Each Surface is in the list once.
  const auto it = std::find(r.entries.begin(), r.entries.end(), surface);
  if (it != r.entries.end()) r.entries.erase(it);
}

std::vector<Surface*> SurfaceRegistry::Snapshot() {
  RegistryState& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The copy holds bare pointers and keeps no surface alive once the lock is released.
  return r.entries;
}

void SurfaceRegistry::ForEach(const std::function<void(Surface&)>& fn) {
  RegistryState& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The lock is held through every call and is not recursive, so `fn` must not create or destroy a
  // Surface or use the registry itself.
  for (Surface* s : r.entries) fn(*s);
}

size_t SurfaceRegistry::Count() {
  RegistryState& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.entries.size();
}

// ---------------------------------------------------------------- Surface

Surface::Surface() { SurfaceRegistry::Add(this); }

Surface::~Surface() {
  // Leaving the registry comes first, so that a walk on another thread cannot meet a surface whose
  // planes are already freed.
  SurfaceRegistry::Remove(this);
  SurfaceRelease();
  Cells.CellTableFree();
}

void Surface::TilesDrop() {
  Tiles.clear();
  TileTextures.reset();
}

void Surface::PlanesFree() {
  MaskNarrowDrop();
  // With a bitmap, the bits pointer is only an alias of memory the bitmap frees. The test has to
  // come before the resets, or that memory would be freed twice.
  if (!ColorBitmap) std::free(ColorBits);
  if (!MaskBitmap) std::free(MaskBits);
  ColorBitmap.reset();
  MaskBitmap.reset();
  ColorBits = nullptr;
  MaskBits = nullptr;
}

void Surface::SurfaceRelease() {
  // Width, Height and Cells are left alone, so making new planes does not lose the cell table.
  Kind = kSurfaceEmpty;
  PlanesFree();
  FileName.clear();
  MaskFileName.clear();
  TilesDrop();
}

bool Surface::SurfaceCreate(int32_t width, int32_t height, int32_t bits_per_pixel) {
  SurfaceRelease();
  Width = width;
  Height = height;
  BitsPerPixel = bits_per_pixel;
  ColorBitmap = SurfaceBitmap::Make(width, height, bits_per_pixel);
  // On failure Kind stays empty and there are no planes, though the size fields already hold the
  // values asked for.
  if (!ColorBitmap) return false;
  ColorBits = ColorBitmap->Bits;
  Kind = kSurfaceOpaque;
  return true;
}

bool Surface::SurfaceBufferCreate(int32_t width, int32_t height, int32_t bits_per_pixel) {
  SurfaceRelease();
  Width = width;
  Height = height;
  BitsPerPixel = bits_per_pixel;
  if (!SideValid(width) || !SideValid(height) || bits_per_pixel != 32) return false;
  // Unlike a bitmap's zeroed pixels, these are undefined until written.
  ColorBits = static_cast<uint32_t*>(std::malloc(BufferPixels(width, height) * sizeof(uint32_t)));
  if (!ColorBits) return false;
  Kind = kSurfaceOpaque;
  return true;
}

bool Surface::SurfaceMaskCreate() {
  MaskNarrowDrop();
  if (!MaskBitmap) std::free(MaskBits);
  MaskBitmap.reset();
  MaskBits = nullptr;
  // The mask copies the form of the colour plane, so there must be one. Kind is not changed here;
  // the caller sets it, as SurfaceDuplicate does.
  if (!ColorBits) return false;
  if (ColorBitmap) {
    MaskBitmap = SurfaceBitmap::Make(Width, Height, BitsPerPixel);
    if (!MaskBitmap) return false;
    MaskBits = MaskBitmap->Bits;
    return true;
  }
  MaskBits = static_cast<uint32_t*>(std::malloc(BufferPixels(Width, Height) * sizeof(uint32_t)));
  return MaskBits != nullptr;
}

void Surface::SurfaceMaskClear() {
  if (Kind != kSurfaceMasked && Kind != kSurfaceAdditive && Kind != kSurfaceSubtractive) return;
  if (!MaskBits) return;
  MaskNarrowDrop();
  if (MaskBitmap) {
    // A bitmap has no spare pixels, so just Width x Height words are filled; the plain buffer
    // below is set whole, spare pixels included.
    std::fill_n(MaskBits, static_cast<size_t>(Width) * static_cast<size_t>(Height), 0x00FFFFFFu);
  } else {
    std::memset(MaskBits, 0xFF, BufferPixels(Width, Height) * sizeof(uint32_t));
  }
}

void Surface::SurfaceFill(uint32_t color) {
  if (!ColorBits) return;
  std::fill_n(ColorBits, static_cast<size_t>(Width) * static_cast<size_t>(Height), color);
}

void Surface::SurfaceRectFill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {
  if (Kind != kSurfaceOpaque && Kind != kSurfaceMasked && Kind != kSurfaceAdditive && Kind != kSurfaceSubtractive)
    return;
  if (!ColorBitmap || !ColorBits) return;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  // The edges are added in 64 bits so that they cannot overflow, then clipped: x -5 with width 20
  // fills columns 0 to 14. A negative width or height fills nothing.
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, Width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, Height);
  if (left >= right || top >= bottom) return;
  for (int64_t row = top; row < bottom; ++row) {
    std::fill(ColorRow(static_cast<int32_t>(row)) + left, ColorRow(static_cast<int32_t>(row)) + right, color);
  }
}

void Surface::SurfacePlanesSwap() {
  MaskNarrowDrop();
  // Bitmap and bits pointer must change places together, since PlanesFree judges by the bitmap who
  // frees the bits.
  std::swap(ColorBitmap, MaskBitmap);
  std::swap(ColorBits, MaskBits);
}

void Surface::MaskNarrowDrop() {
  narrow_spans_.clear();
  narrow_spans_.shrink_to_fit();
  narrow_greys_.clear();
  narrow_greys_.shrink_to_fit();
  narrow_source_ = nullptr;
  narrow_width_ = narrow_height_ = 0;
  narrow_form_ = MaskNarrowForm::None;
}

bool Surface::MaskNarrowBuild() {
  MaskNarrowDrop();
  if (!MaskBits || Width <= 0 || Height <= 0) return false;
  // The work is done in local vectors and moved into the members only on success, so a mask that
  // does not fit leaves the form at None.
  std::vector<MaskRowSpan> spans(static_cast<size_t>(Height));
  std::vector<uint8_t> greys;
  std::vector<uint8_t> row(static_cast<size_t>(Width));
  // Every word must be grey; each form then says what its fourth byte is.
  // A transparent 0x00FFFFFF fits both.
  uint32_t not_grey = 0, not_plain = 0, not_alpha = 0;
  for (int32_t r = 0; r < Height; ++r) {
    const uint32_t* words = MaskBits + static_cast<size_t>(r) * static_cast<size_t>(Width);
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t w = words[x];
      const uint32_t g = w & 0xFFu;
      // Any colour byte that differs from the lowest leaves a bit set: 0x808081 against 0x818181
      // gives 0x010100.
      not_grey |= (w & 0x00FFFFFFu) ^ (g * 0x010101u);
      not_plain |= w >> 24;
      // The fourth byte must be 255 minus the grey, so 0x7F808080 fits: 255 - 128 is 127.
      not_alpha |= (w >> 24) ^ (255u - g);
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(g);
    }
    // The flags add up over all rows, so the whole mask must fit one form; a mix of the two is
    // refused as soon as both are ruled out.
    if (not_grey != 0 || (not_plain != 0 && not_alpha != 0)) return false;
    MaskRowSpan& span = spans[static_cast<size_t>(r)];
    span = RowSpanOf(row.data(), Width);
    // All rows share one store. This is the index where the row's greys begin, first those left of
    // the opaque run, then those right of it.
    span.Greys = static_cast<uint32_t>(greys.size());
    greys.insert(greys.end(), row.begin() + span.Begin, row.begin() + span.OpaqueBegin);
    greys.insert(greys.end(), row.begin() + span.OpaqueEnd, row.begin() + span.End);
  }
  narrow_spans_ = std::move(spans);
  narrow_greys_ = std::move(greys);
  narrow_source_ = MaskBits;
  narrow_width_ = Width;
  narrow_height_ = Height;
  // An all-transparent mask with zero fourth bytes counts as Plain.
  narrow_form_ = not_plain == 0 ? MaskNarrowForm::Plain : MaskNarrowForm::Alpha;
  return true;
}

uint8_t Surface::MaskNarrowGrey(int32_t x, int32_t y) const {
  const MaskRowSpan& span = MaskNarrowSpan(y);
  if (x < span.Begin || x >= span.End) return 255;
  if (x >= span.OpaqueBegin && x < span.OpaqueEnd) return 0;
  // The opaque run has no stored greys, so columns right of it follow straight after the left
  // part: with Begin 3 and a run from 11 to 37, column 40 is entry 8 + 3 = 11 of the row.
  const int32_t at = x < span.OpaqueBegin ? x - span.Begin : (span.OpaqueBegin - span.Begin) + (x - span.OpaqueEnd);
  return narrow_greys_[span.Greys + static_cast<size_t>(at)];
}

// ---------------------------------------------------------------- globals

Surface GraphicFontSurface;
// Font sprites hold bare pointers to the two font surfaces. As globals these keep one address for
// the whole run, whatever is loaded into them.
Surface OriginalFontSurface;
Surface ParticleSurface;
Surface SystemSurface;

void GraphicFontLoad(const std::string& file_name) { GraphicFontSurface.SurfaceLoad(file_name); }
void OriginalFontLoad(const std::string& file_name) { OriginalFontSurface.SurfaceLoad(file_name); }

}  // namespace kiru
