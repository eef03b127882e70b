/*
 * Writes a driver script into a game folder, runs the engine there and loads the numbered
 * captures; the short overload only fills in defaults for the long one.
 */
#include "support/driven_game.h"

#include "support/scene_fixtures.h"
#include "support/xvfb_runner.h"

namespace kiru::test {

DrivenGame DrivenGameRun(const TempDir& game, const std::string& driver, int shots, double timeLimitSeconds) {
  return DrivenGameRun(game, driver, shots, false, {}, timeLimitSeconds);
}

DrivenGame DrivenGameRun(const TempDir& game, const std::string& driver, int shots, bool underXvfb,
                         const std::map<std::string, std::optional<std::string>>& env, double timeLimitSeconds) {
  game.Write("driver.txt", driver);
  EngineRunOptions options;
  options.args = {game.path()};
  options.workingDirectory = game.path();
  options.env = env;
  // Set after the caller's environment is copied, so a KIRU_DRIVER given there is replaced.
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  options.timeLimitSeconds = timeLimitSeconds;
  if (underXvfb) options = UnderXvfb(options);
  DrivenGame run;
  run.result = RunEngine(options);
  // Sized up front, so a missing capture does not shift the others: shots[2] is still 2.png.
  run.shots = std::vector<Surface>(static_cast<size_t>(shots));
  for (int i = 0; i < shots; ++i) {
    const std::string name = std::to_string(i) + ".png";
    if (game.Exists(name)) SurfaceLoadHostFile(run.shots[static_cast<size_t>(i)], game.Path(name));
  }
  return run;
}

}  // namespace kiru::test
