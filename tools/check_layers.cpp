// Checks that the engine's sources include one another only downward:
//
//   platform -> shell (base) -> graphics, sound -> script -> app
//
// A file may include headers of its own layer and of the layers below it.
// graphics and sound stand side by side and may not include each other;
// app/ holds the application, its resources included. The system's display library,
// OpenGL and the library loader are the platform layer's alone: no other
// layer includes their headers. Tests, tools, benchmarks and fuzz targets may include
// anything and are not checked.
//
// Usage: check_layers SOURCE_ROOT
// Prints one line per include against the order ("file:line: includes
// "header": layer A may not include layer B") and exits 1 when there is one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
  const char* name;  // the folder, relative to the root
  int rank;          // a file may include layers of lower or equal rank
  int group;         // layers of one rank may include each other only within a group
};

constexpr Layer kLayers[] = {
    {"app", 4, 0}, {"script", 3, 0}, {"graphics", 2, 0}, {"sound", 2, 1}, {"shell", 1, 0}, {"platform", 0, 0},
};

const Layer* LayerOf(const std::string& path) {
  for (const Layer& layer : kLayers) {
    const std::string folder = std::string(layer.name) + "/";
    if (path.compare(0, folder.size(), folder) == 0) return &layer;
  }
  return nullptr;
}

bool Allowed(const Layer& from, const Layer& to) {
  if (to.rank < from.rank) return true;
  return to.rank == from.rank && to.group == from.group;
}

// Headers that only the platform layer includes (by the start of their
// names): the display library, OpenGL and its window-system bindings, the
// loader.
constexpr const char* kPlatformOnlyHeaders[] = {"SDL", "GL/", "GLES", "EGL/", "KHR/", "dlfcn.h"};

// The header of an #include line between `open` and `close` ('"' and '"', or
// '<' and '>'), or empty.
std::string IncludedHeader(const std::string& line, char open = '"', char close = '"') {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != open) return {};
  const size_t end = line.find(close, i + 1);
  if (end == std::string::npos) return {};
  return line.substr(i + 1, end - i - 1);
}

bool PlatformOnly(const std::string& header) {
  for (const char* name : kPlatformOnlyHeaders) {
    if (header.compare(0, std::char_traits<char>::length(name), name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_layers SOURCE_ROOT\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::string> files;
  for (const Layer& layer : kLayers) {
    std::error_code ec;
    const fs::path folder = root / layer.name;
    if (!fs::is_directory(folder, ec)) continue;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      const std::string ext = p.extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".c") continue;
      files.push_back(fs::relative(p, root).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());

  int faults = 0;
  for (const std::string& file : files) {
    const Layer* from = LayerOf(file);
    if (from == nullptr) continue;
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string system = IncludedHeader(line, '<', '>');
      if (!system.empty() && from->rank != 0 && PlatformOnly(system)) {
        std::printf("%s:%d: includes <%s>: only layer platform may use it\n", file.c_str(), number, system.c_str());
        ++faults;
        continue;
      }
      const std::string header = IncludedHeader(line);
      if (header.empty()) continue;
      const Layer* to = LayerOf(header);
      if (to == nullptr || Allowed(*from, *to)) continue;
      std::printf("%s:%d: includes \"%s\": layer %s may not include layer %s\n", file.c_str(), number, header.c_str(),
                  from->name, to->name);
      ++faults;
    }
  }
  if (faults != 0) {
    std::printf("%d include(s) against the layer order\n", faults);
    return 1;
  }
  return 0;
}
