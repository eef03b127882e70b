// Graphic layers and the layer list.
//
// The scene is a list of numbered layers, kept sorted by ascending number and
// drawn back to front. Each GraphicLayer holds one image, up to 1000 sprites
// drawn over it, a text cursor and text rectangle (any layer can serve as a
// text window), a position, a transmittance, and scroll, fade, scale and
// rotation state. The LayerList keeps the dirty rectangle that the next screen
// update redraws and an optional composite cache of its lower layers.
//
// Everything here is guarded by the GraphicsLock; it is re-entrant, so the
// operations that take it may be called by code that already holds it.
// LayerFind reads the list without the lock: only the game thread changes the
// list, and it is also the only thread that looks layers up outside the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/surface.h"
#include "platform/sync.h"

namespace kiru {

struct Sprite;
struct LayerList;

// A rectangle of int32 screen or image coordinates; right and bottom are
// exclusive. Empty when it has no area.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const ScreenRect&) const = default;
};

// The union of two rectangles; an empty one adds nothing.
ScreenRect RectUnion(const ScreenRect& a, const ScreenRect& b);

inline constexpr int32_t kLayerSpriteLimit = 1000;
inline constexpr int32_t kLayerSaveRecordSize = 280;
inline constexpr int32_t kLayerNumberMin = INT32_MIN;
inline constexpr int32_t kLayerNumberMax = INT32_MAX;

// The re-entrant lock of the whole scene: the layer list, the layers, their
// sprites and surfaces, composition and presentation.
RecursiveLock& GraphicsLockGet();

// The ten layer numbers that carry snow or petal particles; -1 = free slot.
// Index i selects cell group i of ParticleSurface.
inline constexpr int kEffectLayerCount = 10;
extern int32_t EffectLayerTable[kEffectLayerCount];
// First index of the table that holds `number`, or -1 (also for -1 itself:
// free slots name no layer).
int EffectLayerIndex(int32_t number);
// Every slot free (-1).
void EffectLayerTableClear();

// The eight transform values a layer's software caches were made for.
struct LayerTransform {
  uint8_t Scaled = 0;
  double ScaleX = 0;
  double ScaleY = 0;
  int32_t ScaleCenterX = 0;
  int32_t ScaleCenterY = 0;
  double Angle = 0;
  int32_t RotateCenterX = 0;
  int32_t RotateCenterY = 0;
  bool operator==(const LayerTransform&) const = default;
};

struct GraphicLayer {
  // Every field zero, the four surfaces empty, ShadowColor and BorderColor
  // -1, TextColor 0xFFFFFF.
  GraphicLayer();
  // Deletes all sprites, then destroys the rotation cache, the scale cache,
  // the effect buffer and the image.
  ~GraphicLayer();
  GraphicLayer(const GraphicLayer&) = delete;
  GraphicLayer& operator=(const GraphicLayer&) = delete;

  // Destroyed last (declared first): the image, which kind-1 sprites of other
  // layers may show.
  Surface Image;  // kinds 10001 to 10004 make the layer a filter layer
  GraphicLayer* Prev = nullptr;
  GraphicLayer* Next = nullptr;
  int32_t Number = 0;
  Surface EffectBuffer;           // window-sized buffer of a particle layer
  uint8_t EffectBufferInUse = 0;  // 1 while the crossfade composes effect layers one by one
  double X = 0;                   // top-left of the image on the screen; truncated for drawing
  double Y = 0;
  uint8_t Visible = 0;
  int32_t FontSlot = 0;
  int32_t TextColor = 0xFFFFFF;
  int32_t TextStyle = 0;
  int32_t ShadowColor = -1;
  int32_t BorderColor = -1;
  int32_t CursorX = 0;
  int32_t CursorY = 0;
  int32_t EndX = 0;
  int32_t EndY = 0;
  ScreenRect TextRect;  // all four 0 = no wrapping
  int32_t KeyWaitIconX = 0;
  int32_t KeyWaitIconY = 0;
  int32_t KeyWaitIconType = 0;
  std::unique_ptr<Sprite> Sprites[kLayerSpriteLimit];  // slots; empty slots may lie below SpriteCount
  int32_t SpriteCount = 0;
  uint8_t TextFull = 0;
  LayerList* Owner = nullptr;
  int32_t ScrollMode = 0;  // 0 none, 1 bounded, 2 wrapping
  double ScrollVX = 0;     // pixels per millisecond
  double ScrollVY = 0;
  int32_t DrawTransmittance = 0;  // 0..255 form used by the last software drawing
  double Transmittance = 0;       // 0 opaque .. 1000 invisible
  double FadeRate = 0;            // per millisecond; 0 = no fade
  double FadeTarget = 0;
  ScreenRect ScrollBounds;
  uint8_t HistoryRecorded = 0;
  uint8_t Scaled = 0;
  double ScaleX = 0;
  double ScaleY = 0;
  int32_t ScaleCenterX = 0;  // image pixels from the image's top-left
  int32_t ScaleCenterY = 0;
  uint8_t ScaleAnimating = 0;
  double ScaleRateX = 0;
  double ScaleRateY = 0;
  double ScaleTargetX = 0;
  double ScaleTargetY = 0;
  Surface ScaleCache;
  double Angle = 0;  // 2000ths of a full turn, clockwise on the screen
  int32_t RotateCenterX = 0;
  int32_t RotateCenterY = 0;
  int32_t RotateMode = 0;  // 0 none, 1 toward RotateTarget, 2 endless
  double RotateRate = 0;
  int32_t RotateTarget = 0;
  Surface RotateCache;
  LayerTransform CachedTransform;  // what ScaleCache and RotateCache were made for
  double CacheOffsetX = 0;         // the cached image is drawn this far up and left of X, Y
  double CacheOffsetY = 0;
  uint8_t SpritesOpaque = 0;  // sprites ignore the layer's transmittance
  uint8_t SaveRecord[kLayerSaveRecordSize] = {};

  // ---- kept by the engine beside the fields above ----
  // Whether the caches hold a picture of the current image (see
  // LayerCachesDrop); the transform values alone do not tell a new image.
  bool CachesBuilt = false;
  const uint32_t* CachedImageBits = nullptr;
  int32_t CachedImageKind = 0;
  // Screen area the image covered when last drawn or invalidated; the next
  // invalidation adds it too, so a changed transform leaves no trail.
  ScreenRect DrawnArea;
  // The sprite-limit box was shown and no sprite has been added since.
  bool SpriteLimitReported = false;

  // The current transform values.
  LayerTransform Transform() const;
  // Angle 0 and not scaled by a factor other than 1.0.
  bool Untransformed() const;
};

struct LayerList {
  LayerList() = default;
  // Clears the list (every layer destroyed) and deletes the cache.
  ~LayerList();
  LayerList(const LayerList&) = delete;
  LayerList& operator=(const LayerList&) = delete;

  GraphicLayer* Head = nullptr;  // lowest number
  GraphicLayer* Tail = nullptr;  // highest number
  ScreenRect DirtyRect;          // what the next screen update redraws; empty = nothing
  float ViewOffset[3] = {0, 0, 0};
  uint8_t CaptureRequested = 0;
  int32_t ParticleElapsed = 0;
  int32_t ParticleSkipCounter = 0;
  std::unique_ptr<Surface> Cache;  // composite of the layers up to CacheLimit, or null
  int32_t CacheLimit = 0;
};

// ---- the list ----
// Makes a layer with that number and links it after every layer with a number
// not above it. Numbers are not checked for duplicates: callers look first.
GraphicLayer* LayerCreate(LayerList& list, int32_t number);
// First layer from Head with that number, or null.
GraphicLayer* LayerFind(const LayerList& list, int32_t number);
// Unlinks and destroys the layer; sprites of other layers that show its image
// are left in place with no surface. An absent number does nothing.
bool LayerDelete(LayerList& list, int32_t number);
// Unlinks and destroys every layer.
void LayerListClear(LayerList& list);

// ---- dirty rectangle ----
void DirtyRectAdd(LayerList& list, int32_t left, int32_t top, int32_t right, int32_t bottom);
void DirtyRectAdd(LayerList& list, const ScreenRect& rect);
// The whole screen: (0, 0, 9999, 9999).
void DirtyRectAll(LayerList& list);

// ---- layer operations ----
// Marks dirty everything the layer draws: for a transformed layer the area of
// its image before and after the change, else the whole screen; and the
// rectangles of its visible sprites.
bool LayerInvalidate(GraphicLayer& layer);
void LayerVisibleSet(GraphicLayer& layer, uint8_t visible);
void LayerPositionSet(GraphicLayer& layer, int32_t x, int32_t y);
bool LayerImageLoad(GraphicLayer& layer, const std::string& file_name);
bool LayerImageLoadWithMask(GraphicLayer& layer, const std::string& file_name, const std::string& mask_file);
// Forgets the scale and rotation caches (the image changed).
void LayerCachesDrop(GraphicLayer& layer);

// Screen rectangle of a sprite of this layer (the layer's truncated position
// plus the sprite's position, of the sprite's size).
ScreenRect SpriteScreenRect(const GraphicLayer& layer, const Sprite& sprite);

// ---- sprite slots ----
// Puts the sprite into the lowest empty slot (or a new one) and makes the
// layer its owner; marks it dirty when visible. With 1000 slots in use the
// sprite is refused and freed, and the "Sprite Error" box is shown once for
// the layer until a sprite is added again. Returns the sprite, or null.
Sprite* LayerSpriteAdd(GraphicLayer& layer, std::unique_ptr<Sprite> sprite);
// Takes the sprite out of its (last) slot, marks its rectangle dirty and
// compacts the slots; the sprite is handed back, or null when not found.
std::unique_ptr<Sprite> LayerSpriteDetach(GraphicLayer& layer, const Sprite* sprite);
bool LayerSpriteContains(const GraphicLayer& layer, const Sprite* sprite);
// The sprite of the layer with that id, or null.
Sprite* LayerSpriteFindById(const GraphicLayer& layer, uint64_t id);
// As LayerSpriteDetach, and the sprite is released and freed.
bool LayerSpriteDelete(GraphicLayer& layer, const Sprite* sprite);
// Every sprite invalidated, released and freed; SpriteCount 0.
bool LayerSpritesDeleteAll(GraphicLayer& layer);
// In every layer: every sprite with Sequence >= n is invalidated, released
// and freed, its slot left empty (no compaction).
bool SpritesDeleteFrom(LayerList& list, int32_t n);

// ---- effect buffers and the cache ----
bool LayerEffectBufferCreate(GraphicLayer& layer, int32_t width, int32_t height);
void LayerEffectBuffersClear(LayerList& list);
bool LayerEffectActive(const LayerList& list);
bool LayerCacheDelete(LayerList& list);

}  // namespace kiru
