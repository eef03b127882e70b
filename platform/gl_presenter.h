// The accelerated picture of a window: an OpenGL context on the window that
// executes the draw lists of platform/draw_list.h.
//
// The context is OpenGL 3.3 core, or OpenGL ES 3.0 where that is what the
// system offers; it lives on the main thread, which alone calls in here. It
// keeps one texture (or, for an image larger than the largest texture, a
// few) per tile set, holding every tile of the image at its place in the
// image, and draws a batch of quads with one instanced draw call per such
// texture; a tile samples only its own 32 x 32 block (as a texture of its
// own with clamped addressing would), so the tiles of one image sharing a
// texture changes nothing that is drawn.
//
// The five programs of the draw lists (grey, sepia, negative, the hard and
// the soft rule) are compiled with the default one; one that does not
// compile is missing and its batches are drawn with the default program. A
// context in which the default program cannot be made is no context: Create
// fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw_list.h"

struct SDL_Window;
struct ImDrawData;

namespace kiru {

struct GlPresenterStats {
  uint64_t frames = 0;     // lists drawn (captures included)
  uint64_t drawCalls = 0;  // of the scene's quads
  uint64_t tileSetsUploaded = 0;
  uint64_t tilesUploaded = 0;
  uint64_t uiTextures = 0;  // UI textures held now (kept through a new context)
};

class GlPresenter {
 public:
  // Makes the context on `window` (made with the OpenGL flag after
  // GlWindowAttributesSet) and the programs; null, with the reason in `why`,
  // when there is no usable context.
  static std::unique_ptr<GlPresenter> Create(SDL_Window* window, std::string& why);
  ~GlPresenter();
  GlPresenter(const GlPresenter&) = delete;
  GlPresenter& operator=(const GlPresenter&) = delete;

  // The renderer's own name (GL_RENDERER) and whether the context is
  // OpenGL ES.
  const std::string& Renderer() const { return renderer_; }
  bool Es() const { return es_; }
  // Whether the program compiled.
  bool ProgramAvailable(DrawProgram program) const;

  // Waits for the vertical blank at each swap, or not.
  void VerticalSyncSet(bool on);
  // The game picture's size (what Read returns and the UIs lay out in).
  void PictureSet(int32_t width, int32_t height);
  // The picture is scaled to a full screen kept at the desktop's
  // resolution: point filters become linear.
  void KeptResolutionFullScreenSet(bool on) { keptFullScreen_ = on; }

  // Takes the tile sets the store holds, then draws `list` (null: black)
  // into the window's back buffer and calls `overlay` (the modal UIs, which
  // call UiDraw) on top.
  void Draw(const DrawList* list, const std::function<void()>& overlay);
  // Shows the back buffer.
  void Swap();
  // Waits until everything drawn so far is done (benchmarks).
  void Finish();
  // After Draw: the picture's part of the back buffer read back at the
  // picture's size, rows top-down, 0x00RRGGBB.
  bool Read(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
  // After Draw: the whole back buffer (bars included) at the output's size.
  bool OutputRead(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
  // Draws the capture's list into a picture of its game size, reads it back
  // and completes the capture (with no picture when that fails).
  void CaptureRun(DrawCapture& capture);

  // Whether the context reports that it was reset (lost).
  bool Lost();
  // A new context in place of this one (after a loss, or when the window
  // switched between window and full screen): every tile is dropped
  // (DrawTileStore::DropAll) and comes back from the images on their next
  // draw. False (the old context kept) when no new one can be made.
  bool Recreate(std::string& why);

  // The modal UIs' textures (RGBA bytes) and their drawing, inside Draw's
  // overlay: the UI's coordinates are the picture's.
  uintptr_t UiTextureMake(const unsigned char* rgba, int32_t width, int32_t height);
  void UiTextureFree(uintptr_t texture);
  void UiDraw(const ImDrawData& data);

  const GlPresenterStats& Stats() const { return stats_; }

  struct State;

 private:
  GlPresenter() = default;
  bool ContextMake(std::string& why);
  void SceneDraw(const DrawList& list, int32_t outputWidth, int32_t outputHeight, bool keptFullScreen);
  void TilesTake();
  void TilesRelease(uint64_t mark);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool es_ = false;
  std::string renderer_;
  int32_t pictureWidth_ = 0;
  int32_t pictureHeight_ = 0;
  bool keptFullScreen_ = false;
  bool vsync_ = false;
  DrawViewport lastViewport_;
  std::unique_ptr<State> state_;
  GlPresenterStats stats_;
};

// Sets the window attributes of an OpenGL 3.3 core context (ES: OpenGL ES
// 3.0) before a window for it is made.
void GlWindowAttributesSet(bool es);

}  // namespace kiru
