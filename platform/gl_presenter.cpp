/*
 * Draws recorded draw lists and ImGui overlays into an SDL window with OpenGL 3.3 core or OpenGL
 * ES 3.0. ContextMake builds a State holding what belongs to one context. Draw and CaptureRun
 * first turn queued tile sets into textures and free released ones; SceneDraw then gathers the
 * list's quads into one instance buffer and draws them by batch and texture page. UiDraw belongs
 * in Draw's overlay, as it uses the current context and the viewport Draw has just worked out.
 * Reading the window's pixels comes between Draw and Swap. Recreate replaces a lost context and
 * keeps the UI pictures.
 */
#include "platform/gl_presenter.h"

#include <SDL.h>
#include <dlfcn.h>
#include <imgui.h>
#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "platform/gl_api.h"

namespace kiru {

namespace {

// Every module loaded once a context exists (the driver's among them) stays
// loaded to the end of the process. A driver unloaded with its last context
// would leave what it keeps for the process's life behind as frames nobody
// can name, which the leak checker of the sanitizer builds cannot tell from
// ours.
void ModulesPin() {
  // Names are gathered first and opened after the walk, so nothing is loaded from inside the
  // callback.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* to) -> int {
        // The main program is listed with an empty name and needs no pinning.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) {
          static_cast<std::vector<std::string>*>(to)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  // The handles are kept: each holds its module.
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The most that is asked for; a lower limit of the driver takes its place.
constexpr GLfloat kMaxAnisotropy = 16.0f;
// Extension constants (the same values in core OpenGL 4.6).
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;

// ---- programs ------------------------------------------------------------------

// A quad per instance: its rectangle in the picture plane, its texel
// rectangle in the texture and the texel origin of its tile; the strip's
// four corners come from the vertex number.
constexpr const char* kQuadVertex = R"(
uniform mat4 u_matrix;
in vec4 a_rect;
in vec4 a_texels;
in vec2 a_origin;
out vec2 v_texel;
flat out vec2 v_origin;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  v_texel = mix(a_texels.xy, a_texels.zw, corner);
  v_origin = a_origin;
  gl_Position = u_matrix * vec4(mix(a_rect.xy, a_rect.zw, corner), 0.0, 1.0);
}
)";

// The texel of the quad's own tile (clamped to its block, as a texture of
// the tile alone with clamped addressing), its colour replaced by the tint.
constexpr const char* kQuadFragmentHead = R"(
uniform sampler2D u_texture;
uniform vec2 u_textureSize;
uniform float u_diffuse;
uniform vec4 u_tint;
in vec2 v_texel;
flat in vec2 v_origin;
out vec4 o_color;
vec4 Texel() {
  vec2 t = clamp(v_texel, v_origin + 0.5, v_origin + 31.5);
  vec4 c = texture(u_texture, t / u_textureSize);
  if (u_tint.a > 0.5) c.rgb = u_tint.rgb;
  return c;
}
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
)";

// `body` is appended to kQuadFragmentHead, which supplies Texel() and kLuma.
struct ProgramText {
  DrawProgram program;
  const char* body;
};

// Grey, sepia and negative keep the layer's transmittance (texel alpha times
// the diffuse alpha). The rules take the texel's colour as it is: the hard
// rule is opaque where the texel's alpha (the pattern) is at most the
// diffuse alpha, compared on their 8-bit values; the soft rule's alpha is
// 2 x diffuse - texel, clamped.
constexpr ProgramText kPrograms[] = {
    {DrawProgram::Default, "void main() { vec4 t = Texel(); o_color = vec4(t.rgb, t.a * u_diffuse); }"},
    {DrawProgram::Grey, "void main() { vec4 t = Texel(); o_color = vec4(vec3(dot(t.rgb, kLuma)), t.a * u_diffuse); }"},
    {DrawProgram::Sepia,
     "void main() { vec4 t = Texel(); o_color = vec4(dot(t.rgb, kLuma) * vec3(0.941, 0.784, 0.569), t.a * "
     "u_diffuse); }"},
    {DrawProgram::Negative, "void main() { vec4 t = Texel(); o_color = vec4(vec3(1.0) - t.rgb, t.a * u_diffuse); }"},
    {DrawProgram::RuleHard,
     "void main() { vec4 t = Texel(); float p = floor(t.a * 255.0 + 0.5); float d = floor(u_diffuse * 255.0 + 0.5);"
     " o_color = vec4(t.rgb, p > d ? 0.0 : 1.0); }"},
    {DrawProgram::RuleSoft,
     "void main() { vec4 t = Texel(); o_color = vec4(t.rgb, clamp(2.0 * u_diffuse - t.a, 0.0, 1.0)); }"},
};
// A position in kPrograms is also the position in State's program and uniform arrays. Entry 0 is
// the fallback for the others, so Default has to stay first.
constexpr size_t kProgramCount = sizeof kPrograms / sizeof kPrograms[0];

// ImGui counts pixels from the top left, clip space runs upwards: on a 640 x 480 display (0, 0)
// becomes (-1, 1) and (640, 480) becomes (1, -1).
constexpr const char* kUiVertex = R"(
uniform vec2 u_display;
in vec2 a_position;
in vec2 a_uv;
in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = vec4(a_position.x / u_display.x * 2.0 - 1.0, 1.0 - a_position.y / u_display.y * 2.0, 0.0, 1.0);
}
)";
constexpr const char* kUiFragment = R"(
uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color * texture(u_texture, v_uv); }
)";

// The layout of the instance buffer: ten floats, 40 bytes, read as attributes 0, 1 and 2 in this
// order. A change here has to be matched by the pointers in SceneDraw.
struct QuadInstance {
  float rect[4];
  float texels[4];
  float origin[2];
};

// 0xAARRGGBB words to RGBA bytes.
uint32_t RgbaFromArgb(uint32_t w) { return (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16); }

}  // namespace

// One texture of a tile set: the tiles of columns [column, column + columns)
// and rows [row, row + rows).
struct TilePage {
  GLuint texture = 0;
  int32_t column = 0;
  int32_t row = 0;
  int32_t columns = 0;
  int32_t rows = 0;
};

// A set is cut into pages because one texture may not exceed the driver's size limit. Pages are
// stored row by row.
struct TileSetTextures {
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t pageColumns = 1;  // tiles per page side
  int32_t pageRows = 1;
  int32_t pagesAcross = 1;
  std::vector<TilePage> pages;
};

struct UiTexture {
  // 0 while the picture has no texture in the current context; UiTextureUpload then makes one.
  GLuint texture = 0;
  std::vector<unsigned char> rgba;  // kept to make it again in a new context
  int32_t width = 0;
  int32_t height = 0;
};

// The objects of one context. A new context gets a new State, and only `ui` and `nextUi` are
// carried into it.
struct GlPresenter::State {
  GlApi gl;
  // 0 where a program could not be linked; its uniform locations then mean nothing.
  GLuint programs[kProgramCount] = {};
  GLint matrixAt[kProgramCount] = {};
  GLint textureSizeAt[kProgramCount] = {};
  GLint diffuseAt[kProgramCount] = {};
  GLint tintAt[kProgramCount] = {};
  GLint samplerAt[kProgramCount] = {};
  GLuint quadArray = 0;
  GLuint quadBuffer = 0;
  GLuint samplers[3] = {};  // point, linear, anisotropic
  bool anisotropy = false;
  GLint maxTexture = 2048;
  GLuint uiProgram = 0;
  GLint uiDisplayAt = -1;
  GLint uiSamplerAt = -1;
  GLuint uiArray = 0;
  GLuint uiVertices = 0;
  GLuint uiIndices = 0;
  GLuint captureFramebuffer = 0;
  GLuint captureTexture = 0;
  int32_t captureWidth = 0;
  int32_t captureHeight = 0;
  bool robust = false;
  // Keyed by the id that a batch names as its tile set.
  std::map<uint64_t, TileSetTextures> tiles;
  std::map<uintptr_t, UiTexture> ui;
  // Starts at 1, as 0 stands for no texture.
  uintptr_t nextUi = 1;
  std::vector<TileSetUpload> uploads;
  std::vector<TileSetRelease> taken;
  std::vector<TileSetRelease> releases;  // waiting for a list recorded after them
  // Like `bytes`, a working buffer kept between calls so its memory is used again.
  std::vector<QuadInstance> instances;
  std::vector<uint32_t> bytes;

  // On failure returns 0 with the start of the driver's message in `log`; the shader is already
  // deleted, so the caller has nothing to free.
  GLuint Compile(GLenum kind, const std::string& source, std::string& log) const {
    GLuint shader = gl.CreateShader(kind);
    const char* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      char buffer[512] = {};
      gl.GetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
      log = buffer;
      gl.DeleteShader(shader);
      return 0;
    }
    return shader;
  }

  GLuint Link(const std::string& vertex, const std::string& fragment,
              std::initializer_list<std::pair<GLuint, const char*>> attributes, std::string& log) const {
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertex, log);
    if (vs == 0) return 0;
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, log);
    if (fs == 0) {
      gl.DeleteShader(vs);
      return 0;
    }
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    // A binding takes effect at the next link, so this has to come before LinkProgram.
    for (const auto& [at, name] : attributes) gl.BindAttribLocation(program, at, name);
    gl.LinkProgram(program);
    // The shaders are still attached, so GL only marks them and frees them together with the
    // program.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      char buffer[512] = {};
      gl.GetProgramInfoLog(program, sizeof buffer - 1, nullptr, buffer);
      log = buffer;
      gl.DeleteProgram(program);
      return 0;
    }
    return program;
  }

  // Leaves the map entry itself to the caller.
  void TileSetFree(TileSetTextures& set) {
    for (TilePage& page : set.pages) {
      if (page.texture != 0) gl.DeleteTextures(1, &page.texture);
    }
    set.pages.clear();
  }

  // Makes the textures of an upload (one per page).
  void TileSetMake(const TileSetUpload& up, GlPresenterStats& stats) {
    // An upload whose size does not fit its texels is ignored. With a tile side of 32, 2 x 3 tiles
    // need exactly 6144 texels.
    if (up.columns <= 0 || up.rows <= 0 ||
        up.texels.size() != static_cast<size_t>(up.columns) * up.rows * kTileSide * kTileSide) {
      return;
    }
    auto [it, made] = tiles.try_emplace(up.id);
    TileSetTextures& set = it->second;
    // An id that is already known has its old textures freed before the new ones are made.
    if (!made) TileSetFree(set);
    set.columns = up.columns;
    set.rows = up.rows;
    // With a limit of 2048 and a tile side of 32, a page takes up to 64 tiles each way. A set of
    // 100 x 10 tiles then gets two pages side by side, 64 and 36 columns wide.
    const int32_t perSide = std::max<int32_t>(1, maxTexture / kTileSide);
    set.pageColumns = std::min(up.columns, perSide);
    set.pageRows = std::min(up.rows, perSide);
    set.pagesAcross = (up.columns + set.pageColumns - 1) / set.pageColumns;
    const int32_t pagesDown = (up.rows + set.pageRows - 1) / set.pageRows;
    // Rows are whole 4-byte texels, so this alignment adds no padding between them.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int32_t pr = 0; pr < pagesDown; ++pr) {
      for (int32_t pc = 0; pc < set.pagesAcross; ++pc) {
        TilePage page;
        page.column = pc * set.pageColumns;
        page.row = pr * set.pageRows;
        page.columns = std::min(set.pageColumns, up.columns - page.column);
        page.rows = std::min(set.pageRows, up.rows - page.row);
        const int32_t w = page.columns * kTileSide;
        const int32_t h = page.rows * kTileSide;
        bytes.resize(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y) {
          // Row y of the page, found in the picture of the whole set: skip the rows above, then
          // the columns left of the page.
          const uint32_t* from = up.texels.data() + static_cast<size_t>(page.row * kTileSide + y) * up.Stride() +
                                 static_cast<size_t>(page.column) * kTileSide;
          uint32_t* to = bytes.data() + static_cast<size_t>(y) * w;
          for (int32_t x = 0; x < w; ++x) to[x] = RgbaFromArgb(from[x]);
        }
        gl.GenTextures(1, &page.texture);
        gl.BindTexture(GL_TEXTURE_2D, page.texture);
        // Only level 0 is supplied; saying so keeps the texture complete under any filter.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // SceneDraw binds a sampler object, which overrides these filters.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        set.pages.push_back(page);
      }
    }
    ++stats.tileSetsUploaded;
    stats.tilesUploaded += static_cast<uint64_t>(up.columns) * up.rows;
  }

  // The State's own context must be current. It also works on a State that is only partly built,
  // because GL ignores the name 0 when deleting. UI entries keep their pixels and lose only their
  // textures.
  void Release() {
    for (auto& [id, set] : tiles) TileSetFree(set);
    tiles.clear();
    for (auto& [id, tex] : ui) {
      if (tex.texture != 0) gl.DeleteTextures(1, &tex.texture);
      tex.texture = 0;
    }
    for (GLuint& p : programs) {
      if (p != 0) gl.DeleteProgram(p);
      p = 0;
    }
    if (uiProgram != 0) gl.DeleteProgram(uiProgram);
    uiProgram = 0;
    GLuint buffers[] = {quadBuffer, uiVertices, uiIndices};
    gl.DeleteBuffers(3, buffers);
    GLuint arrays[] = {quadArray, uiArray};
    gl.DeleteVertexArrays(2, arrays);
    gl.DeleteSamplers(3, samplers);
    if (captureFramebuffer != 0) gl.DeleteFramebuffers(1, &captureFramebuffer);
    if (captureTexture != 0) gl.DeleteTextures(1, &captureTexture);
    captureFramebuffer = captureTexture = 0;
    captureWidth = captureHeight = 0;
    quadBuffer = uiVertices = uiIndices = quadArray = uiArray = 0;
    std::fill(std::begin(samplers), std::end(samplers), 0u);
  }

  // Returns the existing texture, or makes it from the kept pixels. UiDraw calls this for each
  // command, which is how the pictures come back after Recreate.
  GLuint UiTextureUpload(UiTexture& tex) {
    if (tex.texture != 0) return tex.texture;
    gl.GenTextures(1, &tex.texture);
    gl.BindTexture(GL_TEXTURE_2D, tex.texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex.width, tex.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.rgba.data());
    return tex.texture;
  }
};

// SDL uses these values when a window or context is created, so the call has to come before that.
// The reset clears what an earlier attempt asked for.
void GlWindowAttributesSet(bool es) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // No depth or stencil: the order of drawing alone decides what covers what.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

std::unique_ptr<GlPresenter> GlPresenter::Create(SDL_Window* window, std::string& why) {
  if (window == nullptr) {
    why = "no window";
    return nullptr;
  }
  std::unique_ptr<GlPresenter> presenter(new GlPresenter);
  presenter->window_ = window;
  if (!presenter->ContextMake(why)) return nullptr;
  return presenter;
}

// Serves the first context and later ones. Each failure after the context exists deletes it again
// and leaves the reason in `why`; the members are changed only at the end.
bool GlPresenter::ContextMake(std::string& why) {
  // OpenGL 3.3 core first, then OpenGL ES 3.0.
  SDL_GLContext context = nullptr;
  std::string reasons;
  bool es = false;
  for (const bool tryEs : {false, true}) {
    GlWindowAttributesSet(tryEs);
    context = SDL_GL_CreateContext(window_);
    if (context != nullptr) {
      es = tryEs;
      break;
    }
    // Both reasons are kept, joined by "; ", so `why` tells what went wrong with each kind.
    reasons += std::string(reasons.empty() ? "" : "; ") + (tryEs ? "OpenGL ES 3.0: " : "OpenGL 3.3: ") + SDL_GetError();
  }
  // The attributes are global to SDL and would otherwise apply to windows and contexts made
  // elsewhere.
  SDL_GL_ResetAttributes();
  if (context == nullptr) {
    why = "no OpenGL context (" + reasons + ")";
    return false;
  }
  ModulesPin();
  SDL_GL_MakeCurrent(window_, context);
  auto state = std::make_unique<State>();
  GlApi& gl = state->gl;
  std::string missing;
  if (!gl.Load(missing)) {
    SDL_GL_DeleteContext(context);
    why = "the OpenGL context lacks " + missing;
    return false;
  }
  // The shader texts carry no version line, which lets one source serve both kinds of context. It
  // has to come first in the shader, and OpenGL ES also needs a default float precision in
  // fragment shaders.
  const std::string head =
      es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
  std::string log;
  for (size_t i = 0; i < kProgramCount; ++i) {
    state->programs[i] = state->Link(head + kQuadVertex, head + kQuadFragmentHead + kPrograms[i].body,
                                     {{0, "a_rect"}, {1, "a_texels"}, {2, "a_origin"}}, log);
    const GLuint p = state->programs[i];
    // A failure here is tolerated: ProgramAvailable reports it and SceneDraw draws with the
    // default program.
    if (p == 0) continue;
    state->matrixAt[i] = gl.GetUniformLocation(p, "u_matrix");
    state->textureSizeAt[i] = gl.GetUniformLocation(p, "u_textureSize");
    state->diffuseAt[i] = gl.GetUniformLocation(p, "u_diffuse");
    state->tintAt[i] = gl.GetUniformLocation(p, "u_tint");
    state->samplerAt[i] = gl.GetUniformLocation(p, "u_texture");
  }
  // With no default program there is nothing to fall back on, so the context is given up.
  if (state->programs[0] == 0) {
    state->Release();
    SDL_GL_DeleteContext(context);
    why = "the shaders cannot be compiled (" + log + ")";
    return false;
  }
  state->uiProgram =
      state->Link(head + kUiVertex, head + kUiFragment, {{0, "a_position"}, {1, "a_uv"}, {2, "a_color"}}, log);
  // Without this program the scene still draws, and UiDraw returns at once.
  if (state->uiProgram != 0) {
    state->uiDisplayAt = gl.GetUniformLocation(state->uiProgram, "u_display");
    state->uiSamplerAt = gl.GetUniformLocation(state->uiProgram, "u_texture");
  }

  gl.GenVertexArrays(1, &state->quadArray);
  gl.GenBuffers(1, &state->quadBuffer);
  gl.BindVertexArray(state->quadArray);
  gl.BindBuffer(GL_ARRAY_BUFFER, state->quadBuffer);
  for (GLuint at = 0; at < 3; ++at) {
    gl.EnableVertexAttribArray(at);
    // Steps the attributes once per instance, not per vertex. Their pointers are left to
    // SceneDraw, since each group starts elsewhere in the buffer.
    gl.VertexAttribDivisor(at, 1);
  }
  gl.GenVertexArrays(1, &state->uiArray);
  gl.GenBuffers(1, &state->uiVertices);
  gl.GenBuffers(1, &state->uiIndices);
  gl.BindVertexArray(state->uiArray);
  gl.BindBuffer(GL_ARRAY_BUFFER, state->uiVertices);
  // The vertex array remembers the index buffer, so this binding must be made while uiArray is
  // bound.
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, state->uiIndices);
  for (GLuint at = 0; at < 3; ++at) gl.EnableVertexAttribArray(at);
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                         reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                         reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
  // Four colour bytes, scaled from 0..255 to 0..1 by GL_TRUE.
  gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                         reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
  gl.BindVertexArray(0);

  state->anisotropy =
      gl.HasExtension("GL_EXT_texture_filter_anisotropic") || gl.HasExtension("GL_ARB_texture_filter_anisotropic");
  GLfloat maxAnisotropy = 1;
  // Asked only with the extension, as the constant is an error without it.
  if (state->anisotropy) gl.GetFloatv(kMaxTextureMaxAnisotropy, &maxAnisotropy);
  gl.GenSamplers(3, state->samplers);
  // The order has to agree with DrawSampler, whose value is the index in SceneDraw.
  for (int i = 0; i < 3; ++i) {
    const GLuint s = state->samplers[i];
    const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
    gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Without the extension the third sampler is plain linear.
    if (i == 2 && state->anisotropy) {
      gl.SamplerParameterf(s, kTextureMaxAnisotropy, std::min(maxAnisotropy, kMaxAnisotropy));
    }
  }
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &state->maxTexture);
  state->maxTexture = std::max<GLint>(state->maxTexture, kTileSide);
  // A non-null pointer does not prove that the context supports the function, so an extension is
  // required too.
  state->robust = gl.GetGraphicsResetStatus != nullptr &&
                  (gl.HasExtension("GL_KHR_robustness") || gl.HasExtension("GL_ARB_robustness") ||
                   gl.HasExtension("GL_EXT_robustness"));
  gl.Disable(GL_DITHER);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);

  const auto* name = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
  renderer_ = name != nullptr ? name : "unknown renderer";
  es_ = es;

  // The UIs' textures of the context before, made again.
  if (state_) {
    state->ui = std::move(state_->ui);
    for (auto& [id, tex] : state->ui) tex.texture = 0;
    // Counting goes on from the old context, so ids already handed out stay valid and are not
    // given twice.
    state->nextUi = state_->nextUi;
  }
  // The old State goes without Release; its GL objects end with the old context, which Recreate
  // deletes.
  state_ = std::move(state);
  context_ = context;
  // The swap interval belongs to the context, so a new one has to be given it again.
  SDL_GL_SetSwapInterval(vsync_ ? 1 : 0);
  return true;
}

GlPresenter::~GlPresenter() {
  // If the first ContextMake failed there is no context and no state to free.
  if (context_ == nullptr) return;
  SDL_GL_MakeCurrent(window_, context_);
  state_->Release();
  SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
}

bool GlPresenter::ProgramAvailable(DrawProgram program) const {
  for (size_t i = 0; i < kProgramCount; ++i) {
    if (kPrograms[i].program == program) return state_->programs[i] != 0;
  }
  return false;
}

// The setting is remembered for contexts made later.
void GlPresenter::VerticalSyncSet(bool on) {
  vsync_ = on;
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SetSwapInterval(on ? 1 : 0);
}

// Takes effect at the next Draw, which works the viewport out anew; Read and UiDraw go by the last
// one until then.
void GlPresenter::PictureSet(int32_t width, int32_t height) {
  pictureWidth_ = width;
  pictureHeight_ = height;
}

// Empties the queue of tile changes. Uploads of another generation than the current one are
// discarded. Releases are only collected here, because a list recorded before them may still name
// their tile sets.
void GlPresenter::TilesTake() {
  State& s = *state_;
  DrawTilesGet().Take(s.uploads, s.taken);
  const uint64_t generation = DrawTilesGet().Generation();
  for (const TileSetUpload& up : s.uploads) {
    if (up.generation == generation) s.TileSetMake(up, stats_);
  }
  s.uploads.clear();
  s.releases.insert(s.releases.end(), s.taken.begin(), s.taken.end());
  s.taken.clear();
}

// Frees the sets released up to `mark` and keeps the later ones waiting: with a mark of 7,
// releases marked 5 and 7 go and one marked 8 stays. A release whose set has no textures is simply
// dropped.
void GlPresenter::TilesRelease(uint64_t mark) {
  State& s = *state_;
  std::erase_if(s.releases, [&](const TileSetRelease& r) {
    if (r.mark > mark) return false;
    auto found = s.tiles.find(r.id);
    if (found != s.tiles.end()) {
      s.TileSetFree(found->second);
      s.tiles.erase(found);
    }
    return true;
  });
}

// Expects the context to be current and the target bound and cleared, as both callers arrange.
// `outputHeight` must be the height of that target, since the viewport is turned over with it.
void GlPresenter::SceneDraw(const DrawList& list, int32_t outputWidth, int32_t outputHeight, bool keptFullScreen) {
  State& s = *state_;
  GlApi& gl = s.gl;
  const DrawCamera camera = DrawCameraMake(list.width, list.height, list.viewOffset, outputWidth, outputHeight);
  const DrawViewport& vp = camera.viewport;
  // GL counts rows from the bottom: a picture 960 high placed 40 below the top of a 1080 high
  // output starts at 1080 - 40 - 960 = 80.
  gl.Viewport(vp.x, outputHeight - vp.y - vp.height, vp.width, vp.height);
  const DrawMatrix viewProjection = DrawMatrixMultiply(camera.view, camera.projection);

  // Every quad of the list in one buffer, grouped by batch and texture.
  struct Group {
    // Both pointers lead into the list and the tile map, neither of which may change until the
    // groups are drawn.
    const DrawBatch* batch;
    const TilePage* page;
    size_t first;
    size_t count;
  };
  std::vector<Group> groups;
  s.instances.clear();
  // A list from another generation names tile sets that are no longer the current ones, so none of
  // it is drawn; the frame is still counted.
  const bool currentGeneration = list.generation == DrawTilesGet().Generation();
  for (const DrawBatch& batch : list.batches) {
    if (!currentGeneration) break;
    auto found = s.tiles.find(batch.tileSet);
    if (found == s.tiles.end() || batch.quadCount == 0) continue;
    const TileSetTextures& set = found->second;
    const size_t pages = set.pages.size();
    // Each page is a separate texture and so a separate draw call. Quads of a batch keep their
    // order within a page, and the pages follow one after another.
    for (size_t p = 0; p < pages; ++p) {
      const TilePage& page = set.pages[p];
      const size_t first = s.instances.size();
      // The second test stops a batch whose range runs past the end of the list.
      for (uint32_t q = batch.firstQuad; q < batch.firstQuad + batch.quadCount && q < list.quads.size(); ++q) {
        const DrawQuad& quad = list.quads[q];
        // A tile number outside the set draws nothing.
        if (quad.tile < 0 || quad.tile >= set.columns * set.rows) continue;
        const int32_t column = quad.tile % set.columns;
        const int32_t row = quad.tile / set.columns;
        if (column < page.column || column >= page.column + page.columns || row < page.row ||
            row >= page.row + page.rows) {
          continue;
        }
        // In a set 100 columns wide with pages of 64, tile 70 is column 70 of row 0 and lies on
        // the second page. With a tile side of 32 its origin is ((70 - 64) x 32, 0) = (192, 0),
        // and a u0 of 0.5 becomes texel 208.
        const float ox = static_cast<float>((column - page.column) * kTileSide);
        const float oy = static_cast<float>((row - page.row) * kTileSide);
        s.instances.push_back(QuadInstance{
            {quad.x0, quad.y0, quad.x1, quad.y1},
            {ox + quad.u0 * kTileSide, oy + quad.v0 * kTileSide, ox + quad.u1 * kTileSide, oy + quad.v1 * kTileSide},
            {ox, oy}});
      }
      if (s.instances.size() > first) groups.push_back({&batch, &page, first, s.instances.size() - first});
    }
  }
  ++stats_.frames;
  if (groups.empty()) return;

  gl.BindVertexArray(s.quadArray);
  gl.BindBuffer(GL_ARRAY_BUFFER, s.quadBuffer);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.instances.size() * sizeof(QuadInstance)), s.instances.data(),
                GL_STREAM_DRAW);
  gl.Enable(GL_BLEND);
  gl.BlendEquation(GL_FUNC_ADD);
  // Colours mix by the source alpha. The alpha factors keep what the target has, the 1 it was
  // cleared to, so translucent quads leave the picture opaque.
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  gl.ActiveTexture(GL_TEXTURE0);
  // Handed from group to group, as DrawSamplerChoose is given the choice before; each scene starts
  // from Point.
  DrawSampler sampler = DrawSampler::Point;
  GLuint programInUse = 0;
  for (const Group& group : groups) {
    const DrawBatch& batch = *group.batch;
    size_t index = 0;
    for (size_t i = 0; i < kProgramCount; ++i) {
      if (kPrograms[i].program == batch.program) index = i;
    }
    if (s.programs[index] == 0) index = 0;  // a missing program: the default one
    const GLuint program = s.programs[index];
    // Uniforms are kept per program. The texture unit is set once per switch, the rest for each
    // group.
    if (program != programInUse) {
      gl.UseProgram(program);
      gl.Uniform1i(s.samplerAt[index], 0);
      programInUse = program;
    }
    const DrawMatrix m = DrawMatrixMultiply(batch.world, viewProjection);
    gl.UniformMatrix4fv(s.matrixAt[index], 1, GL_FALSE, m.data());
    gl.Uniform2f(s.textureSizeAt[index], static_cast<float>(group.page->columns * kTileSide),
                 static_cast<float>(group.page->rows * kTileSide));
    // Only the top byte of the diffuse colour counts: 0x80 gives 128 / 255, about 0.502.
    gl.Uniform1f(s.diffuseAt[index], static_cast<float>(batch.diffuse >> 24) / 255.0f);
    // The fourth component is not an alpha but the switch that Texel() compares with 0.5.
    gl.Uniform4f(s.tintAt[index], static_cast<float>((batch.tint >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((batch.tint >> 8) & 0xFF) / 255.0f, static_cast<float>(batch.tint & 0xFF) / 255.0f,
                 batch.tinted ? 1.0f : 0.0f);
    sampler = DrawSamplerChoose(batch.filter, keptFullScreen, sampler, s.anisotropy);
    gl.BindSampler(0, s.samplers[static_cast<int>(sampler)]);
    gl.BindTexture(GL_TEXTURE_2D, group.page->texture);
    // The attributes are pointed at the group's first instance, because OpenGL 3.3 and ES 3.0 have
    // no draw call with a base instance. A group starting at instance 10 begins at byte 400.
    const size_t base = group.first * sizeof(QuadInstance);
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance),
                           reinterpret_cast<const void*>(base + offsetof(QuadInstance, rect)));
    gl.VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance),
                           reinterpret_cast<const void*>(base + offsetof(QuadInstance, texels)));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(QuadInstance),
                           reinterpret_cast<const void*>(base + offsetof(QuadInstance, origin)));
    gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(group.count));
    ++stats_.drawCalls;
  }
  // A sampler left bound would override the filters of textures drawn later.
  gl.BindSampler(0, 0);
  gl.Disable(GL_BLEND);
  gl.BindVertexArray(0);
}

// Leaves the result in the back buffer for Read, OutputRead or Swap. With no list the overlay is
// drawn on black.
void GlPresenter::Draw(const DrawList* list, const std::function<void()>& overlay) {
  SDL_GL_MakeCurrent(window_, context_);
  State& s = *state_;
  GlApi& gl = s.gl;
  TilesTake();
  // The tile sets that went before the list was recorded (it names none of
  // them); with no list, those the last list can still show stay.
  if (list != nullptr) TilesRelease(list->releaseMark);
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Clearing obeys the scissor box and the colour mask, so both are opened first.
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.Viewport(0, 0, w, h);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  const float none[3] = {0, 0, 0};
  // Worked out from the picture's size and not from the list, so UiDraw and Read have a viewport
  // even when there is no list.
  lastViewport_ = DrawCameraMake(pictureWidth_, pictureHeight_, none, w, h).viewport;
  if (list != nullptr && list->width > 0 && list->height > 0) SceneDraw(*list, w, h, keptFullScreen_);
  if (overlay) overlay();
}

void GlPresenter::Finish() {
  SDL_GL_MakeCurrent(window_, context_);
  state_->gl.Finish();
}

void GlPresenter::Swap() {
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SwapWindow(window_);
}

namespace {

// Rows read bottom-up as RGBA bytes to rows top-down as 0x00RRGGBB.
void ReadRowsTopDown(const std::vector<uint32_t>& rgba, int32_t width, int32_t height, std::vector<uint32_t>& out) {
  out.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // With a height of 3, output row 0 comes from row 2 as read.
    const uint32_t* from = rgba.data() + static_cast<size_t>(height - 1 - y) * width;
    uint32_t* to = out.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = from[x];
      // Swaps red and blue and drops alpha: the bytes 11 22 33 FF are the word 0xFF332211 on a
      // little-endian machine and become 0x00112233.
      to[x] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
    }
  }
}

}  // namespace

// Gives the picture at its own size, without the bars around it. It reads the back buffer, whose
// content is undefined after a swap, so it has to come before Swap. On false the outputs are
// untouched.
bool GlPresenter::Read(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  SDL_GL_MakeCurrent(window_, context_);
  GlApi& gl = state_->gl;
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  const DrawViewport vp = lastViewport_;
  if (vp.width <= 0 || vp.height <= 0 || pictureWidth_ <= 0 || pictureHeight_ <= 0) return false;
  std::vector<uint32_t> rgba(static_cast<size_t>(vp.width) * vp.height);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(vp.x, h - vp.y - vp.height, vp.width, vp.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<uint32_t> shown;
  ReadRowsTopDown(rgba, vp.width, vp.height, shown);
  width = pictureWidth_;
  height = pictureHeight_;
  if (vp.width == width && vp.height == height) {
    pixels = std::move(shown);
    return true;
  }
  // A scaled picture: the output pixel over each picture pixel's centre.
  pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // For a picture 480 high shown 960 high, row 10 is taken from output row 10.5 x 960 / 480 =
    // 21. The limit keeps the last row inside the viewport.
    const int32_t sy = std::min<int32_t>(vp.height - 1, static_cast<int32_t>((y + 0.5) * vp.height / height));
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = std::min<int32_t>(vp.width - 1, static_cast<int32_t>((x + 0.5) * vp.width / width));
      pixels[static_cast<size_t>(y) * width + x] = shown[static_cast<size_t>(sy) * vp.width + sx];
    }
  }
  return true;
}

// The whole window as drawn, bars included and unscaled; like Read it has to come before Swap.
bool GlPresenter::OutputRead(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  SDL_GL_MakeCurrent(window_, context_);
  GlApi& gl = state_->gl;
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  if (w <= 0 || h <= 0) return false;
  std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ReadRowsTopDown(rgba, w, h, pixels);
  width = w;
  height = h;
  return true;
}

// Each way out completes the capture once; a failure gives no pixels and a size of 0 x 0. The
// window's back buffer is not touched.
void GlPresenter::CaptureRun(DrawCapture& capture) {
  SDL_GL_MakeCurrent(window_, context_);
  State& s = *state_;
  GlApi& gl = s.gl;
  TilesTake();
  const DrawList& list = capture.List();
  TilesRelease(list.releaseMark);
  const int32_t w = list.width;
  const int32_t h = list.height;
  if (w <= 0 || h <= 0) {
    capture.Complete({}, 0, 0);
    return;
  }
  // The target is kept for the next capture and its texture is made again only when the size
  // changes; the framebuffer object stays the same.
  if (s.captureTexture == 0 || s.captureWidth != w || s.captureHeight != h) {
    if (s.captureFramebuffer == 0) gl.GenFramebuffers(1, &s.captureFramebuffer);
    if (s.captureTexture != 0) gl.DeleteTextures(1, &s.captureTexture);
    gl.GenTextures(1, &s.captureTexture);
    gl.BindTexture(GL_TEXTURE_2D, s.captureTexture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s.captureFramebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.captureTexture, 0);
    s.captureWidth = w;
    s.captureHeight = h;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.captureFramebuffer);
  // The window is bound again on this way out too, so later drawing does not land in the capture
  // target.
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    capture.Complete({}, 0, 0);
    return;
  }
  gl.Disable(GL_SCISSOR_TEST);
  gl.Viewport(0, 0, w, h);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // The capture is the game's own picture: no desktop scaling.
  SceneDraw(list, w, h, false);
  std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  std::vector<uint32_t> pixels;
  ReadRowsTopDown(rgba, w, h, pixels);
  capture.Complete(std::move(pixels), w, h);
}

bool GlPresenter::Lost() {
  // Must come first: without robustness the function pointer may be null, and a loss goes
  // unreported.
  if (!state_->robust) return false;
  SDL_GL_MakeCurrent(window_, context_);
  return state_->gl.GetGraphicsResetStatus() != GL_NO_ERROR;
}

bool GlPresenter::Recreate(std::string& why) {
  void* old = context_;
  // ContextMake replaces the context and its state only once the new one
  // works (the UIs' textures come along and are made again on their next
  // use).
  if (!ContextMake(why)) {
    // The failed attempt has changed which context is current, so the old one is put back.
    SDL_GL_MakeCurrent(window_, old);
    return false;
  }
  // Everything made in the old context goes with it.
  SDL_GL_DeleteContext(old);
  // The new State holds no tile textures, so the tile store starts over with it.
  DrawTilesGet().DropAll();
  return true;
}

// Takes a copy, so the caller may free its pixels. They must be tightly packed, four bytes each. 0
// means the input was refused.
uintptr_t GlPresenter::UiTextureMake(const unsigned char* rgba, int32_t width, int32_t height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return 0;
  SDL_GL_MakeCurrent(window_, context_);
  UiTexture tex;
  tex.rgba.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
  tex.width = width;
  tex.height = height;
  const uintptr_t id = state_->nextUi++;
  UiTexture& made = state_->ui[id] = std::move(tex);
  state_->UiTextureUpload(made);
  stats_.uiTextures = state_->ui.size();
  return id;
}

// An unknown id, 0 included, does nothing.
void GlPresenter::UiTextureFree(uintptr_t texture) {
  auto found = state_->ui.find(texture);
  if (found == state_->ui.end()) return;
  SDL_GL_MakeCurrent(window_, context_);
  if (found->second.texture != 0) state_->gl.DeleteTextures(1, &found->second.texture);
  state_->ui.erase(found);
  stats_.uiTextures = state_->ui.size();
}

// Stretches the UI over the viewport of the last Draw, so it covers the picture and not the bars.
// It does not make the context current itself.
void GlPresenter::UiDraw(const ImDrawData& data) {
  State& s = *state_;
  GlApi& gl = s.gl;
  if (s.uiProgram == 0 || data.DisplaySize.x <= 0 || data.DisplaySize.y <= 0) return;
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  const DrawViewport vp = lastViewport_;
  if (vp.width <= 0 || vp.height <= 0) return;
  gl.Viewport(vp.x, h - vp.y - vp.height, vp.width, vp.height);
  gl.UseProgram(s.uiProgram);
  gl.Uniform2f(s.uiDisplayAt, data.DisplaySize.x, data.DisplaySize.y);
  gl.Uniform1i(s.uiSamplerAt, 0);
  gl.Enable(GL_BLEND);
  gl.BlendEquation(GL_FUNC_ADD);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  gl.Enable(GL_SCISSOR_TEST);
  gl.ActiveTexture(GL_TEXTURE0);
  // With no sampler bound, the linear filter set on the UI textures applies.
  gl.BindSampler(0, 0);
  gl.BindVertexArray(s.uiArray);
  gl.BindBuffer(GL_ARRAY_BUFFER, s.uiVertices);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.uiIndices);
  // UI units to output pixels: a display 640 wide in a viewport 1280 wide gives 2.
  const float kx = static_cast<float>(vp.width) / data.DisplaySize.x;
  const float ky = static_cast<float>(vp.height) / data.DisplaySize.y;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                  list->VtxBuffer.Data, GL_STREAM_DRAW);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                  list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        // ImDrawCallback_ResetRenderState is a marker value and not a function, so it must not be
        // called.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      // The clip rectangle is moved to the display's origin and cut to its bounds; a command with
      // nothing left is skipped.
      const float left = std::max(cmd.ClipRect.x - data.DisplayPos.x, 0.0f);
      const float top = std::max(cmd.ClipRect.y - data.DisplayPos.y, 0.0f);
      const float right = std::min(cmd.ClipRect.z - data.DisplayPos.x, data.DisplaySize.x);
      const float bottom = std::min(cmd.ClipRect.w - data.DisplayPos.y, data.DisplaySize.y);
      if (right <= left || bottom <= top) continue;
      auto found = s.ui.find(reinterpret_cast<uintptr_t>(cmd.GetTexID()));
      // A texture freed since the UI was built has no entry, so its command is left out.
      if (found == s.ui.end()) continue;
      gl.BindTexture(GL_TEXTURE_2D, s.UiTextureUpload(found->second));
      const int sx = vp.x + static_cast<int>(left * kx);
      const int sy = vp.y + static_cast<int>(top * ky);
      // Adding 0.999 before the cut rounds a partial pixel up: a width of 10.5 becomes 11, so the
      // edge is not lost.
      const int sw = static_cast<int>((right - left) * kx + 0.999f);
      const int shh = static_cast<int>((bottom - top) * ky + 0.999f);
      // The scissor box counts from the bottom as well, so its y is turned over like the
      // viewport's.
      gl.Scissor(sx, h - sy - shh, sw, shh);
      gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                      sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                      reinterpret_cast<const void*>(static_cast<uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
    }
  }
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.BindVertexArray(0);
}

}  // namespace kiru
