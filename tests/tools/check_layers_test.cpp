// The layer check over small trees: an include against the order is named
// with its file and line and fails the check; includes downward and within a
// layer pass.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kiru {
namespace {

// The status is the tool's exit code, or -1 when the pipe could not be opened or the command did
// not exit normally. The output holds stdout only.
struct Result {
  int status = -1;
  std::string output;
};

// The command goes through a shell, so the root is quoted and must not hold a single quote itself.
// A missing tool shows as the shell's 127, not as -1.
Result CheckRun(const std::string& root) {
  Result result;
  const std::string command = std::string(KIRU_TOOLS_DIR) + "/check_layers '" + root + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  // The output has been read to its end by now; pclose then waits for the command and gives its
  // raw wait status.
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

TEST(CheckLayersTest, UpwardIncludesAreNamedAndFail) {
  struct Case {
    const char* name;
    const char* file;
    const char* include;
    bool allowed;
  };
  // The included headers need not exist, as the tool only reads the text of the line. A quoted
  // header that starts with no layer's folder, such as SDL.h, passes. graphics and sound have the
  // same rank but different groups, so neither may include the other.
  const Case cases[] = {
      {"graphics on shell base", "graphics/a.h", "shell/doors.h", true},
      {"script on graphics and sound", "script/a.cpp", "sound/b.h", true},
      {"the application on the script", "app/a.cpp", "script/engine.h", true},
      {"resources inside the application", "app/resources/menu.cpp", "app/window.h", true},
      {"within a layer", "platform/a.cpp", "platform/b.h", true},
      {"a system header", "platform/a.cpp", "SDL.h", true},
      {"graphics on the script", "graphics/screen.cpp", "script/engine.h", false},
      {"graphics beside sound", "graphics/a.cpp", "sound/sound.h", false},
      {"shell base on the application", "shell/game_wait.cpp", "app/window.h", false},
      {"platform on shell base", "platform/a.h", "shell/application.h", false},
      {"the script on the application", "script/key_wait.h", "app/game_window.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so that a fault in one cannot fail the next.
    test::TempDir tree;
    tree.Write(c.file, std::string("// a file\n#include \"") + c.include + "\"\n");
    const Result r = CheckRun(tree.path());
    // Exactly 1 is expected for a fault, since the tool returns 2 for wrong usage.
    EXPECT_EQ(r.status, c.allowed ? 0 : 1) << r.output;
    if (!c.allowed) {
      EXPECT_NE(r.output.find(std::string(c.file) + ":2: includes \"" + c.include + "\""), std::string::npos)
          << r.output;
    }
  }
}

// Headers in angle brackets are judged by the start of their names: SDL_render.h matches "SDL" and
// GLES3/gl3.h matches "GLES".
TEST(CheckLayersTest, TheDisplayLibraryOpenGlAndTheLoaderArePlatformOnly) {
  const struct {
    const char* file;
    const char* line;
    bool allowed;
  } cases[] = {
      {"platform/video.cpp", "#include <SDL.h>", true},
      {"platform/dynlib.cpp", "#include <dlfcn.h>", true},
      {"app/window.cpp", "#include <SDL.h>", false},
      {"script/script_file.cpp", "#include <dlfcn.h>", false},
      {"graphics/a.cpp", "#  include <SDL_render.h>", false},
      {"shell/a.cpp", "#include <cstdio>", true},
      {"platform/gl_api.h", "#include <GL/glcorearb.h>", true},
      {"graphics/a.cpp", "#include <GLES3/gl3.h>", false},
      {"app/a.cpp", "#include <EGL/egl.h>", false},
      {"script/a.cpp", "#include <GL/gl.h>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.line);
    test::TempDir tree;
    tree.Write(c.file, std::string("// a file\n") + c.line + "\n");
    const Result r = CheckRun(tree.path());
    EXPECT_EQ(r.status, c.allowed ? 0 : 1) << r.output;
    if (!c.allowed) {
      // The case holds the whole include line, not the bare header name, so the match stops at the
      // bracket.
      EXPECT_NE(r.output.find(std::string(c.file) + ":2: includes <"), std::string::npos) << r.output;
    }
  }
}

}  // namespace
}  // namespace kiru
