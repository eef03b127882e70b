// The accelerated road's drawing as data, free of any graphics API.
//
// Drawing mode 1 draws the scene as textured quads. The graphics layer
// records each frame as a DrawList (on whichever thread updates the screen,
// holding its lock) and hands it to the main thread, which executes the
// latest one with the platform's accelerated API (platform/gl_presenter.*).
// The images the quads show are cut into 32 x 32 tiles; the tiles of one
// image form a tile set, made once from the image's planes and handed to
// the main thread through the process's DrawTileStore, which the main thread
// empties before it draws. A draw list only names tile sets by their id.
//
// Coordinates: the picture plane of the camera (DrawCameraMake), in pixels
// of the game picture, x to the right and y downwards; a quad with the
// identity world matrix at (x, y) covers the game pixels from x to x + width.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kiru {

// Side of a tile in texels.
inline constexpr int32_t kTileSide = 32;

// The tiles of one image: ceil(width / 32) columns by ceil(height / 32) rows,
// tile i at column i mod columns and row i div columns. Texels are 32-bit
// words 0xAARRGGBB; the texels of tile (c, r) are the block at (c * 32,
// r * 32) of a (columns * 32) x (rows * 32) picture stored row by row from
// the top. Texels outside the image are 0.
struct TileSetUpload {
  uint64_t id = 0;
  uint64_t generation = 0;  // the DrawTileStore generation it was made for
  int32_t width = 0;        // the image
  int32_t height = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<uint32_t> texels;

  int32_t Stride() const { return columns * kTileSide; }
  uint32_t Texel(int32_t x, int32_t y) const { return texels[static_cast<size_t>(y) * Stride() + x]; }
};

// The programs a batch of quads is drawn with. Default: colour from the
// texel, alpha = texel alpha x diffuse alpha. Grey, Sepia, Negative: the
// texel's colour filtered, the same alpha. RuleHard: the texel's colour,
// opaque where the texel's alpha is at most the diffuse alpha and
// transparent elsewhere. RuleSoft: the texel's colour with alpha
// 2 x diffuse alpha - texel alpha, clamped to 0..1.
enum class DrawProgram : uint8_t { Default, Grey, Sepia, Negative, RuleHard, RuleSoft };

// One quad: its corners in the picture plane (before the world matrix) and
// the part of tile `tile` it shows, in 0..1 of the tile's side.
struct DrawQuad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  int32_t tile = 0;
};

// Row-vector 4 x 4 matrices: a point (x, y, z, 1) times the matrix.
using DrawMatrix = std::array<float, 16>;
DrawMatrix DrawMatrixIdentity();
DrawMatrix DrawMatrixMultiply(const DrawMatrix& a, const DrawMatrix& b);
DrawMatrix DrawMatrixTranslation(float x, float y, float z);
DrawMatrix DrawMatrixScaling(float x, float y, float z);
// Clockwise on the picture (y downwards) for a positive angle (radians).
DrawMatrix DrawMatrixRotationZ(float radians);
// The point (x, y, z, 1) times the matrix, divided by w when `divide`.
std::array<float, 4> DrawMatrixApply(const DrawMatrix& m, float x, float y, float z, bool divide = false);

// The quads of one image drawn alike.
struct DrawBatch {
  uint64_t tileSet = 0;
  uint32_t diffuse = 0xFFFFFFFFu;  // alpha in the top byte; white below
  DrawMatrix world = DrawMatrixIdentity();
  // The filter asked for: 3 anisotropic, 2 linear, 0 or 1 point (see
  // DrawSamplerChoose), any other value keeps the one before.
  int32_t filter = 1;
  DrawProgram program = DrawProgram::Default;
  // The colour replaces the texels' colour (glyphs of one shape in many
  // colours); 0x00RRGGBB.
  bool tinted = false;
  uint32_t tint = 0;
  uint32_t firstQuad = 0;
  uint32_t quadCount = 0;
};

// One frame of the scene: cleared to opaque black, then the batches in
// order, alpha-blended (source alpha, inverse source alpha).
struct DrawList {
  int32_t width = 0;  // the game picture
  int32_t height = 0;
  float viewOffset[3] = {0, 0, 0};  // the camera's translation (shakes)
  uint64_t generation = 0;          // the tile generation the list was recorded in
  uint64_t releaseMark = 0;         // DrawTileStore::ReleaseMark when it was recorded
  std::vector<DrawBatch> batches;
  std::vector<DrawQuad> quads;
};

// ---- tile sets ----

// A tile set that went, with the store's release mark it got: a list
// recorded at that mark or later no longer names it, so its textures go once
// such a list is drawn (an older list, such as a frozen picture shown again,
// still finds them).
struct TileSetRelease {
  uint64_t id = 0;
  uint64_t mark = 0;
};

// The tile sets waiting for the main thread, and those that went. Any thread
// hands them in; the main thread takes them before it draws. Dropping
// every tile (a new context, a switch between window and full screen) starts
// a new generation: uploads made for an older one are not taken, and the
// images make their tiles anew from their planes on their next draw.
class DrawTileStore {
 public:
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // A new tile set id (never 0, never given twice).
  uint64_t NewId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }
  // Any thread. Ignored when made for another generation.
  void Upload(TileSetUpload upload);
  // Any thread: the tile set is no longer drawn.
  void Release(uint64_t id);
  // The number of releases so far (a list records it).
  uint64_t ReleaseMark() const { return releaseMark_.load(std::memory_order_acquire); }
  // Main thread: what came in since the last call, in order.
  void Take(std::vector<TileSetUpload>& uploads, std::vector<TileSetRelease>& releases);
  // Main thread: every tile is dropped; the uploads waiting are discarded.
  // Calls the drop hook (without the store locked). Returns the new
  // generation.
  uint64_t DropAll();
  // Called after every DropAll (the graphics layer redraws the scene).
  void DropHookSet(std::function<void()> hook);
  // Whether anything waits for the main thread.
  bool Pending() const;
  // Tile sets handed in so far (benchmarks).
  uint64_t UploadCount() const { return uploadCount_.load(std::memory_order_relaxed); }

 private:
  mutable std::mutex mutex_;
  std::vector<TileSetUpload> uploads_;
  std::vector<TileSetRelease> releases_;
  std::function<void()> dropHook_;
  std::atomic<uint64_t> generation_{1};
  std::atomic<uint64_t> nextId_{1};
  std::atomic<uint64_t> uploadCount_{0};
  std::atomic<uint64_t> releaseMark_{0};
};
DrawTileStore& DrawTilesGet();

// ---- the scene capture ----

// A list to be drawn into a picture of the game's size and read back (the
// old picture of a transition). Made by the recording thread, run by the
// main thread, read by the recording thread once Done().
class DrawCapture {
 public:
  // `done` is called on the main thread once the capture is complete.
  DrawCapture(std::shared_ptr<const DrawList> list, std::function<void()> done);
  const DrawList& List() const { return *list_; }
  // Main thread: the picture, rows top-down, 0x00RRGGBB (empty when it could
  // not be made).
  void Complete(std::vector<uint32_t> pixels, int32_t width, int32_t height);
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // After Done(): the picture; false when there is none.
  bool Picture(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) const;

 private:
  std::shared_ptr<const DrawList> list_;
  std::function<void()> doneHook_;
  std::vector<uint32_t> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::atomic<bool> done_{false};
};

// ---- texture filtering ----

enum class DrawSampler : uint8_t { Point, Linear, Anisotropic };
// The sampler for a batch's filter: 3 anisotropic (linear without
// anisotropic filtering), 2 linear, 0 or 1 point, or linear while the picture
// is scaled to a full screen of the desktop's resolution; any other value
// keeps `previous`.
DrawSampler DrawSamplerChoose(int32_t filter, bool keptResolutionFullScreen, DrawSampler previous, bool anisotropy);

// ---- the camera ----

// Output pixels, the top-left corner first.
struct DrawViewport {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The camera over a game picture of width w and height h: with a = w + 0.5
// and b = h + 0.5 it looks from (a / 2, b / 2, b / 2) at (a / 2, b / 2, 0)
// with the up direction (0, -1, 0) (left-handed), moved by the view offset,
// and projects with a vertical field of view of a quarter turn and the
// aspect a / b, so the plane z = 0 shows the picture from (0, 0) to (a, b).
// (A portrait picture keeps its aspect too: its distance is taken from its
// height, the longer side.) The picture fills the output when it has the
// picture's size; otherwise it is scaled by one factor for both axes, the
// largest that lets it fit, centred, the rest bars (a kept desktop
// resolution), and then a = w and b = h: the picture's own size fills that
// part, as platform/display_map.h maps the pointer onto it. Every point is
// shifted by a quarter of an output pixel to the
// right and downwards so that, unscaled, texel i of an image at a whole
// position lands on output pixel i with a quarter pixel to spare at either
// edge, whatever side of an edge the rasteriser takes.
struct DrawCamera {
  float eye[3] = {0, 0, 0};
  float target[3] = {0, 0, 0};
  float aspect = 1;
  float fieldOfView = 0;
  DrawMatrix view = DrawMatrixIdentity();        // look-at times the offset's translation
  DrawMatrix projection = DrawMatrixIdentity();  // perspective, then the quarter-pixel shift
  DrawViewport viewport;
};
DrawCamera DrawCameraMake(int32_t gameWidth, int32_t gameHeight, const float offset[3], int32_t outputWidth,
                          int32_t outputHeight);
// Where a picture-plane point lands in the output (pixels from the output's
// top-left; pixel i covers i to i + 1).
void DrawCameraProject(const DrawCamera& camera, float x, float y, float& outX, float& outY);

}  // namespace kiru
