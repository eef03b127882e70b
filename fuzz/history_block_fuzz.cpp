// Feeds arbitrary bytes to the reader of a save file's history block; what
// it reads must come out of the writer as a block that reads back to the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "script/engine.h"
#include "script/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiru::ScriptEngine* engine = new kiru::ScriptEngine();
  kiru::HistoryClear(*engine);
  kiru::HistoryBlockRead(*engine, data, size);
  if (engine->History.Ring.Count() > kiru::kHistorySlotCount - 1) std::abort();

  std::vector<uint8_t> first;
  kiru::HistoryBlockWrite(*engine, first);
  const int32_t count = engine->History.Ring.Count();
  kiru::HistoryClear(*engine);
  if (!kiru::HistoryBlockRead(*engine, first.data(), first.size())) std::abort();
  if (engine->History.Ring.Count() != count) std::abort();
  std::vector<uint8_t> second;
  kiru::HistoryBlockWrite(*engine, second);
  if (second != first) std::abort();
  return 0;
}
