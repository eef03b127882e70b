#include "platform/draw_list.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace kiru {

// ---- matrices ----

DrawMatrix DrawMatrixIdentity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

DrawMatrix DrawMatrixMultiply(const DrawMatrix& a, const DrawMatrix& b) {
  DrawMatrix m{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[r * 4 + k]) * b[k * 4 + c];
      m[r * 4 + c] = static_cast<float>(sum);
    }
  }
  return m;
}

DrawMatrix DrawMatrixTranslation(float x, float y, float z) {
  DrawMatrix m = DrawMatrixIdentity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

DrawMatrix DrawMatrixScaling(float x, float y, float z) {
  DrawMatrix m = DrawMatrixIdentity();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  return m;
}

DrawMatrix DrawMatrixRotationZ(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  DrawMatrix m = DrawMatrixIdentity();
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}

std::array<float, 4> DrawMatrixApply(const DrawMatrix& m, float x, float y, float z, bool divide) {
  const double v[4] = {x, y, z, 1};
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += v[k] * m[k * 4 + c];
    out[c] = static_cast<float>(sum);
  }
  if (divide && out[3] != 0) {
    for (int c = 0; c < 3; ++c) out[c] /= out[3];
  }
  return out;
}

// ---- tile sets ----

void DrawTileStore::Upload(TileSetUpload upload) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (upload.generation != Generation()) return;
  uploads_.push_back(std::move(upload));
  uploadCount_.fetch_add(1, std::memory_order_relaxed);
}

void DrawTileStore::Release(uint64_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> hold(mutex_);
  releases_.push_back({id, releaseMark_.fetch_add(1, std::memory_order_acq_rel) + 1});
}

void DrawTileStore::Take(std::vector<TileSetUpload>& uploads, std::vector<TileSetRelease>& releases) {
  std::lock_guard<std::mutex> hold(mutex_);
  uploads.clear();
  releases.clear();
  uploads.swap(uploads_);
  releases.swap(releases_);
}

uint64_t DrawTileStore::DropAll() {
  std::function<void()> hook;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    uploads_.clear();
    hook = dropHook_;
  }
  if (hook) hook();
  return generation;
}

void DrawTileStore::DropHookSet(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(mutex_);
  dropHook_ = std::move(hook);
}

bool DrawTileStore::Pending() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return !uploads_.empty() || !releases_.empty();
}

DrawTileStore& DrawTilesGet() {
  // Never destroyed: images may go at exit after the store would have.
  static DrawTileStore* store = new DrawTileStore;
  return *store;
}

// ---- the scene capture ----

DrawCapture::DrawCapture(std::shared_ptr<const DrawList> list, std::function<void()> done)
    : list_(std::move(list)), doneHook_(std::move(done)) {}

void DrawCapture::Complete(std::vector<uint32_t> pixels, int32_t width, int32_t height) {
  if (done_.load(std::memory_order_acquire)) return;
  pixels_ = std::move(pixels);
  width_ = pixels_.empty() ? 0 : width;
  height_ = pixels_.empty() ? 0 : height;
  done_.store(true, std::memory_order_release);
  if (doneHook_) doneHook_();
}

bool DrawCapture::Picture(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) const {
  if (!Done() || pixels_.empty()) return false;
  pixels = pixels_;
  width = width_;
  height = height_;
  return true;
}

// ---- texture filtering ----

DrawSampler DrawSamplerChoose(int32_t filter, bool keptResolutionFullScreen, DrawSampler previous, bool anisotropy) {
  switch (filter) {
    case 3:
      return anisotropy ? DrawSampler::Anisotropic : DrawSampler::Linear;
    case 2:
      return DrawSampler::Linear;
    case 0:
    case 1:
      return keptResolutionFullScreen ? DrawSampler::Linear : DrawSampler::Point;
    default:
      return previous;
  }
}

// ---- the camera ----

namespace {

// A quarter of an output pixel (see DrawCamera).
constexpr double kPixelShift = 0.25;

}  // namespace

DrawCamera DrawCameraMake(int32_t gameWidth, int32_t gameHeight, const float offset[3], int32_t outputWidth,
                          int32_t outputHeight) {
  DrawCamera camera;
  const int32_t w = std::max(gameWidth, 1);
  const int32_t h = std::max(gameHeight, 1);

  // Where the picture lies in the output.
  DrawViewport& vp = camera.viewport;
  const bool scaled = outputWidth > 0 && outputHeight > 0 && (outputWidth != w || outputHeight != h);
  if (!scaled) {
    vp = {0, 0, outputWidth > 0 ? outputWidth : w, outputHeight > 0 ? outputHeight : h};
  } else {
    const double k = std::min(static_cast<double>(outputWidth) / w, static_cast<double>(outputHeight) / h);
    vp.width = std::max(1, static_cast<int32_t>(std::lround(w * k)));
    vp.height = std::max(1, static_cast<int32_t>(std::lround(h * k)));
    vp.x = (outputWidth - vp.width) / 2;
    vp.y = (outputHeight - vp.height) / 2;
  }

  // Scaled, the picture's own size fills the viewport (its edges meet the
  // bars, as the pointer mapping has it); unscaled, the half pixel of slack
  // keeps every texel on its pixel.
  const double a = scaled ? w : w + 0.5;
  const double b = scaled ? h : h + 0.5;
  const double distance = b / 2;
  camera.eye[0] = static_cast<float>(a / 2);
  camera.eye[1] = static_cast<float>(b / 2);
  camera.eye[2] = static_cast<float>(distance);
  camera.target[0] = camera.eye[0];
  camera.target[1] = camera.eye[1];
  camera.target[2] = 0;
  camera.aspect = static_cast<float>(a / b);
  camera.fieldOfView = static_cast<float>(std::numbers::pi / 2);

  // Look-at (left-handed): x along the picture's x, y up the picture (its y
  // downwards), z from the eye into the picture.
  DrawMatrix look = DrawMatrixIdentity();
  look[5] = -1;
  look[10] = -1;
  look[12] = static_cast<float>(-a / 2);
  look[13] = static_cast<float>(b / 2);
  look[14] = static_cast<float>(distance);
  const float dx = offset != nullptr ? offset[0] : 0;
  const float dy = offset != nullptr ? offset[1] : 0;
  const float dz = offset != nullptr ? offset[2] : 0;
  camera.view = DrawMatrixMultiply(look, DrawMatrixTranslation(dx, dy, dz));

  // Perspective (left-handed) with a vertical field of view of pi / 2: the
  // y scale is cot(pi / 4) = 1. Every point lies in the picture's plane, so
  // depth plays no part: the clip z is 0 (never clipped), w the distance.
  // Then the quarter-pixel shift, in clip coordinates (times w).
  DrawMatrix projection{};
  projection[0] = static_cast<float>(b / a);
  projection[5] = 1;
  projection[11] = 1;
  // The shift: clip x and y gain shift x w, and w is the camera z.
  projection[8] = static_cast<float>(2 * kPixelShift / vp.width);
  projection[9] = static_cast<float>(-2 * kPixelShift / vp.height);
  camera.projection = projection;
  return camera;
}

void DrawCameraProject(const DrawCamera& camera, float x, float y, float& outX, float& outY) {
  const std::array<float, 4> p =
      DrawMatrixApply(DrawMatrixMultiply(camera.view, camera.projection), x, y, 0, /*divide=*/true);
  const DrawViewport& vp = camera.viewport;
  outX = static_cast<float>(vp.x + (p[0] + 1.0) / 2 * vp.width);
  outY = static_cast<float>(vp.y + (1.0 - p[1]) / 2 * vp.height);
}

}  // namespace kiru
