// Texture tiles of the accelerated road (drawing mode 1).
//
// Every Surface the accelerated renderer draws is cut into 32 x 32 tiles
// (the tile sets of platform/draw_list.h): ceil(height / 32) rows of
// ceil(width / 32) tiles, in row-major order from the top-left, made once
// from the planes by the Surface's kind and kept until the image is released
// or reloaded, or until every tile is dropped (a new context, a switch
// between window and full screen), after which the next draw makes them
// again from the planes. A Surface whose planes change after its tiles were
// made keeps showing the old tiles until then.
//
// Texels are 0xAARRGGBB, the colour the plane's 0x00RRGGBB pixel: opaque
// images (kind 1) alpha 255; masked images (kind 2) alpha 255 - the mask
// pixel's blue byte; colour-keyed images (kind 3) alpha 255, or 0 where the
// whole 32-bit pixel equals the key (the low 24 bits of the first pixel
// stored). Texels outside the image are 0. Other kinds get tiles without
// textures, and their draws draw nothing.
//
// A layer or sprite is drawn as one quad per tile with a diffuse alpha for
// its transmittance (0 opaque to 1000 invisible). Everything here runs under
// the GraphicsLock.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/layer.h"
#include "graphics/surface.h"
#include "platform/draw_list.h"

namespace kiru {

// The textures of a Surface's tiles: a tile set of the DrawTileStore, handed
// over once; destroying it releases it.
class SurfaceTileSet : public TileTexture {
 public:
  SurfaceTileSet(uint64_t id, uint64_t generation, int32_t width, int32_t height);
  ~SurfaceTileSet() override;

  uint64_t Id = 0;
  uint64_t Generation = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  bool Textured = false;
  // The texels not handed over yet ((Columns * 32) x (Rows * 32), top-down).
  std::vector<uint32_t> Pending;
};

// The tile set of a Surface whose tiles exist, else null.
SurfaceTileSet* SurfaceTilesOf(const Surface& surface);

// The diffuse colour of a transmittance t (0 to 1000): alpha = low byte of
// trunc(255 - t x 0.255) in the top byte, white below.
uint32_t TileDiffuse(double transmittance);

// The texels of the Surface's tiles by its kind (see the file comment);
// false, and nothing in `texels`, for a kind without textures.
bool TileTexelsFill(const Surface& surface, int32_t columns, int32_t rows, std::vector<uint32_t>& texels);

// When the Surface has no tiles (or those of a generation dropped since),
// makes them and fills them from the planes; hands texels not handed over
// yet to the DrawTileStore. Whether tiles exist.
bool SurfaceTilesBuild(Surface& surface);
// Fills the tiles anew from the planes (only when their count fits the
// Surface's size).
void SurfaceTilesUpload(Surface& surface);
// The tiles (made anew when their count does not fit) filled from a
// captured picture (rows top-down, 0x00RRGGBB, `width` x `height`): texel =
// the captured pixel with alpha 255; texels outside the capture are 0.
void SurfaceTilesFromCapture(Surface& surface, const uint32_t* capture, int32_t width, int32_t height);
// Replaces the alpha of every texel inside the image by the low byte of
// the pixel of `values` at the same place (a plane of the Surface's size,
// one integer a pixel); the colour stays. Only when the tile count fits.
void SurfaceTilesAlphaSet(Surface& surface, const Surface& values);

// The quad of a whole tile drawn at (x, y).
DrawQuad TileQuadBuild(const Tile& tile, int32_t index, float x, float y);
// The quad of the part of a tile inside `clip` (image pixels), the clip's
// top-left drawn at (x, y); false when the tile lies outside the clip.
bool TileQuadClipped(const Tile& tile, int32_t index, float x, float y, const ScreenRect& clip, DrawQuad& quad);

// How a batch is drawn.
struct TileDrawStyle {
  DrawMatrix world = DrawMatrixIdentity();
  int32_t filter = 1;
  DrawProgram program = DrawProgram::Default;
  bool tinted = false;
  uint32_t tint = 0;
};

// Appends a batch of the Surface's tiles at (x, y) (picture-plane pixels)
// with transmittance t (clamped to 0 to 1000) to `list`: every tile, or only
// the part inside `clip` (null: all) with the clip's top-left at (x, y).
// Nothing without tiles or textures. Whether a batch was appended.
bool SurfaceTilesDraw(DrawList& list, Surface& surface, float x, float y, double transmittance,
                      const TileDrawStyle& style, const ScreenRect* clip = nullptr);

}  // namespace kiru
