// Modal user interfaces drawn by the main loop itself: a Dear ImGui context
// bound to a platform window (platform/video.h).
//
// While a ModalUi lives it takes the window's keys, pointer and close box
// and is drawn over the window's picture at every present (a window without
// a picture shows only its UIs). Its owner builds a frame whenever something
// changed, with ImGui calls on the UI's own context, and keeps serving the
// main loop meanwhile (MessagePumpWait), so sent and posted messages, frames
// and timers go on while the UI is up. The message boxes use it; menus and
// dialogs can too.
//
// Text is UTF-8. The font atlas holds only the glyphs the UI needs: those of
// the texts it is given and printable ASCII, so it stays small even with a
// Japanese font. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/video.h"

struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;
struct SDL_Texture;

namespace kiru {

// One face of a font file (a collection holds several).
struct FontFile {
  std::string path;
  int index = 0;
  bool operator==(const FontFile&) const = default;
};

// The font files for UI text, best first: the named faces that the host has
// (UTF-8 face names, as the game's font settings name them; a face the host
// lacks is left out), then IPAGothic, then any installed Japanese font. Each
// file once.
std::vector<FontFile> UiFontFilesFind(const std::vector<std::string>& utf8Faces);

class ModalUi {
 public:
  // Over `window`. The atlas is built from `fonts` in order at `pixelSize`:
  // the first file that loads gives the glyphs, the later ones the glyphs it
  // lacks; with no usable file the built-in font (ASCII only) is used.
  ModalUi(VideoWindow& window, const std::vector<FontFile>& fonts, float pixelSize,
          const std::vector<std::string>& utf8Texts);
  // Stops taking the window's input and being drawn over it.
  ~ModalUi();
  ModalUi(const ModalUi&) = delete;
  ModalUi& operator=(const ModalUi&) = delete;

  // The window, or null once it has been destroyed under the UI (the owner
  // then ends its UI).
  VideoWindow* Window() const { return window_; }
  // The size the UI lays itself out in: the window's picture, or its client
  // area when it has none.
  float DisplayWidth() const;
  float DisplayHeight() const;
  // The atlas's font (for measuring before the first frame).
  ImFont* Font() const;
  float PixelSize() const { return pixelSize_; }

  // Input that waits for the next frames.
  bool InputPending() const { return !queue_.empty(); }
  // Takes the input no frame has taken yet (for the window, once the UI
  // has ended).
  std::deque<VideoInput> InputLeftTake();
  // Whether the window's close box was used since the last call.
  bool CloseTaken();

  // One frame: takes the queued input up to the next press or release (each
  // press and release gets a frame of its own, so a quick click is not
  // lost), runs `draw` inside the frame with the UI's context current (key
  // indices are virtual-key codes: ImGui::IsKeyPressed(VK_RETURN)), then
  // shows the window.
  void Frame(const std::function<void()>& draw);

  // The platform's side: the window's input for the UI, the drawing of the
  // last frame at a present, and the window's end.
  void InputAdd(const VideoInput& input);
  void Render();
  void HostGone();

 private:
  void TextureEnsure();

  VideoWindow* window_;
  float pixelSize_;
  ImFontAtlas* atlas_ = nullptr;
  ImGuiContext* context_ = nullptr;
  ImFont* font_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<uint16_t> ranges_;
  std::deque<VideoInput> queue_;
  bool keysDown_[256] = {};
  bool closeTaken_ = false;
  uint32_t lastFrameMs_ = 0;
  bool framed_ = false;
};

}  // namespace kiru
