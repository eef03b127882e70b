// The accelerated road of drawing mode 1: the renderer that records the
// composed scene as draw lists (platform/draw_list.h), the scene capture and
// the transitions' overlay on it.
//
// The screen update composes the whole scene with kComposeDirect3D on
// whichever thread calls it, holding the GraphicsLock; ListRenderer turns
// each layer and sprite into a batch of tile quads (graphics/tiles.h) and
// the finished list goes to the main thread through the window's
// PresentedFrame, which draws the latest one. Each layer is drawn through
// the program of the nearest visible filter layer at or above it (or a rule
// program for a rule image); its world matrix scales and turns it about
// screen points, and its sprites with it.
//
// The capture: while the scene's CaptureRequested is set (DrawStop, a load),
// the screen update hands the frame's list to the main thread once more as
// a DrawCapture, which draws it into a picture of the game's size and reads
// it back; the first update after that keeps the picture and clears the
// request. The picture is the old picture of the next transition: the
// overlay (CaptureOverlay) fills its tiles from it and, for the patterned
// families, replaces their alpha by the pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/transition_overlay.h"
#include "platform/draw_list.h"

namespace kiru {

struct WindowScreen;

class ListRenderer : public LayerRenderer3D {
 public:
  void PixelShaderSet(LayerShader shader) override;
  bool LayerDraw3D(GraphicLayer& layer, int32_t filter) override;
  void SpriteDraw3D(GraphicLayer& layer, Sprite& sprite, int32_t filter) override;
  void FrameBegin(int32_t width, int32_t height, const float viewOffset[3]) override;
  std::shared_ptr<DrawList> FrameEnd() override;
  bool FrameStale(const LayerList& list) const override;

 private:
  std::shared_ptr<DrawList> list_;
  DrawProgram program_ = DrawProgram::Default;
  bool drawn_ = false;  // a frame was made
  float lastOffset_[3] = {0, 0, 0};
  uint64_t lastGeneration_ = 0;
};

// The program a layer's shader choice draws with.
DrawProgram DrawProgramOf(LayerShader shader);
// A layer's world matrix: scaled about (ScaleCenterX, ScaleCenterY) when
// Scaled, then turned by Angle (thousandths of a half turn) about
// (RotateCenterX, RotateCenterY), both screen points.
DrawMatrix LayerWorldMatrix(const GraphicLayer& layer);

// The screen update's part of the capture (see the file comment), holding
// the GraphicsLock, with the list of the frame just drawn.
void CaptureStep(WindowScreen& window, LayerList& list, const std::shared_ptr<const DrawList>& drawn);
// The last captured picture when it was made since the last transition
// ended (rows top-down, 0x00RRGGBB); null otherwise. Holding the
// GraphicsLock.
const std::vector<uint32_t>* CapturedPicture(int32_t& width, int32_t& height);
// A transition has ended: the capture is used.
void CapturedPictureUsed();

// The overlay of the accelerated road: its layer's image is the captured
// picture (and, with a pattern, a mask of 255 - P, so that tiles made anew
// from the planes show the same), its tiles filled from the capture with
// the pattern as their alpha.
class CaptureOverlay : public TransitionOverlayLayer {
 public:
  void End() override;

 protected:
  bool OldPictureFill(GraphicLayer& overlay, const Surface* pattern) override;
};

// Installs the renderer and the overlay (on) or takes them away, holding the
// GraphicsLock. The drop of every tile then redraws the game screen.
void AcceleratedRoadInstall(bool on);

}  // namespace kiru
