/*
 * Writes a game folder's settings through the engine's own save code, and tells from a run's
 * captured stderr whether it drew with OpenGL.
 */
#include "support/drawing_mode.h"

#include <gtest/gtest.h>

#include "shell/application.h"
#include "shell/font_settings.h"
#include "shell/system_data.h"

namespace kiru::test {

void DrawingModeSave(const TempDir& game, int32_t mode) {
  ScopedCurrentDirectory cd(game.path());
  ApplicationSettingsReset();
  FontSlotSettingsReset();
  Application& app = ApplicationGet();
  app.FileWriteFalseContinue = true;
  SystemDataLoad(app);  // none yet
  // Set after the load, so nothing loaded can replace it.
  app.DisplayMode = mode;
  EXPECT_TRUE(SystemDataSave(app));
  ApplicationSettingsReset();
}

bool DrewWithOpenGl(const EngineRunResult& run) { return run.err.find(kOpenGlLine) != std::string::npos; }

}  // namespace kiru::test
