#include "support/scene_fixtures.h"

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

void MaskAdd(Surface& surface, uint32_t mask, int32_t kind) {
  surface.SurfaceMaskCreate();
  for (int32_t i = 0; i < surface.Width * surface.Height; ++i) surface.MaskBits[i] = mask;
  surface.Kind = kind;
}

uint32_t PixelAt(const Surface& surface, int32_t x, int32_t y) { return surface.ColorRow(y)[x]; }
void PixelSet(Surface& surface, int32_t x, int32_t y, uint32_t color) { surface.ColorRow(y)[x] = color; }
void MaskSet(Surface& surface, int32_t x, int32_t y, uint32_t mask) { surface.MaskRow(y)[x] = mask; }

CellRecord ShowCell(int32_t x, int32_t y, int32_t w, int32_t h, int32_t duration, int32_t mode) {
  return CellRecord{x, y, w, h, duration, mode, 0, kCellShow};
}
CellRecord JumpCell(int32_t index) { return CellRecord{index, 0, 0, 0, 0, 0, 0, kCellGotoCell}; }
CellRecord GroupCell(int32_t group) { return CellRecord{group, 0, 0, 0, 0, 0, 0, kCellGotoGroup}; }

void CellGroupsSet(Surface& surface, const std::vector<std::vector<CellRecord>>& groups) {
  std::vector<CellRecord> records;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) records.push_back(CellRecord{});
    records.insert(records.end(), groups[g].begin(), groups[g].end());
  }
  // The table reads the records as the bytes a container stores.
  surface.Cells.CellTableParse(reinterpret_cast<const uint8_t*>(records.data()), records.size() * sizeof(CellRecord));
}

}  // namespace kiru::test
