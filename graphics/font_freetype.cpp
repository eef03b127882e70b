// The FreeType rasteriser of the font slots.
//
// A font description is matched to a face file through fontconfig: the face
// name (Shift-JIS, converted to UTF-8), Japanese for character set 128, the
// weight and the slant. When the host lacks the named face and the font is a
// Japanese one, the installed Japanese font takes its place. Characters the
// face has no glyph for are taken from the Japanese font.
//
// Sizes follow the logical-font rules: a positive height is the cell height
// (ascent plus descent from the face's Windows metrics), a negative one the
// em height; a width is the advance of a half-width character, so the em is
// twice as wide. Outlines are rendered in one bit per pixel; bold and italic
// are synthesised (emboldened, slanted outline) where the face has neither.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/font.h"
#include "platform/text.h"

namespace kiru {

namespace {

constexpr int32_t kDefaultCellHeight = 16;  // height 0
constexpr int32_t kFontCharSetShiftJis = 128;
constexpr int32_t kFontWeightBold = 600;
constexpr uint8_t kVariablePitch = 2;

// Faces of Windows installations that are Japanese, in the forms games use.
// The Japanese-named ones are caught by their non-ASCII bytes.
constexpr const char* kJapaneseFaces[] = {"MS Gothic", "MS PGothic", "MS UI Gothic", "MS Mincho", "MS PMincho",
                                          "Meiryo",    "Meiryo UI",  "Yu Gothic",    "Yu Mincho", "Osaka"};

bool AsciiCaseBlankEqual(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (AsciiToLower(a[i]) != AsciiToLower(b[j])) return false;
    ++i;
    ++j;
  }
}

bool FaceIsJapanese(std::string_view face_sjis) {
  for (char c : face_sjis) {
    if (static_cast<uint8_t>(c) >= 0x80) return true;
  }
  for (const char* name : kJapaneseFaces) {
    if (AsciiCaseBlankEqual(face_sjis, name)) return true;
  }
  return false;
}

// Proportional Japanese faces fall back to the proportional Japanese font.
bool FaceIsProportional(std::string_view face_utf8, uint8_t pitch_and_family) {
  if ((pitch_and_family & 3) == kVariablePitch) return true;
  for (std::string_view mark :
       {"\xEF\xBC\xB0" /* full-width P */, "MS P", "MS UI", "Meiryo", "Yu ",
        "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA" /* Meiryo */, "\xE6\xB8\xB8" /* Yu */}) {
    if (face_utf8.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

struct Match {
  std::string file;
  int index = 0;
  std::vector<std::string> families;
};

bool FontMatch(const std::string& family, bool japanese, bool bold, bool italic, Match& match) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (japanese) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return false;
  FcChar8* file = nullptr;
  const bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    match.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &match.index) != FcResultMatch) match.index = 0;
    match.families.clear();
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(found, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      match.families.emplace_back(reinterpret_cast<const char*>(name));
    }
  }
  FcPatternDestroy(found);
  return ok;
}

bool FaceIsBold(FT_Face face) {
  if (face->style_flags & FT_STYLE_FLAG_BOLD) return true;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  return os2 && os2->version != 0xFFFF && os2->usWeightClass >= kFontWeightBold;
}

bool MatchHasFamily(const Match& match, std::string_view family) {
  for (const std::string& name : match.families) {
    if (AsciiCaseBlankEqual(name, family)) return true;
  }
  return false;
}

// A face at its last size, with the metrics that size the cell.
struct LoadedFace {
  FT_Face face = nullptr;
  int32_t ascent_units = 0;   // Windows ascent in font units
  int32_t descent_units = 0;  // Windows descent in font units
  FT_F26Dot6 size_x = -1;     // char size last set
  FT_F26Dot6 size_y = -1;
};

// What a description resolves to.
struct ResolvedFont {
  LoadedFace* primary = nullptr;
  LoadedFace* fallback = nullptr;  // Japanese font for missing characters; may be null or primary
  bool synth_bold = false;
  bool synth_italic = false;
};

// A description at one size, ready to measure and draw.
struct SizedFont {
  ResolvedFont font;
  int32_t ascent = 0;  // pixels from the top of the cell to the baseline
  int32_t cell = 0;    // cell height in pixels
  FT_F26Dot6 size_x = 0;
  FT_F26Dot6 size_y = 0;
};

struct GlyphRef {
  LoadedFace* face;
  FT_UInt index;
};

// Rasterisers alive; constant-initialised, so they outlast every rasteriser
// held in a static.
std::mutex g_live_lock;
int g_live_count = 0;

class FreeTypeRasterizer final : public TextRasterizer {
 public:
  FreeTypeRasterizer() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    std::lock_guard<std::mutex> hold(g_live_lock);
    ++g_live_count;
  }

  ~FreeTypeRasterizer() override {
    for (auto& entry : faces_) {
      if (entry.second.face) FT_Done_Face(entry.second.face);
    }
    if (library_) FT_Done_FreeType(library_);
    // The last one gives back what fontconfig loaded (it loads again on
    // the next use).
    std::lock_guard<std::mutex> hold(g_live_lock);
    if (--g_live_count == 0) FcFini();
  }

  bool Measure(const LogFontRecord& font, std::string_view text, TextExtent& extent) override {
    SizedFont sized;
    if (!Size(font, sized)) return false;
    const std::u32string chars = SjisToUtf32(text);
    FT_Pos pen = 0;
    for (char32_t c : chars) {
      const CachedGlyph* glyph = GlyphGet(sized, GlyphFind(sized, c), false);
      if (glyph) pen += glyph->advance;
    }
    extent.cx = static_cast<int32_t>(std::min<FT_Pos>(pen >> 6, INT32_MAX));
    extent.cy = sized.cell;
    return true;
  }

  void Draw(const LogFontRecord& font, std::string_view text, Surface& canvas, int32_t x, int32_t y,
            uint32_t color) override {
    SizedFont sized;
    if (!canvas.HasColor() || !Size(font, sized)) return;
    const std::u32string chars = SjisToUtf32(text);
    FT_Pos pen = static_cast<FT_Pos>(x) * 64;
    const int64_t baseline = static_cast<int64_t>(y) + sized.ascent;
    for (char32_t c : chars) {
      if (pen >> 6 >= canvas.Width) break;
      const CachedGlyph* glyph = GlyphGet(sized, GlyphFind(sized, c), true);
      if (!glyph) continue;
      BitmapPut(canvas, *glyph, (pen >> 6) + glyph->left, baseline - glyph->top, color);
      pen += glyph->advance;
    }
  }

 private:
  // One glyph at one size: its advance and, once drawn, its one-bit image.
  struct CachedGlyph {
    FT_Pos advance = 0;  // 26.6, whole pixels
    bool rendered = false;
    int32_t left = 0;  // image position from the pen and the baseline
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bits;
  };
  using GlyphKey = std::tuple<const LoadedFace*, FT_F26Dot6, FT_F26Dot6, FT_UInt, bool, bool>;
  // Glyphs kept before the cache starts afresh.
  static constexpr size_t kGlyphCacheLimit = 8192;

  static FT_Pos AdvanceOf(FT_GlyphSlot slot) { return (slot->advance.x + 32) & ~static_cast<FT_Pos>(63); }

  // The glyph with its advance, and with its image when `image` is set;
  // null when it cannot be loaded.
  const CachedGlyph* GlyphGet(const SizedFont& sized, const GlyphRef& ref, bool image) {
    const GlyphKey key{ref.face, sized.size_x, sized.size_y, ref.index, sized.font.synth_bold, sized.font.synth_italic};
    auto it = glyphs_.find(key);
    if (it != glyphs_.end() && (!image || it->second.rendered)) return &it->second;
    if (!GlyphLoad(sized, ref)) return nullptr;
    if (it == glyphs_.end()) {
      if (glyphs_.size() >= kGlyphCacheLimit) glyphs_.clear();
      it = glyphs_.emplace(key, CachedGlyph{}).first;
    }
    CachedGlyph& glyph = it->second;
    FT_GlyphSlot slot = ref.face->face->glyph;
    glyph.advance = AdvanceOf(slot);
    if (image && !glyph.rendered) {
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        // Drawn as nothing, with its advance.
        glyph.rendered = true;
        return &glyph;
      }
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.width = static_cast<int32_t>(bitmap.width);
      glyph.rows = static_cast<int32_t>(bitmap.rows);
      glyph.pitch = (glyph.width + 7) / 8;
      // Eight bytes more, so that BitmapPut may read a whole word at the end.
      glyph.bits.assign(static_cast<size_t>(glyph.pitch) * static_cast<size_t>(glyph.rows) + 8, 0);
      for (int32_t r = 0; r < glyph.rows && bitmap.buffer; ++r) {
        std::memcpy(glyph.bits.data() + static_cast<size_t>(r) * static_cast<size_t>(glyph.pitch),
                    bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch, static_cast<size_t>(glyph.pitch));
      }
      glyph.rendered = true;
    }
    return &glyph;
  }

  // Sets the pixels of the image's set bits in columns [from, to), taking
  // the bits 64 at a time (the first column in the top bit) and filling
  // each run of set bits at once.
  static void BitmapPut(Surface& canvas, const CachedGlyph& glyph, int64_t left, int64_t top, uint32_t color) {
    const int64_t from = std::max<int64_t>(0, -left);
    const int64_t to = std::min<int64_t>(glyph.width, canvas.Width - left);
    if (from >= to) return;
    const int64_t last_byte = (to - 1) >> 3;
    constexpr uint64_t kAll = ~uint64_t{0};
    for (int64_t r = 0; r < glyph.rows; ++r) {
      const int64_t cy = top + r;
      if (cy < 0 || cy >= canvas.Height) continue;
      const uint8_t* bits = glyph.bits.data() + r * glyph.pitch;
      uint32_t* line = canvas.ColorRow(static_cast<int32_t>(cy)) + left;
      for (int64_t b = from >> 3; b <= last_byte; b += 8) {
        // Bytes past the row (the next row's, or the padding) are cut off
        // with the columns from `to` on.
        uint64_t word;
        std::memcpy(&word, bits + b, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        const int64_t base = b << 3;  // the column of the top bit
        if (base < from) word &= kAll >> (from - base);
        if (to - base < 64) word &= ~(kAll >> (to - base));
        while (word != 0) {
          const int lead = std::countl_zero(word);
          const int run = std::countl_one(word << lead);
          uint32_t* p = line + base + lead;
          for (int i = 0; i < run; ++i) p[i] = color;
          word = lead + run >= 64 ? 0 : word & (kAll >> (lead + run));
        }
      }
    }
  }

  LoadedFace* FaceLoad(const std::string& file, int index) {
    const auto key = std::make_pair(file, index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.face ? &it->second : nullptr;
    LoadedFace& loaded = faces_[key];
    if (!library_ || FT_New_Face(library_, file.c_str(), index, &loaded.face) != 0) {
      loaded.face = nullptr;
      return nullptr;
    }
    if (!FT_IS_SCALABLE(loaded.face)) {
      FT_Done_Face(loaded.face);
      loaded.face = nullptr;
      return nullptr;
    }
    FT_Select_Charmap(loaded.face, FT_ENCODING_UNICODE);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(loaded.face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      loaded.ascent_units = os2->usWinAscent;
      loaded.descent_units = os2->usWinDescent;
    } else {
      loaded.ascent_units = loaded.face->ascender;
      loaded.descent_units = -loaded.face->descender;
    }
    if (loaded.ascent_units + loaded.descent_units <= 0) {
      loaded.ascent_units = loaded.face->units_per_EM;
      loaded.descent_units = 0;
    }
    return &loaded;
  }

  LoadedFace* MatchLoad(const std::string& family, bool japanese, bool bold, bool italic, Match* out) {
    Match match;
    if (!FontMatch(family, japanese, bold, italic, match)) return nullptr;
    if (out) *out = match;
    return FaceLoad(match.file, match.index);
  }

  LoadedFace* JapaneseFallback() {
    if (!japanese_looked_up_) {
      japanese_looked_up_ = true;
      japanese_ = MatchLoad("IPAGothic", true, false, false, nullptr);
    }
    return japanese_;
  }

  bool Resolve(const LogFontRecord& font, ResolvedFont& resolved) {
    const std::string face_sjis(font.FaceName, strnlen(font.FaceName, sizeof font.FaceName));
    const bool bold = font.Weight >= kFontWeightBold;
    const bool italic = font.Italic != 0;
    const auto key = std::make_tuple(face_sjis, font.CharSet, font.PitchAndFamily, bold, italic);
    auto it = resolved_.find(key);
    if (it != resolved_.end()) {
      resolved = it->second;
      return resolved.primary != nullptr;
    }
    const std::string family = SjisToUtf8(face_sjis);
    const bool japanese = font.CharSet == kFontCharSetShiftJis || FaceIsJapanese(face_sjis);
    Match match;
    LoadedFace* primary = MatchLoad(family, japanese, bold, italic, &match);
    if (primary && !family.empty() && japanese && !MatchHasFamily(match, family)) {
      // The host lacks the face: the installed Japanese font of the same pitch.
      Match substitute;
      const char* name = FaceIsProportional(family, font.PitchAndFamily) ? "IPAPGothic" : "IPAGothic";
      LoadedFace* face = MatchLoad(name, true, bold, italic, &substitute);
      if (face && MatchHasFamily(substitute, name)) {
        primary = face;
        match = substitute;
      }
    }
    ResolvedFont entry;
    entry.primary = primary;
    entry.fallback = JapaneseFallback();
    // The face's own style decides (fontconfig may report the style asked
    // for when it would synthesise it itself).
    if (primary) {
      entry.synth_bold = bold && !FaceIsBold(primary->face);
      entry.synth_italic = italic && (primary->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    }
    resolved_[key] = entry;
    resolved = entry;
    return primary != nullptr;
  }

  static void SizeSet(LoadedFace& face, FT_F26Dot6 size_x, FT_F26Dot6 size_y) {
    if (face.size_x == size_x && face.size_y == size_y) return;
    if (FT_Set_Char_Size(face.face, size_x, size_y, 72, 72) == 0) {
      face.size_x = size_x;
      face.size_y = size_y;
    } else {
      face.size_x = face.size_y = -1;
    }
  }

  bool Size(const LogFontRecord& font, SizedFont& sized) {
    if (!Resolve(font, sized.font)) return false;
    const LoadedFace& face = *sized.font.primary;
    const double units = face.ascent_units + face.descent_units;
    const double em = face.face->units_per_EM > 0 ? face.face->units_per_EM : units;
    int64_t height = font.Height == 0 ? kDefaultCellHeight : font.Height;
    height = std::clamp<int64_t>(height, -kSurfaceMaxSide, kSurfaceMaxSide);
    double ppem_y = 0;
    if (height > 0) {
      sized.cell = static_cast<int32_t>(height);
      ppem_y = static_cast<double>(height) * em / units;
      sized.ascent = static_cast<int32_t>(std::lround(static_cast<double>(height) * face.ascent_units / units));
    } else {
      ppem_y = static_cast<double>(-height);
      sized.ascent = static_cast<int32_t>(std::lround(face.ascent_units * ppem_y / em));
      sized.cell = sized.ascent + static_cast<int32_t>(std::lround(face.descent_units * ppem_y / em));
    }
    const int64_t width = std::min<int64_t>(std::abs(static_cast<int64_t>(font.Width)), kSurfaceMaxSide);
    const double ppem_x = width > 0 ? 2.0 * static_cast<double>(width) : ppem_y;
    sized.size_x = std::max<FT_F26Dot6>(1, std::lround(ppem_x * 64));
    sized.size_y = std::max<FT_F26Dot6>(1, std::lround(ppem_y * 64));
    return true;
  }

  GlyphRef GlyphFind(const SizedFont& sized, char32_t c) {
    LoadedFace* primary = sized.font.primary;
    const FT_UInt index = FT_Get_Char_Index(primary->face, c);
    if (index != 0) return {primary, index};
    LoadedFace* fallback = sized.font.fallback;
    if (fallback && fallback != primary) {
      const FT_UInt other = FT_Get_Char_Index(fallback->face, c);
      if (other != 0) return {fallback, other};
    }
    return {primary, 0};
  }

  // Loads the outline at the font's size with the synthesised styles.
  bool GlyphLoad(const SizedFont& sized, const GlyphRef& glyph) {
    LoadedFace& face = *glyph.face;
    SizeSet(face, sized.size_x, sized.size_y);
    if (face.size_x < 0) return false;
    if (FT_Load_Glyph(face.face, glyph.index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return false;
    FT_GlyphSlot slot = face.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (sized.font.synth_italic) FT_GlyphSlot_Oblique(slot);
    if (sized.font.synth_bold) FT_GlyphSlot_Embolden(slot);
    return true;
  }

  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int>, LoadedFace> faces_;
  std::map<GlyphKey, CachedGlyph> glyphs_;
  std::map<std::tuple<std::string, uint8_t, uint8_t, bool, bool>, ResolvedFont> resolved_;
  LoadedFace* japanese_ = nullptr;
  bool japanese_looked_up_ = false;
};

}  // namespace

std::unique_ptr<TextRasterizer> FreeTypeRasterizerCreate() { return std::make_unique<FreeTypeRasterizer>(); }

}  // namespace kiru
