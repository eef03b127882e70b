#include "script/engine.h"

namespace kiru {

uint32_t EngineRun() { return 0; }

}  // namespace kiru
