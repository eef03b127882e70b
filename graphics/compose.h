// Layer composition.
//
// LayerListCompose paints the scene, or a band of layer numbers of it, into a
// target: by software into a Surface, or through the accelerated renderer.
// It walks the layers in ascending number, applies filter layers,
// transmittance, scaling and rotation, and draws each visible layer's sprites
// over its image. The software path keeps a scaled and a rotated copy of a
// transformed layer so that an unchanged transform costs one blit.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "platform/draw_list.h"

namespace kiru {

// Composition flags.
enum : int32_t {
  kComposeMaskBuild = 1,       // build a transparency mask in the target instead of colours
  kComposeNoEffectLayers = 2,  // leave out the particle layers (EffectLayerTable) and their sprites
  kComposeDirect3D = 4,        // draw with the accelerated renderer
  kComposeSoftware = 8,        // draw by software although the accelerated renderer is active
  // Paint every layer in full, one over another, instead of only what is
  // seen; the result is the same, pixel for pixel.
  kComposeEveryLayer = 16,
};

// The pixel shader a layer is drawn through by the accelerated renderer.
enum class LayerShader { None, Sepia, Grey, Negative, RuleHard, RuleSoft };

// Texture filters of the accelerated renderer.
enum : int32_t { kTextureFilterPoint = 1, kTextureFilterLinear = 2 };

// The accelerated renderer: the display installs it while its device exists.
// While it is installed, composition without kComposeDirect3D or
// kComposeSoftware does nothing. The screen update draws a frame between
// FrameBegin and FrameEnd, which gives the frame's draw list (null: none).
class LayerRenderer3D {
 public:
  virtual ~LayerRenderer3D() = default;
  virtual void PixelShaderSet(LayerShader shader) = 0;
  // Draws the layer's image; false when its tiles cannot be made.
  virtual bool LayerDraw3D(GraphicLayer& layer, int32_t filter) = 0;
  virtual void SpriteDraw3D(GraphicLayer& layer, Sprite& sprite, int32_t filter) = 0;
  // A frame of a game picture of width x height seen through the camera
  // moved by `viewOffset`.
  virtual void FrameBegin(int32_t width, int32_t height, const float viewOffset[3]) {}
  virtual std::shared_ptr<DrawList> FrameEnd() { return nullptr; }
  // Whether the picture would differ from the last frame's although no
  // layer is dirty (the view moved, every tile was dropped).
  virtual bool FrameStale(const LayerList& list) const { return false; }
};
void LayerRenderer3DSet(LayerRenderer3D* renderer);
LayerRenderer3D* LayerRenderer3DGet();
// Whether drawing goes through the accelerated renderer.
bool Direct3DDrawingActive();

// The shader for `layer`: that of the nearest visible filter layer at or
// above it (sepia, grey, negative; none for the no-filter mark), replaced by
// a rule shader when the image is a rule image.
LayerShader LayerShaderChoose(const GraphicLayer& layer);
// Point filtering when the result is pixel-aligned (not scaled, whole quarter
// turns, not scrolling), else linear.
int32_t LayerTextureFilter(const GraphicLayer& layer);

// 0..255 drawing form of a 0..1000 transmittance.
int32_t TransmittanceToBlend(double transmittance);

// Composes the layers numbered lowest..highest into `target` within `clip`.
// The caller holds the GraphicsLock.
bool LayerListCompose(LayerList& list, Surface& target, const ScreenRect& clip, int32_t highest, int32_t lowest,
                      int32_t flags);
// Every layer, flags 0, taking the GraphicsLock.
bool LayerListComposeLocked(LayerList& list, Surface& target, const ScreenRect& clip);
// Every layer, flags 0, without taking the lock.
bool LayerListComposeAll(LayerList& list, Surface& target, const ScreenRect& clip);
// Each visible particle layer alone, from the highest down, drawn through its
// effect buffer.
void LayerListEffectLayersCompose(LayerList& list, Surface& target, const ScreenRect& clip);
// Composes the layers up to `highest` into a new width x height cache that
// later compositions start from (software renderer only).
bool LayerCacheCreate(LayerList& list, int32_t highest, int32_t width, int32_t height);

// Software drawing of one sprite of `layer` into `target`, cut to `clip`.
void SpriteDraw(GraphicLayer& layer, Sprite& sprite, Surface& target, int32_t flags, const ScreenRect& clip);

// Screen area the software renderer covers with the layer's image under its
// current transform (empty without an image).
ScreenRect LayerImageArea(const GraphicLayer& layer);

}  // namespace kiru
