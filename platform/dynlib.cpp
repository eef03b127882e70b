#include "platform/dynlib.h"

#include <dlfcn.h>

namespace kiru {

// A library is the handle the system gave for it.
DynamicLibrary* DynamicLibraryOpen(const std::string& path) {
  return static_cast<DynamicLibrary*>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* DynamicLibrarySymbol(DynamicLibrary* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void DynamicLibraryClose(DynamicLibrary* library) {
  if (library != nullptr) dlclose(library);
}

std::string DynamicLibraryError() {
  const char* text = dlerror();
  return text != nullptr ? text : std::string();
}

}  // namespace kiru
