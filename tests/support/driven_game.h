// A game folder made by a test, run headless under the test driver: the
// engine starts on the folder with KIRU_DRIVER set to its "driver.txt", and
// the captures the driver lines name 0.png, 1.png, ... are read back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "support/engine_runner.h"
#include "support/temp_dir.h"

namespace kiru::test {

struct DrivenGame {
  EngineRunResult result;
  // Capture i, or an empty surface when the driver did not write it.
  std::vector<Surface> shots;
};

// Writes `driver` as the folder's "driver.txt", runs the engine on the folder
// and reads the captures 0.png .. (shots - 1).png.
DrivenGame DrivenGameRun(const TempDir& game, const std::string& driver, int shots,
                         double timeLimitSeconds = kEngineRunLimitSeconds);

// The same with more environment, and on a virtual X server with the
// default video driver when `underXvfb` (XvfbRunPath() must not be empty).
DrivenGame DrivenGameRun(const TempDir& game, const std::string& driver, int shots, bool underXvfb,
                         const std::map<std::string, std::optional<std::string>>& env, double timeLimitSeconds = 60);

}  // namespace kiru::test
