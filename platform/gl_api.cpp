/*
 * Fills the table of OpenGL function pointers from the current context and searches its extension
 * list, which needs pointers that Load has set.
 */
#include "platform/gl_api.h"

#include <SDL.h>

#include <cstring>

namespace kiru {

bool GlApi::Load(std::string& missing) {
// Clear, for example, is looked up as "glClear". The first miss returns at once and leaves the
// later members untouched.
#define KIRU_GL_LOAD(type, name)                                    \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
  if (name == nullptr) {                                            \
    missing = "gl" #name;                                           \
    return false;                                                   \
  }
  KIRU_GL_FUNCTIONS(KIRU_GL_LOAD)
#undef KIRU_GL_LOAD
  GetGraphicsResetStatus = nullptr;
  // The first name found is kept; finding none is no failure.
  for (const char* name : {"glGetGraphicsResetStatus", "glGetGraphicsResetStatusKHR", "glGetGraphicsResetStatusARB",
                           "glGetGraphicsResetStatusEXT"}) {
    if (GetGraphicsResetStatus == nullptr) {
      GetGraphicsResetStatus = reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(SDL_GL_GetProcAddress(name));
    }
  }
  return true;
}

bool GlApi::HasExtension(const char* name) const {
  GLint count = 0;
  GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* ext = reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (ext != nullptr && std::strcmp(ext, name) == 0) return true;
  }
  return false;
}

}  // namespace kiru
