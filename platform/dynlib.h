// Shared libraries loaded while the engine runs.
#pragma once

#include <string>

namespace kiru {

// A loaded library; null stands for none.
struct DynamicLibrary;

// Loads the library at `path` with its symbols resolved at once and kept to
// itself; null when it cannot be loaded.
DynamicLibrary* DynamicLibraryOpen(const std::string& path);
// The address of an exported symbol, or null.
void* DynamicLibrarySymbol(DynamicLibrary* library, const char* name);
// Unloads it (null: nothing).
void DynamicLibraryClose(DynamicLibrary* library);
// The system's text for the last failure of the calls above.
std::string DynamicLibraryError();

}  // namespace kiru
