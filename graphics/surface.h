// Surface: the one image type of the engine.
//
// A Surface holds a 32-bit colour plane, an optional mask plane of the same
// size, a kind that selects the drawing rule, the names of the files it was
// loaded from, the animation cells of a graphic container and the texture
// tiles made from it for hardware drawing.
//
// Plane layout (both planes): Width x Height pixels of 4 bytes, bottom-up (the
// first row in memory is the bottom row of the image); a pixel read as a
// 32-bit little-endian word is 0x00RRGGBB. Rows are Width pixels long in both
// plane forms. Pixel (x, y) counted from the top-left is at memory row
// Height - 1 - y.
//
// Mask meaning: each mask byte is the transparency of the same channel of the
// colour pixel, 0 opaque and 255 transparent (0x00FFFFFF fully transparent,
// 0 fully opaque). Masks decoded from an alpha channel are grey
// (255 - alpha in the three colour bytes, alpha kept in the fourth byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiru {

// Values of Surface::Kind.
enum : int32_t {
  kSurfaceEmpty = 0,            // no image, no planes
  kSurfaceOpaque = 1,           // colour plane, drawn with a transmittance
  kSurfaceMasked = 2,           // colour and mask plane
  kSurfaceColorKey = 3,         // colour plane; the bottom-left pixel is the transparent colour
  kSurfaceAdditive = 4,         // colour and mask plane, added to the destination
  kSurfaceSubtractive = 5,      // colour and mask plane, subtracted from the destination
  kSurfaceFilterSepia = 10001,  // filter marks: never drawn, they make
  kSurfaceFilterGrey = 10002,   // their layer a filter layer
  kSurfaceFilterNegative = 10003,
  kSurfaceFilterNone = 10004,
};

// Values of Surface::DrawType.
enum : int32_t {
  kDrawTypeNormal = 0,
  kDrawTypeRuleHard = 1,  // hard-edged rule image
  kDrawTypeRuleSoft = 2,  // soft-edged rule image
};

// Forms of a Surface's narrow mask (see Surface::MaskNarrowBuild).
enum class MaskNarrowForm : uint8_t {
  None,   // no narrow mask: the blits read the 32-bit plane
  Plain,  // mask word g * 0x010101: fourth byte 0, as grey BMP masks give
  Alpha,  // mask word g * 0x010101 | (255 - g) << 24: the alpha a PNG mask keeps
};

// One row of a narrow mask: the columns [Begin, End) outside which every
// pixel is fully transparent (Begin == End for a transparent row), and inside
// them a run [OpaqueBegin, OpaqueEnd) of fully opaque pixels (grey 0): the
// row's longest, trimmed so that the columns on either side of it come in
// whole blocks of 8, and empty when none is long enough for that. Only the
// greys of the rest, those of [Begin, OpaqueBegin) and then those of
// [OpaqueEnd, End), are stored, from Greys on in the narrow mask's store
// (Surface::MaskNarrowGreys).
struct MaskRowSpan {
  int32_t Begin = 0;
  int32_t End = 0;
  int32_t OpaqueBegin = 0;
  int32_t OpaqueEnd = 0;
  uint32_t Greys = 0;
};

// Largest width and height any Surface or decoded image may have.
inline constexpr int32_t kSurfaceMaxSide = 16384;

// Values of CellRecord::Type.
enum : int32_t {
  kCellShow = 0,       // show the source rectangle for Duration ms
  kCellGotoCell = 1,   // X is the index of the cell to go to within the group
  kCellGotoGroup = 2,  // X is the number of the group to switch to
};

// One 32-byte record of a graphic container's cell table (little-endian
// int32 fields, in file order). An all-zero record separates groups.
struct CellRecord {
  int32_t X;         // kCellShow: source x; kCellGotoCell: cell index; kCellGotoGroup: group number
  int32_t Y;         // source rectangle y
  int32_t Width;     // source rectangle width
  int32_t Height;    // source rectangle height
  int32_t Duration;  // milliseconds
  int32_t Mode;      // new animation mode, 0 keeps the current one
  int32_t Unused;
  int32_t Type;  // kCellShow, kCellGotoCell or kCellGotoGroup
};
static_assert(sizeof(CellRecord) == 32);

// The animation cells of a Surface. A group is one sprite character; group g
// covers Records[GroupStarts[g]] .. Records[GroupStarts[g] + GroupLengths[g] - 1].
// Every group entry is set; all indices lie inside Records.
struct CellTable {
  std::vector<CellRecord> Records;
  std::vector<int32_t> GroupStarts;
  std::vector<int32_t> GroupLengths;

  int32_t RecordCount() const { return static_cast<int32_t>(Records.size()); }
  int32_t GroupCount() const { return static_cast<int32_t>(GroupStarts.size()); }

  // Replaces the table with the records of `size` bytes at `data`
  // (size / 32 records; a remainder is ignored). A table shorter than one
  // record has no records and no groups. Always succeeds.
  bool CellTableParse(const uint8_t* data, size_t size);
  // Frees the records and the group arrays.
  void CellTableFree();
};

// The textures of a Surface's tiles for the accelerated road, made by
// graphics/tiles.h; destroying it releases them.
class TileTexture {
 public:
  virtual ~TileTexture() = default;
};

// One 32 x 32 block of a Surface, in row-major order over the image.
struct Tile {
  int32_t X = 0;  // block position, top-down pixels
  int32_t Y = 0;
  bool Filled = false;  // the block has a texture
};

// A bitmap section: a plane of exactly Width x Height pixels, zeroed when made.
struct SurfaceBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  uint32_t* Bits = nullptr;
  SurfaceBitmap() = default;
  SurfaceBitmap(const SurfaceBitmap&) = delete;
  SurfaceBitmap& operator=(const SurfaceBitmap&) = delete;
  ~SurfaceBitmap();
  // Makes a zeroed bitmap; null when the size is invalid or memory runs out.
  static std::unique_ptr<SurfaceBitmap> Make(int32_t width, int32_t height, int32_t bits_per_pixel);
};

class Surface {
 public:
  // Constructs an empty Surface and appends it to SurfaceRegistry.
  Surface();
  // Removes it from SurfaceRegistry, releases the planes, tiles and cells.
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // ---- fields (the planes are owned: change them only through the operations) ----
  int32_t Kind = kSurfaceEmpty;
  std::unique_ptr<SurfaceBitmap> ColorBitmap;  // null when the colour plane is a plain buffer or absent
  uint32_t* ColorBits = nullptr;               // colour plane (bitmap memory or plain buffer), or null
  std::unique_ptr<SurfaceBitmap> MaskBitmap;   // null when the mask plane is a plain buffer or absent
  uint32_t* MaskBits = nullptr;                // mask plane, or null
  int32_t DrawType = kDrawTypeNormal;
  int32_t BitsPerPixel = 0;
  int32_t Height = 0;
  int32_t Width = 0;
  std::string FileName;      // image file last loaded by SurfaceLoad; empty = none
  std::string MaskFileName;  // mask file last loaded by SurfaceMaskLoad; empty = none
  CellTable Cells;
  std::vector<Tile> Tiles;
  std::unique_ptr<TileTexture> TileTextures;  // the textures of the tiles, or null

  // ---- plane access ----
  bool HasColor() const { return ColorBits != nullptr; }
  bool HasMask() const { return MaskBits != nullptr; }
  // Row y counted from the top of the image (0 <= y < Height).
  uint32_t* ColorRow(int32_t y) { return ColorBits + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width); }
  const uint32_t* ColorRow(int32_t y) const {
    return ColorBits + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width);
  }
  uint32_t* MaskRow(int32_t y) { return MaskBits + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width); }
  const uint32_t* MaskRow(int32_t y) const {
    return MaskBits + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width);
  }
  // The transparent colour of a kind-3 image: low 24 bits of the first pixel
  // stored (the bottom-left pixel); 0 without a colour plane.
  uint32_t ColorKey() const { return ColorBits && Width > 0 && Height > 0 ? (ColorBits[0] & 0x00FFFFFFu) : 0u; }

  // ---- plane operations ----
  // Kind 0; frees the planes and both file names, drops the tiles. The cells are kept.
  void SurfaceRelease();
  // Drops the tiles (they are made anew from the planes on the next
  // accelerated draw): for code that makes a new picture in the planes of
  // an image that may have been drawn.
  void TilesDrop();
  // Releases, then makes a zeroed bitmap colour plane. Width, Height and
  // BitsPerPixel are recorded whatever the outcome; Kind becomes 1 on success.
  // Only 32 bits per pixel and sides of 1 to kSurfaceMaxSide are made.
  bool SurfaceCreate(int32_t width, int32_t height, int32_t bits_per_pixel);
  // Releases, then makes a plain colour buffer with room for
  // (width + 7) x height pixels, not cleared; Kind 1 on success.
  bool SurfaceBufferCreate(int32_t width, int32_t height, int32_t bits_per_pixel);
  // Replaces the mask plane: a zeroed bitmap of the plane size when the
  // colour plane is a bitmap, else a plain (Width + 7) x Height buffer. Kind
  // is not changed. Fails without a colour plane.
  bool SurfaceMaskCreate();
  // Kinds 2, 4 and 5 only: every mask pixel fully transparent (a bitmap mask
  // becomes 0x00FFFFFF, a plain mask all 0xFF bytes).
  void SurfaceMaskClear();
  // Every pixel of the colour plane becomes `color` (0x00RRGGBB).
  void SurfaceFill(uint32_t color);
  // Kinds 1, 2, 4 and 5 with a colour bitmap: fills the rectangle (x, y from
  // the top-left), cut to the plane.
  void SurfaceRectFill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color);
  // Exchanges the colour and mask planes (bitmaps and pointers together).
  void SurfacePlanesSwap();

  // ---- narrow mask ----
  // Most masks are grey: their three colour bytes are equal, and their fourth
  // bytes are all 0 (grey BMP masks) or all the alpha 255 - grey (PNG
  // masks). Of such a mask the blits read a narrow copy instead of the 32-bit
  // plane, which stays as it is for every other reader: for each row the
  // span of columns that are not fully transparent and the run of fully
  // opaque ones within it, and one byte a pixel, the grey, for the other
  // columns of the span (for a character, its soft edge). The narrow copy is
  // made on request by whoever finishes writing a mask (the decoders, the
  // copies and caches of whole images) and dropped by every operation above
  // that replaces, clears or swaps the mask plane; it also lapses when
  // MaskBits no longer points at the plane it was made from or the size
  // changed. Code that writes into a mask plane after MaskNarrowBuild must
  // call MaskNarrowDrop (or MaskNarrowBuild again).
  //
  // Makes the narrow copy of the current mask plane when the mask has one of
  // the two forms; returns whether it did. Without a mask plane, false.
  bool MaskNarrowBuild();
  void MaskNarrowDrop();
  // The narrow copy's form, None when there is none for the current plane.
  MaskNarrowForm MaskNarrowFormGet() const {
    const bool current = MaskBits && MaskBits == narrow_source_ && Width == narrow_width_ && Height == narrow_height_;
    return current ? narrow_form_ : MaskNarrowForm::None;
  }
  // Only while the form is not None: the spans of row y counted from the top
  // of the image, the store of all rows' greys, and the grey of any pixel.
  const MaskRowSpan& MaskNarrowSpan(int32_t y) const { return narrow_spans_[static_cast<size_t>(Height - 1 - y)]; }
  const uint8_t* MaskNarrowGreys() const { return narrow_greys_.data(); }
  uint8_t MaskNarrowGrey(int32_t x, int32_t y) const;

  // ---- loading (graphics/image_decode.cpp) ----
  // Loads an image file (archives first, then the disk) with the retry boxes.
  bool SurfaceLoad(const std::string& file_name);
  // Loads a second file as the mask plane; an empty name returns false.
  bool SurfaceMaskLoad(const std::string& file_name);
  // SurfaceLoad of the colour file, then SurfaceMaskLoad of the mask file.
  void SurfaceLoadWithMask(const std::string& color_file, const std::string& mask_file);
  // Releases (and drops the cells), then decodes BMP, graphic container or
  // PNG by the first bytes. The buffer may be rewritten (embedded PNG
  // signatures). A failure leaves the Surface at kind 0.
  bool SurfaceLoadMemory(uint8_t* data, size_t size);
  bool SurfaceBmpDecode(const uint8_t* data, size_t size);
  bool SurfacePngDecode(const uint8_t* data, size_t size);
  bool SurfaceContainerDecode(uint8_t* data, size_t size);
  // Mask decoders: need a colour plane; the image goes to the top-left of the
  // mask plane, cut at its edges; kind 2 on success.
  bool SurfaceMaskBmpDecode(const uint8_t* data, size_t size);
  bool SurfaceMaskPngDecode(const uint8_t* data, size_t size);
  // The 24-bit BMP file image of the colour plane (thumbnails); empty
  // without a colour plane.
  std::vector<uint8_t> SurfaceBmpEncode() const;

 private:
  void PlanesFree();

  std::vector<MaskRowSpan> narrow_spans_;    // one a row, bottom-up
  std::vector<uint8_t> narrow_greys_;        // the greys the spans point into
  const uint32_t* narrow_source_ = nullptr;  // the mask plane it was made from, of this size:
  int32_t narrow_width_ = 0;
  int32_t narrow_height_ = 0;
  MaskNarrowForm narrow_form_ = MaskNarrowForm::None;
};

// The registry of every constructed Surface, in order of construction. It
// lets the display drop the textures of all Surfaces when its device goes.
// Safe to use from several threads.
class SurfaceRegistry {
 public:
  // Copy of the current entries, oldest first.
  static std::vector<Surface*> Snapshot();
  // Calls `fn` on every entry, oldest first, with the registry locked: `fn`
  // must not construct or destroy Surfaces.
  static void ForEach(const std::function<void(Surface&)>& fn);
  static size_t Count();

 private:
  friend class Surface;
  static void Add(Surface* surface);
  static void Remove(Surface* surface);
};

// The global Surfaces.
extern Surface GraphicFontSurface;   // glyphs of the graphic font
extern Surface OriginalFontSurface;  // glyphs of the original font
extern Surface ParticleSurface;      // the snow or petal particle image
extern Surface SystemSurface;        // "system.krg"

// SurfaceLoad into GraphicFontSurface / OriginalFontSurface.
void GraphicFontLoad(const std::string& file_name);
void OriginalFontLoad(const std::string& file_name);

}  // namespace kiru
