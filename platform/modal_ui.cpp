/*
 * Runs Dear ImGui boxes and menus over an engine window: it looks up font files through
 * fontconfig, bakes them into a glyph atlas, feeds the window's input to ImGui and draws the
 * triangles that come out. ModalUi holds an ImGui context that borrows the atlas of its
 * UiFontAtlas, so the atlas is made first and goes last. InputAdd() and TextAdd() queue what the
 * user does, Frame() consumes it and builds the draw data, and Render() draws the data built last.
 * New glyphs rebuild the atlas and drop its texture, so both have to be settled before ImGui
 * starts a frame. HostGone() cuts the tie to the window, after which frames and drawing do
 * nothing.
 */
#include "platform/modal_ui.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/video_sdl.h"

namespace kiru {

namespace {

// ---- fonts --------------------------------------------------------------------

bool BlankCaseEqual(std::string_view a, std::string_view b) {
  // Walks both names side by side, skipping blanks and folding ASCII letters, so "IPA Gothic"
  // equals "ipagothic". Bytes outside A to Z, such as those of a Japanese name in UTF-8, must
  // match exactly.
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    // Trailing blanks are gone by now, so the names are equal just when both end together: "Arial"
    // and "Arial " match, "Arial" and "Arial Black" do not.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[j])) return false;
    ++i;
    ++j;
  }
}

// The face fontconfig gives for a family (with `family` empty: for Japanese
// text); with `exact`, only when the face carries that family name.
bool FontMatch(FcConfig* config, const std::string& family, bool exact, FontFile& file) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  } else {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  }
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  // Both substitutions have to run before FcFontMatch(), which expects a pattern completed with
  // the configured aliases and defaults.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr) return false;
  bool ok = false;
  FcChar8* path = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
    // fontconfig answers with the nearest face even when the family is not installed. With `exact`
    // the names of that face are therefore compared one by one, as a face can carry several, for
    // example in different languages.
    ok = !exact;
    FcChar8* name = nullptr;
    for (int n = 0; !ok && FcPatternGetString(found, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      ok = BlankCaseEqual(reinterpret_cast<const char*>(name), family);
    }
    if (ok) {
      // `path` points into `found`, so it is copied before the pattern is destroyed.
      file.path = reinterpret_cast<const char*>(path);
      if (FcPatternGetInteger(found, FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
    }
  }
  FcPatternDestroy(found);
  return ok;
}

// An empty file counts as a failure, so a caller that gets true has at least one byte.
bool FileRead(const std::string& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !bytes.empty();
}

// ---- drawing ------------------------------------------------------------------

}  // namespace

// An accelerated window draws the data itself; otherwise it goes through the window's SDL
// renderer, and without a renderer nothing is drawn.
void UiDrawDataDraw(VideoWindow& window, const ImDrawData& data) {
  if (window.Accelerated()) {
    window.UiDraw(data);
  } else if (SDL_Renderer* renderer = VideoWindowRenderer(window)) {
    UiDrawDataRender(renderer, data);
  }
}

void UiDrawDataRender(SDL_Renderer* renderer, const ImDrawData& data) {
  // The renderer is shared with whoever draws the window, so its clip state is saved here and put
  // back at the end.
  SDL_Rect oldClip;
  const bool hadClip = SDL_RenderIsClipEnabled(renderer) == SDL_TRUE;
  SDL_RenderGetClipRect(renderer, &oldClip);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        // ImDrawCallback_ResetRenderState is a marker value and not a function, so it must not be
        // called.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      // Clip rectangles come in ImGui's display coordinates; they are moved to the origin of the
      // target and cut to the display size.
      const float left = std::max(cmd.ClipRect.x - data.DisplayPos.x, 0.0f);
      const float top = std::max(cmd.ClipRect.y - data.DisplayPos.y, 0.0f);
      const float right = std::min(cmd.ClipRect.z - data.DisplayPos.x, data.DisplaySize.x);
      const float bottom = std::min(cmd.ClipRect.w - data.DisplayPos.y, data.DisplaySize.y);
      if (right <= left || bottom <= top) continue;
      // The size is rounded up so a fraction of a pixel is not lost: from 10 to 20.2 the width is
      // 10.2 + 0.999, cut to 11.
      const SDL_Rect clip{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 0.999f),
                          static_cast<int>(bottom - top + 0.999f)};
      SDL_RenderSetClipRect(renderer, &clip);
      // Indices count from the command's own first vertex, so the base pointer and the vertex
      // count both shift by VtxOffset: with 1000 vertices and an offset of 600, 400 remain.
      const ImDrawVert* first = vertices + cmd.VtxOffset;
      const char* base = reinterpret_cast<const char*>(first);
      SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()),
                            reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                            reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
                            reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)), sizeof(ImDrawVert),
                            list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset), indices + cmd.IdxOffset,
                            static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(renderer, hadClip ? &oldClip : nullptr);
}

// The order is the order of preference, since the atlas takes a glyph from the first face that has
// it: the requested faces, then IPAGothic, then whatever fontconfig offers for Japanese. A face
// found twice is listed once, and the list is empty when fontconfig cannot load.
std::vector<FontFile> UiFontFilesFind(const std::vector<std::string>& utf8Faces) {
  std::vector<FontFile> files;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return files;
  const auto add = [&](const std::string& family, bool exact) {
    FontFile file;
    if (!FontMatch(config, family, exact, file)) return;
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  };
  for (const std::string& face : utf8Faces) {
    if (!face.empty()) add(face, true);
  }
  add("IPAGothic", true);
  // The empty family asks by language and accepts the answer whatever its name, as a last resort
  // when the named faces are not installed.
  add(std::string(), false);
  FcConfigDestroy(config);
  return files;
}

// ---- the font atlas -------------------------------------------------------------

UiFontAtlas::UiFontAtlas(const std::vector<FontFile>& fonts, float pixelSize, const std::vector<std::string>& utf8Texts)
    : fonts_(fonts), pixelSize_(pixelSize), wanted_(0x10000, false) {
  // wanted_ has one flag for each code point up to 0xFFFF. Flags are set but not cleared, so a
  // rebuild keeps the glyphs of earlier texts.
  atlas_ = new ImFontAtlas;
  atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Printable ASCII is baked whatever the texts contain.
  for (char32_t c = 0x20; c < 0x7F; ++c) wanted_[c] = true;
  ImFontGlyphRangesBuilder glyphs;
  for (const std::string& text : utf8Texts) glyphs.AddText(text.c_str(), text.c_str() + text.size());
  for (size_t c = 0; c < wanted_.size(); ++c) {
    if (glyphs.GetBit(c)) wanted_[c] = true;
  }
  Build();
}

// ImGui works on one global current context. This makes `context` current for a scope and brings
// the previous one back at its end, so another ImGui user further up the stack is not disturbed.
UiContextUse::UiContextUse(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
  ImGui::SetCurrentContext(context);
}

UiContextUse::~UiContextUse() { ImGui::SetCurrentContext(previous_); }

UiFontAtlas::~UiFontAtlas() {
  // Must come before the delete, because releasing the texture also clears the texture ID in the
  // atlas.
  TextureRelease();
  delete atlas_;
}

// Bakes the atlas anew from wanted_. The old texture no longer fits the new glyph positions, so it
// is dropped here and made again on demand. Clearing the atlas deletes its fonts: an ImFont
// pointer taken before a build is stale afterwards.
void UiFontAtlas::Build() {
  TextureRelease();
  atlas_->Clear();
  ImFontGlyphRangesBuilder glyphs;
  for (size_t c = 0; c < wanted_.size(); ++c) {
    if (wanted_[c]) glyphs.AddChar(static_cast<ImWchar>(c));
  }
  ImVector<ImWchar> built;
  glyphs.BuildRanges(&built);
  // ImGui keeps the pointer to the ranges and does not copy them, so they live in a member and not
  // in the local vector.
  ranges_.assign(built.begin(), built.end());

  // The files are read once; every build of the atlas uses those bytes.
  if (!read_) {
    read_ = true;
    for (const FontFile& file : fonts_) {
      std::vector<char> bytes;
      // A file that cannot be read is left out, and the remaining faces still serve.
      if (FileRead(file.path, bytes)) faces_.push_back({file.index, std::move(bytes)});
    }
  }
  bool any = false;
  for (Face& face : faces_) {
    ImFontConfig config;
    config.FontNo = face.index;
    // The first face creates the font; later ones merge into it and fill in the glyphs it lacks.
    config.MergeMode = any;
    config.PixelSnapH = true;
    // The bytes belong to faces_ and serve later builds too; an atlas that owned them would free
    // them.
    config.FontDataOwnedByAtlas = false;
    atlas_->AddFontFromMemoryTTF(face.bytes.data(), static_cast<int>(face.bytes.size()), pixelSize_, &config,
                                 ranges_.data());
    any = true;
  }
  // Without a usable file, or when the build fails, ImGui's built-in font steps in, so text still
  // shows, though without Japanese glyphs. The clear removes faces left from the failed attempt.
  if (!any || !atlas_->Build()) {
    atlas_->Clear();
    ImFontConfig config;
    config.SizePixels = pixelSize_;
    atlas_->AddFontDefault(&config);
    atlas_->Build();
  }
}

ImFont* UiFontAtlas::Font() const { return atlas_->Fonts.empty() ? nullptr : atlas_->Fonts[0]; }

// Returns true when the text brought new glyphs and the atlas was rebuilt. However many are new,
// there is one build, and text whose glyphs are all present costs none.
bool UiFontAtlas::TextAdd(std::string_view utf8) {
  if (utf8.empty()) return false;
  ImFontGlyphRangesBuilder glyphs;
  glyphs.AddText(utf8.data(), utf8.data() + utf8.size());
  bool fresh = false;
  // Starting at the blank keeps control characters such as a line break from causing a rebuild.
  for (size_t c = 0x20; c < wanted_.size(); ++c) {
    if (glyphs.GetBit(c) && !wanted_[c]) {
      wanted_[c] = true;
      fresh = true;
    }
  }
  if (fresh) Build();
  return fresh;
}

SDL_Texture* UiFontAtlas::Texture(SDL_Renderer* renderer) {
  // The texture is made once and kept until TextureRelease(); without a renderer the caller gets
  // null.
  if (texture_ != nullptr || renderer == nullptr) return texture_;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr) return nullptr;
  texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
  if (texture_ == nullptr) return nullptr;
  // The pitch is in bytes, four to a pixel: a row of 512 pixels takes 2048.
  SDL_UpdateTexture(texture_, nullptr, pixels, width * 4);
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
  atlas_->SetTexID(static_cast<ImTextureID>(texture_));
  return texture_;
}

bool UiFontAtlas::TextureReady(VideoWindow& window) {
  if (!window.Accelerated()) return Texture(VideoWindowRenderer(window)) != nullptr;
  if (uiTexture_ != 0) return true;
  unsigned char* rgba = nullptr;
  int width = 0;
  int height = 0;
  atlas_->GetTexDataAsRGBA32(&rgba, &width, &height);
  if (rgba == nullptr) return false;
  uiTexture_ = window.UiTextureMake(rgba, width, height);
  if (uiTexture_ == 0) return false;
  // The handle belongs to this window, so the window is remembered for freeing it later.
  uiWindow_ = &window;
  atlas_->SetTexID(reinterpret_cast<ImTextureID>(uiTexture_));
  return true;
}

void UiFontAtlas::TextureRelease() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  // The window may have gone before the atlas; its handle is then just forgotten.
  if (uiTexture_ != 0 && VideoWindowExists(uiWindow_)) uiWindow_->UiTextureFree(uiTexture_);
  uiTexture_ = 0;
  uiWindow_ = nullptr;
  if (atlas_ != nullptr) atlas_->SetTexID(nullptr);
}

// ---- the modal UI ------------------------------------------------------------------

namespace {

constexpr int kTextWaitFrames = 3;

const char* ClipboardGet(void*) {
  // ImGui copies the text before the next call.
  static std::string text;
  // SDL returns a buffer that the caller has to free. The static string keeps the text valid after
  // that, until the next call.
  char* got = SDL_GetClipboardText();
  text = got != nullptr ? got : "";
  SDL_free(got);
  return text.c_str();
}

void ClipboardSet(void*, const char* text) { SDL_SetClipboardText(text); }

}  // namespace

ModalUi::ModalUi(VideoWindow& window, const std::vector<FontFile>& fonts, float pixelSize,
                 const std::vector<std::string>& utf8Texts)
    : window_(&window), pixelSize_(pixelSize) {
  fonts_ = std::make_unique<UiFontAtlas>(fonts, pixelSize, utf8Texts);

  // The calls below act on the current context, so the new one is made current while it is set up
  // and the caller's is restored afterwards.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext(fonts_->Atlas());
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the UI is kept in files
  io.LogFilename = nullptr;
  // Lets ImGui split big lists by vertex offset, so 16-bit indices can reach beyond 65536
  // vertices; UiDrawDataRender() honours that offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  // KeyMap tells ImGui which slot of KeysDown holds each key. The slots are virtual-key codes, so
  // Frame() can store a key under its code without translation; letters use their capital's ASCII
  // code.
  io.KeyMap[ImGuiKey_Tab] = VK_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = VK_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = VK_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = VK_UP;
  io.KeyMap[ImGuiKey_DownArrow] = VK_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = VK_PRIOR;
  io.KeyMap[ImGuiKey_PageDown] = VK_NEXT;
  io.KeyMap[ImGuiKey_Home] = VK_HOME;
  io.KeyMap[ImGuiKey_End] = VK_END;
  io.KeyMap[ImGuiKey_Insert] = VK_INSERT;
  io.KeyMap[ImGuiKey_Delete] = VK_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = VK_BACK;
  io.KeyMap[ImGuiKey_Space] = VK_SPACE;
  io.KeyMap[ImGuiKey_Enter] = VK_RETURN;
  io.KeyMap[ImGuiKey_Escape] = VK_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = VK_RETURN;
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
  io.GetClipboardTextFn = ClipboardGet;
  io.SetClipboardTextFn = ClipboardSet;
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.FrameRounding = 2.0f;
  style.WindowBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  ImGui::SetCurrentContext(previous);

  // Comes last, so the window learns of this UI once its fonts and context are ready.
  window.ModalUiAdd(this);
}

ModalUi::~ModalUi() {
  // window_ is null when HostGone() has already run; there is then nothing to sign off from and no
  // texture left to free.
  if (window_ != nullptr) {
    window_->ModalUiRemove(this);
    HostGone();
  }
  if (context_ != nullptr) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context_);
    // If the destroyed context was the current one, `previous` points to freed memory and must not
    // be set again.
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
  }
}

// The UI is laid out in the pixels of the window's picture when it has one, otherwise in window
// size; without a window the result is 0.
float ModalUi::DisplayWidth() const {
  if (window_ == nullptr) return 0.0f;
  if (window_->HasPicture()) return static_cast<float>(window_->PictureWidth());
  int32_t width = 0;
  int32_t height = 0;
  window_->SizeGet(width, height);
  return static_cast<float>(width);
}

float ModalUi::DisplayHeight() const {
  if (window_ == nullptr) return 0.0f;
  if (window_->HasPicture()) return static_cast<float>(window_->PictureHeight());
  int32_t width = 0;
  int32_t height = 0;
  window_->SizeGet(width, height);
  return static_cast<float>(height);
}

ImFont* ModalUi::Font() const { return fonts_->Font(); }

// May rebuild the atlas, so it must not be called from the draw function of Frame(), while ImGui
// has the atlas locked, and Font() has to be asked again afterwards.
void ModalUi::GlyphsAdd(std::string_view utf8) { fonts_->TextAdd(utf8); }

void ModalUi::TextAdd(std::string_view utf8) { text_.append(utf8); }

// Hands over, in order, the events that no frame has consumed and leaves the queue empty.
std::deque<VideoInput> ModalUi::InputLeftTake() {
  std::deque<VideoInput> left;
  left.swap(queue_);
  return left;
}

// Reading clears the flag, so several close events taken since the last call are reported as one.
bool ModalUi::CloseTaken() {
  const bool taken = closeTaken_;
  closeTaken_ = false;
  return taken;
}

void ModalUi::InputAdd(const VideoInput& input) {
  // The pointer shows over the UI when it moves, whatever hid it before.
  if (input.kind == VideoInputKind::kMouseMove) CursorShow(true);
  if (input.kind == VideoInputKind::kKeyDown || input.kind == VideoInputKind::kKeyUp) {
    const int vk = input.virtualKey & 0xFF;
    // A key held down since before the UI came up repeats into it: not a
    // press meant for it.
    if (input.kind == VideoInputKind::kKeyDown && input.repeat && !keysDown_[vk]) return;
    // A release without a press seen here belongs to whatever had the keys before. With Enter held
    // while a box opens, its repeats and its release are both dropped, and the next real press
    // counts.
    if (input.kind == VideoInputKind::kKeyUp && !keysDown_[vk]) return;
    keysDown_[vk] = input.kind == VideoInputKind::kKeyDown;
  }
  queue_.push_back(input);
}

void ModalUi::TextureEnsure() {
  if (window_ != nullptr) fonts_->TextureReady(*window_);
}

void ModalUi::Frame(const std::function<void()>& draw) {
  if (window_ == nullptr) return;
  // Typed text waits a few frames for a text field that takes the keys (one
  // that has just been given the focus takes them a frame later).
  std::string typed;
  if (!text_.empty()) {
    // Text goes in at once when the last frame ended with a text field active. Otherwise three
    // frames pass and the fourth hands it over regardless; with no field to take it, ImGui
    // discards it at the end of that frame.
    if (textTaker_ || ++textWaits_ > kTextWaitFrames) {
      typed = std::move(text_);
      text_.clear();
      textWaits_ = 0;
    }
  }
  // Glyphs come first, since a rebuild drops the texture, and then the texture, since the draw
  // commands of the frame record its ID.
  GlyphsAdd(typed);
  TextureEnsure();
  {
    UiContextUse use(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(DisplayWidth(), DisplayHeight());
    const uint32_t now = ClockCurrent().Now();
    // ImGui needs a time step above zero, so two frames in the same millisecond count as 0.001 s;
    // 16 ms give 0.016. The first frame has no predecessor and assumes 1/60 s.
    io.DeltaTime = framed_ ? std::max(0.001f, static_cast<float>(now - lastFrameMs_) / 1000.0f) : 1.0f / 60.0f;
    framed_ = true;
    lastFrameMs_ = now;
    // Pointer moves up to the next press or release, then that one.
    const ImVec2 shownAt = io.MousePos;  // where the last frame saw the pointer
    // ImGui sees one state per frame, so a press and release taken together would cancel out.
    // Queued move, down and up at a new spot take three frames: the first moves the pointer and
    // puts the press back, the second presses, the third releases.
    while (!queue_.empty()) {
      const VideoInput input = queue_.front();
      queue_.pop_front();
      bool change = true;
      switch (input.kind) {
        case VideoInputKind::kMouseMove:
          io.MousePos = ImVec2(static_cast<float>(input.x), static_cast<float>(input.y));
          change = false;
          break;
        case VideoInputKind::kButtonDown:
        case VideoInputKind::kButtonUp: {
          const ImVec2 at(static_cast<float>(input.x), static_cast<float>(input.y));
          if (at.x != shownAt.x || at.y != shownAt.y) {
            // The pointer comes there in a frame of its own, so the press
            // lands on what it is over (a move and a click handed in
            // together would otherwise press nothing).
            io.MousePos = at;
            // Back at the front, the event keeps its place; the next frame starts with the pointer
            // already there and takes it.
            queue_.push_front(input);
            break;
          }
          // ImGui numbers the buttons 0 left, 1 right and 2 middle.
          const int button = input.virtualKey == kVideoButtonLeft ? 0 : input.virtualKey == kVideoButtonRight ? 1 : 2;
          io.MouseDown[button] = input.kind == VideoInputKind::kButtonDown;
          break;
        }
        case VideoInputKind::kKeyDown:
        case VideoInputKind::kKeyUp:
          io.KeysDown[input.virtualKey & 0xFF] = input.kind == VideoInputKind::kKeyDown;
          break;
        case VideoInputKind::kWheel:
          io.MouseWheel += static_cast<float>(input.notches);
          break;
        case VideoInputKind::kClose:
          // The close is just noted; the code that runs the box learns of it from CloseTaken().
          closeTaken_ = true;
          break;
      }
      if (change) break;
    }
    if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
    // Modifiers are asked for at the time of the frame and do not come from the queued key events.
    io.KeyShift = KeyModifierHeld(VK_SHIFT);
    io.KeyCtrl = KeyModifierHeld(VK_CONTROL);
    io.KeyAlt = KeyModifierHeld(VK_MENU);
    ImGui::NewFrame();
    draw();
    // Whether a text field has the keys now.
    const ImGuiID active = ImGui::GetActiveID();
    textTaker_ = active != 0 && ImGui::GetInputTextState(active) != nullptr;
    ImGui::Render();
  }
  // Checked again because draw() runs foreign code, during which HostGone() may have cleared
  // window_.
  if (window_ != nullptr) window_->Present();
}

// Draws the last finished frame again without building a new one, so it can run repeatedly between
// frames; before the first frame there is no draw data and nothing happens.
void ModalUi::Render() {
  // The frame was built with the texture its atlas had then.
  if (window_ == nullptr || !fonts_->TextureMade()) return;
  UiContextUse use(context_);
  if (const ImDrawData* data = ImGui::GetDrawData()) UiDrawDataDraw(*window_, *data);
}

void ModalUi::HostGone() {
  // The texture goes while the window can still be reached, since SDL destroys a renderer's
  // textures together with the renderer.
  fonts_->TextureRelease();
  window_ = nullptr;
}

}  // namespace kiru
