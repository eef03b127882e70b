// Small in-memory scenes for the layer, sprite and composition tests:
// Surfaces of known pixels, cell groups, and pixel access by top-down
// coordinates.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace kiru::test {

// A kind-1 surface of w x h filled with `color`.
std::unique_ptr<Surface> SolidSurface(int32_t w, int32_t h, uint32_t color);
// Makes `surface` (already constructed, e.g. a layer's image) a kind-1 w x h
// image filled with `color`.
void SolidFill(Surface& surface, int32_t w, int32_t h, uint32_t color);
// Adds a mask plane filled with `mask` and sets the kind.
void MaskAdd(Surface& surface, uint32_t mask, int32_t kind);

// Decodes an image file of the host (any path; the engine's own loader looks
// only inside the game folder) into the surface.
bool SurfaceLoadHostFile(Surface& surface, const std::string& hostPath);

uint32_t PixelAt(const Surface& surface, int32_t x, int32_t y);
void PixelSet(Surface& surface, int32_t x, int32_t y, uint32_t color);
void MaskSet(Surface& surface, int32_t x, int32_t y, uint32_t mask);
// Whether the surface's narrow mask, when it has one, says what its mask
// plane says: each byte is its pixel's grey, each mask word is the word of
// that grey in the narrow mask's form, and each row's spans lie inside the
// row and pass over only fully transparent pixels and, as opaque, only fully
// opaque ones. True without a narrow mask.
bool MaskNarrowInStep(const Surface& surface);

// A show cell at (x, y) of w x h for `duration` ms.
CellRecord ShowCell(int32_t x, int32_t y, int32_t w, int32_t h, int32_t duration, int32_t mode = 0);
CellRecord JumpCell(int32_t index);
CellRecord GroupCell(int32_t group);
// Replaces the surface's cell table with these groups (separated by zero
// records, as a container stores them).
void CellGroupsSet(Surface& surface, const std::vector<std::vector<CellRecord>>& groups);

}  // namespace kiru::test
