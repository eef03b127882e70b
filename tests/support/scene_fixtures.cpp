/*
 * Builds surfaces with known colours, masks and cell tables, and reads or changes single pixels of
 * them. Fills and masks are written straight into the planes, while host images go through the
 * surface's own decoder and cell groups through its own table parser. One check compares a
 * surface's narrow mask with its full mask plane.
 */
#include "support/scene_fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace kiru::test {

std::unique_ptr<Surface> SolidSurface(int32_t w, int32_t h, uint32_t color) {
  auto surface = std::make_unique<Surface>();
  SolidFill(*surface, w, h, color);
  return surface;
}

void SolidFill(Surface& surface, int32_t w, int32_t h, uint32_t color) {
  surface.SurfaceCreate(w, h, 32);
  surface.SurfaceFill(color);
}

// The surface must already have its size, since the fill covers Width * Height words.
void MaskAdd(Surface& surface, uint32_t mask, int32_t kind) {
  surface.SurfaceMaskCreate();
  for (int32_t i = 0; i < surface.Width * surface.Height; ++i) surface.MaskBits[i] = mask;
  surface.Kind = kind;
}

// False when the file cannot be opened, is empty or does not decode.
bool SurfaceLoadHostFile(Surface& surface, const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !bytes.empty() && surface.SurfaceLoadMemory(bytes.data(), bytes.size());
}

// These accessors check no bounds; x and y must lie inside the surface, and the mask one needs a
// mask plane.
uint32_t PixelAt(const Surface& surface, int32_t x, int32_t y) { return surface.ColorRow(y)[x]; }
void PixelSet(Surface& surface, int32_t x, int32_t y, uint32_t color) { surface.ColorRow(y)[x] = color; }
void MaskSet(Surface& surface, int32_t x, int32_t y, uint32_t mask) { surface.MaskRow(y)[x] = mask; }

bool MaskNarrowInStep(const Surface& surface) {
  const MaskNarrowForm form = surface.MaskNarrowFormGet();
  if (form == MaskNarrowForm::None) return true;
  for (int32_t y = 0; y < surface.Height; ++y) {
    const MaskRowSpan& span = surface.MaskNarrowSpan(y);
    // Spans are half-open, so Begin == End is an empty one.
    if (span.Begin < 0 || span.Begin > span.End || span.End > surface.Width) return false;
    if (span.OpaqueBegin < span.Begin || span.OpaqueBegin > span.OpaqueEnd || span.OpaqueEnd > span.End) return false;
    for (int32_t x = 0; x < surface.Width; ++x) {
      const uint32_t g = surface.MaskNarrowGrey(x, y);
      // Repeats the grey in three bytes: 0x40 gives 0x404040, and the Alpha form puts 255 - 0x40
      // on top, giving 0xBF404040.
      const uint32_t word = g * 0x010101u | (form == MaskNarrowForm::Alpha ? (255u - g) << 24 : 0u);
      if (surface.MaskRow(y)[x] != word) return false;
      // Here 255 is fully transparent and 0 fully opaque. The test is one-sided: transparent
      // pixels inside a span are allowed.
      if ((x < span.Begin || x >= span.End) && g != 255) return false;
      if (x >= span.OpaqueBegin && x < span.OpaqueEnd && g != 0) return false;
    }
  }
  return true;
}

CellRecord ShowCell(int32_t x, int32_t y, int32_t w, int32_t h, int32_t duration, int32_t mode) {
  return CellRecord{x, y, w, h, duration, mode, 0, kCellShow};
}
// For both kinds of jump the first field holds the target instead of x.
CellRecord JumpCell(int32_t index) { return CellRecord{index, 0, 0, 0, 0, 0, 0, kCellGotoCell}; }
CellRecord GroupCell(int32_t group) { return CellRecord{group, 0, 0, 0, 0, 0, 0, kCellGotoGroup}; }

void CellGroupsSet(Surface& surface, const std::vector<std::vector<CellRecord>>& groups) {
  std::vector<CellRecord> records;
  for (size_t g = 0; g < groups.size(); ++g) {
    // Separators go only between groups: groups of 2 and 1 cells make 4 records, the third being
    // zero.
    if (g > 0) records.push_back(CellRecord{});
    records.insert(records.end(), groups[g].begin(), groups[g].end());
  }
  // The table reads the records as the bytes a container stores.
  surface.Cells.CellTableParse(reinterpret_cast<const uint8_t*>(records.data()), records.size() * sizeof(CellRecord));
}

}  // namespace kiru::test
