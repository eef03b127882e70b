// The accelerated road of the transitions.
//
// When the scene is drawn by the accelerated renderer (Direct3DDrawingActive)
// and a drawing mode has installed a TransitionOverlay, the transitions with
// an accelerated form (1 to 14, the push-outs 29 to 32 and the rule-image
// transitions) do not draw themselves: the overlay puts the old picture, as
// the screen was last captured (DrawStop asks for the capture), in a layer in
// front of every other layer, drawing resumes, and each step only changes the
// overlay's transmittance (0 opaque to 1000 invisible) or position while the
// frame thread draws the new scene behind it every frame. Nothing is
// presented by the transition itself.
//
// What the drawing of the overlay must do (the drawing mode's part): the
// transmittance T is clamped to 0 to 1000 and gives the opacity
// A = trunc(255 - T * 0.255); draw type 0 draws the old picture with opacity
// A / 255; with a pattern (one int per pixel in the layout of a colour
// plane, the low byte the pattern value P of that pixel) draw type 1 (hard
// rule) draws a pixel fully where P <= A and not at all where P > A, draw
// type 2 (soft rule) with opacity (2A - P) / 255 clamped to 0 to 1.
//
// The other transitions run their software steps unseen on the accelerated
// road while drawing stays suspended, and the new scene appears at their end.
#pragma once

#include <cstdint>

#include "graphics/layer.h"
#include "graphics/surface.h"

namespace kiru {

struct WindowScreen;

// The layer number of the overlay: the highest, so it is drawn in front.
inline constexpr int32_t kTransitionOverlayLayer = INT32_MAX;

class TransitionOverlay {
 public:
  virtual ~TransitionOverlay() = default;
  // Shows the old picture in front of the scene with the pattern (null: none)
  // and the draw type (kDrawTypeNormal, kDrawTypeRuleHard, kDrawTypeRuleSoft),
  // fully opaque at (0, 0). False when there is no capture of the screen
  // made since the last transition ended (the old picture would be stale) or
  // the overlay cannot be made: the transition then shows the new scene at
  // once.
  virtual bool Begin(WindowScreen& window, const Surface* pattern, int32_t drawType) = 0;
  // The overlay's transmittance, 0 to 1000.
  virtual void TransmittanceSet(double transmittance) = 0;
  // The overlay's position (top-left on the screen, pixels).
  virtual void PositionSet(double x, double y) = 0;
  // Removes the overlay (also after an early end); the capture counts as used.
  virtual void End() = 0;
};

// The overlay the drawing mode installed, or null (the software road).
TransitionOverlay* TransitionOverlayGet();
// Installs one (null: none); returns the previous one.
TransitionOverlay* TransitionOverlaySet(TransitionOverlay* overlay);

// The layer part of an overlay, for a drawing mode to build on: Begin makes
// a layer of its own numbered kTransitionOverlayLayer, in front of every
// layer (a script's own layer of that number included, which it never takes
// over), with an image of the screen's size; the drawing mode's
// OldPictureFill puts the captured picture and the pattern into that image.
// The transmittance and position are stored holding the GraphicsLock; End
// unlinks and frees exactly this layer.
class TransitionOverlayLayer : public TransitionOverlay {
 public:
  ~TransitionOverlayLayer() override;
  bool Begin(WindowScreen& window, const Surface* pattern, int32_t drawType) override;
  void TransmittanceSet(double transmittance) override;
  void PositionSet(double x, double y) override;
  void End() override;

  // The overlay layer while one is shown, else null.
  GraphicLayer* Layer() const { return layer_; }

 protected:
  // Fills the overlay's image (W x H, 32 bits) from the capture and applies
  // the pattern; false when there is no fresh capture. Called holding the
  // GraphicsLock.
  virtual bool OldPictureFill(GraphicLayer& overlay, const Surface* pattern) = 0;

 private:
  LayerList* list_ = nullptr;
  GraphicLayer* layer_ = nullptr;
};

}  // namespace kiru
