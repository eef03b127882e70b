// Shared by the image decoder fuzz targets: after a decode, the Surface is
// drawn, stretched and encoded, so that whatever a decoder leaves behind
// (kind, planes, sizes) is used the way the engine uses it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/blit.h"
#include "graphics/surface.h"

namespace kiru::fuzz {

inline void SurfaceExercise(const Surface& image) {
  // Kinds 2, 4 and 5 must come with a mask plane.
  const bool needs_mask =
      image.Kind == kSurfaceMasked || image.Kind == kSurfaceAdditive || image.Kind == kSurfaceSubtractive;
  if (needs_mask && !image.HasMask()) std::abort();
  if (image.Kind != kSurfaceEmpty && !image.HasColor()) std::abort();
  Surface target;
  if (!target.SurfaceCreate(17, 9, 32)) std::abort();
  target.SurfaceFill(0x00808080);
  SurfaceCompose(target, -3, -2, image, 0, 0, image.Width, image.Height, 100);
  SurfaceMaskBuild(target, 2, 1, image, 1, 1, image.Width, image.Height, 0);
  SurfaceRuleBlend(target, 0, 0, image, 0, 0, image.Width, image.Height, 50, target);
  if (image.Kind == kSurfaceOpaque) SurfaceStretchBlt(target, 0, 0, 17, 9, image, 0, 0, image.Width, image.Height);
  const std::vector<uint8_t> bmp = image.SurfaceBmpEncode();
  if (image.HasColor() && bmp.empty()) std::abort();
  // Every group of the cell table lies inside the records.
  const CellTable& cells = image.Cells;
  for (int32_t g = 0; g < cells.GroupCount(); ++g) {
    const int64_t start = cells.GroupStarts[static_cast<size_t>(g)];
    const int64_t length = cells.GroupLengths[static_cast<size_t>(g)];
    if (start < 0 || length <= 0 || start + length > cells.RecordCount()) std::abort();
  }
}

}  // namespace kiru::fuzz
