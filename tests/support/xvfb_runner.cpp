/*
 * Looks programs up on PATH and rewrites an engine run so that xvfb-run starts the engine.
 */
#include "support/xvfb_runner.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace kiru::test {

std::string ProgramPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to two usual folders; empty parts between colons are skipped
  // below.
  std::string_view rest = path != nullptr && path[0] != '\0' ? path : "/usr/bin:/bin";
  for (;;) {
    const size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::string();
}

std::string XvfbRunPath() { return ProgramPath("xvfb-run"); }

EngineRunOptions UnderXvfb(EngineRunOptions options) {
  // The options of xvfb-run come first, then the engine, then the engine's own arguments. Built
  // before options.binary is overwritten, since it reads it.
  std::vector<std::string> args = {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp",
                                   options.binary.empty() ? EngineBinary() : options.binary};
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.args = std::move(args);
  options.binary = XvfbRunPath();
  options.env["SDL_VIDEODRIVER"] = std::nullopt;
  return options;
}

}  // namespace kiru::test
