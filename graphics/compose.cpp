#include "graphics/compose.h"
#include "platform/saturate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "graphics/blit.h"
#include "graphics/paint_parts.h"

namespace kiru {

namespace {

// Read by every thread that composes or asks which road draws.
std::atomic<LayerRenderer3D*> g_renderer{nullptr};

// Largest cache the software transforms make (pixels); a larger scaled or
// turned image is not drawn.
constexpr int64_t kTransformCachePixelsMax = int64_t{1} << 26;

SurfaceRect ToSurfaceRect(const ScreenRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// ---- painting only what is seen
//
// A software composition first plans what it paints: the walk over the
// layers records each blit, filter and rule blend it would make (building
// the transform caches and taking every value as it goes), then the plan is
// read from the top down, keeping per band of rows the columns already set
// in every row of the band by an operation above that reads nothing of the
// destination there (an opaque image at transmittance 0, the opaque runs of
// narrow masks).
// Each operation then paints, bottom up, only the columns of its bands that
// no such operation above covers. A pixel's final value depends only on the
// operations from the last one that sets it without reading it, so the
// result is that of painting everything; rule blends, which mix with the
// destination through a rule image, paint in full and cover nothing.
//
// The target is written with plain stores, at every size: the frame is
// read again soon after (the present copies it out), and streaming stores
// into a large one, even one of pure copies, cost more than they saved.

// What an original-font sprite paints first: its glyph rectangle of the
// original-font image filled with its colour.
struct GlyphFill {
  ScreenRect rect;
  uint32_t color = 0;
};

// The rarer parts of an operation, kept beside the plan so that an
// operation stays small: a rule blend's call as SpriteDraw makes it, and a
// glyph fill.
struct PaintExtra {
  int32_t x = 0, y = 0;
  ScreenRect rect;
  const Surface* rule = nullptr;
  GlyphFill fill;
};

struct PaintOp {
  // A batch is a row of blits, one after another, each narrower than any
  // cover (kCoverWidthMin) and without a glyph fill: the sprites of a line
  // of text. It is planned as one operation over the rectangle that holds
  // them all, and each member paints where the batch's runs meet its area,
  // in their order.
  enum class Type : uint8_t { Blit, Filter, RuleBlend, FillOnly, Batch };
  Type type = Type::Blit;
  bool fill = false;  // the glyph fill of extras[extra] comes first
  int32_t t = 0;
  const Surface* source = nullptr;
  SurfaceBlitArea area;  // Blit: what it draws; Filter: the rectangle it changes; Batch: holds its members'
  int32_t filter = 0;
  // RuleBlend, and with `fill`: its entry in the plan's extras; Batch: its
  // first member.
  uint32_t extra = 0;
  uint32_t members = 0;  // Batch: how many
  uint32_t runs_begin = 0, runs_end = 0;
};
// Kept to a cache line: a plan makes one for most sprites, and a larger
// one is cleared with a string store that costs more than the rest.
static_assert(sizeof(PaintOp) <= 64);

struct Span {
  int32_t begin, end;
};

// Rows are planned in bands of this many (counted from the plan's top): an
// operation covers a band's columns only where it covers every row of it.
constexpr int32_t kPlanBand = 8;

// One operation's runs within one band: cut[begin, end).
struct BandItem {
  uint32_t op, begin, end;
};

struct PaintPlan {
  Surface* target = nullptr;
  std::vector<PaintOp> ops;
  std::vector<PaintExtra> extras;
  std::vector<SurfaceBatchBlit> members;  // of the batches
  int64_t source_bytes = 0;               // the blits' areas, four bytes a pixel
  std::vector<SurfaceRun> runs;
  std::vector<std::vector<Span>> covered;  // per band of rows: sorted, apart
  std::vector<ScreenRect> below;           // per operation: the bounds of every area below it
  std::vector<Span> pieces;                // one band's visible pieces, reused
  std::vector<size_t> cursors;             // painting: each operation's next run
  std::vector<size_t> order, starts;   // painting: operations by the band of their first row, where each band's begin
  std::vector<size_t> active, merged;  // painting: the operations of the band
  std::vector<SurfaceRun> cut;         // painting: the runs of every band, cut to it
  std::vector<BandItem> items;         // painting: per band, its operations' runs in `cut`
  std::vector<size_t> band_items;      // painting: where each band's items begin
  int32_t top = 0, bottom = 0;         // the rows painted: the clip cut to the target
  bool reads_target = false;           // an operation reads the target itself (or lies outside the rows): paint in full
  bool prefetch = false;               // the lines of short runs are asked for ahead
  bool parts = false;                  // the bands may be shared with the paint helper (told ahead)
};

thread_local PaintPlan* g_plan = nullptr;

// The pieces of [begin, end) that `covered` leaves open.
void OpenPieces(const std::vector<Span>& covered, int32_t begin, int32_t end, std::vector<Span>& pieces) {
  pieces.clear();
  int32_t at = begin;
  for (const Span& c : covered) {
    if (c.end <= at) continue;
    if (c.begin >= end) break;
    if (c.begin > at) pieces.push_back({at, c.begin});
    at = std::max(at, c.end);
    if (at >= end) return;
  }
  if (at < end) pieces.push_back({at, end});
}

// Covered runs narrower than this are left out: painting a few pixels
// twice costs less than cutting the rows below into more pieces (a glyph's
// strokes over a text window).
constexpr int32_t kCoverWidthMin = 32;

// Adds [begin, end) to the sorted spans, joining those it meets.
void Join(std::vector<Span>& covered, int32_t begin, int32_t end) {
  if (end <= begin) return;
  auto it = std::lower_bound(covered.begin(), covered.end(), begin,
                             [](const Span& c, int32_t value) { return c.end < value; });
  // `it` is the first span ending at or after begin: every span from it that
  // begins at or before end joins the new one.
  auto last = it;
  while (last != covered.end() && last->begin <= end) {
    begin = std::min(begin, last->begin);
    end = std::max(end, last->end);
    ++last;
  }
  if (it == last) {
    covered.insert(it, {begin, end});
  } else {
    *it = {begin, end};
    covered.erase(it + 1, last);
  }
}

// The runs of the operation's area that no operation above covers: one
// for the whole area where nothing is covered in its bands, else the open
// pieces of each band, a band's pieces joining those of the band above
// when they are the same.
void PlanRuns(PaintPlan& plan, PaintOp& op) {
  op.runs_begin = static_cast<uint32_t>(plan.runs.size());
  const SurfaceBlitArea& a = op.area;
  if (a.Rows > 0 && a.Columns > 0) {
    const int32_t first = (a.Y - plan.top) / kPlanBand, last = (a.Y + a.Rows - 1 - plan.top) / kPlanBand;
    bool open = true;
    for (int32_t band = first; band <= last && open; ++band) open = plan.covered[static_cast<size_t>(band)].empty();
    if (open) {
      plan.runs.push_back({a.Y, a.Rows, a.X, a.X + a.Columns});
    } else {
      size_t above = 0, count = 0;  // the runs of the band above: where and how many
      for (int32_t band = first; band <= last; ++band) {
        const int32_t y0 = std::max(a.Y, plan.top + band * kPlanBand);
        const int32_t y1 = std::min(a.Y + a.Rows, plan.top + (band + 1) * kPlanBand);
        OpenPieces(plan.covered[static_cast<size_t>(band)], a.X, a.X + a.Columns, plan.pieces);
        bool same = count > 0 && count == plan.pieces.size();
        for (size_t i = 0; i < count && same; ++i) {
          const SurfaceRun& run = plan.runs[above + i];
          same = run.Begin == plan.pieces[i].begin && run.End == plan.pieces[i].end;
        }
        if (same) {
          for (size_t i = 0; i < count; ++i) plan.runs[above + i].Rows += y1 - y0;
          continue;
        }
        above = plan.runs.size();
        count = plan.pieces.size();
        for (const Span& piece : plan.pieces) plan.runs.push_back({y0, y1 - y0, piece.begin, piece.end});
      }
    }
  }
  op.runs_end = static_cast<uint32_t>(plan.runs.size());
}

// Adds to the covered columns of every band that the operation's area
// holds whole those that it sets in each of the band's rows (`opaque`
// says which).
void PlanCover(PaintPlan& plan, const PaintOp& op, const SurfaceOpaqueRows& opaque) {
  const SurfaceBlitArea& a = op.area;
  if (a.Rows <= 0 || a.Columns <= 0) return;
  const int32_t first = (a.Y - plan.top) / kPlanBand, last = (a.Y + a.Rows - 1 - plan.top) / kPlanBand;
  for (int32_t band = first; band <= last; ++band) {
    const int32_t y0 = plan.top + band * kPlanBand;
    const int32_t y1 = std::min(plan.bottom, y0 + kPlanBand);
    if (y0 < a.Y || y1 > a.Y + a.Rows) continue;
    int32_t begin = a.X, end = a.X + a.Columns;
    if (opaque.What == SurfaceOpaqueRows::Form::NarrowRuns) {
      for (int32_t i = y0 - a.Y; i < y1 - a.Y && end - begin >= kCoverWidthMin; ++i) {
        int32_t b, e;
        SurfaceOpaqueRun(opaque, a, i, b, e);
        begin = std::max(begin, b);
        end = std::min(end, e);
      }
    }
    if (end - begin >= kCoverWidthMin) Join(plan.covered[static_cast<size_t>(band)], begin, end);
  }
}

bool Overlaps(const SurfaceBlitArea& a, const ScreenRect& r) {
  return a.X < r.right && r.left < a.X + a.Columns && a.Y < r.bottom && r.top < a.Y + a.Rows;
}

// Blits that read at least this many bytes of their sources in all ask for
// the lines of their short runs ahead: less stays in the cache from one
// frame to the next, and what is there needs no asking.
constexpr int64_t kPrefetchSourceBytesMin = int64_t{8} << 20;

// Frames whose painted rows hold at least this many bytes share their
// bands with the paint helper. Below it (640 x 480 is 1.2 MB) the helper
// comes too late to take a useful share of the few bands, and fighting over
// the target's lines costs more than it brings.
constexpr int64_t kPartsBytesMin = int64_t{2} << 20;

// Whether the plan is painted band by band: not when it has a rule blend,
// which draws its rectangle whole, or is painted in full.
bool PlanBanded(const PaintPlan& plan) {
  if (plan.reads_target) return false;
  for (const PaintOp& op : plan.ops) {
    if (op.type == PaintOp::Type::RuleBlend) return false;
  }
  return true;
}

void PlanResolve(PaintPlan& plan) {
  plan.runs.clear();
  // What lies below each operation, so that one with nothing below it
  // covers nothing. Every area lies inside the clip cut to the target; one
  // that does not is painted in full with the rest.
  plan.below.resize(plan.ops.size());
  ScreenRect below{};
  for (size_t k = 0; k < plan.ops.size(); ++k) {
    plan.below[k] = below;
    const SurfaceBlitArea& a = plan.ops[k].area;
    if (a.Rows <= 0) continue;
    if (a.Y < plan.top || a.Y + a.Rows > plan.bottom) plan.reads_target = true;
    if (a.Columns <= 0) continue;
    if (below.Empty()) {
      below = {a.X, a.Y, a.X + a.Columns, a.Y + a.Rows};
    } else {
      below = {std::min(below.left, a.X), std::min(below.top, a.Y), std::max(below.right, a.X + a.Columns),
               std::max(below.bottom, a.Y + a.Rows)};
    }
  }
  plan.prefetch = plan.source_bytes >= kPrefetchSourceBytesMin;
  if (plan.reads_target) return;
  const size_t bands = static_cast<size_t>(plan.bottom - plan.top + kPlanBand - 1) / kPlanBand;
  if (plan.covered.size() < bands) plan.covered.resize(bands);
  for (size_t i = 0; i < bands; ++i) plan.covered[i].clear();
  for (size_t k = plan.ops.size(); k-- > 0;) {
    PaintOp& op = plan.ops[k];
    if (op.type == PaintOp::Type::RuleBlend || op.type == PaintOp::Type::FillOnly) continue;
    PlanRuns(plan, op);
    SurfaceOpaqueRows opaque;
    if (op.type == PaintOp::Type::Blit && op.area.Columns >= kCoverWidthMin) {
      opaque = SurfaceOpaqueRowsOf(*op.source, op.t);
    }
    const bool covers = opaque.What != SurfaceOpaqueRows::Form::None;
    if (covers && Overlaps(op.area, plan.below[k])) PlanCover(plan, op, opaque);
  }
}

void FilterApply(Surface& target, int32_t kind, const ScreenRect& clip);

// Paints the operation within the runs (which lie inside its area); rows
// [y0, y1) hold them all.
void OpPaint(const PaintPlan& plan, Surface& target, const PaintOp& op, const SurfaceRun* runs, size_t count,
             int32_t y0, int32_t y1) {
  if (op.type == PaintOp::Type::Blit) {
    if (plan.prefetch) SurfaceComposeRunsPrefetch(target, *op.source, op.area, runs, count);
    SurfaceComposeRuns(target, *op.source, op.area, op.t, runs, count);
  } else if (op.type == PaintOp::Type::Batch) {
    SurfaceComposeBatch(target, plan.members.data() + op.extra, op.members, runs, count, y0, y1, plan.prefetch);
  } else if (op.type == PaintOp::Type::Filter) {
    for (size_t i = 0; i < count; ++i) {
      const SurfaceRun& run = runs[i];
      FilterApply(target, op.filter, ScreenRect{run.Begin, run.Y, run.End, run.Y + run.Rows});
    }
  }
}

void FillPaint(const PaintPlan& plan, const PaintOp& op) {
  const GlyphFill& f = plan.extras[op.extra].fill;
  OriginalFontSurface.SurfaceRectFill(f.rect.left, f.rect.top, f.rect.right - f.rect.left, f.rect.bottom - f.rect.top,
                                      f.color);
}

// Paints the plan band by band, each band of rows small enough to stay in
// the processor's cache while every operation paints its part of it; a
// pixel sees its operations in the same order. An original-font sprite's
// fill is made again before each band it paints in, and all fills once more
// in order at the end, so the glyph image ends as painting in full leaves
// it. Rule blends, which draw their rectangle whole, and plans painted in
// full go one operation after another. What each band paints is worked out
// first, so that a large frame's bands can be painted in any order and on
// two threads.
void PlanPaint(PaintPlan& plan) {
  Surface& target = *plan.target;
  const bool banded = PlanBanded(plan);
  if (!banded) {
    if (plan.parts) PaintPartsAheadCancel();
    for (const PaintOp& op : plan.ops) {
      if (op.fill) FillPaint(plan, op);
      if (op.type == PaintOp::Type::RuleBlend) {
        const PaintExtra& e = plan.extras[op.extra];
        SurfaceRuleBlend(target, e.x, e.y, *op.source, e.rect.left, e.rect.top, e.rect.right, e.rect.bottom, op.t,
                         *e.rule);
      } else if (plan.reads_target) {
        const SurfaceBlitArea& a = op.area;
        const SurfaceRun whole{a.Y, a.Rows, a.X, a.X + a.Columns};
        OpPaint(plan, target, op, &whole, 1, a.Y, a.Y + a.Rows);
      } else {
        OpPaint(plan, target, op, plan.runs.data() + op.runs_begin, op.runs_end - op.runs_begin, plan.top, plan.bottom);
      }
    }
    return;
  }
  constexpr int32_t kBandBytes = 256 * 1024;
  const int32_t band = std::max<int32_t>(8, kBandBytes / std::max<int32_t>(1, target.Width * 4));
  std::vector<size_t>& cursors = plan.cursors;
  cursors.resize(plan.ops.size());
  bool fills = false;
  // The operations with something to paint, by the band of their first
  // row (in their order within a band): each band visits only those that
  // have begun and not yet ended, in their order.
  const size_t bands = static_cast<size_t>((plan.bottom - plan.top + band - 1) / band);
  std::vector<size_t>& starts = plan.starts;  // per band: where its operations begin in `order`
  starts.assign(bands + 1, 0);
  for (size_t k = 0; k < plan.ops.size(); ++k) {
    const PaintOp& op = plan.ops[k];
    cursors[k] = op.runs_begin;
    fills = fills || op.fill;
    if (op.runs_end > op.runs_begin) ++starts[static_cast<size_t>((plan.runs[op.runs_begin].Y - plan.top) / band) + 1];
  }
  for (size_t b = 0; b < bands; ++b) starts[b + 1] += starts[b];
  std::vector<size_t>& order = plan.order;
  order.resize(starts[bands]);
  {
    std::vector<size_t>& at = plan.merged;
    at.assign(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < plan.ops.size(); ++k) {
      const PaintOp& op = plan.ops[k];
      if (op.runs_end > op.runs_begin)
        order[at[static_cast<size_t>((plan.runs[op.runs_begin].Y - plan.top) / band)]++] = k;
    }
  }
  // What each band paints, worked out in order: for every operation live
  // in it, its runs cut to the band's rows.
  std::vector<size_t>& active = plan.active;
  active.clear();
  std::vector<SurfaceRun>& cut = plan.cut;
  cut.clear();
  std::vector<BandItem>& items = plan.items;
  items.clear();
  std::vector<size_t>& band_items = plan.band_items;  // per band: where its items begin
  band_items.assign(bands + 1, 0);
  for (int32_t y0 = plan.top, index = 0; y0 < plan.bottom; y0 += band, ++index) {
    const int32_t y1 = std::min(plan.bottom, y0 + band);
    band_items[static_cast<size_t>(index)] = items.size();
    std::erase_if(active, [&plan](size_t k) { return plan.cursors[k] == plan.ops[k].runs_end; });
    const size_t* begun = order.data() + starts[static_cast<size_t>(index)];
    const size_t* begun_end = order.data() + starts[static_cast<size_t>(index) + 1];
    if (begun != begun_end) {
      std::vector<size_t>& merged = plan.merged;
      merged.resize(active.size() + static_cast<size_t>(begun_end - begun));
      std::merge(active.begin(), active.end(), begun, begun_end, merged.begin());
      active.swap(merged);
    }
    for (const size_t k : active) {
      const PaintOp& op = plan.ops[k];
      size_t& at = cursors[k];
      const size_t first = cut.size();
      for (size_t i = at; i < op.runs_end && plan.runs[i].Y < y1; ++i) {
        SurfaceRun run = plan.runs[i];
        const int32_t b = std::max(run.Y, y0), e = std::min(run.Y + run.Rows, y1);
        if (e <= b) continue;
        run.Y = b;
        run.Rows = e - b;
        cut.push_back(run);
      }
      while (at < op.runs_end && plan.runs[at].Y + plan.runs[at].Rows <= y1) ++at;
      if (cut.size() > first)
        items.push_back({static_cast<uint32_t>(k), static_cast<uint32_t>(first), static_cast<uint32_t>(cut.size())});
    }
  }
  band_items[bands] = items.size();
  auto paint_band = [&plan, &target, band](size_t index) {
    const int32_t y0 = plan.top + static_cast<int32_t>(index) * band;
    const int32_t y1 = std::min(plan.bottom, y0 + band);
    for (size_t i = plan.band_items[index]; i < plan.band_items[index + 1]; ++i) {
      const BandItem& item = plan.items[i];
      const PaintOp& op = plan.ops[item.op];
      if (op.fill) FillPaint(plan, op);
      OpPaint(plan, target, op, plan.cut.data() + item.begin, item.end - item.begin, y0, y1);
    }
  };
  // Bands touch no pixel in common, so a large frame shares them with the
  // paint helper; a glyph fill is one image that every band makes again, so
  // a plan with fills paints its bands in order.
  if (plan.parts && !fills) {
    PaintParts(bands, paint_band);
  } else {
    if (plan.parts) PaintPartsAheadCancel();
    for (size_t index = 0; index < bands; ++index) paint_band(index);
  }
  if (fills) {
    for (const PaintOp& op : plan.ops) {
      if (op.fill) FillPaint(plan, op);
    }
  }
}

// The operation's entry in the plan's extras, made new.
PaintExtra& PlanExtra(PaintOp& op) {
  op.extra = static_cast<uint32_t>(g_plan->extras.size());
  return g_plan->extras.emplace_back();
}

// Records a glyph fill for the operation.
void PlanFill(PaintOp& op, const GlyphFill& fill) {
  op.fill = true;
  PlanExtra(op).fill = fill;
}

// Records a blit into the plan, with the glyph fill that comes first.
void PlanBlit(Surface& target, int32_t x, int32_t y, const Surface& source, const ScreenRect& rect,
              const SurfaceRect* clip, int32_t t, const GlyphFill* fill = nullptr) {
  SurfaceBlitArea area;
  if (!SurfaceBlitAreaGet(target, x, y, source, rect.left, rect.top, rect.right, rect.bottom, clip, area)) {
    if (!fill) return;
    area = {};
  }
  PaintPlan& plan = *g_plan;
  plan.source_bytes += int64_t{area.Rows} * area.Columns * 4;
  if (area.Columns < kCoverWidthMin && area.Rows > 0 && !fill && &source != &target) {
    // A member of the batch that the operation before is, or of a new one.
    if (plan.ops.empty() || plan.ops.back().type != PaintOp::Type::Batch) {
      PaintOp& batch = plan.ops.emplace_back();
      batch.type = PaintOp::Type::Batch;
      batch.extra = static_cast<uint32_t>(plan.members.size());
      batch.area = area;
    } else {
      SurfaceBlitArea& box = plan.ops.back().area;
      const int32_t left = std::min(box.X, area.X), top = std::min(box.Y, area.Y);
      box.Columns = std::max(box.X + box.Columns, area.X + area.Columns) - left;
      box.Rows = std::max(box.Y + box.Rows, area.Y + area.Rows) - top;
      box.X = left;
      box.Y = top;
    }
    ++plan.ops.back().members;
    plan.members.push_back({&source, area, t});
    return;
  }
  PaintOp& op = plan.ops.emplace_back();
  op.source = &source;
  op.t = t;
  op.area = area;
  if (fill) PlanFill(op, *fill);
  if (&source == &target) plan.reads_target = true;
}

// Records a filter over the clip, cut to the target as the filter cuts it.
void PlanFilter(PaintPlan& plan, int32_t kind, const ScreenRect& clip) {
  const Surface& target = *plan.target;
  if (!target.HasColor()) return;
  const int32_t left = std::max(clip.left, 0), top = std::max(clip.top, 0);
  const int32_t right = std::min(clip.right, target.Width), bottom = std::min(clip.bottom, target.Height);
  if (right <= left || bottom <= top) return;
  PaintOp op;
  op.type = PaintOp::Type::Filter;
  op.filter = kind;
  op.area = {left, top, left, top, right - left, bottom - top};
  plan.ops.push_back(op);
}

bool IsFilterKind(int32_t kind) { return kind >= kSurfaceFilterSepia; }
bool KindHasMask(int32_t kind) {
  return kind == kSurfaceMasked || kind == kSurfaceAdditive || kind == kSurfaceSubtractive;
}
bool Drawable(const Surface& image) {
  return image.HasColor() && image.Width > 0 && image.Height > 0 && image.Kind != kSurfaceEmpty &&
         !IsFilterKind(image.Kind);
}

// Where and how large the software renderer draws a transformed layer.
struct TransformPlan {
  bool valid = false;
  int32_t scaled_width = 0;  // size of the scale cache
  int32_t scaled_height = 0;
  double diagonal = 0;  // D of the rotation
  int32_t side = 0;     // N: the rotation cache is N x N
  double cos_t = 1;
  double sin_t = 0;
  double offset_x = 0;  // CacheOffsetX, CacheOffsetY
  double offset_y = 0;
  int32_t width = 0;  // size of what is drawn
  int32_t height = 0;
};

bool SizeFits(double w, double h) {
  return std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= kSurfaceMaxSide && h <= kSurfaceMaxSide &&
         static_cast<int64_t>(w) * static_cast<int64_t>(h) <= kTransformCachePixelsMax;
}

TransformPlan PlanTransform(const GraphicLayer& layer) {
  TransformPlan plan;
  double fx = 1;
  double fy = 1;
  int32_t w = layer.Image.Width;
  int32_t h = layer.Image.Height;
  if (layer.Scaled == 1) {
    fx = layer.ScaleX;
    fy = layer.ScaleY;
    const double sw = std::trunc(w * fx);
    const double sh = std::trunc(h * fy);
    if (!SizeFits(sw, sh)) return plan;
    plan.scaled_width = static_cast<int32_t>(sw);
    plan.scaled_height = static_cast<int32_t>(sh);
    plan.offset_x += layer.ScaleCenterX * fx - layer.ScaleCenterX;
    plan.offset_y += layer.ScaleCenterY * fy - layer.ScaleCenterY;
    w = plan.scaled_width;
    h = plan.scaled_height;
  }
  if (layer.Angle != 0) {
    if (!std::isfinite(layer.Angle)) return plan;
    const double d = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h) + 1;
    if (!SizeFits(std::trunc(d), std::trunc(d))) return plan;
    const int32_t n = static_cast<int32_t>(d);
    const double theta = layer.Angle * 0.0031415926535897933;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double px = (n - w) / 2 + layer.RotateCenterX * fx;
    const double py = (n - h) / 2 + layer.RotateCenterY * fy;
    const double a = px - d / 2;
    const double b = py - d / 2;
    const double turned_x = std::trunc(a * c - b * s + d / 2);
    const double turned_y = std::trunc(a * s + b * c + d / 2);
    plan.offset_x += turned_x - layer.RotateCenterX * fx;
    plan.offset_y += turned_y - layer.RotateCenterY * fy;
    plan.diagonal = d;
    plan.side = n;
    plan.cos_t = c;
    plan.sin_t = s;
    w = h = n;
  }
  if (!std::isfinite(plan.offset_x) || !std::isfinite(plan.offset_y)) return plan;
  plan.width = w;
  plan.height = h;
  plan.valid = true;
  return plan;
}

// Makes `cache` a zeroed-or-kept 32-bit surface of the size (made anew only
// when its size differs).
bool CacheSize(Surface& cache, int32_t width, int32_t height) {
  if (cache.HasColor() && cache.Width == width && cache.Height == height) return true;
  cache.SurfaceRelease();
  return cache.SurfaceCreate(width, height, 32);
}

// The image stretched to the scale cache, as an opaque image whatever its
// kind; a mask is stretched the same way. The cache takes the image's kind.
bool ScaleCacheBuild(GraphicLayer& layer, const TransformPlan& plan) {
  Surface& image = layer.Image;
  Surface& cache = layer.ScaleCache;
  if (!CacheSize(cache, plan.scaled_width, plan.scaled_height)) return false;
  const int32_t kind = image.Kind;
  image.Kind = kSurfaceOpaque;
  cache.Kind = kSurfaceOpaque;
  bool ok = SurfaceStretchBlt(cache, 0, 0, cache.Width, cache.Height, image, 0, 0, image.Width, image.Height);
  if (ok && KindHasMask(kind) && image.HasMask()) {
    ok = cache.HasMask() || cache.SurfaceMaskCreate();
    if (ok) {
      image.SurfacePlanesSwap();
      cache.SurfacePlanesSwap();
      ok = SurfaceStretchBlt(cache, 0, 0, cache.Width, cache.Height, image, 0, 0, image.Width, image.Height);
      cache.SurfacePlanesSwap();
      image.SurfacePlanesSwap();
      if (ok) cache.MaskNarrowBuild();
    }
  }
  image.Kind = kind;
  cache.Kind = ok ? kind : kSurfaceEmpty;
  return ok;
}

// `source` turned clockwise about its centre into the N x N rotation cache,
// with a mask: the source's own, opaque for images without one, transparent
// for colour-key pixels and for the corners outside the source.
bool RotateCacheBuild(GraphicLayer& layer, const Surface& source, const TransformPlan& plan) {
  Surface& cache = layer.RotateCache;
  const int32_t n = plan.side;
  if (!CacheSize(cache, n, n)) return false;
  if (!cache.HasMask() && !cache.SurfaceMaskCreate()) {
    cache.Kind = kSurfaceEmpty;
    return false;
  }
  const int32_t sw = source.Width;
  const int32_t sh = source.Height;
  const bool masked = KindHasMask(source.Kind) && source.HasMask();
  const bool keyed = source.Kind == kSurfaceColorKey;
  const uint32_t key = source.ColorKey();
  const double half = plan.diagonal / 2;
  const double half_w = sw / 2.0;
  const double half_h = sh / 2.0;
  const double c = plan.cos_t;
  const double s = plan.sin_t;
  std::vector<double> cu(static_cast<size_t>(n));
  std::vector<double> su(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double u = i - half;
    cu[static_cast<size_t>(i)] = c * u;
    su[static_cast<size_t>(i)] = s * u;
  }
  // Rows in the planes' own bottom-up order, in the source as in the cache.
  for (int32_t j = 0; j < n; ++j) {
    const double v = j - half;
    const double sv = s * v;
    const double cv = c * v;
    uint32_t* color = cache.ColorBits + static_cast<size_t>(j) * static_cast<size_t>(n);
    uint32_t* mask = cache.MaskBits + static_cast<size_t>(j) * static_cast<size_t>(n);
    for (int32_t i = 0; i < n; ++i) {
      const double fx = cu[static_cast<size_t>(i)] - sv + half_w;
      const double fy = su[static_cast<size_t>(i)] + cv + half_h;
      if (!(fx > -1.0 && fy > -1.0 && fx < sw && fy < sh)) {
        mask[i] = 0x00FFFFFF;
        continue;
      }
      const int32_t sx = static_cast<int32_t>(fx);
      const int32_t sy = static_cast<int32_t>(fy);
      const size_t at = static_cast<size_t>(sy) * static_cast<size_t>(sw) + static_cast<size_t>(sx);
      const uint32_t pixel = source.ColorBits[at];
      color[i] = pixel;
      if (masked) {
        mask[i] = source.MaskBits[at];
      } else if (keyed && (pixel & 0x00FFFFFF) == key) {
        mask[i] = 0x00FFFFFF;
      } else {
        mask[i] = 0;
      }
    }
  }
  cache.MaskNarrowBuild();
  cache.Kind = kSurfaceMasked;
  return true;
}

// Draws the whole of `source` at (x, y), cut to `clip`.
void ImageBlit(Surface& target, int32_t x, int32_t y, const Surface& source, const ScreenRect& clip, int32_t t,
               int32_t flags) {
  if (flags & kComposeMaskBuild) {
    SurfaceMaskBuildClipped(target, x, y, source, 0, 0, source.Width, source.Height, ToSurfaceRect(clip), t);
  } else if (g_plan) {
    const SurfaceRect cut = ToSurfaceRect(clip);
    PlanBlit(target, x, y, source, ScreenRect{0, 0, source.Width, source.Height}, &cut, t);
  } else {
    SurfaceBltClipped(target, x, y, source, 0, 0, source.Width, source.Height, ToSurfaceRect(clip), t);
  }
}

void LayerDrawTransformed(GraphicLayer& layer, Surface& target, const ScreenRect& clip, int32_t flags) {
  const TransformPlan plan = PlanTransform(layer);
  const LayerTransform now = layer.Transform();
  const bool valid = layer.CachesBuilt && layer.CachedTransform == now &&
                     layer.CachedImageBits == layer.Image.ColorBits && layer.CachedImageKind == layer.Image.Kind;
  layer.CacheOffsetX = plan.offset_x;
  layer.CacheOffsetY = plan.offset_y;
  layer.CachedTransform = now;
  if (!plan.valid || !Drawable(layer.Image)) {
    LayerCachesDrop(layer);
    return;
  }
  bool built = true;
  const Surface* drawn = &layer.Image;
  if (layer.Scaled == 1) {
    if (!valid) built = ScaleCacheBuild(layer, plan);
    drawn = &layer.ScaleCache;
  }
  if (layer.Angle != 0) {
    if (!valid && built) built = RotateCacheBuild(layer, *drawn, plan);
    drawn = &layer.RotateCache;
  }
  if (!valid) {
    layer.CachesBuilt = built;
    layer.CachedImageBits = layer.Image.ColorBits;
    layer.CachedImageKind = layer.Image.Kind;
  }
  if (!layer.CachesBuilt) return;
  const int32_t x = TruncInt32(layer.X - layer.CacheOffsetX);
  const int32_t y = TruncInt32(layer.Y - layer.CacheOffsetY);
  ImageBlit(target, x, y, *drawn, clip, layer.DrawTransmittance, flags);
  layer.DrawnArea = RectUnion(layer.DrawnArea, LayerImageArea(layer));
}

void FilterApply(Surface& target, int32_t kind, const ScreenRect& clip) {
  switch (kind) {
    case kSurfaceFilterSepia:
      SurfaceSepia(target, ToSurfaceRect(clip));
      break;
    case kSurfaceFilterGrey:
      SurfaceGrey(target, ToSurfaceRect(clip));
      break;
    case kSurfaceFilterNegative:
      SurfaceNegative(target, ToSurfaceRect(clip));
      break;
    default:
      break;
  }
}

// Whether the list's composite cache stands for the band's lower layers: it
// holds every layer up to CacheLimit, so the band must take all of them, and
// it holds colours, so it serves no mask building; particle layers baked
// into it cannot be left out.
bool CacheServes(const LayerList& list, int32_t highest, int32_t lowest, int32_t flags) {
  if (!list.Cache || (flags & kComposeMaskBuild) || highest < list.CacheLimit) return false;
  if (list.Head && list.Head->Number < lowest && list.Head->Number <= list.CacheLimit) return false;
  if (flags & kComposeNoEffectLayers) {
    for (int32_t number : EffectLayerTable) {
      if (number >= 0 && number <= list.CacheLimit && LayerFind(list, number)) return false;
    }
  }
  return true;
}

// The sprite's source rectangle at (x, y), cut to the clip.
bool ClipCut(int32_t& x, int32_t& y, ScreenRect& source, const ScreenRect& clip) {
  int64_t dx = x, dy = y;
  int64_t l = source.left, t = source.top, r = source.right, b = source.bottom;
  if (dx < clip.left) {
    l += clip.left - dx;
    dx = clip.left;
  }
  if (dy < clip.top) {
    t += clip.top - dy;
    dy = clip.top;
  }
  if (dx + (r - l) > clip.right) r = clip.right - dx + l;
  if (dy + (b - t) > clip.bottom) b = clip.bottom - dy + t;
  if (r <= l || b <= t) return false;
  x = ClampInt32(dx);
  y = ClampInt32(dy);
  source = {ClampInt32(l), ClampInt32(t), ClampInt32(r), ClampInt32(b)};
  return true;
}

}  // namespace

void LayerRenderer3DSet(LayerRenderer3D* renderer) { g_renderer.store(renderer, std::memory_order_release); }
LayerRenderer3D* LayerRenderer3DGet() { return g_renderer.load(std::memory_order_acquire); }
bool Direct3DDrawingActive() { return LayerRenderer3DGet() != nullptr; }

LayerShader LayerShaderChoose(const GraphicLayer& layer) {
  LayerShader shader = LayerShader::None;
  for (const GraphicLayer* l = &layer; l; l = l->Next) {
    if (l->Visible && l->Image.Kind >= kSurfaceFilterSepia) {
      switch (l->Image.Kind) {
        case kSurfaceFilterSepia:
          shader = LayerShader::Sepia;
          break;
        case kSurfaceFilterGrey:
          shader = LayerShader::Grey;
          break;
        case kSurfaceFilterNegative:
          shader = LayerShader::Negative;
          break;
        default:
          break;
      }
      break;
    }
  }
  if (layer.Image.DrawType == kDrawTypeRuleHard) shader = LayerShader::RuleHard;
  if (layer.Image.DrawType == kDrawTypeRuleSoft) shader = LayerShader::RuleSoft;
  return shader;
}

int32_t LayerTextureFilter(const GraphicLayer& layer) {
  const bool quarter_turns = TruncInt32(layer.Angle) % 500 == 0;
  return (layer.Scaled || !quarter_turns || layer.ScrollMode != 0) ? kTextureFilterLinear : kTextureFilterPoint;
}

int32_t TransmittanceToBlend(double transmittance) {
  if (!(transmittance >= 0)) return 0;
  if (transmittance >= 1000) return 255;
  return static_cast<int32_t>(transmittance * 0.255);
}

ScreenRect LayerImageArea(const GraphicLayer& layer) {
  if (!Drawable(layer.Image)) return {};
  int64_t x, y, w, h;
  if (layer.Untransformed()) {
    x = TruncInt32(layer.X);
    y = TruncInt32(layer.Y);
    w = layer.Image.Width;
    h = layer.Image.Height;
  } else {
    const TransformPlan plan = PlanTransform(layer);
    if (!plan.valid) return {};
    x = TruncInt32(layer.X - plan.offset_x);
    y = TruncInt32(layer.Y - plan.offset_y);
    w = plan.width;
    h = plan.height;
  }
  return {ClampInt32(x), ClampInt32(y), ClampInt32(x + w), ClampInt32(y + h)};
}

void SpriteDraw(GraphicLayer& layer, Sprite& sprite, Surface& target, int32_t flags, const ScreenRect& clip) {
  Surface* source = sprite.Surface;
  GlyphFill fill;
  const GlyphFill* fills = nullptr;  // what an original-font sprite paints first in a plan
  if (sprite.Kind == kSpriteOriginalFont) {
    source = &OriginalFontSurface;
    const ScreenRect& r = sprite.SourceRect;
    const uint32_t color = static_cast<uint32_t>(sprite.TextColor) & 0x00FFFFFFu;
    if (g_plan && !(flags & kComposeMaskBuild)) {
      fill = {r, color};
      fills = &fill;
    } else {
      source->SurfaceRectFill(r.left, r.top, r.right - r.left, r.bottom - r.top, color);
    }
  }
  if (!source) return;
  int32_t t = layer.Transmittance <= 0 ? 0 : layer.Transmittance >= 1000 ? 255 : layer.DrawTransmittance;
  if (layer.SpritesOpaque == 1) t = 0;
  int32_t x = TruncInt32(layer.X + sprite.X);
  int32_t y = TruncInt32(layer.Y + sprite.Y);
  ScreenRect rect = sprite.SourceRect;
  const bool cut = ClipCut(x, y, rect, clip);
  if (g_plan && !(flags & kComposeMaskBuild)) {
    auto fill_only = [&] {
      PaintOp& op = g_plan->ops.emplace_back();
      op.type = PaintOp::Type::FillOnly;
      PlanFill(op, *fills);
    };
    if (layer.EffectBufferInUse == 1 && layer.EffectBuffer.Kind != kSurfaceEmpty) {
      if (fills) fill_only();
      if (!cut) return;
      PaintOp& op = g_plan->ops.emplace_back();
      op.type = PaintOp::Type::RuleBlend;
      op.source = source;
      op.t = t;
      PaintExtra& call = PlanExtra(op);
      call.x = x;
      call.y = y;
      call.rect = rect;
      call.rule = &layer.EffectBuffer;
      if (source == &target || &layer.EffectBuffer == &target) g_plan->reads_target = true;
    } else if (cut) {
      PlanBlit(target, x, y, *source, rect, nullptr, t, fills);
    } else if (fills) {
      fill_only();
    }
    return;
  }
  if (!cut) return;
  if (layer.EffectBufferInUse == 1 && layer.EffectBuffer.Kind != kSurfaceEmpty) {
    SurfaceRuleBlend(target, x, y, *source, rect.left, rect.top, rect.right, rect.bottom, t, layer.EffectBuffer);
  } else if (flags & kComposeMaskBuild) {
    SurfaceMaskBuild(target, x, y, *source, rect.left, rect.top, rect.right, rect.bottom, t);
  } else {
    SurfaceCompose(target, x, y, *source, rect.left, rect.top, rect.right, rect.bottom, t);
  }
}

bool LayerListCompose(LayerList& list, Surface& target, const ScreenRect& clip, int32_t highest, int32_t lowest,
                      int32_t flags) {
  const bool active = Direct3DDrawingActive();
  if (active && !(flags & (kComposeDirect3D | kComposeSoftware))) return false;
  if (clip.Empty() && !active) return false;
  const bool hardware = (flags & kComposeDirect3D) != 0;
  // Software colour composition plans what is seen first; mask building
  // multiplies into the target and paints every layer as it comes.
  thread_local PaintPlan plan_store;
  PaintPlan* plan = nullptr;
  if (!hardware && !(flags & (kComposeMaskBuild | kComposeEveryLayer)) && !g_plan) {
    plan = &plan_store;
    plan->target = &target;
    plan->ops.clear();
    plan->extras.clear();
    plan->members.clear();
    plan->source_bytes = 0;
    plan->reads_target = false;
    // The clip's rows within the target; empty, never inside out, when
    // none of them is (a window placed off the screen).
    plan->top = std::max(clip.top, 0);
    plan->bottom = std::max(plan->top, std::min(clip.bottom, target.Height));
    plan->parts = static_cast<int64_t>(target.Width) * (plan->bottom - plan->top) * 4 >= kPartsBytesMin;
    if (plan->parts) PaintPartsAhead();
  }
  struct PlanScope {
    explicit PlanScope(PaintPlan* p) : active(p != nullptr) {
      if (active) g_plan = p;
    }
    ~PlanScope() {
      if (active) g_plan = nullptr;
    }
    bool active;
  } scope(plan);
  GraphicLayer* layer = list.Head;
  while (layer && layer->Number < lowest) layer = layer->Next;
  if (CacheServes(list, highest, lowest, flags)) {
    const Surface& cache = *list.Cache;
    if (plan) {
      const SurfaceRect cut = ToSurfaceRect(clip);
      PlanBlit(target, 0, 0, cache, ScreenRect{0, 0, cache.Width, cache.Height}, &cut, 0);
    } else {
      SurfaceBltClipped(target, 0, 0, cache, 0, 0, cache.Width, cache.Height, ToSurfaceRect(clip), 0);
    }
    while (layer && layer->Number <= list.CacheLimit) layer = layer->Next;
  }
  LayerRenderer3D* renderer = hardware ? LayerRenderer3DGet() : nullptr;
  for (; layer && layer->Number <= highest; layer = layer->Next) {
    if ((flags & kComposeNoEffectLayers) && EffectLayerIndex(layer->Number) >= 0) continue;
    if (renderer) renderer->PixelShaderSet(LayerShaderChoose(*layer));
    const int32_t filter = hardware ? LayerTextureFilter(*layer) : kTextureFilterPoint;
    if (IsFilterKind(layer->Image.Kind)) {
      // Filters change colours; a transparency mask being built keeps its values.
      if (layer->Visible && !hardware && !(flags & kComposeMaskBuild)) {
        if (plan) {
          PlanFilter(*plan, layer->Image.Kind, clip);
        } else {
          FilterApply(target, layer->Image.Kind, clip);
        }
      }
    } else if (layer->Visible) {
      if (hardware) {
        if (renderer) renderer->LayerDraw3D(*layer, filter);
      } else {
        layer->DrawTransmittance = TransmittanceToBlend(layer->Transmittance);
        if (layer->DrawTransmittance < 255) {
          if (layer->Untransformed()) {
            ImageBlit(target, TruncInt32(layer->X), TruncInt32(layer->Y), layer->Image, clip, layer->DrawTransmittance,
                      flags);
          } else {
            LayerDrawTransformed(*layer, target, clip, flags);
          }
        }
      }
    }
    if (!layer->Visible) continue;
    for (int32_t i = 0; i < layer->SpriteCount; ++i) {
      Sprite* sprite = layer->Sprites[i].get();
      if (!sprite || !sprite->Visible || !sprite->Surface) continue;
      if (hardware) {
        if (renderer) renderer->SpriteDraw3D(*layer, *sprite, filter);
      } else {
        SpriteDraw(*layer, *sprite, target, flags, clip);
      }
    }
  }
  if (plan) {
    PlanResolve(*plan);
    PlanPaint(*plan);
  }
  return true;
}

bool LayerListComposeLocked(LayerList& list, Surface& target, const ScreenRect& clip) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  return LayerListCompose(list, target, clip, kLayerNumberMax, kLayerNumberMin, 0);
}

bool LayerListComposeAll(LayerList& list, Surface& target, const ScreenRect& clip) {
  return LayerListCompose(list, target, clip, kLayerNumberMax, kLayerNumberMin, 0);
}

void LayerListEffectLayersCompose(LayerList& list, Surface& target, const ScreenRect& clip) {
  for (GraphicLayer* layer = list.Tail; layer; layer = layer->Prev) {
    if (EffectLayerIndex(layer->Number) < 0 || !layer->Visible) continue;
    layer->EffectBufferInUse = 1;
    LayerListCompose(list, target, clip, layer->Number, layer->Number, 0);
    layer->EffectBufferInUse = 0;
  }
}

bool LayerCacheCreate(LayerList& list, int32_t highest, int32_t width, int32_t height) {
  if (Direct3DDrawingActive()) return true;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  list.Cache.reset();
  list.CacheLimit = 0;
  auto cache = std::make_unique<Surface>();
  if (!cache->SurfaceCreate(width, height, 32)) return true;
  LayerListCompose(list, *cache, ScreenRect{0, 0, width, height}, highest, kLayerNumberMin, 0);
  list.Cache = std::move(cache);
  list.CacheLimit = highest;
  return true;
}

}  // namespace kiru
