// Feeds arbitrary bytes to the in-memory loader (graphic containers and the
// images inside them) and to the cell table parser, then plays the cell
// groups as sprite animations and draws them: jumps, group switches and
// durations of any value must neither hang a tick nor draw outside a plane.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/image_fuzz.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"

namespace {

// Ticks of very different lengths: on time, late, far behind, none.
constexpr uint32_t kTicks[] = {16, 1, 250, 0, 4000000000u, 33};
constexpr int32_t kModes[] = {2, 3, 4, 5, 102, 105};
constexpr int32_t kGroupsPlayed = 4;

void CellsPlay(kiru::Surface& sheet) {
  static kiru::GraphicLayer layer;  // large: made once
  static kiru::Surface target;
  if (!target.HasColor() && !target.SurfaceCreate(23, 11, 32)) std::abort();
  const kiru::ScreenRect clip{0, 0, target.Width, target.Height};
  const int32_t groups = sheet.Cells.GroupCount();
  for (int32_t g = 0; g < groups && g < kGroupsPlayed; ++g) {
    for (int32_t mode : kModes) {
      kiru::Sprite sprite;
      if (!kiru::SpriteCharacterSet(sprite, &sheet, g, 1, 1, mode, 1)) std::abort();
      for (uint32_t tick : kTicks) {
        kiru::SpriteAnimationTick(sprite, tick);
        if (sprite.CellIndex < 0 || (sprite.CellCount() > 0 && sprite.CellIndex >= sprite.CellCount())) {
          std::abort();
        }
        if (sprite.Surface) kiru::SpriteDraw(layer, sprite, target, 0, clip);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  kiru::Surface image;
  image.SurfaceLoadMemory(bytes.data(), bytes.size());
  kiru::fuzz::SurfaceExercise(image);
  CellsPlay(image);

  // The same bytes as a bare cell table over a small image.
  kiru::Surface cells;
  if (!cells.SurfaceCreate(8, 8, 32)) std::abort();
  cells.Cells.CellTableParse(data, size);
  kiru::fuzz::SurfaceExercise(cells);
  CellsPlay(cells);
  return 0;
}
