/*
 * Turns the planes of a Surface into texels for the DrawTileStore, and its tiles into quads of a
 * DrawList. A tile set is made first, a fill function then writes texels into Pending,
 * SurfaceTilesBuild moves them to the store, and SurfaceTilesDraw refers to them only by the set's
 * Id. A draw makes no tiles and hands nothing over itself, so SurfaceTilesBuild has to run before
 * it. Filled on the tiles and Textured on the set change together and decide whether a draw adds
 * anything.
 */
#include "graphics/tiles.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiru {

namespace {

// Rounds up so that a partly covered tile counts: with 32-pixel tiles a side of 33 gives (33 + 31)
// / 32 = 2, a side of 32 gives 1 and 0 gives 0.
int32_t TilesAcross(int32_t side) { return (side + kTileSide - 1) / kTileSide; }

bool CountFits(const Surface& surface) {
  return surface.Width > 0 && surface.Height > 0 &&
         surface.Tiles.size() == static_cast<size_t>(TilesAcross(surface.Width)) * TilesAcross(surface.Height);
}

// New empty tiles for the Surface's size, with a new tile set.
SurfaceTileSet& TilesMake(Surface& surface) {
  surface.TilesDrop();
  DrawTileStore& store = DrawTilesGet();
  auto set = std::make_unique<SurfaceTileSet>(store.NewId(), store.Generation(), surface.Width, surface.Height);
  surface.Tiles.resize(static_cast<size_t>(set->Columns) * set->Rows);
  // Row-major order: with 3 columns, tile 4 has column 4 % 3 = 1 and row 4 / 3 = 1, so X = 32 and
  // Y = 32. SurfaceTilesDraw relies on this order when it computes an index from row and column.
  for (size_t i = 0; i < surface.Tiles.size(); ++i) {
    surface.Tiles[i].X = static_cast<int32_t>(i % static_cast<size_t>(set->Columns)) * kTileSide;
    surface.Tiles[i].Y = static_cast<int32_t>(i / static_cast<size_t>(set->Columns)) * kTileSide;
  }
  SurfaceTileSet& made = *set;
  surface.TileTextures = std::move(set);
  return made;
}

void TilesFilledSet(Surface& surface, bool filled) {
  for (Tile& tile : surface.Tiles) tile.Filled = filled;
  if (SurfaceTileSet* set = SurfaceTilesOf(surface)) set->Textured = filled;
}

// Moves the texels out, so each fill reaches the store once and a second call does nothing until
// Pending is filled again.
void Handover(SurfaceTileSet& set) {
  if (set.Pending.empty()) return;
  TileSetUpload upload;
  upload.id = set.Id;
  upload.generation = set.Generation;
  upload.width = set.Width;
  upload.height = set.Height;
  upload.columns = set.Columns;
  upload.rows = set.Rows;
  upload.texels = std::move(set.Pending);
  // A moved-from vector has no guaranteed content, and the empty test above must hold on the next
  // call.
  set.Pending.clear();
  DrawTilesGet().Upload(std::move(upload));
}

}  // namespace

SurfaceTileSet::SurfaceTileSet(uint64_t id, uint64_t generation, int32_t width, int32_t height)
    : Id(id),
      Generation(generation),
      Width(width),
      Height(height),
      Columns(TilesAcross(width)),
      Rows(TilesAcross(height)) {}

SurfaceTileSet::~SurfaceTileSet() { DrawTilesGet().Release(Id); }

SurfaceTileSet* SurfaceTilesOf(const Surface& surface) {
  // Only this file makes a Surface's tile textures.
  return surface.Tiles.empty() ? nullptr : static_cast<SurfaceTileSet*>(surface.TileTextures.get());
}

uint32_t TileDiffuse(double transmittance) {
  // NaN is caught first because clamp would pass it through and its conversion to an integer is
  // undefined; it counts as opaque. For t = 500, 255 - 127.5 = 127.5 is cut to 127, giving
  // 0x7FFFFFFF.
  const double t = std::isnan(transmittance) ? 0 : std::clamp(transmittance, 0.0, 1000.0);
  const auto alpha = static_cast<uint32_t>(static_cast<int32_t>(255 - t * 0.255)) & 0xFFu;
  return (alpha << 24) | 0x00FFFFFFu;
}

bool TileTexelsFill(const Surface& surface, int32_t columns, int32_t rows, std::vector<uint32_t>& texels) {
  // Cleared before any test, so a false return leaves nothing for Handover to send.
  texels.clear();
  const int32_t kind = surface.Kind;
  if (kind != kSurfaceOpaque && kind != kSurfaceMasked && kind != kSurfaceColorKey) return false;
  if (!surface.HasColor() || surface.Width <= 0 || surface.Height <= 0) return false;
  // A row spans whole tiles: an image 40 wide has 2 columns and a stride of 64, and texels 40 to
  // 63 keep the 0 of the assign below.
  const size_t stride = static_cast<size_t>(columns) * kTileSide;
  texels.assign(stride * static_cast<size_t>(rows) * kTileSide, 0);
  const int32_t w = std::min(surface.Width, columns * kTileSide);
  const int32_t h = std::min(surface.Height, rows * kTileSide);
  // A masked image without a mask plane takes the last branch of the loop and comes out opaque.
  const bool masked = kind == kSurfaceMasked && surface.HasMask();
  const uint32_t key = surface.ColorKey();
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* color = surface.ColorRow(y);
    const uint32_t* mask = masked ? surface.MaskRow(y) : nullptr;
    uint32_t* to = texels.data() + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t pixel = color[x];
      if (mask != nullptr) {
        to[x] = (pixel & 0x00FFFFFFu) | ((255u - (mask[x] & 0xFFu)) << 24);
      } else if (kind == kSurfaceColorKey && pixel == key) {
        to[x] = 0;  // the whole word: a pixel whose fourth byte is set never matches
      } else {
        to[x] = (pixel & 0x00FFFFFFu) | 0xFF000000u;
      }
    }
  }
  return true;
}

void SurfaceTilesUpload(Surface& surface) {
  SurfaceTileSet* set = SurfaceTilesOf(surface);
  if (set == nullptr || !CountFits(surface)) return;
  // Only Pending and the flags change here; the store gets the texels at the next
  // SurfaceTilesBuild. When the fill fails, the flags go false and later draws add nothing.
  const bool filled = TileTexelsFill(surface, set->Columns, set->Rows, set->Pending);
  TilesFilledSet(surface, filled);
}

bool SurfaceTilesBuild(Surface& surface) {
  SurfaceTileSet* set = SurfaceTilesOf(surface);
  if (set == nullptr || set->Generation != DrawTilesGet().Generation()) {
    surface.TilesDrop();
    if (surface.Width <= 0 || surface.Height <= 0) return false;
    // Tiles count as made even for a kind without textures, so the result is still true;
    // SurfaceTilesDraw checks Textured itself.
    TilesMake(surface);
    SurfaceTilesUpload(surface);
    set = SurfaceTilesOf(surface);
  }
  if (set == nullptr) return false;
  Handover(*set);
  return true;
}

void SurfaceTilesFromCapture(Surface& surface, const uint32_t* capture, int32_t width, int32_t height) {
  if (capture == nullptr || surface.Width <= 0 || surface.Height <= 0) return;
  SurfaceTileSet* set = SurfaceTilesOf(surface);
  // A set that still fits keeps its Id, and only its texels are replaced.
  if (set == nullptr || !CountFits(surface) || set->Generation != DrawTilesGet().Generation()) {
    set = &TilesMake(surface);
  }
  const size_t stride = static_cast<size_t>(set->Columns) * kTileSide;
  set->Pending.assign(stride * static_cast<size_t>(set->Rows) * kTileSide, 0);
  const int32_t w = std::min(surface.Width, width);
  const int32_t h = std::min(surface.Height, height);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* from = capture + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint32_t* to = set->Pending.data() + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;
  }
  TilesFilledSet(surface, true);
}

void SurfaceTilesAlphaSet(Surface& surface, const Surface& values) {
  SurfaceTileSet* set = SurfaceTilesOf(surface);
  if (set == nullptr || !CountFits(surface) || !set->Textured || !values.HasColor()) return;
  // Texels already handed over come again from the planes.
  if (set->Pending.empty()) {
    set = &TilesMake(surface);
    SurfaceTilesUpload(surface);
    // A failed fill leaves Pending empty, and the loop below would write outside it.
    if (!set->Textured) return;
  }
  const size_t stride = static_cast<size_t>(set->Columns) * kTileSide;
  const int32_t w = std::min(surface.Width, values.Width);
  const int32_t h = std::min(surface.Height, values.Height);
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* from = values.ColorRow(y);
    uint32_t* to = set->Pending.data() + static_cast<size_t>(y) * stride;
    // The value is the alpha itself, not inverted like a mask pixel: 0x80 gives alpha 128.
    for (int32_t x = 0; x < w; ++x) to[x] = (to[x] & 0x00FFFFFFu) | ((from[x] & 0xFFu) << 24);
  }
}

DrawQuad TileQuadBuild(const Tile& tile, int32_t index, float x, float y) {
  DrawQuad quad;
  quad.x0 = static_cast<float>(tile.X) + x;
  quad.y0 = static_cast<float>(tile.Y) + y;
  quad.x1 = quad.x0 + kTileSide;
  quad.y1 = quad.y0 + kTileSide;
  quad.tile = index;
  return quad;
}

// A tile at X = 32 with a clip from 40 to 50 gives a quad from x to x + 10, with u from 8 / 32 =
// 0.25 to 18 / 32 = 0.5625. The edges are 64-bit so that tile.X + kTileSide cannot overflow.
// `quad` is written only when something is left to draw.
bool TileQuadClipped(const Tile& tile, int32_t index, float x, float y, const ScreenRect& clip, DrawQuad& quad) {
  const int64_t left = std::max<int64_t>(tile.X, clip.left);
  const int64_t top = std::max<int64_t>(tile.Y, clip.top);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(tile.X) + kTileSide, clip.right);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(tile.Y) + kTileSide, clip.bottom);
  if (right <= left || bottom <= top) return false;
  quad.x0 = x + static_cast<float>(left - clip.left);
  quad.y0 = y + static_cast<float>(top - clip.top);
  quad.x1 = quad.x0 + static_cast<float>(right - left);
  quad.y1 = quad.y0 + static_cast<float>(bottom - top);
  quad.u0 = static_cast<float>(left - tile.X) / kTileSide;
  quad.u1 = static_cast<float>(right - tile.X) / kTileSide;
  quad.v0 = static_cast<float>(top - tile.Y) / kTileSide;
  quad.v1 = static_cast<float>(bottom - tile.Y) / kTileSide;
  quad.tile = index;
  return true;
}

bool SurfaceTilesDraw(DrawList& list, Surface& surface, float x, float y, double transmittance,
                      const TileDrawStyle& style, const ScreenRect* clip) {
  const SurfaceTileSet* set = SurfaceTilesOf(surface);
  if (set == nullptr || !set->Textured) return false;
  DrawBatch batch;
  batch.tileSet = set->Id;
  batch.diffuse = TileDiffuse(transmittance);
  batch.world = style.world;
  batch.filter = style.filter;
  batch.program = style.program;
  batch.tinted = style.tinted;
  batch.tint = style.tint & 0x00FFFFFFu;
  // A batch names its quads by position and count in the shared list, so they must lie in one run,
  // appended before the count is taken.
  batch.firstQuad = static_cast<uint32_t>(list.quads.size());
  if (clip == nullptr) {
    for (size_t i = 0; i < surface.Tiles.size(); ++i) {
      const Tile& tile = surface.Tiles[i];
      if (tile.Filled) list.quads.push_back(TileQuadBuild(tile, static_cast<int32_t>(i), x, y));
    }
  } else {
    // Only the tiles the clip reaches.
    const int32_t c0 = std::clamp(clip->left, 0, set->Columns * kTileSide) / kTileSide;
    const int32_t r0 = std::clamp(clip->top, 0, set->Rows * kTileSide) / kTileSide;
    // The end is exclusive and rounded up: with 3 columns, a clip from 40 to 70 gives c0 = 40 / 32
    // = 1 and c1 = 3, so columns 1 and 2. The clamps keep the index inside the tiles when the clip
    // is larger than the image.
    const int32_t c1 = TilesAcross(std::clamp(clip->right, 0, set->Columns * kTileSide));
    const int32_t r1 = TilesAcross(std::clamp(clip->bottom, 0, set->Rows * kTileSide));
    for (int32_t r = r0; r < r1; ++r) {
      for (int32_t c = c0; c < c1; ++c) {
        const int32_t index = r * set->Columns + c;
        const Tile& tile = surface.Tiles[static_cast<size_t>(index)];
        DrawQuad quad;
        if (tile.Filled && TileQuadClipped(tile, index, x, y, *clip, quad)) list.quads.push_back(quad);
      }
    }
  }
  batch.quadCount = static_cast<uint32_t>(list.quads.size()) - batch.firstQuad;
  if (batch.quadCount == 0) return false;
  list.batches.push_back(batch);
  return true;
}

}  // namespace kiru
