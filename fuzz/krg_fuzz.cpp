// Feeds arbitrary bytes to the in-memory loader (graphic containers and the
// images inside them) and to the cell table parser.
#include <cstdint>
#include <vector>

#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  kiru::Surface image;
  image.SurfaceLoadMemory(bytes.data(), bytes.size());
  kiru::fuzz::SurfaceExercise(image);

  kiru::Surface cells;
  cells.Cells.CellTableParse(data, size);
  kiru::fuzz::SurfaceExercise(cells);
  return 0;
}
