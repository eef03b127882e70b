// Process entry point: the command line of the program, then the engine's
// start-up on this (the main) thread.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "platform/messages.h"
#include "script/script_file.h"

// Sanitizer builds: allocations that system libraries (the desktop bus,
// X11 and the GL drivers the platform's video loads) keep for the life of
// the process are theirs, not the engine's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libGL.so\n"
         "leak:_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libfontconfig.so\n";
}

namespace {

constexpr const char* kVersion = "0.1.0";

void UsagePrint(std::FILE* to, const char* program) {
  std::fprintf(to,
               "Usage: %s [-systemconfig] [--script-converter] [--] [GAME_FOLDER]\n"
               "Runs the game in GAME_FOLDER (default: the current folder).\n"
               "\n"
               "  -systemconfig       open the SYSTEM CONFIG dialog before the game starts\n"
               "                      (in any letter case)\n"
               "  --script-converter  let the game folder's converter library (Text2krs.so,\n"
               "                      native code) rewrite its scripts; also KIRU_SCRIPT_CONVERTER=1\n"
               "  --                  the next word is the game folder, even if it begins with -\n"
               "  -h, --help          show this help and exit\n"
               "  --version           show the version and exit\n"
               "\n"
               "Environment: SDL_VIDEODRIVER=offscreen and SDL_AUDIODRIVER=dummy run without\n"
               "a display or sound device; KIRU_MESSAGEBOX=auto writes message boxes to\n"
               "stderr and answers them from KIRU_MESSAGEBOX_ANSWERS.\n"
               "\n"
               "Exit status: 0 when the game ended or was closed, another value when an\n"
               "error ended it (see the README).\n",
               program);
}

}  // namespace

int main(int argc, char** argv) {
  kiru::PlatformLeakCheckAtShutdownSet(true);
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "kiru";
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // Everything the command line asks for is known before the game folder is
  // entered: a mistake ends the program with nothing written.
  const kiru::CommandLine line = kiru::CommandLineParse(words);
  switch (line.action) {
    case kiru::CommandLine::Action::kHelp:
      UsagePrint(stdout, program);
      return 0;
    case kiru::CommandLine::Action::kVersion:
      std::printf("kiru %s\n", kVersion);
      return 0;
    case kiru::CommandLine::Action::kMistake:
      std::fprintf(stderr, "kiru: %s\n", line.mistake.c_str());
      UsagePrint(stderr, program);
      return 1;
    case kiru::CommandLine::Action::kRun:
      break;
  }
  // The converter library is native code from the game folder: it runs only
  // when the player asks for it.
  const char* converter = std::getenv("KIRU_SCRIPT_CONVERTER");
  if ((converter != nullptr && std::strcmp(converter, "1") == 0) || line.scriptConverter) {
    kiru::ScriptConverterAllow(true);
  }
  if (line.gameFolderGiven && chdir(line.gameFolder.c_str()) != 0) {
    std::fprintf(stderr, "kiru: cannot change into the game folder %s: %s\n", line.gameFolder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // The engine sees its own command line: the program and the options meant
  // for it.
  std::vector<char*> engineArguments;
  engineArguments.push_back(argv[0]);
  for (const std::string& word : line.engineWords) engineArguments.push_back(const_cast<char*>(word.c_str()));
  engineArguments.push_back(nullptr);
  kiru::AppDoorsInstall();
  return kiru::EngineMain(static_cast<int>(engineArguments.size()) - 1, engineArguments.data());
}
