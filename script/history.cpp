// The ring of pages, the capture, the page feed and the history block of
// save files (see history.h). History mode itself is in history_mode.cpp.
#include "script/history.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "script/engine.h"
#include "shell/application.h"

namespace kiru {

// ---- the ring ---------------------------------------------------------------

void HistoryRing::Clear() {
  // Assigning a fresh entry to each slot also drops the pieces and voice names of pages that were
  // already out of reach.
  for (HistoryEntry& e : entries_) e = HistoryEntry{};
  start_ = 0;
  write_ = 0;
  wrapped_ = false;
}

// write_ is the next slot to fill. Once the ring has wrapped, that slot still holds a stale page,
// so start_ skips it. With 4 slots, the fourth Store sets write_ to 0 and start_ to 1, leaving
// slots 1, 2, 3 readable; the fifth fills slot 0 and moves the readable pages to 2, 3, 0.
void HistoryRing::Store(HistoryEntry entry) {
  entries_[static_cast<size_t>(write_)] = std::move(entry);
  if (++write_ == kHistorySlotCount) {
    write_ = 0;
    wrapped_ = true;
  }
  if (wrapped_) start_ = (write_ + 1) % kHistorySlotCount;
}

// One slot is kept out of the count after wrapping, so the total stays at the slot count minus one
// instead of rising for a single Store.
int32_t HistoryRing::Count() const { return wrapped_ ? kHistorySlotCount - 1 : write_; }

// Page 0 is the oldest. The index is not checked: i must lie in 0 to Count() - 1, otherwise an
// empty or stale slot comes back.
const HistoryEntry& HistoryRing::Page(int32_t i) const {
  return entries_[static_cast<size_t>((start_ + i) % kHistorySlotCount)];
}

// ---- clearing, voices, capture ------------------------------------------------

void HistoryClear(ScriptEngine& engine) {
  engine.History.Ring.Clear();
  // Names gathered for a page not yet captured go too, or they would be attached to the first page
  // stored after the clear.
  engine.PageVoiceNames.clear();
  engine.PageVoiceNames.shrink_to_fit();
  engine.VoiceCutPending = 0;
}

namespace {

// Wider than what PieceOf accepts: a hidden glyph counts here but gives no piece. The capture
// therefore uses this only to see whether there is text and as an upper bound for its reserve.
bool PageSpriteKind(int32_t kind) {
  return kind == kSpriteTextGlyph || kind == kSpriteOriginalFont || kind == kSpriteGraphicFont ||
         kind == kSpriteLineBreak;
}

// The piece a sprite of the layer gives; false for a sprite that gives none
// (hidden glyphs, text sprites without a character, other kinds).
bool PieceOf(const GraphicLayer& layer, const Sprite& s, HistoryPiece& piece) {
  piece = HistoryPiece{};
  piece.Layer = layer.Number;
  piece.Kind = s.Kind;
  // Positions are kept relative to the text rectangle: a sprite at X 130 in a rectangle whose left
  // is 100 is stored as 30.
  piece.X = s.X - layer.TextRect.left;
  piece.Y = s.Y - layer.TextRect.top;
  // Line breaks leave before the visibility test, so a hidden one is still recorded; its font slot
  // and color keep their defaults.
  if (s.Kind == kSpriteLineBreak) return true;
  const bool glyph = s.Kind == kSpriteOriginalFont || s.Kind == kSpriteGraphicFont ||
                     (s.Kind == kSpriteTextGlyph && s.CharCode[0] != 0);
  if (!glyph || s.Visible == 0) return false;
  if (s.Kind == kSpriteTextGlyph) {
    piece.CharCode[0] = s.CharCode[0];
    piece.CharCode[1] = s.CharCode[1];
  }
  piece.FontSlot = s.FontSlot;
  piece.Color = s.TextColor;
  return true;
}

}  // namespace

// Returns true on every path, including those that store no page, so the result does not tell
// whether the ring changed.
bool HistoryPageCapture(ScriptEngine& engine, int32_t count, const int32_t* layers) {
  LayerList* list = engine.LayerList;
  if (list == nullptr || layers == nullptr || count <= 0) return true;
  std::vector<HistoryPiece> pieces;
  {
    // Held over both passes so the sprites cannot change between counting and copying; it is
    // released before the ring is touched.
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    // A layer takes part while it exists and has not been captured since its
    // text was cleared; the count and the pieces go by the same layers.
    const auto takes = [&](int32_t number) -> GraphicLayer* {
      GraphicLayer* layer = LayerFind(*list, number);
      return layer != nullptr && layer->HistoryRecorded == 0 ? layer : nullptr;
    };
    size_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
      const GraphicLayer* layer = takes(layers[i]);
      for (int32_t k = 0; layer != nullptr && k < layer->SpriteCount; ++k) {
        if (layer->Sprites[k] && PageSpriteKind(layer->Sprites[k]->Kind)) ++total;
      }
    }
    if (total == 0) return true;  // no text at all: the page's voices wait for the next one
    pieces.reserve(total);
    for (int32_t i = 0; i < count; ++i) {
      GraphicLayer* layer = takes(layers[i]);
      if (layer == nullptr) continue;
      for (int32_t k = 0; k < layer->SpriteCount; ++k) {
        HistoryPiece piece;
        if (layer->Sprites[k] && PieceOf(*layer, *layer->Sprites[k], piece)) pieces.push_back(piece);
      }
      // Set even when all the layer's glyphs were hidden. It also makes a layer number listed
      // twice give its pieces once, since takes() refuses it the second time.
      layer->HistoryRecorded = 1;
    }
  }
  // Reached with text sprites that gave no piece: nothing is stored and the voice names stay with
  // the engine for a later page.
  if (pieces.empty()) return true;
  HistoryEntry entry;
  entry.Pieces = std::move(pieces);
  entry.VoiceNames = std::move(engine.PageVoiceNames);
  // A moved-from string has unspecified contents, so it is emptied explicitly before the next page
  // collects names.
  engine.PageVoiceNames.clear();
  engine.History.Ring.Store(std::move(entry));
  return true;
}

// The capture must come before the clearing, which removes the text it reads. It goes by the
// application's text window group, whereas the clearing goes by the caller's layers, or by all
// layers when that list is null or empty.
void PageFeed(ScriptEngine& engine, const int32_t* layers, int32_t count) {
  const Application& app = ApplicationGet();
  const int32_t groupCount = std::clamp<int32_t>(app.TextWindowGroupCount, 0, kTextWindowGroupMax);
  HistoryPageCapture(engine, groupCount, app.TextWindowGroup.data());
  if (LayerList* list = engine.LayerList) {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    if (layers != nullptr && count > 0) {
      for (int32_t i = 0; i < count; ++i) {
        if (GraphicLayer* layer = LayerFind(*list, layers[i])) LayerTextClear(*layer);
      }
    } else {
      for (GraphicLayer* layer = list->Head; layer != nullptr; layer = layer->Next) LayerTextClear(*layer);
    }
  }
  // The lock's scope has ended by here, so the redraw is not called under this function's hold on
  // it.
  if (!SkipActiveCheck(engine)) GameScreenRedraw();
}

// ---- the voice icon's place -----------------------------------------------------

void HistorySoundIconPlace(int32_t type, int32_t top, int32_t right, int32_t bottom, int32_t margin, int32_t w,
                           int32_t h, int32_t r1, int32_t r2, int32_t offsetX, int32_t offsetY, int32_t* x,
                           int32_t* y) {
  // In 64 bits: the bounds come from stored pages. Divisions truncate toward zero.
  const int64_t centre = (static_cast<int64_t>(bottom) - margin - top) / 2 - static_cast<int64_t>(h) / 2;
  // With top 0, bottom 100, margin 10 and h 21, low is 69 and centre is 45 - 10 = 35; the two
  // halves are truncated separately.
  const int64_t low = static_cast<int64_t>(bottom) - h - margin;
  int64_t px = 0;
  int64_t py = 0;
  switch (type) {
    case 1:
      py = centre;
      break;
    case 2:
      py = low;
      break;
    case 3:
      px = right;
      break;
    case 4:
      px = right, py = centre;
      break;
    case 5:
      px = right, py = low;
      break;
    case 6:
      px = r1;
      break;
    case 7:
      px = r2, py = low;
      break;
    case 8:
      // Types 8 to 10 put the icon's right edge at x 0, just outside the page's left side, before
      // the offset is added.
      px = -static_cast<int64_t>(w);
      break;
    case 9:
      px = -static_cast<int64_t>(w), py = centre;
      break;
    case 10:
      px = -static_cast<int64_t>(w), py = low;
      break;
    default:
      break;  // 0 and unknown types: the page's top-left
  }
  *x = static_cast<int32_t>(std::clamp<int64_t>(px + offsetX, INT32_MIN, INT32_MAX));
  *y = static_cast<int32_t>(std::clamp<int64_t>(py + offsetY, INT32_MIN, INT32_MAX));
}

// ---- the save file's history block -------------------------------------------------

namespace {

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void U32Put(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each byte is widened to unsigned before shifting, since a promoted int shifted by 24 could reach
// the sign bit. The caller must have made sure of 4 readable bytes.
uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Field order and widths must match the offsets in PieceAt: four words, four single bytes and two
// words make 28 bytes.
void PiecePut(std::vector<uint8_t>& out, const HistoryPiece& piece) {
  U32Put(out, static_cast<uint32_t>(piece.Layer));
  U32Put(out, static_cast<uint32_t>(piece.Kind));
  U32Put(out, static_cast<uint32_t>(piece.X));
  U32Put(out, static_cast<uint32_t>(piece.Y));
  out.insert(out.end(), {piece.CharCode[0], piece.CharCode[1], piece.Reserved[0], piece.Reserved[1]});
  U32Put(out, static_cast<uint32_t>(piece.FontSlot));
  U32Put(out, static_cast<uint32_t>(piece.Color));
}

HistoryPiece PieceAt(const uint8_t* p) {
  HistoryPiece piece;
  piece.Layer = static_cast<int32_t>(U32At(p));
  piece.Kind = static_cast<int32_t>(U32At(p + 4));
  piece.X = static_cast<int32_t>(U32At(p + 8));
  piece.Y = static_cast<int32_t>(U32At(p + 12));
  piece.CharCode[0] = p[16];
  piece.CharCode[1] = p[17];
  piece.Reserved[0] = p[18];
  piece.Reserved[1] = p[19];
  piece.FontSlot = static_cast<int32_t>(U32At(p + 20));
  piece.Color = static_cast<int32_t>(U32At(p + 24));
  return piece;
}

}  // namespace

// Pages go out oldest first, so storing them in reading order rebuilds the same sequence. No page
// count is written; the reader goes on until the block's bytes run out.
void HistoryBlockWrite(const ScriptEngine& engine, std::vector<uint8_t>& out) {
  const HistoryRing& ring = engine.History.Ring;
  for (int32_t i = 0; i < ring.Count(); ++i) {
    const HistoryEntry& entry = ring.Page(i);
    U32Put(out, static_cast<uint32_t>(entry.Pieces.size()));
    for (const HistoryPiece& piece : entry.Pieces) PiecePut(out, piece);
    // The names as a text: up to a NUL they might hold.
    const size_t length = std::min(entry.VoiceNames.find('\0'), entry.VoiceNames.size());
    // The stored length includes the NUL: "ab" is written as 3 followed by three bytes, while
    // empty names are a bare 0 with no NUL.
    U32Put(out, length == 0 ? 0u : static_cast<uint32_t>(length + 1));
    if (length != 0) {
      out.insert(out.end(), entry.VoiceNames.begin(), entry.VoiceNames.begin() + static_cast<std::ptrdiff_t>(length));
      out.push_back(0);
    }
  }
}

// Pages are added to whatever the ring holds, each as soon as it is parsed, so those before a
// malformed entry remain after a false return.
bool HistoryBlockRead(ScriptEngine& engine, const uint8_t* data, size_t size) {
  if (data == nullptr) return size == 0;
  // Every count is taken as a 64-bit number and held against the bytes left,
  // so neither n x 28 nor a position can wrap.
  uint64_t at = 0;
  const uint64_t end = size;
  for (int32_t entries = 0; at < end; ++entries) {
    // Tested only while bytes remain, so a block of exactly the maximum number of entries is
    // accepted.
    if (entries == kHistoryBlockEntryMax) return false;
    if (end - at < 4) return false;
    const uint64_t n = U32At(data + at);
    at += 4;
    // Checked before the reserve, so a huge stored count cannot ask for more pieces than the
    // remaining bytes could hold.
    if (n * kHistoryPieceSize > end - at) return false;
    HistoryEntry entry;
    entry.Pieces.reserve(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i, at += kHistoryPieceSize) entry.Pieces.push_back(PieceAt(data + at));
    if (end - at < 4) return false;
    const uint64_t m = U32At(data + at);
    at += 4;
    if (m > end - at) return false;
    // A text: up to its NUL, and never past the stored length.
    const char* names = reinterpret_cast<const char*>(data + at);
    const void* nul = std::memchr(names, 0, static_cast<size_t>(m));
    entry.VoiceNames.assign(names, nul != nullptr ? static_cast<const char*>(nul) : names + m);
    at += m;
    engine.History.Ring.Store(std::move(entry));
  }
  return true;
}

}  // namespace kiru
