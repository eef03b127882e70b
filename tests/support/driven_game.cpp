#include "support/driven_game.h"

#include "support/scene_fixtures.h"

namespace kiru::test {

DrivenGame DrivenGameRun(const TempDir& game, const std::string& driver, int shots, double timeLimitSeconds) {
  game.Write("driver.txt", driver);
  EngineRunOptions options;
  options.args = {game.path()};
  options.workingDirectory = game.path();
  options.env["KIRU_DRIVER"] = game.Path("driver.txt");
  options.timeLimitSeconds = timeLimitSeconds;
  DrivenGame run;
  run.result = RunEngine(options);
  run.shots = std::vector<Surface>(static_cast<size_t>(shots));
  for (int i = 0; i < shots; ++i) {
    const std::string name = std::to_string(i) + ".png";
    if (game.Exists(name)) SurfaceLoadHostFile(run.shots[static_cast<size_t>(i)], game.Path(name));
  }
  return run;
}

}  // namespace kiru::test
