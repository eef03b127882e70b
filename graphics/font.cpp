#include "graphics/font.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <list>
#include <vector>

#include "graphics/sprite.h"
#include "platform/text.h"
#include "shell/application.h"

namespace kiru {

namespace {

// Rendered glyphs by their key (GlyphKeyBuild), most recently used first,
// found through an open-addressed table of the keys' hashes.
class GlyphCache {
 public:
  // The kept glyph of the key, now the most recently used; null when none.
  std::shared_ptr<Surface> Find(std::string_view key, size_t hash) {
    const size_t at = SlotOf(key, hash);
    if (at == kNone) return nullptr;
    entries_.splice(entries_.begin(), entries_, slots_[at].entry);
    return slots_[at].entry->glyph;
  }

  // Keeps a new glyph under the key (not kept yet) unless it is too large.
  void Add(std::string_view key, size_t hash, const std::shared_ptr<Surface>& glyph) {
    const size_t bytes = EntryBytes(*glyph, key);
    if (bytes > limit_ / 4) return;
    if (2 * (entries_.size() + 1) > slots_.size()) Grow();
    entries_.push_front(Entry{std::string(key), hash, glyph, bytes});
    Place(entries_.begin());
    bytes_ += bytes;
    Trim();
  }

  void Clear() {
    slots_.clear();
    entries_.clear();
    bytes_ = 0;
    spare.reset();
  }

  size_t LimitSet(size_t bytes) {
    const size_t previous = limit_;
    limit_ = bytes;
    Trim();
    return previous;
  }

  FontGlyphCacheStats Stats() const { return {entries_.size(), bytes_}; }

  // The key being looked up, kept to spare an allocation per glyph.
  std::string scratch;
  // The last glyph to leave the cache when no sprite showed it, to be drawn
  // over for the next new glyph rather than freed (null when none).
  std::shared_ptr<Surface> spare;

 private:
  struct Entry {
    std::string key;
    size_t hash;
    std::shared_ptr<Surface> glyph;
    size_t bytes;
  };
  using Position = std::list<Entry>::iterator;
  struct Slot {
    bool used = false;
    size_t hash = 0;
    Position entry;
  };
  static constexpr size_t kNone = SIZE_MAX;

  // Both planes as allocated, the key and a share for the records.
  static size_t EntryBytes(const Surface& glyph, std::string_view key) {
    const size_t pixels = (static_cast<size_t>(glyph.Width) + 7) * static_cast<size_t>(glyph.Height);
    return 2 * pixels * sizeof(uint32_t) + key.size() + sizeof(Surface) + sizeof(Entry) + 2 * sizeof(Slot) + 32;
  }

  size_t Mask() const { return slots_.size() - 1; }

  size_t SlotOf(std::string_view key, size_t hash) const {
    if (slots_.empty()) return kNone;
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      const Slot& slot = slots_[at];
      if (!slot.used) return kNone;
      if (slot.hash == hash && slot.entry->key == key) return at;
    }
  }

  void Place(Position entry) {
    size_t at = entry->hash & Mask();
    while (slots_[at].used) at = (at + 1) & Mask();
    slots_[at] = Slot{true, entry->hash, entry};
  }

  // Twice the slots (at least 64), the entries placed anew.
  void Grow() {
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), Slot{});
    for (Position it = entries_.begin(); it != entries_.end(); ++it) Place(it);
  }

  // Empties a slot, moving later slots of the same probe run back so that
  // every entry stays reachable from its home slot.
  void SlotErase(size_t at) {
    for (size_t next = (at + 1) & Mask(); slots_[next].used; next = (next + 1) & Mask()) {
      const size_t home = slots_[next].hash & Mask();
      // The entry may fill the hole when its home is not in (at, next].
      const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
      if (stays) continue;
      slots_[at] = slots_[next];
      at = next;
    }
    slots_[at] = Slot{};
  }

  void Trim() {
    while (bytes_ > limit_ && !entries_.empty()) {
      Entry& last = entries_.back();
      SlotErase(SlotOf(last.key, last.hash));
      bytes_ -= last.bytes;
      if (!spare && last.glyph.use_count() == 1) {
        // Only the cache held it, and nothing else can take it now; the
        // fence orders the new drawing after the last sprite let it go.
        std::atomic_thread_fence(std::memory_order_acquire);
        spare = std::move(last.glyph);
      }
      entries_.pop_back();
    }
  }

  std::list<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two of them, at most half used
  size_t bytes_ = 0;
  size_t limit_ = kFontGlyphCacheLimit;
};

struct FontState {
  std::recursive_mutex lock;
  std::array<std::unique_ptr<FontSlot>, kFontSlotCount> slots;
  std::unique_ptr<TextRasterizer> freetype;  // made on first use
  TextRasterizer* override = nullptr;
  GlyphCache glyphs;

  FontState() {
    for (int32_t i = 0; i < kFontSlotCount; ++i) slots[static_cast<size_t>(i)] = std::make_unique<FontSlot>(i);
  }
};

// Made on first use, after the Surface registry that the canvases join, so
// it is destroyed before the registry.
FontState& State() {
  static FontState state;
  return state;
}

TextRasterizer& Rasterizer() {
  FontState& s = State();
  if (s.override) return *s.override;
  if (!s.freetype) s.freetype = FreeTypeRasterizerCreate();
  return *s.freetype;
}

bool SameFont(const LogFontRecord& a, const LogFontRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Prepares the slot before its first use and after its description changed
// (the font menu and the font commands change the table entry).
void SlotReady(FontSlot& slot) {
  if (!slot.Prepared || !SameFont(slot.PreparedFont, slot.Settings().Font)) FontSlotPrepare(slot.Index);
}

int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The slot's font at a supersampling factor: height x factor and the
// half-width advance (width x factor) / 2.
LogFontRecord FontAtFactor(const LogFontRecord& description, int32_t factor) {
  LogFontRecord font = description;
  font.Height = ClampToInt32(static_cast<int64_t>(description.Height) * factor);
  font.Width = ClampToInt32(static_cast<int64_t>(description.Width) * factor / 2);
  return font;
}

uint32_t Rgb(int32_t color) { return static_cast<uint32_t>(color) & 0x00FFFFFFu; }

constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr uint32_t kBlack = 0;

// A new glyph W x H: plain colour and mask buffers, the colour plane filled
// with the text colour, the mask all transparent. It is made in `spare`
// when there is one (keeping its planes when their size fits). Null when it
// cannot be made.
std::shared_ptr<Surface> GlyphCreate(int32_t width, int32_t height, uint32_t color, std::shared_ptr<Surface>& spare) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<Surface> glyph = spare ? std::move(spare) : std::make_shared<Surface>();
  const bool planes_fit = glyph->Width == width && glyph->Height == height && glyph->HasColor() && glyph->HasMask() &&
                          !glyph->ColorBitmap && !glyph->MaskBitmap;
  if (planes_fit) {
    // The mask is written anew below: a narrow copy of the last one must go,
    // and so must the accelerated road's tiles of the last glyph.
    glyph->MaskNarrowDrop();
    glyph->TilesDrop();
    glyph->Kind = kSurfaceOpaque;
  } else if (!glyph->SurfaceBufferCreate(width, height, 32) || !glyph->SurfaceMaskCreate()) {
    return nullptr;
  }
  glyph->SurfaceFill(color);
  std::fill_n(glyph->MaskBits, static_cast<size_t>(width) * static_cast<size_t>(height), kWhite);
  return glyph;
}

// Makes the canvas exactly width x height unless it is already.
bool CanvasExact(FontSlot& slot, int32_t width, int32_t height) {
  if (slot.Canvas.HasColor() && slot.Canvas.Width == width && slot.Canvas.Height == height) return true;
  FontSlotCanvasCreate(slot, width, height);
  return slot.Canvas.HasColor();
}

// 4:1 reduction of the canvas into the glyph's mask plane.
bool ReduceIntoMask(Surface& glyph, const Surface& canvas) {
  glyph.SurfacePlanesSwap();
  const bool done = SurfaceDownsample4x(glyph, canvas);
  glyph.SurfacePlanesSwap();
  return done;
}

// What a glyph's pixels depend on besides its text, in the key's first
// bytes.
struct GlyphKeyHead {
  LogFontRecord font;
  int32_t style = 0;
  uint32_t text_color = 0;
  int32_t second_color = 0;  // shadow or border colour as drawn (0 for the other styles)
  int32_t thickness = 0;     // shadow or border thickness (0 for the other styles)
};
static_assert(sizeof(GlyphKeyHead) == sizeof(LogFontRecord) + 16, "the key head has no padding");

void GlyphKeyBuild(std::string& key, const LogFontRecord& font, int32_t style, const Sprite& sprite,
                   std::string_view text) {
  GlyphKeyHead head;
  head.font = font;
  head.style = style;
  head.text_color = Rgb(sprite.TextColor);
  if (style == kTextStyleShadow) {
    head.second_color = FontShadowColorResolve(sprite.ShadowColor);
    head.thickness = FontShadowThickness();
  } else if (style == kTextStyleBorder) {
    head.second_color = FontBorderColorResolve(sprite.BorderColor);
    head.thickness = FontBorderThickness();
  }
  key.assign(reinterpret_cast<const char*>(&head), sizeof head);
  key.append(text);
}

// Renders a new glyph of the text in the resolved style with the sprite's
// colours (in `spare` when there is one); null when none could be made.
std::shared_ptr<Surface> GlyphDraw(FontSlot& slot, const Sprite& sprite, int32_t style, std::string_view text,
                                   std::shared_ptr<Surface>& spare) {
  TextRasterizer& rasterizer = Rasterizer();
  const int32_t factor = style == kTextStylePlain ? 1 : 4;
  const LogFontRecord font = FontAtFactor(slot.Settings().Font, factor);
  const uint32_t text_color = Rgb(sprite.TextColor);
  TextExtent extent;
  if (!rasterizer.Measure(font, text, extent) || extent.cx <= 0 || extent.cy <= 0) return nullptr;
  slot.Scale = factor;
  Surface& canvas = slot.Canvas;
  std::shared_ptr<Surface> glyph;

  if (style == kTextStylePlain) {
    const int32_t cx = extent.cx;
    const int32_t cy = extent.cy;
    if (!canvas.HasColor() || canvas.Width < cx || canvas.Height < cy) FontSlotCanvasCreate(slot, cx, cy);
    if (!canvas.HasColor()) return nullptr;
    glyph = GlyphCreate(cx, cy, text_color, spare);
    if (!glyph) return nullptr;
    canvas.SurfaceFill(kWhite);
    rasterizer.Draw(font, text, canvas, 0, 0, kBlack);
    // Black text on white: opaque text on a transparent ground.
    for (int32_t y = 0; y < cy; ++y) std::copy_n(canvas.ColorRow(y), cx, glyph->MaskRow(y));
  } else if (style == kTextStyleAntialiased) {
    const int32_t w = extent.cx / 4;
    const int32_t h = extent.cy / 4;
    if (w <= 0 || h <= 0 || !CanvasExact(slot, 4 * w, 4 * h)) return nullptr;
    glyph = GlyphCreate(w, h, text_color, spare);
    if (!glyph) return nullptr;
    canvas.SurfaceFill(kWhite);
    rasterizer.Draw(font, text, canvas, 0, 0, kBlack);
    ReduceIntoMask(*glyph, canvas);
  } else if (style == kTextStyleShadow) {
    const int32_t k = FontShadowThickness();
    const int32_t w = extent.cx / 4 + k;
    const int32_t h = extent.cy / 4 + k;
    if (!CanvasExact(slot, 4 * w, 4 * h)) return nullptr;
    glyph = GlyphCreate(w, h, text_color, spare);
    if (!glyph) return nullptr;
    const int32_t shadow = FontShadowColorResolve(sprite.ShadowColor);
    // Colour: the text on the shadow colour (no shadow colour: the text's own).
    canvas.SurfaceFill(shadow == -1 ? text_color : Rgb(shadow));
    rasterizer.Draw(font, text, canvas, 0, 0, text_color);
    SurfaceDownsample4x(*glyph, canvas);
    // Mask: the text and its shadow K glyph pixels right and down.
    canvas.SurfaceFill(kWhite);
    if (shadow != -1) rasterizer.Draw(font, text, canvas, 4 * k, 4 * k, kBlack);
    rasterizer.Draw(font, text, canvas, 0, 0, kBlack);
    ReduceIntoMask(*glyph, canvas);
  } else {
    const int32_t k = FontBorderThickness();
    const int32_t cx = (extent.cx + 3) / 4 * 4;
    const int32_t cy = (extent.cy + 3) / 4 * 4;
    const int32_t w = cx / 4 + k;
    const int32_t h = cy / 4 + k;
    if (!CanvasExact(slot, 4 * w, 4 * h)) return nullptr;
    glyph = GlyphCreate(w, h, text_color, spare);
    if (!glyph) return nullptr;
    const int32_t border = FontBorderColorResolve(sprite.BorderColor);
    // Colour: the text in the middle of the border colour.
    canvas.SurfaceFill(border == -1 ? text_color : Rgb(border));
    rasterizer.Draw(font, text, canvas, 2 * k, 2 * k, text_color);
    SurfaceDownsample4x(*glyph, canvas);
    // Mask: the text spread over a square of 2K canvas pixels around it
    // (no border colour: the text alone, where the colour plane has it).
    canvas.SurfaceFill(kWhite);
    if (border == -1) {
      rasterizer.Draw(font, text, canvas, 2 * k, 2 * k, kBlack);
    } else {
      rasterizer.Draw(font, text, canvas, 4 * k, 0, kBlack);
      FontBorderSpread(canvas, cx, cy, k);
    }
    ReduceIntoMask(*glyph, canvas);
  }
  glyph->Kind = kSurfaceMasked;
  return glyph;
}

bool GlyphHook(int32_t slot, Sprite& sprite, bool whole_text) {
  return whole_text ? FontGlyphTextRender(slot, sprite) : FontGlyphCharRender(slot, sprite);
}

// Text sprites reach the font slots through the sprite code's glyph hook.
[[maybe_unused]] const bool kGlyphHookInstalled = (SpriteGlyphRendererSet(&GlyphHook), true);

}  // namespace

void TextRasterizerOverride(TextRasterizer* rasterizer) {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  State().override = rasterizer;
  // Glyphs of another rasteriser are no glyphs of this one.
  State().glyphs.Clear();
}

FontGlyphCacheStats FontGlyphCacheStatsGet() {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  return State().glyphs.Stats();
}

void FontGlyphCacheClear() {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  State().glyphs.Clear();
}

size_t FontGlyphCacheLimitSet(size_t bytes) {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  return State().glyphs.LimitSet(bytes);
}

std::recursive_mutex& FontSlotLock() { return State().lock; }

FontSlot* FontSlotGet(int32_t index) {
  if (index < 0 || index >= kFontSlotCount) return nullptr;
  return State().slots[static_cast<size_t>(index)].get();
}

bool FontSlotCanvasCreate(FontSlot& slot, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  slot.Canvas.SurfaceCreate(width, height, 32);
  return true;
}

bool FontSlotPrepare(int32_t index) {
  FontSlot* slot = FontSlotGet(index);
  if (!slot) return false;
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  const LogFontRecord& font = slot->Settings().Font;
  const int64_t height = static_cast<int64_t>(slot->Scale) * font.Height;
  const int64_t width = static_cast<int64_t>(slot->Scale) * font.Width != 0 ? height : 0;
  FontSlotCanvasCreate(*slot, ClampToInt32(width), ClampToInt32(height));
  slot->PreparedFont = font;
  slot->Prepared = true;
  return true;
}

int32_t FontSlotCellAdvance(int32_t index) {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  const FontSlotSettings* settings = FontSlotSettingsGet(index);
  return settings ? settings->CellAdvance : 0;
}

int32_t FontSlotLineHeight(int32_t index) {
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  const FontSlotSettings* settings = FontSlotSettingsGet(index);
  return settings ? settings->LineHeight : 0;
}

int32_t FontShadowThickness() { return std::clamp(ApplicationGet().FontShadowThickSize, 0, kFontThickMax); }
int32_t FontBorderThickness() { return std::clamp(ApplicationGet().FontBorderThickSize, 0, kFontThickMax); }

int32_t FontStyleResolve(int32_t style) {
  if (style < 1) style = ApplicationGet().DefaultTextEffect;
  return style >= kTextStylePlain && style <= kTextStyleBorder ? style : kTextStylePlain;
}

int32_t FontShadowColorResolve(int32_t color) { return color == -1 ? ApplicationGet().DefaultTextShadowColor : color; }

int32_t FontBorderColorResolve(int32_t color) { return color == -1 ? ApplicationGet().DefaultTextBorderColor : color; }

std::string FontMeasureCopy(std::string_view text) {
  std::string copy;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p) {
    if (p + 1 < end && p[0] == '@' && (p[1] == 'r' || p[1] == 'm')) {
      p += 2;
      if (p < end && *p == '(') {
        // Up to and including the next ")", or to the end of the text.
        while (p < end && *p) {
          const bool close = *p == ')';
          p = SjisNext(p, end);
          if (close) break;
        }
      }
      continue;
    }
    const size_t length = SjisCharLength(p, end);
    if (copy.size() + length > kFontMeasureBufferSize - 1) break;
    copy.append(p, length);
    p += length;
  }
  return copy;
}

bool FontTextMeasure(int32_t index, const char* text, TextExtent& size) {
  FontSlot* slot = FontSlotGet(index);
  if (!slot || !text) return false;
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  SlotReady(*slot);
  if (!*text) return false;
  const std::string copy = FontMeasureCopy(text);
  const FontSlotSettings& settings = slot->Settings();
  if (settings.CellAdvance > 0) {
    size.cx = ClampToInt32(static_cast<int64_t>(copy.size()) * settings.CellAdvance / 2);
    size.cy = settings.LineHeight;
    return true;
  }
  return Rasterizer().Measure(FontAtFactor(settings.Font, 1), copy, size);
}

bool FontGlyphRender(int32_t index, Sprite& sprite, std::string_view text) {
  FontSlot* slot = FontSlotGet(index);
  if (!slot) return false;
  if (text.empty()) return true;
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  SlotReady(*slot);
  const int32_t style = FontStyleResolve(sprite.TextStyle);
  GlyphCache& cache = State().glyphs;
  GlyphKeyBuild(cache.scratch, slot->Settings().Font, style, sprite, text);
  const size_t hash = std::hash<std::string_view>{}(cache.scratch);
  std::shared_ptr<Surface> glyph = cache.Find(cache.scratch, hash);
  if (glyph) {
    slot->Scale = style == kTextStylePlain ? 1 : 4;
  } else {
    glyph = GlyphDraw(*slot, sprite, style, text, cache.spare);
    if (!glyph) return false;
    cache.Add(cache.scratch, hash, glyph);
  }
  sprite.W = glyph->Width;
  sprite.H = glyph->Height;
  sprite.SourceRect = {0, 0, glyph->Width, glyph->Height};
  SpriteSurfaceOwn(sprite, std::move(glyph));
  return true;
}

bool FontGlyphCharRender(int32_t index, Sprite& sprite) {
  const char bytes[2] = {static_cast<char>(sprite.CharCode[0]), static_cast<char>(sprite.CharCode[1])};
  size_t length = 0;
  if (bytes[0] != 0) length = SjisIsLead(sprite.CharCode[0]) && bytes[1] != 0 ? 2 : 1;
  return FontGlyphRender(index, sprite, std::string_view(bytes, length));
}

bool FontGlyphTextRender(int32_t index, Sprite& sprite) {
  if (!sprite.Text) return FontGlyphRender(index, sprite, {});
  // Up to the first NUL, as the text is stored.
  return FontGlyphRender(index, sprite, std::string_view(sprite.Text->c_str()));
}

}  // namespace kiru
