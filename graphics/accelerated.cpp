/*
 * Records each composed frame as a draw list and keeps a read-back picture of the scene for
 * transitions. Between FrameBegin and FrameEnd, the layer and sprite draws append tile quads to
 * the open list with the program last set; FrameEnd hands the list out and remembers its view
 * offset and tile generation, from which FrameStale tells whether a new frame is due. CaptureStep
 * takes a finished list through a pending DrawCapture into the shared capture state.
 * CaptureOverlay fills its layer from that state and marks it used when it ends.
 * AcceleratedRoadInstall connects or disconnects it all.
 */
#include "graphics/accelerated.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "graphics/frame_thread.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/tiles.h"
#include "graphics/transition.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// The angle unit of layers: thousandths of a half turn.
constexpr double kAngleToRadians = 0.0031415927;

// NaN needs its own test: std::clamp compares false both ways and would hand it back. It becomes
// 0, as does -5, while 1200 becomes 1000.
double TransmittanceClamped(double t) { return std::isnan(t) ? 0 : std::clamp(t, 0.0, 1000.0); }

// The capture, guarded by the GraphicsLock.
struct CaptureState {
  std::shared_ptr<DrawCapture> pending;  // handed to the main thread, not back yet
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool fresh = false;  // made since the last transition ended
};

// Made at first use and never deleted, so no destructor runs on it at exit; Renderer and Overlay
// do the same.
CaptureState& Capture() {
  static CaptureState* state = new CaptureState;
  return *state;
}

ListRenderer& Renderer() {
  static ListRenderer* renderer = new ListRenderer;
  return *renderer;
}

CaptureOverlay& Overlay() {
  static CaptureOverlay* overlay = new CaptureOverlay;
  return *overlay;
}

}  // namespace

DrawProgram DrawProgramOf(LayerShader shader) {
  switch (shader) {
    case LayerShader::Sepia:
      return DrawProgram::Sepia;
    case LayerShader::Grey:
      return DrawProgram::Grey;
    case LayerShader::Negative:
      return DrawProgram::Negative;
    case LayerShader::RuleHard:
      return DrawProgram::RuleHard;
    case LayerShader::RuleSoft:
      return DrawProgram::RuleSoft;
    case LayerShader::None:
      break;
  }
  return DrawProgram::Default;
}

// Each step moves the centre to the origin, transforms and moves back. With ScaleX 2 about x 100,
// a point at 150 goes to 50, 100 and then 200. Angle 500 gives about 1.5708 radians, a quarter
// turn.
DrawMatrix LayerWorldMatrix(const GraphicLayer& layer) {
  DrawMatrix m = DrawMatrixIdentity();
  if (layer.Scaled) {
    const auto cx = static_cast<float>(layer.ScaleCenterX);
    const auto cy = static_cast<float>(layer.ScaleCenterY);
    m = DrawMatrixMultiply(m, DrawMatrixTranslation(-cx, -cy, 0));
    m = DrawMatrixMultiply(m, DrawMatrixScaling(static_cast<float>(layer.ScaleX), static_cast<float>(layer.ScaleY), 0));
    m = DrawMatrixMultiply(m, DrawMatrixTranslation(cx, cy, 0));
  }
  // An infinite or NaN angle would spoil the whole matrix, so such a layer is drawn unturned.
  if (layer.Angle != 0 && std::isfinite(layer.Angle)) {
    const auto cx = static_cast<float>(layer.RotateCenterX);
    const auto cy = static_cast<float>(layer.RotateCenterY);
    m = DrawMatrixMultiply(m, DrawMatrixTranslation(-cx, -cy, 0));
    m = DrawMatrixMultiply(m, DrawMatrixRotationZ(static_cast<float>(layer.Angle * kAngleToRadians)));
    m = DrawMatrixMultiply(m, DrawMatrixTranslation(cx, cy, 0));
  }
  return m;
}

// ---- the renderer ----

void ListRenderer::PixelShaderSet(LayerShader shader) { program_ = DrawProgramOf(shader); }

// Only records the draw. False means that no frame is open or the image's tiles could not be
// built, and nothing was added.
bool ListRenderer::LayerDraw3D(GraphicLayer& layer, int32_t filter) {
  if (list_ == nullptr || !SurfaceTilesBuild(layer.Image)) return false;
  TileDrawStyle style;
  style.world = LayerWorldMatrix(layer);
  style.filter = filter;
  style.program = program_;
  SurfaceTilesDraw(*list_, layer.Image, static_cast<float>(layer.X), static_cast<float>(layer.Y),
                   TransmittanceClamped(layer.Transmittance), style);
  return true;
}

void ListRenderer::SpriteDraw3D(GraphicLayer& layer, Sprite& sprite, int32_t filter) {
  if (list_ == nullptr) return;
  Surface* source = sprite.Surface;
  TileDrawStyle style;
  if (sprite.Kind == kSpriteOriginalFont) {
    // One shape of the font in the sprite's own colour: the tiles hold the
    // shape, the colour comes with the draw.
    source = &OriginalFontSurface;
    style.tinted = true;
    style.tint = static_cast<uint32_t>(sprite.TextColor) & 0x00FFFFFFu;
  }
  if (source == nullptr || !SurfaceTilesBuild(*source)) return;
  style.world = LayerWorldMatrix(layer);
  style.filter = filter;
  style.program = program_;
  // SpritesOpaque of 1 draws the sprites at transmittance 0 whatever the layer's own value is.
  const double t = layer.SpritesOpaque == 1 ? 0 : TransmittanceClamped(layer.Transmittance);
  SurfaceTilesDraw(*list_, *source, static_cast<float>(layer.X + sprite.X), static_cast<float>(layer.Y + sprite.Y), t,
                   style, &sprite.SourceRect);
}

void ListRenderer::FrameBegin(int32_t width, int32_t height, const float viewOffset[3]) {
  list_ = std::make_shared<DrawList>();
  list_->width = width;
  list_->height = height;
  for (int i = 0; i < 3; ++i) list_->viewOffset[i] = viewOffset != nullptr ? viewOffset[i] : 0;
  // Read at the start of the frame: if the generation changes while the frame is composed,
  // FrameEnd stores the older one and FrameStale asks for another frame.
  list_->generation = DrawTilesGet().Generation();
  list_->releaseMark = DrawTilesGet().ReleaseMark();
  // Without this, the last filter of the previous frame would colour the first draws of this one.
  program_ = DrawProgram::Default;
}

// Closes the frame, so draws after it are refused until the next FrameBegin. With no frame open it
// returns null and leaves what FrameStale compares untouched.
std::shared_ptr<DrawList> ListRenderer::FrameEnd() {
  std::shared_ptr<DrawList> list = std::move(list_);
  list_.reset();
  if (list != nullptr) {
    drawn_ = true;
    std::copy(std::begin(list->viewOffset), std::end(list->viewOffset), lastOffset_);
    lastGeneration_ = list->generation;
  }
  return list;
}

bool ListRenderer::FrameStale(const LayerList& list) const {
  if (!drawn_ || lastGeneration_ != DrawTilesGet().Generation()) return true;
  return !std::equal(std::begin(lastOffset_), std::end(lastOffset_), std::begin(list.ViewOffset));
}

// ---- the capture ----

void CaptureStep(WindowScreen& window, LayerList& list, const std::shared_ptr<const DrawList>& drawn) {
  CaptureState& c = Capture();
  // At most one capture is under way. CaptureRequested is not tested here, so a call with a list
  // and nothing pending starts a capture whatever the flag says.
  if (c.pending != nullptr) {
    if (!c.pending->Done()) return;
    // When Picture returns false, fresh is false too, yet the request is still cleared, so the
    // capture is not tried again by itself.
    c.fresh = c.pending->Picture(c.pixels, c.width, c.height);
    c.pending.reset();
    list.CaptureRequested = 0;
    return;
  }
  // The request stays set, so a later call with a list can still serve it.
  if (drawn == nullptr) return;
  c.pending = std::make_shared<DrawCapture>(drawn, [] { FrameThreadGet().Wake(); });
  window.Presented.CapturePublish(c.pending);
}

// The pointer leads into the shared state, which a later capture overwrites, so use it only while
// the lock is held. Width and height are written only on success.
const std::vector<uint32_t>* CapturedPicture(int32_t& width, int32_t& height) {
  const CaptureState& c = Capture();
  if (!c.fresh || c.pixels.empty()) return nullptr;
  width = c.width;
  height = c.height;
  return &c.pixels;
}

// Clears only the flag; the pixels stay in memory but CapturedPicture no longer gives them out.
void CapturedPictureUsed() {
  Lock hold(GraphicsLockGet());
  Capture().fresh = false;
}

// ---- the overlay ----

bool CaptureOverlay::OldPictureFill(GraphicLayer& overlay, const Surface* pattern) {
  int32_t w = 0;
  int32_t h = 0;
  const std::vector<uint32_t>* picture = CapturedPicture(w, h);
  Surface& image = overlay.Image;
  // The sizes must match exactly, as the rows below are copied whole. On false the image has not
  // been touched.
  if (picture == nullptr || w != image.Width || h != image.Height || !image.HasColor()) return false;
  for (int32_t y = 0; y < h; ++y) {
    std::copy_n(picture->data() + static_cast<size_t>(y) * w, w, image.ColorRow(y));
  }
  if (pattern != nullptr && pattern->HasColor() && image.SurfaceMaskCreate()) {
    const int32_t pw = std::min(w, pattern->Width);
    const int32_t ph = std::min(h, pattern->Height);
    for (int32_t y = 0; y < ph; ++y) {
      const uint32_t* p = pattern->ColorRow(y);
      uint32_t* m = image.MaskRow(y);
      // Only the pattern's lowest byte counts: 0x40 gives 255 - 64 = 191, stored as 0x00BFBFBF.
      for (int32_t x = 0; x < pw; ++x) m[x] = (255u - (p[x] & 0xFFu)) * 0x010101u;
    }
    image.Kind = kSurfaceMasked;
  }
  // The tiles come from the capture first, since the pattern then replaces the alpha of those
  // tiles.
  SurfaceTilesFromCapture(image, picture->data(), w, h);
  if (pattern != nullptr) SurfaceTilesAlphaSet(image, *pattern);
  return true;
}

void CaptureOverlay::End() {
  // (Begin ends any overlay first: only a shown one uses the capture.)
  const bool shown = Layer() != nullptr;
  TransitionOverlayLayer::End();
  if (shown) CapturedPictureUsed();
}

// ---- installing ----

void AcceleratedRoadInstall(bool on) {
  {
    Lock hold(GraphicsLockGet());
    LayerRenderer3DSet(on ? &Renderer() : nullptr);
  }
  TransitionOverlaySet(on ? &Overlay() : nullptr);
  // An empty function takes the hook away. The screen is looked up at each drop, as there may be
  // none then.
  DrawTilesGet().DropHookSet(on ? [] {
    if (WindowScreen* window = GameScreenGet()) ScreenRefreshRequest(*window);
  }
                                : std::function<void()>());
}

}  // namespace kiru
