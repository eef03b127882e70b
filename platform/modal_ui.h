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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

struct ImDrawData;
struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;
struct SDL_Renderer;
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

// A font atlas of the UI's fonts at one pixel size that holds the glyphs of
// printable ASCII and of the texts it is given, and its texture on a
// window's renderer. The atlas is built from `fonts` in order: the first file
// that loads gives the glyphs, the later ones the glyphs it lacks; with no
// usable file the built-in font (ASCII only) is used.
class UiFontAtlas {
 public:
  UiFontAtlas(const std::vector<FontFile>& fonts, float pixelSize, const std::vector<std::string>& utf8Texts);
  ~UiFontAtlas();
  UiFontAtlas(const UiFontAtlas&) = delete;
  UiFontAtlas& operator=(const UiFontAtlas&) = delete;

  ImFontAtlas* Atlas() const { return atlas_; }
  ImFont* Font() const;
  float PixelSize() const { return pixelSize_; }
  // Takes in the glyphs of a text: when it has characters the atlas was not
  // built for, the atlas is built again (its texture with it) and the result
  // is true. Not while a frame that draws with the atlas is being built.
  bool TextAdd(std::string_view utf8);
  // The atlas's texture on the renderer, made when there is none (and the
  // atlas's texture id set to it); null when it cannot be made.
  SDL_Texture* Texture(SDL_Renderer* renderer);
  // The atlas's texture for drawing on `window`, made when there is none
  // (and the atlas's texture id set to it): a texture of its OpenGL context
  // on an accelerated window, else one on its renderer. False when it cannot
  // be made. A build of the atlas lets go of it.
  bool TextureReady(VideoWindow& window);
  bool TextureMade() const { return texture_ != nullptr || uiTexture_ != 0; }
  // Lets go of the texture (its renderer or context is going away).
  void TextureRelease();

 private:
  void Build();

  struct Face {
    int index;
    std::vector<char> bytes;  // the font file, kept while the atlas lives
  };
  std::vector<FontFile> fonts_;
  std::vector<Face> faces_;
  bool read_ = false;
  float pixelSize_;
  std::vector<bool> wanted_;  // by UTF-16 code unit: the glyphs asked for
  std::vector<uint16_t> ranges_;
  ImFontAtlas* atlas_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  VideoWindow* uiWindow_ = nullptr;  // an accelerated window's texture, in place of texture_
  uintptr_t uiTexture_ = 0;
};

// Makes an ImGui context current for the life of the object and puts the
// previous one back (UIs may be stacked, one inside another's wait).
class UiContextUse {
 public:
  explicit UiContextUse(ImGuiContext* context);
  ~UiContextUse();
  UiContextUse(const UiContextUse&) = delete;
  UiContextUse& operator=(const UiContextUse&) = delete;

 private:
  ImGuiContext* previous_;
};

// Draws a frame's draw data through the renderer: one geometry call per
// command, each cut to its clip rectangle.
void UiDrawDataRender(SDL_Renderer* renderer, const ImDrawData& data);
// Draws a frame's draw data on the window's road: through its OpenGL context
// when it is accelerated, else through its renderer.
void UiDrawDataDraw(VideoWindow& window, const ImDrawData& data);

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
  bool InputPending() const { return !queue_.empty() || !text_.empty(); }
  // Text the UI shows from now on that may need glyphs it was not made for
  // (between frames).
  void GlyphsAdd(std::string_view utf8);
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
  // Text typed (or committed by an input method) into the UI, UTF-8.
  void TextAdd(std::string_view utf8);
  void Render();
  void HostGone();

 private:
  void TextureEnsure();

  VideoWindow* window_;
  float pixelSize_;
  std::unique_ptr<UiFontAtlas> fonts_;
  ImGuiContext* context_ = nullptr;
  std::deque<VideoInput> queue_;
  std::string text_;
  int textWaits_ = 0;
  bool textTaker_ = false;  // a text field had the keys at the end of the last frame
  bool keysDown_[256] = {};
  bool closeTaken_ = false;
  uint32_t lastFrameMs_ = 0;
  bool framed_ = false;
};

}  // namespace kiru
