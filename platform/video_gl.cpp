// The accelerated side of the platform's windows (platform/video_gl.h) and
// the VideoWindow operations that only accelerated windows have.
#include "platform/video_gl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <imgui.h>

#include "platform/display_map.h"
#include "platform/draw_list.h"
#include "platform/messages.h"
#include "platform/modal_ui.h"
#include "platform/movie_picture.h"
#include "platform/video.h"
#include "platform/video_child.h"

namespace kiru {

namespace {

// KIRU_NO_OPENGL set (to anything but "0" or nothing): drawing mode 1 finds
// no OpenGL context, as on a system without one.
bool OpenGlRefused() {
  const char* value = std::getenv("KIRU_NO_OPENGL");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

GlPresenter* PresenterOf(const VideoWindow& window) {
  VideoGlState* gl = VideoGlOf(window);
  return gl != nullptr ? gl->presenter.get() : nullptr;
}

// A playing movie's frame over the scene, stretched over the whole picture
// as the software presenter draws it: the frame goes into a texture when it
// is new, and one quad of the UI program draws it.
void MovieDraw(VideoWindow& window, VideoGlState& gl) {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t serial = 0;
  if (!MoviePictureShown() || !MoviePictureFrameRead(pixels, width, height, serial)) {
    if (gl.movieTexture != 0) gl.presenter->UiTextureFree(gl.movieTexture);
    gl.movieTexture = 0;
    return;
  }
  if (gl.movieTexture == 0 || serial != gl.movieSerial || width != gl.movieWidth || height != gl.movieHeight) {
    if (gl.movieTexture != 0) gl.presenter->UiTextureFree(gl.movieTexture);
    // 0x00RRGGBB into R, G, B, A bytes, opaque.
    std::vector<unsigned char> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
      rgba[4 * i] = static_cast<unsigned char>(pixels[i] >> 16);
      rgba[4 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
      rgba[4 * i + 2] = static_cast<unsigned char>(pixels[i]);
      rgba[4 * i + 3] = 255;
    }
    gl.movieTexture = gl.presenter->UiTextureMake(rgba.data(), width, height);
    gl.movieSerial = serial;
    gl.movieWidth = width;
    gl.movieHeight = height;
  }
  if (gl.movieTexture == 0) return;
  const float w = static_cast<float>(window.HasPicture() ? window.PictureWidth() : width);
  const float h = static_cast<float>(window.HasPicture() ? window.PictureHeight() : height);
  ImDrawList list(nullptr);
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(0, 0), ImVec2(0, 0), white});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(w, 0), ImVec2(1, 0), white});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(w, h), ImVec2(1, 1), white});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(0, h), ImVec2(0, 1), white});
  for (ImDrawIdx index : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(index);
  ImDrawCmd cmd;
  cmd.ClipRect = ImVec4(0, 0, w, h);
  cmd.TextureId = reinterpret_cast<ImTextureID>(gl.movieTexture);
  cmd.ElemCount = 6;
  list.CmdBuffer.push_back(cmd);
  ImDrawList* lists[] = {&list};
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.TotalVtxCount = list.VtxBuffer.Size;
  data.TotalIdxCount = list.IdxBuffer.Size;
  data.DisplayPos = ImVec2(0, 0);
  data.DisplaySize = ImVec2(w, h);
  data.FramebufferScale = ImVec2(1, 1);
  gl.presenter->UiDraw(data);
}

void Draw(VideoWindow& window, const std::vector<ModalUi*>& uis) {
  VideoGlState& gl = *VideoGlOf(window);
  gl.presenter->Draw(gl.list.get(), [&window, &gl, &uis] {
    MovieDraw(window, gl);
    VideoChildrenRender(window);
    for (ModalUi* ui : uis) ui->Render();
  });
}

// After a present: a context that was lost is made anew (the scene then
// comes back from the images).
void LossCheck(VideoGlState& gl) {
  if (!gl.presenter->Lost()) return;
  // (The UI textures, the movie's among them, keep their names: the new
  // context makes them again on their next draw.)
  std::string why;
  if (!gl.presenter->Recreate(why))
    std::fprintf(stderr, "kiru: the lost OpenGL context cannot be made anew: %s\n", why.c_str());
}

}  // namespace

SDL_Window* VideoGlWindowCreate(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                                VideoGlState& state) {
  if (OpenGlRefused()) {
    state.failure = "KIRU_NO_OPENGL is set";
    return nullptr;
  }
  GlWindowAttributesSet(false);
  SDL_Window* sdl = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
  if (sdl == nullptr) {
    state.failure = std::string("no OpenGL window (") + SDL_GetError() + ")";
    SDL_GL_ResetAttributes();
    return nullptr;
  }
  std::string why;
  state.presenter = GlPresenter::Create(sdl, why);
  if (state.presenter == nullptr) {
    state.failure = why;
    SDL_DestroyWindow(sdl);
    return nullptr;
  }
  return sdl;
}

void VideoGlPresent(VideoWindow& window, const std::vector<ModalUi*>& uis) {
  VideoGlState& gl = *VideoGlOf(window);
  Draw(window, uis);
  gl.presenter->Swap();
  LossCheck(gl);
}

bool VideoGlShownRead(VideoWindow& window, const std::vector<ModalUi*>& uis, std::vector<uint32_t>& pixels,
                      int32_t& width, int32_t& height) {
  VideoGlState& gl = *VideoGlOf(window);
  Draw(window, uis);
  const bool read = gl.presenter->Read(pixels, width, height);
  gl.presenter->Swap();
  LossCheck(gl);
  return read;
}

bool VideoGlFullScreenSet(VideoWindow& window, SDL_Window* sdl, bool on) {
  VideoGlState& gl = *VideoGlOf(window);
  uint32_t mode = 0;
  if (on && gl.keepResolution) {
    mode = SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else if (on) {
    // A display mode of the picture's size where the display has one (else
    // the nearest larger one, the picture letterboxed in it).
    SDL_DisplayMode wanted{};
    wanted.w = window.PictureWidth();
    wanted.h = window.PictureHeight();
    SDL_DisplayMode closest{};
    const int display = std::max(SDL_GetWindowDisplayIndex(sdl), 0);
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest) != nullptr) SDL_SetWindowDisplayMode(sdl, &closest);
    mode = SDL_WINDOW_FULLSCREEN;
  }
  if (SDL_SetWindowFullscreen(sdl, mode) != 0) return false;
  gl.presenter->KeptResolutionFullScreenSet(on && gl.keepResolution);
  // As the device of a mode switch: a new context, every tile dropped.
  std::string why;
  if (!gl.presenter->Recreate(why))
    std::fprintf(stderr, "kiru: no new OpenGL context after the switch: %s\n", why.c_str());
  return true;
}

void VideoGlPointerMap(const VideoWindow& window, SDL_Window* sdl, int32_t& x, int32_t& y) {
  DisplayMap map;
  map.GameWidth = window.PictureWidth();
  map.GameHeight = window.PictureHeight();
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  map.OutputWidth = w;
  map.OutputHeight = h;
  const GamePoint p = ClientToGamePoint(map, x, y);
  x = p.x;
  y = p.y;
}

// ---- VideoWindow's accelerated operations ----

std::string VideoWindow::AcceleratedRenderer() const {
  const GlPresenter* presenter = PresenterOf(*this);
  return presenter != nullptr ? presenter->Renderer() : std::string();
}

std::string VideoWindow::AcceleratedFailure() const {
  const VideoGlState* gl = VideoGlOf(*this);
  return gl != nullptr && gl->presenter == nullptr ? gl->failure : std::string();
}

void VideoWindow::KeepResolutionSet(bool on) {
  if (VideoGlState* gl = VideoGlOf(*this)) gl->keepResolution = on;
}

void VideoWindow::DrawListShow(std::shared_ptr<const DrawList> list) {
  VideoGlState* gl = VideoGlOf(*this);
  if (gl == nullptr || gl->presenter == nullptr || !IsMainThread()) return;
  if (list != nullptr) gl->list = std::move(list);
  Present();
}

void VideoWindow::DrawCaptureRun(DrawCapture& capture) {
  GlPresenter* presenter = PresenterOf(*this);
  if (presenter == nullptr || !IsMainThread()) {
    capture.Complete({}, 0, 0);
    return;
  }
  presenter->CaptureRun(capture);
}

bool VideoWindow::AcceleratedRecreate() {
  GlPresenter* presenter = PresenterOf(*this);
  if (presenter == nullptr || !IsMainThread()) return false;
  std::string why;
  return presenter->Recreate(why);
}

GlPresenterStats VideoWindow::AcceleratedStats() const {
  const GlPresenter* presenter = PresenterOf(*this);
  return presenter != nullptr ? presenter->Stats() : GlPresenterStats{};
}

uintptr_t VideoWindow::UiTextureMake(const unsigned char* rgba, int32_t width, int32_t height) {
  GlPresenter* presenter = PresenterOf(*this);
  return presenter != nullptr ? presenter->UiTextureMake(rgba, width, height) : 0;
}

void VideoWindow::UiTextureFree(uintptr_t texture) {
  if (GlPresenter* presenter = PresenterOf(*this)) presenter->UiTextureFree(texture);
}

void VideoWindow::UiDraw(const ImDrawData& data) {
  if (GlPresenter* presenter = PresenterOf(*this)) presenter->UiDraw(data);
}

}  // namespace kiru
