/*
 * Keeps the scene's layers in a doubly linked list sorted by number, owns the sprites in each
 * layer's slots, and gathers the screen area that must be redrawn. Changes flow one way: an
 * operation alters a layer or sprite and widens the list's DirtyRect through the layer's Owner
 * pointer. Sprite rectangles are taken while the sprite is still alive, so marking comes before
 * release. Functions that take the graphics lock call one another freely because it is re-entrant;
 * the dirty rectangle helpers, LayerFind and LayerCachesDrop take no lock themselves.
 */
#include "graphics/layer.h"
#include "platform/saturate.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "graphics/compose.h"
#include "graphics/frame_thread.h"
#include "graphics/sprite.h"
#include "platform/messagebox.h"

namespace kiru {

namespace {

// Needs a filled slot and a layer with an Owner, since both are dereferenced. The rectangle is
// computed first because it reads the sprite's position and size. The slot stays behind empty and
// SpriteCount is unchanged, so a caller may use this while walking the slots by index.
void SpriteFree(GraphicLayer& layer, std::unique_ptr<Sprite>& slot) {
  DirtyRectAdd(*layer.Owner, SpriteScreenRect(layer, *slot));
  SpriteRelease(*slot);
  slot.reset();
}

// Closes the gaps while keeping the sprites in order: slots A, empty, B, empty with a count of 4
// become A, B with a count of 2. Moved-from slots are null, so nothing is left owned beyond the
// new count. Slot indices held from before are no longer valid.
void SlotsCompact(GraphicLayer& layer) {
  int32_t used = 0;
  for (int32_t i = 0; i < layer.SpriteCount; ++i) {
    if (layer.Sprites[i]) {
      if (i != used) layer.Sprites[used] = std::move(layer.Sprites[i]);
      ++used;
    }
  }
  layer.SpriteCount = used;
}

}  // namespace

// The result is the bounding box, so (0,0,10,10) and (50,50,60,60) give (0,0,60,60), including the
// space between them. Without the empty tests, a default rectangle at 0,0 would stretch the result
// to the screen origin.
ScreenRect RectUnion(const ScreenRect& a, const ScreenRect& b) {
  if (b.Empty()) return a;
  if (a.Empty()) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RecursiveLock& GraphicsLockGet() {
  // The frame thread's lock; that object is never destroyed, so threads that
  // outlive static destruction may still take it.
  return FrameThreadGet().GraphicsLock();
}

// The values are spelled out because an entry without an initializer would be 0, which is a valid
// layer number and not the free mark.
int32_t EffectLayerTable[kEffectLayerCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

int EffectLayerIndex(int32_t number) {
  if (number == -1) return -1;  // the mark of a free slot names no layer
  for (int i = 0; i < kEffectLayerCount; ++i) {
    if (EffectLayerTable[i] == number) return i;
  }
  return -1;
}

void EffectLayerTableClear() { std::fill(std::begin(EffectLayerTable), std::end(EffectLayerTable), -1); }

// ---- GraphicLayer ----

GraphicLayer::GraphicLayer() = default;

// The slots' unique_ptrs alone would free the sprites without SpriteRelease and without marking
// their rectangles dirty.
GraphicLayer::~GraphicLayer() {
  // The members then go in reverse order: the rotation cache, the scale
  // cache, the effect buffer and last the image.
  LayerSpritesDeleteAll(*this);
}

// The values are given in the field order of LayerTransform; a field added there needs its value
// at the same place here.
LayerTransform GraphicLayer::Transform() const {
  return {Scaled, ScaleX, ScaleY, ScaleCenterX, ScaleCenterY, Angle, RotateCenterX, RotateCenterY};
}

// Scale factors count only while Scaled is 1, and factors of exactly 1.0 count as no scaling. The
// angle is not reduced, so a full turn of 2000 still counts as transformed.
bool GraphicLayer::Untransformed() const { return Angle == 0 && !(Scaled == 1 && (ScaleX != 1.0 || ScaleY != 1.0)); }

LayerList::~LayerList() {
  // The dying layers write to DirtyRect through Owner, which works because the list's members
  // outlive this destructor body.
  LayerListClear(*this);
  Cache.reset();
}

// ---- the list ----

GraphicLayer* LayerCreate(LayerList& list, int32_t number) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  auto* layer = new GraphicLayer;
  layer->Number = number;
  layer->Owner = &list;
  // Finds the first layer with a higher number. Adding 3 to 1, 3, 5 stops at 5, so the new layer
  // follows the existing 3 and LayerFind keeps returning the older one.
  GraphicLayer* after = list.Head;
  while (after && after->Number <= number) after = after->Next;
  if (after) {
    layer->Next = after;
    layer->Prev = after->Prev;
    if (after->Prev)
      after->Prev->Next = layer;
    else
      list.Head = layer;
    after->Prev = layer;
  } else {
    layer->Prev = list.Tail;
    if (list.Tail)
      list.Tail->Next = layer;
    else
      list.Head = layer;
    list.Tail = layer;
  }
  return layer;
}

GraphicLayer* LayerFind(const LayerList& list, int32_t number) {
  for (GraphicLayer* layer = list.Head; layer; layer = layer->Next) {
    if (layer->Number == number) return layer;
  }
  return nullptr;
}

bool LayerDelete(LayerList& list, int32_t number) {
  GraphicLayer* layer = LayerFind(list, number);
  if (!layer) return true;
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  // Sprites refer to a layer's image by plain pointer, so these must be cleared before the image
  // is destroyed with its layer.
  for (GraphicLayer* other = list.Head; other; other = other->Next) {
    for (int32_t i = 0; i < other->SpriteCount; ++i) {
      Sprite* sprite = other->Sprites[i].get();
      if (sprite && sprite->Surface == &layer->Image) sprite->Surface = nullptr;
    }
  }
  if (layer->Prev)
    layer->Prev->Next = layer->Next;
  else
    list.Head = layer->Next;
  if (layer->Next)
    layer->Next->Prev = layer->Prev;
  else
    list.Tail = layer->Prev;
  // The destructor still marks its sprites dirty through Owner, so the list must be alive here.
  delete layer;
  return true;
}

void LayerListClear(LayerList& list) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  GraphicLayer* layer = list.Head;
  // The list is emptied first, so a lookup during the deletions finds no half-destroyed layer.
  list.Head = list.Tail = nullptr;
  while (layer) {
    GraphicLayer* next = layer->Next;
    delete layer;
    layer = next;
  }
}

// ---- dirty rectangle ----

void DirtyRectAdd(LayerList& list, const ScreenRect& rect) { list.DirtyRect = RectUnion(list.DirtyRect, rect); }

void DirtyRectAdd(LayerList& list, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DirtyRectAdd(list, ScreenRect{left, top, right, bottom});
}

void DirtyRectAll(LayerList& list) { DirtyRectAdd(list, 0, 0, 9999, 9999); }

// The layer position is truncated before the sprite offset is added, so sprites move in whole
// pixels with their layer: X 10.7, sprite X 5 and W 20 give left 15 and right 35. The sums are
// 64-bit because adding two int32 values could overflow before the clamp.
ScreenRect SpriteScreenRect(const GraphicLayer& layer, const Sprite& sprite) {
  const int64_t x = static_cast<int64_t>(TruncInt32(layer.X)) + sprite.X;
  const int64_t y = static_cast<int64_t>(TruncInt32(layer.Y)) + sprite.Y;
  return {ClampInt32(x), ClampInt32(y), ClampInt32(x + sprite.W), ClampInt32(y + sprite.H)};
}

// ---- layer operations ----

bool LayerInvalidate(GraphicLayer& layer) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  if (!layer.Owner) return true;
  LayerList& list = *layer.Owner;
  const ScreenRect area = LayerImageArea(layer);
  if (!layer.Untransformed()) {
    // The square that holds the image turned about its top-left corner...
    const double w = layer.Image.Width;
    const double h = layer.Image.Height;
    // The diagonal is the farthest any image point can lie from the top-left corner, plus one
    // pixel of margin. A 300 by 400 image gives 501, so a layer at X 10 marks up to 511.
    const double e = std::sqrt(h * h + w * w) + 1;
    DirtyRectAdd(list, TruncInt32(layer.X), TruncInt32(layer.Y), TruncInt32(layer.X + e), TruncInt32(layer.Y + e));
    // ...and where the image really lies, now and when it was last drawn.
    DirtyRectAdd(list, area);
    DirtyRectAdd(list, layer.DrawnArea);
  } else {
    DirtyRectAll(list);
  }
  // Stored for untransformed layers too, so that a transform applied later still has the earlier
  // area to mark.
  layer.DrawnArea = area;
  for (int32_t i = 0; i < layer.SpriteCount; ++i) {
    const Sprite* sprite = layer.Sprites[i].get();
    if (sprite && sprite->Surface && sprite->Visible) DirtyRectAdd(list, SpriteScreenRect(layer, *sprite));
  }
  return true;
}

void LayerVisibleSet(GraphicLayer& layer, uint8_t visible) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  layer.Visible = visible;
  // Invalidation does not look at the layer's Visible flag, so hiding a layer marks its area just
  // as showing it does.
  LayerInvalidate(layer);
}

void LayerPositionSet(GraphicLayer& layer, int32_t x, int32_t y) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  // Marks the sprites at their old place; the second call, after the move, marks them at the new
  // one.
  LayerInvalidate(layer);
  layer.X = x;
  layer.Y = y;
  LayerInvalidate(layer);
}

void LayerCachesDrop(GraphicLayer& layer) {
  // The cache surfaces keep their memory; only the record that they match the image is dropped.
  layer.CachesBuilt = false;
  layer.CachedImageBits = nullptr;
}

bool LayerImageLoad(GraphicLayer& layer, const std::string& file_name) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  const bool ok = layer.Image.SurfaceLoad(file_name);
  // Done even when loading fails, because SurfaceLoad releases the old image before it reads the
  // file.
  LayerCachesDrop(layer);
  return ok;
}

bool LayerImageLoadWithMask(GraphicLayer& layer, const std::string& file_name, const std::string& mask_file) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  layer.Image.SurfaceLoadWithMask(file_name, mask_file);
  LayerCachesDrop(layer);
  // The combined loader returns nothing, so success is judged by whether the image holds a surface
  // afterwards; a mask failure is not reported separately.
  return layer.Image.Kind != kSurfaceEmpty;
}

// ---- sprite slots ----

Sprite* LayerSpriteAdd(GraphicLayer& layer, std::unique_ptr<Sprite> sprite) {
  if (!sprite) return nullptr;
  {
    std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
    int32_t slot = -1;
    for (int32_t i = 0; i < layer.SpriteCount; ++i) {
      if (!layer.Sprites[i]) {
        slot = i;
        break;
      }
    }
    // The count grows only when there is no gap, so a layer whose count is 1000 still accepts a
    // sprite if one of its slots is empty.
    if (slot < 0 && layer.SpriteCount < kLayerSpriteLimit) slot = layer.SpriteCount++;
    if (slot >= 0) {
      // The plain pointer is taken before the move, which leaves the parameter null.
      Sprite* added = sprite.get();
      added->Owner = &layer;
      layer.Sprites[slot] = std::move(sprite);
      layer.SpriteLimitReported = false;
      if (added->Visible == 1 && layer.Owner) DirtyRectAdd(*layer.Owner, SpriteScreenRect(layer, *added));
      return added;
    }
    if (layer.SpriteLimitReported) return nullptr;
    layer.SpriteLimitReported = true;
  }
  // The refused sprite is freed on return. The box is shown once until the
  // layer takes a sprite again, so a long text does not raise one per glyph.
  const std::string text = "Sprite Out of Limit\n\nGraphicLayerNumber[" + std::to_string(layer.Number) + "]";
  // This function's hold on the lock ended with the block above, so it does not keep other threads
  // waiting while the box is open.
  MessageBoxShow(nullptr, text.c_str(), "Sprite Error", MB_OK | MB_ICONERROR);
  return nullptr;
}

std::unique_ptr<Sprite> LayerSpriteDetach(GraphicLayer& layer, const Sprite* sprite) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  if (!sprite) return nullptr;
  for (int32_t i = layer.SpriteCount - 1; i >= 0; --i) {
    if (layer.Sprites[i].get() == sprite) {
      // Moved out before compaction, which then closes this gap and any others. The returned
      // sprite's Owner field still points to this layer.
      std::unique_ptr<Sprite> taken = std::move(layer.Sprites[i]);
      if (layer.Owner) DirtyRectAdd(*layer.Owner, SpriteScreenRect(layer, *taken));
      SlotsCompact(layer);
      return taken;
    }
  }
  return nullptr;
}

// The pointer is only compared, not dereferenced, so it may belong to a sprite that has already
// been freed.
bool LayerSpriteContains(const GraphicLayer& layer, const Sprite* sprite) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  if (!sprite) return false;
  for (int32_t i = 0; i < layer.SpriteCount; ++i) {
    if (layer.Sprites[i].get() == sprite) return true;
  }
  return false;
}

Sprite* LayerSpriteFindById(const GraphicLayer& layer, uint64_t id) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  // An id of 0 matches nothing, even if a sprite carries it.
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < layer.SpriteCount; ++i) {
    if (layer.Sprites[i] && layer.Sprites[i]->Id == id) return layer.Sprites[i].get();
  }
  return nullptr;
}

bool LayerSpriteDelete(GraphicLayer& layer, const Sprite* sprite) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  std::unique_ptr<Sprite> taken = LayerSpriteDetach(layer, sprite);
  // Detaching has already marked the rectangle dirty; the sprite is released here and freed when
  // taken goes out of scope.
  if (taken) SpriteRelease(*taken);
  return true;
}

bool LayerSpritesDeleteAll(GraphicLayer& layer) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  const int32_t count = layer.SpriteCount;
  // Zeroed before the loop, so code reached from a release sees a layer without sprites; the saved
  // count drives the loop.
  layer.SpriteCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!layer.Sprites[i]) continue;
    if (layer.Owner) {
      SpriteFree(layer, layer.Sprites[i]);
    } else {
      SpriteRelease(*layer.Sprites[i]);
      layer.Sprites[i].reset();
    }
  }
  return true;
}

bool SpritesDeleteFrom(LayerList& list, int32_t n) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  for (GraphicLayer* layer = list.Head; layer; layer = layer->Next) {
    for (int32_t i = 0; i < layer->SpriteCount; ++i) {
      // With n = 5, sequences 3, 5, 7 leave only the first slot filled while SpriteCount stays 3.
      // LayerSpriteAdd reuses such gaps, lowest first.
      if (layer->Sprites[i] && layer->Sprites[i]->Sequence >= n) SpriteFree(*layer, layer->Sprites[i]);
    }
  }
  return true;
}

// ---- effect buffers and the cache ----

bool LayerEffectBufferCreate(GraphicLayer& layer, int32_t width, int32_t height) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  layer.EffectBufferInUse = 0;
  Surface& buffer = layer.EffectBuffer;
  // A buffer of the right size is kept with its old pixels; only the in-use mark is reset.
  if (buffer.Kind != kSurfaceEmpty && buffer.Width == width && buffer.Height == height) return true;
  buffer.SurfaceRelease();
  buffer.SurfaceCreate(width, height, 32);
  return true;
}

void LayerEffectBuffersClear(LayerList& list) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  for (GraphicLayer* layer = list.Head; layer; layer = layer->Next) {
    layer->EffectBufferInUse = 0;
    layer->EffectBuffer.SurfaceRelease();
  }
}

bool LayerEffectActive(const LayerList& list) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  for (const GraphicLayer* layer = list.Head; layer; layer = layer->Next) {
    if (layer->EffectBufferInUse) return true;
  }
  return false;
}

bool LayerCacheDelete(LayerList& list) {
  std::lock_guard<RecursiveLock> hold(GraphicsLockGet());
  list.Cache.reset();
  // Reset together with the cache, since the limit describes which layers that composite covers.
  list.CacheLimit = 0;
  return true;
}

}  // namespace kiru
