// The history (backlog): the text pages the player has read, with the names
// of the voices played on each, and history mode, in which the player pages
// back through them, replays a page's voice and returns.
//
// A page is captured from the glyph sprites of text layers (the page feed
// captures the text-window group) into a ring of 1000 slots; once the ring
// has wrapped, the slot the next page goes into is not part of the history,
// so at most 999 pages are kept. A layer is captured once until its text is
// cleared (its HistoryRecorded byte). History mode shows the pages either in
// a dedicated history window layer or in the text windows themselves, and
// waits on click areas and keys of its own.
//
// Everything here runs on the game thread; the scene is changed holding the
// GraphicsLock, sounds go through the sound door.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiru {

class ScriptEngine;

inline constexpr int32_t kHistorySlotCount = 1000;
// The most entries a history block of a save file is read for (the ring's slots).
inline constexpr int32_t kHistoryBlockEntryMax = kHistorySlotCount;
inline constexpr int32_t kHistoryPieceSize = 28;
inline constexpr int32_t kHistoryRecordLayerMax = 16;
// History mode's answer for the voice of page i is this plus i.
inline constexpr int32_t kHistoryVoiceAreaBase = 10000;

// One glyph or line break of a page, as the save file stores it (28 bytes).
// Fields a kind does not use are 0; a line break has only the first four.
struct HistoryPiece {
  int32_t Layer = 0;  // the layer the glyph was in
  int32_t Kind = 0;   // the glyph sprite's kind: 3 text, 4 original font, 5 graphic font, 7 line break
  int32_t X = 0;      // relative to the top-left of the layer's text rectangle
  int32_t Y = 0;
  uint8_t CharCode[2] = {0, 0};  // kind 3: the sprite's character bytes
  uint8_t Reserved[2] = {0, 0};
  int32_t FontSlot = 0;  // kind 3: the font slot; kinds 4 and 5: the glyph number
  int32_t Color = 0;     // kinds 3 to 5

  bool operator==(const HistoryPiece&) const = default;
};
static_assert(sizeof(HistoryPiece) == kHistoryPieceSize);

// One page.
struct HistoryEntry {
  std::vector<HistoryPiece> Pieces;
  std::string VoiceNames;  // the voices played on the page, TAB-joined; empty: none
};

// The ring of pages.
class HistoryRing {
 public:
  // Every page goes; the next one is written into slot 0.
  void Clear();
  // Puts the entry into the slot at the write position (what the slot held
  // goes) and advances the position; after slot 999 comes 0 and the ring
  // counts as wrapped, and from then on the oldest page is the slot after the
  // write position.
  void Store(HistoryEntry entry);
  // The pages kept (at most 999), and page i of them, 0 the oldest.
  int32_t Count() const;
  const HistoryEntry& Page(int32_t i) const;

  int32_t WritePosition() const { return write_; }
  int32_t StartIndex() const { return start_; }
  bool Wrapped() const { return wrapped_; }

 private:
  std::array<HistoryEntry, kHistorySlotCount> entries_;
  int32_t start_ = 0;
  int32_t write_ = 0;
  bool wrapped_ = false;
};

// The voice icon that marks a page with voices in history mode.
struct HistoryVoiceIcon {
  bool Set = false;
  int32_t Layer = 0;           // whose image's cell groups it shows
  int32_t NormalPattern = -1;  // cell groups shown normally and under the pointer (negative: none)
  int32_t HoverPattern = -1;
};

// What the engine keeps for the history besides the voices of the page
// (ScriptEngine::PageVoiceNames, which the sound commands fill and the next
// captured page takes over) and the voice groups.
struct HistoryState {
  HistoryRing Ring;
  HistoryVoiceIcon VoiceIcon;
};

// Frees every page, starts the ring anew and forgets the page's voice names
// (and a pending voice cut of the key wait).
void HistoryClear(ScriptEngine& engine);

// Captures one page from the listed layers: those that exist and are not
// captured since their text was last cleared give their text glyphs (kind 3
// with a character), original-font and graphic-font glyphs that are visible,
// and every line-break marker, in layer order and slot order; each such layer
// is marked as captured. A page with at least one piece goes into the ring
// with the page's voice names, which then start again empty. True.
bool HistoryPageCapture(ScriptEngine& engine, int32_t count, const int32_t* layers);

// Page feed: the page of the text-window group goes to the history; then the
// text of each listed layer that exists is cleared (count 0: of every layer
// of the scene); then the screen is redrawn unless the player is skipping.
// Text output feeds its page through this too.
void PageFeed(ScriptEngine& engine, const int32_t* layers, int32_t count);

// History mode: runs until the player leaves it (or a load, a return to the
// title or the end of the game ends it). Nothing happens without a display
// layer, or without a history window while the ring is empty.
void HistoryModeRun(ScriptEngine& engine);

// Where the voice icon goes by its placement type, relative to the page:
// `top`, `right` and `bottom` are the page's bounds (bottom with the row
// margin `margin`), w and h the icon's size, r1 the right edge of the page's
// first line and r2 that of its last glyph; then the offsets are added.
//   type   0  1       2       3      4       5       6   7       8   9       10
//   x      0  0       0       right  right   right   r1  r2      -w  -w      -w
//   y      0  centre  low     0      centre  low     0   low     0   centre  low
// with centre = (bottom - margin - top) / 2 - h / 2 and low = bottom - h -
// margin, each division truncated toward zero; any other type: (0, 0).
void HistorySoundIconPlace(int32_t type, int32_t top, int32_t right, int32_t bottom, int32_t margin, int32_t w,
                           int32_t h, int32_t r1, int32_t r2, int32_t offsetX, int32_t offsetY, int32_t* x, int32_t* y);

// ---- the history block of a save file ----
// Appends every page from the oldest to the newest: u32 piece count n, n
// pieces of 28 bytes, u32 length m of the voice names with their NUL (0 for
// none), m bytes. Little endian.
void HistoryBlockWrite(const ScriptEngine& engine, std::vector<uint8_t>& out);
// Reads a block as written above, storing each entry into the ring as a
// capture does (the caller clears the history first). Every count is checked
// against the bytes left before anything is taken, and at most 1000 entries
// are read. False when the block does not end with a whole entry or holds
// more entries: the entries read before stay.
bool HistoryBlockRead(ScriptEngine& engine, const uint8_t* data, size_t size);

}  // namespace kiru
