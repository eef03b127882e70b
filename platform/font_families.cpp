/*
 * Asks fontconfig for the outline fonts that cover a language, copies out their first family
 * names, then sorts them and drops repeats.
 */
#include "platform/font_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace kiru {

std::vector<std::string> FontFamiliesCovering(const char* language) {
  std::vector<std::string> families;
  // A configuration of its own, loaded on each call and destroyed below; without one the result is
  // empty.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (pattern != nullptr && objects != nullptr) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        // Points into the font set, so the text is copied before the set is destroyed.
        FcChar8* name = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
          families.emplace_back(reinterpret_cast<const char*>(name));
        }
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  std::sort(families.begin(), families.end());
  // std::unique drops only neighbouring repeats, hence the sort before it.
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

}  // namespace kiru
