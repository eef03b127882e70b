// The font families installed on the host.
#pragma once

#include <string>
#include <vector>

namespace kiru {

// The families (UTF-8, each font's first family name) of the installed
// outline fonts that cover the language (fontconfig's language tags, "ja"
// for Japanese), sorted by name, each once.
std::vector<std::string> FontFamiliesCovering(const char* language);

}  // namespace kiru
