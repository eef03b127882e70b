#include "graphics/compose.h"
#include "platform/saturate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "graphics/blit.h"

namespace kiru {

namespace {

// Read by every thread that composes or asks which road draws.
std::atomic<LayerRenderer3D*> g_renderer{nullptr};

// Largest cache the software transforms make (pixels); a larger scaled or
// turned image is not drawn.
constexpr int64_t kTransformCachePixelsMax = int64_t{1} << 26;

SurfaceRect ToSurfaceRect(const ScreenRect& r) { return {r.left, r.top, r.right, r.bottom}; }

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
  if (sprite.Kind == kSpriteOriginalFont) {
    source = &OriginalFontSurface;
    const ScreenRect& r = sprite.SourceRect;
    source->SurfaceRectFill(r.left, r.top, r.right - r.left, r.bottom - r.top,
                            static_cast<uint32_t>(sprite.TextColor) & 0x00FFFFFFu);
  }
  if (!source) return;
  int32_t t = layer.Transmittance <= 0 ? 0 : layer.Transmittance >= 1000 ? 255 : layer.DrawTransmittance;
  if (layer.SpritesOpaque == 1) t = 0;
  int32_t x = TruncInt32(layer.X + sprite.X);
  int32_t y = TruncInt32(layer.Y + sprite.Y);
  ScreenRect rect = sprite.SourceRect;
  if (!ClipCut(x, y, rect, clip)) return;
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
  GraphicLayer* layer = list.Head;
  while (layer && layer->Number < lowest) layer = layer->Next;
  if (CacheServes(list, highest, lowest, flags)) {
    const Surface& cache = *list.Cache;
    SurfaceBltClipped(target, 0, 0, cache, 0, 0, cache.Width, cache.Height, ToSurfaceRect(clip), 0);
    while (layer && layer->Number <= list.CacheLimit) layer = layer->Next;
    if (!layer) return true;
  }
  const bool hardware = (flags & kComposeDirect3D) != 0;
  LayerRenderer3D* renderer = hardware ? LayerRenderer3DGet() : nullptr;
  for (; layer && layer->Number <= highest; layer = layer->Next) {
    if ((flags & kComposeNoEffectLayers) && EffectLayerIndex(layer->Number) >= 0) continue;
    if (renderer) renderer->PixelShaderSet(LayerShaderChoose(*layer));
    const int32_t filter = hardware ? LayerTextureFilter(*layer) : kTextureFilterPoint;
    if (IsFilterKind(layer->Image.Kind)) {
      // Filters change colours; a transparency mask being built keeps its values.
      if (layer->Visible && !hardware && !(flags & kComposeMaskBuild)) FilterApply(target, layer->Image.Kind, clip);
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
