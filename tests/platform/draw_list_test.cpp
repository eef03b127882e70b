// The accelerated road's camera and filter choice, without OpenGL: where
// the camera sits, how the picture lies in an output of its size and of
// another (a kept desktop resolution), that a whole-pixel image lands texel
// for pixel with room to spare, and which sampler a batch's filter takes.
#include "platform/draw_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace kiru {
namespace {

constexpr float kNoOffset[3] = {0, 0, 0};

TEST(DrawCamera, SitsOverThePictureAndKeepsItsAspect) {
  struct Case {
    int32_t w, h;
    float eye[3];
    float aspect;
  };
  const Case cases[] = {
      {640, 480, {320.25f, 240.25f, 240.25f}, 640.5f / 480.5f},
      {800, 600, {400.25f, 300.25f, 300.25f}, 800.5f / 600.5f},
      // Portrait: the distance from the height, the longer side, so nothing is cropped.
      {480, 640, {240.25f, 320.25f, 320.25f}, 480.5f / 640.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const DrawCamera camera = DrawCameraMake(c.w, c.h, kNoOffset, c.w, c.h);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(camera.eye[i], c.eye[i]);
    EXPECT_FLOAT_EQ(camera.target[2], 0);
    EXPECT_FLOAT_EQ(camera.aspect, c.aspect);
    EXPECT_FLOAT_EQ(camera.fieldOfView, static_cast<float>(std::numbers::pi / 2));
    // The picture's corners (a = w + 0.5, b = h + 0.5) are the output's,
    // a quarter pixel to the right and down.
    float x = 0;
    float y = 0;
    DrawCameraProject(camera, 0, 0, x, y);
    EXPECT_NEAR(x, 0.25, 1e-3);
    EXPECT_NEAR(y, 0.25, 1e-3);
    DrawCameraProject(camera, c.w + 0.5f, c.h + 0.5f, x, y);
    EXPECT_NEAR(x, c.w + 0.25, 1e-2);
    EXPECT_NEAR(y, c.h + 0.25, 1e-2);
  }
}

TEST(DrawCamera, EveryTexelOfAWholePixelImageLandsOnItsPixelWithRoomAtBothEdges) {
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{480, 640}}) {
    const DrawCamera camera = DrawCameraMake(w, h, kNoOffset, w, h);
    // Pixel i's centre (i + 0.5) lies inside the edges of texel i (the
    // picture points i and i + 1), at least a fifth of a pixel from either.
    for (int32_t i = 0; i < w; ++i) {
      float left = 0;
      float right = 0;
      float unused = 0;
      DrawCameraProject(camera, static_cast<float>(i), 0, left, unused);
      DrawCameraProject(camera, static_cast<float>(i + 1), 0, right, unused);
      ASSERT_LT(left, i + 0.5f - 0.2f) << w << ": column " << i;
      ASSERT_GT(right, i + 0.5f + 0.2f) << w << ": column " << i;
    }
    for (int32_t j = 0; j < h; ++j) {
      float top = 0;
      float bottom = 0;
      float unused = 0;
      DrawCameraProject(camera, 0, static_cast<float>(j), unused, top);
      DrawCameraProject(camera, 0, static_cast<float>(j + 1), unused, bottom);
      ASSERT_LT(top, j + 0.5f - 0.2f) << h << ": row " << j;
      ASSERT_GT(bottom, j + 0.5f + 0.2f) << h << ": row " << j;
    }
  }
}

TEST(DrawCamera, AViewOffsetDownTheYAxisMovesThePictureUp) {
  const float offset[3] = {0, 10, 0};
  const DrawCamera moved = DrawCameraMake(640, 480, offset, 640, 480);
  const DrawCamera still = DrawCameraMake(640, 480, kNoOffset, 640, 480);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  DrawCameraProject(still, 100, 200, x0, y0);
  DrawCameraProject(moved, 100, 200, x1, y1);
  EXPECT_NEAR(x1, x0, 1e-3);
  EXPECT_NEAR(y0 - y1, 10, 0.02);  // about 10 output pixels
  const float right[3] = {5, 0, 0};
  DrawCameraProject(DrawCameraMake(640, 480, right, 640, 480), 100, 200, x1, y1);
  EXPECT_NEAR(x1 - x0, 5, 0.01);
}

TEST(DrawCamera, AnOutputOfAnotherSizeShowsTheWholePictureCentredBetweenBars) {
  struct Case {
    int32_t w, h, outW, outH;
    DrawViewport viewport;
  };
  const Case cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},     {640, 480, 1920, 1080, {240, 0, 1440, 1080}},  // pillarbox
      {640, 480, 1280, 1024, {0, 32, 1280, 960}},  // letterbox: a narrower desktop crops nothing
      {400, 400, 1024, 768, {128, 0, 768, 768}},  {480, 640, 1024, 768, {224, 0, 576, 768}},
  };
  for (const Case& c : cases) {
    const DrawViewport vp = DrawCameraMake(c.w, c.h, kNoOffset, c.outW, c.outH).viewport;
    EXPECT_EQ(vp.x, c.viewport.x) << c.outW;
    EXPECT_EQ(vp.y, c.viewport.y) << c.outW;
    EXPECT_EQ(vp.width, c.viewport.width) << c.outW;
    EXPECT_EQ(vp.height, c.viewport.height) << c.outW;
  }
  // The picture's corners are the viewport's, its centre the desktop's.
  const DrawCamera kept = DrawCameraMake(640, 480, kNoOffset, 1280, 1024);
  float x = 0;
  float y = 0;
  DrawCameraProject(kept, 320, 240, x, y);
  EXPECT_NEAR(x, 640, 0.5);
  EXPECT_NEAR(y, 512, 0.5);
  DrawCameraProject(kept, 640, 480, x, y);
  EXPECT_NEAR(x, 1280, 0.5);
  EXPECT_NEAR(y, 992, 0.5);
}

TEST(DrawSampler, FilterChoice) {
  struct Case {
    int32_t filter;
    bool kept;
    bool anisotropy;
    DrawSampler expected;
  };
  const Case cases[] = {
      {0, false, true, DrawSampler::Point},       {1, false, true, DrawSampler::Point},
      {1, true, true, DrawSampler::Linear},       {2, false, true, DrawSampler::Linear},
      {3, false, true, DrawSampler::Anisotropic}, {3, false, false, DrawSampler::Linear},
      {7, false, true, DrawSampler::Anisotropic},  // any other value: as before
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawSamplerChoose(c.filter, c.kept, DrawSampler::Anisotropic, c.anisotropy), c.expected) << c.filter;
  }
}

}  // namespace
}  // namespace kiru
